/*
 * Runs CPulseAudioCapture against a sound server that the tests start and stop themselves. A
 * TonePlayer feeds the server, the capture hands its blocks to a BlockCollector, and the tests
 * poll the collector until the expected level or block count shows up. What the capture reports
 * about itself is checked through its return codes, its state and the lines in RecorderLog. Some
 * tests end the server on purpose, so init() brings it up again before each one.
 */
#include "mediafileprobe.h"
#include "pulseaudiocapture.h"
#include "pulseserver.h"
#include "screentaperlog.h"
#include "recorderlog.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include <QtTest>

#include <mutex>

using namespace MediaFileRecorder;
using VX::Test::RecorderLog;
using VX::Test::PulseServer;
using VX::Test::TonePlayer;

namespace {

// Keeps the left channel of every block and checks each block's shape.
class BlockCollector : public IAudioCaptureDataCb {
public:
    void OnAudioData(const uint8_t* data, int count, DEV_TYPE type, const AudioFormat* format) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_blocks;
        // One bit per device type: comparing with 1 << type at the end shows that the expected
        // type came and no other did.
        m_types |= 1 << type;
        // 480 samples at 48000 Hz are 10 ms. The loop below relies on this shape: two interleaved
        // floats a sample, the left one at 2 * i.
        if (count != 480 || format->sample_rate != 48000 || format->sample_format != 4
            || format->channel_layout != 2)
            ++m_badBlocks;
        const auto* samples = reinterpret_cast<const float*>(data);
        for (int i = 0; i < count; ++i)
            m_left.push_back(samples[2 * i]);
    }
    int blocks() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blocks;
    }
    int badBlocks() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_badBlocks;
    }
    int types() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_types;
    }
    // Level of a tone in the newest 100 ms.
    double recentTone(double frequency) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // 4800 samples are ten blocks. With fewer the level is 0, so a poll for "above 0.3" just
        // goes on waiting.
        if (m_left.size() < 4800)
            return 0;
        return VX::Test::toneLevel(m_left.data() + m_left.size() - 4800, 4800, 48000, frequency);
    }
    double recentRms() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A real rms is not negative, so -1 marks too few samples. It would pass a "below" check,
        // so wait for ten blocks first, as deviceChoice() does with 20.
        if (m_left.size() < 4800)
            return -1;
        return VX::Test::rms(m_left.data() + m_left.size() - 4800, 4800);
    }

private:
    // Guards all fields below, as blocks may arrive on another thread than the one that polls.
    // Mutable because the const getters lock it too.
    mutable std::mutex m_lock;
    int m_blocks = 0;
    int m_badBlocks = 0;
    int m_types = 0;
    std::vector<float> m_left;
};

} // namespace

// Qt Test runs the slots in the order declared, with init() before each test and each data row.
// One server is shared by all of them.
class TestAudioCapture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void toneReachesCapture_data();
    void toneReachesCapture();
    void stopAndStartAgain();
    void stopBeforeStart();
    void deviceChoice();
    void noServer();
    void serverEndsMidCapture();
    void stopWhileRetrying();

private:
    PulseServer m_server;
};

void TestAudioCapture::initTestCase()
{
    SetLogCallback(RecorderLog::collect);
    QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
}

void TestAudioCapture::cleanupTestCase()
{
    m_server.stop();
    SetLogCallback(nullptr);
}

void TestAudioCapture::init()
{
    // The first init() follows initTestCase() directly, so start() has to succeed on a running
    // server as well as on a stopped one.
    QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    RecorderLog::clear();
}

void TestAudioCapture::toneReachesCapture_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("speaker: monitor of the default sink") << int(DEV_SPEAKER);
    QTest::newRow("microphone: the default source") << int(DEV_MIC);
}

// Both rows expect to hear the player, so the default source must carry the played sound too. The
// second add and the second removal of the same callback are refused.
void TestAudioCapture::toneReachesCapture()
{
    QFETCH(int, type);
    TonePlayer tone;
    QVERIFY(tone.start(1000, 0.5));
    CPulseAudioCapture capture{DEV_TYPE(type)};
    BlockCollector blocks;
    QCOMPARE(capture.AddDataCb(&blocks), 0);
    QCOMPARE(capture.AddDataCb(&blocks), -1);
    QCOMPARE(capture.StartCapture(), 0);
    QVERIFY(capture.IsStarted());
    QTRY_VERIFY_WITH_TIMEOUT(blocks.recentTone(1000) > 0.3, 10000);
    // Tells a tone from broadband noise. 100 ms hold 100 whole periods of 1000 Hz and 70 of 700
    // Hz, so the tone does not leak into this reading.
    QVERIFY(blocks.recentTone(700) < 0.05);
    QCOMPARE(capture.StopCapture(), 0);
    // Read after the stop, when no further block can change the counters.
    QCOMPARE(blocks.badBlocks(), 0);
    QCOMPARE(blocks.types(), 1 << type);
    QCOMPARE(capture.Format().sample_rate, 48000);
    QCOMPARE(capture.RemoveDataCb(&blocks), 0);
    QCOMPARE(capture.RemoveDataCb(&blocks), -1);
}

