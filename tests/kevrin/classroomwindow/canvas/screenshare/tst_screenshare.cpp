// The presenter's region picker and sharing frame, its chat button, and the view of a
// shared screen, under Xvfb.

#include "grabsupport.h"
#include "mousedrag.h"

#include "base/locale.h"
#include "base/widgets/video/videodisplayopenglwidget.h"
#include "base/widgets/video/videodisplayopenglwidgetimpl.h"
#include "base/widgets/video/videodisplaywidget.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"
#include "kevrin/classroomwindow/canvas/screenshare/customchatbtn.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <vector>

using namespace VX;
using VX::Test::grabFolder;
using VX::Test::saveGrab;

namespace {

// The initial region: 600 x 400 centred on the 1920 x 1080 screen.
const QRect kStart(660, 340, 600, 400);

struct Frame {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Frame(int w, int h) : width(w), height(h), y(size_t(w) * h, 120), u(size_t((w + 1) / 2) * ((h + 1) / 2), 90),
                          v(size_t((w + 1) / 2) * ((h + 1) / 2), 200) {}
};

bool closeTo(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TstScreenShare : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        VX::Test::applySkin();
    }

    void startsCentredOnTheScreen()
    {
        ScreenShareSelectWnd wnd;
        QCOMPARE(wnd.geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(wnd.region(), kStart);
        QVERIFY(wnd.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(wnd.testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(wnd.objectName(), QStringLiteral("ScreenShareSelectWnd"));
        QCOMPARE(wnd.startButton()->size(), QSize(110, 35));
        QCOMPARE(wnd.timeLabel()->size(), QSize(260, 35));
        // The hint is as wide as its words in its own font, with room at both ends.
        const QLabel* hint = wnd.hintLabel();
        QCOMPARE(hint->height(), 35);
        QVERIFY(hint->width() >= 130);
        QVERIFY2(hint->width() >= hint->fontMetrics().horizontalAdvance(hint->text()) + 20,
                 qPrintable(QString::number(hint->width())));
        QCOMPARE(wnd.chatButton()->size(), QSize(55, 55));
        // No compositing manager runs under Xvfb: the desktop is painted under the dim.
        QVERIFY(wnd.paintsDesktop());
    }

    void dragging_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("region");
        const QPoint br = kStart.topLeft() + QPoint(kStart.width() - 3, kStart.height() - 3);
        const QPoint tl = kStart.topLeft() + QPoint(3, 3);
        // The edge goes where the pointer goes (it was pressed 3 pixels inside).
        QTest::newRow("bottom-right outwards") << br << br + QPoint(200, 100) << QRect(660, 340, 797, 497);
        QTest::newRow("bottom-right inwards stops at 600x400") << br << br - QPoint(300, 300) << kStart;
        QTest::newRow("top-left inwards stops at 600x400") << tl << tl + QPoint(250, 250) << kStart;
        QTest::newRow("top-left past the screen corner") << tl << QPoint(-50, -80) << QRect(0, 0, 1260, 740);
        QTest::newRow("right edge past the screen") << QPoint(kStart.right() - 3, 500) << QPoint(2500, 500)
                                                    << QRect(660, 340, 1260, 400);
        QTest::newRow("top edge inwards") << QPoint(900, kStart.top() + 3) << QPoint(900, 900) << kStart;
        QTest::newRow("move against the right edge") << QPoint(900, 500) << QPoint(2000, 500)
                                                     << QRect(1320, 340, 600, 400);
        QTest::newRow("move past the top-left") << QPoint(900, 500) << QPoint(-900, -900) << QRect(0, 0, 600, 400);
        QTest::newRow("outside the region") << QPoint(100, 100) << QPoint(300, 300) << kStart;
    }

    void dragging()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, region);
        ScreenShareSelectWnd wnd;
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        VX::Test::dragWithin(&wnd, from, to);
        QCOMPARE(wnd.region(), region);
        // Released: a move without the button changes nothing.
        QMouseEvent hover(QEvent::MouseMove, QPoint(5, 5), QPoint(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&wnd, &hover);
        QCOMPARE(wnd.region(), region);
    }

    void controlsFollowTheRegion_data()
    {
        QTest::addColumn<QPoint>("moveBy");
        QTest::addColumn<int>("controlsY");
        QTest::addColumn<int>("hintY");
        // Start at top 340: controls 40 above, hint 5 below.
        QTest::newRow("middle") << QPoint(0, 0) << 300 << 745;
        // Top at 30: controls 5 below the top, inside the region.
        QTest::newRow("top at 30") << QPoint(0, -310) << 35 << 435;
        // Bottom on the screen's bottom: hint 40 above it, inside.
        QTest::newRow("bottom at the edge") << QPoint(0, 2000) << 640 << 1040;
    }

    void controlsFollowTheRegion()
    {
        QFETCH(QPoint, moveBy);
        QFETCH(int, controlsY);
        QFETCH(int, hintY);
        ScreenShareSelectWnd wnd;
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        VX::Test::dragWithin(&wnd, QPoint(900, 500), QPoint(900, 500) + moveBy);
        const QRect r = wnd.region();
        QCOMPARE(wnd.cancelButton()->pos(), QPoint(r.x() + r.width() - 110, controlsY));
        QCOMPARE(wnd.startButton()->pos(), QPoint(r.x() + r.width() - 230, controlsY));
        QCOMPARE(wnd.timeLabel()->pos(), QPoint(r.x(), controlsY));
        QCOMPARE(wnd.userButton()->pos(), QPoint(r.x() + 270, controlsY));
        QCOMPARE(wnd.chatButton()->pos(), QPoint(r.x() + 390, controlsY - 10));
        QCOMPARE(wnd.hintLabel()->pos(), QPoint(r.x() + r.width() - wnd.hintLabel()->width(), hintY));
    }

    void keysDoNotClose()
    {
        ScreenShareSelectWnd* wnd = new ScreenShareSelectWnd;
        QPointer<ScreenShareSelectWnd> alive(wnd);
        QSignalSpy closed(wnd, &ScreenShareSelectWnd::signal_closed);
        wnd->show();
        QVERIFY(QTest::qWaitForWindowExposed(wnd));
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(wnd, key);
        QCoreApplication::processEvents();
        QVERIFY(alive && wnd->isVisible());
        QCOMPARE(closed.count(), 0);
        wnd->close();
        QTRY_VERIFY(!alive);
        QCOMPARE(closed.count(), 1);
    }

    void cancelStopsOnlyWhileSharing_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<bool>("viaCancel");
        QTest::newRow("cancel before sharing") << false << true;
        QTest::newRow("cancel while sharing") << true << true;
        QTest::newRow("closed while sharing") << true << false;
    }

