/*
 * Drives CCommonSocket over real loopback TCP connections, with client and server side both
 * stepped from one thread. Each test starts with a new socket, an empty status list and an empty
 * log; most then open a PosixPeer and call connectTo(). Frames built by frame() are sent whole,
 * cut or damaged, and receiveFrame() polls the socket for what comes out. Results are judged by
 * the bytes, the buffer counts, the reported statuses and the text of the log lines, so changing a
 * log text can break a test.
 */
#include "commonsocket.h"
#include "reliablecore.h"
#include "testenvironment.h"

#include <QtEndian>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ReliableSdk;

namespace {

// Global because the log callback is a plain function without a context argument. init() empties
// it, so logged() sees only lines of the current test.
QList<QPair<int, QString>> g_log;
void collect(int level, const char* text)
{
    g_log.append(qMakePair(level, QString::fromUtf8(text)));
}
// Matches any part of a line; a negative level accepts every level.
bool logged(const QString& text, int level = -1)
{
    for (const auto& line : g_log) {
        if (line.second.contains(text) && (level < 0 || line.first == level))
            return true;
    }
    return false;
}

// Builds a 16-byte big-endian header followed by the body: length at 0, message id at 4, the value
// 1 at 6 and the sequence number at 12. Bytes 8 to 11 stay zero.
QByteArray frame(quint16 msgid, quint32 seq, const QByteArray& body)
{
    QByteArray out(16, '\0');
    // The length leaves out its own 4 bytes: a body of 1024 gives 12 + 1024 = 1036 for a frame of
    // 1040 bytes.
    qToBigEndian(quint32(12 + body.size()), out.data());
    qToBigEndian(msgid, out.data() + 4);
    qToBigEndian(quint16(1), out.data() + 6);
    qToBigEndian(seq, out.data() + 12);
    return out + body;
}

// Neighbouring bytes differ, and two salts that differ modulo 256 give different bytes at every
// position, so shifted or mixed-up data fails the comparison.
QByteArray pattern(int size, int salt)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 31 + salt) & 0xFF);
    return out;
}

// A blocking TCP peer on 127.0.0.1 driven step by step from the test thread.
class PosixPeer {
public:
    PosixPeer(int receiveBuffer = 0)
    {
        // The receive buffer is set before listen() because accepted connections inherit it, and
        // the window offered to the client depends on it from the handshake on.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        // The port is left at zero, so the kernel picks a free one; getsockname() then reads it
        // back for port().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listen, 4);
        socklen_t size = sizeof(address);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~PosixPeer()
    {
        closePeer();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Waits at most 3 seconds, so a client that never connects fails the test instead of hanging
    // it.
    bool accept()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1)
            return false;
        m_peer = ::accept(m_listen, nullptr, nullptr);
        return m_peer >= 0;
    }
    // True only if the kernel took all the bytes. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return instead of SIGPIPE.
    bool send(const QByteArray& bytes)
    {
        return ::send(m_peer, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL)
            == bytes.size();
    }
    // Everything that arrives until the client has closed or `ms` passed quietly.
    QByteArray drain(int ms = 500)
    {
        QByteArray out;
        char chunk[65536];
        for (;;) {
            // The wait starts anew after each chunk, so ms limits the silence and not the whole
            // time.
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, ms) != 1)
                break;
            const ssize_t n = ::recv(m_peer, chunk, sizeof(chunk), 0);
            if (n <= 0)
                break;
            out.append(chunk, int(n));
        }
        return out;
    }
    void closePeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        // Forgetting the descriptor makes a second call harmless, which matters because the
        // destructor calls this again.
        m_peer = -1;
    }
    void reset()
    {
        // Lingering switched on with a time of zero makes close() drop the connection with a reset
        // instead of the normal end of stream.
        struct linger hard {1, 0};
        ::setsockopt(m_peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        closePeer();
    }

private:
    int m_listen = -1;
    int m_peer = -1;
    int m_port = 0;
};

// Keeps the statuses in the order they were reported, so a test can compare the whole sequence and
// not just the last one.
class StatusRecorder : public ISocketStatusCallBack {
public:
    int on_socket_status(int status) override
    {
        statuses.append(status);
        return 0;
    }
    QList<int> statuses;
};

