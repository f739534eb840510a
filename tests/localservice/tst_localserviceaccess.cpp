// Who may reach what, tried against the real service: every kind of thing the service hands
// out, by HTTP route, room entry and peek stream, asked by nobody, by a sign-in that ended, by a
// stranger, by a classmate (a member of another course), by a member, by the teacher and by a
// supervisor; allowed or refused as the service's table says.

#include "localservicefixture.h"
#include "testtime.h"

#include "localservice/peek/peekserver.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/peekframe.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <map>

using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;

namespace {

// The live class every row about a class asks for: its teacher, and two students.
const QString kLiveCourse = QStringLiteral("gate-live");
constexpr quint32 kLiveRoom = 880077;
// A past course with a replay and a report: the same teacher and students.
const QString kPastCourse = QStringLiteral("demo-past-english");

constexpr quint32 kTeacher = 10001;
constexpr quint32 kMember = 20001;
constexpr quint32 kClassmate = 20002; // in the demo's other courses, not these two
constexpr quint32 kSupervisor = 10003;
// A student of both courses who is also a supervisor: its sign-in ends before the rows run, so
// an ended sign-in is refused whatever its account could reach.
constexpr quint32 kEnded = 3000000001u;
constexpr quint32 kStranger = 40001; // in no course
const QString kStrangerPhone = QStringLiteral("13800000040");
const QString kStrangerPassword = QStringLiteral("walk4040");

enum Role { Nobody, Ended, Stranger, Classmate, Member, Teacher, Supervisor };
const char* const kRoleNames[] = {"no sign-in", "ended sign-in", "stranger", "classmate", "member", "teacher",
                                  "supervisor"};

enum Reach {
    OwnAccount,        // keep-alive
    CourseRecord,      // the course's record
    CourseOfClass,     // the classroom's course info, also for a supervisor watching
    RoomEntry,         // a room ticket, and entering with it
    Replay,            // the record file, with the sign-in headers the client's download carries
    ReportByHeaders,   // the report page, with sign-in headers
    ReportBySignature, // the report page, at the address the course record gave, without headers
    RunningClasses,    // the supervision list
    PeekStream,        // the peek service, with the ticket of the peek address
    Courseware,        // the demo courseware folder
};

struct Case {
    const char* name;
    Reach reach;
    // Allowed for: nobody, ended, stranger, classmate, member, teacher, supervisor.
    bool allowed[7];
};

// What the README's table says, row by row.
const Case kCases[] = {
    {"own account", OwnAccount, {false, false, true, true, true, true, true}},
    {"course record", CourseRecord, {false, false, false, false, true, true, false}},
    {"classroom course info", CourseOfClass, {false, false, false, false, true, true, true}},
    {"room entry", RoomEntry, {false, false, false, false, true, true, true}},
    {"replay", Replay, {false, false, false, false, true, true, true}},
    {"report, sign-in headers", ReportByHeaders, {false, false, false, false, true, true, true}},
    // Only members get the course record that carries the signed address.
    {"report, signed address", ReportBySignature, {false, false, false, false, true, true, false}},
    {"running classes", RunningClasses, {false, false, false, false, false, false, true}},
    {"peek stream", PeekStream, {false, false, false, false, false, false, true}},
    {"courseware", Courseware, {true, true, true, true, true, true, true}},
};

// What one role presents: its sign-in and what it took with it while it lived.
struct Held {
    SignedIn signIn;
    QString roomConnection;
    QString peekTicket;
    QByteArray reportAddress; // path and query, as a web view would open it
};

QJsonObject answerOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

int codeOf(const QJsonObject& answer)
{
    return answer.value(QLatin1String("code")).toInt(-1);
}

} // namespace

