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
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// How many times the service is stopped under pushes.
constexpr int kPushStops = 8;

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

// Posts push scenarios for `user` on kept-alive connections until `stop`: every answer read
// counts. Plain sockets, so that many threads post at once.
void postScenarios(quint16 port, SignedIn user, const std::atomic<bool>* stop, std::atomic<int>* answered)
{
    const std::string body = R"({"name":"upcoming"})";
    const std::string request = "POST /localservice/push_scenario HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nvx-uid: "
        + std::to_string(user.uid) + "\r\nvx-token: " + user.token.toStdString()
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    while (!stop->load()) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            std::this_thread::yield();
            continue;
        }
        std::string in;
        while (!stop->load() && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            // One answer: its head, then as many bytes as it says.
            size_t end = std::string::npos;
            size_t length = 0;
            char buffer[4096];
            bool whole = false;
            while (!whole) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                in.append(buffer, size_t(n));
                if (end == std::string::npos && (end = in.find("\r\n\r\n")) != std::string::npos) {
                    const size_t field = in.find("Content-Length: ");
                    length = field < end ? std::stoul(in.substr(field + 16)) : 0;
                }
                whole = end != std::string::npos && in.size() >= end + 4 + length;
            }
            if (!whole)
                break;
            in.erase(0, end + 4 + length);
            answered->fetch_add(1);
        }
        ::close(fd);
    }
}

// Whether the process has ended (gone, or a zombie its parent has not collected yet).
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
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

    void startService()
    {
        QVERIFY(m_service.start({QStringLiteral("--room-grace-ms"), QString::number(kGraceMs)}));
        m_teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        m_student = m_service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
        QCOMPARE(m_teacher.uid, kTeacher);
        QCOMPARE(m_student.uid, kStudent);
    }

    // One stop of the service while every HTTP worker hands pushes to the thread that sends them.
    void stopUnderPushes(int round)
    {
        const quint16 port = quint16(m_service.httpAuthority().section(QLatin1Char(':'), -1).toUInt());
        QVERIFY(port > 0);
        std::atomic<bool> stop {false};
        std::atomic<int> answered {0};
        std::vector<std::thread> posters;
        const auto joinPosters = qScopeGuard([&] {
            stop.store(true);
            for (std::thread& poster : posters)
                poster.join();
        });
        // More than the service's workers, so that each has a request waiting.
        for (int i = 0; i < 24; ++i)
            posters.emplace_back(postScenarios, port, i % 2 ? m_teacher : m_student, &stop, &answered);
        QTRY_VERIFY_WITH_TIMEOUT(answered.load() >= 200, VX::Test::scaledTimeout(20000));
        const qint64 pid = m_service.pid();
        QElapsedTimer stopping;
        stopping.start();
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(hasEnded(pid), qPrintable(QStringLiteral("stop %1 did not end").arg(round)),
                                  VX::Test::scaledTimeout(5000));
        qInfo("stop %d ended %lld ms after it, %d scenarios answered", round, stopping.elapsed(), answered.load());
        QCOMPARE(m_service.exitCode(), 0);
    }

private slots:
    void init() { startService(); }
    void cleanup() { m_service.stop(); }

    // The service is stopped while every HTTP worker hands pushes to the thread that sends
    // them: it ends within a few seconds, every call waiting dropped, none left to hold a
    // worker it joins. Whether a worker is inside a push at the very moment of a stop is a
    // matter of timing (at about every other stop), so it is stopped several times.
    void stopDuringPushesEnds()
    {
        for (int round = 0; round < kPushStops; ++round) {
            if (round > 0)
                startService();
            if (!QTest::currentTestFailed())
                stopUnderPushes(round);
            if (QTest::currentTestFailed())
                return;
        }
    }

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
