// Screen sharing on the canvas, with the in-process room under a real X server: the
// presenter's picker and capture, another member's screen in the share view, and frames on
// the room library's video thread while the GUI stops and resets the share.

#include "mousedrag.h"
#include "../classroomtestsupport.h"

#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/screenshare/customchatbtn.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"
#include "sdk/orvix/packedpicture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <thread>

using VX::CanvasView;
using VX::ScreenShareSelectWnd;
using VX::ScreenShareView;
using VX::Test::LogCapture;
using VX::Test::OrvixDriver;

namespace {

// The uid of the client under test, which signs in and enters the room. kPresenterUid is a driven
// member: it publishes the screen in viewing(), while in presenting() it is the one who receives
// the local member's pictures.
constexpr uint kLocalUid = 100;
constexpr uint kPresenterUid = 7;
constexpr uint kRoomId = 9090;

// A picture of one grey level, packed as the room carries it.
std::string packedPicture(int width, int height, unsigned char picture, char level)
{
    // The parentheses pick the count-and-character constructor: the size comes first, then the
    // byte repeated over the whole buffer. The size depends on the picture kind, so the same kind
    // must go to frameOf() or to sendVideo() with it.
    std::string packed(OrvixSdk::packedPictureSize(width, height, picture), level);
    return packed;
}

// Turns a packed buffer back into a frame for deliverRemoteVideo(). Width, height and picture kind
// must be those the buffer was packed with, because they determine its size.
OrvixSdk::VideoFrame frameOf(const std::string& packed, int width, int height, unsigned char picture)
{
    OrvixSdk::VideoFrame frame;
    OrvixSdk::unpackPicture(packed, width, height, &frame, picture);
    return frame;
}

} // namespace

// Each test gets a new window and canvas from init() and enters the room itself through enter(),
// since the local identity differs between tests. cleanup() undoes both, also after a test that
// failed half way or never entered.
class TstCanvasScreenShare : public QObject {
    Q_OBJECT

    std::unique_ptr<OrvixDriver> m_driver;
    std::unique_ptr<QWidget> m_window;
    // Not owned: the canvas is a child of m_window and dies with it, so this pointer must be set
    // again whenever the window is replaced.
    CanvasView* m_canvas = nullptr;
    // True only after EnterRoom succeeded, so that cleanup() leaves the room only when there is
    // one to leave.
    bool m_entered = false;

    // Puts the local member into the room with the given identity. The driver, the identity and
    // the other member are set up before EnterRoom, so the room is already populated when the
    // client arrives. A false result leaves m_driver in place for cleanup() to release.
    bool enter(uint identity)
    {
        m_driver = std::make_unique<OrvixDriver>(kRoomId);
        m_driver->setIdentity(kLocalUid, identity);
        if (m_driver->join(kPresenterUid, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("presenter")) != 0)
            return false;
        OrvixSdk::RoomParam param;
        param.uid = kLocalUid;
        param.room_id = kRoomId;
        if (VX::ZoneFrameWrapper::getInstance()->EnterRoom(param) != 0)
            return false;
        m_entered = true;
        ClassroomTest::settle();
        return true;
    }