class TstLocalServiceAccess : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    QTemporaryDir m_folder;
    std::map<Role, Held> m_held;

    // The demo data with a live class of two students, a stranger, and the student whose sign-in
    // ends made a supervisor too.
    QString writeData()
    {
        QJsonObject data = LocalServiceProcess::demoData();
        QJsonArray accounts = data.value(QLatin1String("accounts")).toArray();
        for (int i = 0; i < accounts.size(); ++i) {
            QJsonObject account = accounts.at(i).toObject();
            if (quint32(account.value(QLatin1String("uid")).toDouble()) == kEnded) {
                account.insert(QStringLiteral("monitor"), 1);
                accounts.replace(i, account);
            }
        }
        accounts.append(QJsonObject{{QStringLiteral("uid"), double(kStranger)},
                                    {QStringLiteral("phone"), kStrangerPhone},
                                    {QStringLiteral("password"), kStrangerPassword},
                                    {QStringLiteral("nick_name"), QStringLiteral("路人")},
                                    {QStringLiteral("role"), QStringLiteral("student")},
                                    {QStringLiteral("photo_url"), QString()}});
        data.insert(QStringLiteral("accounts"), accounts);
        QJsonArray courses = data.value(QLatin1String("courses")).toArray();
        QJsonObject live = courses.at(0).toObject();
        live.insert(QStringLiteral("course_id"), kLiveCourse);
        live.insert(QStringLiteral("course_name"), QStringLiteral("Gate, live now"));
        live.insert(QStringLiteral("room_id"), double(kLiveRoom));
        live.insert(QStringLiteral("assistant"), 0);
        live.insert(QStringLiteral("students"), QJsonArray{double(kMember), double(kEnded)});
        live.insert(QStringLiteral("groups"), QJsonArray());
        live.insert(QStringLiteral("invitation_code"), QStringLiteral("4830771"));
        courses.append(live);
        data.insert(QStringLiteral("courses"), courses);
        const QString path = m_folder.filePath(QStringLiteral("demodata.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(data).toJson()) <= 0)
            return QString();
        return path;
    }

    SignedIn signIn(quint32 uid)
    {
        if (uid == kStranger)
            return m_service.signIn(kStrangerPhone, kStrangerPassword);
        for (const QJsonValue& value : LocalServiceProcess::demoData().value(QLatin1String("accounts")).toArray()) {
            const QJsonObject account = value.toObject();
            if (quint32(account.value(QLatin1String("uid")).toDouble()) == uid)
                return m_service.signIn(account.value(QLatin1String("phone")).toString(),
                                        account.value(QLatin1String("password")).toString());
        }
        return SignedIn();
    }

    // Everything a role takes while its sign-in lives.
    Held take(quint32 uid)
    {
        Held held;
        held.signIn = signIn(uid);
        if (held.signIn.uid != uid)
            return held;
        held.roomConnection = m_service.roomConnection(held.signIn, kLiveRoom);
        const QString address = answerOf(m_service.get("/course/monitor/addr", held.signIn))
                                    .value(QLatin1String("service_addr")).toString();
        if (address.contains(QLatin1Char('@')))
            held.peekTicket = address.section(QLatin1Char('@'), 0, 0);
        const QJsonObject record = m_service.post(QStringLiteral("/course/record_info"),
                                                  {{QStringLiteral("course_id"), kPastCourse}}, &held.signIn);
        const QUrl report(record.value(QLatin1String("info")).toObject().value(QLatin1String("course_info")).toObject()
                              .value(QLatin1String("course_report_url")).toString());
        if (report.isValid() && !report.path().isEmpty())
            held.reportAddress = report.path(QUrl::FullyEncoded).toLatin1()
                + (report.hasQuery() ? "?" + report.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
        return held;
    }

    // The answer code of the peek service's hello (-1 when none came).
    int peekAnswer(quint32 selfId, const QString& ticket)
    {
        const QString authority = m_service.peekAuthority();
        QTcpSocket socket;
        socket.connectToHost(authority.section(QLatin1Char(':'), 0, 0),
                             quint16(authority.section(QLatin1Char(':'), -1).toUInt()));
        if (!socket.waitForConnected(VX::Test::scaledTimeout(5000)))
            return -1;
        OrvixSdk::PeekHello hello;
        hello.selfId = selfId;
        hello.uids = {kTeacher};
        hello.ticket = ticket.toStdString();
        const std::string bytes = OrvixSdk::encodePeekHello(hello);
        socket.write(bytes.data(), qint64(bytes.size()));
        OrvixSdk::PeekFrameDecoder decoder(OrvixSdk::PeekDirection::ToPeeker);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < VX::Test::scaledTimeout(5000)) {
            socket.waitForReadyRead(100);
            const QByteArray in = socket.readAll();
            if (!decoder.feed(in.constData(), size_t(in.size())))
                return -1;
            OrvixSdk::PeekFrame frame;
            uint32_t result = 0;
            if (decoder.next(&frame))
                return OrvixSdk::decodePeekHelloAnswer(frame, &result) ? int(result) : -1;
        }
        return -1;
    }

    bool enters(quint32 uid, const QString& connection)
    {
        if (connection.isEmpty())
            return false;
        RoomClient member;
        return member.enter(uid, kLiveRoom, connection) == OrvixSdk::RESULT_OK
            && member.waitConnected() == OrvixSdk::RESULT_OK;
    }

    bool reaches(Role role, Reach reach)
    {
        const Held& held = m_held[role];
        const SignedIn* user = role == Nobody ? nullptr : &held.signIn;
        const auto posted = [&](const QString& path, const QJsonObject& body) {
            return codeOf(m_service.post(path, body, user)) == 0;
        };
        const auto fetched = [&](const QByteArray& path, bool withHeaders) {
            int status = 0;
            if (user && withHeaders)
                m_service.get(path, *user, &status);
            else
                m_service.get(path, &status);
            return status == 200;
        };
        switch (reach) {
        case OwnAccount:
            return posted(QStringLiteral("/user/auth/keepalive"), {});
        case CourseRecord:
            return posted(QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), kLiveCourse}});
        case CourseOfClass:
            return posted(QStringLiteral("/course/playback_record"), {{QStringLiteral("course_id"), kLiveCourse}});
        case RoomEntry:
            return enters(held.signIn.uid, held.roomConnection);
        case Replay:
            return fetched("/replays/" + kPastCourse.toLatin1() + ".rec", true);
        case ReportByHeaders:
            return fetched("/reports/" + kPastCourse.toLatin1(), true);
        case ReportBySignature:
            return fetched(held.reportAddress.isEmpty() ? "/reports/" + kPastCourse.toLatin1() : held.reportAddress, false);
        case RunningClasses:
            return user && codeOf(answerOf(m_service.get("/course/monitor/rtclass", *user))) == 0;
        case PeekStream:
            return peekAnswer(held.signIn.uid, held.peekTicket) == 0;
        case Courseware:
            return fetched("/courseware/lesson.pdf", true);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        const QString data = writeData();
        QVERIFY(!data.isEmpty());
        QVERIFY(m_service.start({QStringLiteral("--data"), data}));
        m_held[Nobody] = Held();
        m_held[Stranger] = take(kStranger);
        m_held[Classmate] = take(kClassmate);
        m_held[Member] = take(kMember);
        m_held[Teacher] = take(kTeacher);
        m_held[Supervisor] = take(kSupervisor);
        m_held[Ended] = take(kEnded);
        for (const auto& entry : m_held) {
            if (entry.first != Nobody)
                QVERIFY2(entry.second.signIn.uid != 0, kRoleNames[entry.first]);
        }
        // What the ended sign-in took while it lived was real.
        QVERIFY(!m_held[Ended].roomConnection.isEmpty());
        QVERIFY(!m_held[Ended].peekTicket.isEmpty());
        QVERIFY(!m_held[Ended].reportAddress.isEmpty());
        // The past course's replay is made once its record was asked for.
        int status = 0;
        QTRY_VERIFY_WITH_TIMEOUT((m_service.get("/replays/" + kPastCourse.toLatin1() + ".rec", m_held[Teacher].signIn, &status),
                                  status == 200),
                                 VX::Test::scaledTimeout(30000));
        // A password reset ends every sign-in of the account.
        const QJsonObject reset = m_service.post(
            QStringLiteral("/user/auth/reset_password"),
            {{QStringLiteral("phoneno"), QStringLiteral("13800000013")},
             {QStringLiteral("code"), m_service.demoCode()},
             {QStringLiteral("password"),
              QString::fromLatin1(QCryptographicHash::hash("ended2026", QCryptographicHash::Md5).toHex())}});
        QCOMPARE(codeOf(reset), 0);
    }

    void reach_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("reach");
        QTest::addColumn<bool>("allowed");
        for (const Case& c : kCases) {
            for (int role = Nobody; role <= Supervisor; ++role)
                QTest::addRow("%s, %s", c.name, kRoleNames[role]) << role << int(c.reach) << c.allowed[role];
        }
    }

    void reach()
    {
        QFETCH(int, role);
        QFETCH(int, reach);
        QFETCH(bool, allowed);
        QCOMPARE(reaches(Role(role), Reach(reach)), allowed);
    }

    // A supervisor's peeker that was let in goes as soon as the sign-in its ticket was taken with
    // ends; a new sign-in takes a new ticket and peeks again.
    void peekerGoesWithItsSignIn()
    {
        const QString phone = QStringLiteral("13800000013");
        const SignedIn again = m_service.signIn(phone, QStringLiteral("ended2026"));
        QCOMPARE(again.uid, kEnded);
        const QString address
            = answerOf(m_service.get("/course/monitor/addr", again)).value(QLatin1String("service_addr")).toString();
        QVERIFY2(address.endsWith(QLatin1Char('@') + m_service.peekAuthority()), qPrintable(address));
        const QString ticket = address.section(QLatin1Char('@'), 0, 0);
        // Another uid cannot use it.
        QCOMPARE(peekAnswer(kSupervisor, ticket), 2);

        const QString authority = m_service.peekAuthority();
        QTcpSocket socket;
        socket.connectToHost(authority.section(QLatin1Char(':'), 0, 0),
                             quint16(authority.section(QLatin1Char(':'), -1).toUInt()));
        QVERIFY(socket.waitForConnected(VX::Test::scaledTimeout(5000)));
        OrvixSdk::PeekHello hello;
        hello.selfId = kEnded;
        hello.uids = {kTeacher};
        hello.ticket = ticket.toStdString();
        const std::string bytes = OrvixSdk::encodePeekHello(hello);
        socket.write(bytes.data(), qint64(bytes.size()));
        // Let in: pictures of the teacher's class come.
        OrvixSdk::PeekFrameDecoder decoder(OrvixSdk::PeekDirection::ToPeeker);
        int pictures = 0;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     socket.waitForReadyRead(50);
                                     const QByteArray in = socket.readAll();
                                     decoder.feed(in.constData(), size_t(in.size()));
                                     OrvixSdk::PeekFrame frame;
                                     while (decoder.next(&frame))
                                         pictures += frame.kind == OrvixSdk::PeekFrameKind::Picture ? 1 : 0;
                                     return pictures > 0;
                                 }()),
                                 VX::Test::scaledTimeout(10000));
        const QJsonObject reset = m_service.post(
            QStringLiteral("/user/auth/reset_password"),
            {{QStringLiteral("phoneno"), phone},
             {QStringLiteral("code"), m_service.demoCode()},
             {QStringLiteral("password"),
              QString::fromLatin1(QCryptographicHash::hash("ended2027", QCryptographicHash::Md5).toHex())}});
        QCOMPARE(codeOf(reset), 0);
        QTRY_COMPARE_WITH_TIMEOUT((socket.waitForReadyRead(50), socket.readAll(), socket.state()),
                                  QAbstractSocket::UnconnectedState, VX::Test::scaledTimeout(10000));
        QVERIFY(m_service.waitForLog("peek: peeker " + QByteArray::number(kEnded) + " let go, its sign-in ended"));
        QCOMPARE(peekAnswer(kEnded, ticket), 2);
    }

    // Connections to the peek service that never say hello hold no place: past the cap the
    // oldest of them makes room, a supervisor's peeker still gets in, and the silent ones are
    // let go once their hello is overdue.
    void silentPeekConnectionsHoldNoPlace()
    {
        const QString authority = m_service.peekAuthority();
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < LocalService::PeekServer::kMaxPeers + 16; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(authority.section(QLatin1Char(':'), 0, 0),
                                  quint16(authority.section(QLatin1Char(':'), -1).toUInt()));
            QVERIFY(socket->waitForConnected(VX::Test::scaledTimeout(5000)));
            silent.push_back(std::move(socket));
        }
        const auto stillOpen = [&silent] {
            return int(std::count_if(silent.begin(), silent.end(), [](const std::unique_ptr<QTcpSocket>& socket) {
                return socket->state() == QAbstractSocket::ConnectedState;
            }));
        };
        QTRY_VERIFY_WITH_TIMEOUT(stillOpen() <= LocalService::PeekServer::kMaxPeers,
                                 VX::Test::scaledTimeout(5000));
        QCOMPARE(peekAnswer(kSupervisor, m_held[Supervisor].peekTicket), 0);
        QTRY_COMPARE_WITH_TIMEOUT(stillOpen(), 0,
                                  VX::Test::scaledTimeout(LocalService::PeekServer::kHelloWaitMs + 5000));
        QVERIFY(m_service.waitForLog("without a hello"));
    }
};

QTEST_GUILESS_MAIN(TstLocalServiceAccess)
#include "tst_localserviceaccess.moc"
