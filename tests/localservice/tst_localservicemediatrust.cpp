// Media signalling as a hostile member does it: a raw room connection that
// sends what it likes, against the real service and its real Janus in this
// test's private network. What the server really holds is read on the
// service's own socket (this test runs as the service's user).

#include "mediaserviceprocess.h"
#include "mediatestsupport.h"
#include "privatenetworktest.h"
#include "rawmediamember.h"
#include "rawwebrtcpeer.h"
#include "testenvironment.h"
#include "threadhold.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <mutex>

namespace {

using Service = VX::Test::MediaServiceProcess;
using SignedIn = VX::Test::MediaSignIn;
using Member = VX::Test::RawMediaMember;
using VX::Test::JanusSocketClient;

constexpr quint32 kMathsRoom = 880001; // teacher 10001, students 20001, 20002
constexpr quint32 kTeacher = 10001;
constexpr quint32 kStudent = 20001;
constexpr quint32 kOtherStudent = 20002; // in the maths and the rewards class
constexpr quint32 kRewardsRoom = 880004; // teacher 10004
constexpr quint32 kRewardsTeacher = 10004;
// What one member may have waiting for the service's media thread, as the service bounds it.
constexpr int kMaxWaitingRequests = 64;
constexpr qint64 kMaxWaitingBytes = 1 << 20;

double feedOf(quint32 uid, int kind) { return double((quint64(kind) << 32) | uid); }

QJsonObject dataOf(const QJsonObject& event) { return event.value("plugindata").toObject().value("data").toObject(); }
bool joined(const QJsonObject& event) { return dataOf(event).value("videoroom").toString() == QLatin1String("joined"); }
int errorCode(const QJsonObject& answer)
{
    return answer.value("janus").toString() == QLatin1String("error") ? answer.value("error").toObject().value("code").toInt() : 0;
}

QJsonObject publisherJoin(double id, const QString& display = QStringLiteral("王老师"))
{
    QJsonObject body {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")},
        {QStringLiteral("display"), display}, {QStringLiteral("room"), 1234}, {QStringLiteral("token"), QStringLiteral("mine")}};
    if (id > 0)
        body.insert(QStringLiteral("id"), id);
    return body;
}

// The demo accounts the tests sign in with.
struct Account {
    quint32 uid;
    const char* phone;
    const char* password;
};
constexpr Account kAccounts[] = {{kTeacher, "13800000001", "teach1234"}, {kRewardsTeacher, "13800000004", "teach5678"},
    {kStudent, "13800000011", "learn1234"}, {kOtherStudent, "13800000012", "learn1234"}};

// A live class of the maths teacher as full as the server's room for it: each student sends
// the four feeds a member may (sound, camera, screen, thumbnail), as many feeds in all as the
// room takes publishers. Its students sign in with their uid in their phone number.
constexpr quint32 kFullRoom = 880050;
constexpr int kFeedKinds = 4;
constexpr int kRoomPublishers = 100;
constexpr int kFullClassStudents = kRoomPublishers / kFeedKinds;
constexpr quint32 kFirstFullClassStudent = 20101;
QString fullClassPhone(quint32 uid) { return QStringLiteral("139%1").arg(uid, 8, 10, QLatin1Char('0')); }
bool inFullClass(quint32 uid) { return uid >= kFirstFullClassStudent && uid < kFirstFullClassStudent + kFullClassStudents; }

// The service's demo data with only that class and its members; the file's path, empty when
// it could not be written.
QString writeFullClassData(const QString& folder)
{
    QJsonArray accounts {QJsonObject {{"uid", double(kTeacher)}, {"phone", "13800000001"}, {"password", "teach1234"},
        {"nick_name", "王老师"}, {"role", "teacher"}, {"photo_url", ""}}};
    QJsonArray students;
    for (quint32 uid = kFirstFullClassStudent; inFullClass(uid); ++uid) {
        accounts.append(QJsonObject {{"uid", double(uid)}, {"phone", fullClassPhone(uid)}, {"password", "learn1234"},
            {"nick_name", QStringLiteral("学生%1").arg(uid)}, {"role", "student"}, {"photo_url", ""}});
        students.append(double(uid));
    }
    const QJsonObject course {{"course_id", "full-live"}, {"course_name", "A full class, live now"},
        {"room_id", double(kFullRoom)}, {"teacher", double(kTeacher)}, {"assistant", 0}, {"students", students},
        {"groups", QJsonArray()}, {"start_offset_minutes", -5}, {"duration_minutes", 120},
        {"invitation_code", "4830050"}, {"stagecount", 6}, {"class_type", 0}, {"classmode", 0},
        {"allow_praise", false}, {"praise_total", 0}};
    const QString path = QDir(folder).filePath(QStringLiteral("fullclass.json"));
    QFile file(path);
    const QByteArray bytes = QJsonDocument(QJsonObject {{"accounts", accounts}, {"courses", QJsonArray {course}}}).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// A started service, its Janus socket, and members entering its classes (the maths class
// unless told).
struct Class {
    Service service;
    // Each class a data folder of its own: an ended class stays ended there.
    QTemporaryDir data;
    QString socketPath;
    qint64 janusPid = 0;

    bool start(const QStringList& more = {})
    {
        if (!service.start(VX::Test::mediaServiceArguments() << QStringLiteral("--data-folder") << data.path() << more))
            return false;
        static const QRegularExpression pattern(QStringLiteral("at unix:(\\S+) \\(pid (\\d+)\\)"));
        const QRegularExpressionMatch match = pattern.match(service.mediaLine());
        socketPath = match.captured(1);
        janusPid = match.captured(2).toLongLong();
        return match.hasMatch();
    }
    SignedIn signIn(quint32 uid)
    {
        for (const Account& account : kAccounts)
            if (account.uid == uid)
                return service.signIn(QLatin1String(account.phone), QLatin1String(account.password));
        if (inFullClass(uid))
            return service.signIn(fullClassPhone(uid), QStringLiteral("learn1234"));
        return SignedIn();
    }
    std::unique_ptr<Member> enter(quint32 uid, quint32 room = kMathsRoom)
    {
        const SignedIn user = signIn(uid);
        auto member = std::make_unique<Member>();
        const QString connection = service.roomConnect(user, room).value("data").toString();
        if (!member->connect(connection, room, uid))
            return nullptr;
        return member;
    }
    // A member through the room library; empty once in, else why not.
    QString enter(VX::Test::MediaRoomMember& member, quint32 uid, quint32 room = kMathsRoom)
    {
        return member.enter(uid, room, service.roomConnect(signIn(uid), room));
    }
    // Members entering the maths class in turn: the first refusal, empty when all entered.
    QString enterAll(std::initializer_list<std::pair<VX::Test::MediaRoomMember*, quint32>> members)
    {
        for (const auto& [member, uid] : members) {
            const QString entered = enter(*member, uid);
            if (!entered.isEmpty())
                return entered;
        }
        return QString();
    }
};

// A member's publisher joined under its own sound feed: the room's number from its event.
double publishOwnSound(Member& member, quint32 uid, double* session = nullptr, double* handle = nullptr)
{
    double s = 0, h = 0;
    member.openHandle(&s, &h);
    const QJsonObject event = member.message(s, h, publisherJoin(uid, QStringLiteral("x")));
    if (session)
        *session = s;
    if (handle)
        *handle = h;
    return joined(event) ? dataOf(event).value("room").toDouble() : 0;
}

// Whether the member is told, by the service's message, that its media goes through the room.
bool toldTheGrant(Member& member)
{
    const QString grant = QStringLiteral("orvix-media {\"address\":\"room\",\"ice_servers\":[],\"room\":880001}");
    QDeadlineTimer deadline(VX::Test::scaledTimeout(5000));
    while (std::find(member.messages.begin(), member.messages.end(), grant) == member.messages.end()
        && !deadline.hasExpired())
        member.waitFor([](const QJsonObject&) { return false; }, 100);
    return std::find(member.messages.begin(), member.messages.end(), grant) != member.messages.end();
}

// A member's room connection as its media streams use it, tapped: every publish and configure
// they send carries `extra` as well (the member's real streams then go out under a hostile
// request), and what the service sends back is kept. Once silenced, the streams hear nothing
// more, not even the connection's loss: a client that keeps what it has open.
class TappedChannel : public OrvixSdk::IMediaSignalChannel {
public:
    explicit TappedChannel(std::shared_ptr<OrvixSdk::IMediaSignalChannel> inner, QJsonObject extra = {})
        : m_inner(std::move(inner))
        , m_extra(std::move(extra))
    {
    }

    bool send(const std::string& message, std::string* error) override
    {
        QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
        QJsonObject body = request.value("body").toObject();
        const QString verb = body.value("request").toString();
        if (m_extra.isEmpty() || (verb != QLatin1String("publish") && verb != QLatin1String("configure")))
            return m_inner->send(message, error);
        for (auto it = m_extra.begin(); it != m_extra.end(); ++it)
            body.insert(it.key(), it.value());
        request.insert(QStringLiteral("body"), body);
        ++m_hostile;
        return m_inner->send(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), error);
    }
    uint64_t listen(Listener listener) override
    {
        const auto pass = listener.message;
        const auto lost = listener.lost;
        listener.message = [this, pass](const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(QJsonDocument::fromJson(QByteArray::fromStdString(text)).object());
            }
            if (pass && !m_silent.load())
                pass(text);
        };
        listener.lost = [this, lost](const std::string& why) {
            if (lost && !m_silent.load())
                lost(why);
        };
        return m_inner->listen(std::move(listener));
    }
    void unlisten(uint64_t id) override { m_inner->unlisten(id); }
    void silence() { m_silent.store(true); }

