#pragma once

// A push server on 127.0.0.1 for tests of the push channel, on the push
// peer's codec and connection pieces of the local service, with fault
// controls a real service never shows.

#include "localservice/push/pushconnection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVector>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace VX::Test {

// One frame as the peer took it off the wire.
struct PushFrame : LocalService::Push::Frame {
    int connection = 0; // 1 for the first accepted connection, then 2, ...
};

// It answers hellos, heartbeats and reconnects, keeps reliable messages until
// they are acknowledged (and sends them again after a reconnect), can cut
// frames at any byte and drop the connection gracefully, mid-frame or with a
// reset, and records every frame it receives. Connections are handled
// strictly in the order they were accepted, so a draining old connection is
// read to its end before a new one is answered.
class FakePushPeer : public QObject {
    Q_OBJECT
public:
    enum HelloMode { HelloAccept, HelloRefuse, HelloIgnore, HelloAcceptEmptyBody };
    enum ControlId : quint16 {
        Ack = LocalService::Push::Ack,
        Reconnect = LocalService::Push::Reconnect,
        ReconnectAnswer = LocalService::Push::ReconnectAnswer,
        Heartbeat = LocalService::Push::Heartbeat,
        HeartbeatAnswer = LocalService::Push::HeartbeatAnswer,
        CloseNotice = LocalService::Push::CloseNotice,
        Hello = LocalService::Push::Hello,
        HelloAnswer = LocalService::Push::HelloAnswer,
        LoginAnswer = LocalService::Push::LoginAnswer
    };

    explicit FakePushPeer(QObject* parent = nullptr);
    ~FakePushPeer() override;

    // Listens on 127.0.0.1 (any free port unless one is given).
    bool listen(quint16 port = 0);
    // New connections are refused afterwards; open ones stay.
    void stopListening();
    quint16 port() const { return m_port; }

    void setHelloMode(HelloMode mode) { m_helloMode = mode; }
    void setAnswerHeartbeats(bool on) { m_answerHeartbeats = on; }
    void setAnswerReconnects(bool on) { m_answerReconnects = on; }
    void setUid(quint32 uid) { m_uid = uid; }
    quint32 uid() const { return m_uid; }

    static QByteArray encode(quint16 msgid, quint16 channel, quint32 uid, quint32 seq, const QByteArray& body)
    {
        return LocalService::Push::encode(msgid, channel, uid, seq, body);
    }
    static QByteArray u32(quint32 value) { return LocalService::Push::u32(value); }
    static QByteArray u16(quint16 value) { return LocalService::Push::u16(value); }

    bool isConnected() const;
    int connectionCount() const { return m_accepted; }
    // Bytes written to the current connection so far.
    qint64 bytesSent() const;

    void sendRaw(const QByteArray& bytes);
    void sendFrame(quint16 msgid, quint16 channel, quint32 seq, const QByteArray& body);
    // Login answer: the body followed by the start sequence number.
    void sendLoginAnswer(const QByteArray& body, quint32 startSeq, quint16 channel = 1);
    void sendCloseNotice();
    // Answers a reconnect by hand (when automatic answers are off) and resends
    // what is unacknowledged.
    void sendReconnectAnswer();

    // Queues a message of channel 2 or 3 under the next sequence number and keeps
    // it until it is acknowledged; returns the number.
    quint32 sendReliable(quint16 msgid, quint16 channel, const QByteArray& body);
    void setNextReliableSeq(quint32 seq) { m_outbox.setNextSeq(seq); }
    int unacknowledged() const { return m_outbox.size(); }

    void dropGraceful();
    void dropAbort();
    // Sends the first `cut` bytes of `bytes` and drops the connection gracefully.
    void dropMidFrame(const QByteArray& bytes, int cut);

    QList<PushFrame> received() const { return m_received; }
    QList<PushFrame> receivedOf(quint16 msgid) const;
    int countOf(quint16 msgid) const;
    // Frames of the client's own messages (everything but the library's control frames).
    QList<PushFrame> applicationFrames() const;
    void clearReceived() { m_received.clear(); }
    // Frames whose length field could not be a frame; the connection is reset then.
    int malformedCount() const { return m_malformed; }

signals:
    void clientConnected(int connection);
    void clientDisconnected(int connection);
    void frameReceived(const VX::Test::PushFrame& frame);

private:
    struct Connection {
        std::unique_ptr<LocalService::Push::PushConnection> link;
        int index = 0;
        bool draining = false; // half-closed by us, read until the client closes
        bool ready = false;    // reliable messages may go out on it
        bool finished = false;
    };

    void onNewConnection();
    void processConnections();
    void processQueue();
    void handleFrame(Connection& connection, const PushFrame& frame);
    void write(Connection& connection, const QByteArray& bytes);
    void answerReconnect(Connection& connection);
    Connection* live();
    Connection* find(QTcpSocket* socket);
    void finish(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    QVector<Connection*> m_connections;
    int m_accepted = 0;
    HelloMode m_helloMode = HelloAccept;
    bool m_answerHeartbeats = true;
    bool m_answerReconnects = true;
    quint32 m_uid = 0;
    LocalService::Push::ReliableOutbox m_outbox{1 << 30};
    QList<PushFrame> m_received;
    int m_malformed = 0;
    bool m_busy = false;
    bool m_again = false;
};

} // namespace VX::Test

Q_DECLARE_METATYPE(VX::Test::PushFrame)
