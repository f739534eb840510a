// Room tickets of a sign-in, against the room host on loopback: an entry and a resume hold only
// while the sign-in that took the ticket does, as the host's check says; a ticket of no sign-in
// (the demo rooms) needs none. Ending a sign-in lets its members go at once, a place held for a
// silent member too, while the members of other sign-ins stay.

#include "localservice/rooms/roomhost.h"
#include "rawroompeer.h"
#include "testenvironment.h"

#include <QtTest>

#include <mutex>
#include <set>

using namespace LocalService;
using namespace OrvixSdk;
using VX::Test::RawRoomPeer;

namespace {

constexpr uint32_t kRoom = 6161;
constexpr uint32_t kTeacher = 10001;
constexpr uint32_t kStudent = 20001;

// The sign-ins that hold, as the service's check would answer.
class SignIns {
public:
    void add(const std::string& signIn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.insert(signIn);
    }
    void remove(const std::string& signIn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.erase(signIn);
    }
    bool live(const std::string& signIn) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live.count(signIn) > 0;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_live;
};

RoomTicket ticketFor(uint32_t uid, const std::string& signIn)
{
    RoomTicket ticket;
    ticket.roomId = kRoom;
    ticket.uid = uid;
    ticket.identity = uid == kTeacher ? IDENTITY_TEACHER : IDENTITY_STUDENT;
    ticket.nickName = "member " + std::to_string(uid);
    ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
    ticket.signIn = signIn;
    return ticket;
}

std::string ticketOf(const std::string& connection)
{
    RoomEndpoint endpoint;
    return parseRoomConnectionString(connection, &endpoint) ? endpoint.ticket : std::string();
}

} // namespace

class TstRoomHostSignIn : public QObject {
    Q_OBJECT

private:
    static constexpr int kSilenceMs = 600;

    static RoomHostLimits limits()
    {
        RoomHostLimits l;
        l.heartbeatMs = 200;
        l.silentMemberMs = kSilenceMs;
        l.replaceSilentMs = kSilenceMs / 2;
        // Far beyond any wait here: a place held would show.
        l.resumeGraceMs = 60000;
        return l;
    }

private slots:
    // Whether a ticket enters and takes its place up again follows its sign-in as it is now, also
    // when nobody voided the ticket (a ticket issued as its sign-in ended); a ticket of no sign-in
    // needs none.
    void entryAndResumeAskTheSignIn_data()
    {
        QTest::addColumn<QString>("signIn");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("result");
        QTest::newRow("live sign-in") << "a" << true << true << int(RESULT_OK);
        QTest::newRow("ended sign-in") << "a" << false << true << int(RESULT_CONNECT_INVALID);
        QTest::newRow("no sign-in needed") << "" << false << true << int(RESULT_OK);
        QTest::newRow("nobody to ask") << "a" << true << false << int(RESULT_CONNECT_INVALID);
    }

    void entryAndResumeAskTheSignIn()
    {
        QFETCH(QString, signIn);
        QFETCH(bool, live);
        QFETCH(bool, checked);
        QFETCH(int, result);
        SignIns signIns;
        signIns.add("b");
        if (live)
            signIns.add(signIn.toStdString());
        RoomHost host(limits());
        if (checked)
            host.setSignInCheck([&signIns](uint32_t, const std::string& s) { return signIns.live(s); });
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());

        const std::string ticket = ticketOf(host.issueTicket(ticketFor(kStudent, signIn.toStdString())));
        RawRoomPeer member(host.port(), kRoom);
        std::string link;
        QCOMPARE(member.enter(kStudent, ticket, &link), result);

        // A member in the room whose sign-in ends unseen by the host: its resume is refused.
        if (result != int(RESULT_OK) || signIn.isEmpty())
            return;
        signIns.remove(signIn.toStdString());
        RawRoomPeer resumer(host.port(), kRoom);
        QCOMPARE(resumer.resume(kStudent, ticket, link), int(RESULT_CONNECT_INVALID));
    }

    // Ending a sign-in lets its members go at once, in the room or with their place held; its
    // tickets lapse. The members of another sign-in stay.
    void endingASignInLetsItsMembersGo_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("in the room") << false;
        QTest::newRow("its place held") << true;
    }

    void endingASignInLetsItsMembersGo()
    {
        QFETCH(bool, held);
        SignIns signIns;
        signIns.add("a");
        signIns.add("b");
        RoomHost host(limits());
        host.setSignInCheck([&signIns](uint32_t, const std::string& s) { return signIns.live(s); });
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());

        RawRoomPeer teacher(host.port(), kRoom);
        QCOMPARE(teacher.enter(kTeacher, ticketOf(host.issueTicket(ticketFor(kTeacher, "b")))), int(RESULT_OK));
        const std::string ticket = ticketOf(host.issueTicket(ticketFor(kStudent, "a")));
        const std::string kept = ticketOf(host.issueTicket(ticketFor(kStudent, "a")));
        RawRoomPeer student(host.port(), kRoom);
        std::string link;
        QCOMPARE(student.enter(kStudent, ticket, &link), int(RESULT_OK));
        QCOMPARE(host.membersOf(kRoom), (std::vector<uint32_t>{kTeacher, kStudent}));
        if (held) {
            // It beats once, then falls silent: its place is held.
            QVERIFY(student.send(encodeHeartbeat(1)));
            QTRY_COMPARE_WITH_TIMEOUT(int(host.stats().heldPlaces), 1, VX::Test::scaledTimeout(5000));
        }
        const size_t ticketsBefore = host.ticketCount();

        // The host is told last, after the check already says no, as the service does it.
        signIns.remove("a");
        host.endSignIn("a");
        QTRY_COMPARE_WITH_TIMEOUT(host.membersOf(kRoom), (std::vector<uint32_t>{kTeacher}),
                                  VX::Test::scaledTimeout(3000));
        QCOMPARE(host.ticketCount(), ticketsBefore - 2);
        RawRoomPeer resumer(host.port(), kRoom);
        QCOMPARE(resumer.resume(kStudent, ticket, link), int(RESULT_CONNECT_INVALID));
        RawRoomPeer again(host.port(), kRoom);
        QCOMPARE(again.enter(kStudent, kept), int(RESULT_CONNECT_INVALID));
        QCOMPARE(host.membersOf(kRoom), (std::vector<uint32_t>{kTeacher}));
    }
};

VX_TEST_MAIN(TstRoomHostSignIn)
#include "tst_roomhostsignin.moc"
