#include "testpaths.h"
#include "fakepushpeer.h"
#include "reliable.h"
#include "reliableeventrecorder.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <cstdio>
#include <dlfcn.h>

using VX::Test::FakePushPeer;
using VX::Test::ReliableEventRecorder;

class TestReliableShared : public QObject {
    Q_OBJECT

private slots:
    void exportsExactlyTheSix_data();
    void exportsExactlyTheSix();
    void channelThroughSharedObject();
    void hostDrivesFrameItself();
    void messagesAreHandedOnBeforeTheNextIsRead();
};

void TestReliableShared::exportsExactlyTheSix_data()
{
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("exported");
    // These are looked up by their plain names, so all six need C linkage, including the two that
    // are called through the ReliableSdk namespace further down.
    for (const char* name : {"reliable_init", "reliable_destroy", "reliable_send_message",
                             "reliable_set_token", "create_reliable_frame", "destroy_reliable_frame"})
        QTest::newRow(name) << QByteArray(name) << true;
    // dlsym compares raw symbol names, so C++ internals have to be given in mangled form. These
    // rows expect the lookup to fail.
    QTest::newRow("log hook") << QByteArray("_ZN11ReliableSdk3logEiPKcz") << false;
    QTest::newRow("host check") << QByteArray("_ZN11ReliableSdk18is_valid_host_nameEPKc") << false;
    QTest::newRow("frame") << QByteArray("_ZN11ReliableSdk13ReliableFrameC1Ev") << false;
    QTest::newRow("clock seam") << QByteArray("_ZN11ReliableSdk9set_clockEPKNS_5ClockE") << false;
}

void TestReliableShared::exportsExactlyTheSix()
{
    QFETCH(QByteArray, symbol);
    QFETCH(bool, exported);
    // RTLD_NOW resolves the undefined functions at load time, so a missing dependency fails here
    // and not at a later call.
    void* handle = dlopen(qPrintable(VX::Test::built(VX_RELIABLE_SO)), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, dlerror());
    QCOMPARE(dlsym(handle, symbol.constData()) != nullptr, exported);
    dlclose(handle);
}

void TestReliableShared::channelThroughSharedObject()
{
    FakePushPeer peer;
    QVERIFY(peer.listen());
    ReliableEventRecorder events;
    QCOMPARE(reliable_init(&events, nullptr, "127.0.0.1", peer.port()), 0);
    // The connection is reported by event, so the test keeps the event loop turning until
    // connect:0 arrives before it sends.
    QTRY_COMPARE(events.events(), QStringList{"connect:0"});
    unsigned char hello[] = "hello";
    QCOMPARE(reliable_send_message(42, hello, 5), 0);
    QTRY_COMPARE(peer.applicationFrames().size(), 1);
    QCOMPARE(peer.applicationFrames().first().body, QByteArray("hello"));
    peer.sendReliable(43, 2, "back");
    QTRY_COMPARE(events.messageCount(), 1);
    QCOMPARE(events.messages().first(), qMakePair(quint16(43), QByteArray("back")));
    QCOMPARE(reliable_destroy(), 0);
    // The full list is compared straight after reliable_destroy, with no waiting: the disconnect
    // has to be recorded by the time that call returns, and exactly once.
    QCOMPARE(events.events(), (QStringList{"connect:0", "message:43", "disconnect"}));
}

