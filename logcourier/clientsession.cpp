/*
 * Pins down the process behind a single-instance local server so it can be recognised later. The
 * socket's peer credentials give its id, and /proc gives the start time stored beside it. The
 * liveness check reads the start time again and compares.
 */
#include "logcourier/clientsession.h"

#include "base/singleapplication.h"

#include <QFile>
#include <QLocalSocket>

#include <sys/socket.h>

namespace VX {

namespace {
const int kConnectWaitMs = 1000;
}

ClientSession ClientSession::current(const QString& key, const QString& runtimeFolder)
{
    QLocalSocket socket;
    socket.connectToServer(SingleApplication::serverName(key, runtimeFolder), QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectWaitMs))
        return ClientSession();
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    const int fd = int(socket.socketDescriptor());
    const bool known = fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0;
    // Nothing is sent: the server takes an empty connection as no message.
    socket.abort();
    return known ? ofProcess(peer.pid) : ClientSession();
}

ClientSession ClientSession::ofProcess(qint64 pid)
{
    ClientSession session;
    session.m_startTime = startTimeOf(pid);
    if (!session.m_startTime.isEmpty())
        session.m_pid = pid;
    return session;
}

bool ClientSession::isAlive() const
{
    return m_pid > 0 && startTimeOf(m_pid) == m_startTime;
}

QByteArray ClientSession::startTimeOf(qint64 pid)
{
    // Field 22 of /proc/<pid>/stat, counted after the command name, which may hold blanks.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.read(4096);
    // The name may itself contain ')', so the last one closes it.
    const int nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return QByteArray();
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // State is field 3; the start time field 22.
    const QByteArray state = fields.value(0);
    // A zombie keeps its /proc entry until its parent reaps it, so without this test it would
    // count as alive.
    if (state == "Z" || state == "X")
        return QByteArray();
    // Index 0 is field 3, so field 22 is at index 19; a short line gives an empty array.
    return fields.value(22 - 3);
}

} // namespace VX
