// The room library's network transport against the local service process:
// members in one room, the service's own checks, lost members, re-entry,
// bad frames, rate limits and slow readers.

#include "localservicefixture.h"
#include "orvixeventrecorder.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roomsocket.h"

#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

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
    // The closing record has the kind GraphSync like the ink records before it, so a count of
    // GraphSync events is one more than the ink: five strokes in the room give six events, the
    // number reEntryGetsAFullSync expects.
    return ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE;
}

// Every comparison adds 0 or 1, so an empty list gives 0. A test that expects 0 must first wait
// for an event known to come later on the same path; without it, the 0 may just mean that the
// event is still on its way.
int countOf(const QList<RoomEvent>& events, RoomEventKind kind)
{
    int n = 0;
    for (const RoomEvent& ev : events)
        n += ev.kind == kind;
    return n;
}

// A connection of a fake service: reads the member's frames until `n` of `kind` came.
struct Peer {
    // Peer has no destructor and does not close this descriptor. The test that accepted the
    // connection closes it, by closeSocket or a scope guard, and chooses that moment itself where
    // the loss of the link is what it tests.
    int fd = -1;
    // The peer plays the service, so it decodes the frames that members send. RawMember plays the
    // other side and decodes with ToMember.
    RoomFrameDecoder decoder{RoomFrameDirection::ToService};
    // Frames pile up here over the whole connection, in order of arrival. The count given to
    // readUntil therefore runs from the start of the connection, and a frame read while waiting
    // for another kind is kept for later checks.
    std::vector<RoomFrame> got;
    // Returns true at once when enough frames of the kind are already in `got`. Otherwise it takes
    // turns between emptying the decoder and reading the socket, and gives false when the time is
    // up, poll fails or the member closes.
    bool readUntil(RoomFrameKind kind, size_t n)
    {
        // One deadline covers the whole wait, however many frames come in between. It is looked at
        // once the decoder holds no complete frame, so frames already received still count after
        // it has passed.
        QDeadlineTimer deadline(VX::Test::scaledTimeout(5000));
        while (std::count_if(got.begin(), got.end(), [kind](const RoomFrame& f) { return f.kind == kind; })
               < ptrdiff_t(n)) {
            RoomFrame frame;
            // One recv can bring several frames, so the decoder is emptied before the socket is
            // asked again. Polling first would wait for new bytes while the wanted frame already
            // lay in the decoder.
            if (decoder.next(&frame)) {
                got.push_back(frame);
                continue;
            }
            // Waiting in slices of 50 ms brings the loop back to the deadline even when the member
            // sends nothing.
            pollfd p{fd, POLLIN, 0};
            if (deadline.hasExpired() || ::poll(&p, 1, 50) < 0)
                return false;
            char chunk[4096];
            // A slice without data leaves revents at 0 and r at -1, which matches neither branch
            // below, so the loop simply goes round again. A recv of 0 is the member's orderly
            // close and ends the wait.
            const ssize_t r = p.revents ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
            if (r == 0)
                return false;
            if (r > 0)
                decoder.feed(chunk, size_t(r));
        }
        return true;
    }
    // A single call without a loop: a short write counts as failure. MSG_NOSIGNAL turns a write to
    // a closed connection into an error return; without it SIGPIPE would end the whole test
    // program.
    bool send(const std::string& bytes) const
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
};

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
    // The kernel may take just part of a large buffer, so the rest is offered again from `sent`
    // on. The 5000 ms apply to each wait for room in the socket, not to the call as a whole.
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
    // Sends what the socket takes within `timeoutMs`; false when not all of it went.
    bool sendFor(const std::string& bytes, int timeoutMs)
    {
        // Unlike in send(), the deadline covers the whole call. After a false return part of a
        // frame may be on the wire, so the caller must not start another frame on this connection;
        // the key-writing thread of memoryAttackThenEntry returns at that point.
        QDeadlineTimer deadline(timeoutMs);
        size_t sent = 0;
        while (sent < bytes.size() && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 50))) <= 0)
                continue;
            // Poll reports that there is some room, not room for everything. MSG_DONTWAIT makes
            // the call take what fits and return, where a blocking send of a large buffer could
            // sleep past the deadline. EAGAIN just leads to another round.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            if (n > 0)
                sent += size_t(n);
        }
        return sent == bytes.size();
    }
    // Sends `bytes` over and over, from `*offset` on, for `timeoutMs`; the bytes that went.
    qint64 sendRound(const std::string& bytes, size_t* offset, int timeoutMs)
    {
        // `offset` belongs to the caller and lives on between calls, so a frame cut off at the end
        // of one time slice is continued by the next and the service sees an unbroken stream of
        // frames. On a real socket error the result is -1, without the bytes this call had sent
        // before.
        QDeadlineTimer deadline(timeoutMs);
        qint64 total = 0;
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 20))) <= 0)
                continue;
            // One send reaches at most to the end of the buffer, so the remainder below comes back
            // to exactly 0 there: with 1000 bytes and an offset of 900, sending 100 gives 1000 %
            // 1000 = 0. `bytes` must not be empty, as the remainder divides by its size.
            const ssize_t n = ::send(m_fd, bytes.data() + *offset, bytes.size() - *offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return -1;
            if (n > 0) {
                total += n;
                *offset = (*offset + size_t(n)) % bytes.size();
            }
        }
        return total;
    }
    // Reads until the service closes; the frames it sent. False when it stays open.
    bool readUntilClosed(std::vector<RoomFrame>* frames, int timeoutMs = 8000)
    {
        // The decoder lives for this one call, so the call is meant to read a connection from its
        // first byte to its close. When the time runs out, `frames` is left as it was, because
        // frames are handed over at the close alone.
        RoomFrameDecoder decoder(RoomFrameDirection::ToMember);
        QDeadlineTimer deadline(timeoutMs);
        char buffer[65536];
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            // A reset counts as a close just like an orderly end. It is to be expected here: a
            // service that closes while bytes of the raw member still lie unread in its socket
            // makes the kernel send a reset.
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

// Builds a frame whose length field is right while its kind or payload may be nonsense, so that
// the service has to refuse it for that and not for its framing. The writer supplies the header
// and the payload is appended after it.
std::string frameOfKind(uint8_t kind, const std::string& payload)
{
    RoomFrameWriter w(static_cast<RoomFrameKind>(kind));
    std::string out = w.take();
    out += payload;
    // The length counts what follows the four length bytes and is written with the highest byte
    // first. A frame of 300 bytes in all gets 296, or 0x128, which puts the bytes 00 00 01 28 at
    // its front.
    const uint32_t length = uint32_t(out.size() - 4);
    out[0] = char(length >> 24);
    out[1] = char(length >> 16);
    out[2] = char(length >> 8);
    out[3] = char(length);
    return out;
}

// The room library's log lines, for a test that reads them.
std::mutex g_libraryLogMutex;
// Grows for as long as the test program runs and is not emptied between tests. A test therefore
// notes the count before it starts and compares with that count plus what it expects to be added.
QStringList g_libraryLog;

// A plain function, as Init takes a callback without captures; this is why the lines go to a
// global list. The lock lets the library call it from another thread than the one that counts.
void captureLibraryLog(int, const char* text)
{
    std::lock_guard<std::mutex> lock(g_libraryLogMutex);
    g_libraryLog << QString::fromUtf8(text);
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
int libraryLogCount(const QString& text)
{
    std::lock_guard<std::mutex> lock(g_libraryLogMutex);
    int n = 0;
    for (const QString& line : g_libraryLog)
        n += line.contains(text);
    return n;
}

// Counts the pictures of the local camera.
class LocalPictures : public ILocalVideoFilter {
public:
    // Pictures of another stream and calls without a frame are not counted. The counter is atomic
    // because the test reads it while the capture is still running.
    void on_local_video(unsigned char stream, const VideoFrame* frame) override
    {
        if (stream == PICTURE_CAMERA && frame)
            m_count.fetch_add(1);
    }
    int count() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

// A piece of a picture as an old member sent it.
std::string oldPicturePiece(uint8_t picture, uint32_t offset, const std::string& piece, int width = 640,
                            int height = 360)
{
    // The layout from member to service starts with the picture type. In the other direction the
    // sender's uid comes first, as the piece built in oldServicePicturesAreRefused shows. Width
    // and height are cut to 16 bits, so a test must keep them below 65536.
    RoomFrameWriter w(RoomFrameKind::OldPicture);
    w.u8(picture).u32(1).u16(uint16_t(width)).u16(uint16_t(height)).u32(offset).bytes32(piece);
    return w.take();
}

// Resident memory of a process, in KiB; 0 when it cannot be read.
qint64 residentKiB(qint64 pid)
{
    // Reads the Linux proc file, where a line such as "VmRSS:   12345 kB" gives 12345 once the six
    // characters of the label, the padding and the unit are gone. The caller checks for a value
    // above 0 before relying on a difference.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The median of a few key-value round trips: written by one member, seen by another.
double medianRoundTripMs(RoomClient& writer, RoomClient& reader, uint32_t key, int samples = 15)
{
    // The median keeps one slow sample, such as a scheduling pause, from deciding the result.
    // `samples` must be at least 1, since the middle element is read without a check for an empty
    // list.
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        // The key and the sample number make each value unique, because the reader's wait also
        // looks at events it has already recorded. For the same reason two measurements in one
        // test use different keys: "rt 16 0" and "rt 17 0" cannot be taken for each other.
        const std::string value = "rt " + std::to_string(key) + " " + std::to_string(i);
        QElapsedTimer timer;
        timer.start();
        // A failed write or a wait that runs out gives 1e9 ms, a figure that fails an upper bound
        // checked by the caller, so no separate error result is needed.
        if (writer.transport().kvSet(key, value) != RESULT_OK)
            return 1e9;
        if (!reader.waitForEvent(
                [&](const RoomEvent& ev) { return ev.kind == RoomEventKind::KVOp && ev.b == key && ev.bytes == value; },
                1, 10000))
            return 1e9;
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With the usual 15 samples this is index 7, the eighth smallest. For an even number it is the
    // upper of the two middle values.
    return ms[ms.size() / 2];
}

// Takes the bare ticket out of a connection string, for a hello that a test encodes itself and for
// searching the service's log for traces of it.
std::string ticketOf(const QString& connection)
{
    RoomEndpoint endpoint;
    parseRoomConnectionString(connection.toStdString(), &endpoint);
    return endpoint.ticket;
}

// The next connection to `listener`; -1 when none came in time.
int acceptOne(int listener)
{
    // Polling first puts a limit on the wait; accept alone would hang the test when the member
    // does not connect. SOCK_CLOEXEC keeps the descriptor out of programs started later, where an
    // inherited copy would hold the connection open after the test closed it.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, VX::Test::scaledTimeout(5000)) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace

// Tests that need the service start a process of their own, and cleanup() ends it, so room state,
// tickets and log lines do not carry over from one test or data row to the next. Tests of the
// member's side alone play the service on a local socket, or use no peer at all.
class TstNetworkRoomTransport : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    // These sign-ins belong to the service process now running. startService() fills them anew, so
    // they must not be used before it has returned true.
    SignedIn m_teacher;
    SignedIn m_student;
    SignedIn m_student2;

    // Starts the service and signs in the three demo accounts. The uids are compared with the
    // constants above because tests look for texts such as "member 20001" in the service's log; a
    // change in the demo data thus fails here and not in an unrelated check.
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
        // Asks for a fresh connection string on every call. True means that the connect notice has
        // come, not that the entry sync is over; a test that needs the synced state waits for
        // entrySyncComplete or polls the member's own copy.
        const QString connection = m_service.roomConnection(user, kRoom);
        return !connection.isEmpty() && client.enter(user.uid, kRoom, connection) == RESULT_OK
            && client.waitConnected() == RESULT_OK;
    }

    // A raw member's hello as the first student, with a ticket of its own.
    HelloRequest studentHello()
    {
        // Must follow startService(), because the ticket comes from the running service through
        // the student's sign-in. The fields not set here, the version among them, keep their
        // defaults, so a test can spoil exactly one of them.
        HelloRequest hello;
        hello.roomId = kRoom;
        hello.uid = kStudent;
        hello.ticket = ticketOf(m_service.roomConnection(m_student, kRoom));
        return hello;
    }

private slots:
    // Qt Test calls this after each test function and each data row, also when a check has failed,
    // so a failing test does not leave its service running for the next one.
    void cleanup() { m_service.stop(); }

    // One long walk through a room with two members. The steps build on each other: the waits
    // count events from the entry on, until both recorders are cleared before the forged frame. A
    // step that adds an event of a counted kind would shift the later counts.
    void twoMembersShareARoom()
    {
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(student, m_student));

        // Join announced, with the service's own nick, not the one the member sent.
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 1));
        // The teacher entered first, so the student is the one join it has been told of by now.
        const RoomEvent added = teacher.received(RoomEventKind::AddUser).first();
        QCOMPARE(added.user.uid, kStudent);
        QCOMPARE(QString::fromStdString(added.user.nick_name), QStringLiteral("小明"));
        QCOMPARE(added.user.identity, uint32_t(IDENTITY_STUDENT));
        QCOMPARE(added.user.group_id, 1u);
        UserInfo self;
        QCOMPARE(student.transport().memberInfo(kStudent, &self), int(RESULT_OK));
        QCOMPARE(QString::fromStdString(self.nick_name), QStringLiteral("小明"));
        QCOMPARE(student.transport().stageSeatCount(), 6);

        // Writes arrive in order; the writer reads its own write at once.
        for (uint32_t i = 1; i <= 50; ++i)
            QCOMPARE(teacher.transport().kvSet(100 + i, "value " + std::to_string(i)), int(RESULT_OK));
        // The loop wrote the keys 101 to 150, so key 150 holds "value 50". The teacher reads it
        // without waiting; the student's copy is read further down, after its fifty events have
        // come.
        std::string value;
        QCOMPARE(teacher.transport().kvGet(150, &value), int(RESULT_OK));
        QCOMPARE(value, std::string("value 50"));
        QVERIFY(student.waitForCount(RoomEventKind::KVOp, 50));
        // The position in the list must match the key: ops[0] carries key 101 and ops[49] key 150.
        // A write lost or overtaken on the way would show as a wrong key at its place.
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
        // The mirror is read after the UserState event has come, so that the check does not race
        // the echo from the service.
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
            // Fifty events and more of this kind are already recorded, so the wait is for one
            // beyond the present count. The host's value must have arrived before the student
            // writes, or its late arrival could be mistaken for the value being given back.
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
        // Kind 4 is the write and kind 5 the delete. The write left first on the same connection,
        // so once the refusal of the delete is in the log, that of the write is there too and no
        // further wait is needed.
        QVERIFY(m_service.log().contains("request of member 20001 refused: kind 4, result 902"));

        // The same request forged as a frame: the service checks the session's uid and refuses.
        teacher.clear();
        student.clear();
        // sendUncheckedForTest skips the check that refused the same request on the spot above, so
        // the frame really leaves the member and the service has to decide.
        RoomRequest forged;
        forged.kind = RoomFrameKind::UserControl;
        forged.op = USER_CONTROL_SET_STATE;
        forged.uid = kTeacher;
        forged.mask = USER_STATE_MIC;
        QVERIFY(student.transport().sendUncheckedForTest(forged));
        // A marker behind the forged frame on the same connection. Once the teacher has received
        // it, the service has dealt with the forged frame as well, which gives the zero counts
        // below their meaning.
        QCOMPARE(student.transport().sendCtrl(0, 0, "after"), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::CtrlMessage, 1));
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
        // The ids form a range from b up to but not including c, ten wide. The two ranges must not
        // overlap but may touch: 1 to 11 and 11 to 21 pass, because 11 belongs to the second
        // alone.
        QVERIFY(a.c <= b.b || b.c <= a.b);
    }

    void ticketsAreChecked_data()
    {
        // The number selects the one thing that is made wrong; the rest of the entry stays valid,
        // so the refusal can come from nothing else.
        QTest::addColumn<int>("tamper");
        QTest::newRow("unknown ticket") << 0;
        QTest::newRow("other uid") << 1;
        QTest::newRow("other room") << 2;
    }

    // enter() succeeds in all three rows, as the string is well formed and the member cannot judge
    // the ticket itself. The refusal comes from the service and reaches the member as the result
    // of its connect notice.
    void ticketsAreChecked()
    {
        QFETCH(int, tamper);
        QVERIFY(startService());
        QString connection = m_service.roomConnection(m_student, kRoom);
        QVERIFY(!connection.isEmpty());
        quint32 uid = kStudent;
        quint32 room = kRoom;
        // The last character becomes '1' if it was '0' and '0' otherwise, so the ticket is certain
        // to differ while its length stays the same. Its first 16 characters are untouched, so the
        // log is still searched for the start of the ticket that was issued.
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

    // Uses a raw connection, since the hello has to name a version other than the library's own.
    // Ticket, uid and room are valid, which leaves the version as the sole reason for the refusal.
    void versionsAreChecked()
    {
        QFETCH(int, version);
        QFETCH(int, result);
        QVERIFY(startService());
        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello = studentHello();
        hello.version = quint16(version);
        QVERIFY(raw.send(encodeHello(hello)));
        std::vector<RoomFrame> frames;
        QVERIFY(raw.readUntilClosed(&frames));
        // Exactly one frame, the answer to the hello, comes before the close. A room event sent to
        // a member of the wrong version would raise the count.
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
        QTest::newRow("old picture piece over its old bound") << 6;
        QTest::newRow("old picture piece before the hello") << 7;
    }

    // Each row sends one bad sequence and expects the connection to be closed. The teacher's key,
    // written beforehand, serves to show afterwards that the room and its state outlived the bad
    // connection.
    void badFramesCloseTheConnection()
    {
        QFETCH(int, which);
        QVERIFY(startService());
        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));
        QCOMPARE(teacher.transport().kvSet(7, "kept"), int(RESULT_OK));

        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello = studentHello();
        std::string bytes;
        switch (which) {
        // The first four bytes are the length, 0x7fffffff or 2,147,483,647, and the fifth is a
        // kind. The service must judge by the length alone; if it waited for the announced bytes,
        // the connection would stay open and the test would fail.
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
            // The request is a proper one and becomes wrong only through its place: no hello has
            // come before it.
            RoomRequest q;
            q.kind = RoomFrameKind::Graph;
            q.bytes = "ink";
            bytes = encodeRequest(q);
            break;
        }
        case 4:
            // The payload's size is given because it starts with zero bytes; built from the bare
            // literal, the string would end at the first of them and be empty. The valid hello in
            // front makes sure that the frame is judged as a request of a member that has entered.
            bytes = encodeHello(hello) + frameOfKind(uint8_t(RoomFrameKind::Graph), std::string("\0\0\0\1\2", 5));
            break;
        case 5:
            // A hello answer is a known kind that travels from the service to the member, so the
            // service must refuse it when it arrives the other way.
            bytes = encodeHello(hello) + encodeHelloAnswer(HelloAnswer());
            break;
        case 6:
            // One byte more than the 60000 that the pieces of a whole picture carry in the next
            // test, where the connection stays open.
            bytes = encodeHello(hello) + oldPicturePiece(PICTURE_CAMERA, 0, std::string(60001, 'p'));
            break;
        case 7:
            // A valid hello follows the piece. A service that merely skipped the piece would then
            // let the member in and keep the connection, and readUntilClosed would return false.
            bytes = oldPicturePiece(PICTURE_CAMERA, 0, "abc") + encodeHello(hello);
            break;
        }
        QVERIFY(raw.send(bytes));
        std::vector<RoomFrame> frames;
        // Just the close is tested; what the service sent before it differs from row to row and is
        // not compared.
        QVERIFY(raw.readUntilClosed(&frames));

        // The room goes on: the teacher stays, its state is kept, a new member enters.
        RoomClient student;
        QVERIFY(enter(student, m_student2));
        // The result of kvGet is ignored, so the lambda gives an empty string as long as the key
        // has not come. QTRY_COMPARE calls it again and again, because the connect notice does not
        // wait for the entry sync.
        const auto keptValue = [&student] {
            std::string value;
            student.transport().kvGet(7, &value);
            return value;
        };
        QTRY_COMPARE(keptValue(), std::string("kept"));
        QVERIFY(teacher.transport().isConnected());
    }

    // Pictures never cross the room connection. An old member's picture pieces, whole or
    // damaged, are dropped unread with a log line; its messages before and after them go on,
    // its connection stays, and the others get no picture. The transport itself refuses to send one.
    void oldPicturePiecesAreRefusedAndTheRoomGoesOn()
    {
        QVERIFY(startService());
        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));

        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello = studentHello();
        RoomRequest note;
        // The first message travels in the same buffer as the hello and the pieces, so the service
        // meets message, pieces and message in exactly this order on one connection.
        note.kind = RoomFrameKind::Ctrl;
        note.seq = 2;
        note.bytes = "before the pictures";
        std::string bytes = encodeHello(hello) + encodeRequest(note);
        // A whole 640x360 picture as an old member cut it, then damaged pieces that used to close
        // the connection: beyond the picture's end, and of an impossible size.
        const std::string packed(640 * 360 * 3 / 2, char(0x5a));
        for (size_t offset = 0; offset < packed.size(); offset += 60000)
            bytes += oldPicturePiece(PICTURE_CAMERA, uint32_t(offset), packed.substr(offset, 60000));
        // The offset equals the size of the picture, so the first byte of this piece already lies
        // beyond its end.
        bytes += oldPicturePiece(PICTURE_CAMERA, uint32_t(packed.size()), "beyond");
        bytes += oldPicturePiece(PICTURE_SCREEN, 0, "abc", 642, 240);
        note.seq = 3;
        note.bytes = "after the pictures";
        bytes += encodeRequest(note);
        // The length of the log so far. Cutting the log there later leaves just the lines written
        // since the pieces were sent.
        const int logBefore = m_service.log().size();
        QVERIFY(raw.send(bytes));

        const auto seen = [&teacher](const std::string& text) {
            return teacher.waitForEvent(
                [&text](const RoomEvent& ev) { return ev.kind == RoomEventKind::CtrlMessage && ev.bytes == text; });
        };
        QVERIFY(seen("before the pictures"));
        QVERIFY(seen("after the pictures"));
        // Eight pieces went out, six of the picture and two damaged ones. The line awaited is the
        // one that names a count of 1.
        QVERIFY(m_service.waitForLog("member " + QByteArray::number(kStudent) + " sent 1 picture pieces over the "
                                     "room connection, refused: pictures go only through media"));
        // The same connection still carries the member's requests.
        note.seq = 4;
        note.bytes = "still there";
        QVERIFY(raw.send(encodeRequest(note)));
        QVERIFY(seen("still there"));
        // "still there" was sent behind the pieces on the same connection, so by now they have
        // been handled and a picture passed on would have reached the teacher first.
        QCOMPARE(countOf(teacher.received(), RoomEventKind::Video), 0);
        QVERIFY2(!m_service.log().mid(logBefore).contains("bad frame"), m_service.log().mid(logBefore).constData());

        // A member's own transport sends no pictures.
        QCOMPARE(teacher.transport().setPublishing(PICTURE_CAMERA, true), int(RESULT_OK));
        QVERIFY(!teacher.transport().carriesPictures());
        QCOMPARE(teacher.transport().sendVideo(PICTURE_CAMERA, 2, 2, std::string(6, 'x')),
                 int(RESULT_REQUEST_DENIED));
        QVERIFY(teacher.transport().isConnected());
    }

    // A service that still sends picture pieces: the member drops them unread, says so once,
    // and takes the events around them.
    void oldServicePicturesAreRefused()
    {
        QTcpServer fake;
        QVERIFY(fake.listen(QHostAddress::LocalHost));
        // The mutex and the list are declared before `member` and therefore outlive it, which
        // matters because the member's logger holds references to both.
        std::mutex logMutex;
        std::vector<std::string> logged;
        RoomClient member;
        member.transport().setLogger([&](int, const std::string& text) {
            std::lock_guard<std::mutex> lock(logMutex);
            logged.push_back(text);
        });
        const QString connection = QString::fromStdString(
            makeRoomConnectionString("127.0.0.1", fake.serverPort(), std::string(64, 't')));
        QCOMPARE(member.enter(kStudent, kRoom, connection), int(RESULT_OK));
        // The waiting macro runs the event loop, which the Qt server needs to take in the
        // connection; a plain sleep would leave it pending.
        QTRY_VERIFY(fake.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(fake.nextPendingConnection());
        QTRY_VERIFY(peer->bytesAvailable() > 0); // the hello
        // The hello is read and thrown away. This service accepts whoever connects, so the made-up
        // ticket of 64 characters is enough.
        peer->readAll();

        RoomFrameWriter piece(RoomFrameKind::OldPicture);
        // From the service's side the piece names its sender before the picture type. The same
        // piece is sent twice below, so that the single log line can be told from one line per
        // piece.
        piece.u32(kTeacher).u8(PICTURE_CAMERA).u32(1).u16(640).u16(360).u32(0).bytes32(std::string(60000, 'p'));
        const std::string pieceBytes = piece.take();
        RoomEvent after = RoomEvent::make(RoomEventKind::CtrlMessage, kTeacher, kStudent);
        after.bytes = "after the pictures";
        // The answer and the connect notice have to come first, as for a normal entry. The message
        // behind the two pieces shows that the member found the start of the next frame after
        // dropping them.
        const std::string bytes = encodeHelloAnswer(HelloAnswer()) +
            encodeEvent(RoomEvent::make(RoomEventKind::Connect, RESULT_OK)) + pieceBytes + pieceBytes +
            encodeEvent(after);
        peer->write(bytes.data(), qint64(bytes.size()));
        // A QTcpSocket keeps written bytes in a buffer of its own, so the loop pushes them out
        // before the test goes on to wait for the member.
        while (peer->bytesToWrite() > 0)
            QVERIFY(peer->waitForBytesWritten(5000));
        // Takes the same mutex as the logger, so it must not be called while the test holds that
        // mutex; the lock at the end of the test comes after its last use.
        const auto said = [&] {
            std::lock_guard<std::mutex> lock(logMutex);
            std::string all;
            for (const std::string& line : logged)
                all += line + "\n";
            return all;
        };
        QVERIFY2(member.waitForEvent([](const RoomEvent& ev) {
            return ev.kind == RoomEventKind::CtrlMessage && ev.bytes == "after the pictures";
        }), said().c_str());
        QVERIFY(member.transport().isConnected());
        QCOMPARE(countOf(member.received(), RoomEventKind::Video), 0);
        std::lock_guard<std::mutex> lock(logMutex);
        QCOMPARE(int(std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
                     return line.find("picture piece from the service refused: pictures come only through media")
                         != std::string::npos;
                 })),
                 1);
    }

    // The member's side of taking a lost link up again, against a service played here: the
    // member names what it took; of its own requests it sends again exactly those the service
    // says it lacks, in order, each once. An answer or an acknowledgement that names requests
    // never sent, or fewer than the service acknowledged before, ends the link: the member is
    // told it lost the room and sends nothing again.
    void memberResumesWhatTheServiceLacks_data()
    {
        // Five requests are sent and two acknowledged before the loss, so a believable answer lies
        // between 2 and 5. The rows take 4 and 5 from within that range, and 1 and 9 from either
        // side of it.
        QTest::addColumn<int>("answered"); // what the service says it took of the five
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("took four") << 4 << true;
        QTest::newRow("took all") << 5 << true;
        QTest::newRow("took fewer than it acknowledged") << 1 << false;
        QTest::newRow("took more than was sent") << 9 << false;
    }

    void memberResumesWhatTheServiceLacks()
    {
        QFETCH(int, answered);
        QFETCH(bool, goesOn);
        // Port 0 lets the system pick a free port, which listenTcp writes back. The same listener
        // takes both of the member's connections, the first entry and the resume.
        uint16_t port = 0;
        std::string error;
        const int listener = listenTcp("127.0.0.1", 0, &port, &error);
        QVERIFY(listener >= 0);
        auto closeListener = qScopeGuard([listener] { closeSocket(listener); });
        const std::string token(kLinkTokenLength, 'c');
        const std::string ticket(64, 't');
        RoomClient member;
        QCOMPARE(member.enter(kStudent, kRoom, QString::fromStdString(makeRoomConnectionString("127.0.0.1", port, ticket))),
                 int(RESULT_OK));
        Peer first;
        first.fd = acceptOne(listener);
        QVERIFY(first.fd >= 0);
        QVERIFY(first.readUntil(RoomFrameKind::Hello, 1));
        HelloAnswer hello;
        // The member has to bring this token back when it resumes, together with its ticket; both
        // are compared further down.
        hello.linkToken = token;
        hello.graceMs = 5000;
        RoomEvent early = RoomEvent::make(RoomEventKind::CtrlMessage, kTeacher, kStudent);
        early.bytes = "before the loss";
        // Two events follow the answer, the connect notice and the message. The member must have
        // counted exactly these two when it names what it took.
        QVERIFY(first.send(encodeHelloAnswer(hello) +
                           encodeEvent(RoomEvent::make(RoomEventKind::Connect, RESULT_OK, IDENTITY_STUDENT, USER_STATE_CHAT)) +
                           encodeEvent(early)));
        QCOMPARE(member.waitConnected(), int(RESULT_OK));
        // The requests r1 to r5 get the numbers 1 to 5, which is why the later comparison can
        // expect number and text to agree.
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(member.transport().sendGraph(true, "r" + std::to_string(i)), int(RESULT_OK));
        // All five are read before the acknowledgement goes out, so they have really been written.
        // The answers of 4 and 5 are then ones a real service could give.
        QVERIFY(first.readUntil(RoomFrameKind::Graph, 5));
        // Two taken and told; the connection goes.
        QVERIFY(first.send(encodeAck(2)));
        QVERIFY(member.waitForEvent([](const RoomEvent& ev) { return ev.bytes == "before the loss"; }));
        // No event tells the test that the member has taken in the acknowledgement, so a short
        // pause gives it time before the connection goes.
        QTest::qWait(200);
        closeSocket(first.fd);
        // The Reconnect event with a = 0 says that the link is lost and being taken up again; with
        // a = 1 it says that the resume succeeded.
        QVERIFY(member.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::Reconnect && ev.a == 0; }));

        Peer second;
        second.fd = acceptOne(listener);
        QVERIFY(second.fd >= 0);
        auto closeSecond = qScopeGuard([&second] { closeSocket(second.fd); });
        QVERIFY(second.readUntil(RoomFrameKind::Resume, 1));
        ResumeRequest resume;
        // readUntil is content with a Resume anywhere among the frames; decoding the front one
        // demands that it is the first thing the member says on the new connection.
        QVERIFY(decodeResume(second.got.front(), &resume));
        QCOMPARE(resume.uid, kStudent);
        QCOMPARE(resume.ticket, ticket);
        QCOMPARE(resume.linkToken, token);
        QCOMPARE(resume.taken, 2u); // the connect notice and the message
        QVERIFY(resume.attempt >= 1);
        ResumeAnswer answer;
        answer.taken = uint32_t(answered);
        RoomEvent missed = RoomEvent::make(RoomEventKind::CtrlMessage, kTeacher, kStudent);
        missed.bytes = "while away";
        QVERIFY(second.send(encodeResumeAnswer(answer) + encodeEvent(missed)));
        // The one Reconnect event is that of the loss: the success with a = 1 must not come.
        // readUntil returning false then shows that no ink arrived before the connection ended or
        // the time ran out.
        if (!goesOn) {
            QVERIFY(member.waitForCount(RoomEventKind::Disconnect, 1));
            QCOMPARE(member.received(RoomEventKind::Reconnect).size(), 1);
            QVERIFY(!member.transport().isConnected());
            QVERIFY(!second.readUntil(RoomFrameKind::Graph, 1));
            return;
        }
        QVERIFY(member.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::Reconnect && ev.a == 1; }));
        QVERIFY(member.waitForEvent([](const RoomEvent& ev) { return ev.bytes == "while away"; }));
        // Exactly the requests after the answer's count, in order; then what is written next.
        QCOMPARE(member.transport().sendGraph(true, "r6"), int(RESULT_OK));
        // With an answer of 4 the member owes r5 and r6, two frames; with an answer of 5 only r6
        // is left.
        QVERIFY(second.readUntil(RoomFrameKind::Graph, size_t(6 - answered)));
        QTest::qWait(300);
        QStringList resent;
        for (const RoomFrame& frame : second.got) {
            RoomRequest request;
            if (frame.kind == RoomFrameKind::Graph && decodeRequest(frame, &request))
                resent << QStringLiteral("%1:%2").arg(request.seq).arg(QString::fromStdString(request.bytes));
        }
        QStringList expected;
        // For an answer of 4 the list is "5:r5", "6:r6". Comparing the whole list checks numbers,
        // texts and order together, so a request sent again without need would show as well.
        for (int i = answered + 1; i <= 6; ++i)
            expected << QStringLiteral("%1:r%1").arg(i);
        QCOMPARE(resent, expected);
        // r6 is written for the first time and does not count as sent again, hence 5 and not 6:
        // the answer 4 gives 1, the answer 5 gives 0.
        QCOMPARE(member.transport().linkStats().resent, uint32_t(5 - answered));
        // An acknowledgement of a request never written ends the link.
        QVERIFY(second.send(encodeAck(7)));
        QVERIFY(member.waitForCount(RoomEventKind::Disconnect, 1));
        QVERIFY(!member.transport().isConnected());
    }

    // What the room never took or refused reaches the member: a refused ink record whole, and,
    // once the link is given up, each chat the service never acknowledged, before the loss.
    void unsentChatsAndRefusedInkAreTold()
    {
        // The service is played here again, because the test has to decide exactly which request
        // is refused, which is acknowledged and which is left open when the link goes.
        uint16_t port = 0;
        std::string error;
        const int listener = listenTcp("127.0.0.1", 0, &port, &error);
        QVERIFY(listener >= 0);
        auto closeListener = qScopeGuard([listener] { closeSocket(listener); });
        RoomClient member;
        QCOMPARE(member.enter(kStudent, kRoom,
                              QString::fromStdString(makeRoomConnectionString("127.0.0.1", port, std::string(64, 't')))),
                 int(RESULT_OK));
        Peer first;
        first.fd = acceptOne(listener);
        QVERIFY(first.fd >= 0);
        // The guard reads first.fd when it runs, not when it is made, so the test can close the
        // connection earlier and put -1 in its place.
        auto closeFirst = qScopeGuard([&first] { closeSocket(first.fd); });
        QVERIFY(first.readUntil(RoomFrameKind::Hello, 1));
        HelloAnswer hello;
        hello.linkToken = std::string(kLinkTokenLength, 'c');
        hello.graceMs = 3000;
        QVERIFY(first.send(encodeHelloAnswer(hello) +
                           encodeEvent(RoomEvent::make(RoomEventKind::Connect, RESULT_OK, IDENTITY_STUDENT, USER_STATE_CHAT))));
        QCOMPARE(member.waitConnected(), int(RESULT_OK));

        const std::string ink = "segment of a stroke";
        // The ink becomes request 1, "taken" request 2 and "never taken" request 3. The 7 given
        // with the last chat comes back in the event that reports it unsent, so the application
        // can tell which chat is meant.
        QCOMPARE(member.transport().sendGraph(true, ink), int(RESULT_OK));
        QCOMPARE(member.transport().sendChat(0, 0, "taken", 0), int(RESULT_OK));
        QCOMPARE(member.transport().sendChat(0, 0, "never taken", 7), int(RESULT_OK));
        QVERIFY(first.readUntil(RoomFrameKind::Chat, 2));
        // The ink refused with the record; the first chat taken, the second not.
        RoomRefusal refused;
        // The refusal names request 1 and carries the record back. The acknowledgement of 2 sent
        // with it covers the ink and the first chat and leaves request 3 open.
        refused.seq = 1;
        refused.requestKind = uint8_t(RoomFrameKind::Graph);
        refused.result = RESULT_FORBIDDEN_REQUEST;
        refused.value = ink;
        QVERIFY(first.send(encodeRefusal(refused) + encodeAck(2)));
        QVERIFY(member.waitForEvent([&ink](const RoomEvent& ev) {
            return ev.kind == RoomEventKind::GraphRefused && ev.bytes == ink;
        }));
        // While the link stands, an open chat is not yet lost, so nothing may be reported. The
        // pause gives a report made too early the time to show up.
        QTest::qWait(200);
        QVERIFY(member.received(RoomEventKind::ChatUnsent).isEmpty());

        // The connection goes, and the service no longer holds the place.
        closeSocket(std::exchange(first.fd, -1));
        QVERIFY(member.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::Reconnect && ev.a == 0; }));
        Peer second;
        second.fd = acceptOne(listener);
        QVERIFY(second.fd >= 0);
        auto closeSecond = qScopeGuard([&second] { closeSocket(second.fd); });
        QVERIFY(second.readUntil(RoomFrameKind::Resume, 1));
        // An answer other than success makes the member give up the link, and this is the moment
        // at which the open chat is finally known to be lost.
        ResumeAnswer gone;
        gone.result = RESULT_ROOM_STATE_ERROR;
        QVERIFY(second.send(encodeResumeAnswer(gone)));
        QVERIFY(member.waitForCount(RoomEventKind::Disconnect, 1));
        const QList<RoomEvent> events = member.received();
        // Chats and the disconnect go into one list, so the comparison also checks their order:
        // the chat must be reported before the disconnect. "taken" must not appear, as its number
        // was covered by the acknowledgement.
        QStringList told;
        for (const RoomEvent& ev : events) {
            if (ev.kind == RoomEventKind::ChatUnsent)
                told << QStringLiteral("%1@%2").arg(QString::fromStdString(ev.bytes)).arg(ev.d);
            else if (ev.kind == RoomEventKind::Disconnect)
                told << QStringLiteral("disconnect");
        }
        QCOMPARE(told, QStringList({QStringLiteral("never taken@7"), QStringLiteral("disconnect")}));
        QVERIFY(!member.transport().isConnected());
    }

    // Without a media grant (the service's media off) a published camera's pictures stay home:
    // the others get none, the library says why once per room entry, and the room goes on.
    void withoutAMediaGrantNoPictureIsSent()
    {
        // This test goes through the library's public frame interface with its camera capture, not
        // through a transport alone, while the student watches from a normal client.
        QVERIFY(startService());
        const int logBefore = m_service.log().size();
        RoomClient student;
        QVERIFY(enter(student, m_student));
        // The variable is set before the library's frame is created and removed again when the
        // test ends, so that later tests in the same process do not run with it.
        qputenv("VX_TEST_CAMERA", "1");
        const auto unset = qScopeGuard([] { qunsetenv("VX_TEST_CAMERA"); });
        VX::Test::OrvixEventRecorder events;
        LocalPictures local;
        IZoneFrame* frame = create_zone_frame();
        QVERIFY(frame);
        // Declared after the recorder and the filter, this guard runs before they are destroyed,
        // so the library lets go of both while they still exist. The filter is taken off first,
        // then the room is left, and the frame itself goes last.
        const auto end = qScopeGuard([frame, &local] {
            frame->RemoveLocalVideoFilter(&local);
            frame->LeaveRoom();
            frame->Uninit();
            destroy_zone_frame();
        });
        QCOMPARE(frame->Init(&events, captureLibraryLog, &events, 1), int(RESULT_OK));
        QCOMPARE(frame->AddLocalVideoFilter(&local), int(RESULT_OK));
        const QString noGrant = QStringLiteral("pictures not sent: no media grant");
        // The captured log may hold lines from earlier on, so the expected numbers are this count
        // plus 1 after the first entry and plus 2 after the second.
        const int toldBefore = libraryLogCount(noGrant);
        for (int entry = 1; entry <= 2; ++entry) {
            RoomParam param;
            param.uid = kTeacher;
            param.room_id = kRoom;
            param.connection_string = m_service.roomConnection(m_teacher, kRoom).toStdString();
            param.nick_name = "teacher";
            // Without this the second round would find the connect notice of the first entry and
            // go on before the new one had succeeded.
            events.clear();
            QCOMPARE(frame->EnterRoom(param), int(RESULT_OK));
            QVERIFY(events.waitFor("on_connect_notify", 10000));
            const Rect size{0, 0, 320, 180};
            QCOMPARE(frame->SetLocalVideoSize(size), int(RESULT_OK));
            QCOMPARE(frame->StartCameraCapture(size), int(RESULT_OK));
            // Published (the room's answer lets pictures go out), they are held back.
            QCOMPARE(frame->StartVchRecord(PICTURE_CAMERA), int(RESULT_OK));
            QTRY_COMPARE_WITH_TIMEOUT(libraryLogCount(noGrant), toldBefore + entry, 10000);
            // Many pictures later, still told once for this entry.
            const int seen = local.count();
            QTRY_VERIFY_WITH_TIMEOUT(local.count() >= seen + 5, 10000);
            QCOMPARE(libraryLogCount(noGrant), toldBefore + entry);
            QCOMPARE(frame->LeaveRoom(), int(RESULT_OK));
            // The student's events are not cleared between the rounds, so the second round needs
            // two departures. The wait also makes sure that the room has seen the teacher leave
            // before it enters again.
            QVERIFY(student.waitForEvent([](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::DelUser && ev.user.uid == kTeacher;
            }, entry));
        }
        // No picture ever crossed, and the room goes on.
        QVERIFY(student.transport().isConnected());
        QCOMPARE(countOf(student.received(), RoomEventKind::Video), 0);
        // The student's events show that nothing was passed on; the service's own log shows that
        // nothing even reached it.
        QVERIFY(!m_service.log().mid(logBefore).contains("picture pieces over the room connection"));
    }

    void killedMemberLeavesAndStateStays()
    {
        QVERIFY(startService());
        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));
        // The student runs in a process of its own, so that killing it cuts the connection without
        // a word of farewell.
        RoomClientProcess student;
        QVERIFY(student.start(kStudent, kRoom, m_service.roomConnection(m_student, kRoom), 20));
        // It draws once the teacher, who saw it come in, gave it the pen.
        QVERIFY(teacher.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::AddUser && ev.user.uid == kStudent; }));
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_PEN), int(RESULT_OK));
        // At least three strokes have to be in the room before the kill; otherwise the check on
        // the ink that stays would have nothing to find.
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
        // The closing record is taken off the count before the comparison. The room may hold more
        // strokes than the teacher had been sent, hence "at least" and not "equal".
        QVERIFY(countOf(late.received(), RoomEventKind::GraphSync) - 1 >= sent);
    }

    void reEntryGetsAFullSync()
    {
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        // Kept in a variable, because the re-entry below uses this very string a second time.
        const QString connection = m_service.roomConnection(m_student, kRoom);
        QCOMPARE(student.enter(kStudent, kRoom, connection), int(RESULT_OK));
        QCOMPARE(student.waitConnected(), int(RESULT_OK));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(teacher.transport().kvSet(uint32_t(i), std::string(size_t(i + 1), 'k')), int(RESULT_OK));
            QCOMPARE(teacher.transport().sendGraph(true, "ink" + std::to_string(i)), int(RESULT_OK));
        }
        QVERIFY(student.waitForCount(RoomEventKind::GraphData, 5));

        // The teacher waits for the departure before it changes anything, so the deletion and the
        // new key really fall into the student's absence.
        QCOMPARE(student.transport().disconnect(), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::DelUser, 1));
        QCOMPARE(teacher.transport().kvDelete(0), int(RESULT_OK));
        QCOMPARE(teacher.transport().kvSet(9, "while away"), int(RESULT_OK));
        // Drops the events of the first visit; the counts below then describe the re-entry alone.
        student.clear();
        // The same connection string enters again until the class ends.
        QCOMPARE(student.enter(kStudent, kRoom, connection), int(RESULT_OK));
        QCOMPARE(student.waitConnected(), int(RESULT_OK));
        QVERIFY(student.waitForEvent(entrySyncComplete));
        // The teacher's last changes travel on another connection: they may reach the service
        // after the re-entry's snapshot and then arrive as live changes.
        std::map<uint32_t, std::string> mine;
        std::map<uint32_t, std::string> theirs;
        // Compares the two members' whole copies. Both maps are cleared first and hold the last
        // state looked at when the wait ends, which the next two checks use.
        const auto sameStore = [&] {
            mine.clear();
            theirs.clear();
            return student.transport().kvGetAll(&mine) == RESULT_OK
                && teacher.transport().kvGetAll(&theirs) == RESULT_OK && mine == theirs;
        };
        QTRY_VERIFY(sameStore());
        // The keys 0 to 4 were written, 0 was deleted and 9 added, which leaves 1, 2, 3, 4 and 9.
        QCOMPARE(mine.size(), size_t(5));
        QVERIFY(mine.count(9) == 1 && mine.count(0) == 0);
        // Five strokes and the closing record.
        QCOMPARE(countOf(student.received(), RoomEventKind::GraphSync), 6);
        // A full snapshot: every key that stood through the re-entry is in it; the two changes
        // made while away are in it too, or come after it as live changes.
        QSet<uint32_t> synced;
        QSet<uint32_t> live;
        int completes = 0;
        for (const RoomEvent& ev : student.received()) {
            if (ev.kind == RoomEventKind::KVSync && ev.a == SYNC_STATUS_COMPLETE)
                ++completes;
            else if (ev.kind == RoomEventKind::KVSync)
                synced.insert(ev.b);
            else if (ev.kind == RoomEventKind::KVOp)
                live.insert(ev.b);
        }
        // The key-value sync has a closing record as well. A second one would mean that the
        // snapshot was sent twice.
        QCOMPARE(completes, 1);
        for (uint32_t key = 1; key < 5; ++key)
            QVERIFY2(synced.contains(key), qPrintable(QString::number(key)));
        QVERIFY(synced.contains(9) || live.contains(9));
        // If the snapshot was taken before the deletion, key 0 is in it, and the deletion must
        // then have come as a live change. If it was taken afterwards, key 0 is simply absent.
        QVERIFY(!synced.contains(0) || live.contains(0));
    }

    void unreachableServiceIsRetriedThenReported()
    {
        // A port nobody listens on: bind one, note it, close it.
        uint16_t port = 0;
        std::string error;
        const int fd = listenTcp("127.0.0.1", 0, &port, &error);
        QVERIFY(fd >= 0);
        closeSocket(fd);
        // Three attempts with a first pause of 20 ms keep the test short while still showing that
        // the member tries again.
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
        // The error is reported after the last attempt, so the lines of the earlier attempts are
        // in the list by the time it is counted.
        QCOMPARE(client.waitConnected(), int(RESULT_CONNECT_NET_ERROR));
        std::lock_guard<std::mutex> lock(linesMutex);
        int attempts = 0;
        for (const std::string& line : lines)
            attempts += line.find("not reachable") != std::string::npos;
        QCOMPARE(attempts, 3);
    }

    void connectionStringsAreChecked_data()
    {
        // Apart from the empty string, each row spoils one part of a connection string. 70000 is
        // above the largest port, 65535, and the last row keeps the ticket's length of 64 but
        // fills it with a character that is not accepted.
        QTest::addColumn<QString>("connection");
        QTest::newRow("empty") << QString();
        QTest::newRow("other scheme") << QStringLiteral("http://127.0.0.1:1/") + QString(64, QLatin1Char('a'));
        QTest::newRow("short ticket") << QStringLiteral("orvix://127.0.0.1:4000/abc");
        QTest::newRow("remote host") << QStringLiteral("orvix://192.0.2.1:4000/") + QString(64, QLatin1Char('a'));
        QTest::newRow("bad port") << QStringLiteral("orvix://127.0.0.1:70000/") + QString(64, QLatin1Char('a'));
        QTest::newRow("odd ticket") << QStringLiteral("orvix://127.0.0.1:4000/") + QString(64, QLatin1Char('%'));
    }

    // No service is started, since these strings must fail within the member: enter() itself
    // returns the error. A string that is well formed but carries a wrong ticket gets past this
    // point, as ticketsAreChecked shows.
    void connectionStringsAreChecked()
    {
        QFETCH(QString, connection);
        RoomClient client;
        QCOMPARE(client.enter(kStudent, kRoom, connection), int(RESULT_INVALID_PARAM));
        QVERIFY(!client.transport().isConnected());
    }

    void inkFloodIsLimited()
    {
        // A low rate makes the limit easy to reach with a modest number of records.
        QVERIFY(startService({QStringLiteral("--ink-rate"), QStringLiteral("50")}));
        RoomClient teacher;
        RoomClient flooder;
        RoomClient observer;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(flooder, m_student));
        QVERIFY(enter(observer, m_student2));
        // A flooder that may draw: its ink is limited by rate, not refused.
        QVERIFY(teacher.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::AddUser && ev.user.uid == kStudent; }));
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_PEN), int(RESULT_OK));
        // The flooder waits until it has itself been told of the pen, with c = 1 for a bit that
        // was set. From then on its strokes are not refused for want of the right, and what is
        // held back is held back by the rate.
        QVERIFY(flooder.waitForEvent([](const RoomEvent& ev) {
            return ev.kind == RoomEventKind::UserState && ev.a == kStudent && ev.b == USER_STATE_PEN && ev.c == 1;
        }));
        // Each call still returns success: the limit lies in the service, and the sending member
        // does not learn of it from the return value.
        constexpr int kFlood = 3000;
        for (int i = 0; i < kFlood; ++i)
            QCOMPARE(flooder.transport().sendGraph(false, "flood " + std::to_string(i)), int(RESULT_OK));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(teacher.transport().sendGraph(true, "teacher " + std::to_string(i)), int(RESULT_OK));
        // The observer must receive all five of the teacher's strokes, which shows that one
        // member's flood does not use up another's allowance.
        QVERIFY(observer.waitForEvent(
            [](const RoomEvent& ev) { return ev.kind == RoomEventKind::GraphData && ev.a == kTeacher; }, 5));
        QTRY_VERIFY(m_service.log().contains("over its ink rate"));
        // Fewer than 1500 of the 3000 records may come through. The bound is loose on purpose of
        // timing: how many pass depends on how long the flood takes at the given rate.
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
        // True once the student's copy holds all 100 keys at the value of the last round, 19. The
        // 2000 writes need not all arrive one by one; the final state is what counts, so the test
        // polls for it.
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

    // Frames a member's own client would never send, spoken by the member itself.
    void hostileFramesAreRefused_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("rotating stage set by a plain student") << 0;
        QTest::newRow("board object without a pen") << 1;
        QTest::newRow("courseware state deleted without authorisation") << 2;
        QTest::newRow("camera published off stage") << 3;
        QTest::newRow("screen published off stage") << 4;
        QTest::newRow("object ids beyond a member's share") << 6;
    }

    // Each frame is well formed and lacks just the right to be sent. sendUncheckedForTest gets it
    // past the member's own checks, and the service has to refuse it without any effect on the
    // room.
    void hostileFramesAreRefused()
    {
        QFETCH(int, which);
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient hostile;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(hostile, m_student));
        // Gives the deletion row something to delete. Once the student has seen the key, both
        // recorders are cleared, so this write does not disturb the zero counts below.
        QCOMPARE(teacher.transport().kvSet(0x00000004, "lesson"), int(RESULT_OK));
        QVERIFY(hostile.waitForEvent([](const RoomEvent& ev) { return ev.kind == RoomEventKind::KVOp; }));
        teacher.clear();
        hostile.clear();
        RoomRequest q;
        switch (which) {
        case 0: q.kind = RoomFrameKind::KvSet; q.key = 0x06000000; q.bytes = "{}"; break;
        case 1: q.kind = RoomFrameKind::KvSet; q.key = 0x64000005; q.bytes = "{}"; break;
        case 2: q.kind = RoomFrameKind::KvDelete; q.key = 0x00000004; break;
        case 3: q.kind = RoomFrameKind::Publish; q.type = PICTURE_CAMERA; q.flag = true; break;
        case 4: q.kind = RoomFrameKind::Publish; q.type = PICTURE_SCREEN; q.flag = true; break;
        // Ordinary requests in these tests ask for 10 ids at a time.
        case 6: q.kind = RoomFrameKind::AtomicIds; q.type = ATOMIC_ID_OBJECT_BLOCK; q.count = 5000; break;
        }
        QVERIFY(hostile.transport().sendUncheckedForTest(q));
        // Everything the frame did has reached the teacher once the marker after it has.
        QCOMPARE(hostile.transport().sendCtrl(0, 0, "marker"), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::CtrlMessage, 1));
        // These checks apply to every row. A row concerns one of them, and the others show that
        // the frame had no side effect of another sort.
        QCOMPARE(countOf(teacher.received(), RoomEventKind::KVOp), 0);
        QCOMPARE(countOf(teacher.received(), RoomEventKind::VchStartPlay), 0);
        QCOMPARE(countOf(hostile.received(), RoomEventKind::AtomicId), 0);
        std::string value;
        // For the deletion row this is the decisive check: the teacher's lesson key must still be
        // there.
        QCOMPARE(teacher.transport().kvGet(0x00000004, &value), int(RESULT_OK));
        QCOMPARE(countOf(teacher.received(), RoomEventKind::ChatMessage), 0);
        QTRY_VERIFY(m_service.log().contains("request of member 20001 refused: kind " + QByteArray::number(int(q.kind))));
    }

    // A right taken away in class holds from the member's very next frame.
    void aRevokedRightHoldsFromTheNextFrame_data()
    {
        // A row names the right, the kind of frame that needs it and the key. The key matters for
        // the writes; ink and chat rows carry 0.
        QTest::addColumn<uint32_t>("bit");
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint32_t>("key");
        QTest::newRow("authorisation, courseware state") << uint32_t(USER_STATE_AUTH) << int(RoomFrameKind::KvSet)
                                                          << 0x00000001u;
        QTest::newRow("pen, board object") << uint32_t(USER_STATE_PEN) << int(RoomFrameKind::KvSet) << 0x64000005u;
        QTest::newRow("pen, ink") << uint32_t(USER_STATE_PEN) << int(RoomFrameKind::Graph) << 0u;
        QTest::newRow("authorisation, ink") << uint32_t(USER_STATE_AUTH) << int(RoomFrameKind::Graph) << 0u;
        QTest::newRow("chat") << uint32_t(USER_STATE_CHAT) << int(RoomFrameKind::Chat) << 0u;
    }

    // Sends the same kind of frame three times: with the right, after it was taken away, and after
    // it was given back. Only the middle one may be refused.
    void aRevokedRightHoldsFromTheNextFrame()
    {
        QFETCH(uint32_t, bit);
        QFETCH(int, kind);
        QFETCH(uint32_t, key);
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(student, m_student));
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 1));
        // Builds a condition for waitForEvent. The inner lambda copies what it uses, because `set`
        // is a parameter and is gone once the outer call has returned.
        const auto bitTold = [&](bool set) {
            return [=](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::UserState && ev.a == kStudent && ev.b == bit && ev.c == (set ? 1u : 0u);
            };
        };
        // Members enter allowed to chat; the other rights are given.
        if (bit != USER_STATE_CHAT) {
            QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, bit), int(RESULT_OK));
            QVERIFY(student.waitForEvent(bitTold(true)));
        }
        // The event that shows the teacher the frame's arrival depends on the frame's kind; a kind
        // other than chat and ink is a key write here.
        const RoomEventKind arrives = kind == int(RoomFrameKind::Chat)    ? RoomEventKind::ChatMessage
                                    : kind == int(RoomFrameKind::Graph) ? RoomEventKind::GraphData
                                                                        : RoomEventKind::KVOp;
        // The inner lambda holds its own copy of the text, since the argument may be a temporary
        // that is destroyed before the wait is over.
        const auto carrying = [arrives](const std::string& bytes) {
            return [=](const RoomEvent& ev) { return ev.kind == arrives && ev.bytes == bytes; };
        };
        RoomRequest q;
        q.kind = RoomFrameKind(kind);
        q.key = key;
        q.seq = 1;
        q.bytes = "while allowed";
        // Sent past the member's own check, so that in all three phases it is the service's
        // decision that is tested.
        QVERIFY(student.transport().sendUncheckedForTest(q));
        QVERIFY(teacher.waitForEvent(carrying("while allowed")));

        // Taken away; once the room has told the member, its next frame of the kind is refused.
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_CLEAR_STATE, kStudent, bit), int(RESULT_OK));
        QVERIFY(student.waitForEvent(bitTold(false)));
        q.seq = 2;
        q.bytes = "after the revocation";
        QVERIFY(student.transport().sendUncheckedForTest(q));
        // Everything the frame did has reached the teacher once the marker after it has.
        QCOMPARE(student.transport().sendCtrl(0, 0, "marker"), int(RESULT_OK));
        QVERIFY(teacher.waitForEvent([](const RoomEvent& ev) {
            return ev.kind == RoomEventKind::CtrlMessage && ev.bytes == "marker";
        }));
        const QList<RoomEvent> seen = teacher.received();
        QVERIFY(std::none_of(seen.begin(), seen.end(), carrying("after the revocation")));
        QTRY_VERIFY(m_service.log().contains("request of member 20001 refused: kind " + QByteArray::number(kind)));
        // Given back, it holds again from the next frame.
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, bit), int(RESULT_OK));
        // The recorder still holds the event from the first grant, so a second one is awaited.
        // Chat was allowed from the entry on without such an event, so there the first one is the
        // right one.
        QVERIFY(student.waitForEvent(bitTold(true), bit == USER_STATE_CHAT ? 1 : 2));
        q.seq = 3;
        q.bytes = "allowed again";
        QVERIFY(student.transport().sendUncheckedForTest(q));
        QVERIFY(teacher.waitForEvent(carrying("allowed again")));
    }

    // A flood of one frame kind from one member: the honest members' round trip stays short,
    // the service logs the flood in a few lines.
    void floodsLeaveHonestTrafficFlowing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("publish") << int(RoomFrameKind::Publish);
        QTest::newRow("user control") << int(RoomFrameKind::UserControl);
        QTest::newRow("control message") << int(RoomFrameKind::Ctrl);
        QTest::newRow("chat") << int(RoomFrameKind::Chat);
        QTest::newRow("ink") << int(RoomFrameKind::Graph);
        QTest::newRow("refused key writes") << int(RoomFrameKind::KvSet);
        QTest::newRow("object ids") << int(RoomFrameKind::AtomicIds);
    }

    void floodsLeaveHonestTrafficFlowing()
    {
        QFETCH(int, kind);
        QVERIFY(startService());
        RoomClient teacher;
        RoomClient student;
        QVERIFY(enter(teacher, m_teacher));
        QVERIFY(enter(student, m_student2));
        // Measured in the quiet room for comparison in the output; the check below uses a fixed
        // bound instead.
        const double before = medianRoundTripMs(teacher, student, 0x00000010);

        RawMember flooder(m_service.roomAuthority());
        QVERIFY(flooder.ok());
        HelloRequest hello = studentHello();
        QVERIFY(flooder.send(encodeHello(hello)));
        // The teacher is told of two arrivals, the honest student and then the flooder. Waiting
        // for the second makes sure that the flooder is in the room before it starts.
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 2));
        // Ink from a flooder that may draw: it goes out to the others, as far as the rate lets it.
        if (kind == int(RoomFrameKind::Graph)) {
            QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_PEN), int(RESULT_OK));
            QVERIFY(teacher.waitForEvent([](const RoomEvent& ev) {
                return ev.kind == RoomEventKind::UserState && ev.a == kStudent && ev.b == USER_STATE_PEN;
            }));
        }
        // One request object is filled for all the kinds in the table, so the rows differ in
        // `kind` and in little else. The key is one that a plain student may not write, which
        // makes the key row a flood of refusals.
        RoomRequest q;
        q.kind = RoomFrameKind(kind);
        q.op = USER_CONTROL_SET_STATE;
        q.uid = kStudent2;
        q.mask = USER_STATE_MIC;
        q.key = 0x06000000;
        q.type = PICTURE_SCREEN;
        q.flag = true;
        q.count = 1;
        q.bytes = kind == int(RoomFrameKind::Graph) ? std::string(30, 'i') : std::string("x");
        // The 20000 requests are encoded beforehand, so the flooding thread spends its time on
        // sending. It goes through the buffer again from the front when it reaches the end.
        std::string burst;
        for (int i = 0; i < 20000; ++i) {
            q.seq = uint32_t(i);
            // Publishing alternates between on and off, so each request asks for a change from the
            // one before it.
            q.flag = kind != int(RoomFrameKind::Publish) || i % 2 == 0;
            burst += encodeRequest(q);
        }
        std::atomic<bool> stop{false};
        std::atomic<qint64> sent{0};
        // Sends in slices of 50 ms and looks at `stop` between them, so the join below does not
        // take long. The thread ends by itself when the socket fails. Until the join, the raw
        // connection belongs to this thread.
        std::thread flood([&] {
            size_t offset = 0;
            while (!stop.load()) {
                const qint64 n = flooder.sendRound(burst, &offset, 50);
                if (n < 0)
                    return;
                sent += n;
            }
        });
        // Lets the flood build up before the second measurement begins.
        QTest::qWait(300);
        const double during = medianRoundTripMs(teacher, student, 0x00000011);
        stop.store(true);
        flood.join();
        qInfo("flood of kind %d: %.1f MB offered, honest round trip %.2f ms before, %.2f ms during", kind,
              sent.load() / 1e6, before, during);
        // A round trip that failed altogether counts as 1e9 ms and fails here too.
        QVERIFY2(during < 100, qPrintable(QString::number(during)));
        QVERIFY(sent.load() > 0);
        // The flood is told in few lines, each with its count.
        const QByteArray log = m_service.log();
        // Lines about the rate and lines about refusals are added up, as the flooded kind decides
        // which of them the service writes. At least one must be there, and fewer than 40 for many
        // thousands of frames.
        const int lines = log.count("member 20001 over its") + log.count("request of member 20001 refused");
        QVERIFY2(lines > 0 && lines < 40, qPrintable(QString::number(lines)));
        QVERIFY(teacher.transport().isConnected());
    }

    // Big values to ever new keys: the room stops at its bound, the service's memory stays
    // bounded, and a member entering afterwards gets the whole state without being dropped.
    void memoryAttackThenEntry()
    {
        QVERIFY(startService());
        RoomClient teacher;
        QVERIFY(enter(teacher, m_teacher));
        // The values are sent over a raw connection, so that the rate and the amount are not
        // shaped by a transport's own queue.
        RawMember attacker(m_service.roomAuthority());
        QVERIFY(attacker.ok());
        HelloRequest hello = studentHello();
        QVERIFY(attacker.send(encodeHello(hello)));
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 1));
        QCOMPARE(teacher.transport().userControl(USER_CONTROL_SET_STATE, kStudent, USER_STATE_AUTH), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::UserState, 1));
        // Read after both members have entered, so the difference later measures the values and
        // not the entries.
        const qint64 rssBefore = residentKiB(m_service.pid());
        QVERIFY(rssBefore > 0);
        RoomRequest q;
        q.kind = RoomFrameKind::KvSet;
        // Each value has 65,536 bytes. 3000 of them would make 187.5 MiB, while the 64 MiB bound
        // is reached after about 1024, so the refusal awaited below comes well before the keys run
        // out.
        q.bytes = std::string(64 << 10, 'm');
        std::atomic<bool> stop{false};
        // While the thread runs, `q` and the raw connection are its own; the test touches neither
        // before the join. A value that could not be sent in full ends the thread, because the
        // stream would no longer be at the start of a frame.
        std::thread attack([&] {
            for (uint32_t key = 1; key <= 3000 && !stop.load(); ++key) {
                q.key = key; // courseware state keys, open to an authorised student
                q.seq = key;
                if (!attacker.sendFor(encodeRequest(q), 20000))
                    return;
            }
        });
        // The refusal of a key write with result 900 marks the moment when the room is full. The
        // thread is stopped at that point and joined before the memory is read.
        QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains("request of member 20001 refused: kind 4, result 900"), 30000);
        stop.store(true);
        attack.join();
        const qint64 rssAfter = residentKiB(m_service.pid());
        qInfo("key attack: service resident %lld KiB before, %lld KiB after", rssBefore, rssAfter);
        // The room holds at most its 64 MiB of values with their copies on the way; AddressSanitizer
        // keeps up to 256 MiB of freed blocks of its own on top, ThreadSanitizer its shadow of
        // every byte the service touches.
