/*
 * Tests CReliableWindow on its own, without a network. Frames are built by hand and pushed in
 * through feed; RecordingSocket keeps the frames the window sends, and Recorder keeps the messages
 * and status values it hands on. The tests cover how channels 1, 2 and 3 treat repeats and gaps,
 * how hello, login and reconnect answers change the window's state, and what happens to broken or
 * excess frames. Log lines are part of the checks, collected in a global list because the log
 * callback is a plain function.
 */
#include "messageparser.h"
#include "reliablecore.h"
#include "reliablewindow.h"
#include "testenvironment.h"

#include <QtEndian>
#include <QtTest>

using namespace ReliableSdk;

namespace {

// Builds a frame with a 16-byte big-endian header: length at 0, msgid at 4, channel at 6, uid at
// 8, seq at 12, then the body. The length does not count its own four bytes, so the body "abc"
// gives 15 in a frame of 19 bytes.
QByteArray frame(quint16 msgid, quint16 channel, quint32 uid, quint32 seq, const QByteArray& body)
{
    QByteArray out(16, '\0');
    qToBigEndian(quint32(12 + body.size()), out.data());
    qToBigEndian(msgid, out.data() + 4);
    qToBigEndian(channel, out.data() + 6);
    qToBigEndian(uid, out.data() + 8);
    qToBigEndian(seq, out.data() + 12);
    return out + body;
}

QByteArray be32(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

struct SentFrame {
    quint16 msgid;
    quint16 channel;
    quint32 uid;
    quint32 seq;
    QByteArray body;
};

class RecordingSocket : public ISocketHandler {
public:
    int send_message(const void* data, int len) override
    {
        const QByteArray bytes(static_cast<const char*>(data), len);
        // Reads the fields at the offsets that frame() writes. It expects at least a full header,
        // since len is not checked first.
        SentFrame f{qFromBigEndian<quint16>(bytes.constData() + 4),
                    qFromBigEndian<quint16>(bytes.constData() + 6),
                    qFromBigEndian<quint32>(bytes.constData() + 8),
                    qFromBigEndian<quint32>(bytes.constData() + 12), bytes.mid(16)};
        // Only sets a flag, because QCOMPARE returns without a value and cannot be used in a
        // function that returns int. channels() checks the flag later.
        if (qFromBigEndian<quint32>(bytes.constData()) != quint32(len - 4))
            badLength = true;
        sent.append(f);
        raw.append(bytes);
        return 0;
    }
    // These three answers never change, so the window always sees the same socket state and
    // nothing waiting to go out.
    int get_status() override { return 2; }
    int get_reconnect_count() override { return 0; }
    int get_out_buf_len() override { return 0; }

    // Lists acknowledged numbers in the order they were sent, repeats included, and skips other
    // frames.
    QList<quint32> ackedSeqs() const
    {
        QList<quint32> out;
        for (const SentFrame& f : sent) {
            if (f.msgid == kMsgAck)
                out.append(f.seq);
        }
        return out;
    }

    QList<SentFrame> sent;
    QList<QByteArray> raw;
    bool badLength = false;
};

// One object serves as both message receiver and status callback, which is why init passes it
// twice.
class Recorder : public IMessageRecver, public IReliableWindowStatusCallBack {
public:
    int on_message(unsigned short msgid, const char* data, unsigned len) override
    {
        msgids.append(msgid);
        bodies.append(QByteArray(data, int(len)));
        // Looks one byte past the body, where the window has to place a zero. A single miss keeps
        // the flag false for the rest of the test.
        terminated = terminated && data[len] == '\0';
        return 0;
    }
    int on_window_status(int status) override
    {
        statuses.append(status);
        return 0;
    }
    QList<quint16> msgids;
    QList<QByteArray> bodies;
    QList<int> statuses;
    bool terminated = true;
};

QStringList g_log;
void collect(int, const char* text)
{
    g_log.append(QString::fromUtf8(text));
}

} // namespace

class TestReliableWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void channels_data();
    void channels();
    void sequenceHoldsAndReleases();
    void lateSequenceFrameIsAckedNotDelivered();
    void reliablePrunesSeenList();
    void reconnectAnswerResetsStart();
    void resetToOneClearsEverything();
    void loginAnswer();
    void loginAnswerWithoutStartIsDropped();
    void helloAnswer_data();
    void helloAnswer();
    void closeNoticeAndHeartbeatAnswer();
    void helloFrame();
    void malformedFramesAreDropped_data();
    void malformedFramesAreDropped();
    void pendingListIsBounded();
    void largestBodyIsTerminated();

private:
    // Passes one buffer to the window and returns its answer: 0 for ordinary and dropped frames, 1
    // for a close notice, 2 for a refused hello.
    int feed(const QByteArray& bytes) { return m_window->on_recv_message(bytes.constData(), bytes.size()); }

