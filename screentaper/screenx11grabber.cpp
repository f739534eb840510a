/*
 * Captures a rectangle of the X11 screen into a shared memory segment and passes the pixels to
 * registered receivers. StartGrab opens the display, checks rectangle and pixel layout, and starts
 * a thread that calls GrabOnce at the configured interval. GrabOnce fetches the image, makes it
 * opaque, blends in the pointer and calls the receivers. Rectangle and frame rate are refused once
 * grabbing has started, because the thread reads them without a lock. StopGrab joins the thread
 * before CloseDisplay releases what it was using.
 */
#include "screenx11grabber.h"

#include "screentaperlog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <csignal>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace MediaFileRecorder {

namespace {

// Walks the screen list while counting number down to zero. A number past the last screen ends the
// loop and gives nullptr, which callers must test.
xcb_screen_t* screenOf(xcb_connection_t* connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem; --number, xcb_screen_next(&it)) {
        if (number == 0)
            return it.data;
    }
    return nullptr;
}

// Pixels come back as 32-bit words, blue in the low byte: BGRA in memory.
bool isBgrx(xcb_connection_t* connection, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool thirtyTwoBits = false;
    // Depth and storage size differ: a depth of 24 is commonly stored in 32 bits. The storage size
    // is what counts, because the pixels are later walked as uint32_t words.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth)
            thirtyTwoBits = it.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits)
        return false;
    // Colour masks belong to a visual, so the root window's own visual has to be found first; its
    // masks alone decide the answer.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00
                    && visuals.data->blue_mask == 0xFF;
        }
    }
    return false;
}

// Premultiplied ARGB over opaque BGRA, both as 0xAARRGGBB words.
inline uint32_t blendOver(uint32_t source, uint32_t target)
{
    const uint32_t alpha = source >> 24;
    if (alpha == 0)
        return target;
    if (alpha == 255)
        return source;
    const uint32_t keep = 255 - alpha;
    uint32_t out = 0xFF000000u;
    // Source colours are already multiplied by alpha, so only the target is scaled, with +127
    // rounding to nearest. Source 0x80800000 over white has keep 127: red is 128 + 127 = 255,
    // green and blue are 0 + 127, giving 0xFFFF7F7F. The min stops a colour larger than its alpha
    // from spilling into the next channel.
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (source >> shift) & 0xFF;
        const uint32_t t = (target >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, s + (t * keep + 127) / 255) << shift;
    }
    return out;
}

} // namespace

CScreenX11Grabber::CScreenX11Grabber()
{
    // The whole screen by default.
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    // xcb_connect returns an object even when it fails, so the error is queried here and the
    // disconnect below runs in both cases. Without a display the rectangle stays all zeros, which
    // OpenDisplay refuses until SetCaptureRect supplies another.
    if (!xcb_connection_has_error(connection)) {
        if (const xcb_screen_t* screen = screenOf(connection, number)) {
            rect_[RECT_RIGHT] = screen->width_in_pixels;
            rect_[RECT_BOTTOM] = screen->height_in_pixels;
        }
    }
    xcb_disconnect(connection);
}

CScreenX11Grabber::~CScreenX11Grabber()
{
    // A std::thread destroyed while joinable terminates the program, so a running grab is stopped
    // first.
    if (started_.load())
        StopGrab();
}

int CScreenX11Grabber::AddDataCb(IScreenGrabberDataCb* receiver)
{
    return receivers_.Add(receiver);
}

int CScreenX11Grabber::RemoveDataCb(IScreenGrabberDataCb* receiver)
{
    return receivers_.Remove(receiver);
}

int CScreenX11Grabber::SetCaptureRect(const int* rect)
{
    if (!rect) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: null capture rect");
        return -1;
    }
    if (started_.load())
        return -1;
    // The four values are stored unchecked, in RECT_ index order. Size and position are tested in
    // OpenDisplay, where the screen is known.
    std::copy(rect, rect + 4, rect_);
    return 0;
}

void CScreenX11Grabber::CaptureRect(int rect[4]) const
{
    std::copy(rect_, rect_ + 4, rect);
}

int CScreenX11Grabber::SetFrameRate(int rate)
{
    if (started_.load())
        return -1;
    if (rate < 1) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: frame rate not right: %d", rate);
        return -1;
    }
    frame_rate_ = rate;
    return 0;
}

