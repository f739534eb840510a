/*
 * Runs the media server and the members' signalling with it on one thread of its own. A Worker on
 * that thread owns the server, the link and the rooms; MediaService is what other threads call,
 * posting work to the Worker and reading the few values shown under m_mutex. A member's request is
 * counted and queued by signal(), checked by Worker::signal(), rebuilt from known fields with the
 * server's ids and sent; answers and events come back through relay(), which restores the member's
 * ids and lets inspect() update the handle's state. Room administration goes through adminCall()
 * on a session of the service's own, and waits until connectToServer() has that session. What
 * belongs to one server run is compared with m_generation, and onLost() clears it when the server
 * goes.
 */
#include "localservice/media/mediaservice.h"

#include "localservice/media/januskeepalive.h"
#include "localservice/media/januslink.h"
#include "localservice/media/publisherstreams.h"
#include "localservice/rooms/roomhost.h"
#include "sdk/orvix/roomframe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <future>

namespace LocalService {

namespace {

// The core's own codes, used in refusals to members as the server would.
constexpr int kErrorUnknown = 490;
constexpr int kErrorInvalidJson = 454;
constexpr int kErrorMissing = 456;
constexpr int kErrorUnknownRequest = 453;
// Also looked for in the server's own errors: destroyOnServer() takes it to mean that the session
// has ended already.
constexpr int kErrorNoSession = 458;
constexpr int kErrorNoHandle = 459;
constexpr int kErrorPlugin = 460;
constexpr int kErrorBadElement = 467;
constexpr int kErrorUnauthorized = 403;
// Used for a member's sessions, for the handles of a session and for requests waiting in the
// queue.
constexpr int kErrorTooMany = 429;

// Counted in bytes of UTF-8. The transaction is echoed in each answer, so its length is bounded
// before it is used.
constexpr int kMaxTransaction = 64;
// In bytes of UTF-8, while the limit for a mid below counts characters.
constexpr int kMaxCandidate = 1024;
constexpr int kMaxMid = 32;
// Also the one plugin name that attach() accepts from a member.
const QString kVideoRoom = QStringLiteral("janus.plugin.videoroom");

// Whole numbers below 2^53 survive JSON's doubles exactly.
constexpr quint64 kIdLimit = quint64(1) << 53;
// Gives 1 to 2^53 - 1. Zero stays free to mean "none", as relay() uses it for a message that names
// no handle.
quint64 randomId() { return 1 + (QRandomGenerator::system()->generate64() % (kIdLimit - 1)); }

// Gives 32 hexadecimal characters from 16 random bytes; ensureRoom() takes a room's secret and its
// token from here.
QString randomSecret()
{
    QByteArray raw(16, '\0');
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// A member's feeds: its sound (its uid) and its pictures (camera, screen, thumbnail).
constexpr quint64 kFeedKinds = 4;

// A whole number of a JSON message, below 2^53; false for anything else.
bool idOf(const QJsonValue& value, quint64* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Written as a negated range so that a value that is not a number fails as well. The cast
    // comes after the range test, since casting a double outside the target's range is undefined.
    // 0 fails the range, and 1.5 fails because it casts to 1.
    if (!(d >= 1 && d < double(kIdLimit)) || d != double(quint64(d)))
        return false;
    *out = quint64(d);
    return true;
}

// Without a transaction the member cannot pair the error with a request, so the field is left out
// rather than sent empty. Touches no shared state, which lets MediaService::signal() use it off
// the media thread.
QJsonObject errorAnswer(const QString& transaction, int code, const QString& reason)
{
    QJsonObject answer {{QStringLiteral("janus"), QStringLiteral("error")},
        {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("reason"), reason}}}};
    if (!transaction.isEmpty())
        answer.insert(QStringLiteral("transaction"), transaction);
    return answer;
}

// The plugin's part of an answer or event.
QJsonObject pluginData(const QJsonObject& message)
{
    // A missing layer reads as an empty object, so callers find no error_code and no fields
    // instead of having to test each level.
    return message.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
}

// How long after a failed moderation it is tried again the first time (doubling); after
// PublisherStreams::kTries its publisher is removed.
constexpr int kModerateRetryMs = 200;
// Lines of one kind (failures, moderations) logged a second at most; the rest counted in the
// next line.
constexpr int kLinesPerSecond = 5;
// A session the server did not end is asked again after this, doubling up to the last.
constexpr int kEndRetryMs = 500;
constexpr int kEndRetryMaxMs = 15000;
// Well inside the server's session time-out.
constexpr int kKeepAliveMs = 15000;
// How long the service's stop waits for the server to end its rooms.
constexpr int kStopRoomsMs = 2000;
// How long a class's record waits for the server to close its files, and how often it looks.
constexpr int kFilesCloseMs = 2000;
constexpr int kFilesPollMs = 20;

} // namespace

// Members' grants carry no token; the field is then left out altogether. watchGrant() is the one
// that fills it.
QJsonObject MediaGrant::toJson() const
{
    QJsonObject out {{QStringLiteral("address"), address}, {QStringLiteral("room"), double(room)},
        {QStringLiteral("ice_servers"), iceServers}};
    if (!token.isEmpty())
        out.insert(QStringLiteral("token"), token);
    return out;
}

