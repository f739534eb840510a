// The device page as a user meets it, under Xvfb with a private PulseAudio server and the
// generated test camera: the lists show the null sink, its monitor and the test camera; the
// camera test shows the camera's picture, sets the camera's bit and clears the navigation
// bar's dot; the speaker slider changes what the sink's monitor records.
#include "devicetestsupport.h"
#include "monitorpeak.h"
#include "orvixdriver.h"
#include "pulseserver.h"
#include "testenvironment.h"

#include "base/widgets/roundcornermark.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/devicetest/devicedetectcamerawidget.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"
#include "kevrin/devicetest/devicedetectview.h"
#include "kevrin/mainwindow/navwidget.h"
#include "sdk/orvix/zoneframe.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <memory>

using namespace VX;
using VX::Test::peakOf;
using VX::Test::comboItems;
using VX::Test::uiText;

namespace {

GlobalConfig* config() { return GlobalConfig::GetInstance(); }

} // namespace

class TstDevicePage : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;
    // The navigation bar beside the page, as in the main window.
    std::unique_ptr<QWidget> m_window;
    NavWidget* m_nav = nullptr;
    DeviceDetectView* m_page = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(VX::Test::prepareDeviceTests());
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        qputenv("VX_TEST_CAMERA", "1");
        m_driver = std::make_unique<VX::Test::OrvixDriver>(4612);
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
        config()->SetDeviceDetectedFlag(0);
        config()->SetMic(QString());
        config()->SetSpeaker(QString());
        config()->SetCamera(QString());

        m_window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(m_window.get());
        m_nav = new NavWidget;
        m_page = new DeviceDetectView;
        row->addWidget(m_nav);
        row->addWidget(m_page);
        connect(m_page, &DeviceDetectView::deviceDetectedFlagChanged, m_nav, &NavWidget::onDeviceDetectedFlagChanged);
        m_nav->updateDeviceDetectMark();
        m_window->resize(1100, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        m_driver.reset();
        m_pulse.stop();
        qunsetenv("VX_TEST_CAMERA");
    }

    void listsTheServersDevicesAndTheTestCamera()
    {
        QVERIFY2(comboItems(m_page->speakerWidget()->deviceCombo()).contains(QStringLiteral("nullsink")),
            qPrintable(comboItems(m_page->speakerWidget()->deviceCombo()).join(',')));
        QVERIFY2(comboItems(m_page->micWidget()->deviceCombo()).contains(QStringLiteral("nullsink.monitor")),
            qPrintable(comboItems(m_page->micWidget()->deviceCombo()).join(',')));
        // No other camera on this machine; the test camera says what it is.
        QCOMPARE(comboItems(m_page->cameraWidget()->deviceCombo()),
            QStringList {QString::fromLatin1(OrvixSdk::ZoneFrame::kTestCameraName)});
        QCOMPARE(m_page->cameraWidget()->stateWidget()->messageText(), uiText("IDS_DEVICE_UNDETECTED"));
    }

    // With the sound devices passed, the camera test is the last: its picture shows, its bit
    // is set and the navigation bar's dot goes.
    void cameraTestShowsThePictureAndClearsTheDot()
    {
        config()->SetDeviceDetectedFlag(3);
        m_nav->updateDeviceDetectMark();
        QVERIFY(m_nav->deviceDetectMark() && m_nav->deviceDetectMark()->isVisible());
        DeviceDetectCameraWidget* camera = m_page->cameraWidget();
        QSignalSpy changed(m_page, &DeviceDetectView::deviceDetectedFlagChanged);

        QTest::mouseClick(camera->detectButton(), Qt::LeftButton);
        QVERIFY(camera->isDetecting());
        QCOMPARE(camera->stateWidget()->messageText(), uiText("IDS_DETECT_SUC"));
        QCOMPARE(config()->GetDeviceDetectedFlag(), 7);
        QCOMPARE(changed.size(), 1);
        QVERIFY(m_nav->deviceDetectMark()->isHidden());

        // The test camera's picture: the largest local size, in the member's own colour
        // (uid 0 outside a class: a strong red) under a light bar that moves across it.
        QTRY_COMPARE_WITH_TIMEOUT(camera->preview()->frameSize(), QSize(640, 360), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QColor centre = camera->preview()->grab().toImage().pixelColor(80, 70);
                return centre.red() > 200 && centre.green() < 80 && centre.blue() < 100;
            }(),
            5000);
        auto* frame = OrvixSdk::ZoneFrame::current();
        QVERIFY(frame->isCameraRunning());

        // Stopped from the page: the camera stops with it.
        QTest::mouseClick(camera->detectButton(), Qt::LeftButton);
        QVERIFY(!camera->isDetecting());
        QVERIFY(camera->placeholder()->isVisible());
        QVERIFY(!frame->isCameraRunning());
        QCOMPARE(config()->GetDeviceDetectedFlag(), 7);
    }

    // What the speaker test plays follows the slider, as the sink's monitor records it.
    void speakerSliderChangesWhatIsPlayed()
    {
        DeviceDetectSpeakerWidget* speaker = m_page->speakerWidget();
        QCOMPARE(speaker->deviceCombo()->currentText(), QStringLiteral("nullsink"));
        speaker->volumeSlider()->setValue(255);
        QTest::mouseClick(speaker->detectButton(), Qt::LeftButton);
        QVERIFY(speaker->isDetecting());
        const int full = peakOf("nullsink.monitor");
        QVERIFY2(full > 8000, qPrintable(QString::number(full)));

        speaker->volumeSlider()->setValue(64);
        const int quarter = peakOf("nullsink.monitor");
        QVERIFY2(quarter > full / 8 && quarter < full / 2,
            qPrintable(QStringLiteral("%1 at 64 against %2 at 255").arg(quarter).arg(full)));

        speaker->volumeSlider()->setValue(0);
        const int silent = peakOf("nullsink.monitor");
        QVERIFY2(silent >= 0 && silent < 300, qPrintable(QString::number(silent)));

        QTest::mouseClick(speaker->okButton(), Qt::LeftButton);
        QVERIFY(!speaker->isDetecting());
        QCOMPARE(config()->GetDeviceDetectedFlag() & 2, 2);
    }
};

VX_TEST_MAIN(TstDevicePage)
#include "tst_devicepage.moc"
