// The room library's devices from the media engine's device monitor, against a
// private PulseAudio server: sinks and sources that come and go while the
// library runs, default changes, and cameras (none here, or the generated one
// when the environment asks for it).
#include "librarylog.h"
#include "orvixdriver.h"
#include "orvixeventrecorder.h"
#include "pulseserver.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/zoneframe.h"

#include <QtTest>

#include <QDataStream>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace OrvixSdk;
using VX::Test::captureLog;
using VX::Test::logged;
using VX::Test::loggedLines;
using VX::Test::OrvixCall;
using VX::Test::OrvixDriver;
using VX::Test::OrvixEventRecorder;

namespace {

QStringList names(IZoneFrame* frame, int (IZoneFrame::*count)(), int (IZoneFrame::*get)(int, char*))
{
    QStringList list;
    const int n = (frame->*count)();
    for (int i = 0; i < n; ++i) {
        char name[DEVICE_NAME_SIZE] = {};
        if ((frame->*get)(i, name) == RESULT_OK)
            list << QString::fromUtf8(name);
    }
    return list;
}

QStringList speakers(IZoneFrame* frame)
{
    return names(frame, &IZoneFrame::GetSpeakerCount, &IZoneFrame::GetSpeakerName);
}

QStringList mics(IZoneFrame* frame) { return names(frame, &IZoneFrame::GetMicCount, &IZoneFrame::GetMicName); }

QStringList cameras(IZoneFrame* frame) { return names(frame, &IZoneFrame::GetCameraCount, &IZoneFrame::GetCameraName); }

bool hasCall(const OrvixEventRecorder& events, const QByteArray& name, const QByteArray& device, int flow = -1)
{
    for (const OrvixCall& call : events.named(name))
        if (call.data == device && (flow < 0 || (!call.args.isEmpty() && int(call.args[0]) == flow)))
            return true;
    return false;
}

QString defaultName(IZoneFrame* frame, int (IZoneFrame::*get)(int, char*))
{
    char name[DEVICE_NAME_SIZE] = {};
    return (frame->*get)(-1, name) == RESULT_OK ? QString::fromUtf8(name) : QString();
}

} // namespace