QByteArray MediaGrant::toMessage() const
{
    return QByteArray(kMessagePrefix) + QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// ---------------------------------------------------------------------------
// The media thread

class MediaService::Worker : public QObject {
public:
    // Must be constructed on the media thread, as MediaService::start() does: the server, the link
    // and the timers inside belong to the thread that makes them. The settings and limits are
    // copied, so this thread reads its own.
    Worker(MediaService& owner, const MediaSettings& settings)
        : m_owner(owner)
        , m_settings(settings)
        , m_limits(owner.m_limits)
    {
        connect(&m_server, &JanusServer::logLine, this, [this](const QString& line) { m_owner.log(line); });
        // Each restart gets a new connection and a new session of the service, after which the
        // rooms are made again.
        connect(&m_server, &JanusServer::restarted, this, &Worker::connectToServer);
        connect(&m_link, &JanusLink::message, this, &Worker::onEvent);
        connect(&m_link, &JanusLink::lost, this, &Worker::onLost);
        // A session that is not in the map is reported as the service's own, which is kept alive
        // too but is never entered there.
        connect(&m_keepAlive, &JanusKeepAlive::failed, this, [this](quint64 session, const QString& why) {
            const auto it = m_byJanusSession.constFind(session);
            if (it == m_byJanusSession.constEnd())
                logFailure(QStringLiteral("media session of the service not kept alive: %1").arg(why));
            else
                logFailure(QStringLiteral("media session of uid %1 in room %2 not kept alive: %3")
                               .arg(it->first.second)
                               .arg(it->first.first)
                               .arg(why));
        });
        connect(&m_keepAlive, &JanusKeepAlive::troubledRound, this, [this] {
            const JanusKeepAlive::Counts counts = m_keepAlive.counts();
            m_owner.log(QStringLiteral("media keepalives so far: %1 sent, %2 answered, %3 put off while the media "
                                       "server's socket was full, %4 failed")
                            .arg(counts.sent)
                            .arg(counts.answered)
                            .arg(counts.waitedForRoom)
                            .arg(counts.failed));
        });
        m_keepAlive.answerTimeoutMs = m_limits.requestTimeoutMs;
        // Both callbacks look at the maps when they are called, so sessions may come and go
        // without m_keepAlive being told.
        m_keepAlive.start(kKeepAliveMs, [this] { return sessionsToKeep(); },
            [this](quint64 session) { return keepsSession(session); });
    }
    // Runs on the media thread, because endRoomsBeforeStop() waits for its answers in an event
    // loop of that thread.
    ~Worker() override
    {
        // In order: the rooms end (closing their recordings), then the server. A server that
        // let a request run out unanswered is not waited for again: the stop's waits on it
        // do not add up.
        if (m_unanswered)
            m_owner.log(QStringLiteral("media server not answering: its rooms are not waited for, it is killed"));
        else
            endRoomsBeforeStop();
        // Read before the link's close fails what still waits.
        const bool silent = m_unanswered;
        m_link.close();
        m_server.stop(silent ? JanusServer::Ending::AtOnce : JanusServer::Ending::Graceful);
    }

    // Returns once the server answers, while connectToServer() has merely sent its first request.
    // Admin calls made before its session is there wait in m_adminWaiting.
    bool start(QString* why)
    {
        if (!m_server.start(m_settings.janus, why))
            return false;
        connectToServer();
        return true;
    }
    JanusServer& server() { return m_server; }

    void ensureRoom(quint32 classRoom);
    void setRight(quint32 classRoom, quint32 uid, Right right);
    void signal(quint32 classRoom, quint32 uid, const QByteArray& json);
    void closeRoom(quint32 classRoom);
    MediaRecording finishRecording(quint32 classRoom, std::function<void(MediaRecording)> done);

private:
    // What a handle is in the room. A Listener sends nothing and exists for its private id, which
    // a Subscriber must name to receive feeds.
    enum class Role { Fresh, Publisher, Listener, Subscriber };
    // role changes on the server's word alone, in inspect(); joining is set when the request is
    // built. Between the two a second join on the same handle is refused.
    struct Handle {
        quint64 janus = 0; // 0 while the attach is on its way
        Role role = Role::Fresh;
        Role joining = Role::Fresh; // a join on its way
        quint64 feed = 0; // of a publisher
        quint64 privateId = 0; // of a listener
        // A publisher's streams as the server reported them when it took each offer.
        PublisherStreams streams;
        bool configured = false; // sending
        bool removing = false; // put out of the room: it cannot be moderated
    };
    // Members see only the ids this service made up. The server's ids stay in the janus fields,
    // and relay() and the senders of requests translate between the two.
    struct Session {
        quint64 janus = 0; // 0 while the create is on its way
        QMap<quint64, Handle> handles; // by this service's id
    };
    // Made by setRight() and kept when the member leaves, with its right at Absent or Kicked, so
    // that a kick outlasts the visit.
    struct Member {
        Right right = Right::Absent;
        QMap<quint64, Session> sessions; // by this service's id
    };
    // Number, secret and token are chosen once and survive server restarts. The life of a room
    // runs from making to a generation that matches the server's, then closed, with ending set
    // while the server's answer is out, and at last to a bare number in m_ended.
    struct Room {
        quint64 number = 0;
        QString secret;
        QString token; // the service's: its own joins and its members'
        int generation = 0; // the server run the room is made in; 0 not made
        bool making = false;
        bool closed = false;
        bool ending = false; // closed, its end on the server not yet answered
        // Collectors of finishRecording() that came after the class was closed; they run when the
        // server has answered the room's destruction.
        std::vector<std::function<void()>> whenEnded;
        // Member messages that arrived before the room was there; makeRoom() runs them with the
        // outcome, or retireRoom() with false.
        std::vector<std::function<void(bool made)>> whenMade;
        QMap<quint32, Member> members; // by uid
    };
    using Key = QPair<quint32, quint32>; // (class room, uid)

    void connectToServer();
    void onLost();
    // At the service's stop: every live room ended on the server, waited for a bounded time.
    void endRoomsBeforeStop();
    void onEvent(const QJsonObject& message);
    void adminCall(const QJsonObject& body, std::function<void(const QJsonObject& data, const QString& error)> done);
    void makeRoom(quint32 classRoom);
    void afterRoomMade(quint32 classRoom, std::function<void(bool made)> then);
    // A closed room that the server has ended is let go of.
    void retireRoom(quint32 classRoom);
    // Runs `then` once the server holds no file open in `folder`, or at `deadline`.
    void whenFilesClosed(const QString& folder, QDeadlineTimer deadline, std::function<void()> then);
    void showRoom(quint32 classRoom);
    QString recordingFolderOf(quint32 classRoom) const
    {
        return m_settings.recordFolder.isEmpty() ? QString()
                                                 : QDir(m_settings.recordFolder).filePath(QString::number(classRoom));
    }

    void reply(quint32 classRoom, quint32 uid, const QJsonObject& message);
    void refuse(quint32 classRoom, quint32 uid, const QString& transaction, int code, const QString& reason)
    {
        reply(classRoom, uid, errorAnswer(transaction, code, reason));
    }
    // A message of the server for a member's session, in the member's ids.
    void relay(quint32 classRoom, quint32 uid, quint64 session, QJsonObject message, const QString& transaction);
    void inspect(quint32 classRoom, quint32 uid, quint64 session, quint64 handle, const QJsonObject& message);
    // A member's request, checked: its room and member, and the session and handle it names
    // where its verb needs them.
    struct Call {
        quint32 classRoom = 0;
        quint32 uid = 0;
        Key key;
        // The server run in which the request came in. create() compares it when the answer
        // arrives, as a session id of an earlier run means nothing to the next.
        int generation = 0;
        QString transaction;
        QJsonObject request;
        // These pointers lead into m_rooms and are good only while the verb runs. Code that waits
        // for an answer keeps the ids and looks them up again, since the entry may be gone by
        // then.
        Room* room = nullptr;
        Member* member = nullptr;
        quint64 sessionId = 0;
        Session* session = nullptr;
        quint64 handleId = 0;
        Handle* handle = nullptr;
    };
    void create(const Call& call);
    void attach(const Call& call);
    void message(const Call& call);
    void trickle(const Call& call);
    void detach(const Call& call);
    void destroy(const Call& call);
    void keepalive(const Call& call);
    void handleMessage(quint32 classRoom, quint32 uid, const QString& transaction, quint64 session, quint64 handle,
        const QJsonObject& request);
    bool buildBody(Room& room, quint32 uid, Handle& handle, const QJsonObject& body, const QJsonValue& jsepIn,
        QJsonObject* out, QJsonObject* jsepOut, QString* why);
    // A request's body as it is checked and built for the server.
    struct Body {
        // Most fields refer to variables of buildBody(), so a Body must not be kept beyond that
        // call.
        Room& room;
        quint32 uid;
        Handle& handle;
        const QJsonObject& body;
        const QString& request;
        bool hasJsep;
        const QString& jsepType;
        QJsonObject* out;
        QJsonObject* jsepOut;
        QString* why;
    };
    bool buildJoin(Body& b);
    bool buildPublish(Body& b);
    bool buildStart(Body& b);
    bool buildLeave(Body& b);
    void endSessions(quint32 classRoom, quint32 uid, bool tell);
    // Ends a member's session: gone for the member at once, kept in mind until the server
    // confirms its end (tried again until then); `answered` gets the first answer.
    void endSession(quint32 classRoom, quint32 uid, quint64 sessionId, bool tell,
        std::function<void(const QString& error)> answered = nullptr);
    void destroyOnServer(quint64 janus);
    // The sessions the service holds stay alive on the server; those it let go end there by
    // themselves.
    QList<quint64> sessionsToKeep() const;
    bool keepsSession(quint64 janus) const;
    void applyMute(quint32 classRoom, quint32 uid);
    void moderate(quint32 classRoom, quint32 uid, quint64 sessionId, quint64 handleId,
        const PublisherStreams::Ref& stream, bool mute);
    // A publisher whose streams cannot be held back leaves the room: kicked, and without that
    // its session ended.
    void removePublisher(quint32 classRoom, quint32 uid, quint64 sessionId, quint64 handleId, const QString& why);
    Handle* handleOf(quint32 classRoom, quint32 uid, quint64 sessionId, quint64 handleId);
    // Lines of one kind logged a second at most; the rest counted in the next line.
    struct LineBudget {
        // Not valid until the first line of its kind, which logBounded() takes as the start of a
        // new second.
        QElapsedTimer window;
        int lines = 0;
        // Carried over from one second to the next until a line is logged that can tell it.
        int unlogged = 0;
    };
    void logBounded(LineBudget& budget, const QString& line);
    void logFailure(const QString& line) { logBounded(m_failureLines, line); }
    int sessionsAllowed(const Room& room) const;
    // Counts a member's sessions that the server has not yet ended. create() adds them to the open
    // ones, so destroying and creating in quick turn does not get a member past its limit.
    int endingOf(const Key& member) const
    {
        int n = 0;
        for (const Ending& ending : m_ending)
            n += ending.member == member ? 1 : 0;
        return n;
    }
    Member* memberOf(quint32 classRoom, quint32 uid);

    MediaService& m_owner;
    const MediaSettings m_settings;
    const MediaLimits m_limits;
    JanusServer m_server;
    JanusLink m_link;
    int m_generation = 0; // of the server run the link reaches
    // Both are 0 from the loss of a server until the next attach is answered. adminCall() goes by
    // the handle, which is set together with the session.
    quint64 m_adminSession = 0;
    quint64 m_adminHandle = 0;
    std::vector<std::function<void()>> m_adminWaiting;
    bool m_adminLost = false; // failing what waited for the lost server
    // A request to the server ran out unanswered and nothing was heard from it since.
    bool m_unanswered = false;
    QMap<quint32, Room> m_rooms;
    // An entry here keeps a class from being made again by a late request, while finishRecording()
    // can still give the number its room had.
    QHash<quint32, quint64> m_ended; // the numbers of the rooms of classes over
    // An entry outlives the member's own record of the session and goes when the server has ended
    // it. That is why the sessions to keep alive are checked against m_ending as well.
    QHash<quint64, QPair<Key, quint64>> m_byJanusSession; // to (member, the service's session id)
    QSet<quint64> m_ids; // every id handed to members
    // Sessions on the server being ended, by their server id.
    struct Ending {
        Key member;
        QList<quint64> feeds; // its publishers
        int tries = 0;
        std::function<void(const QString& error)> answered;
    };
    // Filled by endSession(), and by create() when a session is made for a member that has gone.
    // destroyOnServer() empties it as the server confirms, and onLost() all at once.
    QHash<quint64, Ending> m_ending;
    // Declared after the link it refers to, so it is made later and destroyed earlier.
    JanusKeepAlive m_keepAlive {m_link};
    LineBudget m_failureLines;
    LineBudget m_moderationLines;
};

// Looks up without making entries, unlike the index operator; a question about an unknown class or
// uid leaves nothing behind.
MediaService::Worker::Member* MediaService::Worker::memberOf(quint32 classRoom, quint32 uid)
{
    const auto room = m_rooms.find(classRoom);
    if (room == m_rooms.end())
        return nullptr;
    const auto member = room->members.find(uid);
    return member == room->members.end() ? nullptr : &member.value();
}

// The way back from an answer to the handle it concerns: null when the member, the session or the
// handle went meanwhile. The pointer holds until those maps change.
MediaService::Worker::Handle* MediaService::Worker::handleOf(
    quint32 classRoom, quint32 uid, quint64 sessionId, quint64 handleId)
{
    Member* member = memberOf(classRoom, uid);
    if (!member)
        return nullptr;
    const auto session = member->sessions.find(sessionId);
    if (session == member->sessions.end())
        return nullptr;
    const auto handle = session->handles.find(handleId);
    return handle == session->handles.end() ? nullptr : &handle.value();
}

// With eight lines inside one second the first five are logged and three counted; the first line
// of a later second then says that 3 like it were not logged. The count waits for such a line and
// is not written by itself.
void MediaService::Worker::logBounded(LineBudget& budget, const QString& line)
{
    if (!budget.window.isValid() || budget.window.elapsed() >= 1000) {
        budget.window.start();
        budget.lines = 0;
    }
    if (budget.lines >= kLinesPerSecond) {
        ++budget.unlogged;
        return;
    }
    ++budget.lines;
    if (budget.unlogged > 0) {
        m_owner.log(QStringLiteral("%1 (and %2 like it not logged before it)").arg(line).arg(budget.unlogged));
        budget.unlogged = 0;
    } else {
        m_owner.log(line);
    }
}

// Opens the socket, creates a session, then attaches a handle, each step started by the answer to
// the one before. The admin ids are set after the last step, so admin calls wait for the complete
// chain.
void MediaService::Worker::connectToServer()
{
    const JanusEndpoint endpoint = m_server.endpoint();
    // Cleared before anything is sent: an admin call made meanwhile is then queued instead of
    // going out under the ids of the earlier server.
    m_adminSession = m_adminHandle = 0;
    QString error;
    if (!m_link.open(endpoint.socketPath, &error)) {
        m_owner.log(QStringLiteral("media server not reached: %1").arg(error));
        return;
    }
    m_generation = endpoint.generation;
    // A copy for the callbacks. If the link has moved on to another server run by the time they
    // are called, the number differs and their answer is dropped.
    const int generation = m_generation;
    m_link.call({{QStringLiteral("janus"), QStringLiteral("create")}}, JanusLink::Wait::Answer,
        m_limits.requestTimeoutMs, [this, generation](const QJsonObject& answer, const QString& error) {
            quint64 session = 0;
            // An answer without a usable id counts as a failure as well, even when the link
            // reports no error.
            if (generation != m_generation || !error.isEmpty()
                || !idOf(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")), &session)) {
                m_owner.log(QStringLiteral("no media session of the service: %1").arg(error));
                return;
            }
            m_link.call({{QStringLiteral("janus"), QStringLiteral("attach")},
                            {QStringLiteral("session_id"), double(session)}, {QStringLiteral("plugin"), kVideoRoom}},
                JanusLink::Wait::Answer, m_limits.requestTimeoutMs,
                [this, generation, session](const QJsonObject& answer, const QString& error) {
                    quint64 handle = 0;
                    if (generation != m_generation || !error.isEmpty()
                        || !idOf(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")), &handle)) {
                        m_owner.log(QStringLiteral("no media handle of the service: %1").arg(error));
                        return;
                    }
                    m_adminSession = session;
                    m_adminHandle = handle;
                    // Rooms lost with an earlier server are made again under their numbers.
                    // (A room already on its way is made by the request waiting below.)
                    for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
                        // Done before the waiting calls below, so a call that names one of these
                        // rooms is sent after the request that makes it.
                        if (!it->closed && !it->making && !it->secret.isEmpty() && it->generation != m_generation)
                            makeRoom(it.key());
                    }
                    // The list is emptied before the work runs, so whatever is added meanwhile
                    // does not disturb the walk.
                    std::vector<std::function<void()>> waiting;
                    waiting.swap(m_adminWaiting);
                    for (auto& work : waiting)
                        work();
                });
        });
}

// The requests go out together and share one wait of at most kStopRoomsMs, so many rooms take no
// longer than one. Rooms that are closed or not made in this run are left out.
void MediaService::Worker::endRoomsBeforeStop()
{
    // Without the handle the calls would only be queued, and the wait would run its full time for
    // nothing.
    if (!m_adminHandle)
        return;
    struct Waiting {
        int rooms = 0;
        QEventLoop loop;
    };
    // Shared with the callbacks, because an answer or a failure may still arrive after the wait
    // has run out and this function has returned.
    const auto waiting = std::make_shared<Waiting>();
    for (auto it = m_rooms.cbegin(); it != m_rooms.cend(); ++it) {
        if (it->closed || it->generation == 0 || it->generation != m_generation)
            continue;
        // Counted before the call, so that an answer given within it finds its room in the count.
        ++waiting->rooms;
        adminCall({{QStringLiteral("request"), QStringLiteral("destroy")}, {QStringLiteral("room"), double(it->number)},
                      {QStringLiteral("secret"), it->secret}, {QStringLiteral("permanent"), false}},
            [waiting](const QJsonObject&, const QString&) {
                if (--waiting->rooms == 0)
                    waiting->loop.quit();
            });
    }
    // Nothing is outstanding, and no callback would end the loop.
    if (waiting->rooms == 0)
        return;
    QTimer::singleShot(kStopRoomsMs, &waiting->loop, &QEventLoop::quit);
    waiting->loop.exec();
    // The destructor reads this and has the server killed at once instead of granting it a second
    // wait.
    if (waiting->rooms > 0)
        m_unanswered = true;
}

// Drops all that belonged to the lost server but keeps the rooms' numbers, secrets and tokens and
// the members' rights. The next connectToServer() can so make the same rooms again, and members
// just need new sessions.
void MediaService::Worker::onLost()
{
    // Every session on the server went with it: the members are told.
    m_adminSession = m_adminHandle = 0;
    // What waited for the old server's handle fails: the next server starts clean.
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_adminWaiting);
    // Each waiting piece of work calls adminCall() again. With this set, that call reports a
    // failure instead of queueing the work for the next server.
    m_adminLost = true;
    for (auto& work : waiting)
        work();
    m_adminLost = false;
    for (auto room = m_rooms.begin(); room != m_rooms.end(); ++room) {
        // Generation 0 matches no run, which makes the room due for making again. Clearing making
        // as well lets connectToServer() or ensureRoom() take it up.
        room->generation = 0;
        room->making = false;
        // Tells watchGrant() at once that the room is not there, before the members hear of it.
        showRoom(room.key());
        for (auto member = room->members.begin(); member != room->members.end(); ++member) {
            for (auto session = member->sessions.begin(); session != member->sessions.end(); ++session)
                reply(room.key(), member.key(),
                    {{QStringLiteral("janus"), QStringLiteral("timeout")},
                        {QStringLiteral("session_id"), double(session.key())}});
            for (quint64 id : member->sessions.keys())
                m_ids.remove(id);
            // The member's entry itself stays, and its right with it, so it may create a session
            // as soon as a server is back.
            member->sessions.clear();
        }
    }
    m_byJanusSession.clear();
    // The sessions went with the server, so whoever waits for one to end is told that it
    // succeeded.
    for (const Ending& ending : qAsConst(m_ending))
        if (ending.answered)
            ending.answered(QString());
    m_ending.clear();
    m_owner.log(QStringLiteral("media server lost: the members' media sessions ended"));
}

// Has three ways: fail at once while the loss of a server is being handled, wait while there is no
// admin handle, or send. The callback gets a non-empty error on failure. When the plugin refused,
// it gets the data too, so that makeRoom() and moderate() can look at the error code.
void MediaService::Worker::adminCall(
    const QJsonObject& body, std::function<void(const QJsonObject& data, const QString& error)> done)
{
    if (m_adminLost) {
        done(QJsonObject(), QStringLiteral("the media server is gone"));
        return;
    }
    if (!m_adminHandle) {
        // Bounds what piles up while no server is there; calls beyond it fail at once.
        if (m_adminWaiting.size() >= 4096) {
            done(QJsonObject(), QStringLiteral("the media server is not there"));
            return;
        }
        // Goes through this function again when it runs, and so uses the session and handle of
        // that moment, not those of now.
        m_adminWaiting.push_back([this, body, done] { adminCall(body, done); });
        return;
    }
    // A full socket holds a moderate or a kick back until the server reads on: no failed try.
    QElapsedTimer asked;
    // Copied into the callback to tell a time-out from a quick failure. With a time-out of 2000
    // ms, an error without an answer counts as silence from 1900 ms on, since 1900 * 20 equals
    // 2000 * 19. Any other outcome clears the mark.
    asked.start();
    m_link.callInTurn({{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), double(m_adminSession)},
                    {QStringLiteral("handle_id"), double(m_adminHandle)}, {QStringLiteral("body"), body}},
        JanusLink::Wait::Answer, m_limits.requestTimeoutMs, [this, asked, done](const QJsonObject& answer, const QString& error) {
            // Only a failure that took the whole time-out is the server's silence (its timer is a
            // coarse one: it may run out up to 5% early).
            m_unanswered = !error.isEmpty() && answer.isEmpty() && asked.elapsed() * 20 >= m_limits.requestTimeoutMs * 19LL;
            if (!error.isEmpty())
                return done(QJsonObject(), error);
            // An answer that the link reports without error may still be a refusal by the plugin,
            // which shows as an error_code in its data.
            const QJsonObject data = pluginData(answer);
            if (data.contains(QLatin1String("error_code")))
                return done(data,
                    QStringLiteral("videoroom error %1: %2")
                        .arg(data.value(QLatin1String("error_code")).toInt())
                        .arg(data.value(QLatin1String("error")).toString()));
            done(data, QString());
        });
}