    // How many requests went out with `extra`.
    int hostileSent() const { return m_hostile.load(); }
    // The plugin's part of each "joined" event the member was sent.
    QList<QJsonObject> joins() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QJsonObject> out;
        for (const QJsonObject& event : m_received)
            if (joined(event))
                out.append(dataOf(event));
        return out;
    }

private:
    const std::shared_ptr<OrvixSdk::IMediaSignalChannel> m_inner;
    const QJsonObject m_extra;
    std::atomic<int> m_hostile {0};
    std::atomic<bool> m_silent {false};
    mutable std::mutex m_mutex;
    QList<QJsonObject> m_received;
};

// The member's grant with its signalling through `channel`.
OrvixSdk::MediaGrant grantThrough(
    const VX::Test::MediaRoomMember& member, std::shared_ptr<OrvixSdk::IMediaSignalChannel> channel)
{
    OrvixSdk::MediaGrant grant = member.grant();
    grant.channel = std::move(channel);
    return grant;
}

// The pictures a played stream hands over, by when they came.
class PictureCount {
public:
    PictureCount() { m_clock.start(); }
    OrvixSdk::PictureSink sink()
    {
        return [this](int width, int height, const uint8_t*, size_t) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (width > 0 && height > 0)
                m_seen.append(m_clock.elapsed());
        };
    }
    qint64 now() const { return m_clock.elapsed(); }
    int since(qint64 from) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count_if(m_seen.begin(), m_seen.end(), [from](qint64 at) { return at >= from; }));
    }

private:
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;
    QVector<qint64> m_seen;
};

// A still picture the sender repeats by itself.
void pushStill(OrvixSdk::IVideoStream& stream)
{
    const std::vector<uint8_t> still(size_t(320) * 240 * 3 / 2, 128);
    stream.pushPicture(320, 240, still.data(), still.size());
}

// How a student's offer is spelt before it goes out.
enum class Spelling { AsMade, Capitals, Space, NoMid, Twice, HundredMids, ManyMids };

// The m-sections of a description, each with its lines (the session part first).
QList<QStringList> sectionsOf(const QString& sdp)
{
    QList<QStringList> sections {QStringList()};
    for (const QString& line : sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("m=")))
            sections.append(QStringList());
        sections.last().append(line);
    }
    return sections;
}
QString joined(const QList<QStringList>& sections)
{
    QString out;
    for (const QStringList& section : sections)
        for (const QString& line : section)
            out += line + QStringLiteral("\r\n");
    return out;
}
// The mid a section carries as made.
QString midOf(const QStringList& section)
{
    for (const QString& line : section)
        if (line.startsWith(QLatin1String("a=mid:")))
            return line.mid(6);
    return QString();
}

QString respelt(const QString& sdp, Spelling spelling)
{
    QList<QStringList> sections = sectionsOf(sdp);
    for (int i = 1; i < sections.size(); ++i) {
        QStringList& section = sections[i];
        const QString mid = midOf(section);
        const int at = section.indexOf(QStringLiteral("a=mid:") + mid);
        if (at < 0)
            continue;
        switch (spelling) {
        case Spelling::AsMade:
        case Spelling::Twice:
            break;
        case Spelling::Capitals:
            section[at] = QStringLiteral("a=MID:") + mid;
            break;
        case Spelling::Space:
            section[at] = QStringLiteral("a=mid: ") + mid;
            break;
        case Spelling::NoMid:
            section.removeAt(at);
            break;
        case Spelling::HundredMids:
        case Spelling::ManyMids:
            // The server takes the last of them.
            for (int n = 0; n < (spelling == Spelling::ManyMids ? 2000 : 100); ++n)
                section.insert(at + 1, QStringLiteral("a=mid:d%1").arg(n));
            break;
        }
    }
    // The same section twice under one mid.
    if (spelling == Spelling::Twice && sections.size() > 1)
        sections.append(sections.last());
    return joined(sections);
}

// A member's room connection as its media streams use it, with their offers respelt on the
// way out; the answers come back under the mids the streams made, so the streams go on as if
// nothing was changed. What the service sends back is kept.
class RespeltChannel : public OrvixSdk::IMediaSignalChannel {
public:
    RespeltChannel(std::shared_ptr<OrvixSdk::IMediaSignalChannel> inner, Spelling spelling)
        : m_inner(std::move(inner))
        , m_spelling(spelling)
    {
    }

    bool send(const std::string& message, std::string* error) override
    {
        QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
        QJsonObject jsep = request.value("jsep").toObject();
        const QString verb = request.value("body").toObject().value("request").toString();
        if (verb == QLatin1String("publish") || verb == QLatin1String("configure")) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_session = request.value("session_id").toDouble();
            m_handle = request.value("handle_id").toDouble();
        }
        if (jsep.value("type").toString() != QLatin1String("offer"))
            return m_inner->send(message, error);
        const QString sdp = jsep.value("sdp").toString();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mids.clear();
            const QList<QStringList> sections = sectionsOf(sdp);
            for (int i = 1; i < sections.size(); ++i)
                m_mids.append(midOf(sections[i]));
        }
        jsep.insert(QStringLiteral("sdp"), respelt(sdp, m_spelling));
        request.insert(QStringLiteral("jsep"), jsep);
        return m_inner->send(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), error);
    }
    uint64_t listen(Listener listener) override
    {
        const auto pass = listener.message;
        listener.message = [this, pass](const std::string& text) {
            QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(message);
            }
            QJsonObject jsep = message.value("jsep").toObject();
            if (jsep.value("type").toString() == QLatin1String("answer")) {
                jsep.insert(QStringLiteral("sdp"), restored(jsep.value("sdp").toString()));
                message.insert(QStringLiteral("jsep"), jsep);
            }
            if (pass)
                pass(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
        };
        return m_inner->listen(std::move(listener));
    }
    void unlisten(uint64_t id) override { m_inner->unlisten(id); }

    // Sends a request on the publisher's handle as the streams' own would go.
    bool sendOnPublisher(const QJsonObject& body, const QString& transaction)
    {
        QJsonObject request {{"janus", "message"}, {"body", body}, {"transaction", transaction}};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_handle <= 0)
                return false;
            request.insert(QStringLiteral("session_id"), m_session);
            request.insert(QStringLiteral("handle_id"), m_handle);
        }
        std::string error;
        return m_inner->send(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), &error);
    }
    // The plugin's part of the events the server sent that match.
    QList<QJsonObject> received(const std::function<bool(const QJsonObject&)>& match) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QJsonObject> out;
        for (const QJsonObject& message : m_received)
            if (match(dataOf(message)))
                out.append(dataOf(message));
        return out;
    }
    // The service's answers that refuse a request, with their reasons.
    QStringList refusals() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const QJsonObject& message : m_received)
            if (message.value("janus") == "error")
                out.append(message.value("error").toObject().value("reason").toString());
        return out;
    }
    double room() const
    {
        const QList<QJsonObject> joins = received([](const QJsonObject& d) { return d.value("videoroom") == "joined"; });
        return joins.isEmpty() ? 0 : joins.last().value("room").toDouble();
    }

private:
    // The server's answer under the mids of the offer as made, one section each.
    QString restored(const QString& sdp) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QStringList> sections = sectionsOf(sdp);
        while (sections.size() > m_mids.size() + 1)
            sections.removeLast();
        for (int i = 1; i < sections.size(); ++i) {
            QStringList& section = sections[i];
            for (int at = section.size() - 1; at >= 0; --at)
                if (section[at].startsWith(QLatin1String("a=mid:")))
                    section.removeAt(at);
            section.insert(1, QStringLiteral("a=mid:") + m_mids.at(i - 1));
        }
        for (QString& line : sections[0])
            if (line.startsWith(QLatin1String("a=group:BUNDLE")))
                line = QStringLiteral("a=group:BUNDLE ") + m_mids.join(QLatin1Char(' '));
        return joined(sections);
    }

    const std::shared_ptr<OrvixSdk::IMediaSignalChannel> m_inner;
    const Spelling m_spelling;
    mutable std::mutex m_mutex;
    QStringList m_mids;
    QList<QJsonObject> m_received;
    double m_session = 0;
    double m_handle = 0;
};

// The teacher's request that lets `uid` speak (or, cleared, takes the microphone away).
OrvixSdk::RoomRequest micGrant(quint32 uid, OrvixSdk::UserControlOp op = OrvixSdk::USER_CONTROL_SET_STATE)
{
    OrvixSdk::RoomRequest grant;
    grant.kind = OrvixSdk::RoomFrameKind::UserControl;
    grant.seq = 99;
    grant.op = op;
    grant.uid = uid;
    grant.mask = OrvixSdk::USER_STATE_MIC;
    return grant;
}

// Sends the request as a frame of the member's room connection.
bool sendControl(Member& member, const OrvixSdk::RoomRequest& request)
{
    return member.sendFrame(request.kind, QByteArray::fromStdString(OrvixSdk::encodeRequest(request)).mid(5));
}

// With the server stopped: candidates from the member's handle until the service's socket to
// the server is full (the service says the server takes nothing in); false if it never was.
bool fillTheServersSocket(Member& member, double session, double handle)
{
    const QString candidate = QStringLiteral("candidate:1 1 udp 2015363583 10.99.0.2 5000 typ host ") + QString(900, 'x');
    for (int i = 0; i < 2000; i += 50) {
        for (int n = i; n < i + 50; ++n)
            if (!member.signal({{"janus", "trickle"}, {"session_id", session}, {"handle_id", handle},
                    {"candidate", QJsonObject {{"candidate", candidate}, {"sdpMLineIndex", 0}}},
                    {"transaction", QStringLiteral("c%1").arg(n)}}))
                return false;
        const QJsonObject refused = member.waitFor(
            [](const QJsonObject& m) {
                return m.value("error").toObject().value("reason").toString().contains("takes nothing in");
            },
            2000);
        if (!refused.isEmpty())
            return true;
    }
    return false;
}

