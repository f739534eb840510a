/*
 * Reads a rectangle of the X root window through shared memory and turns the pixels into packed
 * I420. A call to open checks the display, the pixel layout and the rectangle, then attaches one
 * segment to both this process and the X server. For each grab the server writes into that
 * segment, and grabI420 passes the result to toI420 for colour conversion and scaling. A failed
 * open releases whatever it had acquired, and without a connection a grab gives null or an empty
 * string.
 */
#include "sdk/orvix/screengrabber.h"

#include "sdk/orvix/nativeapi.h"
#include "sdk/orvix/packedpicture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace OrvixSdk {

namespace {

// Only the common 24/32-bit TrueColor layout is taken: it is what libyuv's ARGB reads.
bool rootIsBgrx(const XcbApi* x, xcb_connection_t* connection, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = x->get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    // The format of the root depth must take 32 bits a pixel: depth 24 can also be stored in 3
    // bytes, and the row stride of width * 4 would then be wrong.
    bool fourBytes = false;
    for (auto f = x->setup_pixmap_formats_iterator(setup); f.rem; x->format_next(&f)) {
        if (f.data->depth == screen->root_depth)
            fourBytes = f.data->bits_per_pixel == 32;
    }
    if (!fourBytes)
        return false;
    // The masks are read from the root's own visual, found by its id. With the least significant
    // byte first, red at 0xFF0000 means the bytes lie in memory as B, G, R and an unused one.
    for (auto d = x->screen_allowed_depths_iterator(screen); d.rem; x->depth_next(&d)) {
        for (auto v = x->depth_visuals_iterator(d.data); v.rem; x->visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                return v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
        }
    }
    return false;
}

} // namespace

ScreenGrabber::~ScreenGrabber()
{
    close();
}

// Undoes open from whatever point it reached. Each resource is tested before it is let go and its
// field is then reset, so a second call does nothing.
void ScreenGrabber::close()
{
    // A connection exists only when the library was loaded.
    if (m_connection) {
        const XcbApi* x = XcbApi::get();
        if (m_segment)
            x->shm_detach(m_connection, m_segment);
        x->disconnect(m_connection);
    }
    if (m_pixels)
        shmdt(m_pixels);
    if (m_shmId >= 0)
        shmctl(m_shmId, IPC_RMID, nullptr);
    m_connection = nullptr;
    m_segment = 0;
    m_pixels = nullptr;
    m_shmId = -1;
}

bool ScreenGrabber::open(const Rect& rect, std::string* error)
{
    close();
    const auto fail = [&](const char* why) {
        if (error)
            *error = why;
        close();
        return false;
    };
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0)
        return fail("empty or negative rectangle");
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return fail("no X display");
    const XcbApi* x = XcbApi::get();
    if (!x)
        return fail("libxcb or libxcb-shm not loaded");
    int number = 0;
    // libxcb returns a connection object even when connecting failed. The error therefore has to
    // be asked for, and that object is still released by disconnect in close.
    m_connection = x->connect(nullptr, &number);
    if (x->connection_has_error(m_connection))
        return fail("cannot connect to the X display");
    const xcb_screen_t* screen = nullptr;
    // The screen number counts down to 0 along the list: with DISPLAY ":0.1" it starts at 1, so
    // the first screen is passed over and the second is taken.
    for (auto it = x->setup_roots_iterator(x->get_setup(m_connection)); it.rem; x->screen_next(&it), --number) {
        if (number == 0) {
            screen = it.data;
            break;
        }
    }
    if (!screen)
        return fail("no such X screen");
    if (!rootIsBgrx(x, m_connection, screen))
        return fail("screen pixels are not 32-bit BGRX");
    const xcb_query_extension_reply_t* shm = x->get_extension_data(m_connection, x->shm_id);
    if (!shm || !shm->present)
        return fail("no MIT-SHM");
    m_root = screen->root;
    m_screenWidth = screen->width_in_pixels;
    m_screenHeight = screen->height_in_pixels;
    // The sums are made in 64 bits so that a large x or y cannot overflow. On a screen 1920 wide,
    // x 1900 with width 100 ends at 2000 and is refused.
    if (int64_t(rect.x) + rect.width > m_screenWidth || int64_t(rect.y) + rect.height > m_screenHeight)
        return fail("rectangle leaves the screen");
    m_rect = rect;
    const size_t bytes = size_t(rect.width) * size_t(rect.height) * 4;
    m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_shmId < 0)
        return fail("no shared memory segment");
    void* at = shmat(m_shmId, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        m_pixels = nullptr;
        return fail("cannot map the shared memory segment");
    }
    m_pixels = static_cast<uint8_t*>(at);
    m_segment = x->generate_id(m_connection);
    // The checked form waits for the server's answer, so the segment is marked for removal only
    // once both ends have attached it.
    xcb_generic_error_t* attachError =
        x->request_check(m_connection, x->shm_attach_checked(m_connection, m_segment, uint32_t(m_shmId), 0));
    if (attachError) {
        std::free(attachError);
        m_segment = 0;
        return fail("the X server cannot attach the segment");
    }
    // Both ends hold it now: it goes when the last one lets go.
    shmctl(m_shmId, IPC_RMID, nullptr);
    m_shmId = -1;
    return true;
}

