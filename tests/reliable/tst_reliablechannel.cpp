/*
 * Runs the client channel through its C functions against a fake peer on the loopback address.
 * Events go to a recorder and log lines to a shared list, both filled from callbacks that can run
 * on the channel's worker thread, so tests mostly poll for an expected state instead of checking
 * at once. Timeouts follow a manual clock that the tests move forward. A fresh clock, peer and
 * recorder are made before each test, and the channel is destroyed before they are. One test
 * drives a frame object directly, to see what a single update does.
 */
#include "fakepushpeer.h"
#include "manualclock.h"
#include "reliable.h"
#include "reliablecore.h"
#include "reliableeventrecorder.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QtEndian>
#include <QtTest>

using VX::Test::FakePushPeer;
using VX::Test::PushFrame;
using VX::Test::ReliableEventRecorder;

namespace {

// Guards g_log, which the worker thread may append to while the test thread reads it.
QMutex g_logMutex;
QStringList g_log;

void collect(int, const char* text)
{
    QMutexLocker lock(&g_logMutex);
    g_log.append(QString::fromUtf8(text));
}

// Matches parts of lines, so the text must be specific enough: "packsize:1" would also count a
// line with "packsize:16385".
int loggedCount(const QString& text)
{
    QMutexLocker lock(&g_logMutex);
    int n = 0;
    for (const QString& line : qAsConst(g_log))
        n += line.contains(text) ? 1 : 0;
    return n;
}

QStringList logLines()
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

// The C function takes a non-const pointer, so it gets a private copy and the caller's array
// cannot be changed. The result is 0 when the message was taken and -1 when it was refused.
int send(const QByteArray& body, unsigned short msgid = 300)
{
    QByteArray copy = body;
    return reliable_send_message(msgid, reinterpret_cast<unsigned char*>(copy.data()),
                                 unsigned(copy.size()));
}

// Sends as soon as the channel takes it (QTRY_* would send twice).
bool sendSoon(const QByteArray& body)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        if (send(body) == 0)
            return true;
        // qWait keeps this thread's event loop running between tries; a plain sleep would hold up
        // whatever the peer does on it.
        QTest::qWait(5);
    }
    return false;
}

int setToken(const QByteArray& token)
{
    return reliable_set_token(reinterpret_cast<const unsigned char*>(token.constData()),
                              unsigned(token.size()));
}

QByteArray be32(quint32 v)
{
    return FakePushPeer::u32(v);
}

} // namespace

class TestReliableChannel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectsAndExchanges();
    void emptyHelloAnswerAccepts();
    void secondInitIsRefused();
    void helloRefused();
    void unansweredHellosEndInError();
    void heartbeatPaceAndContent();
    void droppedConnectionReconnects();
    void sendIsRefusedUntilReconnectAnswer();
    void reconnectFailuresRaiseError();
    void oversizedBodyIsRefused();
    void malformedFramesAreSurvived_data();
    void malformedFramesAreSurvived();
    void closeNoticeEndsChannel();
    void destroyWhilePeerSilent();
    void destroyConnectedThenInitAgain();
    void unreachableServer();
    void invalidHost();
    void callbacksMayCallIn();
    void destroyFromInsideCallback();
    void longLogLineIsCut();
    void withoutChannel();
    void oneUpdateReadsABoundedNumberOfFrames_data();
    void oneUpdateReadsABoundedNumberOfFrames();
    void loginAnswerSynchronises();
    void splitAcrossRingEnd_data();
    void splitAcrossRingEnd();

private:
    void start();
    QList<quint32> peerSeqs() const;

    // Waiting in real time does not bring a timeout closer; advanceSeconds does.
    VX::Test::ManualClock* m_clock = nullptr;
    FakePushPeer* m_peer = nullptr;
    ReliableEventRecorder* m_events = nullptr;
};

void TestReliableChannel::init()
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    // The timing defaults are global and some tests change them. Without this reset a lowered
    // limit would carry over into the tests that follow.
    ReliableSdk::default_timing() = ReliableSdk::Timing();
    m_clock = new VX::Test::ManualClock;
    m_peer = new FakePushPeer(this);
    QVERIFY(m_peer->listen());
    m_events = new ReliableEventRecorder;
}

