#pragma once

// Captures one sound source through PulseAudio: the microphone is the default
// source, the speaker the monitor of the default sink. Blocks of 10 ms of float
// stereo at 48000 Hz go to the receivers on the capture thread. When the server
// goes away the thread tries again every retry interval until it works or the
// capture is stopped.

#include "receiverlist.h"
#include "screentaper.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace MediaFileRecorder {

class CPulseAudioCapture final : public IAudioCapture {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBlockSamples = 480; // 10 ms
    static constexpr std::chrono::milliseconds kRetryInterval{3000};
    static constexpr std::chrono::milliseconds kSetupTimeout{5000};

    explicit CPulseAudioCapture(DEV_TYPE type);
    ~CPulseAudioCapture() override;

    int AddDataCb(IAudioCaptureDataCb* receiver) override;
    int RemoveDataCb(IAudioCaptureDataCb* receiver) override;
    int SetDevice(int index) override;
    int StartCapture() override;
    int StopCapture() override;

    void SetRetryInterval(std::chrono::milliseconds interval) { retry_interval_ = interval; }
    bool IsStarted() const { return started_.load(); }
    bool IsReconnecting() const { return reconnecting_.load(); }
    const AudioFormat& Format() const { return format_; }

private:
    struct Session {
        pa_mainloop* loop = nullptr;
        pa_context* context = nullptr;
        pa_stream* stream = nullptr;
    };

    bool Open(Session& session);
    void Close(Session& session);
    bool ResolveDevice(Session& session, std::string* name, bool* useDefault);
    // Runs the loop until done() holds; false on stop, time-out or loop error.
    template <typename Done>
    bool RunUntil(Session& session, Done done, std::chrono::milliseconds timeout);
    void CaptureThread(Session session);
    // Reads until stopped (true) or the stream fails (false).
    bool Capture(Session& session);
    void ReadAvailable(pa_stream* stream);
    void Deliver();
    void WakeUp();

    const DEV_TYPE type_;
    const AudioFormat format_{kSampleRate, 4, 2};
    std::atomic<int> device_{-1};
    std::atomic<std::chrono::milliseconds> retry_interval_{kRetryInterval};

    ReceiverList<IAudioCaptureDataCb> receivers_;

    std::mutex control_lock_; // StartCapture and StopCapture, one at a time
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stream_failed_{false};

    std::mutex wake_lock_; // the loop being run, for waking it, and the retry wait
    std::condition_variable wake_;
    pa_mainloop* running_loop_ = nullptr;

    std::vector<float> block_;
    size_t block_fill_ = 0; // floats in block_
};

} // namespace MediaFileRecorder
