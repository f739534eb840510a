#include "threadhold.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace VX::Test {

namespace {

QString errorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The threads of `pid` named `name`.
QList<pid_t> threadsNamed(qint64 pid, const QByteArray& name)
{
    QList<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            found.append(pid_t(task.toLong()));
    }
    return found;
}

// Whether the stopped thread `tid` sits in a call that waits for events to come.
bool waitingForEvents(qint64 pid, pid_t tid)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const long number = file.readAll().split(' ').value(0).trimmed().toLong(&ok);
    if (!ok)
        return false;
    static const long waits[] = {
        SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
    };
    return std::find(std::begin(waits), std::end(waits), number) != std::end(waits);
}

// Waits for the traced `tid` to stop on the interrupt asked for; signals that come first are
// handed on to it. False when it ended or cannot be waited for.
bool waitForInterrupt(pid_t tid, QString* why)
{
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(tid, &status, __WALL);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != tid) {
            *why = QStringLiteral("cannot wait for thread %1: %2").arg(tid).arg(errorText());
            return false;
        }
        if (!WIFSTOPPED(status)) {
            *why = QStringLiteral("thread %1 ended").arg(tid);
            return false;
        }
        if ((status >> 16) == PTRACE_EVENT_STOP)
            return true;
        // A signal on its way to the thread: it gets it as it would have.
        ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(long(WSTOPSIG(status))));
    }
}

} // namespace

QString ThreadHold::hold(qint64 pid, const QByteArray& name, int timeoutMs, bool* notPermitted)
{
    release();
    if (notPermitted)
        *notPermitted = false;
    const QList<pid_t> named = threadsNamed(pid, name);
    if (named.size() != 1)
        return QStringLiteral("%1 threads named %2 in process %3").arg(named.size()).arg(QString::fromLatin1(name)).arg(pid);
    const pid_t tid = named.front();
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
            if (notPermitted)
                *notPermitted = errno == EPERM || errno == EACCES;
            return QStringLiteral("cannot trace thread %1: %2").arg(tid).arg(errorText());
        }
        QString why;
        if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
            why = QStringLiteral("cannot stop thread %1: %2").arg(tid).arg(errorText());
            ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
            return why;
        }
        if (!waitForInterrupt(tid, &why))
            return why;
        // Caught between two calls it could hold a lock the others need: only idle will do.
        if (waitingForEvents(pid, tid)) {
            m_tid = tid;
            return QString();
        }
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        if (deadline.hasExpired())
            return QStringLiteral("thread %1 was never caught waiting for events").arg(tid);
        QThread::msleep(2);
    }
}

void ThreadHold::release()
{
    if (m_tid <= 0)
        return;
    ::ptrace(PTRACE_DETACH, m_tid, nullptr, nullptr);
    m_tid = -1;
}

} // namespace VX::Test