    CMessageParser m_parser;
    RecordingSocket m_socket;
    Recorder m_recorder;
    // Declared last so that it is destroyed first, because it is built with pointers to the
    // members above.
    std::unique_ptr<CReliableWindow> m_window;
};

void TestReliableWindow::init()
{
    // The test object lives through all tests, so old records have to be wiped. The objects keep
    // their addresses, and cleanup has already removed the window that pointed to them.
    m_socket = RecordingSocket();
    m_recorder = Recorder();
    g_log.clear();
    set_log_callback(collect);
    m_window = std::make_unique<CReliableWindow>(&m_socket, &m_recorder, &m_recorder, &m_parser);
}

void TestReliableWindow::cleanup()
{
    // The window goes before the callback, so anything it logs while being destroyed still reaches
    // collect.
    m_window.reset();
    set_log_callback(nullptr);
}

void TestReliableWindow::channels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<quint32>>("incoming");
    QTest::addColumn<QList<quint32>>("delivered");
    QTest::addColumn<QList<quint32>>("acked");

    using L = QList<quint32>;
    // Channel 1 hands on whatever comes, repeats and gaps included, and never acknowledges.
    QTest::newRow("1 in order") << 1 << L{1, 2, 3} << L{1, 2, 3} << L{};
    QTest::newRow("1 duplicate") << 1 << L{1, 1} << L{1, 1} << L{};
    QTest::newRow("1 out of order") << 1 << L{2, 1} << L{2, 1} << L{};
    QTest::newRow("1 gap") << 1 << L{1, 3} << L{1, 3} << L{};
    // Channel 2 acknowledges each arrival but delivers a number once. It does not wait for gaps,
    // so 1, 3 is delivered as it comes.
    QTest::newRow("2 in order") << 2 << L{1, 2, 3} << L{1, 2, 3} << L{1, 2, 3};
    QTest::newRow("2 duplicate") << 2 << L{1, 2, 1} << L{1, 2} << L{1, 2, 1};
    QTest::newRow("2 out of order") << 2 << L{2, 1} << L{2, 1} << L{2, 1};
    QTest::newRow("2 gap") << 2 << L{1, 3} << L{1, 3} << L{1, 3};
    // Channel 3 acknowledges on arrival but delivers strictly in order.
    QTest::newRow("3 in order") << 3 << L{1, 2, 3} << L{1, 2, 3} << L{1, 2, 3};
    QTest::newRow("3 duplicate") << 3 << L{1, 2, 1, 2} << L{1, 2} << L{1, 2, 1, 2};
    QTest::newRow("3 out of order") << 3 << L{3, 2, 1} << L{1, 2, 3} << L{3, 2, 1};
    // Number 2 never comes, so 3 and 4 are acknowledged and held, and only 1 is delivered.
    QTest::newRow("3 gap") << 3 << L{1, 3, 4} << L{1} << L{1, 3, 4};
    // The repeated 3 is acknowledged again but not held twice: once 1 and 2 have come, 3 is
    // delivered a single time.
    QTest::newRow("3 held duplicate") << 3 << L{3, 3, 1, 2} << L{1, 2, 3} << L{3, 3, 1, 2};
    // Frames on other channels are swallowed without an acknowledgement, and feed still returns 0.
    QTest::newRow("unknown channel") << 7 << L{1, 2} << L{} << L{};
    QTest::newRow("channel 0") << 0 << L{1} << L{} << L{};
}