class TstOrvixDevices : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    std::unique_ptr<OrvixEventRecorder> m_events;
    IZoneFrame* m_frame = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("second")), qPrintable(m_pulse.lastError()));
    }

    void cleanupTestCase() { m_pulse.stop(); }

    void init()
    {
        qunsetenv("VX_TEST_CAMERA");
        m_events = std::make_unique<OrvixEventRecorder>();
        m_frame = create_zone_frame();
        QVERIFY(m_frame);
    }

    void cleanup()
    {
        destroy_zone_frame();
        m_events.reset();
        qunsetenv("VX_TEST_CAMERA");
        VX::Test::clearLog();
    }

    // A sink loaded while the library runs is announced with its monitor and listed; unloaded,
    // both go, and a selection of it with them.
    void sinksComeAndGo()
    {
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        QVERIFY2(speakers(m_frame).contains(QStringLiteral("nullsink")), qPrintable(speakers(m_frame).join(',')));
        QVERIFY2(loggedLines().filter(QStringLiteral("device monitor: ")).size() == 1, qPrintable(logged()));
        QVERIFY(!speakers(m_frame).contains(QStringLiteral("plugged")));

        const QString module = m_pulse.loadNullSink(QStringLiteral("plugged"));
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_dev_added", "plugged"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_dev_added", "plugged.monitor"), 5000);
        QVERIFY(speakers(m_frame).contains(QStringLiteral("plugged")));
        QVERIFY(mics(m_frame).contains(QStringLiteral("plugged.monitor")));
        QCOMPARE(m_frame->SelectSpeaker("plugged", 7), int(RESULT_OK));
        QCOMPARE(m_frame->SelectMic("plugged.monitor", 15), int(RESULT_OK));

        QVERIFY(m_pulse.pactl({QStringLiteral("unload-module"), module}));
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_dev_removed", "plugged"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_dev_removed", "plugged.monitor"), 5000);
        QVERIFY(!speakers(m_frame).contains(QStringLiteral("plugged")));
        QVERIFY(!mics(m_frame).contains(QStringLiteral("plugged.monitor")));
        auto* frame = static_cast<ZoneFrame*>(m_frame);
        QCOMPARE(frame->selectedDevice(DeviceKind::Speaker), std::string());
        QCOMPARE(frame->selectedDevice(DeviceKind::Mic), std::string());
        // The device page still opens what is there.
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetSpeakerName), QStringLiteral("nullsink"));
    }

    // The server's default sink and source changing are reported with their flow, and the
    // default index follows.
    void defaultChangesAreReported()
    {
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetSpeakerName), QStringLiteral("nullsink"));
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetMicName), QStringLiteral("nullsink.monitor"));

        QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("second")}));
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_default_device_changed", "second", 0), 5000);
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetSpeakerName), QStringLiteral("second"));
        QVERIFY(m_pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("second.monitor")}));
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_default_device_changed", "second.monitor", 1), 5000);
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetMicName), QStringLiteral("second.monitor"));

        // Back. (PulseAudio 16 moves a default source that is the default sink's monitor with
        // the sink, and then announces no change of the source: set the source first.)
        QVERIFY(m_pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsink.monitor")}));
        QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("nullsink")}));
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_default_device_changed", "nullsink", 0), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_default_device_changed", "nullsink.monitor", 1), 5000);
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetMicName), QStringLiteral("nullsink.monitor"));
        QCOMPARE(defaultName(m_frame, &IZoneFrame::GetSpeakerName), QStringLiteral("nullsink"));
    }

    // No camera exists on this machine: none is listed and the camera test is refused, unless
    // the environment asks for the generated one.
    void cameras_data()
    {
        QTest::addColumn<QByteArray>("switchValue");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no switch") << QByteArray() << QStringList();
        QTest::newRow("switch on") << QByteArray("1") << QStringList {QString::fromLatin1(ZoneFrame::kTestCameraName)};
        QTest::newRow("switch off") << QByteArray("0") << QStringList();
        QTest::newRow("other value") << QByteArray("yes") << QStringList();
    }

    void cameras()
    {
        QFETCH(QByteArray, switchValue);
        QFETCH(QStringList, expected);
        if (!switchValue.isEmpty())
            qputenv("VX_TEST_CAMERA", switchValue);
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        // Without video devices on this machine the monitor finds none.
        if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
            QSKIP("this machine has video devices");
        QCOMPARE(::cameras(m_frame), expected);
        QVERIFY2(
            loggedLines().filter(QStringLiteral("device monitor: 0 devices")).size() == 1, qPrintable(logged()));
        QCOMPARE(m_frame->StartCameraTest(), int(expected.isEmpty() ? RESULT_REQUEST_DENIED : RESULT_OK));
        if (!expected.isEmpty()) {
            const QByteArray name = expected.first().toUtf8();
            QCOMPARE(m_frame->SelectCamera(name.constData(), name.size()), int(RESULT_OK));
        }
        // Cameras were listed without the sound devices.
        QVERIFY(m_events->named("on_dev_added").isEmpty());
    }

    // A camera that comes or goes while the library runs is reported like a sound device, and
    // listed; the first listing is not.
    void camerasPluggedAreReported()
    {
        qputenv("VX_TEST_CAMERA", "1");
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        QCOMPARE(::cameras(m_frame), QStringList {QString::fromLatin1(ZoneFrame::kTestCameraName)});
        const QString plugged = QStringLiteral("USB Camera");
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Camera, plugged));
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_dev_added", plugged.toUtf8()), 5000);
        QVERIFY(::cameras(m_frame).contains(plugged));
        QVERIFY(OrvixDriver::removeDevice(DeviceKind::Camera, plugged));
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(*m_events, "on_dev_removed", plugged.toUtf8()), 5000);
        QVERIFY(!::cameras(m_frame).contains(plugged));
        QVERIFY(!hasCall(*m_events, "on_dev_added", QByteArray(ZoneFrame::kTestCameraName)));
    }

    // The device page's speaker meter moves while the speaker test plays, and falls back after.
    void speakerTestShowsOnTheMeter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString wav = dir.filePath(QStringLiteral("test.wav"));
        {
            // One second of 440 Hz at half scale, 16-bit mono PCM.
            const int rate = 16000;
            QByteArray samples;
            for (int i = 0; i < rate; ++i) {
                const qint16 sample = qint16(16000 * std::sin(2 * M_PI * 440 * i / rate));
                samples.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
            }
            QFile file(wav);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream out(&file);
            out.setByteOrder(QDataStream::LittleEndian);
            out.writeRawData("RIFF", 4);
            out << quint32(36 + samples.size());
            out.writeRawData("WAVEfmt ", 8);
            out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
                << quint16(16);
            out.writeRawData("data", 4);
            out << quint32(samples.size());
            out.writeRawData(samples.constData(), samples.size());
        }
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        QCOMPARE(m_frame->GetSpeakerLevel(), 0);
        QCOMPARE(m_frame->SetSpeakerVolume(255), int(RESULT_OK));
        QCOMPARE(m_frame->StartSpeakerTest(wav.toUtf8().constData()), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->GetSpeakerLevel() > 30, 5000);
        // The speaker volume applies to the meter as to the sound.
        QCOMPARE(m_frame->SetSpeakerVolume(64), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->GetSpeakerLevel() < 20 && m_frame->GetSpeakerLevel() > 5, 5000);
        QCOMPARE(m_frame->StopSpeakerTest(), int(RESULT_OK));
        QCOMPARE(m_frame->GetSpeakerLevel(), 0);
    }
};

VX_TEST_CORE_MAIN(TstOrvixDevices)
#include "tst_orvixdevices.moc"
