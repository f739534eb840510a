// A member's room link across lost connections, against the room host on loopback: a proxy
// between member and host stops carrying bytes both ways (nothing is closed, as when a
// network goes), and carries them again. Within the host's grace the member takes its place
// up again on a new connection: what either side sent meanwhile arrives once, in order, and
// the others never see it go. Beyond the grace it is told it lost the room, and entering anew
// gives it the rights it held. Resumes that name another place, forge counts or come too late
// are refused, as are acknowledgements of what was never sent.

#include "localservice/rooms/roomhost.h"
#include "sdk/orvix/networkroomtransport.h"
#include "rawroompeer.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace LocalService;
using namespace OrvixSdk;
using VX::Test::RawRoomPeer;

namespace {

constexpr uint32_t kRoom = 5151;
constexpr uint32_t kTeacher = 10001;
constexpr uint32_t kStudent = 20001;
constexpr uint32_t kOther = 20002;

// Carries bytes between members and the host; while cut it carries nothing either way and
// takes new connections without passing them on, as a network that is gone.
class CutProxy {
public:
    explicit CutProxy(uint16_t upstream)
        : m_upstream(upstream)
    {
        std::string error;
        m_listen = listenTcp("127.0.0.1", 0, &m_port, &error);
        m_thread = std::thread([this] { run(); });
    }
    ~CutProxy()
    {
        m_stop = true;
        m_waker.wake();
        m_thread.join();
        closeSocket(m_listen);
        for (Pair& p : m_pairs) {
            closeSocket(p.down);
            closeSocket(p.up);
        }
    }
    uint16_t port() const { return m_port; }
    void cut(bool on)
    {
        m_cut = on;
        m_waker.wake();
    }

private:
    struct Pair {
        int down = -1;
        int up = -1; // -1 until the network lets it through
        std::string toUp;
        std::string toDown;
        bool done = false;
    };

    static bool pump(int from, std::string& into)
    {
        char chunk[65536];
        while (into.size() < (4u << 20)) {
            const ssize_t n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                into.append(chunk, size_t(n));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }
    static bool drain(int to, std::string& from)
    {
        while (!from.empty()) {
            const ssize_t n = ::send(to, from.data(), from.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                from.erase(0, size_t(n));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_waker.fd(), POLLIN, 0}, {m_listen, POLLIN, 0}};
            const bool cut = m_cut;
            for (Pair& p : m_pairs) {
                const bool through = !cut && p.up >= 0 && !p.done;
                fds.push_back({through ? p.down : -1, short(POLLIN | (p.toDown.empty() ? 0 : POLLOUT)), 0});
                fds.push_back({through ? p.up : -1, short(POLLIN | (p.toUp.empty() ? 0 : POLLOUT)), 0});
            }
            ::poll(fds.data(), fds.size(), 50);
            if (fds[0].revents)
                m_waker.drain();
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    Pair p;
                    p.down = fd;
                    m_pairs.push_back(std::move(p));
                }
            }
            if (m_cut)
                continue;
            for (Pair& p : m_pairs) {
                if (p.done)
                    continue;
                if (p.up < 0) {
                    ConnectOutcome outcome;
                    p.up = connectTcp("127.0.0.1", m_upstream, 1000, &outcome);
                    if (p.up < 0) {
                        p.done = true;
                        continue;
                    }
                }
                // A side that closed ends the pair, once what it sent before went on.
                const bool downOpen = pump(p.down, p.toUp);
                const bool upOpen = pump(p.up, p.toDown);
                const bool wrote = drain(p.up, p.toUp) && drain(p.down, p.toDown);
                if (!wrote || ((!downOpen || !upOpen) && p.toUp.empty() && p.toDown.empty())) {
                    p.done = true;
                    closeSocket(p.down);
                    closeSocket(p.up);
                    p.down = p.up = -1;
                }
            }
        }
    }

    const uint16_t m_upstream;
    uint16_t m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    PollWaker m_waker;
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

