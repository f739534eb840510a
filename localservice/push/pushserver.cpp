#include "localservice/push/pushserver.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace LocalService::Push {

namespace {

constexpr quint16 kControlChannel = 1;
constexpr quint16 kReliableChannel = 2;
constexpr int kMaxOutbox = 1000;
constexpr qint64 kMaxPendingWrite = 4 * 1024 * 1024;

} // namespace

PushServer::PushServer(TokenCheck check, QObject* parent)
    : QObject(parent)
    , m_check(std::move(check))
{
}

PushServer::~PushServer()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->socket) {
            it->socket->disconnect(this);
            it->socket->abort();
        }
    }
}

bool PushServer::listen(const QString& host, quint16 port)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &PushServer::onNewConnection);
    }
    return m_server->listen(QHostAddress(host), port);
}

quint16 PushServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

int PushServer::signedInCount() const
{
    int count = 0;
    for (const Session& s : m_sessions)
        count += s.uid != 0;
    return count;
}

void PushServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        Session session;
        session.socket = socket;
        m_sessions.insert(socket, session);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void PushServer::drop(QTcpSocket* socket)
{
    auto it = m_sessions.find(socket);
    if (it == m_sessions.end())
        return;
    m_sessions.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void PushServer::onReadyRead(QTcpSocket* socket)
{
    auto it = m_sessions.find(socket);
    if (it == m_sessions.end())
        return;
    it->inbox += socket->readAll();
    QList<Frame> frames;
    if (!takeFrames(it->inbox, &frames)) {
        emit logLine(QStringLiteral("push connection sent a broken frame, dropped"));
        drop(socket);
        return;
    }
    for (const Frame& frame : frames) {
        it = m_sessions.find(socket);
        if (it == m_sessions.end())
            return;
        handle(*it, frame);
    }
}

void PushServer::handle(Session& s, const Frame& frame)
{
    QTcpSocket* socket = s.socket;
    if (!socket)
        return;
    if (socket->bytesToWrite() > kMaxPendingWrite) {
        emit logLine(QStringLiteral("push connection does not read, dropped"));
        drop(socket);
        return;
    }
    switch (frame.msgid) {
    case Hello:
        socket->write(encode(HelloAnswer, kControlChannel, s.uid, 0, u32(0)));
        return;
    case Heartbeat:
        socket->write(encode(HeartbeatAnswer, kControlChannel, s.uid, 0, QByteArray()));
        return;
    case Reconnect: {
        const quint32 start = s.outbox.isEmpty() ? s.nextSeq : s.outbox.firstKey();
        socket->write(encode(ReconnectAnswer, kControlChannel, s.uid, 0, u32(0) + u32(start)));
        for (auto it = s.outbox.cbegin(); it != s.outbox.cend(); ++it)
            socket->write(encode(it->first, kReliableChannel, s.uid, it.key(), it->second));
        return;
    }
    case Ack: {
        // The client acknowledges in a JSON body: {"msgdata": "{\"channel\":..,\"seq\":..}"}.
        const QJsonObject outer = QJsonDocument::fromJson(frame.body).object();
        const QJsonObject header = QJsonDocument::fromJson(outer.value(QLatin1String("msgdata")).toString().toUtf8()).object();
        s.outbox.remove(quint32(header.value(QLatin1String("seq")).toDouble()));
        if (frame.body.size() >= 4 && outer.isEmpty())
            s.outbox.remove(qFromBigEndian<quint32>(frame.body.constData()));
        return;
    }
    case Login: {
        const QJsonObject body = QJsonDocument::fromJson(frame.body).object();
        const QString token = body.value(QLatin1String("token")).toString();
        const quint32 claimed = quint32(body.value(QLatin1String("uid")).toDouble());
        const quint32 owner = m_check ? m_check(token) : 0;
        if (owner == 0 || owner != claimed) {
            emit logLine(QStringLiteral("push sign-in refused for uid %1, token length %2").arg(claimed).arg(token.size()));
            socket->write(encode(CloseNotice, kControlChannel, 0, 0, QByteArray()));
            return;
        }
        s.uid = owner;
        const QByteArray answer = QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")}})
                                      .toJson(QJsonDocument::Compact);
        socket->write(encode(LoginAnswer, kControlChannel, owner, 0, answer + u32(s.nextSeq)));
        emit logLine(QStringLiteral("push sign-in of uid %1").arg(owner));
        for (auto it = s.outbox.cbegin(); it != s.outbox.cend(); ++it)
            socket->write(encode(it->first, kReliableChannel, s.uid, it.key(), it->second));
        return;
    }
    default:
        return;
    }
}

bool PushServer::pushTo(quint32 uid, quint16 msgid, const QByteArray& body)
{
    bool reached = false;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        Session& s = *it;
        if (s.uid != uid || uid == 0 || !s.socket)
            continue;
        if (s.outbox.size() >= kMaxOutbox)
            s.outbox.remove(s.outbox.firstKey());
        const quint32 seq = s.nextSeq++;
        s.outbox.insert(seq, qMakePair(msgid, body));
        s.socket->write(encode(msgid, kReliableChannel, s.uid, seq, body));
        reached = true;
    }
    return reached;
}

} // namespace LocalService::Push