// m_rooms belongs to the media thread and has no lock. What other threads may read of a room is
// copied to m_shown under the owner's mutex, so this must be called after each change of number,
// token, generation or closed.
void MediaService::Worker::showRoom(quint32 classRoom)
{
    const Room& room = m_rooms[classRoom];
    std::lock_guard<std::mutex> lock(m_owner.m_mutex);
    Shown& shown = m_owner.m_shown[classRoom];
    shown.number = room.number;
    shown.token = room.token;
    shown.made = !room.closed && room.generation != 0 && room.generation == m_generation;
}

// May be called any number of times: it does nothing for a class that is over, a closed room, a
// room on its way or one made in this run.
void MediaService::Worker::ensureRoom(quint32 classRoom)
{
    if (m_ended.contains(classRoom))
        return;
    Room& room = m_rooms[classRoom];
    if (room.closed || room.making || (room.generation != 0 && room.generation == m_generation))
        return;
    // Chosen once. A room made again after a restart keeps them, so grants from watchGrant() name
    // the same room and token.
    if (room.secret.isEmpty()) {
        room.secret = randomSecret();
        room.token = randomSecret();
        room.number = randomId();
    }
    makeRoom(classRoom);
}

// Sends the creation and returns; the outcome arrives in the callback. making stays set until
// then, also while the call waits for the admin handle, and keeps ensureRoom() from asking twice.
void MediaService::Worker::makeRoom(quint32 classRoom)
{
    Room& room = m_rooms[classRoom];
    room.making = true;
    QJsonObject body {{QStringLiteral("request"), QStringLiteral("create")},
        {QStringLiteral("admin_key"), m_server.endpoint().adminKey}, {QStringLiteral("room"), double(room.number)},
        {QStringLiteral("description"), QStringLiteral("class %1").arg(classRoom)},
        {QStringLiteral("secret"), room.secret}, {QStringLiteral("is_private"), true},
        {QStringLiteral("permanent"), false}, {QStringLiteral("publishers"), kMaxPublishers},
        {QStringLiteral("audiocodec"), QStringLiteral("opus")}, {QStringLiteral("videocodec"), QStringLiteral("vp8")},
        // Sound carries its own redundancy against loss, agreed in every session of the room.
        {QStringLiteral("opus_fec"), true},
        {QStringLiteral("bitrate"), m_limits.bitrateCap}, {QStringLiteral("fir_freq"), 10},
        // Joins carry the service's token; subscriptions, a listener's private id.
        {QStringLiteral("allowed"), QJsonArray {room.token}}, {QStringLiteral("require_pvtid"), true},
        // Only the room's own settings say what is recorded, and where.
        {QStringLiteral("lock_record"), true}};
    // Asked each time the room is made, on the media thread. The answer decides whether this
    // making of the room records.
    if (!m_settings.recordFolder.isEmpty() && m_settings.recorded && m_settings.recorded(classRoom)) {
        const QString folder = recordingFolderOf(classRoom);
        // A folder that cannot be made does not stop the class: the room is made without a
        // recording, and the log says so.
        if (QDir().mkpath(folder)) {
            body.insert(QStringLiteral("record"), true);
            body.insert(QStringLiteral("rec_dir"), folder);
        } else {
            m_owner.log(QStringLiteral("cannot make the media record folder %1").arg(folder));
        }
    }
    // Number and secret are taken along by value, because the room's entry may be erased before
    // the answer comes and the server's room must then still be ended.
    adminCall(body, [this, classRoom, number = room.number, secret = room.secret](const QJsonObject& data, const QString& error) {
        // One there already under this number is the room asked for before.
        const bool made = (error.isEmpty() || data.value(QLatin1String("error_code")).toInt() == 427)
            && m_adminHandle != 0;
        if (!m_rooms.contains(classRoom)) {
            // The class ended meanwhile: so does its room.
            if (made)
                adminCall({{QStringLiteral("request"), QStringLiteral("destroy")}, {QStringLiteral("room"), double(number)},
                              {QStringLiteral("secret"), secret}, {QStringLiteral("permanent"), false}},
                    [](const QJsonObject&, const QString&) {});
            return;
        }
        Room& room = m_rooms[classRoom];
        room.making = false;
        if (made) {
            room.generation = m_generation;
            m_owner.log(QStringLiteral("media room %1 made").arg(classRoom));
        } else {
            m_owner.log(QStringLiteral("media room %1 not made: %2").arg(classRoom).arg(error));
        }
        // Shown before the waiting work runs, so watchGrant() already finds the room by then.
        showRoom(classRoom);
        // Taken out of the room before any of it runs, so each piece runs once and later additions
        // go to a fresh list.
        std::vector<std::function<void(bool)>> waiting;
        waiting.swap(room.whenMade);
        for (auto& then : waiting)
            then(made);
    });
}

// Runs the work at once when the room is there or cannot come; otherwise it waits in whenMade for
// the server's answer. The work may thus run before this function returns.
void MediaService::Worker::afterRoomMade(quint32 classRoom, std::function<void(bool made)> then)
{
    ensureRoom(classRoom);
    // Tested before the index operator below, which would make a new entry for a class that is
    // over.
    if (m_ended.contains(classRoom))
        return then(false);
    Room& room = m_rooms[classRoom];
    if (room.closed)
        return then(false);
    if (room.generation != 0 && room.generation == m_generation && !room.making)
        return then(true);
    // Bounds the work waiting for one room; what comes beyond it is told that there is no room.
    if (room.whenMade.size() >= 1024)
        return then(false);
    room.whenMade.push_back(std::move(then));
}

// Hands a message to the member through the event sink. One that is larger than the room
// connection takes is logged and dropped, and the member hears nothing of it.
void MediaService::Worker::reply(quint32 classRoom, quint32 uid, const QJsonObject& message)
{
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (size_t(bytes.size()) > OrvixSdk::kMaxMediaSignalEventBytes) {
        m_owner.log(QStringLiteral("media event for uid %1 too large, dropped").arg(uid));
        return;
    }
    // The sink is called under the mutex that setMemberSinks() takes, so once that has returned
    // the old sink is no longer running. A sink must not call back into a method that takes this
    // mutex.
    std::lock_guard<std::mutex> lock(m_owner.m_mutex);
    if (m_owner.m_events)
        m_owner.m_events(classRoom, uid, bytes.toStdString());
}

// The way back for both answers and events: finds the handle, updates its state, swaps the ids,
// then sends. Nothing is sent for a session that the member no longer has.
void MediaService::Worker::relay(
    quint32 classRoom, quint32 uid, quint64 session, QJsonObject message, const QString& transaction)
{
    Member* member = memberOf(classRoom, uid);
    if (!member || !member->sessions.contains(session))
        return;
    const Session& s = member->sessions[session];
    // Stays 0 for a message about the session as a whole, which names no sender.
    quint64 handle = 0;
    quint64 sender = 0;
    if (idOf(message.value(QLatin1String("sender")), &sender)) {
        for (auto it = s.handles.begin(); it != s.handles.end(); ++it) {
            if (it->janus == sender)
                handle = it.key();
        }
        // The sender is a handle that the member has already detached, so it has no id for it any
        // more.
        if (!handle)
            return;
        message.insert(QStringLiteral("sender"), double(handle));
    }
    // Done before the reply is sent, so the next request of a member that acts on this message
    // finds the handle in its new state.
    inspect(classRoom, uid, session, handle, message);
    if (message.contains(QLatin1String("session_id")))
        message.insert(QStringLiteral("session_id"), double(session));
    // An event of the server's own carries no transaction of the member's, so one found in it is
    // removed.
    if (transaction.isEmpty())
        message.remove(QStringLiteral("transaction"));
    else
        message.insert(QStringLiteral("transaction"), transaction);
    reply(classRoom, uid, message);
}

