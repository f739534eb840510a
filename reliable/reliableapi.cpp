// The six exported functions and the worker thread.

#include "reliable.h"
#include "reliableframe.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace ReliableSdk {

namespace {

// State shared by the exported functions and the worker. join_mutex is taken before mutex, so
// nothing may wait for join_mutex while it holds mutex.
struct LibraryState {
    std::mutex mutex;                    // frame pointer and worker handle
    std::mutex join_mutex;               // one joiner at a time
    std::shared_ptr<ReliableFrame> frame; // users hold a copy while they call it
    std::thread worker;
    std::thread::id worker_id;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
};

// Never destroyed: a worker still running at exit must not meet a dead state.
LibraryState& state()
{
    static LibraryState* instance = new LibraryState;
    return *instance;
}

// The copy is made under the lock and used after it, so the frame stays alive through the caller's
// call even if the worker drops the shared pointer meanwhile.
std::shared_ptr<ReliableFrame> current_frame()
{
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.frame;
}

bool on_worker_thread()
{
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.worker.joinable() && s.worker_id == std::this_thread::get_id();
}

// Asks the worker to stop and waits for it; from the worker itself only asks.
void stop_worker()
{
    LibraryState& s = state();
    s.stop.store(true);
    if (on_worker_thread())
        return;
    std::lock_guard<std::mutex> joining(s.join_mutex);
    // Moving the handle out under the mutex leaves one thread with something to join; a second one
    // waits on join_mutex and then finds the handle empty. The join runs without s.mutex because
    // the worker takes that mutex to release the frame before it ends.
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        worker = std::move(s.worker);
    }
    if (worker.joinable())
        worker.join();
}

// Joins the worker at process exit when the caller never called reliable_destroy.
struct ExitJoin {
    ~ExitJoin() { stop_worker(); }
} g_exit_join;

// Runs the channel until stop is set or update returns -2. A result of 0 or -1 leads to a short
// wait for input; a positive one goes round at once, as more frames may be buffered. The by-value
// pointer keeps the frame alive for the whole loop.
void reliable_thread_proc(std::shared_ptr<ReliableFrame> frame)
{
    LibraryState& s = state();
    const Timing timing = frame->timing();
    int64_t last_beat = library_time();
    while (!s.stop.load()) {
        frame->flush();
        const int result = frame->update();
        if (result == -2)
            break;
        if (result <= 0)
            frame->wait_for_input(timing.idle_wait_ms);
        const int64_t now = library_time();
        // Strictly greater on whole seconds: with an interval of 30 and the last beat at second 0,
        // the next one goes out at second 31.
        if (now > last_beat + timing.heartbeat_interval_s) {
            frame->send_heartbeat();
            last_beat = now;
        }
    }
    // destroy has to come before mute so that its on_disconnect still gets through; dispatch
    // delivers nothing once the frame is muted.
    frame->destroy();
    frame->mute();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (s.frame == frame) {
            log(0, "destroy_reliable_frame");
            s.frame.reset();
        }
    }
    log(0, "set_destroy value:%d", 1);
    s.done.store(true);
    s.stop.store(false);
}

} // namespace

IReliableFrame* create_reliable_frame()
{
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Repeated calls return the same frame. s.frame keeps the ownership, and while it is set
    // reliable_init returns -1.
    if (!s.frame)
        s.frame = std::make_shared<ReliableFrame>();
    return s.frame.get();
}

void destroy_reliable_frame()
{
    LibraryState& s = state();
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.frame)
            return;
        running = s.worker.joinable();
    }
    if (running) {
        // The worker tears the frame down and lets it go itself.
        stop_worker();
        if (on_worker_thread())
            return;
    }
    // Reached by a frame that has no worker, or after a join, when the worker has normally let the
    // frame go already.
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.frame) {
        log(0, "destroy_reliable_frame");
        s.frame->mute();
        s.frame.reset();
    }
}

} // namespace ReliableSdk

using ReliableSdk::LibraryState;

int reliable_init(IReliableEvent* event, void (*log)(int level, const char* text), const char* host,
                  unsigned short port)
{
    using namespace ReliableSdk;
    LibraryState& s = state();
    std::shared_ptr<ReliableFrame> frame;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (s.frame)
            return -1;
        // A worker that ended by itself is still to be joined; it is past its last lock.
        if (s.worker.joinable() && s.worker_id != std::this_thread::get_id())
            s.worker.join();
        // Still joinable here means that the call comes from the worker itself, which cannot join
        // itself.
        if (s.worker.joinable())
            return -1;
        // The origin moves only once the previous worker has been joined, since a shift would
        // upset the heartbeat times a running loop keeps.
        reset_time_origin();
        s.frame = std::make_shared<ReliableFrame>();
        frame = s.frame;
    }
    // Runs without s.mutex: the connect can take seconds, and a failed one may call on_disconnect,
    // from which the caller may enter these functions again and would deadlock on a held mutex.
    const int result = frame->init(event, log, host, port, 2);
    std::lock_guard<std::mutex> guard(s.mutex);
    if (result >= 0) {
        s.stop.store(false);
        s.done.store(false);
        // The thread starts while the mutex is held, so on_worker_thread cannot compare against
        // worker_id before the next line has set it.
        s.worker = std::thread(reliable_thread_proc, frame);
        s.worker_id = s.worker.get_id();
        return 0;
    }
    if (s.frame == frame) {
        ReliableSdk::log(0, "destroy_reliable_frame");
        frame->mute();
        s.frame.reset();
    }
    return result;
}

int reliable_destroy()
{
    using namespace ReliableSdk;
    LibraryState& s = state();
    s.stop.store(true);
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.frame && !s.worker.joinable())
            return 0;
        if (s.frame)
            ReliableSdk::log(0, "set_destroy value:%d", 0);
    }
    stop_worker();
    return 0;
}

int reliable_send_message(unsigned short msgid, unsigned char* data, unsigned int len)
{
    const std::shared_ptr<ReliableSdk::ReliableFrame> frame = ReliableSdk::current_frame();
    if (!frame)
        return -1;
    return frame->send_message(msgid, reinterpret_cast<const char*>(data), len);
}

int reliable_set_token(const unsigned char* token, unsigned int len)
{
    const std::shared_ptr<ReliableSdk::ReliableFrame> frame = ReliableSdk::current_frame();
    if (!frame)
        return -1;
    return frame->set_token(reinterpret_cast<const char*>(token), len);
}