void TestReliableChannel::cleanup()
{
    // Comes first because the channel calls into m_events until it is destroyed; deleting the
    // recorder earlier would leave the worker with a dangling pointer. The call also returns 0
    // when no channel is left.
    QCOMPARE(reliable_destroy(), 0);
    delete m_events;
    m_events = nullptr;
    delete m_peer;
    m_peer = nullptr;
    delete m_clock;
    m_clock = nullptr;
}

// A result of 0 from reliable_init does not yet mean that the peer accepted the hello; that is
// what "connect:0" reports. The event list is compared as a whole, so a test that starts a second
// time must clear the recorder first.
void TestReliableChannel::start()
{
    QCOMPARE(reliable_init(m_events, collect, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_events->events(), QStringList{"connect:0"}, 5000);
}

QList<quint32> TestReliableChannel::peerSeqs() const
{
    QList<quint32> seqs;
    for (const PushFrame& f : m_peer->applicationFrames())
        seqs.append(f.seq);
    return seqs;
}

void TestReliableChannel::connectsAndExchanges()
{
    start();
    // Callbacks arrive on a thread other than the caller's, which is why receivers need locking.
    QVERIFY(m_events->threads().first() != QThread::currentThread());
    const QList<PushFrame> hellos = m_peer->receivedOf(FakePushPeer::Hello);
    QCOMPARE(hellos.size(), 1);
    QCOMPARE(hellos.first().uid, 0u);
    QCOMPARE(hellos.first().body, be32(1) + be32(0));

    QCOMPARE(send("first", 301), 0);
    // An empty body is a valid message and takes a sequence number like any other, here 2.
    QCOMPARE(send(QByteArray(), 302), 0);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 2);
    const QList<PushFrame> frames = m_peer->applicationFrames();
    QCOMPARE(frames[0].msgid, quint16(301));
    QCOMPARE(frames[0].channel, quint16(1));
    QCOMPARE(frames[0].uid, 0u);
    QCOMPARE(frames[0].seq, 1u);
    QCOMPARE(frames[0].body, QByteArray("first"));
    QCOMPARE(frames[1].seq, 2u);
    QVERIFY(frames[1].body.isEmpty());

    m_peer->sendFrame(400, 1, 0, "notice");
    m_peer->sendReliable(401, 3, "in order");
    m_peer->sendReliable(402, 2, "once");
    QTRY_COMPARE(m_events->messageCount(), 3);
    const auto messages = m_events->messages();
    QCOMPARE(messages[0], qMakePair(quint16(400), QByteArray("notice")));
    QCOMPARE(messages[1], qMakePair(quint16(401), QByteArray("in order")));
    QCOMPARE(messages[2], qMakePair(quint16(402), QByteArray("once")));
    QVERIFY(m_events->allTerminated());
    QTRY_COMPARE(m_peer->unacknowledged(), 0);
    // Three messages were delivered but two acks came back: those for the two sent with
    // sendReliable. The plain frame is not acknowledged.
    QCOMPARE(m_peer->countOf(FakePushPeer::Ack), 2);
}

void TestReliableChannel::emptyHelloAnswerAccepts()
{
    m_peer->setHelloMode(FakePushPeer::HelloAcceptEmptyBody);
    start();
    QCOMPARE(send("x"), 0);
}

// While a channel lives, a second init returns -1, opens no connection and leaves the first
// channel working. The second recorder must never be called.
void TestReliableChannel::secondInitIsRefused()
{
    start();
    ReliableEventRecorder other;
    QCOMPARE(reliable_init(&other, collect, "127.0.0.1", m_peer->port()), -1);
    QCOMPARE(m_peer->connectionCount(), 1);
    QCOMPARE(send("still here"), 0);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 1);
    QVERIFY(other.events().isEmpty());
}

