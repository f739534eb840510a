#pragma once

// Work handed from the HTTP workers to the thread of one object (the push server's, the main
// thread). The work and its answer cross under a standard library lock and future, which the
// thread checker sees; the wake-up alone goes through Qt's event queue and carries nothing.
// Once closed, every call waiting is answered at once as dropped, and so is every later one:
// the workers can then be joined while the owner's thread runs no events any more.

#include <QObject>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace LocalService {

class ThreadHandOff : public QObject {
    Q_OBJECT
public:
    explicit ThreadHandOff(QObject* parent = nullptr);
    ~ThreadHandOff() override;

    // Runs `work` on this object's thread and waits for its answer; `dropped` when the hand-off
    // closes before it ran. On this object's thread it runs at once.
    bool call(std::function<bool()> work, bool dropped = false);
    // Runs `work` on this object's thread later, without waiting; dropped when it closes first.
    void post(std::function<void()> work);
    // Ends every waiting call and post (dropped), and every later one at once. On this object's
    // thread, before the threads that hand work over are joined.
    void close();

private:
    struct Work {
        std::function<bool()> run;
        std::unique_ptr<std::promise<bool>> answer; // none for a post
        bool dropped = false;
    };
    bool enqueue(std::unique_ptr<Work> work);
    Q_INVOKABLE void runWaiting();

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Work>> m_waiting;
    bool m_closed = false;
};

} // namespace LocalService