// Keeps reading until a whole frame comes out or the time is up.
bool receiveFrame(CCommonSocket& socket, QByteArray* out, int room = int(10240))
{
    QByteArray area(room, '\0');
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        // recv_msg() takes the room in size and leaves the frame's length there, so it is set
        // again before each attempt.
        int size = room;
        if (socket.recv_msg(area.data(), &size)) {
            *out = area.left(size);
            return true;
        }
        // Any status other than kConnected ends the wait after one failed attempt, so a lost
        // connection does not cost the full 3 seconds.
        if (socket.get_status() != CCommonSocket::kConnected)
            return false;
        QThread::msleep(2);
    }
    return false;
}

} // namespace

class TestCommonSocket : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostNames_data();
    void hostNames();
    void invalidHostIsRefused();
    void missingHostChangesNothing();
    void connectsThroughDottedAddress();
    void refusedConnectReportsClosed();
    void splitFrame_data();
    void splitFrame();
    void frameAcrossRingEnd();
    void invalidLength_data();
    void invalidLength();
    void frameTooLargeForBufferKeepsConnection();
    void fullBufferClosesAndKeepsWholeFrames();
    void peerCloseDropsTornFrame();
    void resetPeerDoesNotKillProcess();
    void refusesWithoutConnection();

private:
    void connectTo(PosixPeer& peer);
    // Declared before the socket, which holds a pointer to it: members are destroyed in reverse
    // order, so the recorder outlives the socket.
    StatusRecorder m_status;
    std::unique_ptr<CCommonSocket> m_socket;
};

void TestCommonSocket::initTestCase()
{
    // A write to a reset connection must not raise SIGPIPE; keep its default action.
    std::signal(SIGPIPE, SIG_DFL);
}

void TestCommonSocket::init()
{
    g_log.clear();
    set_log_callback(collect);
    m_status = StatusRecorder();
    m_socket = std::make_unique<CCommonSocket>(&m_status);
}

void TestCommonSocket::cleanup()
{
    // The socket goes first, while the callback is still set, so anything logged during its
    // destruction still lands in g_log.
    m_socket.reset();
    set_log_callback(nullptr);
}

// Connecting before accepting works in one thread because the kernel completes the handshake for a
// listening socket. The status is then set by hand, and the list is cleared so that a test sees
// only what happens afterwards.
void TestCommonSocket::connectTo(PosixPeer& peer)
{
    QVERIFY(m_socket->connect_server("127.0.0.1", peer.port(), 3));
    QVERIFY(peer.accept());
    m_socket->change_status(CCommonSocket::kConnected);
    m_status.statuses.clear();
}

void TestCommonSocket::hostNames_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three labels, com") << QByteArray("push.example.com") << true;
    // Case counts only in the last label: COM is refused, while Push.Example.com in the next row
    // passes.
    QTest::newRow("upper-case domain") << QByteArray("push.example.COM") << false;
    QTest::newRow("upper-case label") << QByteArray("Push.Example.com") << true;
    QTest::newRow("label begins with -") << QByteArray("-push.example.com") << false;
    QTest::newRow("label ends with -") << QByteArray("push-.example.com") << false;
    QTest::newRow("name ends with -") << QByteArray("push.example.com-") << false;
    QTest::newRow("inner - and _") << QByteArray("pu-sh_1.example.com") << true;
    QTest::newRow("two dots") << QByteArray("push..example.com") << false;
    QTest::newRow("trailing dot") << QByteArray("push.example.com.") << false;
    QTest::newRow("leading dot") << QByteArray(".example.com") << false;
    QTest::newRow("machine name") << QByteArray("localhost") << false;
    QTest::newRow("bare domain") << QByteArray("com") << true;
    QTest::newRow("63-character label") << QByteArray(63, 'a') + ".example.net" << true;
    QTest::newRow("64-character label") << QByteArray(64, 'a') + ".example.net" << false;
    // Three labels of 63 with their dots make 192, and 57 + 4 more give 253, the longest name
    // accepted. The next row has one character more.
    QTest::newRow("253 characters")
        << (QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "." + QByteArray(63, 'c') + "."
            + QByteArray(57, 'd') + ".org")
        << true;
    QTest::newRow("254 characters")
        << (QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "." + QByteArray(63, 'c') + "."
            + QByteArray(58, 'd') + ".org")
        << false;
    QTest::newRow("space") << QByteArray("push example.com") << false;
    QTest::newRow("unknown domain") << QByteArray("push.example.notadomain") << false;
    QTest::newRow("country code") << QByteArray("push.example.de") << true;
    QTest::newRow("from a wildcard rule") << QByteArray("push.example.ck") << true;
    QTest::newRow("internationalised domain") << QByteArray("push.example.xn--fiqs8s") << true;
    QTest::newRow("another one") << QByteArray("push.example.xn--p1ai") << true;
    // The domain has to come in its ASCII xn-- form, as in the rows above; raw non-ASCII bytes are
    // refused.
    QTest::newRow("raw UTF-8 domain") << QByteArray("push.example.\xe4\xb8\xad\xe5\x9b\xbd") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestCommonSocket::hostNames()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_host_name(host.constData()), valid);
}

