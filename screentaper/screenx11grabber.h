#pragma once

// Copies a rectangle of the X11 screen through shared memory at a fixed rate,
// draws the pointer into the copy and hands each picture (BGRA) to its receivers.

#include "receiverlist.h"
#include "screentaper.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;
struct xcb_xfixes_get_cursor_image_reply_t;

namespace MediaFileRecorder {

class CScreenX11Grabber final : public IScreenGrabber {
public:
    static constexpr int kDefaultFrameRate = 15;
    static constexpr int kMaxSide = 8192;

    CScreenX11Grabber();
    ~CScreenX11Grabber() override;

    int AddDataCb(IScreenGrabberDataCb* receiver) override;
    int RemoveDataCb(IScreenGrabberDataCb* receiver) override;
    int SetCaptureRect(const int* rect) override;
    int SetFrameRate(int rate) override;
    int StartGrab() override;
    int StopGrab() override;

    bool IsStarted() const { return started_.load(); }
    void CaptureRect(int rect[4]) const;
    int FrameRate() const { return frame_rate_; }

private:
    bool OpenDisplay();
    void CloseDisplay();
    void GrabThread();
    // False once the display is gone.
    bool GrabOnce();
    void DrawPointer(const xcb_xfixes_get_cursor_image_reply_t* cursor);

    ReceiverList<IScreenGrabberDataCb> receivers_;

    int rect_[4] = {0, 0, 0, 0};
    int frame_rate_ = kDefaultFrameRate;
    VideoFormat format_{0, 0, 4};

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t segment_ = 0;
    bool segment_attached_ = false;
    int shm_id_ = -1;
    uint8_t* pixels_ = nullptr;
    bool pointer_available_ = false;

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> thread_running_{false};
    std::mutex wake_lock_;
    std::condition_variable wake_;
};

} // namespace MediaFileRecorder
