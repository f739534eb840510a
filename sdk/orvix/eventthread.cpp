/*
 * Runs posted tasks on one worker thread in the order they were queued. A single mutex guards the
 * queue and the state flags; post() and stop() wake the worker through m_wake, and run() signals
 * an emptied queue through m_idle. Tasks are accepted only between start() and stop(), and the
 * thread can be started again afterwards.
 */
#include "sdk/orvix/eventthread.h"

#include <chrono>

namespace OrvixSdk {

EventThread::~EventThread()
{
    stop();
}

void EventThread::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_thread = std::thread(&EventThread::run, this);
    m_threadId = m_thread.get_id();
}

bool EventThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_stopping)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

bool EventThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return true;
        // A thread cannot join itself, so this refusal comes before m_stopping is set.
        if (std::this_thread::get_id() == m_threadId)
            return false;
        m_stopping = true;
    }
    m_wake.notify_one();
    // Joined without the mutex, which run() needs to drain the queue.
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_stopping = false;
    m_threadId = std::thread::id();
    return true;
}

bool EventThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running && !m_stopping;
}

bool EventThread::isCurrentThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running && std::this_thread::get_id() == m_threadId;
}

bool EventThread::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A task waiting here would wait for itself, as m_busy stays true until it returns.
    if (m_running && std::this_thread::get_id() == m_threadId)
        return false;
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_tasks.empty() && !m_busy; });
}

void EventThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        // Stopping ends the loop only once the queue is empty, so accepted tasks still run.
        if (m_tasks.empty()) {
            if (m_stopping)
                break;
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        // Unlocked so that the task can itself call post().
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace OrvixSdk
