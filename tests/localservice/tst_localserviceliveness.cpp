// Room connections whose far end goes silent without closing them (a member's process or
// network stopped, the service stopped): each end notices within a few seconds. The service
// holds a silent member's place for its grace (shortened here) and lets it go after it; a
// member whose old connection went silent is let back in at once; a live connection keeps its
// place. A member whose service went silent tries to take its link up again, and is told it
// lost the room once the grace is over.

#include "localservicefixture.h"
#include "testenvironment.h"
#include "testtime.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::RoomClientProcess;
using VX::Test::SignedIn;

namespace {

constexpr quint32 kRoom = 880001; // the live course of the demo data
constexpr quint32 kTeacher = 10001;
constexpr quint32 kStudent = 20001;

// How long a silent end may go unnoticed, with room for a loaded machine.
int noticeWithinMs() { return VX::Test::scaledTimeout(8000); }

// How long the service holds a silent member's place in this test.
constexpr int kGraceMs = 3000;

bool hasUserEvent(const QList<RoomEvent>& events, RoomEventKind kind, quint32 uid, int* at = nullptr)
{
    for (int i = 0; i < events.size(); ++i) {
        if (events[i].kind == kind && events[i].user.uid == uid) {
            if (at)
                *at = i;
            return true;
        }
    }
    return false;
}

} // namespace

class TstLocalServiceLiveness : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    SignedIn m_teacher;
    SignedIn m_student;

    bool enter(RoomClient& client, const SignedIn& user, int expected = RESULT_OK)
    {
        const QString connection = m_service.roomConnection(user, kRoom);
        return !connection.isEmpty() && client.enter(user.uid, kRoom, connection) == RESULT_OK
            && client.waitConnected() == expected;
    }

