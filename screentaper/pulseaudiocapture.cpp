/*
 * Runs a PulseAudio record stream on a private main loop and cuts its samples into blocks of fixed
 * size for the receivers. StartCapture sets up loop, context and stream on the caller's thread,
 * then hands the Session to CaptureThread, which from then on runs and frees it. There the read
 * callback enters ReadAvailable, which fills block_ and calls Deliver whenever it is full. After a
 * failure the same thread closes the session and opens a new one. stopping_ ends every wait, but
 * it must be set before WakeUp, which cuts a poll or a retry sleep short.
 */
#include "pulseaudiocapture.h"

#include "screentaperlog.h"

#include <algorithm>
#include <cstring>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

namespace MediaFileRecorder {

namespace {

struct SourceList {
    DEV_TYPE type;
    std::vector<std::string> names;
    bool done = false;
};

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* list = static_cast<SourceList*>(userdata);
    // eol is positive at the end of the list and negative on an error. Both end the wait, so after
    // an error the index is checked against the names gathered so far.
    if (eol) {
        list->done = true;
        return;
    }
    if (!info)
        return;
    const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // True when both sides agree: monitors go to a speaker capture, all other sources to a mic
    // capture. With the sources mic, monitor, headset, index 1 of a DEV_MIC capture is the
    // headset.
    if (monitor == (list->type == DEV_SPEAKER))
        list->names.emplace_back(info->name);
}

const char* typeName(DEV_TYPE type)
{
    return type == DEV_SPEAKER ? "speaker" : "mic";
}

} // namespace

CPulseAudioCapture::CPulseAudioCapture(DEV_TYPE type)
    : type_(type)
    , block_(static_cast<size_t>(kBlockSamples) * kChannels, 0.f)
{
}

// The thread must be joined before thread_ is destroyed, since destroying a joinable std::thread
// ends the program.
CPulseAudioCapture::~CPulseAudioCapture()
{
    if (started_.load())
        StopCapture();
}

int CPulseAudioCapture::AddDataCb(IAudioCaptureDataCb* receiver)
{
    return receivers_.Add(receiver);
}

int CPulseAudioCapture::RemoveDataCb(IAudioCaptureDataCb* receiver)
{
    return receivers_.Remove(receiver);
}

int CPulseAudioCapture::SetDevice(int index)
{
    // Only stored here. ResolveDevice reads it during Open, so a running capture keeps its source
    // until the next start or reconnect.
    device_ = index < 0 ? -1 : index;
    return 0;
}

// Steps the loop by hand because pa_mainloop_iterate can't take a time limit. done() is tested
// first, so a condition that already holds succeeds even when the time is up.
template <typename Done>
bool CPulseAudioCapture::RunUntil(Session& session, Done done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (stopping_.load() || left.count() <= 0)
            return false;
        // In microseconds, at most 100 ms a step, so stopping_ and the deadline are looked at
        // again even if no event arrives. With 30000 left the poll lasts at most 30 ms.
        const int wait = static_cast<int>(std::min<int64_t>(left.count(), 100000));
        if (pa_mainloop_prepare(session.loop, wait) < 0 || pa_mainloop_poll(session.loop) < 0
            || pa_mainloop_dispatch(session.loop) < 0)
            return false;
    }
    return true;
}

// Turns device_ into a source name. With *useDefault set the name is not used and Open passes null
// to the server; a speaker capture has to name the default monitor instead.
bool CPulseAudioCapture::ResolveDevice(Session& session, std::string* name, bool* useDefault)
{
    const int index = device_.load();
    if (index < 0) {
        // The default source, or the monitor of the default sink.
        *useDefault = type_ == DEV_MIC;
        *name = type_ == DEV_MIC ? std::string() : std::string("@DEFAULT_MONITOR@");
        return true;
    }
    SourceList list{type_, {}, false};
    pa_operation* listing =
        pa_context_get_source_info_list(session.context, collectSource, &list);
    if (!listing)
        return false;
    const bool listed = RunUntil(session, [&] { return list.done; }, kSetupTimeout);
    pa_operation_unref(listing);
    // The index counts only sources of this type: with two names, 0 and 1 are valid and 2 fails. A
    // time-out ends here too.
    if (!listed || static_cast<size_t>(index) >= list.names.size()) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: Get device failed, index: %d, devices: %zu", index,
            list.names.size());
        return false;
    }
    *useDefault = false;
    *name = list.names[static_cast<size_t>(index)];
    return true;
}