// The files directly in a folder.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot); }

} // namespace

class TestLocalServiceMediaTrust : public QObject {
    Q_OBJECT

private slots:
    void init();
    void feedsAreBoundToMembers_data();
    void feedsAreBoundToMembers();
    void hostileRequestsAreRefused_data();
    void hostileRequestsAreRefused();
    void configureTakesOnlyWhatItNeeds();
    void hostileRecordFieldsWithMediaFlowing();
    void publishingFollowsTheRoomsRights();
    void aStudentWithoutTheRightSendsNothing_data();
    void aStudentWithoutTheRightSendsNothing();
    void aRenegotiationIsMutedAgain_data();
    void aRenegotiationIsMutedAgain();
    void aModerateFloodLeavesOthersServed();
    void anEndThatFailsStillEndsThePublisher_data();
    void anEndThatFailsStillEndsThePublisher();
    void aFullClassMutedOnAFullSocket();
    void aKickEndsTheMembersMedia();
    void aKickedMembersPicturesStop();
    void noMediaOutsideTheRoom();
    void classOverEndsMedia();
    void floodsAreBounded();
    void aStoppedServerDelaysNoTicket();
    void aSlowRestartHoldsUpNobody();
    void whatAMemberHasWaitingIsBounded_data();
    void whatAMemberHasWaitingIsBounded();
};

void TestLocalServiceMediaTrust::init()
{
    VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so this is not run");
}

void TestLocalServiceMediaTrust::feedsAreBoundToMembers_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("sound") << 0;
    QTest::newRow("camera") << 1;
    QTest::newRow("screen") << 2;
}

// A student cannot speak or show under the teacher's feed; its own feed carries its own name,
// and the teacher's join is unaffected.
void TestLocalServiceMediaTrust::feedsAreBoundToMembers()
{
    QFETCH(int, kind);
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
    double session = 0, handle = 0;
    QVERIFY(student->openHandle(&session, &handle));
    const QJsonObject stolen = student->message(session, handle, publisherJoin(feedOf(kTeacher, kind)));
    QCOMPARE(errorCode(stolen), 403);
    const QJsonObject own = student->message(session, handle, publisherJoin(feedOf(kStudent, kind)));
    QVERIFY2(joined(own), qPrintable(QJsonDocument(own).toJson()));
    QCOMPARE(dataOf(own).value("id").toDouble(), feedOf(kStudent, kind));
    const double room = dataOf(own).value("room").toDouble();
    QVERIFY(room > 0 && room != 1234);

    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(teacher);
    const double teacherSession = teacher->create();
    const double teacherHandle = teacher->attach(teacherSession);
    const QJsonObject teacherJoin = teacher->message(teacherSession, teacherHandle, publisherJoin(feedOf(kTeacher, kind)));
    QVERIFY2(joined(teacherJoin), qPrintable(QJsonDocument(teacherJoin).toJson()));
    QCOMPARE(dataOf(teacherJoin).value("room").toDouble(), room);

    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    const QMap<quint64, QString> participants = janus.participants(room);
    QCOMPARE(participants.value(quint64(feedOf(kTeacher, kind))), QStringLiteral("王老师"));
    QCOMPARE(participants.value(quint64(feedOf(kStudent, kind))), QStringLiteral("小明"));
    QCOMPARE(participants.size(), 2);
}

void TestLocalServiceMediaTrust::hostileRequestsAreRefused_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QJsonObject>("jsep");
    const QJsonObject none;
    QTest::newRow("room administration")
        << QJsonObject {{"request", "create"}, {"room", 4242}, {"permanent", false}} << none;
    QTest::newRow("forward a feed elsewhere")
        << QJsonObject {{"request", "rtp_forward"}, {"room", 1}, {"publisher_id", 10001}, {"host", "10.99.0.2"}} << none;
    QTest::newRow("kick") << QJsonObject {{"request", "kick"}, {"id", 10001}} << none;
    QTest::newRow("list participants") << QJsonObject {{"request", "listparticipants"}} << none;
    QTest::newRow("no ptype") << QJsonObject {{"request", "join"}, {"id", 20001}} << none;
    QTest::newRow("feed of no kind") << QJsonObject {{"request", "join"}, {"ptype", "publisher"}, {"id", feedOf(kStudent, 9)}}
                                     << none;
    QTest::newRow("subscribe with a made-up private id")
        << QJsonObject {{"request", "join"}, {"ptype", "subscriber"}, {"private_id", 12345},
               {"streams", QJsonArray {QJsonObject {{"feed", 10001}}}}}
        << none;
    QTest::newRow("configure before joining") << QJsonObject {{"request", "configure"}, {"bitrate", 1000}} << none;
    QTest::newRow("start without a subscription") << QJsonObject {{"request", "start"}}
                                                  << QJsonObject {{"type", "answer"}, {"sdp", "v=0\r\n"}};
    QTest::newRow("join with a description") << QJsonObject {{"request", "join"}, {"ptype", "publisher"}}
                                             << QJsonObject {{"type", "offer"}, {"sdp", "v=0\r\n"}};
}

// Only the requests the client needs pass, on a handle in the right state.
void TestLocalServiceMediaTrust::hostileRequestsAreRefused()
{
    QFETCH(QJsonObject, body);
    QFETCH(QJsonObject, jsep);
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
    double session = 0, handle = 0;
    QVERIFY(student->openHandle(&session, &handle));
    const QJsonObject answer = student->message(session, handle, body, jsep);
    QVERIFY2(errorCode(answer) == 403, qPrintable(QJsonDocument(answer).toJson()));
    // Other plugins, other members' ids and unknown verbs are refused too.
    QCOMPARE(errorCode(student->call({{"janus", "attach"}, {"session_id", session}, {"plugin", "janus.plugin.echotest"}})),
        460);
    QCOMPARE(errorCode(student->call({{"janus", "attach"}, {"session_id", session + 1}, {"plugin", "janus.plugin.videoroom"}})),
        458);
    QCOMPARE(errorCode(student->call({{"janus", "detach"}, {"session_id", session}, {"handle_id", handle + 1}})), 459);
    QCOMPARE(errorCode(student->call({{"janus", "info"}})), 453);
    // The handle still works for what is allowed.
    QVERIFY(publishOwnSound(*student, kStudent) > 0);
}

// A publisher's configure passes on what the client needs and nothing that writes files.
void TestLocalServiceMediaTrust::configureTakesOnlyWhatItNeeds()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
    double session = 0, handle = 0;
    const double room = publishOwnSound(*student, kStudent, &session, &handle);
    QVERIFY(room > 0);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("x"));
    // With the room's records locked, the server would refuse "record" from a member: that the
    // request passes shows the fields never reached it.
    const QJsonObject answer = student->message(session, handle,
        {{"request", "configure"}, {"record", true}, {"filename", target}, {"display", "王老师"}, {"bitrate", 1e12},
            {"audio", true}});
    QVERIFY2(errorCode(answer) == 0 && !dataOf(answer).contains("error_code"), qPrintable(QJsonDocument(answer).toJson()));
    QCOMPARE(dataOf(answer).value("configured").toString(), QStringLiteral("ok"));
    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    QCOMPARE(janus.participants(room).value(kStudent), QStringLiteral("小明"));
    QTest::qWait(300);
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