#if defined(__SANITIZE_ADDRESS__)
        const qint64 boundKiB = (400 + 256) * 1024;
#elif defined(__SANITIZE_THREAD__)
        const qint64 boundKiB = 1024 * 1024;
#else
        // 400 MiB, written as 409,600 KiB because residentKiB reports in that unit.
        const qint64 boundKiB = 400 * 1024;
#endif
        QVERIFY2(rssAfter - rssBefore < boundKiB, qPrintable(QString::number(rssAfter - rssBefore)));

        // The teacher takes every value the room kept, some 60 MB. Each look copies them all under
        // the lock its receiving thread takes too, so it looks only now and then.
        std::map<uint32_t, std::string> held;
        QElapsedTimer taking;
        taking.start();
        bool tookAll = false;
        while (!tookAll && taking.elapsed() < VX::Test::scaledTimeout(30000)) {
            QTest::qWait(500);
            // The room can keep about 1024 of these values, so more than 900 means that nearly
            // everything has come. `held` keeps the last copy taken, for comparison with the late
            // member.
            tookAll = teacher.transport().kvGetAll(&held) == RESULT_OK && held.size() > 900;
        }
        qInfo("the teacher held %d values after %lld ms", int(held.size()), taking.elapsed());
        QVERIFY2(tookAll, qPrintable(QStringLiteral("connected: %1; the service's log:\n%2")
                                         .arg(teacher.transport().isConnected())
                                         .arg(QString::fromUtf8(m_service.log().right(2000)))));
        RoomClient late;
        QVERIFY(enter(late, m_student2));
        // The wait is longer than usual, as the whole state of some 60 MB has to come through
        // before the closing record.
        QVERIFY(late.waitFor([](const QList<RoomEvent>& events) {
            return std::any_of(events.begin(), events.end(), entrySyncComplete);
        }, 30000));
        std::map<uint32_t, std::string> seen;
        QCOMPARE(late.transport().kvGetAll(&seen), int(RESULT_OK));
        // The newcomer must know at least as many keys as the teacher held at its last look.
        // Neither its entry nor the teacher's share of the values may have counted as a slow
        // reader.
        QVERIFY(seen.size() >= held.size());
        QVERIFY(late.transport().isConnected());
        QVERIFY(!m_service.log().contains("too slow"));
    }

    void classOverIsForGood()
    {
        // A data folder of its own: the service keeps the ended class there.
        QTemporaryDir data;
        QVERIFY(startService({QStringLiteral("--data-folder"), data.path()}));
        RoomClient student;
        QVERIFY(enter(student, m_student));
        // Taken while the class is still running and not used until it is over, to show that the
        // end of the class voids tickets already issued.
        const QString unused = m_service.roomConnection(m_student2, kRoom);
        QVERIFY(!unused.isEmpty());
        const QJsonObject over = m_service.post(QStringLiteral("/localservice/class_over"),
                                                {{QStringLiteral("course_id"), QStringLiteral("demo-live-maths")}},
                                                &m_teacher);
        // The default of -1 makes an answer without a code fail, where a default of 0 would pass
        // for success.
        QCOMPARE(over.value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY(student.waitForCount(RoomEventKind::ClassOver, 1));
        // No new ticket, and a ticket issued before is void.
        const QJsonObject again = m_service.post(QStringLiteral("/rtc/room/connect"),
                                                 {{QStringLiteral("uid"), double(kStudent)},
                                                  {QStringLiteral("roomid"), double(kRoom)}},
                                                 &m_student);
        QCOMPARE(again.value(QLatin1String("code")).toInt(), -2);
        QVERIFY(again.value(QLatin1String("data")).toString().isEmpty());
        RoomClient late;
        QCOMPARE(late.enter(kStudent2, kRoom, unused), int(RESULT_OK));
        // Any result but success will do; the test does not fix which error a voided ticket gives.
        QVERIFY(late.waitConnected() != RESULT_OK);
        // The class's record stays.
        QVERIFY(!over.value(QLatin1String("record_md5")).toString().isEmpty());
    }

    // Asking for tickets over and over holds no more than a few: the oldest lapse.
    void ticketsPerMemberAreBounded()
    {
        // Nine tickets are issued to one member, the first and then eight more. That the first no
        // longer works shows that at most eight are held; the exact number is left open.
        QVERIFY(startService());
        const QString first = m_service.roomConnection(m_student, kRoom);
        QString last;
        for (int i = 0; i < 8; ++i)
            last = m_service.roomConnection(m_student, kRoom);
        QVERIFY(!first.isEmpty() && !last.isEmpty());
        RoomClient stale;
        QCOMPARE(stale.enter(kStudent, kRoom, first), int(RESULT_OK));
        QCOMPARE(stale.waitConnected(), int(RESULT_CONNECT_INVALID));
        // The newest ticket must still work: asking too often costs a member its old tickets, not
        // its way into the room.
        RoomClient fresh;
        QCOMPARE(fresh.enter(kStudent, kRoom, last), int(RESULT_OK));
        QCOMPARE(fresh.waitConnected(), int(RESULT_OK));
    }

    void slowReaderIsDropped()
    {
        // The service's queue for a member is set to 262,144 bytes, so that a reader who stands
        // still fills it soon.
        QVERIFY(startService({QStringLiteral("--max-queue"), QStringLiteral("262144")}));
        NetworkRoomTransport::Options roomy;
        // 64 MiB for the teacher's own queue, because it hands over 24,000,000 bytes faster than
        // they can leave; the test is about the reader's queue, not the writer's.
        roomy.maxQueuedBytes = 64u << 20;
        RoomClient teacher(roomy);
        QVERIFY(enter(teacher, m_teacher));
        // A member that enters and then never reads.
        RawMember raw(m_service.roomAuthority());
        QVERIFY(raw.ok());
        HelloRequest hello = studentHello();
        QVERIFY(raw.send(encodeHello(hello)));
        QVERIFY(teacher.waitForCount(RoomEventKind::AddUser, 1));
        // 400 values of 60,000 bytes make 24,000,000, more than ninety times the service's queue.
        // The raw member's socket buffers take a part of it, and the rest has to pile up in the
        // service.
        const std::string big(60000, 'v');
        for (uint32_t key = 0; key < 400; ++key)
            QCOMPARE(teacher.transport().kvSet(key, big), int(RESULT_OK));
        QVERIFY(teacher.waitForCount(RoomEventKind::DelUser, 1, 20000));
        // The one who left must be the member that did not read. The teacher, who sent everything
        // and kept reading, stays connected.
        QCOMPARE(teacher.received(RoomEventKind::DelUser).first().user.uid, kStudent);
        QTRY_VERIFY(m_service.log().contains("too slow"));
        QVERIFY(teacher.transport().isConnected());
    }
};

// The generated moc file has to be included after this, because the class with Q_OBJECT is
// declared in a source file and not in a header.
VX_TEST_CORE_MAIN(TstNetworkRoomTransport)
#include "tst_networkroomtransport.moc"