void TestReliableWindow::channels()
{
    QFETCH(int, channel);
    QFETCH(QList<quint32>, incoming);
    QFETCH(QList<quint32>, delivered);
    QFETCH(QList<quint32>, acked);

    for (quint32 seq : incoming)
        QCOMPARE(feed(frame(500, quint16(channel), 3, seq, "m" + QByteArray::number(seq))), 0);

    // on_message does not carry the sequence number, so it is read back from the body: "m3" gives
    // 3.
    QList<quint32> got;
    for (const QByteArray& body : m_recorder.bodies)
        got.append(body.mid(1).toUInt());
    QCOMPARE(got, delivered);
    for (quint16 msgid : m_recorder.msgids)
        QCOMPARE(msgid, quint16(500));
    QVERIFY(m_recorder.terminated);
    QCOMPARE(m_socket.ackedSeqs(), acked);
    for (const SentFrame& ack : m_socket.sent) {
        // An acknowledgement echoes channel and uid, and carries seq and channel in its body.
        QCOMPARE(int(ack.channel), channel);
        QCOMPARE(ack.uid, 3u);
        // The body is six bytes, a 32-bit seq and a 16-bit channel. Seq 3 on channel 2 gives 00 00
        // 00 03 00 02.
        QCOMPARE(ack.body, be32(ack.seq) + QByteArray::fromHex("000" + QByteArray::number(channel)));
    }
    QVERIFY(!m_socket.badLength);
}

void TestReliableWindow::sequenceHoldsAndReleases()
{
    m_window->reset_start_seq(2);
    QCOMPARE(feed(frame(9, 3, 1, 2, "two")), 0);
    QCOMPARE(m_recorder.bodies, QList<QByteArray>{"two"});
    // With 3 still missing, 4 is held back.
    QCOMPARE(feed(frame(9, 3, 1, 4, "four")), 0);
    QCOMPARE(m_recorder.bodies.size(), 1);
    // The text is compared literally, spelling included, so a change to the log message has to be
    // made here too.
    QVERIFY(g_log.contains("sequnece expected: 3, seq list :,4"));
    QCOMPARE(m_window->pending_seqs(), std::vector<uint32_t>{4});
    QCOMPARE(feed(frame(9, 3, 1, 3, "three")), 0);
    QCOMPARE(m_recorder.bodies, (QList<QByteArray>{"two", "three", "four"}));
    // Acknowledgements follow the order of arrival, 2, 4, 3, while delivery runs 2, 3, 4. They
    // confirm receipt, not delivery.
    QCOMPARE(m_socket.ackedSeqs(), (QList<quint32>{2, 4, 3}));
    QCOMPARE(m_window->expected_seq(), 5u);
    QCOMPARE(m_window->pending_count(), size_t(0));
    QVERIFY(g_log.contains("sequnece expected: 5, seq list :"));
}

void TestReliableWindow::lateSequenceFrameIsAckedNotDelivered()
{
    m_window->reset_start_seq(5);
    feed(frame(9, 3, 1, 1, "old"));
    QVERIFY(m_recorder.bodies.isEmpty());
    // A number below the expected one is still acknowledged, so that the peer stops repeating it.
    QCOMPARE(m_socket.ackedSeqs(), QList<quint32>{1});
    QVERIFY(g_log.contains("handle reliable sequence recvd delay msgid:9 seq:1 just ack & ignore"));
}

void TestReliableWindow::reliablePrunesSeenList()
{
    feed(frame(9, 2, 1, 600, "a"));
    feed(frame(9, 2, 1, 800, "b"));
    QCOMPARE(m_window->seen_count(), size_t(2));
    feed(frame(9, 2, 1, 1000, "c"));
    // 600 is below 1000 - 300 and goes; 800 stays, so its repeat is still caught.
    QCOMPARE(m_window->seen_count(), size_t(2));
    feed(frame(9, 2, 1, 800, "b again"));
    QCOMPARE(m_recorder.bodies, (QList<QByteArray>{"a", "b", "c"}));
    // 600 has been forgotten, so it passes as new. Repeats are only caught as long as their number
    // is still in the seen list.
    feed(frame(9, 2, 1, 600, "a again"));
    QCOMPARE(m_recorder.bodies.last(), QByteArray("a again"));
}