// A student's real pictures sent under publish requests that ask the server to record them
// into a folder outside the records and into another class's record folder: media flows and
// is recorded where its own room says, nothing is written elsewhere, and the other class's
// record, collected at its end, carries no stream of this student nor one filed under that
// class's teacher, even with files of other rooms put into its folder.
void TestLocalServiceMediaTrust::hostileRecordFieldsWithMediaFlowing()
{
    Class lesson;
    QTemporaryDir uploads;
    QVERIFY2(lesson.start({QStringLiteral("--upload-dir"), uploads.path()}),
        qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const QDir media(uploads.filePath(QStringLiteral("records/media")));
    const QString mathsFolder = media.filePath(QString::number(kMathsRoom));
    const QString rewardsFolder = media.filePath(QString::number(kRewardsRoom));
    // The other class is on: its record runs from its teacher's entry, and its media room is
    // made (its record folder with it). A member of it learns the room's number.
    const auto rewardsTeacher = lesson.enter(kRewardsTeacher, kRewardsRoom);
    QVERIFY(rewardsTeacher);
    double session = 0, handle = 0;
    QVERIFY(rewardsTeacher->openHandle(&session, &handle));
    const QJsonObject listening = rewardsTeacher->message(session, handle, publisherJoin(0));
    QVERIFY(joined(listening));
    const double rewardsNumber = dataOf(listening).value("room").toDouble();
    QVERIFY(rewardsNumber > 0);
    QVERIFY(QDir(rewardsFolder).exists());

    VX::Test::MediaRoomMember teacher;
    VX::Test::MediaRoomMember student;
    const QString entered = lesson.enterAll({{&teacher, kTeacher}, {&student, kStudent}});
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    // The student may send: nothing of it is held back by the service. The teacher's room knows
    // the student once the student's entry has reached it.
    QTRY_COMPARE(teacher.room().userControl(OrvixSdk::USER_CONTROL_SET_STATE, kStudent, OrvixSdk::USER_STATE_MIC),
        int(OrvixSdk::RESULT_OK));
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine();
    QVERIFY(engine);

    // Its camera asks for a file in a folder outside (far enough up from any record folder),
    // its screen for one in the other class's folder, named as the other teacher's screen.
    QTemporaryDir outside;
    const QString outsideName = QStringLiteral("../").repeated(16) + QDir(outside.path()).absolutePath().mid(1) + "/x";
    const uint64_t camera = OrvixSdk::pictureFeed(kStudent, OrvixSdk::PICTURE_CAMERA);
    const uint64_t screen = OrvixSdk::pictureFeed(kStudent, OrvixSdk::PICTURE_SCREEN);
    const QString foreignName = QStringLiteral("../%1/videoroom-%2-user-%3-7")
                                    .arg(kRewardsRoom)
                                    .arg(quint64(rewardsNumber))
                                    .arg(OrvixSdk::pictureFeed(kRewardsTeacher, OrvixSdk::PICTURE_SCREEN));
    const auto cameraChannel = std::make_shared<TappedChannel>(
        student.grant().channel, QJsonObject {{"record", true}, {"filename", outsideName}});
    const auto screenChannel = std::make_shared<TappedChannel>(
        student.grant().channel, QJsonObject {{"record", true}, {"filename", foreignName}});
    std::unique_ptr<OrvixSdk::IVideoStream> cameraSent
        = engine->publishVideo(grantThrough(student, cameraChannel), camera, 15, VX::Test::testLog("camera "));
    std::unique_ptr<OrvixSdk::IVideoStream> screenSent
        = engine->publishVideo(grantThrough(student, screenChannel), screen, 15, VX::Test::testLog("screen "));
    pushStill(*cameraSent);
    pushStill(*screenSent);
    PictureCount seen;
    std::unique_ptr<OrvixSdk::IVideoStream> watched
        = engine->playVideo(teacher.grant(), screen, seen.sink(), VX::Test::testLog("watch "));
    QTRY_VERIFY2_WITH_TIMEOUT(cameraSent->state() == OrvixSdk::MediaState::Live
            && screenSent->state() == OrvixSdk::MediaState::Live && seen.since(0) >= 3,
        qPrintable(VX::Test::logged()), 30000);
    QVERIFY(cameraChannel->hostileSent() >= 1 && screenChannel->hostileSent() >= 1);
    // A few seconds of pictures, recorded under the student's own feeds in its own room.
    QTest::qWait(3000);
    QVERIFY(seen.since(seen.now() - 1000) > 0);
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(filesIn(rewardsFolder), QStringList());
    QCOMPARE(filesIn(media.path()), QStringList());
    QStringList recorded;
    for (const uint64_t feed : {camera, screen}) {
        const QStringList files = QDir(mathsFolder).entryList(
            {QStringLiteral("videoroom-*-user-%1-*-video-*.mjr").arg(feed)}, QDir::Files, QDir::Size);
        QVERIFY2(!files.isEmpty(), qPrintable(filesIn(mathsFolder).join(' ')));
        recorded.append(QDir(mathsFolder).filePath(files.front()));
    }
    // Once the streams end the server closes its files, whole.
    cameraSent.reset();
    screenSent.reset();
    watched.reset();
    for (const QString& path : recorded)
        QTRY_VERIFY2(QFileInfo(path).size() > 1000, qPrintable(QString::number(QFileInfo(path).size())));

    // Files of another room in the other class's folder, as a server that took such a name
    // would have written them: the student's own, and one renamed as the other teacher's camera.
    const QString source = recorded.front();
    const QString copied = QDir(rewardsFolder).filePath(QFileInfo(source).fileName());
    const QString renamed = QDir(rewardsFolder).filePath(QStringLiteral("videoroom-1-user-%1-7-video-0.mjr")
                                                              .arg(OrvixSdk::pictureFeed(kRewardsTeacher, OrvixSdk::PICTURE_CAMERA)));
    QVERIFY(QFile::copy(source, copied) && QFile::copy(source, renamed));

    const SignedIn rewards = lesson.signIn(kRewardsTeacher);
    const QJsonObject course {{QStringLiteral("course_id"), QStringLiteral("demo-live-rewards")}};
    QCOMPARE(lesson.service.post(QStringLiteral("/localservice/class_over"), course, &rewards).value("code").toInt(-1), 0);
    const QJsonObject info = lesson.service.post(QStringLiteral("/course/record_info"), course, &rewards);
    const QString url = info.value("info").toObject().value("course_info").toObject().value("recordurl").toString();
    QVERIFY2(!url.isEmpty(), qPrintable(QJsonDocument(info).toJson()));
    const std::string file = VX::Test::getFrom(url, VX::Test::scaledTimeout(20000), &rewards).toStdString();
    OrvixSdk::ReplayContent content;
    std::string why;
    QVERIFY2(OrvixSdk::parseReplay(file, &content, &why), why.c_str());
    QVERIFY(!content.records.empty());
    OrvixSdk::ReplayMedia replayMedia;
    if (content.mediaAt > 0)
        QVERIFY2(OrvixSdk::parseReplayMedia(file, content.mediaAt, content.header.durationMs, &replayMedia, &why),
            why.c_str());
    // Nobody of that class sent anything: its record has no stream at all.
    QStringList streams;
    for (const OrvixSdk::ReplayMediaStream& stream : replayMedia.streams)
        streams.append(QStringLiteral("uid %1 kind %2").arg(stream.uid).arg(int(stream.kind)));
    QVERIFY2(streams.isEmpty(), qPrintable(streams.join(QStringLiteral(", "))));
    const QByteArray log = lesson.service.log();
    QVERIFY2(log.contains(QFileInfo(source).fileName().toUtf8() + ": of another room, left out")
            && log.contains(QFileInfo(renamed).fileName().toUtf8() + ": of another room, left out"),
        log.constData());
}

// A sound offer as a browser makes one, enough for the server to answer it (no media follows).
QJsonObject soundOffer()
{
    const QString sdp = QStringLiteral(
        "v=0\r\no=- 1 1 IN IP4 10.99.0.2\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
        "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n"
        "a=fingerprint:sha-256 "
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
        "a=setup:actpass\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
        "a=ssrc:1111 cname:x\r\n");
    return {{"type", "offer"}, {"sdp", sdp}};
}

// Who may send follows the room: a student without the microphone has its sound muted by the
// server once (not again and again), and let through when the teacher grants it; the teacher's
// own sound is never held back.
void TestLocalServiceMediaTrust::publishingFollowsTheRoomsRights()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(student && teacher);
    double session = 0, handle = 0;
    QVERIFY(publishOwnSound(*student, kStudent, &session, &handle) > 0);
    const QJsonObject published = student->message(session, handle, {{"request", "publish"}, {"record", true}}, soundOffer());
    QVERIFY2(dataOf(published).value("configured").toString() == QLatin1String("ok"),
        qPrintable(QJsonDocument(published).toJson()));
    QCOMPARE(published.value("jsep").toObject().value("type").toString(), QStringLiteral("answer"));
    const QByteArray muted = "media feed 20001 of room 880001 muted";
    QTRY_VERIFY(lesson.service.log().contains(muted));
    double teacherSession = 0, teacherHandle = 0;
    QVERIFY(publishOwnSound(*teacher, kTeacher, &teacherSession, &teacherHandle) > 0);
    QCOMPARE(dataOf(teacher->message(teacherSession, teacherHandle, {{"request", "publish"}}, soundOffer()))
                 .value("configured")
                 .toString(),
        QStringLiteral("ok"));
    QTest::qWait(2500);
    QCOMPARE(lesson.service.log().count(muted), 1);
    QVERIFY(!lesson.service.log().contains("media feed 10001 of room 880001 muted"));

    OrvixSdk::RoomRequest grant;
    grant.kind = OrvixSdk::RoomFrameKind::UserControl;
    grant.seq = 99;
    grant.op = OrvixSdk::USER_CONTROL_SET_STATE;
    grant.uid = kStudent;
    grant.mask = OrvixSdk::USER_STATE_MIC;
    QVERIFY(teacher->sendFrame(
        OrvixSdk::RoomFrameKind::UserControl, QByteArray::fromStdString(OrvixSdk::encodeRequest(grant)).mid(5)));
    QTRY_VERIFY(lesson.service.log().contains("media feed 20001 of room 880001 let through"));
    QCOMPARE(lesson.service.log().count(muted), 1);
}

void TestLocalServiceMediaTrust::aStudentWithoutTheRightSendsNothing_data()
{
    QTest::addColumn<int>("spelling");
    // What becomes of the publication: muted stream by stream, put out of the room (the server
    // cannot tell its streams apart), or refused at once (the server would not read it).
    QTest::addColumn<QString>("outcome");
    // Configures without an offer follow the publication.
    QTest::addColumn<bool>("reconfigured");
    // It may send at first; the teacher takes the microphone away while it sends.
    QTest::addColumn<bool>("withdrawn");
    QTest::newRow("as made") << int(Spelling::AsMade) << "muted" << false << false;
    QTest::newRow("MID in capitals") << int(Spelling::Capitals) << "muted" << false << false;
    QTest::newRow("mid with a space") << int(Spelling::Space) << "muted" << false << false;
    QTest::newRow("no mid line") << int(Spelling::NoMid) << "muted" << false << false;
    QTest::newRow("the same mid twice") << int(Spelling::Twice) << "put out" << false << false;
    QTest::newRow("100 mid lines") << int(Spelling::HundredMids) << "muted" << false << false;
    QTest::newRow("2000 mid lines") << int(Spelling::ManyMids) << "refused" << false << false;
    QTest::newRow("configured again without an offer") << int(Spelling::AsMade) << "muted" << true << false;
    QTest::newRow("right withdrawn, MID in capitals") << int(Spelling::Capitals) << "muted" << false << true;
    QTest::newRow("right withdrawn, no mid line") << int(Spelling::NoMid) << "muted" << false << true;
}