// Acquires connection, segment and mapping in turn, storing each in a member at once. A failure
// returns with the earlier ones still held, and StartGrab then calls CloseDisplay to release them.
bool CScreenX11Grabber::OpenDisplay()
{
    // Right and bottom are exclusive: left 100 and right 740 give a width of 640.
    const int width = rect_[RECT_RIGHT] - rect_[RECT_LEFT];
    const int height = rect_[RECT_BOTTOM] - rect_[RECT_TOP];
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: capture rect not right, left: %d, right: %d, top: %d, bottom: %d",
            rect_[RECT_LEFT], rect_[RECT_RIGHT], rect_[RECT_TOP], rect_[RECT_BOTTOM]);
        return false;
    }
    int number = 0;
    connection_ = xcb_connect(nullptr, &number);
    if (const int error = xcb_connection_has_error(connection_)) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: open display failed, error: %d", error);
        return false;
    }
    const xcb_screen_t* screen = screenOf(connection_, number);
    if (!screen) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: no screen %d on the display", number);
        return false;
    }
    // The X server answers an image request that reaches outside the screen with an error, so such
    // a rectangle is turned down before grabbing begins.
    if (rect_[RECT_LEFT] < 0 || rect_[RECT_TOP] < 0 || rect_[RECT_RIGHT] > screen->width_in_pixels
        || rect_[RECT_BOTTOM] > screen->height_in_pixels) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: capture rect not inside the screen of %d x %d",
            screen->width_in_pixels, screen->height_in_pixels);
        return false;
    }
    if (!isBgrx(connection_, screen)) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: screen depth %d not supported", screen->root_depth);
        return false;
    }
    root_ = screen->root;

    xcb_shm_query_version_reply_t* shm =
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr);
    if (!shm) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: shared memory not offered by the display");
        return false;
    }
    free(shm);
    // Four bytes per pixel without row padding: 1920 x 1080 needs 8294400 bytes. The cast makes
    // the whole product size_t.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    shm_id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_id_ < 0) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: shmget of %zu bytes failed", bytes);
        return false;
    }
    void* address = shmat(shm_id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: shmat failed");
        return false;
    }
    pixels_ = static_cast<uint8_t*>(address);
    segment_ = xcb_generate_id(connection_);
    // The checked form waits for the server's verdict. The server must have attached before the
    // segment is marked for removal below.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_shm_attach_checked(connection_, segment_, shm_id_, 0))) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: attaching shared memory failed, error: %d",
            error->error_code);
        free(error);
        return false;
    }
    segment_attached_ = true;
    // Both sides are attached: the segment goes away with the last of them.
    shmctl(shm_id_, IPC_RMID, nullptr);
    // Clearing the id tells CloseDisplay that removal is already arranged.
    shm_id_ = -1;

    // A client has to announce its XFixes version before using the extension. Failure here costs
    // only the pointer, so opening goes on.
    xcb_xfixes_query_version_reply_t* xfixes = xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, 4, 0), nullptr);
    pointer_available_ = xfixes && xfixes->major_version >= 1;
    free(xfixes);
    if (!pointer_available_)
        Log(SDK_LOG_WARNING, "CScreenX11Grabber: no XFixes, pictures go without the pointer");

    // Pixel format 4 is the code that the video converter maps to BGRA, matching the layout isBgrx
    // has just confirmed.
    format_ = VideoFormat{width, height, 4};
    return true;
}

