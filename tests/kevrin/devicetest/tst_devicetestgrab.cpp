// Pictures of the device page with announced devices, a camera frame (colour bars from a
// stand-in source) and test results, and of the mini game while it runs and after a crash, in
// the client's skin.
#include "devicetestsupport.h"
#include "grabsupport.h"
#include "orvixdriver.h"
#include "testenvironment.h"

#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/devicetest/devicedetectcamerawidget.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"
#include "kevrin/devicetest/devicedetectview.h"
#include "kevrin/swineman/superswineman.h"
#include "sdk/orvix/zoneframe.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <memory>
#include <vector>

using namespace VX;
using OrvixSdk::DeviceKind;

// Renders the device page and the mini game in the skin and saves them as PNG files, checking
// along the way that each picture shows the state it is meant to show. Set-up applies the skin,
// starts the driver and the wrapper, and announces one microphone, one speaker and one camera
// before a page is built. The two cases build their own windows and share only that set-up.
class TstDeviceTestGrab : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;

private slots:
    void initTestCase()
    {
        QVERIFY(VX::Test::prepareDeviceTests());
        QVERIFY(VX::Test::applySkin());
        m_driver = std::make_unique<VX::Test::OrvixDriver>(4646);
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
        QVERIFY(VX::Test::OrvixDriver::addDevice(DeviceKind::Mic, QStringLiteral("USB Microphone")));
        QVERIFY(VX::Test::OrvixDriver::addDevice(DeviceKind::Speaker, QStringLiteral("Speakers")));
        QVERIFY(VX::Test::OrvixDriver::addDevice(DeviceKind::Camera, QStringLiteral("HD Camera")));
        GlobalConfig::GetInstance()->SetDeviceDetectedFlag(0);
    }

    void cleanupTestCase()
    {
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        m_driver.reset();
    }

    void devicePage()
    {
        const QString folder = VX::Test::grabFolder();
        DeviceDetectView page;
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        VX::Test::saveGrab(&page, folder, QStringLiteral("devicetest_devices.png"), 8);
        // Every "设备" label shows its word whole in the font the skin gives it.
        const auto labels = page.findChildren<QLabel*>(QStringLiteral("DeviceDetectViewDevLabel"));
        // With no label found, the loop below would pass without having checked anything.
        QVERIFY(!labels.isEmpty());
        for (const QLabel* label : labels) {
            // The text's advance is held against the contents rectangle, which leaves out frame
            // and margins: a 30-pixel word in a 28-pixel rectangle fails and reports "28 < 30".
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("%1 < %2").arg(label->contentsRect().width()).arg(needed)));
        }

        // A camera frame: colour bars, from a GStreamer source standing in for the camera.
        OrvixSdk::ZoneFrame::setCameraSourceFactory(
            [](const std::string&) { return std::string("videotestsrc is-live=true pattern=smpte75"); });
        // The factory is static and would outlast this case. The guard clears it on every way out,
        // including the early return of a failed check.
        const auto noStandIn = qScopeGuard([] { OrvixSdk::ZoneFrame::setCameraSourceFactory({}); });
        // This fixes the size that the wait below looks for in the preview, 320 by 240.
        QCOMPARE(OrvixSdk::ZoneFrame::current()->SetLocalVideoSize(OrvixSdk::Rect {0, 0, 320, 240}),
            int(OrvixSdk::RESULT_OK));
        page.cameraWidget()->startDetect();
        QVERIFY(page.cameraWidget()->isDetecting());
        // Detection counts as started before a frame has arrived, so the grab has to wait until
        // the preview holds one.
        QTRY_VERIFY_WITH_TIMEOUT(page.cameraWidget()->preview()->frameSize() == QSize(320, 240), 10000);
        QTest::qWait(50);
        // The speaker asks its question, the microphone has passed.
        page.speakerWidget()->startDetect();
        page.micWidget()->startDetect();
        page.micWidget()->okButton()->click();
        VX::Test::saveGrab(&page, folder, QStringLiteral("devicetest_results.png"), 12);
        // The speaker and the camera were started but never answered, so they are stopped here,
        // before the guard removes the camera source and the page is destroyed.
        page.stopAll();
    }

    void game()
    {
        const QString folder = VX::Test::grabFolder();
        QWidget classWindow;
        classWindow.resize(1100, 760);
        classWindow.show();
        SuperSwineMan::showIn(&classWindow);
        auto* game = classWindow.findChild<SuperSwineMan*>();
        QVERIFY(game);
        // The running picture needs something on the track, so it waits for two obstacles and then
        // a little longer.
        QTRY_VERIFY(game->obstacles().size() >= 2);
        QTest::qWait(300);
        VX::Test::saveGrab(game, folder, QStringLiteral("swineman_running.png"), 6);
        // Ending the game directly makes the result picture independent of when a collision would
        // happen.
        game->endGame();
        QTest::qWait(50);
        VX::Test::saveGrab(game, folder, QStringLiteral("swineman_result.png"), 6);
        game->close();
    }
};

VX_TEST_MAIN(TstDeviceTestGrab)
#include "tst_devicetestgrab.moc"
