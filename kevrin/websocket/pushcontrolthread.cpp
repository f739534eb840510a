/*
 * Keeps a mutex-guarded queue of closures that one worker drains; a post starts the worker if it
 * is not running. post() appends and wakes, run() executes each task with the mutex released so
 * that others can post meanwhile, and stop() raises the flag that closes the queue to new tasks.
 */
#include "kevrin/websocket/pushcontrolthread.h"

namespace VX {

PushControlThread::PushControlThread(QObject* parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("PushControl"));
}

PushControlThread::~PushControlThread()
{
    stop();
}

void PushControlThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    if (!isRunning())
        start();
}

int PushControlThread::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_tasks.size()) + m_running;
}

void PushControlThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    wait();
}

void PushControlThread::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the same lock as the pop, so pending() never misses a task between queue
            // and execution: one running and two queued count as 3.
            m_running = 1;
        }
        task();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = 0;
    }
}

} // namespace VX