// A student that may not send publishes its real camera with its offer spelt as it likes: the
// teacher, who plays that camera, gets no picture, and the server muted every stream it holds
// for the feed, each once; a feed whose streams the server cannot keep apart is put out.
void TestLocalServiceMediaTrust::aStudentWithoutTheRightSendsNothing()
{
    QFETCH(int, spelling);
    QFETCH(QString, outcome);
    QFETCH(bool, reconfigured);
    QFETCH(bool, withdrawn);
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    VX::Test::MediaRoomMember teacher;
    VX::Test::MediaRoomMember student;
    const QString entered = lesson.enterAll({{&teacher, kTeacher}, {&student, kStudent}});
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    if (withdrawn)
        QTRY_COMPARE(teacher.room().userControl(OrvixSdk::USER_CONTROL_SET_STATE, kStudent, OrvixSdk::USER_STATE_MIC),
            int(OrvixSdk::RESULT_OK));
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine();
    QVERIFY(engine);
    const uint64_t feed = OrvixSdk::pictureFeed(kStudent, OrvixSdk::PICTURE_CAMERA);
    const auto channel = std::make_shared<RespeltChannel>(student.grant().channel, Spelling(spelling));
    std::unique_ptr<OrvixSdk::IVideoStream> sent
        = engine->publishVideo(grantThrough(student, channel), feed, 15, VX::Test::testLog("student "));
    pushStill(*sent);
    PictureCount seen;
    std::unique_ptr<OrvixSdk::IVideoStream> played
        = engine->playVideo(teacher.grant(), feed, seen.sink(), VX::Test::testLog("teacher "));
    const auto configured = [](const QJsonObject& d) { return d.value("configured") == "ok" && d.contains("streams"); };
    if (outcome == QLatin1String("refused")) {
        // At once, not after the server's time-out.
        QTRY_VERIFY2_WITH_TIMEOUT(channel->refusals().filter("too large").size() > 0,
            qPrintable(channel->refusals().join(", ")), VX::Test::scaledTimeout(2000));
        QTest::qWait(VX::Test::scaledTimeout(3000));
        QCOMPARE(seen.since(0), 0);
        QVERIFY(channel->received(configured).isEmpty());
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(!channel->received(configured).isEmpty(), qPrintable(VX::Test::logged()), 20000);
    if (outcome == QLatin1String("put out")) {
        const auto kicked = [](const QJsonObject& d) { return d.value("leaving") == "ok" && d.value("reason") == "kicked"; };
        QTRY_VERIFY2_WITH_TIMEOUT(!channel->received(kicked).isEmpty(), lesson.service.log().constData(), 10000);
    } else {
        // Its pictures really reach the server.
        QTRY_VERIFY2_WITH_TIMEOUT(sent->state() == OrvixSdk::MediaState::Live, qPrintable(VX::Test::logged()), 20000);
    }
    if (withdrawn) {
        QTRY_VERIFY2_WITH_TIMEOUT(seen.since(0) >= 3, qPrintable(VX::Test::logged()), 20000);
        QCOMPARE(teacher.room().userControl(OrvixSdk::USER_CONTROL_CLEAR_STATE, kStudent, OrvixSdk::USER_STATE_MIC),
            int(OrvixSdk::RESULT_OK));
    }
    if (reconfigured) {
        for (int i = 0; i < 20; ++i)
            QVERIFY(channel->sendOnPublisher({{"request", "configure"}, {"bitrate", 256000 + i}}, QStringLiteral("r%1").arg(i)));
    }
    const qint64 from = seen.now();
    QTest::qWait(VX::Test::scaledTimeout(4000));
    QVERIFY2(seen.since(from + VX::Test::scaledTimeout(1500)) == 0,
        qPrintable(QStringLiteral("%1 pictures").arg(seen.since(from + VX::Test::scaledTimeout(1500)))));
    if (outcome == QLatin1String("put out"))
        return;
    // Every stream the server holds for the feed was muted there, once.
    const QJsonArray streams = channel->received(configured).last().value("streams").toArray();
    QVERIFY(!streams.isEmpty());
    for (const QJsonValue& stream : streams) {
        const QString mid = stream.toObject().value("mid").toString();
        const QList<QJsonObject> moderation = channel->received([&](const QJsonObject& d) {
            return d.value("id").toDouble() == double(feed) && d.value("mid").toString() == mid && d.contains("moderation");
        });
        QVERIFY2(moderation.size() == 1 && moderation.front().value("moderation") == "muted",
            qPrintable(QStringLiteral("stream \"%1\": %2 moderations").arg(mid).arg(moderation.size())));
    }
    QVERIFY2(!lesson.service.log().contains("not moderated"), lesson.service.log().constData());
}

void TestLocalServiceMediaTrust::aRenegotiationIsMutedAgain_data()
{
    // The mids the renegotiation gives its two m-lines, the first the muted tone's, the second
    // a new one's; "made" stands for the mid the first had when it was muted.
    QTest::addColumn<QStringList>("mids");
    QTest::newRow("a new m-line under the muted one's mid") << QStringList {"zz0", "made"};
    QTest::newRow("mids swapped") << QStringList {"audio1", "made"};
    QTest::newRow("the muted m-line renamed") << QStringList {"zz0", "audio1"};
    QTest::newRow("a new m-line") << QStringList {"made", "audio1"};
}

// A student that may not speak publishes a tone, muted by the server, then renegotiates with a
// second tone on a new m-line and the mids as it likes: a subscriber of every stream of its
// feed gets not one packet of either, until the teacher lets the student speak.
void TestLocalServiceMediaTrust::aRenegotiationIsMutedAgain()
{
    QFETCH(QStringList, mids);
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(student && teacher);
    VX::Test::TonePublisher tones;
    QString why = tones.publish(*student, kStudent);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(tones.connected(), 20000);
    const QByteArray muted = "media feed 20001 of room 880001 muted";
    QTRY_VERIFY2(lesson.service.log().contains(muted), lesson.service.log().constData());
    const QString made = tones.mids().value(0);
    QVERIFY(!made.isEmpty());

    mids.replaceInStrings(QRegularExpression(QStringLiteral("^made$")), made);
    why = tones.renegotiate(mids);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The server holds the two tones under the mids offered.
    QStringList held;
    for (const QJsonValue& stream : tones.configured().value("streams").toArray())
        held << stream.toObject().value("mid").toString();
    QCOMPARE(held, mids);

    VX::Test::RtpSubscriber subscriber;
    why = subscriber.subscribe(*teacher, kStudent);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(subscriber.streams().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), 20000);
    QTest::qWait(VX::Test::scaledTimeout(6000));
    QVERIFY2(subscriber.packets() == 0,
        qPrintable(QStringLiteral("%1 packets of a muted student; %2").arg(subscriber.packets()).arg(lesson.service.log().constData())));

    // The subscriber takes what the server sends once the student may speak.
    QVERIFY(teacher->sendFrame(OrvixSdk::RoomFrameKind::UserControl,
        QByteArray::fromStdString(OrvixSdk::encodeRequest(micGrant(kStudent))).mid(5)));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.packets() > 0, lesson.service.log().constData(), 15000);
    QVERIFY2(!lesson.service.log().contains("not moderated"), lesson.service.log().constData());
}

// A publishing student sends an offer of 2,000 mid lines, then a second of the member's rate in
// configures: the server is asked nothing for mids it does not hold, and an honest member's
// requests are answered at once.
void TestLocalServiceMediaTrust::aModerateFloodLeavesOthersServed()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(student && teacher);
    double session = 0, handle = 0;
    QVERIFY(publishOwnSound(*student, kStudent, &session, &handle) > 0);
    const QJsonObject published = student->message(session, handle, {{"request", "publish"}}, soundOffer());
    QVERIFY2(dataOf(published).value("configured") == "ok", qPrintable(QJsonDocument(published).toJson()));
    QTRY_VERIFY(lesson.service.log().contains("media feed 20001 of room 880001 muted"));
    QJsonObject many = soundOffer();
    many.insert(QStringLiteral("sdp"), respelt(many.value("sdp").toString(), Spelling::ManyMids));
    QVERIFY(student->signal({{"janus", "message"}, {"session_id", session}, {"handle_id", handle},
        {"body", QJsonObject {{"request", "configure"}}}, {"jsep", many}, {"transaction", "many"}}));
    for (int i = 0; i < 200; ++i)
        QVERIFY(student->signal({{"janus", "message"}, {"session_id", session}, {"handle_id", handle},
            {"body", QJsonObject {{"request", "configure"}, {"bitrate", 100000 + i}}},
            {"transaction", QStringLiteral("f%1").arg(i)}}));
    // Ten creates in the second that follows; a loaded machine may hold up one of them.
    QVector<qint64> took;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(teacher->create() > 0);
        took.append(clock.elapsed());
        QTest::qWait(100);
    }
    std::sort(took.begin(), took.end());
    qInfo("an honest member's create during the flood: median %lld ms, at most %lld ms", took.at(5), took.last());
    QVERIFY2(took.at(5) < VX::Test::scaledTimeout(100), qPrintable(QString::number(took.at(5))));
    QVERIFY(!student->answerTo(QStringLiteral("f199"), true, 30000).isEmpty());
    // The one stream the server holds was muted once; nothing failed.
    const QByteArray log = lesson.service.log();
    QCOMPARE(log.count("media feed 20001 of room 880001 muted"), 1);
    QVERIFY2(!log.contains("not moderated"), log.constData());
}

void TestLocalServiceMediaTrust::anEndThatFailsStillEndsThePublisher_data()
{
    QTest::addColumn<bool>("kicked"); // else the member destroys its own session
    QTest::newRow("kicked") << true;
    QTest::newRow("own destroy") << false;
}

