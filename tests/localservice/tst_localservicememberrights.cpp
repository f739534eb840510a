// What a member may do, as a hostile member tries it against the real
// service: ink sent without the right to draw, and drive files of others
// fetched by name. The room decides who draws, and a drive file goes to
// someone other than its owner only once the owner placed it in a class of
// theirs (as the room took it, not as anyone says).

#include "driverecords.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/roomframe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::Test::boardPictureRecord;
using VX::Test::driveFileUrl;

namespace {

constexpr quint32 kMathsRoom = 880001; // teacher 10001, assistant 10002, students 20001, 20002, 3000000001
const QString kMathsCourse = QStringLiteral("demo-live-maths");
constexpr quint32 kRewardsRoom = 880004; // teacher 10004, students 20002, 3000000001
constexpr quint32 kTeacher = 10001;
constexpr quint32 kStudent = 20001;
constexpr quint32 kClassmate = 20002;
constexpr quint32 kLateStudent = 3000000001u;
constexpr quint32 kRewardsTeacher = 10004;
constexpr quint32 kSupervisor = 10003;

const char* phoneOf(quint32 uid)
{
    switch (uid) {
    case kTeacher: return "13800000001";
    case 10002: return "13800000002";
    case kSupervisor: return "13800000003";
    case kRewardsTeacher: return "13800000004";
    case kStudent: return "13800000011";
    case kClassmate: return "13800000012";
    case kLateStudent: return "13800000013";
    default: return "";
    }
}

// One segment of a stroke on the main board (board 1), as the client writes it.
std::string segment(qint32 unit, int step)
{
    QByteArray r(30, '\0');
    r[0] = 11;
    r[1] = 2;
    r[2] = 1;
    r[4] = 4;
    r[8] = char(unit);
    r[12] = char(step);
    r[20] = char(step + 1);
    return r.toStdString();
}

bool fromMember(const RoomEvent& ev, quint32 uid) { return ev.kind == RoomEventKind::GraphData && ev.a == uid; }

int countIf(const QList<RoomEvent>& events, const std::function<bool(const RoomEvent&)>& match)
{
    return int(std::count_if(events.begin(), events.end(), match));
}

// A courseware opened from the drive, as the canvas stores its description.
std::string coursewareRecord(quint16 id, quint32 uid, const QString& address)
{
    const QJsonObject data{{QStringLiteral("cw_id"), id},          {QStringLiteral("cw_zorder"), 3},
                           {QStringLiteral("cw_type"), 2},         {QStringLiteral("cw_flags"), 0},
                           {QStringLiteral("uid"), double(uid)},   {QStringLiteral("cw_name"), QStringLiteral("讲义.pdf")},
                           {QStringLiteral("cw_netpath"), QString()}, {QStringLiteral("cw_ori_url"), address},
                           {QStringLiteral("cw_conv_url"), QString()}, {QStringLiteral("cw_package_url"), QString()}};
    return QJsonDocument(QJsonObject{{QStringLiteral("ver"), 1}, {QStringLiteral("type"), 4},
                                     {QStringLiteral("to_uid"), 0}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

} // namespace

class TstLocalServiceMemberRights : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    // Each test a data folder of its own: a class ended in one stays ended there.
    std::unique_ptr<QTemporaryDir> m_data;

    bool start() { return m_service.start({QStringLiteral("--data-folder"), m_data->path()}); }

    SignedIn signIn(quint32 uid)
    {
        const QString phone = QLatin1String(phoneOf(uid));
        return m_service.signIn(phone, LocalServiceProcess::demoAccount(phone).value("password").toString());
    }

    std::unique_ptr<RoomClient> enter(quint32 uid, quint32 room = kMathsRoom)
    {
        auto member = std::make_unique<RoomClient>();
        const QString connection = m_service.roomConnection(signIn(uid), room);
        if (member->enter(uid, room, connection) != RESULT_OK || member->waitConnected() != RESULT_OK
            || !member->waitForEvent([](const RoomEvent& ev) {
                   return ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE;
               }))
            return nullptr;
        return member;
    }

    // A GET as the signed-in user, from the service as it listens now; its HTTP status.
    int fetch(const QString& url, quint32 as)
    {
        int status = 0;
        m_service.get(QUrl(url).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), signIn(as), &status);
        return status;
    }

    // A host gives a member a state bit; true once the member was told.
    static bool give(RoomClient& host, RoomClient& member, quint32 uid, uint32_t bit)
    {
        // The host's side names only members it has seen come in.
        return host.waitForEvent([=](const RoomEvent& ev) { return ev.kind == RoomEventKind::AddUser && ev.user.uid == uid; })
            && host.transport().userControl(USER_CONTROL_SET_STATE, uid, bit) == RESULT_OK
            && member.waitForEvent([=](const RoomEvent& ev) {
                   return ev.kind == RoomEventKind::UserState && ev.a == uid && ev.b == bit && ev.c == 1;
               });
    }

    // A key write of the member that the others have taken once its marker after it arrived.
    static bool writeAndSettle(RoomClient& writer, RoomClient& other, uint32_t key, const std::string& value)
    {
        static int markers = 0;
        const std::string marker = "settled " + std::to_string(++markers);
        return writer.transport().kvSet(key, value) == RESULT_OK && writer.transport().sendCtrl(0, 0, marker) == RESULT_OK
            && other.waitForEvent([&](const RoomEvent& ev) { return ev.kind == RoomEventKind::CtrlMessage && ev.bytes == marker; });
    }

private slots:
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        QVERIFY(start());
    }