void TestReliableChannel::helloRefused()
{
    m_peer->setHelloMode(FakePushPeer::HelloRefuse);
    QCOMPARE(reliable_init(m_events, collect, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_events->events(), (QStringList{"error:3", "disconnect"}));
    // Polled, because the channel winds down on its own thread and may still take a message just
    // after the event.
    QTRY_COMPARE(send("late"), -1);
    QCOMPARE(setToken("t"), -1);
    // The channel ended by itself; a new one can start.
    m_peer->setHelloMode(FakePushPeer::HelloAccept);
    // An init during the wind-down could be refused like any second one, so this waits for the log
    // line that marks its end. The recorder is cleared after that, so that start() sees nothing
    // but the new connect.
    QTRY_COMPARE(loggedCount("set_destroy value:1"), 1);
    m_events->clear();
    start();
}

// A hello is repeated once more than 2 s have passed without an answer. Counted from the first
// one, the clock reads 2 s with still 1 hello, 3 s with 2, then 6, 9, 12 and 15 s with 3, 4, 5 and
// 6. The step to the sixth also brings the error, with no further wait on the clock.
void TestReliableChannel::unansweredHellosEndInError()
{
    m_peer->setHelloMode(FakePushPeer::HelloIgnore);
    QCOMPARE(reliable_init(m_events, collect, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_peer->countOf(FakePushPeer::Hello), 1);
    m_clock->advanceSeconds(2);
    QTest::qWait(150);
    QCOMPARE(m_peer->countOf(FakePushPeer::Hello), 1); // not more than 2 s yet
    for (int hello = 2; hello <= 6; ++hello) {
        m_clock->advanceSeconds(hello == 2 ? 1 : 3);
        QTRY_COMPARE(m_peer->countOf(FakePushPeer::Hello), hello);
        // Left out for the sixth hello, because the error may already have been recorded by then.
        if (hello < 6)
            QVERIFY(m_events->events().isEmpty());
    }
    QTRY_COMPARE(m_events->events(), (QStringList{"error:1", "disconnect"}));
    QTRY_COMPARE(send("x"), -1);
    QTest::qWait(100);
    QCOMPARE(m_peer->countOf(FakePushPeer::Hello), 6);
}

void TestReliableChannel::heartbeatPaceAndContent()
{
    m_peer->setUid(4242);
    start();
    m_peer->sendLoginAnswer("{}", 1);
    // Once the login answer has been delivered the channel knows its uid, which the heartbeat must
    // carry.
    QTRY_COMPARE(m_events->messageCount(), 1);
    QCOMPARE(setToken("tok"), 0);
    m_events->setHeartbeatText("beat");

    // Exactly 30 s is not enough; the beat is due when more than 30 s have passed.
    m_clock->advanceSeconds(30);
    QTest::qWait(150);
    QCOMPARE(m_peer->countOf(FakePushPeer::Heartbeat), 0);
    m_clock->advanceSeconds(1);
    QTRY_COMPARE(m_peer->countOf(FakePushPeer::Heartbeat), 1);
    PushFrame beat = m_peer->receivedOf(FakePushPeer::Heartbeat).first();
    QCOMPARE(beat.uid, 4242u);
    QCOMPARE(beat.seq, 0u);
    QCOMPARE(beat.body, be32(4242) + FakePushPeer::u16(3) + "tok" + FakePushPeer::u16(4) + "beat");
    QCOMPARE(m_events->heartbeatAsks().first(), qMakePair(512, true));

    // A token of 512 bytes is refused and the old one stays.
    QCOMPARE(setToken(QByteArray(512, 'k')), -1);
    // The longest token that is accepted. It is replaced before the next beat, which therefore
    // carries "tok2".
    QCOMPARE(setToken(QByteArray(511, 'k')), 0);
    QCOMPARE(setToken("tok2"), 0);
    // Without text the beat still ends in a length of 0, so the layout stays the same.
    m_events->setHeartbeatText(QByteArray());
    m_clock->advanceSeconds(31);
    QTRY_COMPARE(m_peer->countOf(FakePushPeer::Heartbeat), 2);
    beat = m_peer->receivedOf(FakePushPeer::Heartbeat).last();
    QCOMPARE(beat.body, be32(4242) + FakePushPeer::u16(4) + "tok2" + FakePushPeer::u16(0));
    QCOMPARE(m_events->events(), (QStringList{"connect:0", "message:101"}));
}

// Messages must survive a lost connection in both directions: each arrives once and in order, and
// the client's sequence numbers go on where they stopped.
void TestReliableChannel::droppedConnectionReconnects()
{
    m_peer->setUid(77);
    start();
    // The login answer gives the channel its uid and the start of the sequence.
    m_peer->sendLoginAnswer("{}", 1);
    QTRY_COMPARE(m_events->messageCount(), 1);
    m_events->clear();
    QCOMPARE(setToken("secret-token"), 0);
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(send("c" + QByteArray::number(i)), 0);
        m_peer->sendReliable(500, 3, "s" + QByteArray::number(i));
    }
    QTRY_COMPARE(m_events->messageCount(), 5);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 5);
    QTRY_COMPARE(m_peer->unacknowledged(), 0);

    // Two more are on their way when the peer drops the line in the middle of a frame.
    m_peer->sendReliable(500, 3, "s6");
    // 9 bytes end inside the 16-byte header. The client must forget them, or the first bytes of
    // the new connection would be read as the rest of this frame.
    m_peer->dropMidFrame(FakePushPeer::encode(500, 3, 77, 7, "s7"), 9);
    m_peer->sendReliable(500, 3, "s7");
    QTRY_VERIFY(m_events->events().contains("reconnect:1"));
    QCOMPARE(m_events->count("disconnect"), 1);
    QVERIFY(m_events->events().indexOf("disconnect") < m_events->events().indexOf("reconnect:1"));

    const QList<PushFrame> reconnects = m_peer->receivedOf(FakePushPeer::Reconnect);
    QCOMPARE(reconnects.size(), 1);
    // The request comes on the second connection and names the uid and token, here 12 bytes long,
    // so that the peer can tell which channel returns.
    QCOMPARE(reconnects.first().connection, 2);
    QCOMPARE(reconnects.first().uid, 77u);
    QCOMPARE(reconnects.first().body, be32(77) + FakePushPeer::u16(12) + "secret-token");

    // A send may be refused around a reconnect. A refused one uses no sequence number, so repeated
    // tries leave no gap in 6 to 10.
    for (int i = 6; i <= 10; ++i)
        QVERIFY(sendSoon("c" + QByteArray::number(i)));
    for (int i = 8; i <= 10; ++i)
        m_peer->sendReliable(500, 3, "s" + QByteArray::number(i));
    QTRY_COMPARE(m_events->messageCount(), 10);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 10);
    // Gives a repeated message time to arrive; the lists compared below would then be too long.
    QTest::qWait(100);
    QList<QByteArray> bodies;
    for (const auto& m : m_events->messages())
        bodies.append(m.second);
    QList<QByteArray> expected;
    for (int i = 1; i <= 10; ++i)
        expected.append("s" + QByteArray::number(i));
    QCOMPARE(bodies, expected);
    QList<quint32> seqs;
    for (int i = 1; i <= 10; ++i)
        seqs.append(quint32(i));
    QCOMPARE(peerSeqs(), seqs);
    QCOMPARE(m_peer->applicationFrames().last().body, QByteArray("c10"));
    QCOMPARE(m_events->count("disconnect"), 1);
}

