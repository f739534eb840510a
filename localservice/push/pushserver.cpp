/*
 * Serves the push channel over TCP. Each accepted socket gets an entry in m_sessions; its bytes
 * are cut into frames in onReadyRead and answered one by one in handle. A sign-in or reconnect
 * ties the session to a uid and a token hash, and pushTo then puts a message into that user's
 * outbox before sending it to the user's sessions. Outboxes and the latest sign-in are kept per
 * uid, so they outlast connections, though not the process. Ending a sign-in sets the session's
 * uid to 0 and leaves the socket open, while drop erases the entry and its connection.
 */
#include "localservice/push/pushserver.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace LocalService::Push {

namespace {

// "reconnect" of a sign-in answer that asks the client to start afresh: its session outlived
// a restart of this service.
constexpr int kReconnectedAfterRestart = 1;

// The sequence number goes out as a JSON number; a double holds any 32-bit value exactly, so
// 4294967295 arrives unchanged.
QByteArray signInBody(int reconnect, quint32 startSeq)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                     {QStringLiteral("msg"), QStringLiteral("ok")},
                                     {QStringLiteral("reconnect"), reconnect},
                                     {QStringLiteral("start_seq"), double(startSeq)}})
        .toJson(QJsonDocument::Compact);
}

// Sessions, m_latestSignIn and m_endedSignIns all compare this 32-byte digest; the token itself is
// not stored here.
QByteArray tokenHashOf(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

PushServer::PushServer(TokenCheck check, QObject* parent)
    : QObject(parent)
    , m_check(std::move(check))
{
}

PushServer::~PushServer() = default;

bool PushServer::listen(const QString& host, quint16 port)
{
    // The server is made once, so a second call does not connect newConnection twice.
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &PushServer::onNewConnection);
    }
    return m_server->listen(QHostAddress(host), port);
}

quint16 PushServer::port() const
{
    // After listening on port 0 this gives the port the system chose.
    return m_server ? m_server->serverPort() : 0;
}

int PushServer::signedInCount() const
{
    int count = 0;
    // Counts sessions, not users: one user on two connections counts as two.
    for (const auto& entry : m_sessions)
        count += entry.second.uid != 0;
    return count;
}

void PushServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Signed-in sessions are never displaced: when all places are held by sessions that signed
        // in once, the newcomer is refused.
        if (m_sessions.size() >= size_t(maxConnections) && !dropOldestStranger()) {
            emit logLine(QStringLiteral("push connection refused, %1 open").arg(m_sessions.size()));
            // Takes the socket over and goes out of scope at once, and the socket goes with it.
            PushConnection refused(socket);
            continue;
        }
        // References into a std::map stay valid while other entries come and go, which handle and
        // signIn rely on too.
        Session& session = m_sessions[socket];
        session.connection = std::make_unique<PushConnection>(socket);
        session.opened = ++m_opened;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // The socket is deleted after its session ends: no timer outlives it.
        QTimer::singleShot(signInWaitMs, socket, [this, socket] {
            // Looked up again because the session may have ended while its socket still waits to
            // be deleted. A session that signed in and off again keeps signedInOnce and is left
            // alone.
            const auto it = m_sessions.find(socket);
            if (it != m_sessions.end() && !it->second.signedInOnce)
                drop(socket);
        });
    }
}

bool PushServer::dropOldestStranger()
{
    // The map is ordered by socket address, not by age, so the whole of it is searched for the
    // lowest opened number.
    auto oldest = m_sessions.end();
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (!it->second.signedInOnce && (oldest == m_sessions.end() || it->second.opened < oldest->second.opened))
            oldest = it;
    }
    if (oldest == m_sessions.end())
        return false;
    m_sessions.erase(oldest);
    return true;
}

void PushServer::drop(QTcpSocket* socket)
{
    // The connection deletes its socket later, so the caller may still use it now.
    m_sessions.erase(socket);
}

void PushServer::onReadyRead(QTcpSocket* socket)
{
    // Frames cut before a fault are still handled; the connection is dropped after them.
    auto it = m_sessions.find(socket);
    if (it == m_sessions.end())
        return;
    QList<Frame> frames;
    const bool intact = it->second.connection->readFrames(&frames, kMaxIncomingFrame);
    for (const Frame& frame : frames) {
        // Handling the frame before may have dropped this session, so the iterator is fetched anew
        // for each one.
        it = m_sessions.find(socket);
        if (it == m_sessions.end())
            return;
        handle(it->second, frame);
    }
    if (!intact) {
        emit logLine(QStringLiteral("push connection sent a broken frame, dropped"));
        drop(socket);
    }
}

