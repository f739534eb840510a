#include "testpaths.h"
#include "colourbarswindow.h"
#include "mediafileprobe.h"
#include "pulseserver.h"
#include "screentaper.h"
#include "recorderlog.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include <QtTest>

#include <array>
#include <cstring>

using namespace MediaFileRecorder;
using VX::Test::ColourBarsWindow;
using VX::Test::MediaFileProbe;
using VX::Test::PulseServer;
using VX::Test::RecorderLog;
using VX::Test::TonePlayer;

namespace {

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool showsBars(const QImage& frame)
{
    for (int i = 0; i < 8; ++i) {
        const int x = frame.width() * (2 * i + 1) / 16;
        if (!near(frame.pixel(x, frame.height() / 2), ColourBarsWindow::barColour(i).rgb(), 40))
            return false;
    }
    return true;
}

bool isWhite(const QImage& frame)
{
    for (int i = 0; i < 8; ++i) {
        const int x = frame.width() * (2 * i + 1) / 16;
        if (!near(frame.pixel(x, frame.height() / 2), qRgb(255, 255, 255), 24))
            return false;
    }
    return true;
}

// A recording of the screen region {left, right, top, bottom} into file, scaled to width x height.
RecordInfo recordInfo(const QString& file, std::array<int, 4> rect, int width, int height, int frameRate)
{
    RecordInfo info{};
    std::strncpy(info.file_name, file.toUtf8().constData(), sizeof info.file_name - 1);
    info.record_video = 1;
    std::copy(rect.begin(), rect.end(), info.capture_rect);
    info.dst_width = width;
    info.dst_height = height;
    info.frame_rate = frameRate;
    info.quality = 2;
    return info;
}

} // namespace

// The real recorder on the Xvfb screen and a private sound server: the
// speaker is the null sink's monitor, the microphone a second null sink's.
class TestScreentaperRecording : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordsScreenAndSound();
    void failedStartLeavesNoFile();
    void soundFromALateSourceStaysInSync();

private:
    PulseServer m_server;
};

void TestScreentaperRecording::initTestCase()
{
    SetLogCallback(RecorderLog::collect);
    QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    QVERIFY(m_server.addNullSink("micsink"));
    QVERIFY(m_server.setDefaultSource("micsink.monitor"));
}

void TestScreentaperRecording::cleanupTestCase()
{
    SetLogCallback(nullptr);
    m_server.stop();
}