void TestReliableChannel::sendIsRefusedUntilReconnectAnswer()
{
    start();
    QCOMPARE(send("one"), 0);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 1);
    m_peer->setAnswerReconnects(false);
    m_peer->dropGraceful();
    // The reconnect frame proves that the line is up again, so the refusals below are due to the
    // missing answer and not to a missing connection.
    QTRY_COMPARE(m_peer->countOf(FakePushPeer::Reconnect), 1);
    // Reconnected but not answered yet: refused, and no sequence number is used up.
    QCOMPARE(send("refused"), -1);
    QCOMPARE(send("refused"), -1);
    m_peer->sendReconnectAnswer();
    QTRY_COMPARE(m_events->count("reconnect:1"), 1);
    QCOMPARE(send("two"), 0);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 2);
    // The two refused sends came between these messages, yet the numbers are 1 and 2. A number
    // used up by a refusal would leave the peer with a gap.
    QCOMPARE(peerSeqs(), (QList<quint32>{1, 2}));
    QCOMPARE(m_peer->applicationFrames().last().body, QByteArray("two"));
}

// Failed reconnects do not end the channel. With a limit of 2, the attempt right after the loss
// and the one 2 s later stay silent, the third at 4 s raises the error, and so does the fourth at
// 6 s. The whole outage gives one "disconnect".
void TestReliableChannel::reconnectFailuresRaiseError()
{
    // Set before start() so that the new channel begins with the lowered limit.
    ReliableSdk::default_timing().reconnect_error_after = 2;
    start();
    // Kept from before the peer stops listening, because it must come back later on the port that
    // the client keeps trying.
    const quint16 port = m_peer->port();
    m_peer->stopListening();
    m_peer->dropAbort();
    QTRY_COMPARE(loggedCount(" common socket do reconnect"), 1); // at once after the loss
    QTRY_COMPARE(m_events->count("disconnect"), 1);
    QTest::qWait(150);
    QCOMPARE(loggedCount(" common socket do reconnect"), 1); // then every 2 s only
    m_clock->advanceSeconds(2);
    QTRY_COMPARE(loggedCount(" common socket do reconnect"), 2);
    QCOMPARE(m_events->count("error:1"), 0);
    m_clock->advanceSeconds(2);
    QTRY_COMPARE(m_events->count("error:1"), 1); // the third failure is beyond the limit
    m_clock->advanceSeconds(2);
    QTRY_COMPARE(m_events->count("error:1"), 2);
    QCOMPARE(m_events->count("disconnect"), 1);

    QVERIFY(m_peer->listen(port));
    m_clock->advanceSeconds(2);
    QTRY_COMPARE(m_events->count("reconnect:1"), 1);
    QCOMPARE(m_events->events(),
             (QStringList{"connect:0", "disconnect", "error:1", "error:1", "reconnect:1"}));
    QCOMPARE(send("back"), 0);
}