// Accepts a token only when the check names the same uid the client claims, so a claim of 0 is
// refused. A failure also signs out a session that was signed in before, but keeps the connection
// open for another try.
bool PushServer::signIn(Session& s, const QString& token, quint32 claimed, const char* what)
{
    const quint32 owner = m_check ? m_check(token) : 0;
    // Asked first, so that a client whose sign-in was ended gets message 150 and not the close
    // notice.
    if ((owner == 0 || owner != claimed) && m_endedSignIns.contains(tokenHashOf(token))) {
        emit logLine(QStringLiteral("push %1 of uid %2 from a sign-in that ended, told so")
                         .arg(QLatin1String(what))
                         .arg(claimed));
        s.connection->send(encode(kSignedInElsewhere, NoticeChannel, claimed, 0, QByteArrayLiteral("{}")));
        s.uid = 0;
        return false;
    }
    if (owner == 0 || owner != claimed) {
        emit logLine(QStringLiteral("push %1 refused for uid %2, token length %3")
                         .arg(QLatin1String(what))
                         .arg(claimed)
                         .arg(token.size()));
        s.connection->send(closeNotice());
        s.uid = 0;
        return false;
    }
    s.uid = owner;
    s.signedInOnce = true;
    s.tokenHash = tokenHashOf(token);
    return true;
}

void PushServer::endSession(Session& s)
{
    // A plain notice: kept nowhere, so the user's next sign-in never receives it.
    s.connection->send(encode(kSignedInElsewhere, NoticeChannel, s.uid, 0, QByteArrayLiteral("{}")));
    // Uid and hash are still needed here and in the notice above, so they are cleared last.
    retire(s.uid, s.tokenHash);
    s.uid = 0;
    s.tokenHash.clear();
}

// The set answers lookups and the list keeps the age; past 4096 hashes the oldest leaves both. A
// hash already remembered keeps its place, but m_ended is called again, so two sessions of one
// token mean two calls.
void PushServer::retire(quint32 uid, const QByteArray& tokenHash)
{
    if (tokenHash.isEmpty())
        return;
    if (!m_endedSignIns.contains(tokenHash)) {
        m_endedSignIns.insert(tokenHash);
        m_endedOrder.append(tokenHash);
        while (m_endedOrder.size() > kMaxEndedSignIns)
            m_endedSignIns.remove(m_endedOrder.takeFirst());
    }
    if (m_ended)
        m_ended(uid, tokenHash);
}

// Unlike retire, this does not add the hash to m_endedSignIns: a token signed off by its user is
// not remembered as one ended from elsewhere.
void PushServer::signOff(quint32 uid, const QByteArray& tokenHash)
{
    if (tokenHash.isEmpty())
        return;
    // The sign-in's other sessions end quietly: the user left, nobody else signed in.
    for (auto& entry : m_sessions) {
        Session& other = entry.second;
        if (other.uid == uid && other.tokenHash == tokenHash) {
            other.uid = 0;
            other.tokenHash.clear();
        }
    }
    // Signing off an older sign-in must not forget a newer one of the same user.
    const auto latest = m_latestSignIn.constFind(uid);
    if (latest != m_latestSignIn.constEnd() && *latest == tokenHash)
        m_latestSignIn.remove(uid);
    if (m_ended)
        m_ended(uid, tokenHash);
}

int PushServer::endSessionsOf(quint32 uid)
{
    // Sessions that are not signed in carry uid 0 and would all match.
    if (uid == 0)
        return 0;
    m_latestSignIn.remove(uid);
    int told = 0;
    for (auto& entry : m_sessions) {
        if (entry.second.uid == uid) {
            endSession(entry.second);
            ++told;
        }
    }
    if (told > 0)
        emit logLine(QStringLiteral("push sessions of uid %1 ended: %2").arg(uid).arg(told));
    return told;
}