// Builds loop, context and stream in that order, each needing the one before. On false the session
// keeps whatever was built, so the caller must pass it to Close.
bool CPulseAudioCapture::Open(Session& session)
{
    session.loop = pa_mainloop_new();
    if (!session.loop)
        return false;
    {
        // Published before the first wait, so that StopCapture can wake the loop while a reconnect
        // is still setting up.
        std::lock_guard<std::mutex> guard(wake_lock_);
        running_loop_ = session.loop;
    }
    session.context = pa_context_new(pa_mainloop_get_api(session.loop), "screentaper");
    if (!session.context)
        return false;
    if (pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: connect failed, %s, type: %d",
            pa_strerror(pa_context_errno(session.context)), type_);
        return false;
    }
    pa_context* context = session.context;
    const bool connected = RunUntil(
        session,
        [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            // A failed or ended context also stops the wait, so a refused connection is reported
            // at once and not after the time-out. That is why the state is tested again below.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kSetupTimeout);
    if (!connected || pa_context_get_state(context) != PA_CONTEXT_READY) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: no sound server, %s, type: %d",
            pa_strerror(pa_context_errno(context)), type_);
        return false;
    }

    std::string device;
    bool useDefault = true;
    if (!ResolveDevice(session, &device, &useDefault))
        return false;

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    session.stream = pa_stream_new(context, typeName(type_), &spec, &map);
    if (!session.stream)
        return false;
    pa_buffer_attr attributes;
    // All bits set makes each field the maximum uint32_t, which PulseAudio takes as "server's
    // choice". Only fragsize is then fixed: 480 * 2 * 4 = 3840 bytes, one block.
    std::memset(&attributes, 0xFF, sizeof attributes);
    attributes.fragsize = static_cast<uint32_t>(kBlockSamples * kChannels * sizeof(float));
    if (pa_stream_connect_record(session.stream, useDefault ? nullptr : device.c_str(),
                                 &attributes, PA_STREAM_ADJUST_LATENCY)
        < 0) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: record stream failed, %s, type: %d",
            pa_strerror(pa_context_errno(context)), type_);
        return false;
    }
    pa_stream* stream = session.stream;
    const bool ready = RunUntil(
        session,
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kSetupTimeout);
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: record stream not ready, %s, device: %s, type: %d",
            pa_strerror(pa_context_errno(context)), useDefault ? "default" : device.c_str(), type_);
        return false;
    }
    // The callback runs inside the loop's dispatch, thus on the thread that runs the loop.
    pa_stream_set_read_callback(
        stream,
        [](pa_stream* s, size_t, void* self) {
            static_cast<CPulseAudioCapture*>(self)->ReadAvailable(s);
        },
        this);
    // Drops a part block left from before a reconnect, so that no block joins samples from both
    // sides of the gap.
    block_fill_ = 0;
    return true;
}

// Takes a session in any stage of setup. Freed parts become null, so a second call does nothing.
// The stream goes before its context, and the loop goes last because both depend on it.
void CPulseAudioCapture::Close(Session& session)
{
    if (session.stream) {
        pa_stream_set_read_callback(session.stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(session.stream)))
            pa_stream_disconnect(session.stream);
        pa_stream_unref(session.stream);
        session.stream = nullptr;
    }
    if (session.context) {
        pa_context_disconnect(session.context);
        pa_context_unref(session.context);
        session.context = nullptr;
    }
    if (session.loop) {
        {
            // WakeUp uses the pointer under the same lock, so it can't touch the loop once it is
            // freed below.
            std::lock_guard<std::mutex> guard(wake_lock_);
            running_loop_ = nullptr;
        }
        pa_mainloop_free(session.loop);
        session.loop = nullptr;
    }
}

// Taking wake_lock_ after stopping_ is set means the retry wait either sees the flag or is already
// asleep and gets the notify; without the lock the notify could fall between its test and its
// sleep.
void CPulseAudioCapture::WakeUp()
{
    std::lock_guard<std::mutex> guard(wake_lock_);
    if (running_loop_)
        pa_mainloop_wakeup(running_loop_);
    wake_.notify_all();
}

// The first Open runs right here, so a missing server gives -1 and no retries. With a device index
// it can block for three time-outs, about 15 s.
int CPulseAudioCapture::StartCapture()
{
    std::lock_guard<std::mutex> control(control_lock_);
    if (started_.load()) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: Capture already started");
        return -1;
    }
    // Must come before Open: RunUntil gives up at once while the flag of an earlier stop is still
    // set.
    stopping_ = false;
    Session session;
    if (!Open(session)) {
        Close(session);
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: InitCapture failed");
        return -1;
    }
    thread_ = std::thread(&CPulseAudioCapture::CaptureThread, this, session);
    started_ = true;
    Log(SDK_LOG_INFO, "PulseAudioCapture: Start capture succeed, type: %d", type_);
    return 0;
}