private slots:
    void init()
    {
        QVERIFY(m_service.start({QStringLiteral("--room-grace-ms"), QString::number(kGraceMs)}));
        m_teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        m_student = m_service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
        QCOMPARE(m_teacher.uid, kTeacher);
        QCOMPARE(m_student.uid, kStudent);
    }
    void cleanup() { m_service.stop(); }

    // The student's member process stops answering (as when its network went and the client
    // died, nothing closed the connection); the student comes back with a new ticket.
    void silentMemberIsLetBackIn_data()
    {
        QTest::addColumn<QString>("stop");  // "none" or "stop" the old member's process
        QTest::addColumn<int>("comeBackMs"); // when the new connection comes: -1 once let go
        QTest::addColumn<int>("expected");   // the new connection's entry
        QTest::newRow("once the silent one was let go") << "stop" << -1 << int(RESULT_OK);
        QTest::newRow("while the silent one is still listed") << "stop" << 3000 << int(RESULT_OK);
        QTest::newRow("while its place is held") << "stop" << 6500 << int(RESULT_OK);
        QTest::newRow("a live one keeps its place") << "none" << 6500 << int(RESULT_REPEAT_CONNECT);
    }

    void silentMemberIsLetBackIn()
    {
        QFETCH(QString, stop);
        QFETCH(int, comeBackMs);
        QFETCH(int, expected);

        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));
        RoomClientProcess old;
        QVERIFY(old.start(kStudent, kRoom, m_service.roomConnection(m_student, kRoom)));
        QVERIFY(teacher.waitFor([](const QList<RoomEvent>& e) { return hasUserEvent(e, RoomEventKind::AddUser, kStudent); }));
        teacher.clear();

        const pid_t pid = pid_t(old.pid());
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        if (stop == QLatin1String("stop"))
            QCOMPARE(::kill(pid, SIGSTOP), 0);
        QElapsedTimer silent;
        silent.start();

        if (comeBackMs < 0) {
            // Held for the grace first: listed still when its silence was noticed.
            QVERIFY2(m_service.waitForLog("(uid " + QByteArray::number(kStudent) + "): nothing from the member for", 1,
                                          noticeWithinMs()),
                     m_service.log().right(2000).constData());
            QVERIFY(m_service.log().contains("its place is held for " + QByteArray::number(kGraceMs) + " ms"));
            QVERIFY2(!hasUserEvent(teacher.received(), RoomEventKind::DelUser, kStudent), "the place was not held");
            QVERIFY2(teacher.waitFor([](const QList<RoomEvent>& e) { return hasUserEvent(e, RoomEventKind::DelUser, kStudent); },
                                     noticeWithinMs() + kGraceMs),
                     "the silent member stays listed");
            qInfo("a silent member was let go after %lld ms", silent.elapsed());
            QVERIFY(silent.elapsed() >= 5000 + kGraceMs - 500);
        } else {
            QTest::qWait(comeBackMs);
        }

        RoomClient back;
        QElapsedTimer entering;
        entering.start();
        QVERIFY(enter(back, m_student, expected));
        qInfo("the new connection was answered %lld ms after it came, %lld ms after the old one went silent",
              entering.elapsed(), silent.elapsed());
        if (expected != RESULT_OK) {
            // The live member was never dropped: its heartbeats carried it through the quiet.
            QVERIFY(!hasUserEvent(teacher.received(), RoomEventKind::DelUser, kStudent));
            std::map<uint32_t, UserInfo> listed;
            QCOMPARE(teacher.transport().otherMembers(&listed), int(RESULT_OK));
            QCOMPARE(listed.count(kStudent), size_t(1));
            return;
        }
        QVERIFY(entering.elapsed() < VX::Test::scaledTimeout(3000));
        // The teacher saw the old one go before the new one came, and lists the student once.
        QVERIFY(teacher.waitFor([](const QList<RoomEvent>& e) { return hasUserEvent(e, RoomEventKind::AddUser, kStudent); }));
        int gone = -1;
        int added = -1;
        const QList<RoomEvent> seen = teacher.received();
        QVERIFY(hasUserEvent(seen, RoomEventKind::DelUser, kStudent, &gone));
        QVERIFY(hasUserEvent(seen, RoomEventKind::AddUser, kStudent, &added));
        QVERIFY(gone < added);
        std::map<uint32_t, UserInfo> others;
        QCOMPARE(teacher.transport().otherMembers(&others), int(RESULT_OK));
        QCOMPARE(others.count(kStudent), size_t(1));
        // The new connection works both ways.
        QCOMPARE(back.transport().sendChat(0, 0, "back", 0), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::ChatMessage, 1));
        QCOMPARE(teacher.received(RoomEventKind::ChatMessage).first().a, kStudent);
    }

    // The service stops answering (SIGSTOP): a member in the room gives the connection up, is
    // told it reconnects, tries to take its link up for the grace and is then told it lost the
    // room; once the service answers again it enters anew.
    void silentServiceIsGivenUp()
    {
        RoomClient student;
        QVERIFY(enter(student, m_student));
        const pid_t service = pid_t(m_service.pid());
        QVERIFY(service > 0);
        QCOMPARE(::kill(service, SIGSTOP), 0);
        auto resume = qScopeGuard([service] { ::kill(service, SIGCONT); });
        QElapsedTimer silent;
        silent.start();
        QVERIFY2(student.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::Reconnect && ev.a == 0; },
                                      1, noticeWithinMs()),
                 "a member whose service went silent still thinks it is in the room");
        const qint64 noticed = silent.elapsed();
        qInfo("a silent service was noticed after %lld ms", noticed);
        QVERIFY(noticed >= kSilentServiceMs - 200);
        QVERIFY(student.waitForCount(RoomEventKind::Disconnect, 1, kGraceMs + 5000));
        qInfo("the member gave its link up after %lld ms", silent.elapsed());
        QVERIFY(silent.elapsed() >= noticed + kGraceMs - 200);
        QCOMPARE(student.received(RoomEventKind::Reconnect).size(), 1);
        QVERIFY(!student.transport().isConnected());
        QCOMPARE(::kill(service, SIGCONT), 0);

        RoomClient again;
        QVERIFY(enter(again, m_student));
        QVERIFY(again.transport().isConnected());
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceLiveness)
#include "tst_localserviceliveness.moc"
