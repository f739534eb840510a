// The shared screen under a real X server: a window of a known colour is grabbed,
// turned into I420 and carried by the room to a member playing picture 1.

#include "orvixdriver.h"
#include "orvixeventrecorder.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/screengrabber.h"
#include "sdk/orvix/zoneframe.h"

#include <QtTest>
#include <QWidget>

#include <mutex>

using namespace OrvixSdk;
using VX::Test::OrvixDriver;
using VX::Test::OrvixEventRecorder;

namespace {

constexpr uint32_t kRoom = 515;
constexpr uint32_t kPresenter = 1000;
constexpr uint32_t kViewer = 4000;

// Holds plain numbers and no pointers into the frame's planes, so an entry stays usable after the
// callback has returned.
struct Seen {
    uint32_t uid;
    int stream;
    int width;
    int height;
    int y, u, v; // at the centre
};

// Collects one sample for each picture played. The mutex allows pictures to be delivered on
// another thread while the test polls seen().
class ScreenFilter : public IRemoteVideoFilter {
public:
    void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& f) override
    {
        const int cx = f.width / 2, cy = f.height / 2;
        // The chroma planes have half the width and height, so the centre is halved again for
        // them: in a 400 x 300 picture luma is read at column 200, row 150 and chroma at column
        // 100, row 75. Rows are stepped by stride, because a plane's rows may be longer than the
        // picture is wide.
        Seen s{uid, stream, f.width, f.height, f.y_plane[cy * f.y_stride + cx],
               f.u_plane[(cy / 2) * f.u_stride + cx / 2], f.v_plane[(cy / 2) * f.v_stride + cx / 2]};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen << s;
    }
    // Returns a copy made under the lock, so the caller can look through it while more pictures
    // arrive.
    QList<Seen> seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    QList<Seen> m_seen;
};

RoomParam param(uint32_t uid)
{
    RoomParam p;
    p.uid = uid;
    p.room_id = kRoom;
    p.course_id = "course-screen";
    p.course_name = "Screen";
    p.connection_string = "conn";
    p.nick_name = "member";
    return p;
}

// A solid, frameless window at a known place (no window manager runs under Xvfb).
std::unique_ptr<QWidget> showPatch(const QRect& geometry, const QColor& colour)
{
    // The caller owns the window, and it leaves the screen when the pointer is destroyed, so it
    // has to be kept for as long as the screen is grabbed. Without a frame the geometry set below
    // is exactly the coloured area.
    auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setGeometry(geometry);
    w->show();
    return w;
}

} // namespace

// Each test, and each data row, starts with a fresh driver and a presenter who is already in the
// room. Viewers are added by the tests that need them.
class TstScreenCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<OrvixDriver> m_driver;
    OrvixEventRecorder m_events;
    // Made by create_zone_frame() in init() and released through destroy_zone_frame() in
    // cleanup(), so it is valid only between the two.
    IZoneFrame* m_frame = nullptr;

