/*
 * Lets other threads run a closure on the thread this object lives in and, for a call, wait for
 * its bool. Both entry points wrap the closure in a Work and queue it under the mutex; the owner's
 * event loop then takes the whole queue and runs it in order. Closing answers what is still
 * queued.
 */
#include "localservice/threadhandoff.h"

#include <QThread>

namespace LocalService {

ThreadHandOff::ThreadHandOff(QObject* parent)
    : QObject(parent)
{
}

ThreadHandOff::~ThreadHandOff() { close(); }

bool ThreadHandOff::call(std::function<bool()> work, bool dropped)
{
    // Queuing here would deadlock: this thread would block on an answer that only its own event
    // loop can produce.
    if (QThread::currentThread() == thread())
        return work();
    auto handed = std::make_unique<Work>();
    handed->run = std::move(work);
    handed->answer = std::make_unique<std::promise<bool>>();
    handed->dropped = dropped;
    std::future<bool> answer = handed->answer->get_future();
    if (!enqueue(std::move(handed)))
        return dropped;
    try {
        // A promise destroyed before it was answered makes this throw instead of block.
        return answer.get();
    } catch (const std::future_error&) {
        return dropped;
    }
}

void ThreadHandOff::post(std::function<void()> work)
{
    auto handed = std::make_unique<Work>();
    handed->run = [work = std::move(work)] {
        work();
        return true;
    };
    enqueue(std::move(handed));
}

bool ThreadHandOff::enqueue(std::unique_ptr<Work> work)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false;
        // One wake-up per batch: the one posted for an earlier call has not run yet.
        wake = m_waiting.empty();
        m_waiting.push_back(std::move(work));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "runWaiting", Qt::QueuedConnection);
    return true;
}

void ThreadHandOff::runWaiting()
{
    std::deque<std::unique_ptr<Work>> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_waiting);
    }
    // Runs without the mutex, so work may itself post or close; what it posts lands in the emptied
    // queue and wakes a new batch.
    for (std::unique_ptr<Work>& work : batch) {
        const bool answer = work->run();
        if (work->answer)
            work->answer->set_value(answer);
        // Let go here, where it ran: the caller only holds its future.
        work.reset();
    }
}

void ThreadHandOff::close()
{
    std::deque<std::unique_ptr<Work>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        dropped.swap(m_waiting);
    }
    for (std::unique_ptr<Work>& work : dropped) {
        if (work->answer)
            work->answer->set_value(work->dropped);
    }
}

} // namespace LocalService
