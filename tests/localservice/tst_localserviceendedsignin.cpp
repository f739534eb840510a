// A room ticket belongs to the sign-in that took it. Against the real service, with a member
// that speaks the room protocol itself: ending that sign-in (a push sign-off, a sign-in
// elsewhere, a password reset) lets the member go of its class at once, though the service
// would hold a lost member's place for a minute, and the others see it leave; a ticket of that
// sign-in, taken before, no longer enters nor takes the place up again. A newer sign-in of the
// account enters as ever.

#include "localservicefixture.h"
#include "rawroompeer.h"
#include "testenvironment.h"

#include "localservice/push/pushcodec.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::SignedIn;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000011");
// Far longer than any wait below: a place held for the member would show.
constexpr int kGraceMs = 60000;

quint32 liveRoom()
{
    return quint32(LocalServiceProcess::demoData()
                       .value(QLatin1String("courses")).toArray().at(0).toObject()
                       .value(QLatin1String("room_id")).toDouble());
}

std::string ticketOf(const QString& connection)
{
    RoomEndpoint endpoint;
    return parseRoomConnectionString(connection.toStdString(), &endpoint) ? endpoint.ticket : std::string();
}

// A member's connection to the service's room port, in the live room.
class RawPeer : public VX::Test::RawRoomPeer {
public:
    explicit RawPeer(const QString& authority)
        : RawRoomPeer(quint16(authority.section(QLatin1Char(':'), -1).toUInt()), liveRoom())
    {
    }
};

// A push session of the test's own, signed in with a token.
class PushPeer {
public:
    bool signIn(LocalServiceProcess& service, const SignedIn& user)
    {
        const QByteArray line = "push sign-in of uid " + QByteArray::number(user.uid);
        const int before = service.log().count(line);
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(service.pushAuthority().section(':', -1).toUInt()));
        if (!m_socket.waitForConnected(VX::Test::scaledTimeout(5000)))
            return false;
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), user.token},
                                                          {QStringLiteral("uid"), double(user.uid)}})
                                    .toJson();
        m_socket.write(LocalService::Push::encode(LocalService::Push::Login, LocalService::Push::NoticeChannel, 0, 0,
                                                  body));
        return m_socket.waitForBytesWritten(VX::Test::scaledTimeout(5000)) && service.waitForLog(line, before + 1);
    }
    bool signOff()
    {
        m_socket.write(LocalService::Push::encode(LocalService::Push::SignOff, LocalService::Push::NoticeChannel, 0, 0,
                                                  QByteArrayLiteral("{}")));
        return m_socket.waitForBytesWritten(VX::Test::scaledTimeout(5000));
    }

private:
    QTcpSocket m_socket;
};

// Waits until the watcher saw `count` events of that kind about the member.
bool sawTimes(VX::Test::RoomClient& watcher, RoomEventKind kind, quint32 uid, int count)
{
    return watcher.waitForEvent([kind, uid](const RoomEvent& ev) { return ev.kind == kind && ev.user.uid == uid; },
                                count, 10000);
}

int timesSeen(const VX::Test::RoomClient& watcher, RoomEventKind kind, quint32 uid)
{
    int n = 0;
    for (const RoomEvent& ev : watcher.received(kind))
        n += ev.user.uid == uid ? 1 : 0;
    return n;
}

} // namespace

class TstLocalServiceEndedSignIn : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Each case on a service of its own: a password reset changes the account for good.
        QVERIFY(m_service.start({QStringLiteral("--room-grace-ms"), QString::number(kGraceMs)}));
    }
    void cleanup() { m_service.stop(); }

    void endingTheSignInEndsWhatItsTicketsOpened_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("push sign-off") << "sign-off";
        QTest::newRow("sign-in elsewhere") << "elsewhere";
        QTest::newRow("password reset") << "reset";
    }

    void endingTheSignInEndsWhatItsTicketsOpened()
    {
        QFETCH(QString, ending);
        const quint32 room = liveRoom();
        const SignedIn teacher = m_service.signIn(kTeacherPhone, VX::Test::passwordOf(kTeacherPhone));
        const SignedIn student = m_service.signIn(kStudentPhone, VX::Test::passwordOf(kStudentPhone));
        QVERIFY(teacher.uid != 0 && student.uid != 0);
        PushPeer push;
        QVERIFY(push.signIn(m_service, student));
        // Tickets are not used up: one to enter with, one kept for later.
        const std::string entered = ticketOf(m_service.roomConnection(student, room));
        const std::string kept = ticketOf(m_service.roomConnection(student, room));
        QVERIFY(!entered.empty() && !kept.empty() && entered != kept);

        VX::Test::RoomClient watcher;
        QCOMPARE(watcher.enter(teacher.uid, room, m_service.roomConnection(teacher, room)), int(RESULT_OK));
        QCOMPARE(watcher.waitConnected(), int(RESULT_OK));
        RawPeer member(m_service.roomAuthority());
        std::string link;
        QCOMPARE(member.enter(student.uid, entered, &link), int(RESULT_OK));
        QVERIFY(isLinkToken(link));
        QVERIFY(sawTimes(watcher, RoomEventKind::AddUser, student.uid, 1));

        QString password = VX::Test::passwordOf(kStudentPhone);
        if (ending == QLatin1String("sign-off")) {
            QVERIFY(push.signOff());
        } else if (ending == QLatin1String("elsewhere")) {
            // The account signs in on another device, its push channel too: the first is signed out.
            const SignedIn other = m_service.signIn(kStudentPhone, password);
            PushPeer otherPush;
            QVERIFY(otherPush.signIn(m_service, other));
        } else {
            password = QStringLiteral("fresh2024");
            const QJsonObject answer = m_service.post(QStringLiteral("/user/auth/reset_password"),
                                                      {{QStringLiteral("phoneno"), kStudentPhone},
                                                       {QStringLiteral("code"), m_service.demoCode()},
                                                       {QStringLiteral("password"), VX::Test::digestOf(password)}});
            QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        }
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &student).value("code").toInt(-1), 3);

        // Let go at once, though a lost member's place would be held for a minute: the teacher
        // sees the member leave and its connection closes.
        QVERIFY2(sawTimes(watcher, RoomEventKind::DelUser, student.uid, 1), m_service.log().right(3000).constData());
        QVERIFY(member.closed());
        QVERIFY(m_service.waitForLog("(uid " + QByteArray::number(student.uid) + "): its sign-in ended"));

        // The tickets of that sign-in, taken before, neither take the place up nor enter.
        RawPeer resumer(m_service.roomAuthority());
        QCOMPARE(resumer.resume(student.uid, entered, link), int(RESULT_CONNECT_INVALID));
        for (const std::string& ticket : {kept, entered}) {
            RawPeer again(m_service.roomAuthority());
            QCOMPARE(again.enter(student.uid, ticket), int(RESULT_CONNECT_INVALID));
        }
        QCOMPARE(timesSeen(watcher, RoomEventKind::AddUser, student.uid), 1);

        // A sign-in that holds enters as ever.
        const SignedIn fresh = m_service.signIn(kStudentPhone, password);
        QVERIFY(fresh.uid == student.uid);
        RawPeer back(m_service.roomAuthority());
        QCOMPARE(back.enter(fresh.uid, ticketOf(m_service.roomConnection(fresh, room))), int(RESULT_OK));
        QVERIFY(sawTimes(watcher, RoomEventKind::AddUser, student.uid, 2));
    }

private:
    LocalServiceProcess m_service;
};

VX_TEST_MAIN(TstLocalServiceEndedSignIn)
#include "tst_localserviceendedsignin.moc"