// Copes with a display opened only partway: each resource is released only if held, then its
// member is reset, so a second call does nothing.
void CScreenX11Grabber::CloseDisplay()
{
    if (segment_attached_ && connection_ && !xcb_connection_has_error(connection_))
        xcb_shm_detach(connection_, segment_);
    segment_attached_ = false;
    if (connection_) {
        xcb_flush(connection_);
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (pixels_) {
        shmdt(pixels_);
        pixels_ = nullptr;
    }
    // The id is still set only when opening stopped between shmget and the removal mark. System V
    // segments outlive their process, so it is removed here.
    if (shm_id_ >= 0) {
        shmctl(shm_id_, IPC_RMID, nullptr);
        shm_id_ = -1;
    }
}

int CScreenX11Grabber::StartGrab()
{
    if (started_.load()) {
        Log(SDK_LOG_ERROR, "CScreenX11Grabber: Already started");
        return -1;
    }
    if (!OpenDisplay()) {
        CloseDisplay();
        return -1;
    }
    // Set before the thread exists; otherwise the new thread could read false and leave at once.
    thread_running_ = true;
    thread_ = std::thread(&CScreenX11Grabber::GrabThread, this);
    started_ = true;
    Log(SDK_LOG_INFO, "ScreenX11Grabber: start grab succeed!");
    return 0;
}

int CScreenX11Grabber::StopGrab()
{
    // started_ stays true when the thread ends by itself after losing the display, so StopGrab is
    // still needed then, to join it and release the display before another StartGrab.
    if (!started_.load())
        return -1;
    {
        // The flag changes under the lock the waiting thread uses, so the change cannot slip in
        // between its test of the flag and its going to sleep.
        std::lock_guard<std::mutex> guard(wake_lock_);
        thread_running_ = false;
    }
    wake_.notify_all();
    // The join comes before CloseDisplay because GrabOnce uses the connection and writes to
    // pixels_. A receiver must not call StopGrab from its callback, as the grab thread would then
    // be joining itself.
    if (thread_.joinable())
        thread_.join();
    CloseDisplay();
    started_ = false;
    return 0;
}

void CScreenX11Grabber::GrabThread()
{
    // A server that goes away mid-request makes xcb's write fail with EPIPE; the signal that
    // comes with it would end the whole program, so this thread takes the error instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    using clock = std::chrono::steady_clock;
    // Integer division: a rate of 15 gives 66 ms between pictures.
    const auto interval = std::chrono::milliseconds(1000 / frame_rate_);
    const auto check = std::chrono::milliseconds(5);
    auto last = clock::now();
    while (thread_running_.load()) {
        const auto now = clock::now();
        if (now >= last + interval) {
            if (!GrabOnce()) {
                Log(SDK_LOG_ERROR, "CScreenX11Grabber: display lost, grabbing ends");
                break;
            }
            // The next picture is timed from this one, not from a fixed schedule, so a slow
            // receiver causes skipped pictures and no burst to catch up.
            last = now;
            continue;
        }
        // Sleep until the next picture is due, looking at least every 5 ms.
        std::unique_lock<std::mutex> lock(wake_lock_);
        wake_.wait_until(lock, std::min(last + interval, now + check),
                         [this] { return !thread_running_.load(); });
    }
}

bool CScreenX11Grabber::GrabOnce()
{
    // The image and pointer requests both go out before either reply is awaited, which saves a
    // round trip and keeps the two close in time. The image itself lands in the segment; the reply
    // only reports completion.
    const xcb_shm_get_image_cookie_t image = xcb_shm_get_image(
        connection_, root_, static_cast<int16_t>(rect_[RECT_LEFT]),
        static_cast<int16_t>(rect_[RECT_TOP]), static_cast<uint16_t>(format_.width),
        static_cast<uint16_t>(format_.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
    if (pointer_available_)
        cursorCookie = xcb_xfixes_get_cursor_image(connection_);

    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection_, image, &error);
    xcb_xfixes_get_cursor_image_reply_t* cursor =
        pointer_available_ ? xcb_xfixes_get_cursor_image_reply(connection_, cursorCookie, nullptr)
                           : nullptr;
    // A refused image on a live connection still returns true: this picture is skipped and the
    // thread tries again. Only a broken connection ends grabbing.
    if (!reply) {
        if (error) {
            Log(SDK_LOG_ERROR, "CScreenX11Grabber: get image failed, error: %d", error->error_code);
            free(error);
        }
        free(cursor);
        return !xcb_connection_has_error(connection_);
    }
    free(reply);

    // The server leaves the fourth byte undefined: the pictures are opaque.
    auto* words = reinterpret_cast<uint32_t*>(pixels_);
    const size_t count = static_cast<size_t>(format_.width) * format_.height;
    for (size_t i = 0; i < count; ++i)
        words[i] |= 0xFF000000u;
    if (cursor) {
        DrawPointer(cursor);
        free(cursor);
    }

    // Receivers run on the grab thread, and the next picture overwrites the same memory, so a
    // receiver must copy whatever it wants to keep.
    receivers_.ForEach(
        [this](IScreenGrabberDataCb* receiver) { receiver->OnScreenData(pixels_, &format_); });
    return true;
}

void CScreenX11Grabber::DrawPointer(const xcb_xfixes_get_cursor_image_reply_t* cursor)
{
    const int x = cursor->x;
    const int y = cursor->y;
    if (x < rect_[RECT_LEFT] || x > rect_[RECT_RIGHT] || y < rect_[RECT_TOP]
        || y > rect_[RECT_BOTTOM])
        return;
    // The hot spot sits on the pointer's position.
    const int originX = x - cursor->xhot - rect_[RECT_LEFT];
    // Coordinates become relative to the rectangle: with top 100, pointer y 150 and yhot 4 the
    // image starts at row 46. Near an edge the origin can be negative, hence the bounds tests for
    // each row and column.
    const int originY = y - cursor->yhot - rect_[RECT_TOP];
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(cursor);
    // A reply holding fewer pixels than its stated size would be read past its end, so it is not
    // drawn.
    if (length < cursor->width * cursor->height)
        return;
    auto* words = reinterpret_cast<uint32_t*>(pixels_);
    for (int row = 0; row < cursor->height; ++row) {
        const int ty = originY + row;
        if (ty < 0 || ty >= format_.height)
            continue;
        for (int column = 0; column < cursor->width; ++column) {
            const int tx = originX + column;
            if (tx < 0 || tx >= format_.width)
                continue;
            uint32_t& target = words[static_cast<size_t>(ty) * format_.width + tx];
            target = blendOver(image[row * cursor->width + column], target);
        }
    }
}

} // namespace MediaFileRecorder