void TestCommonSocket::invalidHostIsRefused()
{
    QVERIFY(!m_socket->connect_server("push..example.com", 4567, 1));
    QVERIFY(logged(" common socket invalid host:push..example.com:4567"));
    // A malformed name is reported as kClosed, unlike a missing one, which
    // missingHostChangesNothing() expects to pass without any status. The refused port must not be
    // remembered either.
    QCOMPARE(m_status.statuses, QList<int>{CCommonSocket::kClosed});
    QCOMPARE(m_socket->handle(), -1);
    QCOMPARE(m_socket->remembered_port(), 0);
}

void TestCommonSocket::missingHostChangesNothing()
{
    QVERIFY(!m_socket->connect_server(nullptr, 4567, 1));
    QVERIFY(!m_socket->connect_server("", 4567, 1));
    QVERIFY(logged(" common socket create server ip zero"));
    QVERIFY(m_status.statuses.isEmpty());
    QCOMPARE(m_socket->get_status(), int(CCommonSocket::kCreated));
}

void TestCommonSocket::connectsThroughDottedAddress()
{
    PosixPeer peer;
    QVERIFY(m_socket->connect_server("127.0.0.1", peer.port(), 3));
    QVERIFY(peer.accept());
    QVERIFY(m_socket->handle() >= 0);
    QCOMPARE(m_socket->remembered_host(), std::string("127.0.0.1"));
    QCOMPARE(m_socket->remembered_port(), peer.port());
    // A numeric address has to get through without the complaint that invalidHostIsRefused() looks
    // for.
    QVERIFY(!logged("invalid host"));
    // Later connects never change the remembered address.
    PosixPeer other;
    QVERIFY(m_socket->connect_server("127.0.0.1", other.port(), 3));
    QCOMPARE(m_socket->remembered_port(), peer.port());
}

void TestCommonSocket::refusedConnectReportsClosed()
{
    // The inner block borrows a free port from the kernel and closes the listener again, so
    // nothing answers there when the socket connects.
    int port = 0;
    {
        PosixPeer gone;
        port = gone.port();
    }
    QVERIFY(!m_socket->connect_server("127.0.0.1", port, 1));
    QCOMPARE(m_status.statuses, QList<int>{CCommonSocket::kClosed});
    QCOMPARE(m_socket->handle(), -1);
}

void TestCommonSocket::splitFrame_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("waitLine");
    // The cut is the number of bytes sent first. Below 12 bytes no waiting line is expected,
    // although the length is complete after 4; from 12 on the line must appear. At 1039 just one
    // byte of the 1040 is held back.
    for (int cut : {1, 3, 4, 11})
        QTest::addRow("cut at %d", cut) << cut << false;
    for (int cut : {12, 15, 16, 17, 100, 1039})
        QTest::addRow("cut at %d", cut) << cut << true;
}