private slots:
    // The identities are set before anyone enters. EnterRoom() returning OK is not yet the end of
    // entering, so the test body waits until the first ink sync event has arrived.
    void init()
    {
        m_driver = std::make_unique<OrvixDriver>(kRoom);
        m_driver->setIdentity(kPresenter, IDENTITY_TEACHER);
        m_driver->setIdentity(kViewer, IDENTITY_STUDENT);
        m_events.clear();
        m_frame = create_zone_frame();
        QCOMPARE(m_frame->Init(&m_events, nullptr, &m_events, 1), int(RESULT_OK));
        QCOMPARE(m_frame->EnterRoom(param(kPresenter)), int(RESULT_OK));
        QVERIFY(m_events.waitFor("on_graph_sync_data", 10000));
    }

    // The frame goes first, while the driver it was talking to still exists.
    void cleanup()
    {
        destroy_zone_frame();
        m_driver.reset();
    }

    void grabbedRectangleArrivesAsI420_data()
    {
        QTest::addColumn<QRect>("capture");
        QTest::addColumn<QSize>("arrives");
        // Each rectangle's centre must fall inside the red patch, which covers x 100 to 1199 and y
        // 80 to 779. Here it is (320, 250), for the whole screen (960, 540) and for the strip
        // (960, 400).
        QTest::newRow("inside the patch") << QRect(120, 100, 400, 300) << QSize(400, 300);
        QTest::newRow("whole screen, shrunk") << QRect(0, 0, 1920, 1080) << QSize(1280, 720);
        // The width sets the scale: 1920 to 1280 is two thirds, and 400 * 2 / 3 = 266.67 is cut to
        // the even height 266.
        QTest::newRow("wide strip, shrunk to the width") << QRect(0, 200, 1920, 400) << QSize(1280, 266);
    }

    void grabbedRectangleArrivesAsI420()
    {
        QFETCH(QRect, capture);
        QFETCH(QSize, arrives);
        // Pure red fills everything the rectangles' centres can fall on.
        auto patch = showPatch(QRect(100, 80, 1100, 700), QColor(255, 0, 0));
        // The grab reads what is really on the screen, so the patch has to be shown before the
        // capture starts.
        QVERIFY(QTest::qWaitForWindowExposed(patch.get()));
        QCoreApplication::processEvents();

        // A second member in the same process, built directly because create_zone_frame() already
        // serves the presenter.
        ZoneFrame viewer;
        OrvixEventRecorder viewerEvents;
        QCOMPARE(viewer.Init(&viewerEvents, nullptr, &viewerEvents, 1), int(RESULT_OK));
        QCOMPARE(viewer.EnterRoom(param(kViewer)), int(RESULT_OK));
        QVERIFY(viewerEvents.waitFor("on_graph_sync_data", 10000));
        ScreenFilter played;
        QCOMPARE(viewer.AddRemoteVideoFilter(&played), int(RESULT_OK));
        QCOMPARE(viewer.StartPlayVideo(kPresenter, PICTURE_SCREEN), int(RESULT_OK));

        ZoneFrame* zf = OrvixDriver::zoneFrame();
        QCOMPARE(m_frame->StartVchRecord(PICTURE_SCREEN), int(RESULT_OK));
        // Publishing finishes some time after StartVchRecord() has returned, hence the polling
        // before the capture starts.
        QTRY_VERIFY_WITH_TIMEOUT(zf->isScreenPublished(), 10000);
        const Rect rect{capture.x(), capture.y(), capture.width(), capture.height()};
        QCOMPARE(m_frame->StartScreenCapture(rect), int(RESULT_OK));
        QVERIFY(zf->isScreenCapturing());

        // Two pictures and not one, to show that the grabbing goes on by itself after the first.
        QTRY_VERIFY_WITH_TIMEOUT(played.seen().size() >= 2, 20000);
        const Seen first = played.seen().first();
        QCOMPARE(first.uid, kPresenter);
        QCOMPARE(first.stream, int(PICTURE_SCREEN));
        QCOMPARE(QSize(first.width, first.height), arrives);
        // BT.601 red: Y 82, U 90, V 240.
        QVERIFY2(qAbs(first.y - 82) <= 3 && qAbs(first.u - 90) <= 3 && qAbs(first.v - 240) <= 3,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(first.y).arg(first.u).arg(first.v)));

        // Stopped, the grabbing thread is gone: the count holds still.
        QCOMPARE(m_frame->StopScreenCapture(), int(RESULT_OK));
        QVERIFY(!zf->isScreenCapturing());
        const uint64_t stopped = zf->capturedScreenFrames();
        // Three intervals are long enough for a grabber that was still running to raise the count.
        QTest::qWait(3 * ZoneFrame::kScreenIntervalMs);
        QCOMPARE(zf->capturedScreenFrames(), stopped);
        QCOMPARE(m_frame->StopVchRecord(PICTURE_SCREEN), int(RESULT_OK));
        // The filter and the recorder were declared after the viewer and are destroyed before it,
        // so the viewer is shut down here while both still exist.
        viewer.Uninit();
    }

    void picturesStayHomeUntilPublished()
    {
        ZoneFrame* zf = OrvixDriver::zoneFrame();
        QCOMPARE(m_driver->join(kViewer + 1, IDENTITY_STUDENT), int(RESULT_OK));
        QCOMPARE(m_frame->StartScreenCapture(Rect{0, 0, 200, 120}), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(zf->capturedScreenFrames() >= 3, 20000);
        // An empty list proves something only once the room has finished its pending work, so the
        // check waits for that. At least three pictures have been grabbed by then.
        QVERIFY(OrvixDriver::waitIdle());
        QVERIFY(m_driver->member(kViewer + 1)->received(RoomEventKind::Video).isEmpty());
        // The capture is already running, so publishing alone must be enough to let the pictures
        // out.
        QCOMPARE(m_frame->StartVchRecord(PICTURE_SCREEN), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->member(kViewer + 1)->received(RoomEventKind::Video).isEmpty(), 20000);
        const RoomEvent ev = m_driver->member(kViewer + 1)->received(RoomEventKind::Video).first();
        QCOMPARE(ev.b, uint32_t(PICTURE_SCREEN));
        QCOMPARE(QSize(int(ev.c), int(ev.d)), QSize(200, 120));
        // Leaving the room ends the capture.
        QCOMPARE(m_frame->LeaveRoom(), int(RESULT_OK));
        QVERIFY(!zf->isScreenCapturing());
    }

    // The rows separate two answers: a rectangle of an impossible shape is an invalid parameter,
    // while a well-formed one that the screen cannot serve is denied. On the 1920 x 1080 screen,
    // 1800 + 200 and 1000 + 100 both run past the edge.
    void refusedCaptures_data()
    {
        QTest::addColumn<QRect>("capture");
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("result");
        QTest::newRow("no display") << QRect(0, 0, 400, 300) << false << int(RESULT_REQUEST_DENIED);
        QTest::newRow("past the right edge") << QRect(1800, 0, 200, 100) << true << int(RESULT_REQUEST_DENIED);
        QTest::newRow("past the bottom edge") << QRect(0, 1000, 200, 100) << true << int(RESULT_REQUEST_DENIED);
        QTest::newRow("negative origin") << QRect(-4, 0, 200, 100) << true << int(RESULT_REQUEST_DENIED);
        QTest::newRow("width not a multiple of 4") << QRect(0, 0, 201, 100) << true << int(RESULT_INVALID_PARAM);
        QTest::newRow("empty") << QRect(0, 0, 0, 100) << true << int(RESULT_INVALID_PARAM);
    }

    void refusedCaptures()
    {
        QFETCH(QRect, capture);
        QFETCH(bool, display);
        QFETCH(int, result);
        const QByteArray saved = qgetenv("DISPLAY");
        if (!display)
            qunsetenv("DISPLAY");
        const int rc = m_frame->StartScreenCapture(Rect{capture.x(), capture.y(), capture.width(), capture.height()});
        // Restored before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the later tests without a display.
        qputenv("DISPLAY", saved);
        QCOMPARE(rc, result);
        QVERIFY(!OrvixDriver::zoneFrame()->isScreenCapturing());
        QCOMPARE(OrvixDriver::zoneFrame()->capturedScreenFrames(), uint64_t(0));
    }

    void pictureSizes_data()
    {
        QTest::addColumn<QSize>("rect");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("small stays") << QSize(1004, 604) << QSize(1004, 604);
        QTest::newRow("720p stays") << QSize(1280, 720) << QSize(1280, 720);
        QTest::newRow("1080p") << QSize(1920, 1080) << QSize(1280, 720);
        // The height sets the scale: 800 * 720 / 1080 = 533.3, cut to 532. Pictures that fit
        // within 1280 x 720 are left as they are.
        QTest::newRow("tall") << QSize(800, 1080) << QSize(532, 720);
        QTest::newRow("4:3 screen") << QSize(1600, 1200) << QSize(960, 720);
    }

    void pictureSizes()
    {
        QFETCH(QSize, rect);
        QFETCH(QSize, picture);
        int w = 0, h = 0;
        ScreenGrabber::pictureSize(rect.width(), rect.height(), &w, &h);
        QCOMPARE(QSize(w, h), picture);
    }
};

// The test shows a QWidget, which needs the application object this macro creates before any test
// runs.
QTEST_MAIN(TstScreenCapture)
#include "tst_screencapture.moc"