// The largest body is 8176 bytes, which makes 8192 with the 16-byte header. A larger one is
// refused before it gets a sequence number and raises no event, so the next two messages are 1 and
// 2.
void TestReliableChannel::oversizedBodyIsRefused()
{
    start();
    QCOMPARE(send(QByteArray(8177, 'o')), -1);
    QCOMPARE(send(QByteArray(20000, 'o')), -1);
    QCOMPARE(send(QByteArray(8176, 'f')), 0);
    QCOMPARE(send("after"), 0);
    QTRY_COMPARE(m_peer->applicationFrames().size(), 2);
    QCOMPARE(m_peer->applicationFrames().first().body, QByteArray(8176, 'f'));
    QCOMPARE(peerSeqs(), (QList<quint32>{1, 2}));
    QCOMPARE(m_events->events(), QStringList{"connect:0"});
}

void TestReliableChannel::malformedFramesAreSurvived_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QString>("line");
    QByteArray zero = FakePushPeer::encode(9, 1, 0, 0, "abcd");
    // Overwrites just the first 4 bytes, the length field. The true value would be 16: 12 header
    // bytes and 4 of body.
    qToBigEndian(quint32(0), zero.data());
    QByteArray tiny = FakePushPeer::encode(9, 1, 0, 0, "abcd");
    qToBigEndian(quint32(5), tiny.data());
    QByteArray huge = FakePushPeer::encode(9, 1, 0, 0, "abcd");
    qToBigEndian(quint32(16385), huge.data());
    // 10237 lies below the length in the row before and is refused all the same, so this row tests
    // a second, smaller limit.
    QByteArray tooBig = FakePushPeer::encode(9, 1, 0, 0, "abcd");
    qToBigEndian(quint32(10237), tooBig.data());
    QTest::newRow("length 0") << zero << "packsize:0";
    QTest::newRow("length below header") << tiny << "packsize:5";
    QTest::newRow("length above limit") << huge << "packsize:16385";
    QTest::newRow("larger than the receive area") << tooBig << "packsize:10237";
    // Message 101 must carry the start of the sequence as well. Two bytes are too few for that, so
    // the answer is logged and not delivered.
    QTest::newRow("login answer without start")
        << FakePushPeer::encode(101, 1, 0, 0, "ab") << "login answer without start seq";
}

void TestReliableChannel::malformedFramesAreSurvived()
{
    QFETCH(QByteArray, bad);
    QFETCH(QString, line);
    start();
    m_peer->sendRaw(bad);
    // Waits until the bad bytes have been dealt with, so that the good frame is not read together
    // with them.
    QTRY_COMPARE(loggedCount(line), 1);
    m_peer->sendFrame(9, 1, 0, "good");
    QTRY_COMPARE(m_events->messageCount(), 1);
    QCOMPARE(m_events->messages().first().second, QByteArray("good"));
    // A malformed frame costs neither the connection nor an error event.
    QCOMPARE(m_events->events(), (QStringList{"connect:0", "message:9"}));
    QCOMPARE(send("alive"), 0);
}