void TestScreentaperRecording::recordsScreenAndSound()
{
    ColourBarsWindow window(QRect(0, 0, 1920, 1080));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(1900, 1060);

    // A quiet 1 kHz tone on the speaker, a 300 Hz one on the microphone.
    TonePlayer speakerTone;
    TonePlayer micTone(QStringLiteral("micsink"));
    QVERIFY(speakerTone.start(1000, 0.1));
    QVERIFY(micTone.start(300, 0.2));

    const QString file = VX::Test::built(VX_RECORDING_DIR "/screentaper-recording.mp4");
    QFile::remove(file);
    RecordInfo info = recordInfo(file, {0, 1920, 0, 1080}, 1280, 720, 30);
    info.record_mic = 1;
    info.record_speaker = 1;

    IScreenAudioRecord* recorder = MR_CreateScreentaper();
    QVERIFY(recorder);
    QCOMPARE(MR_SetRecordInfo(recorder, &info), 0);
    // The file must last between the time the recorder ran for sure (from the start's
    // return to the stop's call) and the time around both calls; starting and flushing
    // take their own while on a loaded machine.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(MR_StartRecord(recorder), 0);
    QElapsedTimer running;
    running.start();
    QTest::qWait(1500);
    // The moment: the screen turns white and the speaker gets loud.
    window.showPlain(Qt::white);
    speakerTone.setAmplitude(0.8);
    QTest::qWait(1500);
    const double surelyRecorded = running.elapsed() / 1000.0;
    QCOMPARE(MR_StopRecord(recorder), 0);
    const double recorded = clock.elapsed() / 1000.0;
    MR_DestroyScreentaper(recorder);
    QVERIFY2(!RecorderLog::lines(SDK_LOG_INFO).filter("failed").size(), qPrintable(RecorderLog::lines(SDK_LOG_INFO).filter("failed").join('\n')));

    MediaFileProbe probe;
    QVERIFY2(probe.open(file), qPrintable(probe.error()));
    QCOMPARE(probe.streams().size(), 2);
    const auto& video = probe.streams()[probe.find("video")];
    const auto& audio = probe.streams()[probe.find("audio")];
    QCOMPARE(video.codec, QString("h264"));
    QCOMPARE(QSize(video.width, video.height), QSize(1280, 720));
    QCOMPARE(audio.codec, QString("aac"));
    QCOMPARE(audio.sampleRate, 44100);
    QCOMPARE(audio.channels, 2);
    for (const double duration : {video.duration, audio.duration})
        QVERIFY2(duration > 0.9 * surelyRecorded && duration < 1.1 * recorded,
                 qPrintable(QString("%1 of %2 to %3").arg(duration).arg(surelyRecorded).arg(recorded)));

    // The bars in an early frame (kept as a picture beside the file), then the first white one.
    QImage bars;
    double firstWhite = -1;
    probe.decodeVideo([&](double time, const QImage& frame) {
        if (bars.isNull() && time > 0.5 && showsBars(frame))
            bars = frame;
        if (isWhite(frame)) {
            firstWhite = time;
            return false;
        }
        return true;
    });
    QVERIFY2(!bars.isNull(), "no frame shows the colour bars");
    QVERIFY(bars.save(VX::Test::built(VX_RECORDING_DIR "/screentaper-recording.png")));
    QVERIFY2(firstWhite > 1.0, qPrintable(QString::number(firstWhite)));

    // Both sources are in the mix while it is quiet, then the first loud block.
    const VX::Test::DecodedAudio sound = probe.decodeAudio();
    const int rate = sound.sampleRate;
    QCOMPARE(rate, 44100);
    // Median over 20 ms stretches: a stretch the busy machine left silent does not count.
    const auto quietLevel = [&](double frequency) {
        QVector<double> levels;
        const int stretch = rate / 50;
        for (int start = int(0.3 * rate); start + stretch <= int(1.3 * rate); start += stretch)
            levels << VX::Test::toneLevel(sound.left.constData() + start, stretch, rate, frequency);
        std::sort(levels.begin(), levels.end());
        return levels.value(levels.size() / 2);
    };
    QVERIFY(sound.left.size() > int(1.3 * rate));
    const double speakerLevel = quietLevel(1000);
    const double micLevel = quietLevel(300);
    QVERIFY2(speakerLevel > 0.07 && speakerLevel < 0.13, qPrintable(QString::number(speakerLevel)));
    QVERIFY2(micLevel > 0.15 && micLevel < 0.25, qPrintable(QString::number(micLevel)));
    const int block = rate / 100;
    double firstLoud = -1;
    for (int start = 0; start + block <= sound.left.size(); start += block) {
        if (VX::Test::rms(sound.left.constData() + start, block) > 0.35) {
            firstLoud = sound.start + double(start) / rate;
            break;
        }
    }
    QVERIFY2(firstLoud > 1.0, qPrintable(QString::number(firstLoud)));
    QVERIFY2(std::abs(firstWhite - firstLoud) <= 0.150,
             qPrintable(QString("white at %1 s, loud at %2 s").arg(firstWhite).arg(firstLoud)));
    qInfo("recorded %.3f s: first white frame at %.3f s, first loud block at %.3f s", recorded,
          firstWhite, firstLoud);
}

