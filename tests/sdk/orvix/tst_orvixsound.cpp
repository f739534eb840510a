// The room library's sound devices against a private PulseAudio server: its sinks are the
// speakers, its sources the microphones; the speaker test plays a WAV file on the selected
// sink and the microphone test reads the selected source's level.
#include "orvixdriver.h"
#include "orvixeventrecorder.h"
#include "pulseserver.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/pulsedevices.h"
#include "sdk/orvix/zoneframe.h"

#include <pulse/simple.h>

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace OrvixSdk;
using VX::Test::OrvixDriver;
using VX::Test::OrvixEventRecorder;

namespace {

constexpr uint32_t kRoom = 4646;

// 16-bit PCM: a sine of the given amplitude (0..1), or a file with other bits.
QByteArray wavBytes(int channels, int bits, double amplitude, double seconds = 1.0)
{
    const int rate = 22050;
    QByteArray data;
    const int frames = int(rate * seconds);
    for (int i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * M_PI * 440 * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 16) {
                const qint16 s = qint16(value * 32767);
                data.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
            } else {
                data.append(char(128 + value * 127));
            }
        }
    }
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.writeRawData("RIFF", 4);
    stream << quint32(36 + data.size());
    stream.writeRawData("WAVEfmt ", 8);
    stream << quint32(16) << quint16(1) << quint16(channels) << quint32(rate)
           << quint32(rate * channels * bits / 8) << quint16(channels * bits / 8) << quint16(bits);
    stream.writeRawData("data", 4);
    stream << quint32(data.size());
    stream.writeRawData(data.constData(), data.size());
    return out;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(QString::fromLocal8Bit(qgetenv("HOME"))).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The loudest sample a source hands out over about half a second, after the silence its
// first blocks carry; 0 to 32767, -1 when it cannot be read.
int peakOf(const QString& source)
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 16000;
    spec.channels = 1;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "tst_orvixsound", PA_STREAM_RECORD, source.toUtf8().constData(),
                                      "probe", &spec, nullptr, nullptr, &error);
    if (!stream)
        return -1;
    std::vector<qint16> block(800);
    int peak = 0;
    for (int i = 0; i < 20; ++i) {
        if (pa_simple_read(stream, block.data(), block.size() * sizeof(qint16), &error) < 0) {
            pa_simple_free(stream);
            return -1;
        }
        if (i < 10)
            continue;
        for (qint16 s : block)
            peak = std::max(peak, std::abs(int(s)));
    }
    pa_simple_free(stream);
    return peak;
}

QStringList names(int count, int (IZoneFrame::*get)(int, char*), IZoneFrame* frame)
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        char name[DEVICE_NAME_SIZE] = {};
        if ((frame->*get)(i, name) == RESULT_OK)
            list << QString::fromUtf8(name);
    }
    return list;
}

} // namespace

