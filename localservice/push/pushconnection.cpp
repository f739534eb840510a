/*
 * Carries frames over one socket and keeps sent messages for repeating. PushConnection collects
 * partial reads in m_inbox until whole frames can be cut; once either close has run, send() does
 * nothing. ReliableOutbox stores messages without a uid and encodes them anew on request.
 */
#include "localservice/push/pushconnection.h"

#include <QTcpSocket>

#include <sys/socket.h>

namespace LocalService::Push {

namespace {

// Limits each single wait, not the whole flush.
constexpr int kFlushWaitMs = 2000;

} // namespace

PushConnection::PushConnection(QTcpSocket* socket)
    : m_socket(socket)
{
}

PushConnection::~PushConnection()
{
    if (!m_socket)
        return;
    m_socket->disconnect();
    m_socket->abort();
    m_socket->deleteLater();
}

bool PushConnection::isOpen() const
{
    // After a graceful close this is false while isGone() may be false too, as the other side can
    // still send.
    return m_socket && !m_halfClosed && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool PushConnection::isGone() const
{
    return !m_socket || m_socket->state() == QAbstractSocket::UnconnectedState;
}

bool PushConnection::readFrames(QList<Frame>* frames, quint32 maxLength)
{
    if (m_socket)
        m_inbox += m_socket->readAll();
    if (takeFrames(m_inbox, frames, maxLength))
        return true;
    // Frames cut before the bad length stay in `frames`; the rest has no known boundaries.
    m_inbox.clear();
    return false;
}

void PushConnection::send(const QByteArray& bytes)
{
    if (!m_socket || m_halfClosed)
        return;
    m_socket->write(bytes);
    m_sent += bytes.size();
}

qint64 PushConnection::bytesWaiting() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void PushConnection::closeGracefully()
{
    if (!m_socket || m_halfClosed)
        return;
    // shutdown() acts below Qt's own buffer, so that buffer is emptied first.
    while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(kFlushWaitMs)) {
    }
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_halfClosed = true;
}

void PushConnection::closeHard()
{
    if (!m_socket)
        return;
    // Lingering for zero seconds makes the close inside abort() reset the connection.
    struct linger hard {1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    m_halfClosed = true;
    m_socket->abort();
}

quint32 ReliableOutbox::add(quint16 msgid, quint16 channel, const QByteArray& body)
{
    // The emptiness test means a limit of 0 still keeps the newest message.
    if (m_kept.size() >= m_limit && !m_kept.isEmpty())
        m_kept.erase(m_kept.begin());
    const quint32 seq = m_nextSeq++;
    m_kept.insert(seq, Kept{msgid, channel, body});
    return seq;
}

QByteArray ReliableOutbox::frameOf(quint32 seq, quint32 uid) const
{
    const auto it = m_kept.constFind(seq);
    return it == m_kept.constEnd() ? QByteArray() : encode(it->msgid, it->channel, uid, seq, it->body);
}

QByteArray ReliableOutbox::frames(quint32 uid) const
{
    QByteArray out;
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it)
        out += encode(it->msgid, it->channel, uid, it.key(), it->body);
    return out;
}

} // namespace LocalService::Push
