/*
 * Loads libyuv and the XCB libraries at run time and fills one table of function pointers for each
 * API. The first get() runs the loader inside a static initialiser, so threads that arrive
 * together wait for a single load, and later calls return the same answer, null included. A table
 * is handed out only when complete, so callers test one pointer instead of each function.
 */
#include "sdk/orvix/nativeapi.h"

#include <dlfcn.h>

namespace OrvixSdk {

namespace {

// Never closed: pictures are converted on several threads for as long as the process runs.
void* openLibrary(const char* file)
{
    // RTLD_NOW makes an undefined symbol in the library fail here as null, not later in the middle
    // of a call.
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

// Every name resolved, or complete is cleared.
template <typename Function>
void resolve(void* library, const char* symbol, Function* function, bool* complete)
{
    *function = library ? reinterpret_cast<Function>(dlsym(library, symbol)) : nullptr;
    *complete = *complete && *function;
}

const YuvApi* loadYuv()
{
    void* yuv = openLibrary("libyuv.so.0");
    static YuvApi api;
    bool complete = yuv != nullptr;
#define ORVIX_YUV_RESOLVE(name) resolve(yuv, #name, &api.name, &complete);
    ORVIX_YUV_FUNCTIONS(ORVIX_YUV_RESOLVE)
#undef ORVIX_YUV_RESOLVE
    return complete ? &api : nullptr;
}

const XcbApi* loadXcb()
{
    void* xcb = openLibrary("libxcb.so.1");
    void* shm = xcb ? openLibrary("libxcb-shm.so.0") : nullptr;
    static XcbApi api;
    bool complete = shm != nullptr;
#define ORVIX_XCB_RESOLVE(name) resolve(xcb, "xcb_" #name, &api.name, &complete);
#define ORVIX_XCB_SHM_RESOLVE(name) resolve(shm, "xcb_" #name, &api.name, &complete);
    ORVIX_XCB_FUNCTIONS(ORVIX_XCB_RESOLVE)
    ORVIX_XCB_SHM_FUNCTIONS(ORVIX_XCB_SHM_RESOLVE)
#undef ORVIX_XCB_SHM_RESOLVE
#undef ORVIX_XCB_RESOLVE
    api.shm_id = shm ? static_cast<xcb_extension_t*>(dlsym(shm, "xcb_shm_id")) : nullptr;
    complete = complete && api.shm_id;
    return complete ? &api : nullptr;
}

} // namespace

const YuvApi* YuvApi::get()
{
    static const YuvApi* const api = loadYuv();
    return api;
}

const XcbApi* XcbApi::get()
{
    static const XcbApi* const api = loadXcb();
    return api;
}

} // namespace OrvixSdk