    void cancelStopsOnlyWhileSharing()
    {
        QFETCH(bool, share);
        QFETCH(bool, viaCancel);
        auto* wnd = new ScreenShareSelectWnd;
        QPointer<ScreenShareSelectWnd> alive(wnd);
        QSignalSpy started(wnd, &ScreenShareSelectWnd::signal_startShare);
        QSignalSpy stopped(wnd, &ScreenShareSelectWnd::signal_stopShare);
        QSignalSpy closed(wnd, &ScreenShareSelectWnd::signal_closed);
        QStringList order;
        connect(wnd, &ScreenShareSelectWnd::signal_stopShare, this, [&] { order << "stop"; });
        connect(wnd, &ScreenShareSelectWnd::signal_closed, this, [&] { order << "closed"; });
        wnd->show();
        QVERIFY(QTest::qWaitForWindowExposed(wnd));
        if (share) {
            QTest::mouseClick(wnd->startButton(), Qt::LeftButton);
            QCOMPARE(started.count(), 1);
            const ShareRect r = started.first().first().value<ShareRect>();
            QCOMPARE(QRect(r.x, r.y, r.width, r.height), kStart);
        }
        if (viaCancel)
            QTest::mouseClick(wnd->cancelButton(), Qt::LeftButton);
        else
            wnd->close();
        QTRY_VERIFY(!alive);
        QCOMPARE(stopped.count(), share ? 1 : 0);
        QCOMPARE(closed.count(), 1);
        const QStringList expectedOrder = share ? QStringList{"stop", "closed"} : QStringList{"closed"};
        QCOMPARE(order, expectedOrder);
    }

