/*
 * Accepts loopback connections into a queue and gives scripted answers to the frames of its oldest
 * entry. Socket signals lead to processConnections, which has frames read, recorded and answered,
 * and removes entries that have ended. Raw sends and drops act instead on the newest usable
 * connection, picked by live(), and do nothing when there is none. Reliable messages sit in one
 * outbox shared by all connections, so they outlast a lost one.
 */
#include "fakepushpeer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace VX::Test {

namespace Push = LocalService::Push;

FakePushPeer::FakePushPeer(QObject* parent)
    : QObject(parent)
{
    // Queued connections and QSignalSpy can carry a PushFrame only once its type is registered.
    qRegisterMetaType<VX::Test::PushFrame>();
}

FakePushPeer::~FakePushPeer()
{
    qDeleteAll(m_connections);
}

bool FakePushPeer::listen(quint16 port)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &FakePushPeer::onNewConnection);
    }
    // With port 0 the last port is taken again, so a client finds the peer where it was before
    // stopListening. Until the first success m_port is 0 as well, and the system picks a port.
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

void FakePushPeer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* c = new Connection;
        c->link = std::make_unique<Push::PushConnection>(socket);
        c->index = ++m_accepted;
        m_connections.append(c);
        connect(socket, &QTcpSocket::readyRead, this, &FakePushPeer::processConnections);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { finish(socket); });
        emit clientConnected(c->index);
    }
    // Bytes may have arrived before readyRead was connected, so the queue is looked at once here.
    processConnections();
}

FakePushPeer::Connection* FakePushPeer::find(QTcpSocket* socket)
{
    for (Connection* c : qAsConst(m_connections)) {
        if (c->link->socket() == socket)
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
    // Newest first: after a graceful drop the old entry may still be draining at the front while
    // the client's next connection is already the one to send on.
    for (int i = m_connections.size() - 1; i >= 0; --i) {
        Connection* c = m_connections[i];
        if (!c->draining && !c->finished && c->link->isOpen())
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
    return c ? c->link->bytesSent() : 0;
}

void FakePushPeer::processConnections()
{
    // Handlers of frameReceived may drop connections; the list stays put meanwhile.
    if (m_busy) {
        // The outer loop makes another round for a nested call, so no Connection is deleted while
        // handleFrame still uses it.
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
        QList<Push::Frame> frames;
        const bool intact = c->finished || c->link->readFrames(&frames);
        for (const Push::Frame& taken : qAsConst(frames)) {
            if (c->finished)
                break;
            PushFrame frame;
            static_cast<Push::Frame&>(frame) = taken;
            frame.connection = c->index;
            handleFrame(*c, frame);
        }
        if (!intact && !c->finished) {
            ++m_malformed;
            c->finished = true;
            c->link->closeHard();
        }
        if (!c->finished && !c->link->isGone())
            return;
        // A torn frame at the end of a connection is discarded, as a server would.
        m_connections.removeFirst();
        // The number is copied before the delete, and the entry has left the list, so a slot of
        // clientDisconnected meets no dead pointer there.
        const int index = c->index;
        delete c;
        emit clientDisconnected(index);
    }
}

// The frame is recorded before the answer and announced after it, so a slot of frameReceived finds
// it in received() with any automatic reply already written.
void FakePushPeer::handleFrame(Connection& connection, const PushFrame& frame)
{
    m_received.append(frame);
    switch (frame.msgid) {
    case Hello:
        if (m_helloMode == HelloAccept || m_helloMode == HelloRefuse)
            write(connection, Push::helloAnswer(m_uid, m_helloMode == HelloRefuse));
        else if (m_helloMode == HelloAcceptEmptyBody)
            write(connection, encode(HelloAnswer, Push::NoticeChannel, m_uid, 0, QByteArray()));
        // HelloRefuse and HelloIgnore leave ready unset, so reliable messages wait in the outbox.
        // On acceptance the answer goes first and the waiting messages follow it.
        if (m_helloMode == HelloAccept || m_helloMode == HelloAcceptEmptyBody) {
            connection.ready = true;
            write(connection, m_outbox.frames(m_uid));
        }
        break;
    case Heartbeat:
        if (m_answerHeartbeats)
            write(connection, Push::heartbeatAnswer(m_uid));
        break;
    case Reconnect:
        if (m_answerReconnects)
            answerReconnect(connection);
        break;
    case Ack: {
        quint32 seq = 0;
        if (Push::acknowledgedSeq(frame, &seq))
            m_outbox.acknowledge(seq);
        break;
    }
    default:
        break;
    }
    emit frameReceived(frame);
}

void FakePushPeer::write(Connection& connection, const QByteArray& bytes)
{
    if (connection.draining || connection.finished || bytes.isEmpty())
        return;
    connection.link->send(bytes);
}

void FakePushPeer::answerReconnect(Connection& connection)
{
    // The client goes on from the oldest message it has not acknowledged.
    write(connection, Push::reconnectAnswer(m_uid, m_outbox.resumeSeq()));
    connection.ready = true;
    write(connection, m_outbox.frames(m_uid));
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
        // Hands the bytes to the system now instead of waiting for the event loop.
        c->link->socket()->flush();
    }
}

void FakePushPeer::sendFrame(quint16 msgid, quint16 channel, quint32 seq, const QByteArray& body)
{
    sendRaw(encode(msgid, channel, m_uid, seq, body));
}

void FakePushPeer::sendLoginAnswer(const QByteArray& body, quint32 startSeq, quint16 channel)
{
    sendRaw(Push::loginAnswer(m_uid, body, startSeq, channel));
}

void FakePushPeer::sendCloseNotice()
{
    sendFrame(CloseNotice, Push::NoticeChannel, 0, QByteArray());
}

// The message enters the outbox even without a connection. It goes out at once only on a ready
// one; otherwise it waits for an accepted hello or an answered reconnect.
quint32 FakePushPeer::sendReliable(quint16 msgid, quint16 channel, const QByteArray& body)
{
    const quint32 seq = m_outbox.add(msgid, channel, body);
    Connection* c = live();
    if (c && c->ready)
        write(*c, m_outbox.frameOf(seq, m_uid));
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
    c->link->closeGracefully();
    c->draining = true;
}

void FakePushPeer::dropAbort()
{
    Connection* c = live();
    if (!c)
        return;
    // Set before closeHard, so a disconnected signal raised inside it finds nothing to do in
    // finish. When called from a frameReceived slot, the mark also stops processQueue from
    // handling the frames it has already read.
    c->finished = true;
    c->link->closeHard();
    processConnections();
}

void FakePushPeer::dropMidFrame(const QByteArray& bytes, int cut)
{
    Connection* c = live();
    if (!c)
        return;
    // Must come before dropGraceful, because write discards bytes for a draining connection. With
    // a 20-byte frame and cut 7, 7 bytes are sent before the close.
    write(*c, bytes.left(cut));
    dropGraceful();
}

} // namespace VX::Test