// Follows the server's messages to learn what a handle has become, and starts the muting when a
// publisher's streams change. It goes by what the server confirmed and not by what the member
// asked for.
void MediaService::Worker::inspect(
    quint32 classRoom, quint32 uid, quint64 session, quint64 handleId, const QJsonObject& message)
{
    Member* member = memberOf(classRoom, uid);
    if (!handleId || !member)
        return;
    // The entries exist, as relay() has just found them; the index operators make nothing here.
    Handle& handle = member->sessions[session].handles[handleId];
    const QString kind = message.value(QLatin1String("janus")).toString();
    if (kind == QLatin1String("detached")) {
        handle.role = handle.joining = Role::Fresh;
        // With no server id left, later requests that name this handle are refused as for an
        // unknown one.
        handle.janus = 0;
        handle.streams.clear();
        return;
    }
    if (kind == QLatin1String("hangup")) {
        // Its publication ended on the server: what it sends next is new there.
        handle.streams.clear();
        return;
    }
    if (kind != QLatin1String("event"))
        return;
    const QJsonObject data = pluginData(message);
    const QString what = data.value(QLatin1String("videoroom")).toString();
    if (data.contains(QLatin1String("error_code"))) {
        // A refused join frees the handle for another try. On a handle that already has a role, an
        // error changes nothing.
        if (handle.role == Role::Fresh)
            handle.joining = Role::Fresh;
        return;
    }
    if (what == QLatin1String("joined") && handle.joining != Role::Fresh) {
        handle.role = handle.joining;
        handle.joining = Role::Fresh;
        // buildJoin() compares this number with the private id that a subscribing handle of the
        // same member names.
        if (handle.role == Role::Listener)
            idOf(data.value(QLatin1String("private_id")), &handle.privateId);
    } else if (what == QLatin1String("attached") && handle.joining == Role::Subscriber) {
        handle.role = Role::Subscriber;
        handle.joining = Role::Fresh;
    } else if (handle.role == Role::Publisher && data.value(QLatin1String("configured")).toString() == QLatin1String("ok")) {
        // applyMute() passes over publishers without this mark, since the server has no streams of
        // theirs to moderate yet.
        handle.configured = true;
        // What may be sent is decided on the streams the server holds after the offer, never on
        // the offer's text; after an offer every stream is moderated again, and a configure
        // without one changes none of them.
        if (!handle.streams.take(data.value(QLatin1String("streams")), message.contains(QLatin1String("jsep")),
                m_limits.maxStreams))
            return removePublisher(classRoom, uid, session, handleId, QStringLiteral("its streams cannot be told apart"));
        applyMute(classRoom, uid);
    } else if (handle.role == Role::Publisher && data.value(QLatin1String("unpublished")).toString() == QLatin1String("ok")) {
        // Published again, its streams are new on the server.
        handle.streams.clear();
    } else if (what == QLatin1String("event") && data.contains(QLatin1String("leaving")) && handle.role != Role::Subscriber
        && data.value(QLatin1String("leaving")).toString() == QLatin1String("ok")) {
        // The value "ok" is this handle's own leaving; for another participant the field holds its
        // id and nothing changes here. Back at Fresh, the handle may join again in another role.
        handle.role = Role::Fresh;
        handle.configured = false;
        handle.privateId = 0;
        handle.streams.clear();
        handle.removing = false;
    }
}

void MediaService::Worker::onEvent(const QJsonObject& message)
{
    // Whatever the server sends shows that it is alive, so the stop may wait for it again.
    m_unanswered = false;
    quint64 janusSession = 0;
    if (!idOf(message.value(QLatin1String("session_id")), &janusSession))
        return;
    const auto it = m_byJanusSession.constFind(janusSession);
    // The service's own session is not in this map, so its events end here.
    if (it == m_byJanusSession.constEnd())
        return;
    relay(it->first.first, it->first.second, it->second, message, QString());
}

// The limit grows with the handles publishing in the whole room, since each feed may need sessions
// to be received. With ownFeeds 4, minFeeds 10 and 30 publishing handles it is 4 + 2 * 30 = 64,
// unless maxSessions is lower; with 3 publishing it is 4 + 2 * 10 = 24.
int MediaService::Worker::sessionsAllowed(const Room& room) const
{
    int feeds = 0;
    for (const Member& member : room.members)
        for (const Session& session : member.sessions)
            for (const Handle& handle : session.handles)
                feeds += handle.role == Role::Publisher ? 1 : 0;
    return std::min(m_limits.maxSessions, m_limits.ownFeeds + 2 * std::max(m_limits.minFeeds, feeds));
}

// Checks from the outside in: the JSON, the transaction, the verb, the member's right, then the
// session and the handle. A request that fails a step is refused there and reaches no verb.
void MediaService::Worker::signal(quint32 classRoom, quint32 uid, const QByteArray& json)
{
    // Each verb a member may send, what it needs, and the function that runs it.
    struct Verb {
        const char* name;
        // A verb with these flags finds call.session and call.handle filled in; without them the
        // pointers are null and must not be used.
        bool session;
        bool handle;
        void (Worker::*run)(const Call&);
    };
    // A verb that needs a handle needs the session as well, because the handle is looked up in it.
    static const Verb verbs[] = {
        {"create", false, false, &Worker::create},
        {"attach", true, false, &Worker::attach},
        {"message", true, true, &Worker::message},
        {"trickle", true, true, &Worker::trickle},
        {"detach", true, true, &Worker::detach},
        {"destroy", true, false, &Worker::destroy},
        {"keepalive", true, false, &Worker::keepalive},
    };
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    Call call;
    call.classRoom = classRoom;
    call.uid = uid;
    call.key = Key(classRoom, uid);
    call.generation = m_generation;
    // Empty for text that is no JSON object, so the transaction can be read before the document is
    // judged below.
    call.request = doc.object();
    call.transaction = call.request.value(QLatin1String("transaction")).toString();
    const QString& transaction = call.transaction;
    if (!doc.isObject())
        return refuse(classRoom, uid, QString(), kErrorInvalidJson, QStringLiteral("not a JSON object"));
    // The refusal does not echo the transaction, which is missing or too long to be sent back.
    if (transaction.isEmpty() || transaction.toUtf8().size() > kMaxTransaction)
        return refuse(classRoom, uid, QString(), kErrorMissing, QStringLiteral("missing or too long transaction"));
    const QString name = call.request.value(QLatin1String("janus")).toString();
    const Verb* verb = std::find_if(std::begin(verbs), std::end(verbs), [&name](const Verb& v) { return name == QLatin1String(v.name); });
    if (verb == std::end(verbs))
        return refuse(classRoom, uid, transaction, kErrorUnknownRequest, QStringLiteral("unknown request"));
    const auto roomIt = m_rooms.find(classRoom);
    call.member = memberOf(classRoom, uid);
    // A class not known, one that is closed and a member that is absent or kicked get the same
    // answer.
    if (roomIt == m_rooms.end() || roomIt->closed || !call.member || call.member->right == Right::Absent
        || call.member->right == Right::Kicked)
        return refuse(classRoom, uid, transaction, kErrorUnauthorized, QStringLiteral("not in the room"));
    call.room = &roomIt.value();
    if (verb->session) {
        const auto session = idOf(call.request.value(QLatin1String("session_id")), &call.sessionId)
            ? call.member->sessions.find(call.sessionId)
            : call.member->sessions.end();
        // A session still waiting for the server's answer has no server id to send anything under
        // and counts as unknown.
        if (session == call.member->sessions.end() || !session->janus)
            return refuse(classRoom, uid, transaction, kErrorNoSession, QStringLiteral("no such session"));
        call.session = &session.value();
    }
    if (verb->handle) {
        const auto handle = idOf(call.request.value(QLatin1String("handle_id")), &call.handleId)
            ? call.session->handles.find(call.handleId)
            : call.session->handles.end();
        // The same goes for a handle whose attach is on its way, and for one that the server has
        // reported as detached.
        if (handle == call.session->handles.end() || !handle->janus)
            return refuse(classRoom, uid, transaction, kErrorNoHandle, QStringLiteral("no such handle"));
        call.handle = &handle.value();
    }
    (this->*verb->run)(call);
}

// Answered here without asking the server: m_keepAlive looks after the sessions there, for as long
// as the service holds them.
void MediaService::Worker::keepalive(const Call& call)
{
    reply(call.classRoom, call.uid,
        {{QStringLiteral("janus"), QStringLiteral("ack")}, {QStringLiteral("transaction"), call.transaction},
            {QStringLiteral("session_id"), double(call.sessionId)}});
}

void MediaService::Worker::message(const Call& call)
{
    handleMessage(call.classRoom, call.uid, call.transaction, call.sessionId, call.handleId, call.request);
}