    // Collects the text of every label below the canvas, not of toasts alone, so callers should
    // look for a text in the list rather than compare the whole list.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QLabel* label : m_canvas->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }

private slots:
    // No service API is asked here: the log, the texts and the room wrapper only.
    void initTestCase()
    {
        // The sink goes in before the wrapper is initialised and comes out last in
        // cleanupTestCase(), so lines logged during setup and teardown pass through it too.
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::ZoneFrameWrapper::getInstance()->Init());
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("presenting-teacher"), QStringLiteral("Teacher")));
    }

    void cleanupTestCase()
    {
        PUserManager::getInstance()->uninitialize();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        // The factories must be filled before the canvas is constructed. A test that needs another
        // part has to build the window again, as chatPanelGoesWithThePicker() does.
        ClassroomTest::installStandInViews();
        // Counts of log lines, such as the single capture rectangle in presenting(), then cover
        // one test only.
        LogCapture::clear();
        m_window = std::make_unique<QWidget>();
        // The rectangles expected in viewing() are worked out from this 1200 x 700 size, so a
        // change here changes them as well.
        m_window->resize(1200, 700);
        m_canvas = new CanvasView(VX::ClassModeLive, m_window.get());
        m_canvas->resize(1200, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The picker is a window of its own and is reached through the canvas, so it is closed
        // while the canvas still exists.
        if (ScreenShareSelectWnd* select = m_canvas->screenShareSelect())
            select->close();
        // The canvas goes before the room is left, and the driver stays until settle() has let the
        // leaving finish.
        m_window.reset();
        if (m_entered)
            VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
        m_entered = false;
        ClassroomTest::settle();
        m_driver.reset();
        ClassroomTest::clearFactories();
    }

    void captureRectangle_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("captured");
        const QSize hd(1920, 1080);
        QTest::newRow("rounded up to fours") << QRect(100, 100, 1001, 603) << hd << QRect(100, 100, 1004, 604);
        QTest::newRow("already fours") << QRect(8, 12, 600, 400) << hd << QRect(8, 12, 600, 400);
        // 418 rounds up to 420, and 1502 + 420 = 1922 would pass the 1920 edge, so the origin
        // moves left to 1500 and the size is kept.
        QTest::newRow("at the right edge") << QRect(1502, 40, 418, 400) << hd << QRect(1500, 40, 420, 400);
        QTest::newRow("at the bottom edge") << QRect(30, 779, 600, 301) << hd << QRect(30, 776, 600, 304);
        QTest::newRow("at both edges") << QRect(1319, 679, 601, 401) << hd << QRect(1316, 676, 604, 404);
        QTest::newRow("the whole screen") << QRect(0, 0, 1920, 1080) << hd << QRect(0, 0, 1920, 1080);
        // Rounding up would give 1004 x 604, more than the screen has, and moving the origin
        // cannot help. The size is rounded down to 1000 x 600 instead.
        QTest::newRow("screen smaller than the rounding") << QRect(0, 0, 1001, 603) << QSize(1001, 603)
                                                          << QRect(0, 0, 1000, 600);
        // An origin left of or above the screen is held to 0, with the size unchanged.
        QTest::newRow("negative origin") << QRect(-5, -2, 600, 400) << hd << QRect(0, 0, 600, 400);
    }

    void captureRectangle()
    {
        QFETCH(QRect, region);
        QFETCH(QSize, screen);
        QFETCH(QRect, captured);
        const OrvixSdk::Rect r =
            CanvasView::captureRect(ShareRect{region.x(), region.y(), region.width(), region.height()}, screen);
        QCOMPARE(QRect(r.x, r.y, r.width, r.height), captured);
        // Checked apart from the expected rectangle, so a new row whose expected size is not a
        // multiple of four fails as well.
        QVERIFY(r.width % 4 == 0 && r.height % 4 == 0);
    }

    // The picker's region in device pixels: edges rounded outwards, so a scaled screen never
    // shares less than was picked.
    void regionInDevicePixels_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("scale 1") << QRect(100, 100, 1001, 603) << 1.0 << QRect(100, 100, 1001, 603);
        QTest::newRow("scale 2") << QRect(100, 50, 600, 400) << 2.0 << QRect(200, 100, 1200, 800);
        // The left edge 1 x 1.5 = 1.5 goes down to 1, and the right edge 4 x 1.5 = 6 stays, so the
        // width is 6 - 1 = 5. Scaling the width alone would give 4.5.
        QTest::newRow("scale 1.5, odd edges") << QRect(1, 1, 3, 3) << 1.5 << QRect(1, 1, 5, 5);
        // Horizontally 12.5 goes down to 12 and 111 x 1.25 = 138.75 up to 139, a width of 127.
        // Vertically 12.5 becomes 12 and 17 x 1.25 = 21.25 becomes 22, a height of 10.
        QTest::newRow("scale 1.25") << QRect(10, 10, 101, 7) << 1.25 << QRect(12, 12, 127, 10);
        QTest::newRow("no ratio reads as 1") << QRect(5, 6, 7, 8) << 0.0 << QRect(5, 6, 7, 8);
    }

    void regionInDevicePixels()
    {
        QFETCH(QRect, region);
        QFETCH(qreal, ratio);
        QFETCH(QRect, pixels);
        QCOMPARE(ScreenShareSelectWnd::devicePixels(region, ratio), pixels);
    }

    void presenting()
    {
        // The class window's parts, as the window gives them.
        QWidget* strip = new QWidget(m_window.get());
        strip->resize(180, 600);
        QList<int> layoutModes;
        QWidget* returnedStrip = nullptr;
        VX::ClassroomFactories& f = VX::classroomFactories();
        // Only the test's own window gets the strip. It is handed over without a parent, so
        // whoever takes it must give it a new one.
        f.takeCameraView = [&](QWidget* window) -> QWidget* {
            if (window != m_window.get())
                return nullptr;
            strip->setParent(nullptr);
            return strip;
        };
        f.setCameraView = [&](QWidget* window, QWidget* s) {
            if (window == m_window.get()) {
                returnedStrip = s;
                s->setParent(window);
            }
        };
        f.setCameraLayoutMode = [&](QWidget*, int mode) { layoutModes << mode; };
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        OrvixSdk::ZoneFrame* zf = OrvixDriver::zoneFrame();

        // Only picture 1 opens the picker.
        m_canvas->OnVchStartRecord(OrvixSdk::PICTURE_CAMERA);
        QVERIFY(!m_canvas->screenShareSelect());

        // The request goes through the room: the picker opens once publishing has begun, hence the
        // wait and the check on isScreenPublished() right after it.
        m_canvas->requestScreenShare();
        QTRY_VERIFY_WITH_TIMEOUT(m_canvas->screenShareSelect(), 20000);
        QVERIFY(zf->isScreenPublished());
        ScreenShareSelectWnd* select = m_canvas->screenShareSelect();
        QVERIFY(select->isVisible());
        QVERIFY(!m_window->isVisible());
        // A repeated notice keeps the one picker.
        m_canvas->OnVchStartRecord(OrvixSdk::PICTURE_SCREEN);
        QCOMPARE(m_canvas->screenShareSelect(), select);

        // The region dragged to 1001 x 603 from the middle of the 1920 x 1080 screen.
        QVERIFY(QTest::qWaitForWindowExposed(select));
        const QRect start = select->region();
        VX::Test::dragWithin(select, start.topLeft() + QPoint(3, 3), QPoint(100, 100));
        // The end point is one past the last pixel: 1101 - 100 = 1001 and 703 - 100 = 603. QRect's
        // own bottomRight() would be (1100, 702).
        VX::Test::dragWithin(select, select->region().bottomRight() - QPoint(3, 3), QPoint(1101, 703));
        QCOMPARE(select->region(), QRect(100, 100, 1001, 603));
        QTest::mouseClick(select->startButton(), Qt::LeftButton);
        QVERIFY(select->isSharing());
        QCOMPARE(LogCapture::count(
                     QStringLiteral("capture_rect.x=100,capture_rect.y=100,capture_rect.width=1004,capture_rect.height=604")),
                 1);
        QVERIFY(zf->isScreenCapturing());
        QCOMPARE(strip->parentWidget(), select);
        QCOMPARE(layoutModes, QList<int>{1});
        QCOMPARE(select->videoWidget(), strip);
        QVERIFY(m_canvas->userListView() == nullptr || !m_canvas->userListView()->isVisible());

        // The presenter's screen reaches a member playing it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->member(kPresenterUid)->received(OrvixSdk::RoomEventKind::Video).isEmpty(),
                                 20000);
        // The event carries the picture kind in b, the width in c and the height in d. The size is
        // the rounded 1004 x 604, not the 1001 x 603 that was dragged.
        const OrvixSdk::RoomEvent picture =
            m_driver->member(kPresenterUid)->received(OrvixSdk::RoomEventKind::Video).first();
        QCOMPARE(picture.b, uint32_t(OrvixSdk::PICTURE_SCREEN));
        QCOMPARE(QSize(int(picture.c), int(picture.d)), QSize(1004, 604));

        // Cancelling stops the capture, closes the picker, ends publishing and gives all back.
        QTest::mouseClick(select->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_canvas->screenShareSelect());
        QVERIFY(!zf->isScreenCapturing());
        // The picker can be gone before the room has handled the end of publishing, so pending
        // work runs before that is checked.
        ClassroomTest::settle();
        QVERIFY(!zf->isScreenPublished());
        QCOMPARE(returnedStrip, strip);
        QCOMPARE(strip->parentWidget(), m_window.get());
        QVERIFY(m_window->isVisible());
    }

    void chatPanelGoesWithThePicker()
    {
#ifdef VX_TSAN_BUILD
        QSKIP("the chat panel's QML engine runs threads of Qt's own, which the sanitizer cannot see into");
#endif
        VX::classroomFactories().chatPanel = [](QWidget* parent) -> QWidget* { return new VX::PublicChatView(parent); };
        // init() built its canvas before the chat panel factory was set, so window and canvas are
        // made again. The old canvas is destroyed here, and m_canvas is invalid until the
        // assignment below.
        m_window.reset();
        m_window = std::make_unique<QWidget>();
        m_canvas = new CanvasView(VX::ClassModeLive, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        auto* chat = qobject_cast<VX::PublicChatView*>(m_canvas->chatView());
        QVERIFY(chat);
        m_canvas->OnVchStartRecord(OrvixSdk::PICTURE_SCREEN);
        ScreenShareSelectWnd* select = m_canvas->screenShareSelect();
        QVERIFY(select);
        QVERIFY(QTest::qWaitForWindowExposed(select));
        QTest::mouseClick(select->startButton(), Qt::LeftButton);
        // While sharing, the panel is detached into a hidden top-level window. The chat button
        // shows it, and closing the picker puts it back under the class window, hidden.
        QVERIFY(chat->isWindow());
        QVERIFY(!chat->isVisible());
        // A message while it is hidden counts on the picker's chat button.
        select->notifyChatMessage();
        QTest::mouseClick(select->chatButton()->button(), Qt::LeftButton);
        QVERIFY(chat->isVisible());
        select->close();
        QTRY_VERIFY(!m_canvas->screenShareSelect());
        QCOMPARE(chat->parentWidget(), m_window.get());
        QVERIFY(!chat->isVisible());
    }

    void viewing()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        OrvixSdk::IZoneFrame* frame = VX::ZoneFrameWrapper::getInstance()->getZoneFrame();
        // Pictures other than 1 make no view.
        m_canvas->OnVchStartPlay(kPresenterUid, OrvixSdk::PICTURE_CAMERA);
        QVERIFY(!m_canvas->screenShareView());

        // The presenter publishes the screen: the class window plays it, the canvas shows it.
        QCOMPARE(m_driver->setPublishing(kPresenterUid, OrvixSdk::PICTURE_SCREEN, true), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_canvas->screenShareView(), 20000);
        ScreenShareView* view = m_canvas->screenShareView();
        QVERIFY(view->isVisible());
        // The fitting area leaves 50 pixels free on the left and right: 1200 - 2 x 50 = 1100, with
        // the full height of 700.
        QCOMPARE(view->fitRect(), QRect(50, 0, 1100, 700));
        QCOMPARE(frame->StartPlayVideo(kPresenterUid, OrvixSdk::PICTURE_SCREEN), 0);
        // The camera is played as well, so that its picture can arrive at all. Otherwise the empty
        // frame size checked below would say nothing about the view's choice of pictures.
        QCOMPARE(frame->StartPlayVideo(kPresenterUid, OrvixSdk::PICTURE_CAMERA), 0);

        // Camera pictures of the same member never reach the view; the screen's do.
        OrvixSdk::IRoomTransport& presenter = m_driver->member(kPresenterUid)->transport();
        QCOMPARE(presenter.sendVideo(OrvixSdk::PICTURE_CAMERA, 320, 240,
                                     packedPicture(320, 240, OrvixSdk::PICTURE_CAMERA, 60)),
                 0);
        ClassroomTest::settle();
        QCOMPARE(view->frameSize(), QSize(0, 0));
        QCOMPARE(presenter.sendVideo(OrvixSdk::PICTURE_SCREEN, 1280, 720,
                                     packedPicture(1280, 720, OrvixSdk::PICTURE_SCREEN, 90)),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(view->frameSize(), QSize(1280, 720), 20000);
        // 1280 x 720 in 1100 x 700: the width decides, centred.
        QTRY_COMPARE(view->geometry(), QRect(50, 41, 1100, 618));
        // The canvas grows: the view is fitted again.
        m_canvas->resize(1600, 900);
        // The area is now 1500 x 900, but the picture is not enlarged past its own 1280 x 720.
        // Centred, it lies at (1600 - 1280) / 2 = 160 and (900 - 720) / 2 = 90.
        QCOMPARE(view->geometry(), QRect(160, 90, 1280, 720));

        // A second request while the screen shows is refused with a toast.
        m_canvas->requestScreenShare();
        ClassroomTest::settle();
        QVERIFY(toastTexts().contains(ClassroomTest::text("IDS_SCREEN_SHARING")));
        QVERIFY(!OrvixDriver::zoneFrame()->isScreenPublished());
        QVERIFY(!m_canvas->screenShareSelect());

        // Stopping to publish ends the view.
        QPointer<ScreenShareView> guard(view);
        QCOMPARE(m_driver->setPublishing(kPresenterUid, OrvixSdk::PICTURE_SCREEN, false), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_canvas->screenShareView(), 20000);
        QVERIFY(!guard);
    }

    void framesWhileTheGuiStopsAndResets()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        OrvixSdk::ZoneFrame* zf = OrvixDriver::zoneFrame();
        const std::string screen = packedPicture(640, 360, OrvixSdk::PICTURE_SCREEN, 100);
        const std::string camera = packedPicture(320, 180, OrvixSdk::PICTURE_CAMERA, 50);
        // Both values are shared between the pusher thread and the GUI thread, so they are atomic.
        std::atomic<bool> stop{false};
        std::atomic<int> pushed{0};
        // Pictures handed to the remote filters on the library's video thread, without pause.
        std::thread pusher([&] {
            const OrvixSdk::VideoFrame s = frameOf(screen, 640, 360, OrvixSdk::PICTURE_SCREEN);
            const OrvixSdk::VideoFrame c = frameOf(camera, 320, 180, OrvixSdk::PICTURE_CAMERA);
            while (!stop.load()) {
                zf->deliverRemoteVideo(kPresenterUid, OrvixSdk::PICTURE_SCREEN, s);
                zf->deliverRemoteVideo(kPresenterUid, OrvixSdk::PICTURE_CAMERA, c);
                // Waiting for the queue to drain keeps it from growing without bound, and makes
                // each count in pushed stand for a finished pair of pictures.
                zf->waitIdle(5000);
                pushed.fetch_add(1);
            }
        });
        int shown = 0;
        for (int round = 0; round < 30; ++round) {
            m_canvas->OnVchStartPlay(kPresenterUid, OrvixSdk::PICTURE_SCREEN);
            ScreenShareView* view = m_canvas->screenShareView();
            QVERIFY(view);
            const int before = pushed.load();
            // Two more pairs are needed because the first may have begun before the view existed.
            // With before = 10, pair 11 may be an old one, but pair 12 started after the view was
            // there.
            QTRY_VERIFY_WITH_TIMEOUT(pushed.load() > before + 1, 20000);
            if (view->frameSize() == QSize(640, 360))
                ++shown;
            // Even rounds end with a stop notice and odd ones with reset(), 15 of each. Either way
            // the view must be gone on return, while pictures keep coming.
            if (round % 2)
                m_canvas->reset(); // the filter stays: later frames find no view
            else
                m_canvas->OnVchStopPlay(kPresenterUid, OrvixSdk::PICTURE_SCREEN);
            QVERIFY(!m_canvas->screenShareView());
            QCoreApplication::processEvents();
        }
        stop.store(true);
        // The thread uses this function's locals by reference, so it is joined before they go.
        // Nothing is queued after that, and waitIdle() can drain the rest.
        pusher.join();
        QVERIFY(zf->waitIdle(5000));
        QCOMPARE(shown, 30);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TstCanvasScreenShare)
#include "tst_canvasscreenshare.moc"