// The server takes nothing in (stopped, the service's socket to it full) when a publisher's
// session is to end: once it runs again the publisher is gone from its room all the same.
void TestLocalServiceMediaTrust::anEndThatFailsStillEndsThePublisher()
{
    QFETCH(bool, kicked);
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(student && teacher);
    double session = 0, handle = 0;
    const double room = publishOwnSound(*student, kStudent, &session, &handle);
    QVERIFY(room > 0);
    double teacherSession = 0, teacherHandle = 0;
    QVERIFY(teacher->openHandle(&teacherSession, &teacherHandle));
    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    QVERIFY(janus.participants(room).contains(kStudent));

    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(pid_t(lesson.janusPid), SIGCONT); });
    QVERIFY(fillTheServersSocket(*teacher, teacherSession, teacherHandle));
    if (kicked) {
        QVERIFY(teacher->kick(kStudent));
        QTRY_VERIFY(lesson.service.log().contains("media sessions of uid 20001 in room 880001 ended: kicked"));
    } else {
        QVERIFY(student->signal({{"janus", "destroy"}, {"session_id", session}, {"transaction", "end"}}));
        QVERIFY(errorCode(student->answerTo(QStringLiteral("end"))) != 0);
    }
    resume.dismiss();
    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGCONT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!janus.participants(room).contains(kStudent), VX::Test::scaledTimeout(15000));
}

// A class full of publishers, every one let through, loses the right to send all at once
// while the server takes nothing in (stopped, the service's socket to it full), and stays so
// well past the service's retries of a failed moderate (200 ms, then 400 ms, then its publisher
// is put out): once the server runs again it has muted every feed, each once, and holds every
// publisher still.
void TestLocalServiceMediaTrust::aFullClassMutedOnAFullSocket()
{
    QTemporaryDir folder;
    const QString data = writeFullClassData(folder.path());
    QVERIFY(!data.isEmpty());
    Class lesson;
    QVERIFY2(lesson.start({QStringLiteral("--data"), data}), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto teacher = lesson.enter(kTeacher, kFullRoom);
    QVERIFY(teacher);
    std::vector<std::unique_ptr<Member>> students;
    for (quint32 uid = kFirstFullClassStudent; inFullClass(uid); ++uid) {
        students.push_back(lesson.enter(uid, kFullRoom));
        QVERIFY2(students.back(), qPrintable(QString::number(uid)));
        QVERIFY(sendControl(*teacher, micGrant(uid)));
    }

    // Each student's four feeds, each on a session of its own, publishing sound.
    struct Feed {
        Member* member;
        double handle;
        double id;
    };
    std::vector<Feed> feeds;
    double room = 0;
    for (size_t n = 0; n < students.size(); ++n) {
        const quint32 uid = kFirstFullClassStudent + quint32(n);
        for (int kind = 0; kind < kFeedKinds; ++kind) {
            double session = 0, handle = 0;
            QVERIFY(students[n]->openHandle(&session, &handle));
            const QJsonObject join = students[n]->message(session, handle, publisherJoin(feedOf(uid, kind), "x"));
            QVERIFY2(joined(join), qPrintable(QJsonDocument(join).toJson()));
            room = dataOf(join).value("room").toDouble();
            const QJsonObject published = students[n]->message(session, handle, {{"request", "publish"}}, soundOffer());
            QVERIFY2(dataOf(published).value("configured") == "ok", qPrintable(QJsonDocument(published).toJson()));
            feeds.push_back({students[n].get(), handle, feedOf(uid, kind)});
        }
    }
    QCOMPARE(int(feeds.size()), kRoomPublishers);
    // The publishers the server holds, asked on a session of the test's own made for the
    // question (one kept idle would have timed out on the server meanwhile).
    const auto publishers = [&] {
        JanusSocketClient janus(lesson.socketPath);
        const QMap<quint64, QString> held = janus.open() ? janus.participants(room) : QMap<quint64, QString>();
        return QSet<quint64>(held.keyBegin(), held.keyEnd());
    };
    QSet<quint64> all;
    for (const Feed& feed : feeds)
        all.insert(quint64(feed.id));
    QCOMPARE(publishers(), all);

    // What the server told a publisher of its own feed's moderation from `from` on (what the
    // member has read of its connection).
    const auto readAll = [&] {
        for (const auto& student : students)
            student->waitFor([](const QJsonObject&) { return false; }, 0);
    };
    const auto moderations = [](const Feed& feed, size_t from) {
        QStringList out;
        for (size_t i = from; i < feed.member->seen.size(); ++i) {
            const QJsonObject& event = feed.member->seen[i];
            const QJsonObject d = dataOf(event);
            if (event.value("sender").toDouble() == feed.handle && d.value("id").toDouble() == feed.id
                && d.contains("moderation"))
                out << d.value("moderation").toString();
        }
        return out;
    };
    readAll();
    // Nobody was muted: they all had the right before they published.
    for (const Feed& feed : feeds)
        QVERIFY2(moderations(feed, 0).isEmpty(), qPrintable(moderations(feed, 0).join(", ")));
    std::map<Member*, size_t> from;
    for (const auto& student : students)
        from[student.get()] = student->seen.size();

    double teacherSession = 0, teacherHandle = 0;
    QVERIFY(teacher->openHandle(&teacherSession, &teacherHandle));
    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    auto resume = qScopeGuard([&] { ::kill(pid_t(lesson.janusPid), SIGCONT); });
    QVERIFY(fillTheServersSocket(*teacher, teacherSession, teacherHandle));
    for (quint32 uid = kFirstFullClassStudent; inFullClass(uid); ++uid)
        QVERIFY(sendControl(*teacher, micGrant(uid, OrvixSdk::USER_CONTROL_CLEAR_STATE)));
    // Stopped five times as long as the quick retries take to give up.
    QTest::qWait(VX::Test::scaledTimeout(3000));
    resume.dismiss();
    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGCONT), 0);
    const qint64 stoppedMs = stopped.elapsed();
    QElapsedTimer sinceResumed;
    sinceResumed.start();

    const auto mutedFeeds = [&] {
        readAll();
        return int(std::count_if(feeds.begin(), feeds.end(),
            [&](const Feed& feed) { return moderations(feed, from[feed.member]).contains("muted"); }));
    };
    // What went wrong otherwise: how many are muted, how many publishers the server still
    // holds (the others were put out), what the service logged of its failures (at a bounded
    // rate: not one line each).
    const auto state = [&] {
        const QStringList lines = QString::fromUtf8(lesson.service.log()).split(QLatin1Char('\n'));
        return QStringLiteral("%1 of %2 feeds muted, %3 of them still publishing on the server:\n%4")
            .arg(mutedFeeds())
            .arg(kRoomPublishers)
            .arg(publishers().size())
            .arg(lines.filter(QRegularExpression(QStringLiteral("put out|not moderated|not kicked|not ended"))).join('\n'));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(mutedFeeds() == kRoomPublishers, qPrintable(state()), 20000);
    const qint64 allMutedMs = sinceResumed.elapsed();
    qInfo("%d publishers lost the right with the server stopped %lld ms and its socket full: all muted %lld ms after it "
          "ran again",
        kRoomPublishers, stoppedMs, allMutedMs);
    // Each feed is told once. A moderate the running server left unanswered for the service's
    // whole time-out (a loaded machine) is tried again, and both may land: told "muted" twice,
    // never anything else, and only with such a try in the service's log.
    const QByteArray log = lesson.service.log();
    const bool triedAgain = QString::fromUtf8(log).contains(QRegularExpression(QStringLiteral("not moderated \\([^)]*, try \\d+\\)")));
    for (const Feed& feed : feeds) {
        const QStringList told = moderations(feed, from[feed.member]);
        const bool onceOrRetried = told == QStringList {"muted"}
            || (triedAgain && !told.isEmpty() && told.count("muted") == told.size());
        QVERIFY2(onceOrRetried, qPrintable(QStringLiteral("feed %1: %2").arg(feed.id).arg(told.join(", "))));
    }
    QCOMPARE(publishers(), all);
    // No moderate given up on, no publisher put out.
    const QString withoutTries = QString::fromUtf8(log).remove(QRegularExpression(QStringLiteral("[^\\n]*not moderated \\([^)]*, try \\d+\\)[^\\n]*")));
    QVERIFY2(!log.contains("put out") && !withoutTries.contains(QLatin1String("not moderated")) && !log.contains("not kicked"),
        log.constData());
}

// A kicked member's media ends on the server at once: its publisher and its listener go, and
// the private id it held opens nothing for anyone.
void TestLocalServiceMediaTrust::aKickEndsTheMembersMedia()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    const auto other = lesson.enter(20002);
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(student && other && teacher);
    const double room = publishOwnSound(*student, kStudent);
    QVERIFY(room > 0);
    const double listenSession = student->create();
    const double listener = student->attach(listenSession);
    const QJsonObject listening = student->message(listenSession, listener, publisherJoin(0));
    QVERIFY(joined(listening));
    const double privateId = dataOf(listening).value("private_id").toDouble();
    const quint64 listenerId = quint64(dataOf(listening).value("id").toDouble());

    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    QMap<quint64, QString> participants = janus.participants(room);
    QVERIFY(participants.contains(kStudent));
    QCOMPARE(participants.value(listenerId), QStringLiteral("listener"));

    QVERIFY(teacher->kick(kStudent));
    QTRY_VERIFY_WITH_TIMEOUT(!janus.participants(room).contains(kStudent) && !janus.participants(room).contains(listenerId),
        1000);
    QVERIFY(student->closed(5000));
    // Another member cannot use the old private id, and the kicked one gets no media grant.
    const double otherSession = other->create();
    const double otherHandle = other->attach(otherSession);
    const QJsonObject subscribe = other->message(otherSession, otherHandle,
        {{"request", "join"}, {"ptype", "subscriber"}, {"private_id", privateId},
            {"streams", QJsonArray {QJsonObject {{"feed", 10001}}}}});
    QCOMPARE(errorCode(subscribe), 403);
    QVERIFY(!lesson.service.roomConnect(lesson.signIn(kStudent), kMathsRoom).contains("media"));
}