// The session is entered before the server is asked, so requests sent close together all count
// towards the limit. The member learns its id when the server has made its side.
void MediaService::Worker::create(const Call& call)
{
    const quint32 classRoom = call.classRoom;
    const quint32 uid = call.uid;
    const QString& transaction = call.transaction;
    const Key key = call.key;
    const int generation = call.generation;
    Member* member = call.member;
    Room& room = *call.room;
    // Sessions still being ended on the server count as well, as they take up room there until
    // they are gone.
    if (member->sessions.size() + endingOf(key) >= sessionsAllowed(room))
        return refuse(classRoom, uid, transaction, kErrorTooMany, QStringLiteral("too many media sessions"));
    quint64 id = randomId();
    while (m_ids.contains(id))
        id = randomId();
    m_ids.insert(id);
    // Entered with no server id, which keeps signal() from using it until the answer is in.
    member->sessions.insert(id, Session());
    m_link.call({{QStringLiteral("janus"), QStringLiteral("create")}}, JanusLink::Wait::Answer,
        m_limits.requestTimeoutMs,
        [this, key, id, transaction, generation](const QJsonObject& answer, const QString& error) {
            Member* member = memberOf(key.first, key.second);
            quint64 janus = 0;
            const bool ok = error.isEmpty()
                && idOf(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")), &janus);
            // Four ways to fail: the member is gone, the session was ended meanwhile, the link
            // reaches another server run, or the server gave no id.
            if (!member || !member->sessions.contains(id) || generation != m_generation || !ok) {
                // Made for a member that is gone meanwhile: ended again.
                if (ok && generation == m_generation) {
                    // Entered in m_ending so that destroyOnServer() keeps trying until the session
                    // is gone, as for one that a member ended.
                    m_ending[janus].member = key;
                    destroyOnServer(janus);
                }
                if (member)
                    member->sessions.remove(id);
                m_ids.remove(id);
                return refuse(key.first, key.second, transaction, kErrorUnknown,
                    error.isEmpty() ? QStringLiteral("no session") : error);
            }
            member->sessions[id].janus = janus;
            // From here on, onEvent() can pass the session's events to the member, and the session
            // is among those kept alive.
            m_byJanusSession.insert(janus, {key, id});
            reply(key.first, key.second,
                {{QStringLiteral("janus"), QStringLiteral("success")}, {QStringLiteral("transaction"), transaction},
                    {QStringLiteral("data"), QJsonObject {{QStringLiteral("id"), double(id)}}}});
        });
}

// Like create(), this enters the handle first with no server id and completes it with the answer.
// A failure takes the entry and its id back.
void MediaService::Worker::attach(const Call& call)
{
    const quint32 classRoom = call.classRoom;
    const quint32 uid = call.uid;
    const QString& transaction = call.transaction;
    const QJsonObject& request = call.request;
    const Key key = call.key;
    const quint64 sessionId = call.sessionId;
    Session* session = call.session;
    if (request.value(QLatin1String("plugin")).toString() != kVideoRoom)
        return refuse(classRoom, uid, transaction, kErrorPlugin, QStringLiteral("only the VideoRoom plugin"));
    // Handles whose attach is still unanswered are in the map and count too.
    if (session->handles.size() >= m_limits.handlesPerSession)
        return refuse(classRoom, uid, transaction, kErrorTooMany, QStringLiteral("too many media handles"));
    quint64 id = randomId();
    while (m_ids.contains(id))
        id = randomId();
    m_ids.insert(id);
    session->handles.insert(id, Handle());
    m_link.call({{QStringLiteral("janus"), QStringLiteral("attach")},
                    {QStringLiteral("session_id"), double(session->janus)}, {QStringLiteral("plugin"), kVideoRoom}},
        JanusLink::Wait::Answer, m_limits.requestTimeoutMs,
        [this, key, sessionId, id, transaction](const QJsonObject& answer, const QString& error) {
            Member* member = memberOf(key.first, key.second);
            quint64 janus = 0;
            const bool ok = error.isEmpty()
                && idOf(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")), &janus);
            // Needs no look at the generation: onLost() clears the members' sessions, so an answer
            // from an earlier server run finds none under this id.
            if (!member || !member->sessions.contains(sessionId)
                || !member->sessions[sessionId].handles.contains(id) || !ok) {
                if (member && member->sessions.contains(sessionId))
                    member->sessions[sessionId].handles.remove(id);
                m_ids.remove(id);
                return refuse(key.first, key.second, transaction, kErrorUnknown,
                    error.isEmpty() ? QStringLiteral("no handle") : error);
            }
            member->sessions[sessionId].handles[id].janus = janus;
            reply(key.first, key.second,
                {{QStringLiteral("janus"), QStringLiteral("success")}, {QStringLiteral("transaction"), transaction},
                    {QStringLiteral("session_id"), double(sessionId)},
                    {QStringLiteral("data"), QJsonObject {{QStringLiteral("id"), double(id)}}}});
        });
}

// Builds a new candidate from the fields checked here, so other fields a member adds do not reach
// the server.
void MediaService::Worker::trickle(const Call& call)
{
    const quint32 classRoom = call.classRoom;
    const quint32 uid = call.uid;
    const QString& transaction = call.transaction;
    const QJsonObject& request = call.request;
    const Key key = call.key;
    const quint64 sessionId = call.sessionId;
    const Session* session = call.session;
    const Handle* handle = call.handle;
    // A candidate as the client's library sends it, and nothing else.
    const QJsonObject candidate = request.value(QLatin1String("candidate")).toObject();
    QJsonObject clean;
    // The end of the candidates carries no address, and whatever else the object holds is ignored.
    if (candidate.value(QLatin1String("completed")).toBool()) {
        clean.insert(QStringLiteral("completed"), true);
    } else {
        const QJsonValue text = candidate.value(QLatin1String("candidate"));
        const QJsonValue line = candidate.value(QLatin1String("sdpMLineIndex"));
        // The index must be a whole number from 0 to 63. It is cast after the range tests, and 1.5
        // is refused because it casts to 1.
        if (!text.isString() || text.toString().toUtf8().size() > kMaxCandidate || !line.isDouble()
            || line.toDouble() < 0 || line.toDouble() > 63 || line.toDouble() != double(int(line.toDouble())))
            return refuse(classRoom, uid, transaction, kErrorBadElement, QStringLiteral("bad candidate"));
        clean.insert(QStringLiteral("candidate"), text.toString());
        clean.insert(QStringLiteral("sdpMLineIndex"), line.toInt());
        // A mid that is too long or no string is left out; the candidate still goes on under its
        // line index.
        const QJsonValue mid = candidate.value(QLatin1String("sdpMid"));
        if (mid.isString() && mid.toString().size() <= kMaxMid)
            clean.insert(QStringLiteral("sdpMid"), mid.toString());
    }
    m_link.call({{QStringLiteral("janus"), QStringLiteral("trickle")},
                    {QStringLiteral("session_id"), double(session->janus)},
                    {QStringLiteral("handle_id"), double(handle->janus)}, {QStringLiteral("candidate"), clean}},
        JanusLink::Wait::Answer, m_limits.requestTimeoutMs,
        [this, key, sessionId, transaction](const QJsonObject& answer, const QString& error) {
            if (!error.isEmpty())
                return refuse(key.first, key.second, transaction, kErrorUnknown, error);
            // The answer goes out under the member's transaction, or nowhere if its session has
            // ended meanwhile.
            relay(key.first, key.second, sessionId, answer, transaction);
        });
}

// The member gets the server's first answer. If that is an error the session is gone for the
// member all the same, and the service goes on ending it.
void MediaService::Worker::destroy(const Call& call)
{
    const QString& transaction = call.transaction;
    const Key key = call.key;
    // Gone for the member at once; the server's session is kept in mind until it is ended.
    endSession(call.classRoom, call.uid, call.sessionId, false, [this, key, transaction](const QString& error) {
        reply(key.first, key.second,
            error.isEmpty() ? QJsonObject {{QStringLiteral("janus"), QStringLiteral("success")},
                                  {QStringLiteral("transaction"), transaction}}
                            : errorAnswer(transaction, kErrorUnknown, error));
    });
}

// Takes the handle from the session before the server is asked: requests naming it are refused
// from now on, and its late events are dropped in relay().
void MediaService::Worker::detach(const Call& call)
{
    const QString& transaction = call.transaction;
    const Key key = call.key;
    const quint64 sessionId = call.sessionId;
    const quint64 handleId = call.handleId;
    Session* session = call.session;
    const Handle* handle = call.handle;
    // Copied, since removing the entry below destroys the handle that the pointer leads to.
    const quint64 janusHandle = handle->janus;
    session->handles.remove(handleId);
    m_ids.remove(handleId);
    m_link.call({{QStringLiteral("janus"), QStringLiteral("detach")}, {QStringLiteral("session_id"), double(session->janus)},
                    {QStringLiteral("handle_id"), double(janusHandle)}},
        JanusLink::Wait::Answer, m_limits.requestTimeoutMs,
        [this, key, sessionId, transaction](const QJsonObject&, const QString& error) {
            QJsonObject answer = error.isEmpty() ? QJsonObject {{QStringLiteral("janus"), QStringLiteral("success")},
                                                       {QStringLiteral("transaction"), transaction}}
                                                 : errorAnswer(transaction, kErrorUnknown, error);
            answer.insert(QStringLiteral("session_id"), double(sessionId));
            reply(key.first, key.second, answer);
            // A handle the server may still hold ends with its whole session.
            if (!error.isEmpty())
                endSession(key.first, key.second, sessionId, true);
        });
}

// A member's body is not passed on. A new one is built from the fields that the function for its
// request has checked; on failure the reason is in why and nothing is sent.
bool MediaService::Worker::buildBody(Room& room, quint32 uid, Handle& handle, const QJsonObject& body,
    const QJsonValue& jsepIn, QJsonObject* out, QJsonObject* jsepOut, QString* why)
{
    // Each VideoRoom request a member may send, and the function that checks and builds it.
    struct Request {
        const char* name;
        bool (Worker::*build)(Body&);
    };
    static const Request requests[] = {
        {"join", &Worker::buildJoin},
        {"publish", &Worker::buildPublish},
        {"configure", &Worker::buildPublish},
        {"start", &Worker::buildStart},
        {"leave", &Worker::buildLeave},
    };
    const QString request = body.value(QLatin1String("request")).toString();
    // A jsep given as null counts as absent.
    const bool hasJsep = !jsepIn.isUndefined() && !jsepIn.isNull();
    QString jsepType;
    if (hasJsep) {
        const QJsonObject jsep = jsepIn.toObject();
        jsepType = jsep.value(QLatin1String("type")).toString();
        const QJsonValue sdp = jsep.value(QLatin1String("sdp"));
        // Only offers and answers pass, and the SDP is measured in bytes of UTF-8. Which of the
        // two fits the request is for the build function to decide.
        if (!jsepIn.isObject() || (jsepType != QLatin1String("offer") && jsepType != QLatin1String("answer"))
            || !sdp.isString() || sdp.toString().toUtf8().size() > m_limits.maxSdpBytes) {
            *why = QStringLiteral("bad jsep");
            return false;
        }
        *jsepOut = {{QStringLiteral("type"), jsepType}, {QStringLiteral("sdp"), sdp.toString()}};
    }
    *out = {{QStringLiteral("request"), request}};
    const Request* known = std::find_if(std::begin(requests), std::end(requests),
        [&request](const Request& r) { return request == QLatin1String(r.name); });
    // Requests outside the table, such as those to kick, moderate or destroy, stop here; the
    // service sends those itself through adminCall().
    if (known == std::end(requests)) {
        *why = QStringLiteral("request not allowed");
        return false;
    }
    Body built {room, uid, handle, body, request, hasJsep, jsepType, out, jsepOut, why};
    return (this->*known->build)(built);
}

// Takes three kinds of join: a publisher with a feed id, which will send; a publisher without one,
// which becomes a listener; and a subscriber. Each sets joining, and the role follows when the
// server confirms.
bool MediaService::Worker::buildJoin(Body& b)
{
    Room& room = b.room;
    const quint32 uid = b.uid;
    Handle& handle = b.handle;
    const QJsonObject& body = b.body;
    const bool hasJsep = b.hasJsep;
    QJsonObject* out = b.out;
    QString* why = b.why;
    // A handle has one role at a time, and a join on its way blocks another. A join carries no SDP
    // here.
    if (handle.role != Role::Fresh || handle.joining != Role::Fresh || hasJsep) {
        *why = QStringLiteral("this handle cannot join");
        return false;
    }
    // The room number and the token below come from the service's own record; what the member
    // writes in those fields is not read.
    out->insert(QStringLiteral("room"), double(room.number));
    const QString ptype = body.value(QLatin1String("ptype")).toString();
    if (ptype == QLatin1String("publisher")) {
        out->insert(QStringLiteral("ptype"), ptype);
        out->insert(QStringLiteral("token"), room.token);
        if (body.contains(QLatin1String("id"))) {
            // Only the member's own feeds, each once.
            quint64 feed = 0;
            // The lower 32 bits must be the member's uid and the rest a kind below 4. For uid 7
            // that allows 7, 4294967303, 8589934599 and 12884901895.
            bool own = idOf(body.value(QLatin1String("id")), &feed) && (feed & 0xffffffffu) == uid
                && (feed >> 32) < kFeedKinds;
            // Looks through the member's handles, so a feed already sent, or with its join on the
            // way, is not taken a second time.
            for (const Session& s : room.members[uid].sessions)
                for (const Handle& h : s.handles)
                    own = own && !(h.feed == feed && (h.role == Role::Publisher || h.joining == Role::Publisher));
            if (!own) {
                *why = QStringLiteral("not a feed of this member");
                return false;
            }
            // The name shown to others comes from the service's settings, or is the uid in digits,
            // and not from what the member asked for.
            const QString display = m_settings.displayOf ? m_settings.displayOf(uid) : QString();
            out->insert(QStringLiteral("id"), double(feed));
            out->insert(QStringLiteral("display"), display.isEmpty() ? QString::number(uid) : display);
            handle.joining = Role::Publisher;
            // Noted before the server confirms, so endSession() can have the feed kicked even when
            // the session ends during the join.
            handle.feed = feed;
        } else {
            // A participant that only listens, for its private id.
            out->insert(QStringLiteral("display"), QStringLiteral("listener"));
            handle.joining = Role::Listener;
        }
        return true;
    }
    if (ptype == QLatin1String("subscriber")) {
        quint64 privateId = 0;
        bool mine = false;
        // The private id must be that of one of the member's own listening handles. Zero, the
        // value of a handle without one, is refused by idOf() and cannot match.
        if (idOf(body.value(QLatin1String("private_id")), &privateId)) {
            for (const Session& s : room.members[uid].sessions)
                for (const Handle& h : s.handles)
                    mine = mine || (h.role == Role::Listener && h.privateId == privateId);
        }
        if (!mine) {
            *why = QStringLiteral("not a private id of this member");
            return false;
        }
        const QJsonArray streams = body.value(QLatin1String("streams")).toArray();
        if (streams.isEmpty() || streams.size() > m_limits.maxStreams) {
            *why = QStringLiteral("bad streams");
            return false;
        }
        QJsonArray clean;
        for (const QJsonValue& value : streams) {
            const QJsonObject stream = value.toObject();
            quint64 feed = 0;
            // The kind must exist, but the uid is free, since a subscription is for the feeds of
            // others.
            if (!idOf(stream.value(QLatin1String("feed")), &feed) || (feed >> 32) >= kFeedKinds) {
                *why = QStringLiteral("bad feed");
                return false;
            }
            QJsonObject item {{QStringLiteral("feed"), double(feed)}};
            const QJsonValue mid = stream.value(QLatin1String("mid"));
            // A mid that is too long or no string is left out, and the item then names the feed
            // alone.
            if (mid.isString() && mid.toString().size() <= kMaxMid)
                item.insert(QStringLiteral("mid"), mid.toString());
            clean.append(item);
        }
        out->insert(QStringLiteral("ptype"), ptype);
        out->insert(QStringLiteral("private_id"), double(privateId));
        out->insert(QStringLiteral("streams"), clean);
        handle.joining = Role::Subscriber;
        return true;
    }
    *why = QStringLiteral("bad ptype");
    return false;
}

// Serves both publish and configure. A jsep is optional, but must be an offer.
bool MediaService::Worker::buildPublish(Body& b)
{
    Handle& handle = b.handle;
    const QJsonObject& body = b.body;
    const QString& request = b.request;
    const bool hasJsep = b.hasJsep;
    const QString& jsepType = b.jsepType;
    QJsonObject* out = b.out;
    QString* why = b.why;
    if (handle.role != Role::Publisher || (hasJsep && jsepType != QLatin1String("offer"))) {
        *why = QStringLiteral("only a publisher sends");
        return false;
    }
    // Copied only when they are true booleans; a text or a number in their place is left out
    // without an error.
    for (const char* flag : {"audio", "video", "keyframe"}) {
        const QJsonValue value = body.value(QLatin1String(flag));
        if (value.isBool())
            out->insert(QLatin1String(flag), value.toBool());
    }
    // Fractions are cut off and a value above bitrateCap becomes the cap. A negative value or one
    // that is no number is left out.
    const QJsonValue bitrate = body.value(QLatin1String("bitrate"));
    if (bitrate.isDouble() && bitrate.toDouble() >= 0)
        out->insert(QStringLiteral("bitrate"), std::min(double(m_limits.bitrateCap), std::floor(bitrate.toDouble())));
    // A first publication makes new streams on the server.
    if (request == QLatin1String("publish"))
        handle.streams.clear();
    return true;
}

// Passes nothing on but the request itself; the subscriber's SDP answer travels beside it as the
// jsep.
bool MediaService::Worker::buildStart(Body& b)
{
    Handle& handle = b.handle;
    const bool hasJsep = b.hasJsep;
    const QString& jsepType = b.jsepType;
    QString* why = b.why;
    if (handle.role != Role::Subscriber || (hasJsep && jsepType != QLatin1String("answer"))) {
        *why = QStringLiteral("only a subscriber starts");
        return false;
    }
    return true;
}

// Accepted in any role. For a publisher or a listener the handle is Fresh again once the server
// confirms, in inspect().
bool MediaService::Worker::buildLeave(Body& b)
{
    const bool hasJsep = b.hasJsep;
    QString* why = b.why;
    if (hasJsep) {
        *why = QStringLiteral("bad jsep");
        return false;
    }
    return true;
}

// Builds and checks the request first and then waits for the room if need be. A join is so marked
// on the handle while it waits, and a second one is refused.
void MediaService::Worker::handleMessage(quint32 classRoom, quint32 uid, const QString& transaction, quint64 sessionId,
    quint64 handleId, const QJsonObject& request)
{
    // signal() has found these entries already, so the index operators make nothing new.
    Room& room = m_rooms[classRoom];
    Handle& handle = room.members[uid].sessions[sessionId].handles[handleId];
    const QJsonValue bodyValue = request.value(QLatin1String("body"));
    if (!bodyValue.isObject())
        return refuse(classRoom, uid, transaction, kErrorMissing, QStringLiteral("missing body"));
    QJsonObject body;
    QJsonObject jsep;
    QString why;
    const Role before = handle.joining;
    if (!buildBody(room, uid, handle, bodyValue.toObject(), request.value(QLatin1String("jsep")), &body, &jsep, &why)) {
        handle.joining = before;
        return refuse(classRoom, uid, transaction, kErrorUnauthorized, why);
    }
    const Key key(classRoom, uid);
    // Takes ids and finished objects along, no pointers: while the room is being made the member
    // may leave or end its session, and the message is then dropped.
    afterRoomMade(classRoom, [this, key, sessionId, handleId, transaction, body, jsep](bool made) {
        Member* member = memberOf(key.first, key.second);
        if (!member || !member->sessions.contains(sessionId) || !member->sessions[sessionId].handles.contains(handleId))
            return;
        Session& session = member->sessions[sessionId];
        Handle& handle = session.handles[handleId];
        // The handle may have lost its server id during the wait. Its join mark is cleared so that
        // it can try again.
        if (!made || !session.janus || !handle.janus) {
            handle.joining = Role::Fresh;
            return refuse(key.first, key.second, transaction, kErrorUnknown, QStringLiteral("no media room"));
        }
        QJsonObject call {{QStringLiteral("janus"), QStringLiteral("message")},
            {QStringLiteral("session_id"), double(session.janus)}, {QStringLiteral("handle_id"), double(handle.janus)},
            {QStringLiteral("body"), body}};
        if (!jsep.isEmpty())
            call.insert(QStringLiteral("jsep"), jsep);
        // The server confirms such a message first and sends the outcome as an event later, so it
        // gets three times the usual time-out.
        m_link.call(call, JanusLink::Wait::AckThenEvent, m_limits.requestTimeoutMs * 3,
            [this, key, sessionId, handleId, transaction](const QJsonObject& answer, const QString& error) {
                if (!error.isEmpty()) {
                    // No event will come to end this join, so its mark is cleared here. A refusal
                    // by the plugin does arrive as an answer and is handled in inspect().
                    if (Member* member = memberOf(key.first, key.second))
                        if (member->sessions.contains(sessionId) && member->sessions[sessionId].handles.contains(handleId))
                            member->sessions[sessionId].handles[handleId].joining = Role::Fresh;
                    return refuse(key.first, key.second, transaction, kErrorUnknown, error);
                }
                relay(key.first, key.second, sessionId, answer, transaction);
            });
    });
}

// Brings the streams the member sends in line with its right. It works out anew what is left to
// do, so it is called after each change: a new right, new streams, an answered request or a retry
// falling due.
void MediaService::Worker::applyMute(quint32 classRoom, quint32 uid)
{
    Member* member = memberOf(classRoom, uid);
    const auto room = m_rooms.constFind(classRoom);
    // A room not made in this server run has nothing to moderate.
    if (!member || room == m_rooms.constEnd() || room->generation != m_generation)
        return;
    const bool mute = member->right != Right::Publish;
    // Only what the server may hold otherwise, once at a time.
    struct Change {
        quint64 session;
        quint64 handle;
        PublisherStreams::Ref stream;
    };
    // Collected first and requested afterwards: an admin call may answer at once, and the answer
    // may end a session that this loop would still be walking through.
    std::vector<Change> changes;
    for (auto session = member->sessions.begin(); session != member->sessions.end(); ++session) {
        for (auto handle = session->handles.begin(); handle != session->handles.end(); ++handle) {
            // Passes over publishers the server has not configured yet and those already being put
            // out.
            if (handle->role != Role::Publisher || !handle->configured || handle->removing)
                continue;
            for (const PublisherStreams::Ref& stream : handle->streams.toModerate(mute))
                changes.push_back({session.key(), handle.key(), stream});
        }
    }
    for (const Change& change : changes)
        moderate(classRoom, uid, change.session, change.handle, change.stream, mute);
}

// Asks the server to mute or release one stream and lets the handle's PublisherStreams judge the
// answer. The stream reference goes along, so that an answer about a stream that has changed since
// is recognised as stale.
void MediaService::Worker::moderate(quint32 classRoom, quint32 uid, quint64 sessionId, quint64 handleId,
    const PublisherStreams::Ref& stream, bool mute)
{
    Handle* handle = handleOf(classRoom, uid, sessionId, handleId);
    const Room& room = m_rooms[classRoom];
    if (!handle)
        return;
    const quint64 feed = handle->feed;
    adminCall({{QStringLiteral("request"), QStringLiteral("moderate")}, {QStringLiteral("secret"), room.secret},
                  {QStringLiteral("room"), double(room.number)}, {QStringLiteral("id"), double(feed)},
                  {QStringLiteral("mid"), stream.mid}, {QStringLiteral("mute"), mute}},
        [this, classRoom, uid, sessionId, handleId, stream, mute, feed](const QJsonObject& data, const QString& error) {
            // Looked up again, as the member may have left or detached while the request was out.
            Handle* handle = handleOf(classRoom, uid, sessionId, handleId);
            if (!handle)
                return;
            // The server reaches a publisher's streams by mid only: one it cannot find there
            // cannot be moderated at all.
            const bool hopeless = data.value(QLatin1String("error_code")).toInt() == 428
                && data.value(QLatin1String("error")).toString().startsWith(QLatin1String("No such stream"));
            const QString where = QStringLiteral("mid %1, m-line %2").arg(stream.mid).arg(stream.mindex);
            switch (handle->streams.answered(stream, mute, error, hopeless)) {
            case PublisherStreams::Answer::Applied:
                if (mute)
                    logBounded(m_moderationLines,
                        QStringLiteral("media feed %1 of room %2 muted (%3): uid %4 may not publish")
                            .arg(feed)
                            .arg(classRoom)
                            .arg(where)
                            .arg(uid));
                else
                    logBounded(m_moderationLines,
                        QStringLiteral("media feed %1 of room %2 let through (%3)").arg(feed).arg(classRoom).arg(where));
                // The right may have changed meanwhile.
                return applyMute(classRoom, uid);
            case PublisherStreams::Answer::Stale:
                // The stream changed meanwhile: the answer tells nothing of it as it is now.
                return applyMute(classRoom, uid);
            case PublisherStreams::Answer::Retry:
                logFailure(QStringLiteral("media feed %1 of room %2 not moderated (%3, try %4): %5")
                               .arg(feed)
                               .arg(classRoom)
                               .arg(where)
                               .arg(handle->streams.failures(stream))
                               .arg(error));
                // The first failure waits 200 ms, the second 400 ms, the third 800 ms. The retry
                // names just the class and the uid, so applyMute() decides by the right and the
                // streams of that moment.
                QTimer::singleShot(kModerateRetryMs << (handle->streams.failures(stream) - 1), this,
                    [this, classRoom, uid] { applyMute(classRoom, uid); });
                return;
            case PublisherStreams::Answer::GaveUp:
                logFailure(QStringLiteral("media feed %1 of room %2 not moderated (%3): %4")
                               .arg(feed)
                               .arg(classRoom)
                               .arg(where)
                               .arg(error));
                break;
            }
            // A stream that cannot be muted goes with its publisher; one that cannot be let
            // through stays muted.
            const Member* member = memberOf(classRoom, uid);
            // Goes by the right as it is now, not by what was asked: a member that may publish
            // again is not put out for a mute that failed.
            if (member && member->right != Right::Publish)
                removePublisher(classRoom, uid, sessionId, handleId, QStringLiteral("a stream cannot be muted"));
        });
}

// First kicks the feed; if the server does not do so, the whole session is ended, which
// endSession() pursues until it is confirmed.
void MediaService::Worker::removePublisher(
    quint32 classRoom, quint32 uid, quint64 sessionId, quint64 handleId, const QString& why)
{
    Handle* handle = handleOf(classRoom, uid, sessionId, handleId);
    if (!handle || handle->removing)
        return;
    // Set before the request goes out, so further failing streams of the same handle do not kick
    // it again, and applyMute() leaves it alone.
    handle->removing = true;
    const quint64 feed = handle->feed;
    const Room& room = m_rooms[classRoom];
    logFailure(QStringLiteral("media feed %1 of room %2 put out: %3").arg(feed).arg(classRoom).arg(why));
    adminCall({{QStringLiteral("request"), QStringLiteral("kick")}, {QStringLiteral("secret"), room.secret},
                  {QStringLiteral("room"), double(room.number)}, {QStringLiteral("id"), double(feed)}},
        [this, classRoom, uid, sessionId, handleId, feed](const QJsonObject&, const QString& error) {
            if (error.isEmpty())
                return;
            // Not kicked: its whole session ends instead.
            logFailure(QStringLiteral("media feed %1 of room %2 not kicked (%3): its session is ended")
                           .arg(feed)
                           .arg(classRoom)
                           .arg(error));
            Handle* handle = handleOf(classRoom, uid, sessionId, handleId);
            // The handle may have joined again under another feed meanwhile; a kick that failed
            // for the old one must not end that session.
            if (!handle || handle->feed != feed)
                return;
            endSession(classRoom, uid, sessionId, true);
        });
}

// Takes the session from the member at once and leaves the server's side to destroyOnServer().
// With tell the member gets a timeout message, as if the server had ended it; without it the
// caller answers for itself.
void MediaService::Worker::endSession(
    quint32 classRoom, quint32 uid, quint64 sessionId, bool tell, std::function<void(const QString& error)> answered)
{
    Member* member = memberOf(classRoom, uid);
    if (!member || !member->sessions.contains(sessionId)) {
        if (answered)
            answered(QStringLiteral("no such session"));
        return;
    }
    // Taken out of the map before anything is sent, so requests and events for it find nothing
    // from here on.
    const Session session = member->sessions.take(sessionId);
    if (tell)
        reply(classRoom, uid,
            {{QStringLiteral("janus"), QStringLiteral("timeout")}, {QStringLiteral("session_id"), double(sessionId)}});
    for (quint64 id : session.handles.keys())
        m_ids.remove(id);
    m_ids.remove(sessionId);
    // The creation is still unanswered and there is no server id to end. When the answer comes,
    // create() misses the session and ends it on the server.
    if (!session.janus) {
        if (answered)
            answered(QString());
        return;
    }
    // Ending the session ends its handles, their participants and subscriptions; until the
    // server says so it stays in mind, not kept alive, and its feeds are put out meanwhile.
    Ending& ending = m_ending[session.janus];
    ending.member = Key(classRoom, uid);
    ending.answered = std::move(answered);
    // Includes feeds whose join is still on the way, as the server may already have let them in.
    for (const Handle& handle : session.handles)
        if (handle.feed && (handle.role == Role::Publisher || handle.joining == Role::Publisher))
            ending.feeds.append(handle.feed);
    destroyOnServer(session.janus);
}

// Asks the server to end the session and asks again until it is gone. Needs an entry for the
// session in m_ending, which also holds the count of tries.
void MediaService::Worker::destroyOnServer(quint64 janus)
{
    const int generation = m_generation;
    m_link.call({{QStringLiteral("janus"), QStringLiteral("destroy")}, {QStringLiteral("session_id"), double(janus)}},
        JanusLink::Wait::Answer, m_limits.requestTimeoutMs, [this, janus, generation](const QJsonObject&, const QString& error) {
            // Looked up again, as onLost() empties m_ending.
            const auto it = m_ending.find(janus);
            if (it == m_ending.end() || generation != m_generation)
                return;
            // Gone already is ended too.
            const bool ended = error.isEmpty() || error.startsWith(QStringLiteral("janus error %1").arg(kErrorNoSession));
            // Only the first answer goes to whoever waits, success or not; the later tries are the
            // service's own affair.
            if (it->answered) {
                const auto answered = std::move(it->answered);
                it->answered = nullptr;
                answered(ended ? QString() : error);
            }
            if (ended) {
                // Only now does the session leave both maps. Until then it counts against the
                // member's limit through endingOf().
                m_ending.erase(it);
                m_byJanusSession.remove(janus);
                return;
            }
            ++it->tries;
            logFailure(QStringLiteral("media session of uid %1 in room %2 not ended yet (try %3): %4")
                           .arg(it->member.second)
                           .arg(it->member.first)
                           .arg(it->tries)
                           .arg(error));
            // Its publishers leave the room meanwhile.
            const auto room = m_rooms.constFind(it->member.first);
            // Once, after the first failure, so that the member stops sending even while its
            // session lingers. The answers to these kicks are not looked at, since the tries to
            // end the session go on anyway.
            if (it->tries == 1 && room != m_rooms.constEnd()) {
                for (quint64 feed : it->feeds)
                    adminCall({{QStringLiteral("request"), QStringLiteral("kick")}, {QStringLiteral("secret"), room->secret},
                                  {QStringLiteral("room"), double(room->number)}, {QStringLiteral("id"), double(feed)}},
                        [](const QJsonObject&, const QString&) {});
            }
            // Waits 500, 1000, 2000, 4000 and 8000 ms after the first five tries. The shift stops
            // at 5, and the 16000 ms it gives are cut to 15000.
            QTimer::singleShot(std::min(kEndRetryMs << std::min(it->tries - 1, 5), kEndRetryMaxMs), this, [this, janus] {
                // The entry may have gone during the wait, with a lost server for one.
                if (m_ending.contains(janus))
                    destroyOnServer(janus);
            });
        });
}

QList<quint64> MediaService::Worker::sessionsToKeep() const
{
    QList<quint64> out;
    if (m_adminSession)
        out.append(m_adminSession);
    // Sessions being ended are still in this map and are left out, so that they run out on the
    // server even if no request to end them gets through.
    for (auto it = m_byJanusSession.cbegin(); it != m_byJanusSession.cend(); ++it)
        if (!m_ending.contains(it.key()))
            out.append(it.key());
    return out;
}

// The same rule as sessionsToKeep(), for one session. The test for 0 matters while the service has
// no session of its own, as m_adminSession is 0 then.
bool MediaService::Worker::keepsSession(quint64 janus) const
{
    return janus != 0
        && (janus == m_adminSession || (m_byJanusSession.contains(janus) && !m_ending.contains(janus)));
}

void MediaService::Worker::endSessions(quint32 classRoom, quint32 uid, bool tell)
{
    Member* member = memberOf(classRoom, uid);
    if (!member)
        return;
    // keys() gives a copy, which is needed because endSession() takes entries out of the map.
    for (quint64 sessionId : member->sessions.keys())
        endSession(classRoom, uid, sessionId, tell);
}

// The one place where members come into being and change their right. Leaving and being kicked end
// the sessions; entering makes the room and sends the grant; a change between Publish and Listen
// only mutes or releases streams.
void MediaService::Worker::setRight(quint32 classRoom, quint32 uid, Right right)
{
    if (m_ended.contains(classRoom))
        return;
    Room& room = m_rooms[classRoom];
    if (room.closed)
        return;
    // A new member starts as Absent, so its first right counts as entering.
    Member& member = room.members[uid];
    const Right was = member.right;
    if (was == Right::Kicked)
        return; // a kicked member stays out
    member.right = right;
    if (right == Right::Kicked || right == Right::Absent) {
        if (!member.sessions.isEmpty())
            m_owner.log(QStringLiteral("media sessions of uid %1 in room %2 ended: %3")
                            .arg(uid)
                            .arg(classRoom)
                            .arg(right == Right::Kicked ? QStringLiteral("kicked") : QStringLiteral("left")));
        endSessions(classRoom, uid, true);
        if (right == Right::Kicked) {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            // Shown to the other threads here, so that memberGrant() can refuse without asking the
            // media thread.
            m_owner.m_kicked.insert({classRoom, uid});
        }
        return;
    }
    // Starts making the room as soon as somebody enters, so it is often on its way or there when
    // the first join comes.
    ensureRoom(classRoom);
    if (was == Right::Absent) {
        // Entered: its room library learns where its media goes.
        MediaGrant grant;
        // The grant names the class, and neither the room's number on the server nor its token:
        // the member's signalling goes over its room connection, where the service fills those in.
        grant.address = QStringLiteral("room");
        grant.room = classRoom;
        grant.iceServers = m_settings.iceServers;
        const QByteArray message = grant.toMessage();
        std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        if (m_owner.m_messages)
            m_owner.m_messages(classRoom, uid, message.toStdString());
    }
    applyMute(classRoom, uid);
}

// Ends the members' sessions, marks the room closed and has the server destroy it. The entry stays
// until the server has answered, for finishRecording() to wait on, and goes in retireRoom().
void MediaService::Worker::closeRoom(quint32 classRoom)
{
    const auto it = m_rooms.find(classRoom);
    if (it == m_rooms.end() || it->closed)
        return;
    for (quint32 uid : it->members.keys())
        endSessions(classRoom, uid, true);
    // From here on signal(), ensureRoom() and setRight() turn the class away, although its entry
    // is still there.
    it->closed = true;
    it->members.clear();
    const bool live = it->generation != 0 && it->generation == m_generation;
    showRoom(classRoom);
    // Also the way for a room whose creation is still out: makeRoom() then finds no entry when the
    // answer comes and destroys the room itself.
    if (!live)
        return retireRoom(classRoom);
    // The room goes, and with its participants their recordings; the record is taken once
    // the server has closed those files (finishRecording).
    it->ending = true;
    adminCall({{QStringLiteral("request"), QStringLiteral("destroy")}, {QStringLiteral("room"), double(it->number)},
                  {QStringLiteral("secret"), it->secret}, {QStringLiteral("permanent"), false}},
        [this, classRoom](const QJsonObject&, const QString& error) {
            if (error.isEmpty())
                m_owner.log(QStringLiteral("media room %1 ended").arg(classRoom));
            else
                m_owner.log(QStringLiteral("media room %1 could not be ended: %2").arg(classRoom).arg(error));
            const auto it = m_rooms.find(classRoom);
            if (it == m_rooms.end())
                return;
            // Cleared before the last step, since retireRoom() does nothing while it is set. An
            // error of the server takes the same way, so a refusal does not keep the room.
            it->ending = false;
            std::vector<std::function<void()>> waiting;
            waiting.swap(it->whenEnded);
            for (auto& then : waiting)
                then();
            retireRoom(classRoom);
        });
}

// Replaces the whole room by its number in m_ended. Does nothing while the room is open or its end
// is unanswered, so it may be called from either way of closing.
void MediaService::Worker::retireRoom(quint32 classRoom)
{
    const auto it = m_rooms.find(classRoom);
    if (it == m_rooms.end() || !it->closed || it->ending)
        return;
    // Only its number stays, for its record; nothing of it is made again.
    m_ended.insert(classRoom, it->number);
    std::vector<std::function<void(bool)>> waiting;
    // Taken out before the entry is erased, so the work still waiting for the room can be told
    // that it will not come.
    waiting.swap(it->whenMade);
    m_rooms.erase(it);
    for (auto& then : waiting)
        then(false);
    // The class's kicks go with it; otherwise m_kicked would grow with each class that is over.
    std::lock_guard<std::mutex> lock(m_owner.m_mutex);
    for (auto kicked = m_owner.m_kicked.begin(); kicked != m_owner.m_kicked.end();)
        kicked = kicked->first == classRoom ? m_owner.m_kicked.erase(kicked) : std::next(kicked);
}

// Looks at the links under /proc for the server's process and comes back every kFilesPollMs until
// none leads into the folder or the deadline passes. Between looks the media thread is free for
// other work.
void MediaService::Worker::whenFilesClosed(const QString& folder, QDeadlineTimer deadline, std::function<void()> then)
{
    // The server's open files, from its descriptors.
    const qint64 pid = m_server.pid();
    bool open = false;
    // With no process or no folder nothing can be open, and the work runs at once.
    if (pid > 0 && !folder.isEmpty()) {
        // The closing slash keeps classes apart: without it, files in /rec/12 would count as lying
        // in /rec/1.
        const QString inside = QDir(folder).absolutePath() + QLatin1Char('/');
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            open = open || fd.symLinkTarget().startsWith(inside);
    }
    if (!open) {
        // With 1940 ms of 2000 left, 60 ms were waited. It is logged only from one poll interval
        // on, so files found closed at the first look leave no line.
        const qint64 waited = kFilesCloseMs - deadline.remainingTime();
        if (waited >= kFilesPollMs)
            m_owner.log(QStringLiteral("media recording files in %1 closed by the server after %2 ms").arg(folder).arg(waited));
        return then();
    }
    if (deadline.hasExpired()) {
        m_owner.log(QStringLiteral("media recording files in %1 still open; taken as they are").arg(folder));
        return then();
    }
    QTimer::singleShot(kFilesPollMs, this, [this, folder, deadline, then] { whenFilesClosed(folder, deadline, then); });
}

// Finds folder and number at once and passes them to done when the server has closed the files.
// The value returned holds the same but does not wait, so a caller that needs whole files must use
// done.
MediaRecording MediaService::Worker::finishRecording(quint32 classRoom, std::function<void(MediaRecording)> done)
{
    MediaRecording out;
    if (m_settings.recordFolder.isEmpty() || !m_settings.recorded || !m_settings.recorded(classRoom)) {
        done(out);
        return out;
    }
    const QString folder = recordingFolderOf(classRoom);
    out.folder = QDir(folder).exists() ? folder : QString();
    const auto it = m_rooms.find(classRoom);
    // A class that is over is found by the number kept in m_ended, and one never heard of gives 0.
    out.room = it != m_rooms.end() ? it->number : m_ended.value(classRoom);
    // Taken once the server has closed what it writes there.
    const QDeadlineTimer deadline(kFilesCloseMs);
    // The deadline is already running when the server is asked below, so the time its answer takes
    // comes out of the same two seconds.
    const auto collect = [this, folder, deadline, out, done] { whenFilesClosed(folder, deadline, [out, done] { done(out); }); };
    // No room in this server run means no recording to turn off, but files still open in the
    // folder are waited for all the same.
    if (it == m_rooms.end() || it->generation == 0 || it->generation != m_generation) {
        collect();
        return out;
    }
    if (it->closed) {
        // The server closes the files as the room ends, so looking begins when that has been
        // answered.
        if (it->ending)
            it->whenEnded.push_back(collect);
        else
            collect();
        return out;
    }
    // Turning the recording off closes the server's files; what it wrote stays.
    adminCall({{QStringLiteral("request"), QStringLiteral("enable_recording")},
                  {QStringLiteral("room"), double(it->number)}, {QStringLiteral("secret"), it->secret},
                  {QStringLiteral("record"), false}},
        [this, classRoom, collect](const QJsonObject&, const QString& error) {
            if (!error.isEmpty())
                m_owner.log(QStringLiteral("media recording of room %1 not stopped: %2").arg(classRoom).arg(error));
            // Also after a refusal: the files are then taken when the deadline passes, if not
            // before.
            collect();
        });
    return out;
}

// ---------------------------------------------------------------------------

MediaService::MediaService(const MediaLimits& limits)
    : m_limits(limits)
{
}

// The thread must have ended before the members it uses are destroyed, and stop() waits for it.
MediaService::~MediaService() { stop(); }

// Called from the media thread for what the Worker reports, so the logger must be able to run
// there.
void MediaService::log(const QString& line) const
{
    if (m_logger)
        m_logger(line);
}

// Waits for a sink that is just running, because the sinks are called under the same mutex. After
// this returns the old ones are not called again, and what they refer to may go.
void MediaService::setMemberSinks(EventSink events, EventSink messages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events = std::move(events);
    m_messages = std::move(messages);
}

// Call it after start(), which begins with stop() and so clears the sinks set here. The sinks
// refer to the room host, which must live until stop() or until other sinks are set.
void MediaService::serve(RoomHost& rooms)
{
    rooms.setMemberHook([this](uint32_t roomId, uint32_t uid, RoomHost::MediaRight right) {
        setRight(roomId, uid,
            right == RoomHost::MediaRight::Publish     ? Right::Publish
                : right == RoomHost::MediaRight::Listen ? Right::Listen
                : right == RoomHost::MediaRight::Kicked ? Right::Kicked
                                                        : Right::Absent);
    });
    rooms.setMediaSignalHook(
        [this](uint32_t roomId, uint32_t uid, const std::string& json) { signal(roomId, uid, json); });
    setMemberSinks(
        [&rooms](quint32 roomId, quint32 uid, const std::string& json) { rooms.sendMediaEvent(roomId, uid, json); },
        [&rooms](quint32 roomId, quint32 uid, const std::string& bytes) {
            rooms.sendServiceMessageLater(roomId, uid, bytes);
        });
}

// Blocks until the server answers or has failed. The Worker is made, started and, on failure,
// destroyed on the media thread; the caller's thread only waits.
bool MediaService::start(const MediaSettings& settings, QString* why)
{
    // Ends an earlier run first, so there is one Worker and one thread at a time. This also clears
    // the member sinks.
    stop();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("media"));
    m_thread->start();
    bool started = false;
    // Exists to have a receiver on the new thread, as there is no Worker yet that the call could
    // be addressed to.
    QObject context;
    context.moveToThread(m_thread.get());
    QMetaObject::invokeMethod(
        &context,
        [&] {
            // Owned by this function until it has started. On failure it is destroyed as the
            // function ends, still on its own thread.
            auto worker = std::make_unique<Worker>(*this, settings);
            started = worker->start(why);
            if (started) {
                const JanusServer& server = worker->server();
                m_description = QStringLiteral("Janus VideoRoom at unix:%1 (pid %2), ICE on %3 (%4), no STUN/TURN; log %5")
                                    .arg(server.endpoint().socketPath)
                                    .arg(server.pid())
                                    .arg(server.mediaInterface().name, server.mediaInterface().address,
                                        server.logFile().isEmpty() ? QStringLiteral("none") : server.logFile());
                // Published when it is ready: until then post() and signal() find no Worker and
                // drop what they are given.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_worker = std::move(worker);
            }
        },
        Qt::BlockingQueuedConnection);
    // The thread has no use without a Worker and is ended, which leaves the object as before the
    // call and ready for another start().
    if (!started) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
        return false;
    }
    m_recordFolder = settings.recordFolder;
    m_iceServers = settings.iceServers;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socketPath = m_worker->server().endpoint().socketPath;
    return true;
}