void TestAudioCapture::stopAndStartAgain()
{
    CPulseAudioCapture capture(DEV_SPEAKER);
    BlockCollector blocks;
    capture.AddDataCb(&blocks);
    QCOMPARE(capture.StartCapture(), 0);
    QCOMPARE(capture.StartCapture(), -1);
    QVERIFY(RecorderLog::contains("Capture already started"));
    QTRY_VERIFY(blocks.blocks() >= 5);
    QCOMPARE(capture.StopCapture(), 0);
    // Nothing arrives once the stop has returned.
    const int stopped = blocks.blocks();
    // Long enough for ten blocks, had the capture still been running.
    QTest::qWait(100);
    QCOMPARE(blocks.blocks(), stopped);
    QCOMPARE(capture.StopCapture(), -1);
    QCOMPARE(capture.StartCapture(), 0);
    // The collector counts on across the restart, so new blocks show as an increase over the old
    // total.
    QTRY_VERIFY(blocks.blocks() >= stopped + 5);
    QCOMPARE(capture.StopCapture(), 0);
}

void TestAudioCapture::stopBeforeStart()
{
    CPulseAudioCapture capture(DEV_MIC);
    QCOMPARE(capture.StopCapture(), -1);
    QVERIFY(RecorderLog::contains("Capture hasn't been started"));
    QVERIFY(!capture.IsStarted());
}

void TestAudioCapture::deviceChoice()
{
    // A real (silent) microphone besides the monitor.
    QVERIFY(m_server.pactl({"load-module", "module-null-source", "source_name=quietmic"}));
    TonePlayer tone;
    QVERIFY(tone.start(1000, 0.5));

    CPulseAudioCapture mic(DEV_MIC);
    BlockCollector micBlocks;
    mic.AddDataCb(&micBlocks);
    QCOMPARE(mic.SetDevice(0), 0); // the first source that is no monitor
    QCOMPARE(mic.StartCapture(), 0);
    QTRY_VERIFY(micBlocks.blocks() >= 20);
    QVERIFY(micBlocks.recentRms() < 0.001);
    QCOMPARE(mic.StopCapture(), 0);
    // The index is taken without a look at the devices; that there is no second real source shows
    // up when the capture starts.
    QCOMPARE(mic.SetDevice(1), 0);
    QCOMPARE(mic.StartCapture(), -1);
    QVERIFY(RecorderLog::contains("Get device failed, index: 1"));

    CPulseAudioCapture speaker(DEV_SPEAKER);
    BlockCollector speakerBlocks;
    speaker.AddDataCb(&speakerBlocks);
    QCOMPARE(speaker.SetDevice(0), 0); // the first monitor
    QCOMPARE(speaker.StartCapture(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(speakerBlocks.recentTone(1000) > 0.3, 10000);
    QCOMPARE(speaker.StopCapture(), 0);
    QCOMPARE(speaker.SetDevice(-1), 0);
    QCOMPARE(speaker.StartCapture(), 0);
    QCOMPARE(speaker.StopCapture(), 0);
    // The server keeps running after this test, and the extra source would stay with it.
    QVERIFY(m_server.pactl({"unload-module", "module-null-source"}));
}

void TestAudioCapture::noServer()
{
    m_server.stop();
    CPulseAudioCapture capture(DEV_MIC);
    QCOMPARE(capture.StartCapture(), -1);
    QVERIFY(!capture.IsStarted());
    QVERIFY(RecorderLog::contains("InitCapture failed"));
}

void TestAudioCapture::serverEndsMidCapture()
{
    CPulseAudioCapture capture(DEV_SPEAKER);
    // Short enough that several tries fit into the 350 ms wait below: at 100 ms apart, about
    // three.
    capture.SetRetryInterval(std::chrono::milliseconds(100));
    BlockCollector blocks;
    capture.AddDataCb(&blocks);
    QCOMPARE(capture.StartCapture(), 0);
    QTRY_VERIFY(blocks.blocks() >= 5);
    m_server.stop();
    QTRY_VERIFY(capture.IsReconnecting());
    QVERIFY(RecorderLog::contains("Start reconnecting, devType: 1"));
    // A few failed tries, then a new server on the same address.
    QTest::qWait(350);
    QVERIFY(capture.IsReconnecting());
    QVERIFY(m_server.start());
    TonePlayer tone;
    QVERIFY(tone.start(1000, 0.5));
    QTRY_VERIFY_WITH_TIMEOUT(!capture.IsReconnecting(), 10000);
    QVERIFY(RecorderLog::contains("Reconnect succeed!, devType: 1"));
    // No tone was played before the server ended, so this level can only come through the new
    // connection. It also shows that the callback is still registered.
    QTRY_VERIFY_WITH_TIMEOUT(blocks.recentTone(1000) > 0.3, 10000);
    QCOMPARE(capture.StopCapture(), 0);
}

void TestAudioCapture::stopWhileRetrying()
{
    CPulseAudioCapture capture(DEV_MIC);
    BlockCollector blocks;
    capture.AddDataCb(&blocks);
    QCOMPARE(capture.StartCapture(), 0);
    QTRY_VERIFY(blocks.blocks() >= 2);
    m_server.stop();
    QTRY_VERIFY(capture.IsReconnecting());
    // The next try is 3 s away; the stop does not wait for it.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(capture.StopCapture(), 0);
    // Half of the retry interval: a stop that slept through it would take up to 3 s.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!capture.IsStarted());
    QVERIFY(!capture.IsReconnecting());
    QVERIFY(RecorderLog::contains("Stop Reconnecting"));
    QVERIFY(m_server.start());
    // A capture stopped in the middle of its retries can be started again.
    QCOMPARE(capture.StartCapture(), 0);
    QCOMPARE(capture.StopCapture(), 0);
}

VX_TEST_CORE_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