// A capture rectangle partly off the screen: nothing starts, no file is begun, and the
// stop says there was nothing to stop.
void TestScreentaperRecording::failedStartLeavesNoFile()
{
    const QString file = VX::Test::built(VX_RECORDING_DIR "/screentaper-offscreen.mp4");
    QFile::remove(file);
    RecordInfo info = recordInfo(file, {1600, 2240, 0, 720}, 640, 720, 15);

    RecorderLog::clear();
    IScreenAudioRecord* recorder = MR_CreateScreentaper();
    QVERIFY(recorder);
    QCOMPARE(MR_SetRecordInfo(recorder, &info), 0);
    QCOMPARE(MR_StartRecord(recorder), 0x04);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(MR_StopRecord(recorder), -1);
    MR_DestroyScreentaper(recorder);
    QVERIFY(!QFile::exists(file));
    QVERIFY(RecorderLog::lines().contains("No device started, nothing is recorded"));
}

// The microphone's sink is suspended for the first seconds, so its input delivers nothing;
// then three flashes, each with a loud tone: sound and pictures meet at every one.
void TestScreentaperRecording::soundFromALateSourceStaysInSync()
{
    ColourBarsWindow window(QRect(0, 0, 1920, 1080));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TonePlayer micTone(QStringLiteral("micsink"));
    QVERIFY(micTone.start(300, 0.02));
    QVERIFY(m_server.pactl({"suspend-sink", "micsink", "1"}));

    const QString file = VX::Test::built(VX_RECORDING_DIR "/screentaper-late-sound.mp4");
    QFile::remove(file);
    RecordInfo info = recordInfo(file, {0, 1920, 0, 1080}, 640, 360, 30);
    info.record_mic = 1;
    IScreenAudioRecord* recorder = MR_CreateScreentaper();
    QVERIFY(recorder);
    QCOMPARE(MR_SetRecordInfo(recorder, &info), 0);
    QCOMPARE(MR_StartRecord(recorder), 0);
    QTest::qWait(2000);
    QVERIFY(m_server.pactl({"suspend-sink", "micsink", "0"}));
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(700);
        window.showPlain(Qt::white);
        micTone.setAmplitude(0.8);
        QTest::qWait(300);
        window.showBars();
        micTone.setAmplitude(0.02);
    }
    QTest::qWait(500);
    QCOMPARE(MR_StopRecord(recorder), 0);
    MR_DestroyScreentaper(recorder);

    MediaFileProbe probe;
    QVERIFY2(probe.open(file), qPrintable(probe.error()));
    QVector<double> flashes;
    bool wasWhite = false;
    probe.decodeVideo([&](double time, const QImage& frame) {
        const bool white = isWhite(frame);
        if (white && !wasWhite)
            flashes << time;
        wasWhite = white;
        return true;
    });
    // The first loud block near each flash: a loaded machine may leave short holes in a tone.
    const VX::Test::DecodedAudio sound = probe.decodeAudio();
    const int block = sound.sampleRate / 100;
    const auto firstLoudNear = [&](double time) {
        for (int start = 0; block > 0 && start + block <= sound.left.size(); start += block) {
            const double at = sound.start + double(start) / sound.sampleRate;
            if (at > time + 0.5)
                break;
            if (at >= time - 0.5 && VX::Test::rms(sound.left.constData() + start, block) > 0.3)
                return at;
        }
        return -1.0;
    };
    QCOMPARE(flashes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const double tone = firstLoudNear(flashes[i]);
        qInfo("event %d: first white frame at %.3f s, first loud block at %.3f s", i, flashes[i], tone);
        QVERIFY2(flashes[i] > 2.0, qPrintable(QString::number(flashes[i])));
        QVERIFY2(tone >= 0 && std::abs(flashes[i] - tone) <= 0.100,
                 qPrintable(QString("event %1: white at %2 s, loud at %3 s").arg(i).arg(flashes[i]).arg(tone)));
    }
}

VX_TEST_MAIN(TestScreentaperRecording)
#include "tst_screentaperrecording.moc"
