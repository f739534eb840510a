// The device page in the client's skin when the room library lists no device at all (no sound
// server, no camera): every list says "无设备" rather than showing a blank box, the search
// buttons are the page's teal buttons, the testers' icons are drawn, and the beautify switch
// stands in its place and works. A PNG of the page goes to grabs/.
#include "devicetestsupport.h"
#include "grabsupport.h"
#include "orvixdriver.h"
#include "testenvironment.h"

#include "kevrin/devicetest/devicedetectcamerawidget.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"
#include "kevrin/devicetest/devicedetectview.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>

using namespace VX;

namespace {

// How many pixels of the area are dark: drawn text on the light list.
int darkPixels(const QImage& image, const QRect& area)
{
    int dark = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 140 ? 1 : 0;
    }
    return dark;
}

bool near(QRgb colour, QRgb wanted, int tolerance = 24)
{
    return qAbs(qRed(colour) - qRed(wanted)) <= tolerance && qAbs(qGreen(colour) - qGreen(wanted)) <= tolerance
        && qAbs(qBlue(colour) - qBlue(wanted)) <= tolerance;
}

} // namespace

class TstDevicePageLook : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;

private slots:
    void initTestCase()
    {
        QVERIFY(VX::Test::prepareDeviceTests());
        QVERIFY(VX::Test::applySkin());
        m_driver = std::make_unique<VX::Test::OrvixDriver>(4747);
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
    }

    void cleanupTestCase()
    {
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        m_driver.reset();
    }

    void noDeviceLook()
    {
        DeviceDetectView page;
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.refreshAll();
        const QList<DeviceDetectBase*> testers{page.micWidget(), page.speakerWidget(), page.cameraWidget()};
        for (DeviceDetectBase* tester : testers)
            QTRY_COMPARE(tester->detectButton()->text(), VX::Test::uiText("IDS_DEV_DETECT_SEARCH"));
        QTest::qWait(50);
        VX::Test::saveGrab(&page, VX::Test::grabFolder(), QStringLiteral("devicetest_nodevice.png"), 8);
        const QImage shot = page.grab().toImage();

        for (DeviceDetectBase* tester : testers) {
            const QString name = tester->objectName();
            // The list is empty and says so.
            QComboBox* combo = tester->deviceCombo();
            QCOMPARE(combo->count(), 0);
            const QRect list(combo->mapTo(&page, QPoint(4, 4)), combo->size() - QSize(24, 8));
            QVERIFY2(darkPixels(shot, list) > 20, qPrintable(name));
            // The search button is teal, not the system's grey.
            QPushButton* button = tester->detectButton();
            const QPoint inButton = button->mapTo(&page, QPoint(12, button->height() / 2));
            QVERIFY2(near(shot.pixel(inButton), qRgb(0x03, 0xB5, 0xAD)),
                     qPrintable(name + QStringLiteral(" %1").arg(shot.pixel(inButton), 0, 16)));
            // The tester's icon is drawn: a teal disc.
            const auto icons = tester->findChildren<QLabel*>(QRegularExpression(QStringLiteral("DetectView.*Icon$")));
            QLabel* icon = icons.value(0);
            QVERIFY2(icon, qPrintable(name));
            const QPoint inIcon = icon->mapTo(&page, QPoint(6, icon->height() / 2));
            QVERIFY2(near(shot.pixel(inIcon), qRgb(0x03, 0xB5, 0xAD)),
                     qPrintable(name + QStringLiteral(" icon %1").arg(shot.pixel(inIcon), 0, 16)));
        }
        // The beautify switch stands in its column without a camera too, and works.
        QPushButton* beauty = page.cameraWidget()->beautyButton();
        QVERIFY(beauty->isVisibleTo(&page));
        const bool was = beauty->isChecked();
        QTest::mouseClick(beauty, Qt::LeftButton);
        QCOMPARE(GlobalConfig::GetInstance()->GetFaceBeautyEnabled(), !was);
        QTest::mouseClick(beauty, Qt::LeftButton);
        QCOMPARE(GlobalConfig::GetInstance()->GetFaceBeautyEnabled(), was);
    }

    // With a camera the beautify switch stands under the preview as a labelled pill: teal with
    // white words while on, white with grey words while off, its tool tip saying which.
    void beautifySwitchLook()
    {
        QVERIFY(VX::Test::OrvixDriver::addDevice(OrvixSdk::DeviceKind::Camera, "Front Camera"));
        GlobalConfig::GetInstance()->SetFaceBeautyEnabled(true);
        DeviceDetectView page;
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.refreshAll();
        DeviceDetectCameraWidget* camera = page.cameraWidget();
        QTRY_VERIFY(camera->deviceCombo()->count() > 0);
        QPushButton* beauty = camera->beautyButton();
        QTRY_VERIFY(beauty->isVisibleTo(&page));
        QCOMPARE(beauty->text(), VX::Test::uiText("IDS_BEAUTY_FACE"));
        QVERIFY(!beauty->text().isEmpty());
        QVERIFY(QFontMetrics(beauty->font()).horizontalAdvance(beauty->text()) < beauty->width() - 8);
        for (const bool on : {true, false}) {
            QCOMPARE(beauty->isChecked(), on);
            QCOMPARE(beauty->toolTip(), VX::Test::uiText(on ? "IDS_BEAUTY_FACE_OPENED" : "IDS_BEAUTY_FACE_CLOSED"));
            QTest::qWait(50);
            const QImage shot = page.grab().toImage();
            const QRect area(beauty->mapTo(&page, QPoint(0, 0)), beauty->size());
            const QRgb body = shot.pixel(area.left() + 8, area.center().y());
            QVERIFY2(on ? near(body, qRgb(0x03, 0xB5, 0xAD)) : near(body, qRgb(0xFF, 0xFF, 0xFF)),
                     qPrintable(QString::number(body, 16)));
            // The words are drawn: pixels far from the body's colour in the middle.
            int words = 0;
            for (int y = area.top() + 6; y < area.bottom() - 5; ++y) {
                for (int x = area.left() + 16; x < area.right() - 15; ++x)
                    words += near(shot.pixel(x, y), body, 60) ? 0 : 1;
            }
            QVERIFY2(words > 15, qPrintable(QString::number(words)));
            VX::Test::saveGrab(&page, VX::Test::grabFolder(),
                               on ? QStringLiteral("devicetest_beautify_on.png") : QStringLiteral("devicetest_beautify_off.png"), 8);
            QTest::mouseClick(beauty, Qt::LeftButton);
        }
        QCOMPARE(GlobalConfig::GetInstance()->GetFaceBeautyEnabled(), true);
    }
};

VX_TEST_MAIN(TstDevicePageLook)
#include "tst_devicepagelook.moc"
