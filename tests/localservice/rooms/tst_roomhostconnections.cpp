// The room port's connections before their hello: capped (the oldest let go for a new one),
// closed when no hello comes in time, and never at the cost of members already in.

#include "localservice/rooms/roomhost.h"
#include "testenvironment.h"

#include <QtTest>

#include <poll.h>
#include <sys/socket.h>

#include <vector>

using namespace LocalService;
using namespace OrvixSdk;

namespace {

constexpr uint32_t kRoom = 4242;

// A raw peer of the room port.
class RawPeer {
public:
    explicit RawPeer(uint16_t port)
    {
        ConnectOutcome outcome;
        m_fd = connectTcp("127.0.0.1", port, 3000, &outcome);
    }
    ~RawPeer() { closeSocket(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool ok() const { return m_fd >= 0; }
    bool send(const std::string& bytes) const
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Whether the service closed its end (what it sent before is read past).
    bool closedByService()
    {
        char chunk[4096];
        while (true) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n > 0) {
                m_decoder.feed(chunk, size_t(n));
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    // Sends the hello and waits for its answer; its result, or -1 when none came.
    int enter(uint32_t uid, const std::string& connection)
    {
        RoomEndpoint endpoint;
        if (!parseRoomConnectionString(connection, &endpoint))
            return -1;
        HelloRequest hello;
        hello.roomId = kRoom;
        hello.uid = uid;
        hello.ticket = endpoint.ticket;
        if (!send(encodeHello(hello)))
            return -1;
        QDeadlineTimer deadline(VX::Test::scaledTimeout(5000));
        RoomFrame frame;
        while (!deadline.hasExpired()) {
            if (m_decoder.next(&frame)) {
                HelloAnswer answer;
                return decodeHelloAnswer(frame, &answer) ? int(answer.result) : -1;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && closedByService() && !m_decoder.next(&frame))
                return -1;
        }
        return -1;
    }

private:
    int m_fd = -1;
    RoomFrameDecoder m_decoder{RoomFrameDirection::ToMember};
};

RoomTicket ticketFor(uint32_t uid)
{
    RoomTicket ticket;
    ticket.roomId = kRoom;
    ticket.uid = uid;
    ticket.nickName = "member " + std::to_string(uid);
    ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
    return ticket;
}

size_t closedCount(std::vector<std::unique_ptr<RawPeer>>& peers, size_t from, size_t to)
{
    size_t closed = 0;
    for (size_t i = from; i < to; ++i)
        closed += peers[i]->closedByService() ? 1 : 0;
    return closed;
}

} // namespace

class TstRoomHostConnections : public QObject {
    Q_OBJECT

private slots:
    // Past the cap the oldest silent connections go, the newest stay; a member's hello then
    // still gets it in, and its entry lets no silent one stay beyond the cap.
    void connectionsBeforeHelloAreCapped()
    {
        RoomHostLimits limits;
        limits.maxAwaitingHello = 8;
        limits.helloTimeoutMs = 600000;
        RoomHost host(limits);
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());

        std::vector<std::unique_ptr<RawPeer>> silent;
        for (int i = 0; i < 20; ++i) {
            silent.push_back(std::make_unique<RawPeer>(host.port()));
            QVERIFY(silent.back()->ok());
            // One at a time, so the order they are taken in is the order they came.
            QTRY_COMPARE(quint64(host.stats().droppedBeforeHello + host.stats().awaitingHello), quint64(i + 1));
        }
        QCOMPARE(host.stats().awaitingHello, size_t(8));
        QTRY_COMPARE(closedCount(silent, 0, 12), size_t(12));
        QCOMPARE(closedCount(silent, 12, 20), size_t(0));

        RawPeer member(host.port());
        QVERIFY(member.ok());
        QCOMPARE(member.enter(10001, host.issueTicket(ticketFor(10001))), int(RESULT_OK));
        QCOMPARE(host.membersOf(kRoom), std::vector<uint32_t>{10001});
        // The member took the place of the oldest silent one for the time of its hello.
        QTRY_COMPARE(closedCount(silent, 12, 13), size_t(1));
        QCOMPARE(closedCount(silent, 13, 20), size_t(0));
        QCOMPARE(host.stats().awaitingHello, size_t(7));
        QVERIFY(!member.closedByService());
    }

    // Silent connections, and one that sends half its hello, are closed once the hello time
    // is over; a member that said hello in time stays.
    void connectionsWithoutHelloInTimeAreClosed()
    {
        RoomHostLimits limits;
        limits.helloTimeoutMs = 400;
        RoomHost host(limits);
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());

        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 5; ++i) {
            peers.push_back(std::make_unique<RawPeer>(host.port()));
            QVERIFY(peers.back()->ok());
        }
        HelloRequest hello;
        hello.roomId = kRoom;
        hello.uid = 20001;
        hello.ticket = std::string(64, 'a');
        const std::string half = encodeHello(hello).substr(0, 20);
        QVERIFY(peers.front()->send(half));
        RawPeer member(host.port());
        QCOMPARE(member.enter(10001, host.issueTicket(ticketFor(10001))), int(RESULT_OK));

        QTRY_COMPARE(closedCount(peers, 0, peers.size()), peers.size());
        QCOMPARE(host.stats().awaitingHello, size_t(0));
        QVERIFY(host.stats().droppedBeforeHello >= 5);
        QVERIFY(!member.closedByService());
        QCOMPARE(host.membersOf(kRoom), std::vector<uint32_t>{10001});
    }

    // With the port full of members a new connection is refused at once; members are never
    // let go for it.
    void aFullPortKeepsItsMembers()
    {
        RoomHostLimits limits;
        limits.maxConnections = 3;
        limits.helloTimeoutMs = 600000;
        RoomHost host(limits);
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());

        std::vector<std::unique_ptr<RawPeer>> members;
        for (uint32_t uid : {10001u, 20001u, 20002u}) {
            members.push_back(std::make_unique<RawPeer>(host.port()));
            QCOMPARE(members.back()->enter(uid, host.issueTicket(ticketFor(uid))), int(RESULT_OK));
        }
        const quint64 refusedBefore = host.stats().refusedConnections;
        RawPeer late(host.port());
        QVERIFY(late.ok());
        QTRY_VERIFY(late.closedByService());
        QCOMPARE(host.stats().refusedConnections, refusedBefore + 1);
        QCOMPARE(host.membersOf(kRoom), (std::vector<uint32_t>{10001, 20001, 20002}));
        QCOMPARE(closedCount(members, 0, members.size()), size_t(0));
    }
};

VX_TEST_CORE_MAIN(TstRoomHostConnections)
#include "tst_roomhostconnections.moc"
