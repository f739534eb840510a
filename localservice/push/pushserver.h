#pragma once

// The push peer of the local service: many connections, a session each.
// A session answers hello and heartbeats, takes the sign-in (message 100)
// and the reconnect only with a token the service issued (sign-in answer
// 101; anything else gets the close notice), and delivers pushed messages on
// the acknowledged channel. What a user has not acknowledged is kept per user
// and sent again when that user signs in or reconnects. An account signs in
// in one place at a time: a sign-in with another token tells the account's
// other sessions so (message 150) and ends them; the ended sign-ins' tokens
// are handed to the service (setTokenEnded), and one that comes back is told
// the same instead of getting the close notice. A sign-off (message 103) ends
// the sign-in of the session it comes on, and its token is handed over too.
// Lives on the thread of its QObject.

#include "localservice/push/pushconnection.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace LocalService::Push {

class PushServer : public QObject {
    Q_OBJECT
public:
    // The uid a sign-in token belongs to, 0 when it is none of ours.
    using TokenCheck = std::function<quint32(const QString& token)>;
    // A sign-in that ended (signed off, signed in elsewhere, or ended by the service): the SHA-256
    // of its token.
    using TokenEnded = std::function<void(quint32 uid, const QByteArray& tokenHash)>;

    static constexpr int kMaxConnections = 4096;
    // Bytes a connection may leave unread before it is dropped.
    static constexpr qint64 kMaxWaitingBytes = 4 * 1024 * 1024;
    // The longest frame a client sends (sign-in, acknowledgements, heartbeats are small): a
    // connection holds no more than one of these half read.
    static constexpr quint32 kMaxIncomingFrame = 64 * 1024;

    // A connection that has not signed in this long is let go; when every place is taken, a new
    // connection takes the place of the oldest that never signed in. Tests shorten the wait.
    int signInWaitMs = 10000;
    int maxConnections = kMaxConnections;

    explicit PushServer(TokenCheck check, QObject* parent = nullptr);
    ~PushServer() override;

    // Told of every sign-in that ends, so that its token can stop working everywhere.
    void setTokenEnded(TokenEnded ended) { m_ended = std::move(ended); }

    bool listen(const QString& host, quint16 port);
    quint16 port() const;
    // Sends a message on the acknowledged channel to every session of the
    // user; false when none is signed in.
    bool pushTo(quint32 uid, quint16 msgid, const QByteArray& body);
    int signedInCount() const;
    // Tells every session of the user that its sign-in ended (message 150) and ends it; the
    // number of sessions told.
    int endSessionsOf(quint32 uid);

    // The forced sign-out: the account signed in elsewhere, or its sign-ins were ended.
    static constexpr quint16 kSignedInElsewhere = 150;
    // Ended sign-ins remembered, so that one coming back is told why it is refused.
    static constexpr int kMaxEndedSignIns = 4096;

signals:
    void logLine(const QString& line);

private:
    struct Session {
        std::unique_ptr<PushConnection> connection;
        quint32 uid = 0; // signed in when not 0
        QByteArray tokenHash; // SHA-256 of the token it signed in with
        bool signedInOnce = false;
        quint64 opened = 0; // order of the connections
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(Session& session, const Frame& frame);
    // Signs the session in when the token is one of ours for `claimed`; the close notice otherwise.
    bool signIn(Session& session, const QString& token, quint32 claimed, const char* what);
    void drop(QTcpSocket* socket);
    // Lets go of the oldest connection that never signed in; false when there is none.
    bool dropOldestStranger();
    // Message 150 to the session, which is signed in no more.
    void endSession(Session& session);
    // The sign-in of that token is over: remembered, and the service told.
    void retire(quint32 uid, const QByteArray& tokenHash);
    // The user signed that sign-in off: its sessions end and the service stops taking its token.
    void signOff(quint32 uid, const QByteArray& tokenHash);

    TokenCheck m_check;
    TokenEnded m_ended;
    QSet<QByteArray> m_endedSignIns;
    QList<QByteArray> m_endedOrder; // oldest first, for the bound
    QTcpServer* m_server = nullptr;
    std::map<QTcpSocket*, Session> m_sessions;
    quint64 m_opened = 0;
    QMap<quint32, ReliableOutbox> m_outboxes;
    // The token hash of each user's latest sign-in: a session of an older one is ended.
    QMap<quint32, QByteArray> m_latestSignIn;
};

} // namespace LocalService::Push
