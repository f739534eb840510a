// The room library's network transport against the local service process:
// members in one room, the service's own checks, lost members, re-entry,
// bad frames, rate limits and slow readers.

#include "localservicefixture.h"
#include "testenvironment.h"

#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roomsocket.h"
#include "sdk/orvix/videochunks.h"

#include <QtTest>

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::RoomClientProcess;
using VX::Test::SignedIn;

namespace {

constexpr quint32 kRoom = 880001; // the live course of the demo data
constexpr quint32 kTeacher = 10001;
constexpr quint32 kStudent = 20001;
constexpr quint32 kStudent2 = 20002;

// The last record of the ink sync that follows an entry.
bool entrySyncComplete(const RoomEvent& ev)
{
    return ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE;
}

int countOf(const QList<RoomEvent>& events, RoomEventKind kind)
{
    int n = 0;
    for (const RoomEvent& ev : events)
        n += ev.kind == kind;
    return n;
}

// A raw connection to the room port, for frames no transport would send.
class RawMember {
public:
    explicit RawMember(const QString& authority)
    {
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        ConnectOutcome outcome;
        m_fd = connectTcp(authority.left(colon).toStdString(), quint16(authority.mid(colon + 1).toUInt()), 3000,
                          &outcome);
    }
    ~RawMember() { closeSocket(m_fd); }
    bool ok() const { return m_fd >= 0; }
    bool send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return errno == EAGAIN;
            sent += size_t(n);
        }
        return true;
    }
    // Reads until the service closes; the frames it sent. False when it stays open.
    bool readUntilClosed(std::vector<RoomFrame>* frames, int timeoutMs = 8000)
    {
        RoomFrameDecoder decoder(RoomFrameDirection::ToMember);
        QDeadlineTimer deadline(timeoutMs);
        char buffer[65536];
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                RoomFrame frame;
                while (decoder.next(&frame))
                    frames->push_back(frame);
                return true;
            }
            if (n > 0)
                decoder.feed(buffer, size_t(n));
        }
        return false;
    }

private:
    int m_fd = -1;
};

std::string frameOfKind(uint8_t kind, const std::string& payload)
{
    RoomFrameWriter w(static_cast<RoomFrameKind>(kind));
    std::string out = w.take();
    out += payload;
    const uint32_t length = uint32_t(out.size() - 4);
    out[0] = char(length >> 24);
    out[1] = char(length >> 16);
    out[2] = char(length >> 8);
    out[3] = char(length);
    return out;
}

std::string ticketOf(const QString& connection)
{
    RoomEndpoint endpoint;
    parseRoomConnectionString(connection.toStdString(), &endpoint);
    return endpoint.ticket;
}

} // namespace

class TstNetworkRoomTransport : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    SignedIn m_teacher;
    SignedIn m_student;
    SignedIn m_student2;

    bool startService(const QStringList& arguments = QStringList())
    {
        if (!m_service.start(arguments))
            return false;
        m_teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
        m_student = m_service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
        m_student2 = m_service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
        return m_teacher.uid == kTeacher && m_student.uid == kStudent && m_student2.uid == kStudent2;
    }

    // Enters a member and waits for its connect notice.
    bool enter(RoomClient& client, const SignedIn& user)
    {
        const QString connection = m_service.roomConnection(user, kRoom);
        return !connection.isEmpty() && client.enter(user.uid, kRoom, connection) == RESULT_OK
            && client.waitConnected() == RESULT_OK;
    }