    // With no compositing manager the screen as it was is painted under the picker: as it is
    // inside the region, dimmed outside it, opaque everywhere; gone once sharing starts.
    void paintsTheDesktopUnderTheDim()
    {
        const QColor colour(240, 192, 64);
        QWidget desktop(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        desktop.setStyleSheet(QStringLiteral("background: %1;").arg(colour.name()));
        desktop.setGeometry(300, 200, 1300, 700);
        desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desktop));
        QTest::qWait(50);
        ScreenShareSelectWnd wnd;
        QVERIFY(wnd.paintsDesktop());
        const QImage shot = wnd.grab().toImage();
        const QRgb inside = shot.pixel(kStart.center() * shot.devicePixelRatio());
        const QRgb outside = shot.pixel(QPoint(400, 250) * shot.devicePixelRatio());
        QCOMPARE(qAlpha(inside), 255);
        QCOMPARE(qAlpha(outside), 255);
        QVERIFY2(closeTo(QColor(inside), colour, 2), qPrintable(QColor(inside).name()));
        const QColor dimmed(colour.red() * 153 / 255, colour.green() * 153 / 255, colour.blue() * 153 / 255);
        QVERIFY2(closeTo(QColor(outside), dimmed, 2), qPrintable(QColor(outside).name()));
        wnd.OnClickStartShare();
        QVERIFY(!wnd.paintsDesktop());
    }

    void sharingFixesTheRegionAndShapesTheWindow()
    {
        // Something on the desktop, for the picture under the dim.
        QWidget desktop(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        desktop.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #f0c040,"
                                             " stop:1 #3070d0);"));
        desktop.setGeometry(300, 200, 1300, 700);
        desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desktop));
        QTest::qWait(50);
        ScreenShareSelectWnd wnd;
        QWidget strip;
        strip.resize(200, 500);
        wnd.setVideoWidget(&strip); // top-level stays out of the window's shape
        QWidget userList(&wnd);
        userList.setGeometry(100, 100, 300, 400);
        userList.hide();
        wnd.setUserListWidget(&userList);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QVERIFY(wnd.mask().isEmpty());
        saveGrab(&wnd, grabFolder(), QStringLiteral("screenshare_picker_selecting.png"), 3, 16);

        QTest::mouseClick(wnd.startButton(), Qt::LeftButton);
        QVERIFY(wnd.isSharing());
        QVERIFY(!wnd.startButton()->isVisible() && !wnd.hintLabel()->isVisible());
        QVERIFY(wnd.timeLabel()->isVisible() && wnd.userButton()->isVisible() && wnd.chatButton()->isVisible());
        QVERIFY(wnd.videoHideButton() && wnd.videoHideButton()->isVisible());
        QCOMPARE(wnd.timeLabel()->text(), ScreenShareSelectWnd::sharingText(0));

        // The shape: the border and the controls; the inside and the dim area take no input.
        const QRegion mask = wnd.mask();
        const QRect r = wnd.region();
        QVERIFY(mask.contains(r.topLeft()));
        QVERIFY(mask.contains(QPoint(r.center().x(), r.bottom())));
        QVERIFY(!mask.contains(r.center()));
        QVERIFY(!mask.contains(QPoint(50, 1000)));
        QVERIFY(mask.contains(wnd.cancelButton()->geometry().center()));
        QVERIFY(mask.contains(wnd.timeLabel()->geometry().center()));
        QVERIFY(mask.contains(wnd.videoHideButton()->geometry().center()));
        QVERIFY(!mask.contains(userList.geometry().center()));
        // A panel shown joins the shape; hidden, it leaves it.
        QTest::mouseClick(wnd.userButton(), Qt::LeftButton);
        QVERIFY(userList.isVisible());
        QVERIFY(wnd.mask().contains(userList.geometry().center()));
        QTest::mouseClick(wnd.userButton(), Qt::LeftButton);
        QVERIFY(!userList.isVisible());
        QVERIFY(!wnd.mask().contains(userList.geometry().center()));

        // The region is fixed now.
        VX::Test::dragWithin(&wnd, r.topLeft() + QPoint(3, 3), QPoint(10, 10));
        QCOMPARE(wnd.region(), r);
        // The hide button hides and shows the borrowed strip.
        strip.show();
        emit wnd.videoHideButton()->signal_hideClicked(true);
        QVERIFY(!strip.isVisible());
        emit wnd.videoHideButton()->signal_hideClicked(false);
        QVERIFY(strip.isVisible());
        QCOMPARE(strip.pos(), QPoint(wnd.width() - strip.width(), 100));
        saveGrab(&wnd, grabFolder(), QStringLiteral("screenshare_picker_sharing.png"), 3, 16);
    }

    void sharingTime_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("fields");
        QTest::newRow("start") << 0 << "00:00:00";
        QTest::newRow("a minute and a second") << 61 << "00:01:01";
        QTest::newRow("an hour and five seconds") << 3605 << "01:00:05";
    }

    void sharingTime()
    {
        QFETCH(int, ticks);
        QFETCH(QString, fields);
        ScreenShareSelectWnd wnd;
        for (int i = 0; i < ticks; ++i)
            wnd.OnShareTimer();
        QCOMPARE(wnd.elapsedSeconds(), qint64(ticks));
        const QString expected = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SHARING_TIP"))
                                     .arg(fields.section(':', 0, 0), fields.section(':', 1, 1), fields.section(':', 2, 2));
        QCOMPARE(wnd.timeLabel()->text(), expected);
        QVERIFY(wnd.timeLabel()->text().contains(fields));
    }

    void chatBadge()
    {
        ScreenShareSelectWnd wnd;
        QSignalSpy clicked(wnd.chatButton(), &CustomChatBtn::signal_clicked);
        // Without a chat panel nothing is counted.
        wnd.notifyChatMessage();
        QCOMPARE(wnd.chatButton()->countView()->count(), 0);
        QWidget chat(&wnd);
        chat.resize(300, 400);
        chat.hide();
        wnd.setChatWidget(&chat);
        QCOMPARE(chat.geometry(), QRect(810, 340, 300, 400));
        wnd.notifyChatMessage();
        wnd.notifyChatMessage();
        QCOMPARE(wnd.chatButton()->countView()->count(), 2);
        QCOMPARE(wnd.chatButton()->countView()->pos(), QPoint(55 - wnd.chatButton()->countView()->width(), 0));
        // The button clears the badge and shows the panel; a message while it shows is not counted.
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QTest::mouseClick(wnd.startButton(), Qt::LeftButton);
        QTest::mouseClick(wnd.chatButton()->button(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(wnd.chatButton()->countView()->count(), 0);
        QVERIFY(chat.isVisible());
        wnd.notifyChatMessage();
        QCOMPARE(wnd.chatButton()->countView()->count(), 0);
        // A release over the frame counts as a click too; the panel hides again.
        QTest::mouseClick(wnd.chatButton(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 50));
        QCOMPARE(clicked.count(), 2);
        QVERIFY(!chat.isVisible());
    }

    void fitting_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("fit");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("1080p in 1600x900") << QSize(1920, 1080) << QRect(50, 0, 1600, 900) << QRect(50, 0, 1600, 900);
        QTest::newRow("720p stays, centred") << QSize(1280, 720) << QRect(50, 0, 1600, 900)
                                             << QRect(210, 90, 1280, 720);
        QTest::newRow("wider than the area") << QSize(2000, 500) << QRect(0, 0, 1000, 800)
                                             << QRect(0, 275, 1000, 250);
        QTest::newRow("taller than the area") << QSize(400, 1000) << QRect(0, 0, 1000, 500)
                                              << QRect(400, 0, 200, 500);
        QTest::newRow("both, height decides") << QSize(1600, 1200) << QRect(0, 0, 1200, 600)
                                              << QRect(200, 0, 800, 600);
    }

    void fitting()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, fit);
        QFETCH(QRect, placed);
        QWidget canvas;
        canvas.resize(1700, 900);
        auto* view = new ScreenShareView(&canvas);
        view->setFitRect(fit);
        view->fitToRect();
        QCOMPARE(view->frameSize(), QSize(0, 0)); // nothing before the first frame
        const QRect before = view->geometry();
        Frame f(frame.width(), frame.height());
        view->renderFrame(f.y.data(), f.u.data(), f.v.data(), f.width, (f.width + 1) / 2, (f.width + 1) / 2, f.width,
                          f.height);
        QCOMPARE(view->geometry(), before); // placed on the GUI thread, queued
        QTRY_COMPARE(view->geometry(), placed);
        QCOMPARE(view->tipLabel()->pos(), QPoint(3, 3));
        QCOMPARE(view->tipLabel()->height(), 28);
        QVERIFY(view->tipLabel()->width() >= 88);
        QVERIFY(view->tipLabel()->width()
                >= view->tipLabel()->fontMetrics().horizontalAdvance(view->tipLabel()->text()) + 16);
    }

    void malformedFramesAreDropped_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("yStride");
        QTest::addColumn<int>("uvStride");
        QTest::newRow("zero width") << 0 << 100 << 64 << 32;
        QTest::newRow("negative height") << 64 << -2 << 64 << 32;
        QTest::newRow("wider than 8192") << 8194 << 2 << 8194 << 4097;
        QTest::newRow("short luma stride") << 64 << 48 << 63 << 32;
        QTest::newRow("short chroma stride") << 64 << 48 << 64 << 31;
    }

    void malformedFramesAreDropped()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, yStride);
        QFETCH(int, uvStride);
        QWidget canvas;
        canvas.resize(800, 600);
        auto* view = new ScreenShareView(&canvas);
        QSignalSpy adjusted(view, &ScreenShareView::signal_adjustPos);
        std::vector<uint8_t> bytes(size_t(8194) * 64, 100);
        view->renderFrame(bytes.data(), bytes.data(), bytes.data(), yStride, uvStride, uvStride, width, height);
        QCOMPARE(view->frameSize(), QSize(0, 0));
        QCOMPARE(adjusted.count(), 0);
        // A good frame after them is taken, and its size once only.
        view->renderFrame(bytes.data(), bytes.data(), bytes.data(), 64, 32, 32, 64, 48);
        view->renderFrame(bytes.data(), bytes.data(), bytes.data(), 64, 32, 32, 64, 48);
        QCOMPARE(view->frameSize(), QSize(64, 48));
        QCOMPARE(adjusted.count(), 1);
    }

    void shareViewPicture()
    {
        QWidget canvas;
        canvas.resize(960, 540);
        canvas.setStyleSheet(QStringLiteral("background: #303840;"));
        auto* view = new ScreenShareView(&canvas);
        view->setFitRect(QRect(50, 0, 860, 540));
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        // Colour bars, so the picture shows what reached the display.
        Frame f(640, 360);
        for (int r = 0; r < f.height; ++r)
            for (int c = 0; c < f.width; ++c)
                f.y[size_t(r) * f.width + c] = uint8_t(40 + (c / 80) * 25);
        for (size_t i = 0; i < f.u.size(); ++i) {
            const int c = int(i % 320) / 40;
            f.u[i] = uint8_t(60 + c * 18);
            f.v[i] = uint8_t(200 - c * 16);
        }
        auto* display = qobject_cast<VideoDisplayOpenGLWidget*>(view->display());
        QVERIFY(display);
        QSignalSpy painted(display->impl(), &VideoDisplayOpenGLWidgetImpl::framePainted);
        view->renderFrame(f.y.data(), f.u.data(), f.v.data(), 640, 320, 320, 640, 360);
        view->show();
        QTRY_COMPARE(view->geometry(), QRect(160, 90, 640, 360));
        QTRY_VERIFY_WITH_TIMEOUT(painted.count() > 0, 10000);
        // What the X server shows of the window: the bars, the tip over them, the rounded
        // corner letting the background through.
        const auto bar = [](int k) {
            const double y = (40 + 25 * k) / 255.0, u = (60 + 18 * k) / 255.0 - 0.501960814,
                         v = (200 - 16 * k) / 255.0 - 0.501960814;
            const auto to8 = [](double x) { return qBound(0, int(std::lround(x * 255.0)), 255); };
            return QColor(to8(y + 1.402 * v), to8(y - 0.3441 * u - 0.7141 * v), to8(y + 1.772 * u));
        };
        const QColor background(0x30, 0x38, 0x40);
        const QPoint tip = view->tipLabel()->mapTo(&canvas, QPoint(2, 2));
        QImage screen;
        const auto onScreen = [&](QPoint at, const QColor& want) {
            screen = QGuiApplication::primaryScreen()->grabWindow(canvas.winId()).toImage();
            return closeTo(screen.pixelColor(at), want, 4);
        };
        for (int k : {0, 3, 7})
            QTRY_VERIFY2_WITH_TIMEOUT(onScreen(QPoint(160 + 80 * k + 40, 270), bar(k)),
                                      qPrintable(screen.pixelColor(160 + 80 * k + 40, 270).name()), 5000);
        QVERIFY2(onScreen(tip, background), qPrintable(screen.pixelColor(tip).name()));
        QVERIFY2(onScreen(QPoint(799, 449), background), qPrintable(screen.pixelColor(799, 449).name()));
        QVERIFY2(onScreen(QPoint(790, 440), bar(7)), qPrintable(screen.pixelColor(790, 440).name()));
        saveGrab(&canvas, grabFolder(), QStringLiteral("screenshare_view.png"), 4, 8);
    }
};

QTEST_MAIN(TstScreenShare)
#include "tst_screenshare.moc"