void TestCommonSocket::splitFrame()
{
    QFETCH(int, cut);
    QFETCH(bool, waitLine);
    PosixPeer peer;
    connectTo(peer);
    const QByteArray whole = frame(300, 9, pattern(1024, cut));
    QVERIFY(peer.send(whole.left(cut)));
    QByteArray area(10240, '\0');
    int size = area.size();
    // recv_msg() is called here only to pull bytes in. The && false keeps its result from ending
    // the wait, so the loop stops only when exactly cut bytes are buffered.
    QTRY_VERIFY_WITH_TIMEOUT(m_socket->buffered() == cut
                                 || (m_socket->recv_msg(area.data(), &size) && false),
                             3000);
    // The wait may end without a recv_msg() call that saw all cut bytes, so one more is made
    // before the log is checked. The logged 1036 is the length field, not the 1040 bytes of the
    // frame.
    size = area.size();
    QVERIFY(!m_socket->recv_msg(area.data(), &size));
    QCOMPARE(logged(" common socket recv msg waiting the full package packsieze:1036", 1), waitLine);
    QVERIFY(peer.send(whole.mid(cut)));
    QByteArray got;
    QVERIFY(receiveFrame(*m_socket, &got));
    QCOMPARE(got, whole);
    QCOMPARE(m_socket->buffered(), 0);
}

void TestCommonSocket::frameAcrossRingEnd()
{
    PosixPeer peer;
    connectTo(peer);
    // Fill the ring up to 100 bytes short of its end, taking every frame out.
    const int filler = 1000;
    int used = 0;
    quint32 seq = 1;
    // Each frame is 16 + 984 = 1000 bytes, and the loop stops once 1100 or fewer are left, so more
    // than 100 remain. Frames are taken out one by one, so the ring is emptied each time while its
    // position moves on.
    while (CCommonSocket::kRingSize - used > filler + 100) {
        ++seq;
        const QByteArray f = frame(1, seq, pattern(filler - 16, int(seq)));
        QVERIFY(peer.send(f));
        QByteArray got;
        QVERIFY(receiveFrame(*m_socket, &got));
        QCOMPARE(got, f);
        used += f.size();
    }
    const int left = CCommonSocket::kRingSize - used;
    QVERIFY(left > 100);
    // Uses up all but 100 bytes: with 700 left, the pad is a frame of 600, made of the 16-byte
    // header and 584 of body.
    const QByteArray pad = frame(1, seq++, pattern(left - 100 - 16, 1));
    QVERIFY(peer.send(pad));
    QByteArray got;
    QVERIFY(receiveFrame(*m_socket, &got));
    QCOMPARE(got, pad);
    // Exactly 100 bytes remain before the ring's end: these frames straddle it.
    const QByteArray across = frame(2, seq++, pattern(3000, 7));
    const QByteArray next = frame(3, seq++, pattern(50, 9));
    QVERIFY(peer.send(across.left(40)));
    // The comma expression reads from the connection on each try and then compares the count.
    // These 40 bytes hold the whole header and still lie before the ring's end.
    QTRY_COMPARE_WITH_TIMEOUT((m_socket->recv_to_buffer(), m_socket->buffered()), 40, 3000);
    // Of the 3016 bytes of the frame, 100 fit before the end and 2916 continue at the start. The
    // next frame is sent along with it, so the two must also be told apart.
    QVERIFY(peer.send(across.mid(40) + next));
    QVERIFY(receiveFrame(*m_socket, &got));
    QCOMPARE(got, across);
    QVERIFY(receiveFrame(*m_socket, &got));
    QCOMPARE(got, next);
}

void TestCommonSocket::invalidLength_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<int>("room");
    QTest::newRow("zero") << 0u << 10240;
    QTest::newRow("below the header") << 11u << 10240;
    // The larger room makes sure that the limit of 16384 is what refuses this length, not the work
    // area.
    QTest::newRow("above 16384") << 16385u << 20000;
    // With its own 4 bytes the frame would take 10237 + 4 = 10241, one more than the room.
    QTest::newRow("larger than the work area") << 10237u << 10240;
    // Adding 4 to this value in 32 bits would wrap round to 3 and look small.
    QTest::newRow("huge") << 0xFFFFFFFFu << 10240;
}