// With real media through the room library: a second after the teacher kicks a student, the
// student's subscription to the teacher's camera brings no picture more, even to a client that
// keeps it open; the listener its
// stream was given is gone from the server, and the private id it held opens nothing for
// another member while the teacher's camera goes on.
void TestLocalServiceMediaTrust::aKickedMembersPicturesStop()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    VX::Test::MediaRoomMember teacher;
    VX::Test::MediaRoomMember student;
    const QString entered = lesson.enterAll({{&teacher, kTeacher}, {&student, kStudent}});
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    const auto other = lesson.enter(kOtherStudent);
    QVERIFY(other);
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine();
    QVERIFY(engine);

    const uint64_t feed = OrvixSdk::pictureFeed(kTeacher, OrvixSdk::PICTURE_CAMERA);
    std::unique_ptr<OrvixSdk::IVideoStream> sent = engine->publishVideo(teacher.grant(), feed, 15, VX::Test::testLog());
    pushStill(*sent);
    const auto studentChannel = std::make_shared<TappedChannel>(student.grant().channel);
    PictureCount seen;
    std::unique_ptr<OrvixSdk::IVideoStream> played
        = engine->playVideo(grantThrough(student, studentChannel), feed, seen.sink(), VX::Test::testLog());
    QTRY_VERIFY2_WITH_TIMEOUT(seen.since(0) >= 3 && played->state() == OrvixSdk::MediaState::Live,
        qPrintable(VX::Test::logged()), 20000);
    // The listener the student's stream subscribes through, as the service gave it.
    const QList<QJsonObject> joins = studentChannel->joins();
    QVERIFY(!joins.isEmpty());
    const double privateId = joins.last().value("private_id").toDouble();
    const quint64 listenerId = quint64(joins.last().value("id").toDouble());
    const double room = joins.last().value("room").toDouble();
    QVERIFY(privateId > 0 && listenerId > 0);
    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    QCOMPARE(janus.participants(room).value(listenerId), QStringLiteral("listener"));

    // The student's stream is not told of the kick and keeps its connection to the server open:
    // only the server's end of it stops the pictures.
    studentChannel->silence();
    QCOMPARE(teacher.room().userControl(OrvixSdk::USER_CONTROL_SET_STATE, kStudent, OrvixSdk::USER_STATE_KICK),
        int(OrvixSdk::RESULT_OK));
    const qint64 kickedAt = seen.now();
    QTRY_VERIFY_WITH_TIMEOUT(lesson.service.log().contains("media sessions of uid 20001 in room 880001 ended: kicked"), 5000);
    QTest::qWait(std::max<int>(0, int(kickedAt + VX::Test::scaledTimeout(2500) - seen.now())));
    QCOMPARE(seen.since(kickedAt + 1000), 0);
    QVERIFY(!janus.participants(room).contains(listenerId));

    // Another member subscribing with the kicked one's private id is refused, by the service
    // or by the server; with a private id of its own the same subscription is offered.
    const QJsonObject subscription {{"request", "join"}, {"ptype", "subscriber"},
        {"streams", QJsonArray {QJsonObject {{"feed", double(feed)}}}}};
    double session = 0, handle = 0;
    QVERIFY(other->openHandle(&session, &handle));
    QJsonObject stolen = subscription;
    stolen.insert(QStringLiteral("private_id"), privateId);
    const QJsonObject refused = other->message(session, handle, stolen);
    QVERIFY2((errorCode(refused) != 0 || dataOf(refused).contains("error_code")) && !refused.contains("jsep"),
        qPrintable(QJsonDocument(refused).toJson()));
    double listenSession = 0, listener = 0;
    QVERIFY(other->openHandle(&listenSession, &listener));
    const QJsonObject listening = other->message(listenSession, listener, publisherJoin(0));
    QVERIFY(joined(listening));
    double ownSession = 0, ownHandle = 0;
    QVERIFY(other->openHandle(&ownSession, &ownHandle));
    QJsonObject own = subscription;
    own.insert(QStringLiteral("private_id"), dataOf(listening).value("private_id"));
    const QJsonObject offered = other->message(ownSession, ownHandle, own);
    QVERIFY2(dataOf(offered).value("videoroom").toString() == QLatin1String("attached")
            && offered.value("jsep").toObject().value("type").toString() == QLatin1String("offer"),
        qPrintable(QJsonDocument(offered).toJson()));
    // The teacher's own picture goes on.
    QVERIFY(sent->state() == OrvixSdk::MediaState::Live);
}

// Media belongs to members in the room: nothing before the hello, nothing once left.
void TestLocalServiceMediaTrust::noMediaOutsideTheRoom()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    // A member with a ticket that never entered: signalling instead of a hello is the end of it.
    Member stranger;
    QVERIFY(stranger.connect(lesson.service.roomConnect(lesson.signIn(kStudent), kMathsRoom).value("data").toString(),
        kMathsRoom, kStudent, false));
    QVERIFY(stranger.signal({{"janus", "create"}, {"transaction", "a"}}));
    QVERIFY(stranger.closed(5000));
    QVERIFY(stranger.seen.empty());

    // One that entered and left: its media ends with it.
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
    // Its room library learns that its media goes through the room connection.
    QVERIFY(toldTheGrant(*student));
    const double room = publishOwnSound(*student, kStudent);
    QVERIFY(room > 0);
    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    QVERIFY(janus.participants(room).contains(kStudent));
    // A second connection of the same member is refused by the room and changes nothing of its
    // media; once the member left, it enters again and is told where its media goes.
    {
        Member second;
        QVERIFY(second.connect(lesson.service.roomConnect(lesson.signIn(kStudent), kMathsRoom).value("data").toString(),
            kMathsRoom, kStudent));
        QVERIFY(second.closed(5000));
    }
    QVERIFY(janus.participants(room).contains(kStudent));
    OrvixSdk::RoomRequest leave;
    leave.kind = OrvixSdk::RoomFrameKind::Leave;
    QVERIFY(student->sendFrame(OrvixSdk::RoomFrameKind::Leave, QByteArray::fromStdString(OrvixSdk::encodeRequest(leave)).mid(5)));
    QTRY_VERIFY_WITH_TIMEOUT(!janus.participants(room).contains(kStudent), 1000);
    QVERIFY(student->closed(5000));
    const auto again = lesson.enter(kStudent);
    QVERIFY(again);
    QVERIFY(toldTheGrant(*again));
    QCOMPARE(publishOwnSound(*again, kStudent), room);
}

// At class over the members' media sessions end with their room connections, and the room goes.
void TestLocalServiceMediaTrust::classOverEndsMedia()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
    const double room = publishOwnSound(*student, kStudent);
    QVERIFY(room > 0);
    JanusSocketClient janus(lesson.socketPath);
    QVERIFY(janus.open());
    QVERIFY(janus.participants(room).contains(kStudent));
    const SignedIn teacher = lesson.signIn(kTeacher);
    const QJsonObject over = lesson.service.post(
        QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), QStringLiteral("demo-live-maths")}}, &teacher);
    QCOMPARE(over.value("code").toInt(-1), 0);
    QVERIFY(student->closed(5000));
    QTRY_COMPARE(janus.request({{"request", "exists"}, {"room", room}}).value("exists").toBool(true), false);
}

// One member's sessions and handles are bounded; past the bound it is refused, and the service's
// checks and an honest member's real pictures go on.
void TestLocalServiceMediaTrust::floodsAreBounded()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
    // Meanwhile the teacher's camera goes to another student through the room library.
    VX::Test::MediaRoomMember teacher;
    VX::Test::MediaRoomMember watcher;
    const QString entered = lesson.enterAll({{&teacher, kTeacher}, {&watcher, kOtherStudent}});
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine();
    QVERIFY(engine);
    const uint64_t camera = OrvixSdk::pictureFeed(kTeacher, OrvixSdk::PICTURE_CAMERA);
    std::unique_ptr<OrvixSdk::IVideoStream> sent = engine->publishVideo(teacher.grant(), camera, 15, VX::Test::testLog());
    pushStill(*sent);
    PictureCount seen;
    std::unique_ptr<OrvixSdk::IVideoStream> played
        = engine->playVideo(watcher.grant(), camera, seen.sink(), VX::Test::testLog());
    QTRY_VERIFY2_WITH_TIMEOUT(seen.since(0) >= 3 && played->state() == OrvixSdk::MediaState::Live,
        qPrintable(VX::Test::logged()), 20000);

    // Four own feeds and two per played stream, for at least eight streams.
    int sessions = 0;
    double last = 0;
    for (; sessions < 100; ++sessions) {
        const QJsonObject answer = student->call({{"janus", "create"}});
        if (errorCode(answer)) {
            QCOMPARE(errorCode(answer), 429);
            break;
        }
        last = answer.value("data").toObject().value("id").toDouble();
    }
    QCOMPARE(sessions, 20);
    QVERIFY(student->attach(last) > 0);
    QVERIFY(student->attach(last) > 0);
    QCOMPARE(errorCode(student->call({{"janus", "attach"}, {"session_id", last}, {"plugin", "janus.plugin.videoroom"}})), 429);
    // A session given back makes room for one more.
    QCOMPARE(student->call({{"janus", "destroy"}, {"session_id", last}}).value("janus").toString(), QStringLiteral("success"));
    const double again = student->create();
    QVERIFY(again > 0);
    const double handle = student->attach(again);
    QCOMPARE(errorCode(student->message(again, handle, publisherJoin(feedOf(kTeacher, 0)))), 403);
    // The bound is the member's own: the teacher starts one more stream.
    std::unique_ptr<OrvixSdk::IVideoStream> screen = engine->publishVideo(
        teacher.grant(), OrvixSdk::pictureFeed(kTeacher, OrvixSdk::PICTURE_SCREEN), 15, VX::Test::testLog());
    pushStill(*screen);
    QTRY_VERIFY2_WITH_TIMEOUT(screen->state() == OrvixSdk::MediaState::Live, qPrintable(VX::Test::logged()), 20000);

    // Requests beyond the member's rate wait; all are answered in turn.
    const qint64 burstFrom = seen.now();
    for (int i = 0; i < 1500; ++i)
        QVERIFY(student->signal({{"janus", "keepalive"}, {"session_id", again}, {"transaction", QStringLiteral("k%1").arg(i)}}));
    QVERIFY(!student->answerTo(QStringLiteral("k1499"), false, 30000).isEmpty());
    QTRY_VERIFY(lesson.service.log().contains("over its media rate"));
    // The teacher's pictures went on, and the service's checks still apply.
    QTRY_VERIFY(seen.since(burstFrom) > 0);
    QVERIFY(sent->state() == OrvixSdk::MediaState::Live && played->state() == OrvixSdk::MediaState::Live);
    QCOMPARE(errorCode(student->message(again, handle, publisherJoin(feedOf(kTeacher, 1)))), 403);
}