// Cuts the members off first, then destroys the Worker on its own thread, and at last ends the
// thread. Without a thread it merely clears the sinks, so calling it twice does no harm.
void MediaService::stop()
{
    // Done first, so the timeouts sent while the Worker ends no longer reach the room host.
    setMemberSinks(nullptr, nullptr);
    if (!m_thread)
        return;
    QObject context;
    context.moveToThread(m_thread.get());
    QMetaObject::invokeMethod(
        &context,
        [this] {
            // Moved out under the lock but destroyed after it is released: the Worker's end takes
            // the same mutex, to reply and to log rooms as gone, and would wait for itself.
            std::unique_ptr<Worker> gone;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                gone = std::move(m_worker);
                // Marks the work already posted as belonging to the past. The Worker's end runs an
                // event loop, which would otherwise carry that work out on a Worker half gone.
                ++m_workerLife;
                m_queued.clear();
                m_queuedBytes = 0;
            }
            // Its end may take in what was handed to it after this: dropped, uncounted.
            gone.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

QString MediaService::description() const { return m_description; }

// The way from other threads to the Worker. Work is run in the order posted, and dropped without a
// word when there is no Worker, so a caller that waits for a result must provide for that.
void MediaService::post(std::function<void(Worker&)> work)
{
    // Held until the call is queued, so stop() cannot take the Worker away between the test and
    // the posting.
    std::lock_guard<std::mutex> lock(m_mutex);
    Worker* worker = m_worker.get();
    if (!worker)
        return;
    const quint64 life = m_workerLife;
    QMetaObject::invokeMethod(
        worker,
        [this, worker, work, life] {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (life != m_workerLife)
                    return;
            }
            // Runs without the lock, since the work takes it itself, in showRoom() and reply() for
            // example.
            work(*worker);
        },
        Qt::QueuedConnection);
}

// Answers from what is known here and does not wait for the room, whose making is merely set
// going. Only a kicked member is refused.
bool MediaService::memberGrant(quint32 classRoom, quint32 uid, MediaGrant* out)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kicked.contains({classRoom, uid}))
            return false;
    }
    post([classRoom](Worker& worker) { worker.ensureRoom(classRoom); });
    // The same grant that Worker::setRight() sends when the member enters.
    out->address = QStringLiteral("room");
    out->room = classRoom;
    out->token.clear();
    out->iceServers = m_iceServers;
    return true;
}

