#include "fakepushpeer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <sys/socket.h>

namespace VX::Test {

namespace {

constexpr quint32 kMaxFrameLength = 1 << 20;

} // namespace

FakePushPeer::FakePushPeer(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<VX::Test::PushFrame>();
}

FakePushPeer::~FakePushPeer()
{
    for (Connection* c : qAsConst(m_connections)) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            delete c->socket;
        }
        delete c;
    }
}

bool FakePushPeer::listen(quint16 port)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &FakePushPeer::onNewConnection);
    }
    if (!m_server->listen(QHostAddress::LocalHost, port ? port : m_port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

void FakePushPeer::stopListening()
{
    if (m_server)
        m_server->close();
}

QByteArray FakePushPeer::u32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray FakePushPeer::u16(quint16 value)
{
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray FakePushPeer::encode(quint16 msgid, quint16 channel, quint32 uid, quint32 seq,
                                const QByteArray& body)
{
    return u32(quint32(12 + body.size())) + u16(msgid) + u16(channel) + u32(uid) + u32(seq) + body;
}

void FakePushPeer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* c = new Connection;
        c->socket = socket;
        c->index = ++m_accepted;
        m_connections.append(c);
        connect(socket, &QTcpSocket::readyRead, this, &FakePushPeer::processConnections);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { finish(socket); });
        emit clientConnected(c->index);
    }
    processConnections();
}

FakePushPeer::Connection* FakePushPeer::find(QTcpSocket* socket)
{
    for (Connection* c : qAsConst(m_connections)) {
        if (c->socket == socket)
            return c;
    }
    return nullptr;
}

void FakePushPeer::finish(QTcpSocket* socket)
{
    Connection* c = find(socket);
    if (!c || c->finished)
        return;
    c->finished = true;
    processConnections();
}

FakePushPeer::Connection* FakePushPeer::live()
{
    for (int i = m_connections.size() - 1; i >= 0; --i) {
        Connection* c = m_connections[i];
        if (!c->draining && !c->finished && c->socket
            && c->socket->state() == QAbstractSocket::ConnectedState)
            return c;
    }
    return nullptr;
}

bool FakePushPeer::isConnected() const
{
    return const_cast<FakePushPeer*>(this)->live() != nullptr;
}

qint64 FakePushPeer::bytesSent() const
{
    Connection* c = const_cast<FakePushPeer*>(this)->live();
    return c ? c->sent : 0;
}

void FakePushPeer::processConnections()
{
    // Handlers of frameReceived may drop connections; the list stays put meanwhile.
    if (m_busy) {
        m_again = true;
        return;
    }
    m_busy = true;
    do {
        m_again = false;
        processQueue();
    } while (m_again);
    m_busy = false;
}

void FakePushPeer::processQueue()
{
    // Only the oldest connection is served; later ones wait their turn.
    while (!m_connections.isEmpty()) {
        Connection* c = m_connections.first();
        if (c->socket)
            c->inbox += c->socket->readAll();
        while (c->inbox.size() >= 4 && !c->finished) {
            const quint32 length = qFromBigEndian<quint32>(c->inbox.constData());
            if (length < 12 || length > kMaxFrameLength) {
                ++m_malformed;
                c->inbox.clear();
                c->finished = true;
                if (c->socket)
                    c->socket->abort();
                break;
            }
            if (quint32(c->inbox.size()) < length + 4)
                break;
            const char* p = c->inbox.constData();
            PushFrame frame;
            frame.msgid = qFromBigEndian<quint16>(p + 4);
            frame.channel = qFromBigEndian<quint16>(p + 6);
            frame.uid = qFromBigEndian<quint32>(p + 8);
            frame.seq = qFromBigEndian<quint32>(p + 12);
            frame.body = c->inbox.mid(16, int(length) - 12);
            frame.connection = c->index;
            c->inbox.remove(0, int(length) + 4);
            handleFrame(*c, frame);
        }
        const bool gone = c->finished || !c->socket
            || c->socket->state() == QAbstractSocket::UnconnectedState;
        if (!gone)
            return;
        // A torn frame at the end of a connection is discarded, as a server would.
        m_connections.removeFirst();
        const int index = c->index;
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->deleteLater();
        }
        delete c;
        emit clientDisconnected(index);
    }
}

