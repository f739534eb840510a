// Media signalling as a hostile member does it: a raw room connection that
// sends what it likes, against the real service and its real Janus in this
// test's private network. What the server really holds is read on the
// service's own socket (this test runs as the service's user).

#include "mediaserviceprocess.h"
#include "mediatestsupport.h"
#include "privatenetworktest.h"
#include "rawmediamember.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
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

// A started service, its Janus socket, and members entering its maths class.
struct Class {
    Service service;
    // Each class a data folder of its own: an ended class stays ended there.
    QTemporaryDir data;
    QString socketPath;
    qint64 janusPid = 0;

    bool start()
    {
        if (!service.start(VX::Test::mediaServiceArguments() << QStringLiteral("--data-folder") << data.path()))
            return false;
        static const QRegularExpression pattern(QStringLiteral("at unix:(\\S+) \\(pid (\\d+)\\)"));
        const QRegularExpressionMatch match = pattern.match(service.mediaLine());
        socketPath = match.captured(1);
        janusPid = match.captured(2).toLongLong();
        return match.hasMatch();
    }
    SignedIn signIn(quint32 uid)
    {
        return uid == kTeacher ? service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"))
            : uid == kStudent  ? service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"))
                               : service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
    }
    std::unique_ptr<Member> enter(quint32 uid)
    {
        const SignedIn user = signIn(uid);
        auto member = std::make_unique<Member>();
        const QString connection = service.roomConnect(user, kMathsRoom).value("data").toString();
        if (!member->connect(connection, kMathsRoom, uid))
            return nullptr;
        return member;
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
    void publishingFollowsTheRoomsRights();
    void aKickEndsTheMembersMedia();
    void aKickedMembersPicturesStop();
    void noMediaOutsideTheRoom();
    void classOverEndsMedia();
    void floodsAreBounded();
    void aStoppedServerDelaysNoTicket();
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
// student's subscription to the teacher's camera brings no picture more.
void TestLocalServiceMediaTrust::aKickedMembersPicturesStop()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    VX::Test::MediaRoomMember teacher;
    VX::Test::MediaRoomMember student;
    QString entered = teacher.enter(kTeacher, kMathsRoom, lesson.service.roomConnect(lesson.signIn(kTeacher), kMathsRoom));
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    entered = student.enter(kStudent, kMathsRoom, lesson.service.roomConnect(lesson.signIn(kStudent), kMathsRoom));
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine();
    QVERIFY(engine);

    const uint64_t feed = OrvixSdk::pictureFeed(kTeacher, OrvixSdk::PICTURE_CAMERA);
    std::unique_ptr<OrvixSdk::IVideoStream> sent = engine->publishVideo(teacher.grant(), feed, 15, VX::Test::testLog());
    // The sender repeats a still picture by itself.
    const std::vector<uint8_t> still(size_t(320) * 240 * 3 / 2, 128);
    sent->pushPicture(320, 240, still.data(), still.size());
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    QVector<qint64> seen;
    std::unique_ptr<OrvixSdk::IVideoStream> played = engine->playVideo(student.grant(), feed,
        [&](int width, int height, const uint8_t*, size_t) {
            std::lock_guard<std::mutex> lock(mutex);
            if (width > 0 && height > 0)
                seen.append(clock.elapsed());
        },
        VX::Test::testLog());
    const auto seenSince = [&](qint64 from) {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(seen.begin(), seen.end(), [from](qint64 at) { return at >= from; }));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(seenSince(0) >= 3 && played->state() == OrvixSdk::MediaState::Live,
        qPrintable(VX::Test::logged()), 20000);

    QCOMPARE(teacher.room().userControl(OrvixSdk::USER_CONTROL_SET_STATE, kStudent, OrvixSdk::USER_STATE_KICK),
        int(OrvixSdk::RESULT_OK));
    const qint64 kickedAt = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(lesson.service.log().contains("media sessions of uid 20001 in room 880001 ended: kicked"), 5000);
    QTest::qWait(std::max<int>(0, int(kickedAt + VX::Test::scaledTimeout(2500) - clock.elapsed())));
    QCOMPARE(seenSince(kickedAt + 1000), 0);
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

// One member's sessions and handles are bounded; past the bound it is refused and the service's
// checks go on for everyone.
void TestLocalServiceMediaTrust::floodsAreBounded()
{
    Class lesson;
    QVERIFY2(lesson.start(), qPrintable(lesson.service.mediaLine() + lesson.service.log()));
    const auto student = lesson.enter(kStudent);
    QVERIFY(student);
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
    const auto teacher = lesson.enter(kTeacher);
    QVERIFY(teacher && publishOwnSound(*teacher, kTeacher) > 0);

    // Requests beyond the member's rate wait; all are answered in turn.
    for (int i = 0; i < 1500; ++i)
        QVERIFY(student->signal({{"janus", "keepalive"}, {"session_id", again}, {"transaction", QStringLiteral("k%1").arg(i)}}));
    QVERIFY(!student->answerTo(QStringLiteral("k1499"), false, 30000).isEmpty());
    QTRY_VERIFY(lesson.service.log().contains("over its media rate"));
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

VX_PRIVATE_NETWORK_CORE_MAIN(TestLocalServiceMediaTrust)

#include "tst_localservicemediatrust.moc"