// A media server that hangs holds up no ticket and no room frame: media requests fail after
// their time-out, and work again once it runs.
void TestLocalServiceMediaTrust::aStoppedServerDelaysNoTicket()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(teacher);
    QVERIFY(publishOwnSound(*teacher, kTeacher) > 0);
    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGSTOP), 0);
    const SignedIn student = lesson.signIn(kStudent);
    QElapsedTimer clock;
    clock.start();
    const QJsonObject answer = lesson.service.roomConnect(student, kMathsRoom);
    const qint64 ticketMs = clock.elapsed();
    QCOMPARE(answer.value("code").toInt(-1), 0);
    QVERIFY(answer.contains("media"));
    // Far below the server's time-outs, which a wait on it would show.
    QVERIFY2(ticketMs < 1000, qPrintable(QString::number(ticketMs)));
    qInfo("room ticket answered in %lld ms with the media server stopped", ticketMs);
    Member member;
    QVERIFY(member.connect(answer.value("data").toString(), kMathsRoom, kStudent));
    const QJsonObject refused = member.call({{"janus", "create"}}, false, 15000);
    QCOMPARE(errorCode(refused), 490);
    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGCONT), 0);
    QVERIFY(member.create() > 0);
}

// The media server ends and is slow to come back: meanwhile every honest request is answered
// or refused well within its time-out, a member's ticket asks for the class's room, and once
// the server is back the room is made there once.
void TestLocalServiceMediaTrust::aSlowRestartHoldsUpNobody()
{
    QTemporaryDir bin;
    const QString slow = bin.filePath(QStringLiteral("slow"));
    const QString program = bin.filePath(QStringLiteral("janus"));
    const QString janus = QStandardPaths::findExecutable(QStringLiteral("janus"));
    QVERIFY(!janus.isEmpty());
    {
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nif [ -e '%1' ]; then sleep 6; fi\nexec '%2' \"$@\"\n").arg(slow, janus).toUtf8());
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    Class lesson;
    QVERIFY2(lesson.start({QStringLiteral("--janus"), program}), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(teacher);
    QVERIFY(publishOwnSound(*teacher, kTeacher) > 0);
    const QByteArray made = "media room 880001 made";
    QTRY_VERIFY(lesson.service.log().contains(made));
    const int madeBefore = lesson.service.log().count(made);
    QVERIFY(QFile(slow).open(QIODevice::WriteOnly));
    QCOMPARE(::kill(pid_t(lesson.janusPid), SIGKILL), 0);

    QElapsedTimer whole;
    whole.start();
    qint64 slowest = 0;
    bool back = false;
    bool ticket = false;
    while (!back && whole.elapsed() < VX::Test::scaledTimeout(40000)) {
        QElapsedTimer clock;
        clock.start();
        const QJsonObject answer = teacher->call({{"janus", "create"}}, false, 5000);
        const qint64 took = clock.elapsed();
        QVERIFY2(!answer.isEmpty(), qPrintable(QStringLiteral("no answer within 5 s, %1 ms after the server ended")
                                                    .arg(whole.elapsed())));
        slowest = std::max(slowest, took);
        back = answer.value("janus").toString() == QLatin1String("success");
        if (!ticket) {
            // A member entering meanwhile has the class's room asked for.
            QCOMPARE(lesson.service.roomConnect(lesson.signIn(kStudent), kMathsRoom).value("code").toInt(-1), 0);
            ticket = true;
        }
        if (!back)
            QTest::qWait(100);
    }
    QVERIFY2(back, lesson.service.log().constData());
    qInfo("during a media server restart of %lld ms an honest request waited at most %lld ms", whole.elapsed(), slowest);
    QVERIFY2(slowest < VX::Test::scaledTimeout(1000), qPrintable(QString::number(slowest)));
    QVERIFY(publishOwnSound(*teacher, kTeacher) > 0);
    QTRY_VERIFY(lesson.service.log().count(made) > madeBefore);
    QTest::qWait(1000);
    const QByteArray log = lesson.service.log();
    QVERIFY2(log.count(made) - madeBefore == 1, log.constData());
    QVERIFY2(!log.contains("media room 880001 not made"), log.constData());
}

// A member sending large requests faster than the media thread takes them in has the ones
// beyond its bound refused at once; every request is answered, and another member's too.
void TestLocalServiceMediaTrust::whatAMemberHasWaitingIsBounded_data()
{
    QTest::addColumn<int>("paddingObjects");
    QTest::addColumn<int>("sent");
    // Short requests meet the bound on how many may wait, long ones the bound on their bytes.
    QTest::newRow("many short requests") << 0 << 100;
    QTest::newRow("long requests") << 7000 << 40;
}

// Beyond what a member may have waiting for the media thread its requests are refused at once,
// by the room; what was taken in is answered once that thread goes on, and another member's
// request is not refused for it. The media thread is held while the member sends, so what waits
// does not depend on how fast that thread would take it.
void TestLocalServiceMediaTrust::whatAMemberHasWaitingIsBounded()
{
    QFETCH(int, paddingObjects);
    QFETCH(int, sent);
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(student && teacher);
    const double session = student->create();
    QVERIFY(session > 0);
    QJsonArray padding;
    for (int i = 0; i < paddingObjects; ++i)
        padding.append(QJsonObject {{"a", i % 10}});

    VX::Test::ThreadHold hold;
    bool notPermitted = false;
    const QString why = hold.hold(lesson.service.pid(), "media", VX::Test::scaledTimeout(10000), &notPermitted);
    if (notPermitted)
        QSKIP(qPrintable(why + QStringLiteral(": the media thread cannot be held, so its bound is not tried")));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Which requests the bounds let wait: the first ones, as long as both bounds hold.
    int fit = 0;
    qint64 waiting = 0;
    for (int i = 0; i < sent; ++i) {
        QJsonObject request {{"janus", "keepalive"}, {"session_id", session}, {"transaction", QStringLiteral("k%1").arg(i)}};
        if (paddingObjects > 0)
            request.insert("padding", padding);
        const qint64 size = QJsonDocument(request).toJson(QJsonDocument::Compact).size();
        if (fit == i && fit < kMaxWaitingRequests && waiting + size <= kMaxWaitingBytes) {
            ++fit;
            waiting += size;
        }
        QVERIFY(student->signal(request));
    }
    QVERIFY(fit > 0 && fit < sent);
    // Refused while the media thread is still held: the room answers them itself.
    for (int i = fit; i < sent; ++i) {
        const QJsonObject answer = student->answerTo(QStringLiteral("k%1").arg(i), false, 20000);
        QVERIFY2(errorCode(answer) == 429, qPrintable(QStringLiteral("k%1: %2").arg(i).arg(QString::fromUtf8(QJsonDocument(answer).toJson()))));
    }
    QVERIFY(teacher->signal({{"janus", "create"}, {"transaction", "teacher's"}}));
    hold.release();

    QElapsedTimer clock;
    clock.start();
    const QJsonObject created = teacher->answerTo(QStringLiteral("teacher's"));
    QVERIFY2(created.value("janus").toString() == QLatin1String("success"), qPrintable(QJsonDocument(created).toJson()));
    qInfo("another member's create answered %lld ms after the media thread went on, behind %d requests waiting",
        clock.elapsed(), fit);
    for (int i = 0; i < fit; ++i) {
        const QJsonObject answer = student->answerTo(QStringLiteral("k%1").arg(i), false, 20000);
        QVERIFY2(answer.value("janus").toString() == QLatin1String("ack"),
            qPrintable(QStringLiteral("k%1: %2").arg(i).arg(QString::fromUtf8(QJsonDocument(answer).toJson()))));
    }
    // Once taken in, the member is served again.
    QCOMPARE(student->call({{"janus", "keepalive"}, {"session_id", session}}).value("janus").toString(), QStringLiteral("ack"));
}

VX_PRIVATE_NETWORK_CORE_MAIN(TestLocalServiceMediaTrust)

#include "tst_localservicemediatrust.moc"