void TestCommonSocket::invalidLength()
{
    QFETCH(quint32, length);
    QFETCH(int, room);
    PosixPeer peer;
    connectTo(peer);
    QByteArray bad = frame(5, 1, QByteArray(20, 'x'));
    qToBigEndian(length, bad.data());
    QVERIFY(peer.send(bad));
    QByteArray area(room, '\0');
    // The lambda makes a new recv_msg() call with a fresh size on every try, until the bytes have
    // arrived and the error is logged at level 3.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            int size = room;
            m_socket->recv_msg(area.data(), &size);
            return logged("packsize invalid too small or large packsize:" + QString::number(length), 3);
        }(),
        3000);
    QCOMPARE(m_socket->buffered(), 0);
    QCOMPARE(m_socket->get_status(), int(CCommonSocket::kConnected));
    // The bytes after the dropped ones are read as a new frame start.
    const QByteArray good = frame(6, 2, "after");
    QVERIFY(peer.send(good));
    QByteArray got;
    QVERIFY(receiveFrame(*m_socket, &got, room));
    QCOMPARE(got, good);
}

void TestCommonSocket::frameTooLargeForBufferKeepsConnection()
{
    PosixPeer peer;
    connectTo(peer);
    // A frame of 9000 bytes is refused for its size alone: no status is reported, and the drain at
    // the end shows that none of its bytes went out.
    const QByteArray big = frame(7, 1, QByteArray(9000 - 16, 'b'));
    QVERIFY(!m_socket->write_buffer(big.constData(), big.size()));
    QCOMPARE(m_socket->get_status(), int(CCommonSocket::kConnected));
    QVERIFY(m_status.statuses.isEmpty());
    const QByteArray small = frame(7, 2, "fits");
    QVERIFY(m_socket->write_buffer(small.constData(), small.size()));
    // Success is 0 here but true for write_buffer(). The same frame is sent through both, so the
    // peer must receive it twice.
    QCOMPARE(m_socket->send_message(small.constData(), small.size()), 0);
    QCOMPARE(peer.drain(300), small + small);
}