void PushServer::handle(Session& s, const Frame& frame)
{
    PushConnection& connection = *s.connection;
    if (connection.bytesWaiting() > kMaxWaitingBytes) {
        emit logLine(QStringLiteral("push connection does not read, dropped"));
        // Destroys the session that s and connection refer to, so nothing may touch them before
        // the return.
        drop(connection.socket());
        return;
    }
    switch (frame.msgid) {
    case Hello:
        connection.send(helloAnswer(s.uid, false));
        return;
    case Heartbeat:
        connection.send(heartbeatAnswer(s.uid));
        return;
    case Reconnect: {
        // The library resumes with its uid and token: u32 uid, then the token as u16 length and bytes.
        QString token;
        // A body of 38 bytes with length 32 fits, as 6 + 32 = 38. When the sizes disagree the
        // token stays empty and goes to the check like that.
        const int tokenLength = frame.body.size() >= 6 ? qFromBigEndian<quint16>(frame.body.constData() + 4) : -1;
        if (tokenLength >= 0 && frame.body.size() == 6 + tokenLength)
            token = QString::fromLatin1(frame.body.constData() + 6, tokenLength);
        if (!signIn(s, token, frame.body.size() >= 4 ? qFromBigEndian<quint32>(frame.body.constData()) : 0,
                    "reconnect"))
            return;
        // A session of a sign-in that another one has replaced since does not come back.
        const auto latest = m_latestSignIn.constFind(s.uid);
        // With no latest sign-in known, as after a restart, the reconnect is accepted.
        if (latest != m_latestSignIn.constEnd() && *latest != s.tokenHash) {
            emit logLine(QStringLiteral("push reconnect of uid %1 from an earlier sign-in, ended").arg(s.uid));
            endSession(s);
            return;
        }
        // A session this run has not seen was signed in before a restart: its messages are
        // gone, so the sign-in answer tells the client to start afresh and refresh.
        const bool afterRestart = !m_outboxes.contains(s.uid);
        // Creates the outbox when there is none, so the question above has to come first. A new
        // one resumes at sequence 1.
        ReliableOutbox& outbox = m_outboxes[s.uid];
        QByteArray answer = reconnectAnswer(s.uid, outbox.resumeSeq());
        if (afterRestart) {
            answer += loginAnswer(s.uid, signInBody(kReconnectedAfterRestart, 0), outbox.resumeSeq());
            emit logLine(QStringLiteral("push session of uid %1 resumed after a restart").arg(s.uid));
        }
        // The answer and the unacknowledged messages go in one piece, so no newer push can come
        // between them.
        connection.send(answer + outbox.frames(s.uid));
        return;
    }
    case Ack: {
        quint32 seq = 0;
        if (s.uid != 0 && acknowledgedSeq(frame, &seq))
            m_outboxes[s.uid].acknowledge(seq);
        return;
    }
    case Login: {
        const QJsonObject body = QJsonDocument::fromJson(frame.body).object();
        // A number outside 32 bits becomes 0, which signIn refuses; 4294967296 is the first one
        // too large.
        const double claimed = body.value(QLatin1String("uid")).toDouble();
        if (!signIn(s, body.value(QLatin1String("token")).toString(),
                    claimed >= 0 && claimed <= 4294967295.0 ? quint32(claimed) : 0, "sign-in"))
            return;
        ReliableOutbox& outbox = m_outboxes[s.uid];
        const quint32 start = outbox.resumeSeq();
        connection.send(loginAnswer(s.uid, signInBody(0, start), start) + outbox.frames(s.uid));
        emit logLine(QStringLiteral("push sign-in of uid %1").arg(s.uid));
        // The account signed in here: wherever it was signed in before is told and ends, also
        // an earlier sign-in whose channel is down now.
        const auto before = m_latestSignIn.constFind(s.uid);
        // Done before the insert below replaces the hash it needs.
        if (before != m_latestSignIn.constEnd() && *before != s.tokenHash)
            retire(s.uid, *before);
        m_latestSignIn.insert(s.uid, s.tokenHash);
        int told = 0;
        for (auto& entry : m_sessions) {
            Session& other = entry.second;
            // Connections sharing this token belong to the same sign-in and stay.
            if (&other != &s && other.uid == s.uid && other.tokenHash != s.tokenHash) {
                endSession(other);
                ++told;
            }
        }
        if (told > 0)
            emit logLine(QStringLiteral("uid %1 signed in elsewhere: %2 earlier push sessions ended").arg(s.uid).arg(told));
        return;
    }
    case SignOff:
        // Only the session's own sign-in ends, whatever the body names.
        if (s.uid != 0) {
            emit logLine(QStringLiteral("push sign-off of uid %1").arg(s.uid));
            // A copy, because signOff takes a reference and clears the hash of each matching
            // session, this one included, while it still compares with it.
            const QByteArray tokenHash = s.tokenHash;
            signOff(s.uid, tokenHash);
        }
        s.uid = 0;
        s.tokenHash.clear();
        return;
    default:
        return;
    }
}

// False also means that the message was not kept: it enters the outbox only once a session that
// takes messages is found.
bool PushServer::pushTo(quint32 uid, quint16 msgid, const QByteArray& body)
{
    if (uid == 0)
        return false;
    QList<QTcpSocket*> reached;
    QList<QTcpSocket*> stalled;
    for (auto& entry : m_sessions) {
        if (entry.second.uid != uid)
            continue;
        // A session that leaves this much unread is not taking messages any more.
        if (entry.second.connection->bytesWaiting() > kMaxWaitingBytes)
            stalled.append(entry.first);
        else
            reached.append(entry.first);
    }
    // Dropped in a second pass, since drop erases from the map the loop above walks.
    for (QTcpSocket* socket : qAsConst(stalled)) {
        emit logLine(QStringLiteral("push connection of uid %1 does not read, dropped").arg(uid));
        drop(socket);
    }
    if (reached.isEmpty())
        return false;
    ReliableOutbox& outbox = m_outboxes[uid];
    // One sequence number serves all sessions of the user, so an acknowledgement from one of them
    // removes the message for the others too.
    const quint32 seq = outbox.add(msgid, ReliableChannel, body);
    for (QTcpSocket* socket : qAsConst(reached))
        m_sessions.at(socket).connection->send(outbox.frameOf(seq, uid));
    return true;
}

} // namespace LocalService::Push