int CPulseAudioCapture::StopCapture()
{
    std::lock_guard<std::mutex> control(control_lock_);
    if (!started_.load()) {
        Log(SDK_LOG_ERROR, "CPulseAudioCapture: Capture hasn't been started");
        return -1;
    }
    // Read before the stop, because the thread clears the flag on its way out.
    const bool wasReconnecting = reconnecting_.load();
    stopping_ = true;
    WakeUp();
    // Once joined, the thread delivers no more blocks. A receiver must not call this from
    // OnAudioData, as the thread would then join itself.
    if (thread_.joinable())
        thread_.join();
    started_ = false;
    if (wasReconnecting)
        Log(SDK_LOG_WARNING, "CPulseAudioCapture: Stop Reconnecting");
    return 0;
}

void CPulseAudioCapture::CaptureThread(Session session)
{
    while (!stopping_.load()) {
        const bool stopped = Capture(session);
        Close(session);
        if (stopped || stopping_.load())
            break;
        Log(SDK_LOG_ERROR, "ProcessCaptureData failed, devType: %d", type_);
        Log(SDK_LOG_WARNING, "Start reconnecting, devType: %d", type_);
        reconnecting_ = true;
        while (true) {
            {
                std::unique_lock<std::mutex> lock(wake_lock_);
                // The predicate keeps a spurious wake-up from cutting the interval short; only a
                // stop does that.
                wake_.wait_for(lock, retry_interval_.load(), [this] { return stopping_.load(); });
            }
            if (stopping_.load())
                break;
            if (Open(session))
                break;
            // Needed before the next try, since Open overwrites the pointers of the session.
            Close(session);
        }
        if (stopping_.load()) {
            Log(SDK_LOG_INFO, "Reconnect thread: Receive stop signal,exit,devType: %d", type_);
            break;
        }
        reconnecting_ = false;
        Log(SDK_LOG_INFO, "Reconnect succeed!, devType: %d", type_);
    }
    // Frees a session that Open finished just as the stop came, or one that was stopped before its
    // first pass. On the other ways out it is already empty.
    Close(session);
    reconnecting_ = false;
}

bool CPulseAudioCapture::Capture(Session& session)
{
    stream_failed_ = false;
    while (!stopping_.load()) {
        // Blocks until there is an event, so a stop is noticed only because WakeUp ends the poll.
        if (pa_mainloop_iterate(session.loop, 1, nullptr) < 0) {
            Log(SDK_LOG_ERROR, "CPulseAudioCapture: sound loop failed, devType: %d", type_);
            return false;
        }
        // The read callback can't return an error, so it reports one through stream_failed_; a
        // lost server shows in the two states.
        if (stream_failed_.load() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(session.context))
            || !PA_STREAM_IS_GOOD(pa_stream_get_state(session.stream))) {
            Log(SDK_LOG_ERROR, "CPulseAudioCapture: read failed, %s, devType: %d",
                pa_strerror(pa_context_errno(session.context)), type_);
            return false;
        }
    }
    Log(SDK_LOG_INFO, "Capture Thread: receive stop signal, stop the thread, dev_type: %d", type_);
    return true;
}

void CPulseAudioCapture::ReadAvailable(pa_stream* stream)
{
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            stream_failed_ = true;
            return;
        }
        // No bytes means an empty buffer, which must not be dropped. A hole has null data but a
        // size, and does need the drop.
        if (bytes == 0)
            return;
        // A hole in the stream reads as silence.
        const size_t floats = bytes / sizeof(float);
        const auto* samples = static_cast<const float*>(data);
        size_t taken = 0;
        // A fragment may end anywhere in a block. With 900 of 960 floats filled, a fragment of 200
        // gives 60 to finish the block and 140 to begin the next.
        while (taken < floats) {
            const size_t room = block_.size() - block_fill_;
            const size_t n = std::min(room, floats - taken);
            if (samples)
                std::memcpy(block_.data() + block_fill_, samples + taken, n * sizeof(float));
            else
                std::fill_n(block_.data() + block_fill_, n, 0.f);
            block_fill_ += n;
            taken += n;
            if (block_fill_ == block_.size())
                Deliver();
        }
        // Only after copying, as the drop makes data invalid.
        pa_stream_drop(stream);
    }
}

void CPulseAudioCapture::Deliver()
{
    block_fill_ = 0;
    // The count is per channel: 480 for 960 floats. The list's lock is held during the calls, so a
    // receiver must not add or remove receivers from inside one.
    receivers_.ForEach([this](IAudioCaptureDataCb* receiver) {
        receiver->OnAudioData(reinterpret_cast<const uint8_t*>(block_.data()), kBlockSamples, type_,
                              &format_);
    });
}

} // namespace MediaFileRecorder
