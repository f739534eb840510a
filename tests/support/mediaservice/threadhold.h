#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace VX::Test {

// Holds one thread of a process this test started (ptrace), caught while it waits for work in
// its event loop, so it takes nothing in until released; the process's other threads run on.
// Released when this goes. A process is traced by one tracer at a time: no debugger beside it.
class ThreadHold {
public:
    ThreadHold() = default;
    ~ThreadHold() { release(); }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    // Holds the thread of `pid` named `name` (its comm) once it is found waiting in poll within
    // `timeoutMs`. Empty when held; otherwise why not, with `notPermitted` set when this machine
    // lets no process be traced.
    QString hold(qint64 pid, const QByteArray& name, int timeoutMs, bool* notPermitted = nullptr);
    // Lets it run on.
    void release();
    bool held() const { return m_tid > 0; }

private:
    pid_t m_tid = -1;
};

} // namespace VX::Test