const uint8_t* ScreenGrabber::grab()
{
    if (!m_connection)
        return nullptr;
    const XcbApi* x = XcbApi::get();
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = x->shm_get_image_reply(
        m_connection,
        x->shm_get_image(m_connection, m_root, int16_t(m_rect.x), int16_t(m_rect.y), uint16_t(m_rect.width),
                          uint16_t(m_rect.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
        &error);
    std::free(reply);
    if (error || !reply) {
        std::free(error);
        return nullptr;
    }
    return m_pixels;
}

std::string ScreenGrabber::grabI420(int outWidth, int outHeight)
{
    const uint8_t* pixels = grab();
    if (!pixels)
        return std::string();
    return toI420(pixels, m_rect.width * 4, m_rect.width, m_rect.height, outWidth, outHeight);
}

void ScreenGrabber::pictureSize(int width, int height, int* outWidth, int* outHeight)
{
    int w = std::max(width, 0);
    int h = std::max(height, 0);
    if (w > kMaxScreenWidth || h > kMaxScreenHeight) {
        // The smaller of the two ratios, in integers: w/W against h/H.
        if (int64_t(w) * kMaxScreenHeight >= int64_t(h) * kMaxScreenWidth) {
            // Width is the tighter side here. Were the limits 1280 x 720, a screen of 2560 x 1080
            // would get 1080 * 1280 / 2560 = 540 rows at the full 1280.
            h = int(int64_t(h) * kMaxScreenWidth / w);
            w = kMaxScreenWidth;
        } else {
            w = int(int64_t(w) * kMaxScreenHeight / h);
            h = kMaxScreenHeight;
        }
    }
    *outWidth = std::max(w & ~1, w > 0 ? 2 : 0);
    *outHeight = std::max(h & ~1, h > 0 ? 2 : 0);
}

std::string ScreenGrabber::toI420(const uint8_t* bgrx, int stride, int width, int height, int outWidth,
                                  int outHeight)
{
    const YuvApi* yuv = YuvApi::get();
    if (!yuv || !bgrx || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || outWidth % 2
        || outHeight % 2)
        return std::string();
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    const size_t ySize = size_t(outWidth) * outHeight;
    const size_t cSize = size_t(outWidth / 2) * (outHeight / 2);
    std::string packed(ySize + 2 * cSize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(&packed[0]);
    // No scaling is needed, so the conversion writes straight into the result. The width equals an
    // even outWidth here, which makes width / 2 the exact chroma stride.
    if (outWidth == width && outHeight == height) {
        yuv->ARGBToI420(bgrx, stride, out, width, out + ySize, width / 2, out + ySize + cSize, width / 2, width,
                           height);
        return packed;
    }
    // Scaling works on I420 planes, so the full-size conversion needs a buffer of its own. Odd
    // sides round the chroma up: 5 x 3 pixels have chroma planes of 3 x 2.
    std::vector<uint8_t> full(size_t(width) * height + 2 * size_t(cw) * ch);
    uint8_t* y = full.data();
    uint8_t* u = y + size_t(width) * height;
    uint8_t* v = u + size_t(cw) * ch;
    yuv->ARGBToI420(bgrx, stride, y, width, u, cw, v, cw, width, height);
    yuv->I420Scale(y, width, u, cw, v, cw, width, height, out, outWidth, out + ySize, outWidth / 2,
                      out + ySize + cSize, outWidth / 2, outWidth, outHeight, libyuv::kFilterBilinear);
    return packed;
}

} // namespace OrvixSdk
