#pragma once

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace VX {

// Runs the push channel's blocking library calls (connect, destroy) one after another,
// in the order they were posted, away from the GUI thread. Results go back by queued
// signals or posted calls. stop() runs what is queued, then joins the thread.
class PushControlThread : public QThread {
    Q_OBJECT
public:
    explicit PushControlThread(QObject* parent = nullptr);
    ~PushControlThread() override;

    void post(std::function<void()> task);
    void stop();
    // Tasks posted and not finished yet.
    int pending() const;

protected:
    void run() override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    int m_running = 0;
    bool m_stopping = false;
};

} // namespace VX
