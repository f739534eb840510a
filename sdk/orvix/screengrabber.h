#pragma once

// The shared screen: rectangles of the X11 root window grabbed through
// MIT-SHM and turned into I420 pictures the room can carry.

#include "sdk/orvix/orvixsdk.h"

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace OrvixSdk {

class ScreenGrabber {
public:
    ScreenGrabber() = default;
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Connects to the display named by DISPLAY and makes a shared segment for
    // `rect`. False, with the reason, without a display, without MIT-SHM, with
    // pixels other than 32-bit BGRX, or when the rectangle leaves the screen.
    bool open(const Rect& rect, std::string* error);
    bool isOpen() const { return m_connection != nullptr; }
    int screenWidth() const { return m_screenWidth; }
    int screenHeight() const { return m_screenHeight; }
    Rect rect() const { return m_rect; }

    // Grabs the rectangle: BGRX rows of rect.width * 4 bytes, valid until the
    // next grab; null when the server refused.
    const uint8_t* grab();

    // The grab as I420 at outWidth x outHeight (scaled when smaller), packed
    // as the room carries pictures; empty when the grab failed.
    std::string grabI420(int outWidth, int outHeight);

    // The size a shared screen of width x height crosses the room with:
    // shrunk to fit kMaxScreenWidth x kMaxScreenHeight, aspect kept, sides even.
    static void pictureSize(int width, int height, int* outWidth, int* outHeight);

    // BGRX to packed I420 (Y, then U and V at half size), scaled to out*.
    static std::string toI420(const uint8_t* bgrx, int stride, int width, int height, int outWidth,
                              int outHeight);

private:
    void close();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_segment = 0;
    int m_shmId = -1;
    uint8_t* m_pixels = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    Rect m_rect;
};

} // namespace OrvixSdk
