#pragma once

// libyuv and XCB, loaded when a picture is first converted or the screen first grabbed rather
// than with the program: the room library is set up before the client's login window, which
// needs neither, and loading them and what they bring is part of every start.

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace OrvixSdk {

// The libyuv functions the room library calls, X(name) for libyuv::name.
#define ORVIX_YUV_FUNCTIONS(X) X(I420Copy) X(I420Mirror) X(I420Scale) X(ARGBToI420)

struct YuvApi {
#define ORVIX_YUV_MEMBER(name) decltype(&libyuv::name) name = nullptr;
    ORVIX_YUV_FUNCTIONS(ORVIX_YUV_MEMBER)
#undef ORVIX_YUV_MEMBER

    // Loaded the first time, from any thread; null when the library or a function is missing.
    static const YuvApi* get();
};

// The XCB functions the screen grabber calls, X(name) for xcb_name.
#define ORVIX_XCB_FUNCTIONS(X)                                                                     \
    X(connect) X(connection_has_error) X(disconnect) X(get_setup) X(setup_roots_iterator)           \
    X(screen_next) X(setup_pixmap_formats_iterator) X(format_next) X(screen_allowed_depths_iterator) \
    X(depth_next) X(depth_visuals_iterator) X(visualtype_next) X(get_extension_data) X(generate_id)  \
    X(request_check)
#define ORVIX_XCB_SHM_FUNCTIONS(X) X(shm_attach_checked) X(shm_detach) X(shm_get_image) X(shm_get_image_reply)

struct XcbApi {
#define ORVIX_XCB_MEMBER(name) decltype(&::xcb_##name) name = nullptr;
    ORVIX_XCB_FUNCTIONS(ORVIX_XCB_MEMBER)
    ORVIX_XCB_SHM_FUNCTIONS(ORVIX_XCB_MEMBER)
#undef ORVIX_XCB_MEMBER
    // The MIT-SHM extension's identity (xcb_shm_id).
    xcb_extension_t* shm_id = nullptr;

    // As YuvApi::get.
    static const XcbApi* get();
};

} // namespace OrvixSdk
