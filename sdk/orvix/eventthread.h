#pragma once

// A thread of the library that runs posted tasks one by one, in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace OrvixSdk {

class EventThread {
public:
    EventThread() = default;
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    void start();
    // False when the thread does not run; the task is then dropped.
    bool post(std::function<void()> task);
    // Runs what is queued, then joins. Refused (false) on the thread itself.
    bool stop();
    bool isRunning() const;
    bool isCurrentThread() const;
    // Waits until every task posted before the call has run.
    bool waitIdle(int timeoutMs);

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
    std::thread::id m_threadId;
    bool m_running = false;
    bool m_stopping = false;
    bool m_busy = false;
};

} // namespace OrvixSdk
