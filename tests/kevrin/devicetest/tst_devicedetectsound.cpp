// The device page over a private PulseAudio server: it lists the null sink and its monitor,
// the speaker test's tune is recorded from the monitor, and the microphone meter rises under
// a tone.
#include "devicetestsupport.h"
#include "monitorpeak.h"
#include "orvixdriver.h"
#include "pulseserver.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"
#include "kevrin/devicetest/devicedetectview.h"

#include <QComboBox>
#include <QPushButton>

#include <memory>

using namespace VX;
using VX::Test::peakOf;
using VX::Test::comboItems;
using VX::Test::uiText;

// Exercises one DeviceDetectView from end to end and judges it by recorded sound levels as well as
// by what its widgets report. Set-up starts the sound server, then the driver, then
// ZoneFrameWrapper, and clean-up takes them down in the opposite order. The single case runs the
// speaker test and then the microphone test on the same page, and each leaves its bit in the
// detected flag held by GlobalConfig.
class TstDeviceDetectSound : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;

private slots:
    void initTestCase()
    {
        QVERIFY(VX::Test::prepareDeviceTests());
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        m_driver = std::make_unique<VX::Test::OrvixDriver>(4611);
        // The library asks the server for its devices when it starts.
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
        // The case checks this flag through masks, so a bit already set would let it pass without
        // the click that should set it.
        GlobalConfig::GetInstance()->SetDeviceDetectedFlag(0);
    }

    void cleanupTestCase()
    {
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        m_driver.reset();
        m_pulse.stop();
    }

    void pageListsTheServersDevicesAndPassesTheSpeakerTest()
    {
        DeviceDetectView page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        DeviceDetectSpeakerWidget* speaker = page.speakerWidget();
        DeviceDetectMicWidget* mic = page.micWidget();
        QVERIFY2(comboItems(speaker->deviceCombo()).contains(QStringLiteral("nullsink")),
                 qPrintable(comboItems(speaker->deviceCombo()).join(',')));
        // Being listed is not enough: the tune is recorded from nullsink's monitor, so another
        // selected speaker would leave the recording silent.
        QCOMPARE(speaker->deviceCombo()->currentText(), QStringLiteral("nullsink"));
        QVERIFY2(comboItems(mic->deviceCombo()).contains(QStringLiteral("nullsink.monitor")),
                 qPrintable(comboItems(mic->deviceCombo()).join(',')));
        QCOMPARE(mic->deviceCombo()->currentText(), QStringLiteral("nullsink.monitor"));

        // The quiet baseline comes first, so that the loud reading below can be put down to the
        // click.
        QVERIFY(peakOf("nullsink.monitor") < 300);
        QTest::mouseClick(speaker->detectButton(), Qt::LeftButton);
        QVERIFY(speaker->isDetecting());
        const int played = peakOf("nullsink.monitor");
        QVERIFY2(played > 5000, qPrintable(QString::number(played)));
        QTest::mouseClick(speaker->okButton(), Qt::LeftButton);
        QCOMPARE(GlobalConfig::GetInstance()->GetDeviceDetectedFlag() & 2, 2);
        QCOMPARE(speaker->stateWidget()->messageText(), uiText("IDS_DETECT_SUC"));
        const int after = peakOf("nullsink.monitor");
        // The lower bound keeps a negative reading from passing as silence.
        QVERIFY2(after >= 0 && after < 300, qPrintable(QString::number(after)));

        // The microphone reads the monitor: its meter rises under a tone and falls after it.
        QTest::mouseClick(mic->detectButton(), Qt::LeftButton);
        QVERIFY(mic->isDetecting());
        VX::Test::TonePlayer tone(QStringLiteral("nullsink"));
        QVERIFY(tone.start(440, 0.6));
        QTRY_VERIFY_WITH_TIMEOUT(mic->levelMeter()->value() >= 40, 5000);
        tone.stop();
        QTRY_VERIFY_WITH_TIMEOUT(mic->levelMeter()->value() < 5, 5000);
        QTest::mouseClick(mic->okButton(), Qt::LeftButton);
        // Both bits are needed now: the speaker's 2 alone gives 2 & 3 = 2 and fails, while 2 with
        // the microphone's 1 gives 3.
        QCOMPARE(GlobalConfig::GetInstance()->GetDeviceDetectedFlag() & 3, 3);
    }
};

VX_TEST_MAIN(TstDeviceDetectSound)
#include "tst_devicedetectsound.moc"
