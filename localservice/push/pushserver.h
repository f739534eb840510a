#pragma once

// The push peer of the local service: many connections, one session each.
// A session answers hello, heartbeats and reconnects, takes the sign-in
// (message 100) with a token the service issued (answer 101; anything else
// gets the close notice), and keeps pushed messages until they are
// acknowledged. Lives on the thread of its QObject.

#include "localservice/push/pushcodec.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace LocalService::Push {

class PushServer : public QObject {
    Q_OBJECT
public:
    // The uid a sign-in token belongs to, 0 when it is none of ours.
    using TokenCheck = std::function<quint32(const QString& token)>;

    explicit PushServer(TokenCheck check, QObject* parent = nullptr);
    ~PushServer() override;

    bool listen(const QString& host, quint16 port);
    quint16 port() const;
    // Queues a message on the reliable channel for every session of the user; false when none is signed in.
    bool pushTo(quint32 uid, quint16 msgid, const QByteArray& body);
    int signedInCount() const;

signals:
    void logLine(const QString& line);

private:
    struct Session {
        QPointer<QTcpSocket> socket;
        QByteArray inbox;
        quint32 uid = 0; // signed in when not 0
        quint32 nextSeq = 1;
        QMap<quint32, QPair<quint16, QByteArray>> outbox;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(Session& session, const Frame& frame);
    void drop(QTcpSocket* socket);

    TokenCheck m_check;
    QTcpServer* m_server = nullptr;
    QMap<QTcpSocket*, Session> m_sessions;
};

} // namespace LocalService::Push