void FakePushPeer::handleFrame(Connection& connection, const PushFrame& frame)
{
    m_received.append(frame);
    switch (frame.msgid) {
    case Hello:
        if (m_helloMode == HelloAccept) {
            write(connection, encode(HelloAnswer, 1, m_uid, 0, u32(0)));
        } else if (m_helloMode == HelloAcceptEmptyBody) {
            write(connection, encode(HelloAnswer, 1, m_uid, 0, QByteArray()));
        } else if (m_helloMode == HelloRefuse) {
            write(connection, encode(HelloAnswer, 1, m_uid, 0, u32(1)));
        }
        if (m_helloMode == HelloAccept || m_helloMode == HelloAcceptEmptyBody) {
            connection.ready = true;
            sendOutbox(connection);
        }
        break;
    case Heartbeat:
        if (m_answerHeartbeats)
            write(connection, encode(HeartbeatAnswer, 1, m_uid, 0, QByteArray()));
        break;
    case Reconnect:
        if (m_answerReconnects)
            answerReconnect(connection);
        break;
    case Ack:
        if (frame.body.size() >= 4)
            m_outbox.remove(qFromBigEndian<quint32>(frame.body.constData()));
        break;
    default:
        break;
    }
    emit frameReceived(frame);
}

void FakePushPeer::write(Connection& connection, const QByteArray& bytes)
{
    if (!connection.socket || connection.draining || connection.finished)
        return;
    connection.socket->write(bytes);
    connection.sent += bytes.size();
}

void FakePushPeer::sendOutbox(Connection& connection)
{
    for (auto it = m_outbox.cbegin(); it != m_outbox.cend(); ++it)
        write(connection, encode(it->msgid, it->channel, m_uid, it.key(), it->body));
}

void FakePushPeer::answerReconnect(Connection& connection)
{
    // The client goes on from the oldest message it has not acknowledged.
    const quint32 start = m_outbox.isEmpty() ? m_nextSeq : m_outbox.firstKey();
    write(connection, encode(ReconnectAnswer, 1, m_uid, 0, u32(0) + u32(start)));
    connection.ready = true;
    sendOutbox(connection);
}

void FakePushPeer::sendReconnectAnswer()
{
    if (Connection* c = live())
        answerReconnect(*c);
}

void FakePushPeer::sendRaw(const QByteArray& bytes)
{
    if (Connection* c = live()) {
        write(*c, bytes);
        c->socket->flush();
    }
}

void FakePushPeer::sendFrame(quint16 msgid, quint16 channel, quint32 seq, const QByteArray& body)
{
    sendRaw(encode(msgid, channel, m_uid, seq, body));
}

void FakePushPeer::sendLoginAnswer(const QByteArray& body, quint32 startSeq, quint16 channel)
{
    sendFrame(LoginAnswer, channel, 0, body + u32(startSeq));
}

void FakePushPeer::sendCloseNotice()
{
    sendFrame(CloseNotice, 1, 0, QByteArray());
}

quint32 FakePushPeer::sendReliable(quint16 msgid, quint16 channel, const QByteArray& body)
{
    const quint32 seq = m_nextSeq++;
    m_outbox.insert(seq, Outgoing{msgid, channel, body});
    Connection* c = live();
    if (c && c->ready)
        write(*c, encode(msgid, channel, m_uid, seq, body));
    return seq;
}

QList<PushFrame> FakePushPeer::receivedOf(quint16 msgid) const
{
    QList<PushFrame> out;
    for (const PushFrame& f : m_received) {
        if (f.msgid == msgid)
            out.append(f);
    }
    return out;
}

int FakePushPeer::countOf(quint16 msgid) const
{
    return receivedOf(msgid).size();
}

QList<PushFrame> FakePushPeer::applicationFrames() const
{
    QList<PushFrame> out;
    for (const PushFrame& f : m_received) {
        if (f.msgid != Ack && f.msgid != Reconnect && f.msgid != Heartbeat && f.msgid != Hello)
            out.append(f);
    }
    return out;
}

void FakePushPeer::dropGraceful()
{
    Connection* c = live();
    if (!c)
        return;
    // Everything written so far goes out before the half-close.
    while (c->socket->bytesToWrite() > 0 && c->socket->waitForBytesWritten(2000)) {
    }
    ::shutdown(int(c->socket->socketDescriptor()), SHUT_WR);
    c->draining = true;
}

void FakePushPeer::dropAbort()
{
    Connection* c = live();
    if (!c)
        return;
    struct linger hard {1, 0};
    ::setsockopt(int(c->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    c->finished = true;
    c->socket->abort();
    processConnections();
}

void FakePushPeer::dropMidFrame(const QByteArray& bytes, int cut)
{
    Connection* c = live();
    if (!c)
        return;
    write(*c, bytes.left(cut));
    dropGraceful();
}

} // namespace VX::Test