// A member through the proxy, with what it was told.
class Member : public IRoomSink {
public:
    explicit Member(const NetworkRoomTransport::Options& options) : transport(options) {}
    ~Member() override { transport.disconnect(); }

    void deliver(const RoomEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::vector<RoomEvent> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // `pred` runs without the lock: it may ask this member or its transport anything.
    bool waitFor(const std::function<bool(const std::vector<RoomEvent>&)>& pred, int timeoutMs)
    {
        QDeadlineTimer deadline(VX::Test::scaledTimeout(timeoutMs));
        while (true) {
            if (pred(events()))
                return true;
            if (deadline.hasExpired())
                return false;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    int count(RoomEventKind kind, uint32_t a = UINT32_MAX) const
    {
        int n = 0;
        for (const RoomEvent& ev : events())
            n += ev.kind == kind && (a == UINT32_MAX || ev.a == a) ? 1 : 0;
        return n;
    }
    // The ink records it got, by text, in order.
    std::vector<std::string> ink(uint32_t from) const
    {
        std::vector<std::string> out;
        for (const RoomEvent& ev : events()) {
            if (ev.kind == RoomEventKind::GraphData && ev.a == from)
                out.push_back(ev.bytes);
        }
        return out;
    }
    bool enter(uint32_t uid, const std::string& connection)
    {
        RoomParam param;
        param.uid = uid;
        param.room_id = kRoom;
        param.connection_string = connection;
        return transport.connect(param, this) == RESULT_OK
            && waitFor([](const std::vector<RoomEvent>& e) {
                   return std::any_of(e.begin(), e.end(), [](const RoomEvent& ev) {
                       return ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE;
                   });
               }, 10000);
    }

    NetworkRoomTransport transport;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RoomEvent> m_events;
};

RoomTicket ticketFor(uint32_t uid, uint32_t identity)
{
    RoomTicket ticket;
    ticket.roomId = kRoom;
    ticket.uid = uid;
    ticket.identity = identity;
    ticket.nickName = "member " + std::to_string(uid);
    ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
    return ticket;
}

std::string ticketOf(const std::string& connection)
{
    RoomEndpoint endpoint;
    parseRoomConnectionString(connection, &endpoint);
    return endpoint.ticket;
}

} // namespace

class TstRoomHostResume : public QObject {
    Q_OBJECT

private:
    static constexpr int kSilenceMs = 1200;

    static RoomHostLimits limits(int graceMs)
    {
        RoomHostLimits l;
        l.heartbeatMs = 200;
        l.silentMemberMs = kSilenceMs;
        l.replaceSilentMs = kSilenceMs / 2;
        l.resumeGraceMs = graceMs;
        return l;
    }
    static NetworkRoomTransport::Options memberOptions()
    {
        NetworkRoomTransport::Options o;
        o.heartbeatMs = 200;
        o.silenceMs = kSilenceMs - 200;
        o.helloTimeoutMs = 1000;
        o.resumeConnectMs = 300;
        o.resumePauseMs = 50;
        return o;
    }
    static std::string through(const CutProxy& proxy, const std::string& connection)
    {
        return makeRoomConnectionString("127.0.0.1", proxy.port(), ticketOf(connection));
    }
    // Whether the member's room lists `uid` (within a few seconds).
    static bool knows(Member& m, uint32_t uid)
    {
        return m.waitFor([&](const std::vector<RoomEvent>&) {
            UserInfo info;
            return m.transport.memberInfo(uid, &info) == RESULT_OK;
        }, 5000);
    }
    // Lets the host hear the members' first heartbeats: only a member known to beat is missed.
    static void settle() { QTest::qWait(600); }
    static bool hasUser(const Member& m, RoomEventKind kind, uint32_t uid)
    {
        for (const RoomEvent& ev : m.events()) {
            if (ev.kind == kind && ev.user.uid == uid)
                return true;
        }
        return false;
    }

    // A class whose student's link can be cut: the teacher enters directly, the student through
    // a proxy; members go before the proxy, the proxy before the host.
    struct CutClass {
        explicit CutClass(int graceMs) : host(limits(graceMs)) {}
        RoomHost host;
        std::unique_ptr<CutProxy> proxy;
        Member teacher{memberOptions()};
        Member student{memberOptions()};
        std::string studentTicket;
    };
    // Both in the room and the student given `granted`, told so; false at the first step that
    // fails.
    static bool open(CutClass& c, uint32_t granted)
    {
        std::string error;
        if (!c.host.start("127.0.0.1", 0, &error))
            return false;
        c.proxy = std::make_unique<CutProxy>(c.host.port());
        c.studentTicket = c.host.issueTicket(ticketFor(kStudent, IDENTITY_STUDENT));
        if (!c.teacher.enter(kTeacher, c.host.issueTicket(ticketFor(kTeacher, IDENTITY_TEACHER)))
            || !c.student.enter(kStudent, through(*c.proxy, c.studentTicket)) || !knows(c.teacher, kStudent)
            || c.teacher.transport.userControl(USER_CONTROL_SET_STATE, kStudent, granted) != RESULT_OK)
            return false;
        return c.student.waitFor([&](const std::vector<RoomEvent>&) {
            UserInfo me;
            return c.student.transport.memberInfo(kStudent, &me) == RESULT_OK && (me.state_bits & granted) == granted;
        }, 5000);
    }

private slots:
    // Cuts of the student's link, short of the host's notice, within the grace, and beyond
    // it, with ink and chat both ways during the cut.
    void linkCut_data()
    {
        QTest::addColumn<int>("cutMs");
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("shorter than the silence") << kSilenceMs / 2 << false << false;
        QTest::newRow("within the grace") << kSilenceMs * 3 << true << false;
        QTest::newRow("beyond the grace") << kSilenceMs * 6 << false << true;
    }

    void linkCut()
    {
        QFETCH(int, cutMs);
        QFETCH(bool, resumed);
        QFETCH(bool, rebuilt);
        const uint32_t granted = USER_STATE_STAGE | USER_STATE_PEN;
        CutClass room(kSilenceMs * 3);
        QVERIFY(open(room, granted));
        RoomHost& host = room.host;
        CutProxy& proxy = *room.proxy;
        Member& teacher = room.teacher;
        Member& student = room.student;
        const std::string& studentTicket = room.studentTicket;

        proxy.cut(true);
        QElapsedTimer cut;
        cut.start();
        std::vector<std::string> teacherInk;
        std::vector<std::string> studentInk;
        int chats = 0;
        for (int i = 0; cut.elapsed() < cutMs; ++i) {
            teacherInk.push_back("t" + std::to_string(i));
            QCOMPARE(teacher.transport.sendGraph(true, teacherInk.back()), int(RESULT_OK));
            // The student's writes are taken while its link is down, and go once it is back.
            if (student.transport.sendGraph(true, "s" + std::to_string(i)) == RESULT_OK)
                studentInk.push_back("s" + std::to_string(i));
            if (i % 5 == 0 && student.transport.sendChat(0, 0, "chat " + std::to_string(i), 0) == RESULT_OK)
                ++chats;
            QTest::qWait(100);
        }
        // Within the grace the others never see it go.
        if (!rebuilt)
            QVERIFY(!hasUser(teacher, RoomEventKind::DelUser, kStudent));
        proxy.cut(false);
        QElapsedTimer back;
        back.start();

        if (rebuilt) {
            // Told it lost the room; the others saw it go; its writes of the cut are lost with it.
            QVERIFY(student.waitFor([](const std::vector<RoomEvent>& e) {
                return std::any_of(e.begin(), e.end(), [](const RoomEvent& ev) { return ev.kind == RoomEventKind::Disconnect; });
            }, 10000));
            QVERIFY(hasUser(teacher, RoomEventKind::DelUser, kStudent));
            QCOMPARE(student.count(RoomEventKind::Reconnect, 0), 1);
            QCOMPARE(student.count(RoomEventKind::Reconnect, 1), 0);
            QVERIFY(!student.transport.isConnected());
            // Entering anew, it has its rights from its first notice on.
            Member again(memberOptions());
            QVERIFY(again.enter(kStudent, through(proxy, studentTicket)));
            const std::vector<RoomEvent> seen = again.events();
            const auto connect = std::find_if(seen.begin(), seen.end(),
                                              [](const RoomEvent& ev) { return ev.kind == RoomEventKind::Connect; });
            QVERIFY(connect != seen.end());
            QCOMPARE(connect->c & granted, granted);
            QVERIFY(teacher.waitFor([&](const std::vector<RoomEvent>&) {
                UserInfo info;
                return teacher.transport.memberInfo(kStudent, &info) == RESULT_OK && (info.state_bits & granted) == granted;
            }, 5000));
            return;
        }
        // Every record of both, once and in order, soon after the link is back.
        QVERIFY2(teacher.waitFor([&](const std::vector<RoomEvent>&) { return teacher.ink(kStudent) == studentInk; }, 8000),
                 qPrintable(QString::number(teacher.ink(kStudent).size())));
        QVERIFY(student.waitFor([&](const std::vector<RoomEvent>&) { return student.ink(kTeacher) == teacherInk; }, 8000));
        qInfo("a %d ms cut: both sides whole %lld ms after the link came back", cutMs, back.elapsed());
        QVERIFY(teacher.waitFor([&](const std::vector<RoomEvent>&) {
            return teacher.count(RoomEventKind::ChatMessage, kStudent) == chats;
        }, 5000));
        // Its own chats come back to it too, in the room's order.
        QVERIFY(student.waitFor([&](const std::vector<RoomEvent>&) {
            return student.count(RoomEventKind::ChatMessage, kStudent) == chats;
        }, 5000));
        QCOMPARE(student.count(RoomEventKind::Disconnect), 0);
        QCOMPARE(student.count(RoomEventKind::Reconnect, 0), resumed ? 1 : 0);
        QCOMPARE(student.count(RoomEventKind::Reconnect, 1), resumed ? 1 : 0);
        // (Tries the cut held back may reach the host after the link is back: each is refused
        // or takes the place on the way to the last.)
        QCOMPARE(host.stats().resumes > 0, resumed);
        QVERIFY(!hasUser(teacher, RoomEventKind::DelUser, kStudent));
        QTest::qWait(kSilenceMs);
        QVERIFY(teacher.ink(kStudent) == studentInk);
        QVERIFY(student.ink(kTeacher) == teacherInk);
        UserInfo me;
        QCOMPARE(student.transport.memberInfo(kStudent, &me), int(RESULT_OK));
        QCOMPARE(me.state_bits & granted, granted);
        if (resumed) {
            const NetworkRoomTransport::LinkStats stats = student.transport.linkStats();
            QCOMPARE(stats.resumed, 1u);
            qInfo("requests sent again: %u", stats.resent);
        }
    }

    // A right the teacher takes while the member's link is down is gone when it is back, and
    // gone still when it enters anew after the grace; a member kicked meanwhile stays out.
    void changesWhileHeldHold_data()
    {
        QTest::addColumn<bool>("kick");
        QTest::newRow("pen taken") << false;
        QTest::newRow("kicked") << true;
    }

    void changesWhileHeldHold()
    {
        QFETCH(bool, kick);
        CutClass room(kSilenceMs * 2);
        QVERIFY(open(room, USER_STATE_STAGE | USER_STATE_PEN));
        RoomHost& host = room.host;
        CutProxy& proxy = *room.proxy;
        Member& teacher = room.teacher;
        Member& student = room.student;
        const std::string& ticket = room.studentTicket;
        proxy.cut(true);
        QTRY_COMPARE_WITH_TIMEOUT(int(host.stats().heldPlaces), 1, kSilenceMs * 3);
        QCOMPARE(teacher.transport.userControl(USER_CONTROL_CLEAR_STATE, kStudent, USER_STATE_PEN), int(RESULT_OK));
        if (kick)
            QCOMPARE(teacher.transport.userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_KICK), int(RESULT_OK));
        // The place goes at the end of the grace; the member gives up too.
        QVERIFY(teacher.waitFor([](const std::vector<RoomEvent>& e) {
            return std::any_of(e.begin(), e.end(), [](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::DelUser && ev.user.uid == kStudent;
            });
        }, kSilenceMs * 4));
        proxy.cut(false);
        QVERIFY(student.waitFor([](const std::vector<RoomEvent>& e) {
            return std::any_of(e.begin(), e.end(), [](const RoomEvent& ev) { return ev.kind == RoomEventKind::Disconnect; });
        }, kSilenceMs * 4));
        Member again(memberOptions());
        if (kick) {
            RoomParam param;
            param.uid = kStudent;
            param.room_id = kRoom;
            param.connection_string = through(proxy, host.issueTicket(ticketFor(kStudent, IDENTITY_STUDENT)));
            QCOMPARE(again.transport.connect(param, &again), int(RESULT_OK));
            QVERIFY(again.waitFor([](const std::vector<RoomEvent>& e) { return !e.empty(); }, 5000));
            QCOMPARE(again.events().front().kind, RoomEventKind::Connect);
            QCOMPARE(again.events().front().a, uint32_t(RESULT_FORBIDDEN_REQUEST));
            return;
        }
        QVERIFY(again.enter(kStudent, through(proxy, ticket)));
        UserInfo me;
        QCOMPARE(again.transport.memberInfo(kStudent, &me), int(RESULT_OK));
        QCOMPARE(me.state_bits & (USER_STATE_STAGE | USER_STATE_PEN), uint32_t(USER_STATE_STAGE));
    }

    // Resumes that must not take a place up: each is answered with a refusal and closed, and
    // the place stays as it was, for its own member to take up.
    void forgedResumesAreRefused_data()
    {
        QTest::addColumn<QString>("forgery");
        QTest::addColumn<int>("result");
        QTest::newRow("another member's place") << "other place" << int(RESULT_ROOM_STATE_ERROR);
        QTest::newRow("a ticket of another member") << "other ticket" << int(RESULT_CONNECT_INVALID);
        QTest::newRow("no ticket") << "no ticket" << int(RESULT_CONNECT_INVALID);
        QTest::newRow("an unknown link") << "unknown link" << int(RESULT_ROOM_STATE_ERROR);
        QTest::newRow("more taken than was sent") << "beyond" << int(RESULT_INVALID_PARAM);
        QTest::newRow("fewer taken than acknowledged") << "behind" << int(RESULT_INVALID_PARAM);
        QTest::newRow("an older protocol") << "version" << int(RESULT_CONNECT_VERSION_TOO_LOW);
        QTest::newRow("while its connection still speaks") << "live" << int(RESULT_REPEAT_CONNECT);
    }

    void forgedResumesAreRefused()
    {
        QFETCH(QString, forgery);
        QFETCH(int, result);
        RoomHost host(limits(60000));
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());
        // The places: raw members that entered and read their link tokens.
        const auto enterRaw = [&](RawRoomPeer& peer, uint32_t uid, uint32_t identity, std::string* ticket) {
            *ticket = ticketOf(host.issueTicket(ticketFor(uid, identity)));
            HelloRequest hello;
            hello.roomId = kRoom;
            hello.uid = uid;
            hello.ticket = *ticket;
            RoomFrame frame;
            HelloAnswer answer;
            return peer.send(encodeHello(hello)) && peer.next(RoomFrameKind::HelloAnswer, &frame)
                && decodeHelloAnswer(frame, &answer) && answer.result == RESULT_OK ? answer.linkToken : std::string();
        };
        RawRoomPeer teacher(host.port());
        RawRoomPeer student(host.port());
        std::string teacherTicket, studentTicket;
        const std::string teacherLink = enterRaw(teacher, kTeacher, IDENTITY_TEACHER, &teacherTicket);
        const std::string studentLink = enterRaw(student, kStudent, IDENTITY_STUDENT, &studentTicket);
        QVERIFY(isLinkToken(teacherLink) && isLinkToken(studentLink) && teacherLink != studentLink);
        // The student takes what the room sends it and acknowledges some of it.
        RoomFrame frame;
        RoomFrame third;
        QVERIFY(student.next(RoomFrameKind::Event, &frame));
        QVERIFY(student.next(RoomFrameKind::Event, &frame));
        QVERIFY(student.next(RoomFrameKind::Event, &third));
        QVERIFY(student.send(encodeAck(2)));
        QTest::qWait(100);

        ResumeRequest resume;
        resume.roomId = kRoom;
        resume.uid = kStudent;
        resume.ticket = studentTicket;
        resume.linkToken = studentLink;
        resume.taken = 2;
        resume.attempt = 1;
        if (forgery == QLatin1String("other place")) {
            resume.linkToken = teacherLink;
        } else if (forgery == QLatin1String("other ticket")) {
            resume.ticket = teacherTicket;
        } else if (forgery == QLatin1String("no ticket")) {
            resume.ticket = std::string(64, 'f');
        } else if (forgery == QLatin1String("unknown link")) {
            resume.linkToken = std::string(kLinkTokenLength, 'a');
        } else if (forgery == QLatin1String("beyond")) {
            resume.taken = 100000;
        } else if (forgery == QLatin1String("behind")) {
            resume.taken = 1;
        } else if (forgery == QLatin1String("version")) {
            resume.version = kRoomProtocolVersion - 1;
        } else if (forgery == QLatin1String("live")) {
            QVERIFY(student.send(encodeAck(2)));
        }
        RawRoomPeer forger(host.port());
        QVERIFY(forger.send(encodeResume(resume)));
        ResumeAnswer answer;
        QVERIFY(forger.next(RoomFrameKind::ResumeAnswer, &frame));
        QVERIFY(decodeResumeAnswer(frame, &answer));
        QCOMPARE(int(answer.result), result);
        QVERIFY(forger.closed());
        QCOMPARE(int(host.stats().refusedResumes), 1);
        // Both places stand, and the student's own resume takes its place up once its old
        // connection fell silent.
        QCOMPARE(host.membersOf(kRoom), (std::vector<uint32_t>{kTeacher, kStudent}));
        QTest::qWait(kSilenceMs / 2 + 200);
        resume = ResumeRequest();
        resume.roomId = kRoom;
        resume.uid = kStudent;
        resume.ticket = studentTicket;
        resume.linkToken = studentLink;
        resume.taken = 2;
        resume.attempt = 2;
        RawRoomPeer rightful(host.port());
        QVERIFY(rightful.send(encodeResume(resume)));
        QVERIFY(rightful.next(RoomFrameKind::ResumeAnswer, &frame));
        QVERIFY(decodeResumeAnswer(frame, &answer));
        QCOMPARE(int(answer.result), int(RESULT_OK));
        QCOMPARE(answer.taken, 0u);
        // What it had not acknowledged comes again on the new connection, from the third on.
        QVERIFY(rightful.next(RoomFrameKind::Event, &frame));
        QCOMPARE(frame.payload, third.payload);
        QVERIFY(student.closed());
        QCOMPARE(int(host.stats().resumes), 1);
        // The same try again, held back by the network: it takes nothing from the later one.
        RawRoomPeer late(host.port());
        QVERIFY(late.send(encodeResume(resume)));
        QVERIFY(late.next(RoomFrameKind::ResumeAnswer, &frame));
        QVERIFY(decodeResumeAnswer(frame, &answer));
        QCOMPARE(int(answer.result), int(RESULT_REPEAT_CONNECT));
        QVERIFY(!rightful.closed(500));
    }

