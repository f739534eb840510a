// Pictures of the device page with announced devices, a camera frame and test results, and
// of the mini game while it runs and after a crash, in the client's skin.
#include "devicetestsupport.h"
#include "grabsupport.h"
#include "orvixdriver.h"
#include "testenvironment.h"

#include "base/widgets/videodisplaygdiwidget.h"
#include "kevrin/devicetest/devicedetectcamerawidget.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"
#include "kevrin/devicetest/devicedetectview.h"
#include "kevrin/swineman/superswineman.h"
#include "sdk/orvix/zoneframe.h"

#include <QPushButton>

#include <memory>
#include <vector>

using namespace VX;
using OrvixSdk::DeviceKind;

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

        // A camera frame: colour bars.
        page.cameraWidget()->startDetect();
        std::vector<uint8_t> y(320 * 240), u(160 * 120), v(160 * 120);
        const uint8_t bars[4][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};
        for (int row = 0; row < 240; ++row)
            for (int col = 0; col < 320; ++col)
                y[size_t(row * 320 + col)] = bars[col / 80][0];
        for (int row = 0; row < 120; ++row)
            for (int col = 0; col < 160; ++col) {
                u[size_t(row * 160 + col)] = bars[col / 40][1];
                v[size_t(row * 160 + col)] = bars[col / 40][2];
            }
        OrvixSdk::VideoFrame frame;
        frame.y_plane = y.data();
        frame.u_plane = u.data();
        frame.v_plane = v.data();
        frame.width = 320;
        frame.height = 240;
        frame.y_stride = 320;
        frame.u_stride = frame.v_stride = 160;
        QVERIFY(OrvixSdk::ZoneFrame::current()->deliverLocalVideo(OrvixSdk::PICTURE_CAMERA, frame));
        QTRY_VERIFY(page.cameraWidget()->preview()->frameSize() == QSize(320, 240));
        QTest::qWait(50);
        // The speaker asks its question, the microphone has passed.
        page.speakerWidget()->startDetect();
        page.micWidget()->startDetect();
        page.micWidget()->okButton()->click();
        VX::Test::saveGrab(&page, folder, QStringLiteral("devicetest_results.png"), 12);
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
        QTRY_VERIFY(game->obstacles().size() >= 2);
        QTest::qWait(300);
        VX::Test::saveGrab(game, folder, QStringLiteral("swineman_running.png"), 6);
        game->endGame();
        QTest::qWait(50);
        VX::Test::saveGrab(game, folder, QStringLiteral("swineman_result.png"), 6);
        game->close();
    }
};

VX_TEST_MAIN(TstDeviceTestGrab)
#include "tst_devicetestgrab.moc"