void TestCommonSocket::fullBufferClosesAndKeepsWholeFrames()
{
    // Small buffers on both sides make the connection fill up after a few frames, as this peer
    // does not read until the end of the test.
    PosixPeer stalled(4096);
    connectTo(stalled);
    const int sendBuffer = 4096;
    ::setsockopt(m_socket->handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    const int size = 3000;
    quint32 seq = 0;
    bool partial = false;
    // Write until the peer's window and both buffers are full.
    while (seq < 100000) {
        ++seq;
        const QByteArray f = frame(8, seq, pattern(size - 16, int(seq)));
        if (!m_socket->write_buffer(f.constData(), f.size()))
            break;
        // A rest other than zero means that the kernel took only part of a frame. This must happen
        // at least once, or the later checks would say nothing about torn frames.
        partial = partial || (m_socket->get_out_buf_len() % size) != 0;
    }
    QVERIFY(seq < 100000);
    QVERIFY2(partial, "no frame was ever sent in part");
    QVERIFY(logged(" common socket do destroy reconnect:1 counter:1"));
    QCOMPARE(m_status.statuses, (QList<int>{CCommonSocket::kClosed, CCommonSocket::kLost}));
    QCOMPARE(m_socket->get_status(), int(CCommonSocket::kLost));
    QVERIFY(m_socket->reconnect_flag());
    const int kept = m_socket->get_out_buf_len();
    QVERIFY(kept > 0);
    // A frame sent only in part is kept from its first byte, so that it can go again whole on the
    // next connection.
    QCOMPARE(kept % size, 0);

    // Reconnect elsewhere: the kept frames go out whole, the refused one is not among them.
    PosixPeer fresh;
    QVERIFY(m_socket->connect_server("127.0.0.1", fresh.port(), 3));
    QVERIFY(fresh.accept());
    m_socket->change_status(CCommonSocket::kReconnected);
    QTRY_VERIFY_WITH_TIMEOUT((m_socket->flush(), m_socket->get_out_buf_len() == 0), 3000);
    const QByteArray second = fresh.drain(300);
    QCOMPARE(second.size(), kept);
    const QByteArray first = stalled.drain(300);
    QCOMPARE(first.size() % size != 0, true); // ends inside the frame that went again

    QList<quint32> seqs;
    // The torn frame at the end of the first stream is skipped by the loop condition: of 7500
    // bytes, frames 1 and 2 count, the last 1500 are ignored, and frame 3 is expected at the start
    // of the second stream.
    for (const QByteArray* stream : {&first, &second}) {
        for (int at = 0; at + size <= stream->size(); at += size) {
            QCOMPARE(qFromBigEndian<quint32>(stream->constData() + at), quint32(size - 4));
            const quint32 s = qFromBigEndian<quint32>(stream->constData() + at + 12);
            QCOMPARE(stream->mid(at + 16, size - 16), pattern(size - 16, int(s)));
            seqs.append(s);
        }
    }
    // Every frame but the refused last one arrived whole, exactly once, in order.
    QCOMPARE(quint32(seqs.size()), seq - 1);
    for (int i = 0; i < seqs.size(); ++i)
        QCOMPARE(seqs[i], quint32(i + 1));
}

void TestCommonSocket::peerCloseDropsTornFrame()
{
    PosixPeer peer;
    connectTo(peer);
    m_socket->set_reconnect_count(5);
    // The second frame has 516 bytes, of which only 100 are sent before the peer closes.
    QVERIFY(peer.send(frame(9, 1, "whole") + frame(9, 2, pattern(500, 1)).left(100)));
    QByteArray got;
    QVERIFY(receiveFrame(*m_socket, &got));
    peer.closePeer();
    QTRY_VERIFY_WITH_TIMEOUT(!receiveFrame(*m_socket, &got) && m_socket->get_status() == 1, 3000);
    // The expected counter is 4 here, 1 after a full buffer and 6 after a failed flush, so the
    // text tells these closes apart.
    QVERIFY(logged(" common socket do destroy reconnect:1 counter:4"));
    QCOMPARE(m_status.statuses, (QList<int>{CCommonSocket::kClosed, CCommonSocket::kLost}));
    // The 100 bytes of the torn frame must be gone, or the next connection's data would be read as
    // its continuation.
    QCOMPARE(m_socket->buffered(), 0);
    QCOMPARE(m_socket->get_reconnect_count(), 0);
    QCOMPARE(m_socket->handle(), -1);
}

void TestCommonSocket::resetPeerDoesNotKillProcess()
{
    PosixPeer peer;
    connectTo(peer);
    peer.reset();
    const QByteArray f = frame(1, 1, "x");
    // Writes until the loss is noticed, since the reset may not have arrived at the first write.
    // With SIGPIPE at its default action, a raised signal would end the test process here.
    QTRY_VERIFY_WITH_TIMEOUT((m_socket->write_buffer(f.constData(), f.size()),
                              m_socket->get_status() == CCommonSocket::kLost),
                             3000);
    QVERIFY(logged(" common socket flush has error do destroy"));
    QVERIFY(logged("counter:6"));
}

// The socket is fresh from init() and has never been connected, so each call must return false
// instead of touching a descriptor.
void TestCommonSocket::refusesWithoutConnection()
{
    const QByteArray f = frame(1, 1, "x");
    QVERIFY(!m_socket->write_buffer(f.constData(), f.size()));
    QVERIFY(!m_socket->flush());
    char area[64];
    int size = sizeof(area);
    QVERIFY(!m_socket->recv_msg(area, &size));
    // The logged nsize:0 tells this call from the one before it, which offered 64 bytes.
    size = 0;
    QVERIFY(!m_socket->recv_msg(area, &size));
    QVERIFY(logged(" common socket recv msg failed 1 nsize:0"));
    QVERIFY(!m_socket->recv_msg(nullptr, &size));
    QVERIFY(!m_socket->write_buffer(nullptr, 4));
}

VX_TEST_CORE_MAIN(TestCommonSocket)
#include "tst_commonsocket.moc"