class TstOrvixSound : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    std::unique_ptr<OrvixDriver> m_driver;
    std::unique_ptr<OrvixEventRecorder> m_events;
    IZoneFrame* m_frame = nullptr;

    bool select(int (IZoneFrame::*selectFn)(const char*, int), const char* name)
    {
        return (m_frame->*selectFn)(name, int(std::strlen(name))) == RESULT_OK;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("second")), qPrintable(m_pulse.lastError()));
    }

    void cleanupTestCase() { m_pulse.stop(); }

    void init()
    {
        m_driver = std::make_unique<OrvixDriver>(kRoom);
        m_events = std::make_unique<OrvixEventRecorder>();
        m_frame = create_zone_frame();
        QVERIFY(m_frame);
        QCOMPARE(m_frame->Init(m_events.get(), nullptr, m_events.get(), 1), int(RESULT_OK));
    }

    void cleanup()
    {
        destroy_zone_frame();
        m_events.reset();
        m_driver.reset();
    }

    // The sinks and sources the server has, beside the devices announced by the driver after Init.
    void listsTheServersDevices()
    {
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Mic, QStringLiteral("Driver Mic")));
        const QStringList speakers = names(m_frame->GetSpeakerCount(), &IZoneFrame::GetSpeakerName, m_frame);
        const QStringList mics = names(m_frame->GetMicCount(), &IZoneFrame::GetMicName, m_frame);
        QVERIFY2(speakers.contains(QStringLiteral("nullsink")) && speakers.contains(QStringLiteral("second")),
                 qPrintable(speakers.join(',')));
        QVERIFY2(mics.contains(QStringLiteral("nullsink.monitor")) && mics.contains(QStringLiteral("second.monitor"))
                     && mics.contains(QStringLiteral("Driver Mic")),
                 qPrintable(mics.join(',')));
        // Listed as if Init had listed the server: its sources come before the driver's mic.
        QCOMPARE(mics.last(), QStringLiteral("Driver Mic"));
        char name[DEVICE_NAME_SIZE] = {};
        QCOMPARE(m_frame->GetSpeakerName(-1, name), int(RESULT_OK));
        QCOMPARE(QByteArray(name), QByteArray("nullsink"));
        QCOMPARE(m_frame->GetMicName(-1, name), int(RESULT_OK));
        QCOMPARE(QByteArray(name), QByteArray("nullsink.monitor"));
    }

    // The tone plays on the selected sink only, until the test stops.
    void speakerTestPlaysOnTheSelectedSink()
    {
        const QString wav = writeFile(QStringLiteral("tone.wav"), wavBytes(1, 16, 0.5, 0.5));
        QVERIFY(!wav.isEmpty());
        QVERIFY(select(&IZoneFrame::SelectSpeaker, "second"));
        QCOMPARE(m_frame->StartSpeakerTest(wav.toUtf8().constData()), int(RESULT_OK));
        // Half a second of sound, played over and over.
        QTest::qWait(700);
        const int played = peakOf(QStringLiteral("second.monitor"));
        const int other = peakOf(QStringLiteral("nullsink.monitor"));
        QVERIFY2(played > 8000, qPrintable(QString::number(played)));
        QVERIFY2(other >= 0 && other < 300, qPrintable(QString::number(other)));
        QCOMPARE(m_frame->StopSpeakerTest(), int(RESULT_OK));
        const int after = peakOf(QStringLiteral("second.monitor"));
        QVERIFY2(after >= 0 && after < 300, qPrintable(QString::number(after)));
    }

    void speakerTestRefusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("8-bit") << wavBytes(1, 8, 0.5);
        QTest::newRow("six channels") << wavBytes(6, 16, 0.5, 0.1);
        QTest::newRow("no samples") << wavBytes(1, 16, 0.5, 0.0);
        QTest::newRow("cut short") << wavBytes(1, 16, 0.5).left(40);
        QTest::newRow("not a sound") << QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24);
    }

    void speakerTestRefusesBadFiles()
    {
        QFETCH(QByteArray, bytes);
        const QString path = writeFile(QStringLiteral("bad.wav"), bytes);
        QVERIFY(select(&IZoneFrame::SelectSpeaker, "nullsink"));
        QCOMPARE(m_frame->StartSpeakerTest(path.toUtf8().constData()), int(RESULT_INVALID_PARAM));
        OrvixSdk::WavSound sound;
        QVERIFY(!OrvixSdk::readWav(path.toStdString(), &sound));
    }

    // The level of the selected source follows a tone played into its sink.
    void micLevelFollowsTheSource()
    {
        QVERIFY(select(&IZoneFrame::SelectMic, "second.monitor"));
        QCOMPARE(m_frame->StartMicTest(1), int(RESULT_OK));
        QTest::qWait(400);
        QVERIFY2(m_frame->GetMicLevel() < 5, qPrintable(QString::number(m_frame->GetMicLevel())));
        VX::Test::TonePlayer tone(QStringLiteral("second"));
        QVERIFY(tone.start(440, 0.6));
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->GetMicLevel() >= 40, 5000);
        QVERIFY(m_frame->GetMicLevel() <= 100);
        tone.stop();
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->GetMicLevel() < 5, 5000);
        QCOMPARE(m_frame->StopMicTest(), int(RESULT_OK));
        // Without the test the level is the one the driver sets.
        static_cast<ZoneFrame*>(m_frame)->setAudioLevel(0, 37);
        QCOMPARE(m_frame->GetMicLevel(), 37);
    }

    // A tone into a sink that is not selected leaves the level down.
    void micLevelOfAnotherSourceStaysDown()
    {
        QVERIFY(select(&IZoneFrame::SelectMic, "nullsink.monitor"));
        QCOMPARE(m_frame->StartMicTest(1), int(RESULT_OK));
        VX::Test::TonePlayer tone(QStringLiteral("second"));
        QVERIFY(tone.start(440, 0.6));
        QTest::qWait(800);
        QVERIFY2(m_frame->GetMicLevel() < 5, qPrintable(QString::number(m_frame->GetMicLevel())));
        tone.stop();
    }

    // Leaving the library while both tests run ends them.
    void uninitEndsRunningTests()
    {
        const QString wav = writeFile(QStringLiteral("tone.wav"), wavBytes(2, 16, 0.5, 0.3));
        QCOMPARE(m_frame->StartSpeakerTest(wav.toUtf8().constData()), int(RESULT_OK));
        QCOMPARE(m_frame->StartMicTest(1), int(RESULT_OK));
        QTest::qWait(300);
        m_frame->Uninit();
        QCOMPARE(m_frame->GetMicLevel(), 0);
        QTest::qWait(200);
        const int after = peakOf(QStringLiteral("nullsink.monitor"));
        QVERIFY2(after >= 0 && after < 300, qPrintable(QString::number(after)));
    }
};

VX_TEST_CORE_MAIN(TstOrvixSound)
#include "tst_orvixsound.moc"