private slots:
    void cleanup() { m_service.stop(); }

    void twoMembersShareARoom()
    {
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(student, m_student));

        // Join announced, with the service's own nick, not the one the member sent.
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 1));
        const RoomEvent added = teacher.received(RoomEventKind::AddUser).first();
        QCOMPARE(added.user.uid, kStudent);
        QCOMPARE(QString::fromStdString(added.user.nick_name), QStringLiteral("Xiao Ming"));
        QCOMPARE(added.user.identity, uint32_t(IDENTITY_STUDENT));
        QCOMPARE(added.user.group_id, 1u);
        UserInfo self;
        QCOMPARE(student.transport().memberInfo(kStudent, &self), int(RESULT_OK));
        QCOMPARE(QString::fromStdString(self.nick_name), QStringLiteral("Xiao Ming"));
        QCOMPARE(student.transport().stageSeatCount(), 6);

        // Writes arrive in order; the writer reads its own write at once.
        for (uint32_t i = 1; i <= 50; ++i)
            QCOMPARE(teacher.transport().kvSet(100 + i, "value " + std::to_string(i)), int(RESULT_OK));
        std::string value;
        QCOMPARE(teacher.transport().kvGet(150, &value), int(RESULT_OK));
        QCOMPARE(value, std::string("value 50"));
        QVERIFY(student.waitForCount(RoomEventKind::KVOp, 50));
        const QList<RoomEvent> ops = student.received(RoomEventKind::KVOp);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(ops[i].b, uint32_t(101 + i));
        QCOMPARE(student.transport().kvGet(150, &value), int(RESULT_OK));
        QCOMPARE(value, std::string("value 50"));

        // Ink relayed with its sender.
        QCOMPARE(teacher.transport().sendGraph(true, "stroke"), int(RESULT_OK));
        QVERIFY(student.waitForCount(RoomEventKind::GraphData, 1));
        QCOMPARE(student.received(RoomEventKind::GraphData).first().a, kTeacher);
        QCOMPARE(student.received(RoomEventKind::GraphData).first().bytes, std::string("stroke"));

        // Bits echoed to both members and into both mirrors.
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_PEN), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::UserState, 1));
        QVERIFY(student.waitForCount(RoomEventKind::UserState, 1));
        QCOMPARE(student.received(RoomEventKind::UserState).first().b, uint32_t(USER_STATE_PEN));
        QCOMPARE(student.transport().memberInfo(kStudent, &self), int(RESULT_OK));
        QVERIFY(self.state_bits & USER_STATE_PEN);

        // A student's request is refused on the spot, by the same rule as in-process.
        QCOMPARE(student.transport().userControl(USER_CONTROL_SET_STATE, kTeacher, USER_STATE_MIC),
                 int(RESULT_FORBIDDEN_REQUEST));
        QCOMPARE(student.transport().userControl(USER_CONTROL_SET_ROOM, 0, ROOM_FLAG_CHAT_ALLOWED),
                 int(RESULT_FORBIDDEN_REQUEST));
        // The tiles' placement and the praise ranking are the hosts' keys here too.
        // The student's own copy takes the write at once and gets the room's value back when
        // the service refuses.
        for (uint32_t key : {0x05000000u, 0x07000000u}) {
            const int before = countOf(student.received(), RoomEventKind::KVOp);
            QCOMPARE(teacher.transport().kvSet(key, "host"), int(RESULT_OK));
            QVERIFY(student.waitForCount(RoomEventKind::KVOp, before + 1));
            QCOMPARE(student.transport().kvSet(key, "forged"), int(RESULT_OK));
            QCOMPARE(student.transport().kvDelete(key), int(RESULT_OK));
            QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains(
                                         "request of member 20001 refused: kind 5, result 902"),
                                     20000);
            QTRY_VERIFY_WITH_TIMEOUT(student.transport().kvGet(key, &value) == RESULT_OK && value == "host", 20000);
            QCOMPARE(teacher.transport().kvGet(key, &value), int(RESULT_OK));
            QCOMPARE(value, std::string("host"));
        }
        QVERIFY(m_service.log().contains("request of member 20001 refused: kind 4, result 902"));

        // The same request forged as a frame: the service checks the session's uid and refuses.
        teacher.clear();
        student.clear();
        RoomRequest forged;
        forged.kind = RoomFrameKind::UserControl;
        forged.op = USER_CONTROL_SET_STATE;
        forged.uid = kTeacher;
        forged.mask = USER_STATE_MIC;
        QVERIFY(student.transport().sendUncheckedForTest(forged));
        QCOMPARE(student.transport().sendGraph(true, "after"), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::GraphData, 1));
        QCOMPARE(countOf(teacher.received(), RoomEventKind::UserState), 0);
        QCOMPARE(countOf(teacher.received(), RoomEventKind::OpenLocalMic), 0);
        QTRY_VERIFY(m_service.log().contains("request of member 20001 refused: kind 3, result 902"));

        // Atomic ids unique across members.
        QCOMPARE(teacher.transport().requestAtomicIds(ATOMIC_ID_OBJECT_BLOCK, 10), int(RESULT_OK));
        QCOMPARE(student.transport().requestAtomicIds(ATOMIC_ID_OBJECT_BLOCK, 10), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::AtomicId, 1));
        QVERIFY(student.waitForCount(RoomEventKind::AtomicId, 1));
        const RoomEvent a = teacher.received(RoomEventKind::AtomicId).first();
        const RoomEvent b = student.received(RoomEventKind::AtomicId).first();
        QCOMPARE(a.c - a.b, 10u);
        QCOMPARE(b.c - b.b, 10u);
        QVERIFY(a.c <= b.b || b.c <= a.b);
    }

    void ticketsAreChecked_data()
    {
        QTest::addColumn<int>("tamper");
        QTest::newRow("unknown ticket") << 0;
        QTest::newRow("other uid") << 1;
        QTest::newRow("other room") << 2;
    }

    void ticketsAreChecked()
    {
        QFETCH(int, tamper);
        QVERIFY(startService());
        QString connection = m_service.roomConnection(m_student, kRoom);
        QVERIFY(!connection.isEmpty());
        quint32 uid = kStudent;
        quint32 room = kRoom;
        if (tamper == 0)
            connection[connection.size() - 1] = connection.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
        else if (tamper == 1)
            uid = kStudent2;
        else
            room = 880002;
        RoomClient client;
        QCOMPARE(client.enter(uid, room, connection), int(RESULT_OK));
        QCOMPARE(client.waitConnected(), int(RESULT_CONNECT_INVALID));
        QVERIFY(!client.transport().isConnected());
        // No ticket or part of one reaches the log.
        QVERIFY(!m_service.log().contains(QByteArray::fromStdString(ticketOf(connection)).left(16)));
    }

    void versionsAreChecked_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("result");
        QTest::newRow("older") << int(kRoomProtocolVersion) - 1 << int(RESULT_CONNECT_VERSION_TOO_LOW);
        QTest::newRow("newer") << int(kRoomProtocolVersion) + 1 << int(RESULT_CONNECT_VERSION_TOO_HIGH);
    }

    void versionsAreChecked()
    {
        QFETCH(int, version);
        QFETCH(int, result);
        QVERIFY(startService());
        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello;
        hello.version = quint16(version);
        hello.roomId = kRoom;
        hello.uid = kStudent;
        hello.ticket = ticketOf(m_service.roomConnection(m_student, kRoom));
        QVERIFY(raw.send(encodeHello(hello)));
        std::vector<RoomFrame> frames;
        QVERIFY(raw.readUntilClosed(&frames));
        QCOMPARE(int(frames.size()), 1);
        HelloAnswer answer;
        QVERIFY(decodeHelloAnswer(frames[0], &answer));
        QCOMPARE(int(answer.result), result);
    }

    void badFramesCloseTheConnection_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("oversized") << 0;
        QTest::newRow("unknown kind") << 1;
        QTest::newRow("malformed hello") << 2;
        QTest::newRow("request before hello") << 3;
        QTest::newRow("malformed request") << 4;
        QTest::newRow("service-side kind") << 5;
        QTest::newRow("picture piece beyond its picture") << 6;
        QTest::newRow("picture of an impossible size") << 7;
    }

    void badFramesCloseTheConnection()
    {
        QFETCH(int, which);
        QVERIFY(startService());
        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));
        QCOMPARE(teacher.transport().kvSet(7, "kept"), int(RESULT_OK));

        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello;
        hello.roomId = kRoom;
        hello.uid = kStudent;
        hello.ticket = ticketOf(m_service.roomConnection(m_student, kRoom));
        std::string bytes;
        switch (which) {
        case 0: {
            // Announces far more than any frame may hold; nothing more needs to follow.
            bytes = std::string("\x7f\xff\xff\xff\x04", 5);
            break;
        }
        case 1:
            bytes = frameOfKind(99, "x");
            break;
        case 2:
            bytes = frameOfKind(uint8_t(RoomFrameKind::Hello), "ORV");
            break;
        case 3: {
            RoomRequest q;
            q.kind = RoomFrameKind::Graph;
            q.bytes = "ink";
            bytes = encodeRequest(q);
            break;
        }
        case 4:
            bytes = encodeHello(hello) + frameOfKind(uint8_t(RoomFrameKind::Graph), std::string("\0\0\0\1\2", 5));
            break;
        case 5:
            bytes = encodeHello(hello) + encodeHelloAnswer(HelloAnswer());
            break;
        case 6:
        case 7: {
            RoomFrameWriter w(RoomFrameKind::VideoFrame);
            w.u8(PICTURE_CAMERA).u32(1).u16(which == 6 ? 320 : 642).u16(240);
            w.u32(which == 6 ? 320 * 240 * 3 / 2 : 0).bytes32("abc");
            bytes = encodeHello(hello) + w.take();
            break;
        }
        }
        QVERIFY(raw.send(bytes));
        std::vector<RoomFrame> frames;
        QVERIFY(raw.readUntilClosed(&frames));

        // The room goes on: the teacher stays, its state is kept, a new member enters.
        RoomClient student;
        QVERIFY(enter(student, m_student2));
        const auto keptValue = [&student] {
            std::string value;
            student.transport().kvGet(7, &value);
            return value;
        };
        QTRY_COMPARE(keptValue(), std::string("kept"));
        QVERIFY(teacher.transport().isConnected());
    }

    void picturesCrossTheServiceInPieces()
    {
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        RoomClient student2;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(student, m_student));
        QVERIFY(enter(student2, m_student2));

        // A full-size picture with every byte telling its place: pieces in the wrong
        // order or lost would show.
        const int w = kMaxVideoWidth;
        const int h = kMaxVideoHeight;
        std::string packed(packedPictureSize(w, h), '\0');
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = char((i * 7 + i / 251) & 0xFF);
        QVERIFY(packed.size() > 5 * kVideoChunkBytes);

        // The teacher publishes the camera from entry on.
        QCOMPARE(teacher.transport().sendVideo(PICTURE_CAMERA, w, h, packed), int(RESULT_OK));
        QCOMPARE(teacher.transport().sendVideo(PICTURE_CAMERA, 320, 240, packed.substr(0, 320 * 240 * 3 / 2)),
                 int(RESULT_OK));
        for (RoomClient* c : {&student, &student2}) {
            QVERIFY(c->waitForCount(RoomEventKind::Video, 2));
            const QList<RoomEvent> pictures = c->received(RoomEventKind::Video);
            QCOMPARE(pictures[0].a, kTeacher);
            QCOMPARE(pictures[0].b, uint32_t(PICTURE_CAMERA));
            QCOMPARE(pictures[0].c, uint32_t(w));
            QCOMPARE(pictures[0].d, uint32_t(h));
            QVERIFY(pictures[0].bytes == packed);
            QCOMPARE(pictures[1].c, 320u);
            QVERIFY(pictures[1].bytes == packed.substr(0, 320 * 240 * 3 / 2));
        }

        // A student off stage publishes nothing: the service drops the picture.
        QCOMPARE(student.transport().sendVideo(PICTURE_CAMERA, 320, 240, packed.substr(0, 320 * 240 * 3 / 2)),
                 int(RESULT_OK));
        QCOMPARE(student.transport().sendGraph(false, "after the picture"), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::GraphData, 1));
        QCOMPARE(countOf(teacher.received(), RoomEventKind::Video), 0);

        // Put on stage, the same student's pictures reach the others.
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_STAGE), int(RESULT_OK));
        QVERIFY(student.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::VchStartRecord; }));
        QCOMPARE(student.transport().sendVideo(PICTURE_CAMERA, 320, 240, packed.substr(0, 320 * 240 * 3 / 2)),
                 int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::Video, 1));
        QCOMPARE(teacher.received(RoomEventKind::Video).first().a, kStudent);

        // A shared screen crosses at up to 1280x720, four times a camera picture, in order.
        std::string screen(packedPictureSize(kMaxScreenWidth, kMaxScreenHeight, PICTURE_SCREEN), '\0');
        QCOMPARE(screen.size(), 4 * packed.size());
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = char((i * 13 + i / 509) & 0xFF);
        QCOMPARE(teacher.transport().setPublishing(PICTURE_SCREEN, true), int(RESULT_OK));
        QVERIFY(teacher.waitForEvent([](const RoomEvent& ev) {
            return ev.kind == RoomEventKind::VchStartRecord && ev.a == PICTURE_SCREEN;
        }));
        QCOMPARE(teacher.transport().sendVideo(PICTURE_SCREEN, kMaxScreenWidth, kMaxScreenHeight, screen),
                 int(RESULT_OK));
        for (RoomClient* c : {&student, &student2}) {
            QVERIFY(c->waitForEvent([](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::Video && ev.b == PICTURE_SCREEN;
            }));
            const auto all = c->received(RoomEventKind::Video);
            const auto it = std::find_if(all.begin(), all.end(),
                                         [](const RoomEvent& ev) { return ev.b == PICTURE_SCREEN; });
            QCOMPARE(it->a, kTeacher);
            QCOMPARE(it->c, uint32_t(kMaxScreenWidth));
            QCOMPARE(it->d, uint32_t(kMaxScreenHeight));
            QVERIFY(it->bytes == screen);
        }
        // The screen's limit is its own: a camera picture of that size, or a larger screen, stays home.
        QCOMPARE(teacher.transport().sendVideo(PICTURE_CAMERA, kMaxScreenWidth, kMaxScreenHeight, screen),
                 int(RESULT_INVALID_PARAM));
        QCOMPARE(teacher.transport().sendVideo(PICTURE_SCREEN, kMaxScreenWidth + 2, kMaxScreenHeight, screen),
                 int(RESULT_INVALID_PARAM));

        // Sizes that cannot cross are refused before anything is sent.
        QCOMPARE(teacher.transport().sendVideo(PICTURE_CAMERA, w + 2, h, packed), int(RESULT_INVALID_PARAM));
        QCOMPARE(teacher.transport().sendVideo(PICTURE_CAMERA, w, h, packed.substr(1)), int(RESULT_INVALID_PARAM));
        QCOMPARE(teacher.transport().sendVideo(7, w, h, packed), int(RESULT_INVALID_PARAM));
        QVERIFY(teacher.transport().isConnected() && student.transport().isConnected());
    }

    void killedMemberLeavesAndStateStays()
    {
        QVERIFY(startService());
        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));
        RoomClientProcess student;
        QVERIFY(student.start(kStudent, kRoom, m_service.roomConnection(m_student, kRoom), 20));
        QVERIFY(teacher.waitForCount(RoomEventKind::GraphData, 3));
        student.kill();
        QVERIFY(teacher.waitForEvent(
            [](const RoomEvent& ev) { return ev.kind == RoomEventKind::DelUser && ev.user.uid == kStudent; }));
        std::map<uint32_t, UserInfo> others;
        QCOMPARE(teacher.transport().otherMembers(&others), int(RESULT_OK));
        QVERIFY(others.empty());

        // Its ink stays in the room: a newcomer's entry sync carries it.
        const int sent = countOf(teacher.received(), RoomEventKind::GraphData);
        RoomClient late;
        QVERIFY(enter(late, m_student2));
        QVERIFY(late.waitForEvent(entrySyncComplete));
        QVERIFY(countOf(late.received(), RoomEventKind::GraphSync) - 1 >= sent);
    }

    void reEntryGetsAFullSync()
    {
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        const QString connection = m_service.roomConnection(m_student, kRoom);
        QCOMPARE(student.enter(kStudent, kRoom, connection), int(RESULT_OK));
        QCOMPARE(student.waitConnected(), int(RESULT_OK));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(teacher.transport().kvSet(uint32_t(i), std::string(size_t(i + 1), 'k')), int(RESULT_OK));
            QCOMPARE(teacher.transport().sendGraph(true, "ink" + std::to_string(i)), int(RESULT_OK));
        }
        QVERIFY(student.waitForCount(RoomEventKind::GraphData, 5));

        QCOMPARE(student.transport().disconnect(), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::DelUser, 1));
        QCOMPARE(teacher.transport().kvDelete(0), int(RESULT_OK));
        QCOMPARE(teacher.transport().kvSet(9, "while away"), int(RESULT_OK));
        student.clear();
        // The same connection string enters again until the class ends.
        QCOMPARE(student.enter(kStudent, kRoom, connection), int(RESULT_OK));
        QCOMPARE(student.waitConnected(), int(RESULT_OK));
        QVERIFY(student.waitForEvent(entrySyncComplete));
        // The teacher's last changes travel on another connection: they may reach the service
        // after the re-entry's snapshot and then arrive as live changes.
        std::map<uint32_t, std::string> mine;
        std::map<uint32_t, std::string> theirs;
        const auto sameStore = [&] {
            mine.clear();
            theirs.clear();
            return student.transport().kvGetAll(&mine) == RESULT_OK
                && teacher.transport().kvGetAll(&theirs) == RESULT_OK && mine == theirs;
        };
        QTRY_VERIFY(sameStore());
        QCOMPARE(mine.size(), size_t(5));
        QVERIFY(mine.count(9) == 1 && mine.count(0) == 0);
        QCOMPARE(countOf(student.received(), RoomEventKind::GraphSync), 6);
        QCOMPARE(countOf(student.received(), RoomEventKind::KVSync), 6);
    }

    void unreachableServiceIsRetriedThenReported()
    {
        // A port nobody listens on: bind one, note it, close it.
        uint16_t port = 0;
        std::string error;
        const int fd = listenTcp("127.0.0.1", 0, &port, &error);
        QVERIFY(fd >= 0);
        closeSocket(fd);
        NetworkRoomTransport::Options options;
        options.connectAttempts = 3;
        options.firstPauseMs = 20;
        RoomClient client(options);
        std::vector<std::string> lines;
        std::mutex linesMutex;
        client.transport().setLogger([&](int, const std::string& line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.push_back(line);
        });
        const QString connection = QString::fromStdString(makeRoomConnectionString("127.0.0.1", port, std::string(64, 'a')));
        QCOMPARE(client.enter(kStudent, kRoom, connection), int(RESULT_OK));
        QCOMPARE(client.waitConnected(), int(RESULT_CONNECT_NET_ERROR));
        std::lock_guard<std::mutex> lock(linesMutex);
        int attempts = 0;
        for (const std::string& line : lines)
            attempts += line.find("not reachable") != std::string::npos;
        QCOMPARE(attempts, 3);
    }

    void connectionStringsAreChecked_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("empty") << QString();
        QTest::newRow("other scheme") << QStringLiteral("http://127.0.0.1:1/") + QString(64, QLatin1Char('a'));
        QTest::newRow("short ticket") << QStringLiteral("orvix://127.0.0.1:4000/abc");
        QTest::newRow("remote host") << QStringLiteral("orvix://192.0.2.1:4000/") + QString(64, QLatin1Char('a'));
        QTest::newRow("bad port") << QStringLiteral("orvix://127.0.0.1:70000/") + QString(64, QLatin1Char('a'));
        QTest::newRow("odd ticket") << QStringLiteral("orvix://127.0.0.1:4000/") + QString(64, QLatin1Char('%'));
    }

    void connectionStringsAreChecked()
    {
        QFETCH(QString, connection);
        RoomClient client;
        QCOMPARE(client.enter(kStudent, kRoom, connection), int(RESULT_INVALID_PARAM));
        QVERIFY(!client.transport().isConnected());
    }

    void inkFloodIsLimited()
    {
        QVERIFY(startService({QStringLiteral("--ink-rate"), QStringLiteral("50")}));
        RoomClient teacher;
        RoomClient flooder;
        RoomClient observer;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(flooder, m_student));
        QVERIFY(enter(observer, m_student2));
        constexpr int kFlood = 3000;
        for (int i = 0; i < kFlood; ++i)
            QCOMPARE(flooder.transport().sendGraph(false, "flood " + std::to_string(i)), int(RESULT_OK));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(teacher.transport().sendGraph(true, "teacher " + std::to_string(i)), int(RESULT_OK));
        QVERIFY(observer.waitForEvent(
            [](const RoomEvent& ev) { return ev.kind == RoomEventKind::GraphData && ev.a == kTeacher; }, 5));
        QTRY_VERIFY(m_service.log().contains("over its ink rate"));
        int fromFlooder = 0;
        for (const RoomEvent& ev : observer.received(RoomEventKind::GraphData))
            fromFlooder += ev.a == kStudent;
        QVERIFY2(fromFlooder < kFlood / 2, qPrintable(QString::number(fromFlooder)));
    }

    void keyValueWritesAreNeverDropped()
    {
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(student, m_student));
        // Far beyond the key-value rate: the room keeps the latest value of every key.
        for (int round = 0; round < 20; ++round) {
            for (uint32_t key = 0; key < 100; ++key)
                QCOMPARE(teacher.transport().kvSet(key, std::to_string(round)), int(RESULT_OK));
        }
        const auto allLatest = [&student] {
            std::map<uint32_t, std::string> entries;
            student.transport().kvGetAll(&entries);
            if (entries.size() != 100)
                return false;
            for (const auto& entry : entries) {
                if (entry.second != "19")
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allLatest(), 15000);
    }

    void slowReaderIsDropped()
    {
        QVERIFY(startService({QStringLiteral("--max-queue"), QStringLiteral("262144")}));
        NetworkRoomTransport::Options roomy;
        roomy.maxQueuedBytes = 64u << 20;
        RoomClient teacher(roomy);
        QVERIFY(enter(teacher, m_teacher));
        // A member that enters and then never reads.
        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello;
        hello.roomId = kRoom;
        hello.uid = kStudent;
        hello.ticket = ticketOf(m_service.roomConnection(m_student, kRoom));
        QVERIFY(raw.send(encodeHello(hello)));
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 1));
        const std::string big(60000, 'v');
        for (uint32_t key = 0; key < 400; ++key)
            QCOMPARE(teacher.transport().kvSet(key, big), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::DelUser, 1, 20000));
        QCOMPARE(teacher.received(RoomEventKind::DelUser).first().user.uid, kStudent);
        QTRY_VERIFY(m_service.log().contains("too slow"));
        QVERIFY(teacher.transport().isConnected());
    }
};

VX_TEST_CORE_MAIN(TstNetworkRoomTransport)
#include "tst_networkroomtransport.moc"