void TestReliableWindow::reconnectAnswerResetsStart()
{
    m_window->reset_start_seq(5);
    feed(frame(9, 3, 1, 8, "eight"));
    feed(frame(9, 3, 1, 12, "twelve"));
    feed(frame(9, 2, 1, 9, "r9"));
    feed(frame(9, 2, 1, 11, "r11"));
    QCOMPARE(m_window->pending_seqs(), (std::vector<uint32_t>{8, 12}));
    m_recorder.statuses.clear();
    // The start number is the second 32-bit value in the body, here 10, and the uid comes from the
    // frame header. Held frame 8 lies below the start and is discarded, while 12 stays and waits
    // for 10 and 11.
    QCOMPARE(feed(frame(kMsgReconnectAnswer, 1, 77, 0, be32(0) + be32(10))), 0);
    QCOMPARE(m_window->pending_seqs(), std::vector<uint32_t>{12});
    QCOMPARE(m_window->expected_seq(), 10u);
    QCOMPARE(m_window->uid(), 77u);
    QCOMPARE(m_recorder.statuses, QList<int>{4});
    QCOMPARE(m_window->status(), int(CReliableWindow::kSynchronised));
    // Seen entry 9 went with the reset, 11 stayed.
    QCOMPARE(m_window->seen_count(), size_t(1));
    QVERIFY(g_log.contains("reset start seq:10"));
    // Not delivered as a message, and the new uid goes into acknowledgements.
    QCOMPARE(m_recorder.bodies, (QList<QByteArray>{"r9", "r11"}));
    feed(frame(9, 3, 1, 10, "ten"));
    feed(frame(9, 3, 1, 11, "eleven"));
    // The first two bodies are r9 and r11 from channel 2, so they are skipped.
    QCOMPARE(m_recorder.bodies.mid(2), (QList<QByteArray>{"ten", "eleven", "twelve"}));
}

void TestReliableWindow::resetToOneClearsEverything()
{
    feed(frame(9, 3, 1, 4, "held"));
    feed(frame(9, 2, 1, 4, "seen"));
    // Both entries have number 4 and would survive if only numbers below the start were dropped. A
    // start of 1 empties both lists regardless.
    m_window->reset_start_seq(1);
    QCOMPARE(m_window->pending_count(), size_t(0));
    QCOMPARE(m_window->seen_count(), size_t(0));
    QCOMPARE(m_window->expected_seq(), 1u);
    // A reconnect answer without a start reads 0.
    feed(frame(kMsgReconnectAnswer, 1, 5, 0, QByteArray()));
    QCOMPARE(m_window->expected_seq(), 0u);
}

void TestReliableWindow::loginAnswer()
{
    const QByteArray json = "{\"code\":0}";
    // The last four bytes of a login answer are the start number. They are cut off, and only the
    // JSON before them is handed on, as message 101.
    QCOMPARE(feed(frame(kMsgLoginAnswer, 1, 4242, 0, json + be32(7))), 0);
    QCOMPARE(m_recorder.msgids, QList<quint16>{101});
    QCOMPARE(m_recorder.bodies, QList<QByteArray>{json});
    QVERIFY(m_recorder.terminated);
    QCOMPARE(m_window->expected_seq(), 7u);
    QCOMPARE(m_window->uid(), 4242u);
    QCOMPARE(m_recorder.statuses, QList<int>{5});
    // The uid from the login answer goes into every later control frame.
    m_window->send_hello();
    QCOMPARE(m_socket.sent.last().uid, 4242u);
    QCOMPARE(m_window->hello_count(), 1);
}

void TestReliableWindow::loginAnswerWithoutStartIsDropped()
{
    // Three bytes cannot hold the start number, so the whole frame is ignored: uid, expected
    // number and status stay as they were.
    feed(frame(kMsgLoginAnswer, 1, 4242, 0, "abc"));
    QVERIFY(m_recorder.bodies.isEmpty());
    QVERIFY(m_recorder.statuses.isEmpty());
    QCOMPARE(m_window->uid(), 0u);
    QCOMPARE(m_window->expected_seq(), 1u);
}

void TestReliableWindow::helloAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    // Only the value 1 refuses the hello. A body too short to hold a value counts as accepted.
    QTest::newRow("refused") << be32(1) << 2;
    QTest::newRow("accepted") << be32(0) << 0;
    QTest::newRow("other value") << be32(2) << 0;
    QTest::newRow("empty body") << QByteArray() << 0;
    // The length is given explicitly, because the bytes begin with zeros and would otherwise read
    // as an empty string.
    QTest::newRow("short body") << QByteArray("\x00\x00\x01", 3) << 0;
}