    void cleanup() { m_service.stop(); }

    // A plain student's ink is refused by the room: no member sees it, a member who comes later
    // does not find it, the class's record does not hold it, and the service says so in a few
    // lines. With the pen the teacher gave, the same student draws as before.
    void inkNeedsTheRightToDraw()
    {
        auto teacher = enter(kTeacher);
        auto student = enter(kStudent);
        auto classmate = enter(kClassmate);
        QVERIFY(teacher && student && classmate);
        const QByteArray refusedLine =
            "request of member " + QByteArray::number(kStudent) + " refused: kind " + QByteArray::number(int(RoomFrameKind::Graph));
        const int linesBefore = m_service.log().count(refusedLine);

        // Nineteen segments of a stroke, its erasure and a pointer, as a forged client sends them.
        for (int step = 0; step < 19; ++step)
            QCOMPARE(student->transport().sendGraph(true, segment(7, step)), int(RESULT_OK));
        const std::string erase = std::string("\x0c\x01\x01\x00", 4) + std::string("\x07\0\0\0\x21\x4e\0\0", 8);
        QCOMPARE(student->transport().sendGraph(true, erase), int(RESULT_OK));
        QCOMPARE(student->transport().sendGraph(false, std::string("\x01\x01\x01\x00\x00\x00", 6) + std::string(8, '\x10')),
                 int(RESULT_OK));
        // Whatever those did has reached the others once the marker after them has.
        QCOMPARE(student->transport().sendCtrl(0, 0, "after the ink"), int(RESULT_OK));
        for (RoomClient* other : {teacher.get(), classmate.get()}) {
            QVERIFY(other->waitForEvent([](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::CtrlMessage && ev.bytes == "after the ink";
            }));
            QCOMPARE(countIf(other->received(), [](const RoomEvent& ev) { return fromMember(ev, kStudent); }), 0);
        }
        // Told, in a line or two for all 21 records, with how many.
        QVERIFY(m_service.waitForLog(refusedLine, linesBefore + 1));
        QTest::qWait(VX::Test::scaledTimeout(1200));
        const int lines = m_service.log().count(refusedLine) - linesBefore;
        QVERIFY2(lines >= 1 && lines <= 2, m_service.log().right(2000).constData());

        // Given the pen, it draws: every member sees the stroke.
        QVERIFY(give(*teacher, *student, kStudent, USER_STATE_PEN));
        for (int step = 0; step < 3; ++step)
            QCOMPARE(student->transport().sendGraph(true, segment(8, step)), int(RESULT_OK));
        for (RoomClient* other : {teacher.get(), classmate.get()}) {
            QVERIFY(other->waitForEvent([](const RoomEvent& ev) { return fromMember(ev, kStudent); }, 3));
            QCOMPARE(countIf(other->received(), [](const RoomEvent& ev) { return fromMember(ev, kStudent); }), 3);
        }

        // A member who comes in later gets the drawn stroke only.
        auto late = enter(kLateStudent);
        QVERIFY(late);
        const auto keptOfStudent = [](const RoomEvent& ev) {
            return ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_ENTRY && ev.b == kStudent;
        };
        QCOMPARE(countIf(late->received(), keptOfStudent), 3);
        for (const RoomEvent& ev : late->received()) {
            if (keptOfStudent(ev))
                QCOMPARE(ev.bytes.at(8), char(8));
        }

        // The class's record holds the drawn stroke, and nothing of the refused ink.
        const SignedIn host = signIn(kTeacher);
        QCOMPARE(m_service.post(QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), kMathsCourse}}, &host)
                     .value(QLatin1String("code")).toInt(-1),
                 0);
        const QJsonObject info = m_service.post(QStringLiteral("/course/record_info"),
                                                {{QStringLiteral("course_id"), kMathsCourse}}, &host)
                                     .value(QLatin1String("info")).toObject().value(QLatin1String("course_info")).toObject();
        int status = 0;
        const QByteArray file
            = m_service.get(QUrl(info.value(QLatin1String("recordurl")).toString()).path().toLatin1(), host, &status);
        QCOMPARE(status, 200);
        ReplayContent content;
        std::string error;
        QVERIFY2(parseReplay(file.toStdString(), &content, &error), error.c_str());
        QStringList inkOfStudent;
        for (const ReplayRecord& record : content.records) {
            if (fromMember(record.event, kStudent))
                inkOfStudent << QString::number(int(record.event.bytes.at(8)));
        }
        QCOMPARE(inkOfStudent, (QStringList{"8", "8", "8"}));
    }

    // Drive files of the class's members, fetched by name: the owner's private files stay his;
    // a file its owner placed in a class goes to that class; a record naming someone else's
    // file places nothing.
    void driveFilesGoWhereTheirOwnersPlacedThem()
    {
        const QString authority = m_service.httpAuthority();
        const QString picture = driveFileUrl(authority, kTeacher, QStringLiteral("/课件/示意图.png"));
        const QString handout = driveFileUrl(authority, kTeacher, QStringLiteral("/课件/讲义.pdf"));
        const QString classmatesFile = driveFileUrl(authority, kClassmate, QStringLiteral("/课件/讲义.pdf"));
        const QString studentsFile = driveFileUrl(authority, kStudent, QStringLiteral("/课件/讲义.pdf"));

        // Nothing was shown yet: each file goes to its owner only.
        QCOMPARE(fetch(picture, kTeacher), 200);
        QCOMPARE(fetch(picture, kStudent), 403);
        QCOMPARE(fetch(handout, kStudent), 403);
        QCOMPARE(fetch(classmatesFile, kStudent), 403);
        QCOMPARE(fetch(classmatesFile, kTeacher), 403);

        auto teacher = enter(kTeacher);
        auto student = enter(kStudent);
        QVERIFY(teacher && student);
        // A student with the pen puts the teacher's handout and a classmate's file on the board:
        // the room takes the objects, but nobody's file is placed by them.
        QVERIFY(give(*teacher, *student, kStudent, USER_STATE_PEN));
        QVERIFY(writeAndSettle(*student, *teacher, 0x64000010, boardPictureRecord(0x10, kTeacher, handout)));
        QVERIFY(writeAndSettle(*student, *teacher, 0x64000011, boardPictureRecord(0x11, kClassmate, classmatesFile)));
        QCOMPARE(fetch(handout, kStudent), 403);
        QCOMPARE(fetch(classmatesFile, kStudent), 403);

        // The teacher puts the picture on the board: the class gets it, the rest of the drive
        // stays the teacher's.
        QVERIFY(writeAndSettle(*teacher, *student, 0x64000020, boardPictureRecord(0x20, kTeacher, picture)));
        QVERIFY(m_service.waitForLog("uid " + QByteArray::number(kTeacher) + " placed a file of its drive in room "
                                     + QByteArray::number(kMathsRoom)));
        QCOMPARE(fetch(picture, kStudent), 200);
        QCOMPARE(fetch(picture, kLateStudent), 200);
        QCOMPARE(fetch(picture, 10002), 200);
        QCOMPARE(fetch(picture, kSupervisor), 200); // watching the live class
        QCOMPARE(fetch(picture, kRewardsTeacher), 403);
        QCOMPARE(fetch(handout, kStudent), 403);

        // An authorised student opens a file of its own as courseware: the teacher gets it.
        QCOMPARE(fetch(studentsFile, kTeacher), 403);
        QVERIFY(give(*teacher, *student, kStudent, USER_STATE_AUTH));
        QVERIFY(writeAndSettle(*student, *teacher, 0x01000011, coursewareRecord(0x11, kStudent, studentsFile)));
        QCOMPARE(fetch(studentsFile, kTeacher), 200);
        QCOMPARE(fetch(studentsFile, kClassmate), 200);

        // Placed in one class, a file goes to that class only.
        auto rewardsTeacher = enter(kRewardsTeacher, kRewardsRoom);
        auto rewardsStudent = enter(kClassmate, kRewardsRoom);
        QVERIFY(rewardsTeacher && rewardsStudent);
        const QString rewardsPicture = driveFileUrl(authority, kRewardsTeacher, QStringLiteral("/课件/示意图.png"));
        QVERIFY(writeAndSettle(*rewardsTeacher, *rewardsStudent, 0x64000030, boardPictureRecord(0x30, kRewardsTeacher, rewardsPicture)));
        QCOMPARE(fetch(rewardsPicture, kClassmate), 200);
        QCOMPARE(fetch(rewardsPicture, kStudent), 403);

        // What was placed stays placed across a restart of the service.
        teacher.reset();
        student.reset();
        rewardsTeacher.reset();
        rewardsStudent.reset();
        m_service.stop();
        QVERIFY(start());
        QCOMPARE(fetch(picture, kStudent), 200);
        QCOMPARE(fetch(studentsFile, kTeacher), 200);
        QCOMPARE(fetch(handout, kStudent), 403);
        QCOMPARE(fetch(rewardsPicture, kStudent), 403);

        // A damaged placements file is kept aside, never written over: the service starts, and
        // the files it named go to their owners only until shown again.
        m_service.stop();
        const QString kept = QDir(m_data->path()).filePath(QStringLiteral("driveplacements.json"));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        QVERIFY(whole.contains("rooms"));
        const QByteArray damaged = whole.left(whole.size() / 2);
        QVERIFY(file.resize(0) && file.write(damaged) == damaged.size());
        file.close();
        QVERIFY(start());
        QVERIFY(m_service.waitForLog("driveplacements.json not read"));
        const QStringList aside = QDir(m_data->path()).entryList({QStringLiteral("driveplacements.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QFile asideFile(QDir(m_data->path()).filePath(aside.first()));
        QVERIFY(asideFile.open(QIODevice::ReadOnly));
        QCOMPARE(asideFile.readAll(), damaged);
        QCOMPARE(fetch(picture, kStudent), 403);
        QCOMPARE(fetch(picture, kTeacher), 200);
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceMemberRights)
#include "tst_localservicememberrights.moc"