// Reads what showRoom() last put down and asks neither the media thread nor the server. Unlike a
// member's grant, this one has the server's socket, the real room number and the service's token.
bool MediaService::watchGrant(quint32 classRoom, MediaGrant* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_shown.constFind(classRoom);
    if (it == m_shown.constEnd() || !it->made)
        return false;
    out->address = QStringLiteral("unix:") + m_socketPath;
    out->room = it->number;
    out->token = it->token;
    out->iceServers = m_iceServers;
    return true;
}

// Returns before the right takes effect. A request that the same thread passes on afterwards is
// judged by the new right, since both go through post().
void MediaService::setRight(quint32 classRoom, quint32 uid, Right right)
{
    post([classRoom, uid, right](Worker& worker) { worker.setRight(classRoom, uid, right); });
}

// Counts the request against the member's share and the total, then posts it. The count is given
// back when the media thread takes the request up, so it covers what is waiting and not what the
// server is still to answer.
void MediaService::signal(quint32 classRoom, quint32 uid, const std::string& json)
{
    const QPair<quint32, quint32> key(classRoom, uid);
    const qint64 size = qint64(json.size());
    {
        // What a member may have waiting for the media thread is bounded, and so is the whole.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_worker)
            return;
        Queued& queued = m_queued[key];
        if (queued.requests >= kMaxQueuedRequests || queued.bytes + size > kMaxQueuedBytes
            || m_queuedBytes + size > kMaxQueuedBytesAll) {
            // The index operator above may just have made this entry, and an empty one is not left
            // behind.
            if (queued.requests == 0)
                m_queued.remove(key);
            // Parsed only for the transaction, without which the member could not tell which
            // request was refused. If there is none, the request is dropped in silence.
            const QString transaction
                = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value(QLatin1String("transaction")).toString();
            if (m_events && !transaction.isEmpty() && transaction.size() <= 64)
                m_events(classRoom, uid,
                    QJsonDocument(errorAnswer(transaction, kErrorTooMany, QStringLiteral("too many media requests waiting")))
                        .toJson(QJsonDocument::Compact)
                        .toStdString());
            return;
        }
        ++queued.requests;
        queued.bytes += size;
        m_queuedBytes += size;
    }
    const QByteArray bytes = QByteArray::fromStdString(json);
    post([this, key, size, bytes](Worker& worker) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto queued = m_queued.find(key);
            // The entry goes when the counts are cleared, and the request is then dropped with
            // them.
            if (queued == m_queued.end())
                return;
            queued->bytes -= size;
            m_queuedBytes -= size;
            if (--queued->requests <= 0)
                m_queued.erase(queued);
        }
        // Called after the lock is released, as the answers it sends take the mutex.
        worker.signal(key.first, key.second, bytes);
    });
}