void TestReliableShared::hostDrivesFrameItself()
{
    FakePushPeer peer;
    QVERIFY(peer.listen());
    ReliableEventRecorder events;
    ReliableSdk::IReliableFrame* frame = ReliableSdk::create_reliable_frame();
    QVERIFY(frame);
    // A second create returns the same pointer, not a second frame.
    QCOMPARE(ReliableSdk::create_reliable_frame(), frame);
    // While the host holds a frame, the channel functions see it.
    QCOMPARE(reliable_init(&events, nullptr, "127.0.0.1", peer.port()), -1);
    QCOMPARE(frame->send_message(1, "x", 1), -1); // not initialised
    QCOMPARE(frame->init(&events, nullptr, "127.0.0.1", peer.port(), 0), 0);
    QCOMPARE(frame->init(&events, nullptr, "127.0.0.1", peer.port(), 0), -1);
    QCOMPARE(frame->event(), static_cast<IReliableEvent*>(&events));
    // The host has to call update and flush to move the connection on, so both sit inside the
    // polled expression. The comma operator drops their results and leaves the event count as the
    // condition.
    QTRY_VERIFY((frame->update(), frame->flush(), events.count("connect:0") == 1));
    QCOMPARE(frame->send_message(44, "driven", 6), 0);
    // No update or flush is polled here: send_message alone has to get the frame out.
    QTRY_COMPARE(peer.applicationFrames().size(), 1);
    peer.sendFrame(45, 1, 0, "polled");
    QTRY_VERIFY((frame->update(), events.messageCount() == 1));
    QCOMPARE(frame->set_token("t", 1), 0);
    frame->send_heartbeat();
    QTRY_COMPARE(peer.countOf(FakePushPeer::Heartbeat), 1);
    frame->destroy();
    // destroy ends the connection but not the object, so update can still be called and answers
    // -2. destroy_reliable_frame then gives the object up without causing a second disconnect.
    QCOMPARE(frame->update(), -2);
    ReliableSdk::destroy_reliable_frame();
    QCOMPARE(events.count("disconnect"), 1);
    QCOMPARE(reliable_send_message(1, nullptr, 0), -1);
}

namespace {

// What the channel did, in order: frames read (from its log) and messages handed on.
QStringList g_steps;

// Depends on the exact wording of the library's log line. If that text changes, no read steps are
// noted and the order check fails.
void noteRead(int, const char* text)
{
    int msgid = 0;
    if (std::sscanf(text, "on recv message msgid:%d", &msgid) == 1)
        g_steps << QStringLiteral("read:%1").arg(msgid);
}

// Notes the step before passing the message to the base class, in the same list that noteRead
// fills, so reads and deliveries interleave as they happened.
class StepRecorder : public ReliableEventRecorder {
public:
    void on_message(unsigned short msgid, const char* data, unsigned int len) override
    {
        g_steps << QStringLiteral("message:%1").arg(msgid);
        ReliableEventRecorder::on_message(msgid, data, len);
    }
};

} // namespace

// Frames that arrive together are handed on one at a time, each before the next is read,
// so the lock is let go between them and the caller's sends go out meanwhile; one update
// still takes in all that is buffered.
void TestReliableShared::messagesAreHandedOnBeforeTheNextIsRead()
{
    FakePushPeer peer;
    QVERIFY(peer.listen());
    StepRecorder events;
    ReliableSdk::IReliableFrame* frame = ReliableSdk::create_reliable_frame();
    QVERIFY(frame);
    // A failing QVERIFY or QCOMPARE returns from the function at once. The guard still releases
    // the shared frame then, so later tests can start their own.
    const auto cleanup = qScopeGuard([] { ReliableSdk::destroy_reliable_frame(); });
    QCOMPARE(frame->init(&events, noteRead, "127.0.0.1", peer.port(), 0), 0);
    QTRY_VERIFY((frame->update(), frame->flush(), events.count("connect:0") == 1));
    // In one write, so the first read takes in all three.
    QByteArray three;
    for (quint16 msgid : {51, 52, 53})
        three += FakePushPeer::encode(msgid, 1, 0, 0, QByteArray(8000, char(msgid)));
    // Drops what was logged while connecting, so the list starts with message 51.
    g_steps.clear();
    peer.sendRaw(three);
    QElapsedTimer waited;
    waited.start();
    // The count is looked at only between update calls, so the loop ends after the first call that
    // delivers anything. All three messages must therefore have come out of that one call.
    while (events.messageCount() == 0 && waited.elapsed() < 5000) {
        if (frame->update() <= 0)
            QTest::qWait(1);
    }
    QCOMPARE(g_steps, (QStringList{"read:51", "message:51", "read:52", "message:52", "read:53", "message:53"}));
    QCOMPARE(events.messages().at(2), qMakePair(quint16(53), QByteArray(8000, char(53))));
    frame->destroy();
}

VX_TEST_CORE_MAIN(TestReliableShared)
#include "tst_reliableshared.moc"