    // An acknowledgement of more than was sent, or fewer than before, ends the connection.
    void forgedAcknowledgementsEndTheConnection_data()
    {
        QTest::addColumn<uint32_t>("first");
        QTest::addColumn<uint32_t>("second");
        QTest::newRow("beyond what was sent") << 1u << 100000u;
        QTest::newRow("going back") << 2u << 1u;
    }

    void forgedAcknowledgementsEndTheConnection()
    {
        QFETCH(uint32_t, first);
        QFETCH(uint32_t, second);
        RoomHost host(limits(60000));
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());
        RawRoomPeer member(host.port());
        HelloRequest hello;
        hello.roomId = kRoom;
        hello.uid = kStudent;
        hello.ticket = ticketOf(host.issueTicket(ticketFor(kStudent, IDENTITY_STUDENT)));
        QVERIFY(member.send(encodeHello(hello)));
        RoomFrame frame;
        QVERIFY(member.next(RoomFrameKind::Event, &frame));
        QVERIFY(member.next(RoomFrameKind::Event, &frame));
        QVERIFY(member.send(encodeAck(first)));
        QTest::qWait(100);
        QVERIFY(member.send(encodeAck(second)));
        QVERIFY(member.closed());
        QTRY_VERIFY(host.membersOf(kRoom).empty());
    }

    // A held place that would have to keep more than its bound for its member is let go at
    // once; the member's resume is refused and it is told it lost the room.
    void heldPlaceBeyondItsBoundIsLetGo()
    {
        RoomHostLimits l = limits(60000);
        l.resendBytes = 64u << 10;
        RoomHost host(l);
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());
        CutProxy proxy(host.port());
        Member teacher(memberOptions());
        Member student(memberOptions());
        QVERIFY(teacher.enter(kTeacher, host.issueTicket(ticketFor(kTeacher, IDENTITY_TEACHER))));
        QVERIFY(student.enter(kStudent, through(proxy, host.issueTicket(ticketFor(kStudent, IDENTITY_STUDENT)))));
        settle();
        proxy.cut(true);
        QTRY_COMPARE_WITH_TIMEOUT(int(host.stats().heldPlaces), 1, kSilenceMs * 3);
        for (uint32_t key = 0; key < 10; ++key)
            QCOMPARE(teacher.transport.kvSet(key, std::string(10000, 'v')), int(RESULT_OK));
        QVERIFY(teacher.waitFor([](const std::vector<RoomEvent>& e) {
            return std::any_of(e.begin(), e.end(), [](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::DelUser && ev.user.uid == kStudent;
            });
        }, 3000));
        proxy.cut(false);
        QVERIFY(student.waitFor([](const std::vector<RoomEvent>& e) {
            return std::any_of(e.begin(), e.end(), [](const RoomEvent& ev) { return ev.kind == RoomEventKind::Disconnect; });
        }, 10000));
        QCOMPARE(int(host.stats().resumes), 0);
    }

    // A member whose fresh entry comes while its old place is held takes it over at once.
    void freshEntryTakesAHeldPlaceAtOnce()
    {
        RoomHost host(limits(60000));
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());
        CutProxy proxy(host.port());
        Member teacher(memberOptions());
        QVERIFY(teacher.enter(kTeacher, host.issueTicket(ticketFor(kTeacher, IDENTITY_TEACHER))));
        const std::string ticket = host.issueTicket(ticketFor(kOther, IDENTITY_STUDENT));
        auto old = std::make_unique<Member>(memberOptions());
        QVERIFY(old->enter(kOther, through(proxy, ticket)));
        settle();
        proxy.cut(true);
        QTRY_COMPARE_WITH_TIMEOUT(int(host.stats().heldPlaces), 1, kSilenceMs * 3);
        QElapsedTimer entering;
        entering.start();
        Member fresh(memberOptions());
        QVERIFY(fresh.enter(kOther, ticket));
        QVERIFY(entering.elapsed() < VX::Test::scaledTimeout(2000));
        QCOMPARE(host.membersOf(kRoom), (std::vector<uint32_t>{kTeacher, kOther}));
        old.reset();
    }
};

VX_TEST_CORE_MAIN(TstRoomHostResume)
#include "tst_roomhostresume.moc"