// Adds up the requests waiting for the media thread and gives their total size in bytes, both seen
// under one lock.
QPair<int, qint64> MediaService::waitingSignalling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int requests = 0;
    for (const Queued& queued : m_queued)
        requests += queued.requests;
    return {requests, m_queuedBytes};
}

void MediaService::closeRoom(quint32 classRoom)
{
    post([classRoom](Worker& worker) { worker.closeRoom(classRoom); });
}

// Blocks the caller until the server has closed the files or twice the request time-out is over.
// It must not be called on the media thread, which would then wait for itself.
MediaRecording MediaService::finishRecording(quint32 classRoom)
{
    // Without the media thread (stopped) the files are taken as they are.
    const auto asTheyAre = [this, classRoom] {
        const QString folder = recordingFolderOf(classRoom);
        std::lock_guard<std::mutex> lock(m_mutex);
        return MediaRecording {QDir(folder).exists() ? folder : QString(), m_shown.value(classRoom).number};
    };
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        running = m_worker != nullptr;
    }
    if (!running)
        return asTheyAre();
    // Shared with the posted work, because this function may have given up and returned before the
    // Worker sets the value.
    auto answer = std::make_shared<std::promise<MediaRecording>>();
    std::future<MediaRecording> future = answer->get_future();
    post([classRoom, answer](Worker& worker) {
        worker.finishRecording(classRoom, [answer](MediaRecording out) { answer->set_value(out); });
    });
    if (future.wait_for(std::chrono::milliseconds(m_limits.requestTimeoutMs * 2)) != std::future_status::ready)
        return asTheyAre();
    // If the Worker stops before it gets to the work, the promise is destroyed without a value,
    // which makes the future ready with this exception.
    try {
        return future.get();
    } catch (const std::future_error&) {
        return asTheyAre();
    }
}

QString MediaService::recordingFolderOf(quint32 classRoom) const
{
    return m_recordFolder.isEmpty() ? QString() : QDir(m_recordFolder).filePath(QString::number(classRoom));
}

// Only running and socketPath are filled in; the admin key and the generation keep their defaults
// and are not given out here.
JanusEndpoint MediaService::endpoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    JanusEndpoint out;
    out.running = m_worker != nullptr;
    out.socketPath = m_socketPath;
    return out;
}

} // namespace LocalService