void TestReliableChannel::closeNoticeEndsChannel()
{
    start();
    m_peer->sendCloseNotice();
    QTRY_COMPARE(m_events->events(), (QStringList{"connect:0", "error:2", "disconnect"}));
    QTRY_COMPARE(send("x"), -1);
    QTRY_COMPARE(loggedCount("set_destroy value:1"), 1);
    m_events->clear();
    QCOMPARE(reliable_init(m_events, collect, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_events->events(), QStringList{"connect:0"});
}

// The manual clock stands still during destroy, so the call must not depend on a timeout of the
// channel to finish. "disconnect" is reported although no "connect:0" ever came.
void TestReliableChannel::destroyWhilePeerSilent()
{
    m_peer->setHelloMode(FakePushPeer::HelloIgnore);
    QCOMPARE(reliable_init(m_events, collect, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_peer->countOf(FakePushPeer::Hello), 1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
    // Long enough for hello repeats and heartbeats to fall due; a worker that was still running
    // would show itself. No callback may come after destroy has returned.
    m_clock->advanceSeconds(60);
    QTest::qWait(200);
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
    QTRY_VERIFY(!m_peer->isConnected());
    QCOMPARE(send("x"), -1);
}

void TestReliableChannel::destroyConnectedThenInitAgain()
{
    start();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(m_events->events(), (QStringList{"connect:0", "disconnect"}));
    QVERIFY(loggedCount("set_destroy value:0") == 1 && loggedCount("set_destroy value:1") == 1);
    // Destroying again without a channel is allowed and succeeds.
    QCOMPARE(reliable_destroy(), 0);
    m_events->clear();
    start();
    QCOMPARE(m_peer->connectionCount(), 2);
}

void TestReliableChannel::unreachableServer()
{
    int closedPort = 0;
    {
        // Listens just long enough to be given a port. When the block ends nothing listens there,
        // so the connection is refused.
        FakePushPeer gone;
        QVERIFY(gone.listen());
        closedPort = gone.port();
    }
    QCOMPARE(reliable_init(m_events, collect, "127.0.0.1", quint16(closedPort)), -2);
    // Raised on this thread before the call returned.
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
    QCOMPARE(m_events->threads().first(), QThread::currentThread());
    QCOMPARE(send("x"), -1);
    m_events->clear();
    start();
}

void TestReliableChannel::invalidHost()
{
    // The two dots leave an empty label, which no valid host name has. The name is rejected before
    // any connection is tried, and "disconnect" is still raised.
    QCOMPARE(reliable_init(m_events, collect, "push..example.com", m_peer->port()), -2);
    QCOMPARE(loggedCount(" common socket invalid host:push..example.com"), 1);
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
    m_events->clear();
    QCOMPARE(reliable_init(m_events, collect, nullptr, m_peer->port()), -2);
    // A null host gives the same result but no event.
    QVERIFY(m_events->events().isEmpty());
    QCOMPARE(m_peer->connectionCount(), 0);
}

// The channel must not hold a lock during a callback that the send and token functions also need,
// or these calls would block the worker for good. The echoes also have to keep the order in which
// the messages came.
void TestReliableChannel::callbacksMayCallIn()
{
    // Echo every message back from inside on_message, on the worker thread.
    m_events->setHook([this](const QString& event) {
        if (event.startsWith("message:")) {
            const auto last = m_events->messages().last();
            QByteArray body = "echo " + last.second;
            reliable_send_message(last.first, reinterpret_cast<unsigned char*>(body.data()),
                                  unsigned(body.size()));
            reliable_set_token(reinterpret_cast<const unsigned char*>("t"), 1);
        }
    });
    start();
    for (int i = 0; i < 20; ++i)
        m_peer->sendReliable(quint16(600 + i), 3, QByteArray::number(i));
    QTRY_COMPARE(m_peer->applicationFrames().size(), 20);
    const QList<PushFrame> echoes = m_peer->applicationFrames();
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(echoes[i].msgid, quint16(600 + i));
        QCOMPARE(echoes[i].body, "echo " + QByteArray::number(i));
        QCOMPARE(echoes[i].seq, quint32(i + 1));
    }
}

// Here destroy runs on the worker thread itself, which cannot wait for its own end. The call must
// return quickly and the channel finish afterwards.
void TestReliableChannel::destroyFromInsideCallback()
{
    QElapsedTimer timer;
    // Written on the worker thread and read by the test thread; -1 means that the hook has not
    // run.
    std::atomic<qint64> destroyTook{-1};
    m_events->setHook([&](const QString& event) {
        if (event == "message:77") {
            timer.start();
            reliable_destroy();
            destroyTook = timer.elapsed();
        }
    });
    start();
    m_peer->sendFrame(77, 1, 0, "stop");
    QTRY_COMPARE(m_events->events(), (QStringList{"connect:0", "message:77", "disconnect"}));
    QVERIFY(destroyTook.load() >= 0 && destroyTook.load() < 1000);
    QTRY_COMPARE(send("x"), -1);
    QTRY_COMPARE(loggedCount("set_destroy value:1"), 1);
    // The hook refers to local variables, so it has to go before they do; cleanup() still calls
    // into the SDK afterwards.
    m_events->setHook(nullptr);
}

// The full line would have 28 characters of text and 1504 of host name, 1532 in all. It is cut to
// 1023, which leaves 995 of the name.
void TestReliableChannel::longLogLineIsCut()
{
    const QByteArray host = QByteArray(1500, 'h') + ".com";
    QCOMPARE(reliable_init(m_events, collect, host.constData(), m_peer->port()), -2);
    bool found = false;
    for (const QString& line : logLines()) {
        if (line.startsWith(" common socket invalid host:hhhh")) {
            QCOMPARE(line.size(), 1023);
            found = true;
        }
    }
    // Without this the test would pass when no line matched at all.
    QVERIFY(found);
}

void TestReliableChannel::withoutChannel()
{
    QCOMPARE(send("x"), -1);
    QCOMPARE(setToken("t"), -1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    // With no channel there is nothing to wait for, and the log shows that no shutdown was begun.
    QVERIFY(timer.elapsed() < 100);
    QCOMPARE(loggedCount("set_destroy"), 0);
}

void TestReliableChannel::oneUpdateReadsABoundedNumberOfFrames_data()
{
    QTest::addColumn<int>("quiet");    // frames that hand nothing on (heartbeat answers) before each message
    QTest::addColumn<int>("messages"); // frames handed on, in the same write
    QTest::newRow("messages only") << 0 << 40;
    // Seven quiet frames and one message make exactly one bound of 8, eight times over. A limit
    // that counted just the messages handed on would let all 64 frames through in one update.
    QTest::newRow("quiet frames between messages") << 7 << 8;
    QTest::newRow("quiet frames only") << 40 << 0;
}

// Whatever a peer writes at once, one update reads at most the bound of frames, and the rest
// wait for the next updates, in order.
void TestReliableChannel::oneUpdateReadsABoundedNumberOfFrames()
{
    QFETCH(int, quiet);
    QFETCH(int, messages);
    constexpr int kBound = 8;
    // Has to be set before the frame object is created and initialised.
    ReliableSdk::default_timing().max_frames_per_update = kBound;
    ReliableSdk::IReliableFrame* frame = ReliableSdk::create_reliable_frame();
    QVERIFY(frame);
    // Runs on every way out, including the early return of a failed check, which would otherwise
    // leave the frame object behind for the next row.
    const auto cleanup = qScopeGuard([frame] {
        frame->destroy();
        ReliableSdk::destroy_reliable_frame();
    });
    QCOMPARE(frame->init(m_events, collect, "127.0.0.1", m_peer->port(), 0), 0);
    // The polling macro evaluates this again and again, so each try also does one round of work.
    // The inner parentheses keep the commas from being taken as separators of macro arguments.
    QTRY_VERIFY((frame->update(), frame->flush(), m_events->count("connect:0") == 1));
    QByteArray burst;
    int total = 0;
    // At least one round, so that the row without messages still gets its quiet frames.
    for (int round = 0; round < std::max(1, messages); ++round) {
        for (int i = 0; i < quiet; ++i, ++total)
            burst += FakePushPeer::encode(14, 1, 0, 0, QByteArray());
        if (messages > 0) {
            burst += FakePushPeer::encode(quint16(51 + round), 1, 0, 0, QByteArray(16, 'm'));
            ++total;
        }
    }
    m_peer->sendRaw(burst);
    // Lets the whole burst reach the client's socket first, so that an update without a limit
    // would really find more than 8 frames.
    QTest::qWait(200);
    // Leaves out frames read while connecting. The log line is counted because it also appears for
    // quiet frames, which raise no event.
    const int before = loggedCount("on recv message");
    int updates = 0;
    int read = 0;
    // An update that reads nothing must not loop forever: after as many updates as there are
    // frames the loop ends and the comparison of read with total fails.
    while (read < total && updates < total) {
        frame->update();
        ++updates;
        const int now = loggedCount("on recv message") - before;
        QVERIFY2(now - read <= kBound, qPrintable(QStringLiteral("%1 frames in one update").arg(now - read)));
        read = now;
    }
    QCOMPARE(read, total);
    QCOMPARE(m_events->messageCount(), messages);
    for (int i = 0; i < messages; ++i)
        QCOMPARE(m_events->messages().at(i).first, quint16(51 + i));
}

void TestReliableChannel::loginAnswerSynchronises()
{
    m_peer->setUid(9001);
    start();
    m_peer->sendLoginAnswer("{\"ok\":true}", 7);
    // The peer numbers its next reliable message to match the start it has just announced. If the
    // client still expected 1, "seven" would not be next in order.
    m_peer->setNextReliableSeq(7);
    m_peer->sendReliable(700, 3, "seven");
    m_peer->sendReliable(700, 3, "eight");
    QTRY_COMPARE(m_events->messageCount(), 3);
    // The start number travels in the answer but is removed before delivery, so the receiver gets
    // the plain text.
    QCOMPARE(m_events->messages()[0], qMakePair(quint16(101), QByteArray("{\"ok\":true}")));
    QCOMPARE(m_events->messages()[2].second, QByteArray("eight"));
    QTRY_COMPARE(m_peer->countOf(FakePushPeer::Ack), 2);
    for (const PushFrame& ack : m_peer->receivedOf(FakePushPeer::Ack))
        QCOMPARE(ack.uid, 9001u);
    QCOMPARE(send("now synchronised"), 0);
}

void TestReliableChannel::splitAcrossRingEnd_data()
{
    QTest::addColumn<int>("cut");
    // The cuts lie around the borders: 4 ends the length field, 16 the header, 50 is the last byte
    // before the ring's end and 51 the first after it. 3015 leaves just the last of 3016 bytes to
    // come.
    for (int cut : {1, 4, 11, 12, 16, 40, 50, 51, 1500, 3015})
        QTest::addRow("cut at %d", cut) << cut;
}

void TestReliableChannel::splitAcrossRingEnd()
{
    QFETCH(int, cut);
    start();
    // Everything the peer writes lands in the client's 64 KiB ring; fill it up
    // to 50 bytes before its end so that the next frame wraps around.
    constexpr qint64 kRing = 65536;
    int sent = 0;
    // Each filler takes 1000 + 16 = 1016 bytes, and the loop stops when 1016 or fewer are left.
    // bytesSent also counts what the peer wrote while connecting.
    while (kRing - 50 - m_peer->bytesSent() > 1016) {
        m_peer->sendFrame(800, 1, 0, QByteArray(1000, 'f'));
        ++sent;
    }
    // The last filler takes up the rest exactly: with 500 bytes left its body is 484. Fewer than
    // 16 would not even hold a header, hence the check below.
    const int pad = int(kRing - 50 - m_peer->bytesSent()) - 16;
    QVERIFY(pad >= 0);
    m_peer->sendFrame(801, 1, 0, QByteArray(pad, 'p'));
    ++sent;
    // After this the ring has been read empty and the next frame starts 50 bytes before its end.
    QTRY_COMPARE(m_events->messageCount(), sent);
    QCOMPARE(m_peer->bytesSent(), kRing - 50);

    QByteArray body(3000, '\0');
    // The 23 letters repeat out of step with powers of two, so a piece copied from the wrong side
    // of the ring's end does not match.
    for (int i = 0; i < body.size(); ++i)
        body[i] = char('A' + i % 23);
    const QByteArray whole = FakePushPeer::encode(802, 1, 0, 0, body);
    const int waitingBefore = loggedCount("waiting the full package packsieze:3012");
    m_peer->sendRaw(whole.left(cut));
    // From 12 bytes on the client logs that it waits for a frame of length 3012, that is 3016 less
    // the length field. Shorter cuts leave no such sign, so a fixed pause has to do.
    if (cut >= 12)
        QTRY_VERIFY(loggedCount("waiting the full package packsieze:3012") > waitingBefore);
    else
        QTest::qWait(50);
    QCOMPARE(m_events->messageCount(), sent);
    m_peer->sendRaw(whole.mid(cut));
    // Shows that the read position is right after the wrap; one byte off would spoil this frame.
    m_peer->sendFrame(803, 1, 0, "next");
    QTRY_COMPARE(m_events->messageCount(), sent + 2);
    QCOMPARE(m_events->messages()[sent], qMakePair(quint16(802), body));
    QCOMPARE(m_events->messages()[sent + 1], qMakePair(quint16(803), QByteArray("next")));
    QCOMPARE(m_events->events().count("disconnect"), 0);
}

VX_TEST_CORE_MAIN(TestReliableChannel)
#include "tst_reliablechannel.moc"