void TestReliableWindow::helloAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QCOMPARE(feed(frame(kMsgHelloAnswer, 1, 0, 0, body)), result);
    // A refusal is reported through the return value alone, while acceptance is reported through
    // status 2.
    QCOMPARE(m_recorder.statuses, result == 0 ? QList<int>{2} : QList<int>{});
    QVERIFY(m_recorder.bodies.isEmpty());
}

void TestReliableWindow::closeNoticeAndHeartbeatAnswer()
{
    QCOMPARE(feed(frame(kMsgHeartbeatAnswer, 1, 0, 0, "x")), 0);
    // The return value 1 is the caller's only sign of the close notice: nothing is delivered and
    // nothing is sent back.
    QCOMPARE(feed(frame(kMsgCloseNotice, 1, 0, 0, QByteArray())), 1);
    QVERIFY(m_recorder.bodies.isEmpty());
    QVERIFY(m_socket.sent.isEmpty());
}

void TestReliableWindow::helloFrame()
{
    m_window->send_hello();
    QCOMPARE(m_window->status(), int(CReliableWindow::kHelloSent));
    // send_hello changes the window's status without calling the status callback.
    QVERIFY(m_recorder.statuses.isEmpty());
    QCOMPARE(m_socket.raw.size(), 1);
    // In hex: length 20 (12 header bytes and 8 of body), msgid 0x10, channel 1, uid 0, seq 0, then
    // the two body values 1 and 0.
    QCOMPARE(m_socket.raw.first().toHex(),
             QByteArray("000000140010000100000000000000000000000100000000"));
}

void TestReliableWindow::malformedFramesAreDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The true length is 15. Changing its lowest byte to 11 falls one short of the 12 header bytes
    // it has to cover, and 40 claims more than was passed in.
    QByteArray shortLength = frame(9, 1, 0, 1, "abc");
    shortLength[3] = 11;
    QByteArray longLength = frame(9, 1, 0, 1, "abc");
    longLength[3] = 40;
    QByteArray huge = frame(9, 1, 0, 1, QByteArray(int(kWorkAreaSize), 'z'));
    QTest::newRow("length below header") << shortLength;
    QTest::newRow("length beyond bytes") << longLength;
    QTest::newRow("body beyond the work area") << huge;
    QTest::newRow("header only in part") << frame(9, 1, 0, 1, QByteArray()).left(9);
}

void TestReliableWindow::malformedFramesAreDropped()
{
    QFETCH(QByteArray, bytes);
    // A broken frame gives the same 0 as a good one, so it does not end the connection.
    QCOMPARE(feed(bytes), 0);
    QVERIFY(m_recorder.bodies.isEmpty());
    QVERIFY(m_socket.sent.isEmpty());
    // The window still works afterwards.
    feed(frame(9, 1, 0, 0, "ok"));
    QCOMPARE(m_recorder.bodies, QList<QByteArray>{"ok"});
}

void TestReliableWindow::pendingListIsBounded()
{
    const int cap = int(CReliableWindow::kMaxPending);
    // The window expects 1, so numbers from 100 up are all held until the list is full. The last
    // ten find no room.
    for (int i = 0; i < cap + 10; ++i)
        feed(frame(9, 3, 0, quint32(100 + i), "x"));
    QCOMPARE(int(m_window->pending_count()), cap);
    // What was not kept was not acknowledged either, so the peer sends it again.
    QCOMPARE(m_socket.ackedSeqs().size(), cap);
    // The expected one is always taken and releases the held run.
    for (quint32 seq = 1; seq < 100; ++seq)
        feed(frame(9, 3, 0, seq, "y"));
    // The numbers 1 to 99 are delivered as they come although the list is full, and 99 then
    // releases the held ones, which run from 100 to 99 + cap.
    QCOMPARE(m_recorder.bodies.size(), 99 + cap);
    QCOMPARE(m_window->expected_seq(), quint32(100 + cap));
}

void TestReliableWindow::largestBodyIsTerminated()
{
    // The 17 bytes left over are the 16 of the header and the zero after the body.
    const QByteArray body(int(kWorkAreaSize) - 17, 'q');
    feed(frame(9, 1, 0, 0, body));
    QCOMPARE(m_recorder.bodies, QList<QByteArray>{body});
    QVERIFY(m_recorder.terminated);
}

VX_TEST_CORE_MAIN(TestReliableWindow)
#include "tst_reliablewindow.moc"
