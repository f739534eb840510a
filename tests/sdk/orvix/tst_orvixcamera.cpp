// The room library's camera: the test camera's pictures on the camera test, a GStreamer source
// standing in for a listed camera (its size, rate and its end), mirroring of the local picture
// (not of what the room gets), and beautifying through the facegloss filters where an OpenGL
// context opens (under Xvfb) and its absence where none does.
#include "orvixdriver.h"
#include "librarylog.h"
#include "orvixeventrecorder.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/zoneframe.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace OrvixSdk;
using VX::Test::captureLog;
using VX::Test::logged;
using VX::Test::loggedLines;
using VX::Test::OrvixEventRecorder;

namespace {

// One local picture with its planes packed.
struct Picture {
    unsigned char stream = 0;
    int width = 0;
    int height = 0;
    QByteArray y, u, v;
    // As the filter was handed it: the chroma rows' stride, and whether the frame held copies of
    // its planes or was lent the picture where it was made.
    int uStride = 0;
    bool lent = false;

    QByteArray yRow(int row) const { return y.mid(row * width, width); }
    QByteArray uRow(int row) const { return u.mid(row * (width / 2), width / 2); }
    // The upper three fifths of each plane: the colour bars of the test pattern, which stand
    // still (below them it has moving noise).
    QByteArray yBars() const { return y.left(width * (height * 3 / 5)); }
    QByteArray uBars() const { return u.left(width / 2 * (height / 2 * 3 / 5)); }
    QByteArray vBars() const { return v.left(width / 2 * (height / 2 * 3 / 5)); }
};

QByteArray reversed(QByteArray bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

QByteArray packedPlane(const unsigned char* plane, int stride, int width, int rows)
{
    QByteArray out;
    for (int r = 0; r < rows; ++r)
        out.append(reinterpret_cast<const char*>(plane + size_t(r) * stride), width);
    return out;
}

// The last picture a filter was handed on the library's thread, and how many came.
class KeptPictures {
public:
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    Picture last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = Picture();
        m_count = 0;
    }

protected:
    void keep(const Picture& p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = p;
        ++m_count;
    }

private:
    mutable std::mutex m_mutex;
    Picture m_last;
    int m_count = 0;
};

class LocalFilter : public ILocalVideoFilter, public KeptPictures {
public:
    void on_local_video(unsigned char stream, const VideoFrame* f) override
    {
        Picture p;
        p.stream = stream;
        p.width = f->width;
        p.height = f->height;
        p.y = packedPlane(f->y_plane, f->y_stride, f->width, f->height);
        p.u = packedPlane(f->u_plane, f->u_stride, f->width / 2, f->height / 2);
        p.v = packedPlane(f->v_plane, f->v_stride, f->width / 2, f->height / 2);
        p.uStride = f->u_stride;
        p.lent = !f->ownsPlanes();
        keep(p);
    }
    // The first picture after the ones seen so far.
    Picture next(int timeoutMs = 5000) const
    {
        const int seen = count();
        QElapsedTimer clock;
        clock.start();
        while (count() <= seen && clock.elapsed() < VX::Test::scaledTimeout(timeoutMs))
            QTest::qWait(10);
        return count() > seen ? last() : Picture();
    }
};

class RemoteFilter : public IRemoteVideoFilter, public KeptPictures {
public:
    void on_remote_video(unsigned int, unsigned char stream, const VideoFrame& f) override
    {
        if (stream != PICTURE_CAMERA)
            return;
        Picture p;
        p.width = f.width;
        p.height = f.height;
        p.y = packedPlane(f.y_plane, f.y_stride, f.width, f.height);
        keep(p);
    }
};

// Mean absolute difference of two planes of one size; -1 when their sizes differ.
double meanDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / a.size();
}

const char kStandIn[] = "Stand-in camera";

} // namespace

class TstOrvixCamera : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<OrvixEventRecorder> m_events;
    ZoneFrame* m_frame = nullptr;
    LocalFilter m_local;

    // The stand-in camera listed and chosen, its pictures from `description`.
    void useStandIn(const QString& description)
    {
        m_frame->addDevice(DeviceKind::Camera, kStandIn);
        const std::string wanted = description.toStdString();
        ZoneFrame::setCameraSourceFactory(
            [wanted](const std::string& camera) { return camera == kStandIn ? wanted : std::string(); });
        QCOMPARE(m_frame->SelectCamera(kStandIn, int(std::strlen(kStandIn))), int(RESULT_OK));
    }

private slots:
    void init()
    {
        qputenv("VX_TEST_CAMERA", "1");
        m_events = std::make_unique<OrvixEventRecorder>();
        m_frame = static_cast<ZoneFrame*>(create_zone_frame());
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        m_local.reset();
        QCOMPARE(m_frame->AddLocalVideoFilter(&m_local), int(RESULT_OK));
    }

    void cleanup()
    {
        destroy_zone_frame();
        ZoneFrame::setCameraSourceFactory(ZoneFrame::CameraSourceFactory());
        m_events.reset();
        qunsetenv("VX_TEST_CAMERA");
        VX::Test::clearLog();
    }

    // The camera test runs the test camera's pictures to the local filters; stopping the test
    // stops them unless the class captures the camera too.
    void cameraTestRunsThePictures_data()
    {
        QTest::addColumn<bool>("classCaptures");
        QTest::addColumn<QSize>("size");
        QTest::newRow("test alone, no size set") << false << QSize(640, 360);
        QTest::newRow("class captures") << true << QSize(320, 240);
    }

    void cameraTestRunsThePictures()
    {
        QFETCH(bool, classCaptures);
        QFETCH(QSize, size);
        const QByteArray name = ZoneFrame::kTestCameraName;
        QCOMPARE(m_frame->SelectCamera(name.constData(), name.size()), int(RESULT_OK));
        QVERIFY(!m_frame->isCameraRunning());
        if (classCaptures)
            QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, size.width(), size.height()}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        QVERIFY(m_frame->isCameraRunning());
        const Picture first = m_local.next();
        QCOMPARE(QSize(first.width, first.height), size);
        QCOMPARE(int(first.stream), int(PICTURE_CAMERA));
        QVERIFY(first.lent);
        // The generated picture moves.
        QTRY_VERIFY(m_local.last().y != first.y);

        QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
        QCOMPARE(m_frame->isCameraRunning(), classCaptures);
        QVERIFY(m_frame->waitIdle(5000));
        const int atStop = m_local.count();
        QTest::qWait(4 * ZoneFrame::kCameraIntervalMs);
        if (classCaptures) {
            QVERIFY(m_local.count() > atStop);
            QCOMPARE(m_frame->StopCameraCapture(), int(RESULT_OK));
            QVERIFY(!m_frame->isCameraRunning());
            QVERIFY(m_frame->waitIdle(5000));
            const int atCaptureStop = m_local.count();
            QTest::qWait(4 * ZoneFrame::kCameraIntervalMs);
            QCOMPARE(m_local.count(), atCaptureStop);
        } else {
            QCOMPARE(m_local.count(), atStop);
        }
    }

    // A listed camera's pictures come through GStreamer: I420 at the local size, a new size on
    // the next pictures, never more than 15 a second.
    void standInCameraFollowsTheLocalSize()
    {
        useStandIn(QStringLiteral("videotestsrc is-live=true pattern=ball ! capsfilter "
                                  "caps=\"video/x-raw,width=800,height=600,framerate=30/1\""));
        QCOMPARE(m_frame->SetLocalVideoSize(Rect {0, 0, 320, 180}), int(RESULT_OK));
        QVERIFY2(m_frame->StartCameraTest() == RESULT_OK, qPrintable(logged()));
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= 2, 10000);
        QCOMPARE(QSize(m_local.last().width, m_local.last().height), QSize(320, 180));
        QVERIFY2(loggedLines().filter(QStringLiteral("camera started: Stand-in camera")).size() == 1,
            qPrintable(logged()));

        QCOMPARE(m_frame->SetLocalVideoSize(Rect {0, 0, 160, 120}), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_local.last().width == 160, 5000);
        QCOMPARE(m_local.last().height, 120);

        QElapsedTimer clock;
        clock.start();
        const int before = m_local.count();
        QTest::qWait(2000);
        const int made = m_local.count() - before;
        QVERIFY2(made > 0 && made <= 15 * clock.elapsed() / 1000 + 3,
            qPrintable(QStringLiteral("%1 pictures in %2 ms").arg(made).arg(clock.elapsed())));

        QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
        QVERIFY(!m_frame->isCameraRunning());
        QVERIFY(m_frame->waitIdle(5000));
        const int atStop = m_local.count();
        QTest::qWait(300);
        QCOMPARE(m_local.count(), atStop);
    }

    // Another camera chosen while the pictures run: they come from it from then on.
    void choosingAnotherCameraSwitchesThePictures()
    {
        const QByteArray testCamera = ZoneFrame::kTestCameraName;
        QCOMPARE(m_frame->SelectCamera(testCamera.constData(), testCamera.size()), int(RESULT_OK));
        QCOMPARE(m_frame->SetLocalVideoSize(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        QVERIFY(m_local.next().width == 320);
        QVERIFY(loggedLines().filter(QStringLiteral("camera started")).isEmpty());

        useStandIn(QStringLiteral("videotestsrc is-live=true pattern=smpte"));
        QVERIFY(m_frame->isCameraRunning());
        QTRY_VERIFY2_WITH_TIMEOUT(loggedLines().filter(QStringLiteral("camera started: Stand-in camera")).size() == 1,
            qPrintable(logged()), 10000);
        // The generated picture moves from one picture to the next; the bars stand still.
        QTRY_VERIFY_WITH_TIMEOUT(m_local.last().yBars() == m_local.next().yBars(), 10000);
        QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
        QVERIFY(!m_frame->isCameraRunning());
    }

    // The class's small size, whose chroma rows GStreamer pads (90 bytes in rows of 92): the
    // filter is lent the captured picture as GStreamer made it, padding and all (no copy on the
    // way), and its rows read right, every row of a colour bar like the first.
    void paddedRowsArePacked()
    {
        useStandIn(QStringLiteral("videotestsrc is-live=true pattern=smpte"));
        QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, 180, 136}), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= 2, 10000);
        const Picture p = m_local.last();
        QCOMPARE(QSize(p.width, p.height), QSize(180, 136));
        QCOMPARE(p.uStride, 92);
        QVERIFY(p.lent);
        QCOMPARE(p.u.size(), 90 * 68);
        QVERIFY(p.yRow(0) != reversed(p.yRow(0)));
        for (int row = 1; row < 136 * 3 / 5; ++row)
            QVERIFY2(p.yRow(row) == p.yRow(0), qPrintable(QString::number(row)));
        for (int row = 1; row < 68 * 3 / 5; ++row)
            QVERIFY2(p.uRow(row) == p.uRow(0), qPrintable(QString::number(row)));
        QCOMPARE(m_frame->StopCameraCapture(), int(RESULT_OK));
    }

    // A camera that does not open (it opens away from the caller, who is answered at once)
    // undoes the capture and the test with a clear line; one that stops while in use stops the
    // capture likewise; nothing crashes.
    void cameraFailures_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("line");
        QTest::newRow("no such device") << QStringLiteral("v4l2src device=/dev/vx-no-camera") << false
                                        << QStringLiteral("camera does not start: ");
        QTest::newRow("no such element") << QStringLiteral("vxnosuchsource") << false
                                         << QStringLiteral("camera does not start: ");
        QTest::newRow("ends while in use") << QStringLiteral("videotestsrc is-live=true num-buffers=8") << true
                                           << QStringLiteral("ended; the camera stops");
    }

    void cameraFailures()
    {
        QFETCH(QString, description);
        QFETCH(bool, opens);
        QFETCH(QString, line);
        useStandIn(description);
        QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        QTRY_VERIFY2_WITH_TIMEOUT(loggedLines().filter(line).size() >= 1, qPrintable(logged()), 10000);
        QTRY_VERIFY(!m_frame->isCameraRunning());
        QVERIFY(!m_frame->isCameraCapturing());
        if (opens)
            QVERIFY(m_local.count() >= 1);
        else
            QCOMPARE(m_local.count(), 0);
        QVERIFY(m_frame->waitIdle(5000));
        const int atStop = m_local.count();
        QTest::qWait(300);
        QCOMPARE(m_local.count(), atStop);
        // The next start opens the camera anew.
        ZoneFrame::setCameraSourceFactory([](const std::string&) { return std::string("videotestsrc is-live=true"); });
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() > atStop, 10000);
        QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
    }

    // A camera slow to open (here its stand-in is described slowly: the open of a real camera
    // loads GStreamer, lists the devices and starts the device) opens away from the caller:
    // its event loop goes on turning meanwhile, for the test and for the class.
    void cameraOpensAwayFromTheCaller_data()
    {
        QTest::addColumn<bool>("classCaptures");
        QTest::newRow("camera test") << false;
        QTest::newRow("class captures") << true;
    }

    void cameraOpensAwayFromTheCaller()
    {
        QFETCH(bool, classCaptures);
        constexpr int kOpenMs = 1500;
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> asked {0};
        std::atomic<bool> askedOnCaller {false};
        m_frame->addDevice(DeviceKind::Camera, kStandIn);
        QCOMPARE(m_frame->SelectCamera(kStandIn, int(std::strlen(kStandIn))), int(RESULT_OK));
        ZoneFrame::setCameraSourceFactory([&](const std::string& camera) {
            if (camera != kStandIn)
                return std::string();
            askedOnCaller = askedOnCaller || std::this_thread::get_id() == caller;
            ++asked;
            std::this_thread::sleep_for(std::chrono::milliseconds(kOpenMs));
            return std::string("videotestsrc is-live=true");
        });
        // The largest pause between two turns of this thread's event loop.
        QElapsedTimer clock;
        qint64 lastTurn = 0;
        qint64 largestPause = 0;
        QTimer turns;
        turns.setInterval(10);
        connect(&turns, &QTimer::timeout, this, [&] {
            largestPause = std::max(largestPause, clock.elapsed() - lastTurn);
            lastTurn = clock.elapsed();
        });
        clock.start();
        turns.start();
        if (classCaptures)
            QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, 320, 240}), int(RESULT_OK));
        else
            QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        QVERIFY(m_frame->isCameraRunning());
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= 1, 10000 + kOpenMs);
        const qint64 opened = clock.elapsed();
        turns.stop();
        largestPause = std::max(largestPause, clock.elapsed() - lastTurn);
        QCOMPARE(asked.load(), 1);
        QVERIFY2(opened >= kOpenMs && largestPause < opened / 3,
            qPrintable(QStringLiteral("opened after %1 ms, the loop paused %2 ms at most").arg(opened).arg(largestPause)));
        QVERIFY(!askedOnCaller);
        if (classCaptures)
            QCOMPARE(m_frame->StopCameraCapture(), int(RESULT_OK));
        else
            QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
        QVERIFY(!m_frame->isCameraRunning());
    }

    // Cameras not listed yet when the class captures are listed as the camera opens, away from
    // the caller, who is answered at once; with none there, the capture is undone with a line.
    void captureBeforeTheCamerasAreListed_data()
    {
        QTest::addColumn<bool>("testCamera");
        QTest::newRow("the test camera") << true;
        QTest::newRow("no camera") << false;
    }

    void captureBeforeTheCamerasAreListed()
    {
        QFETCH(bool, testCamera);
        if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
            QSKIP("this machine has video devices");
        m_frame->Uninit();
        if (!testCamera)
            qunsetenv("VX_TEST_CAMERA");
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        QCOMPARE(m_frame->AddLocalVideoFilter(&m_local), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, 320, 240}), int(RESULT_OK));
        if (testCamera) {
            QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= 2, 10000);
            QVERIFY(m_frame->isCameraCapturing());
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(loggedLines().filter(QStringLiteral("no camera: nothing is captured")).size() == 1,
                qPrintable(logged()), 10000);
            QTRY_VERIFY(!m_frame->isCameraRunning());
            QVERIFY(!m_frame->isCameraCapturing());
            QCOMPARE(m_local.count(), 0);
        }
        QCOMPARE(m_frame->GetCameraCount(), testCamera ? 1 : 0);
        QCOMPARE(m_frame->StopCameraCapture(), int(RESULT_OK));
        QVERIFY(!m_frame->isCameraRunning());
    }

    // The camera in use taken away: another camera there takes over (here the test camera); the
    // last one taken away, the pictures stop, with a line, and the class no longer captures.
    void cameraGoneWhileInUse()
    {
        useStandIn(QStringLiteral("videotestsrc is-live=true"));
        QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= 2, 10000);
        m_frame->removeDevice(DeviceKind::Camera, kStandIn);
        QVERIFY(m_frame->isCameraRunning());
        QVERIFY(m_frame->isCameraCapturing());
        QVERIFY2(logged().contains(QLatin1String("the camera \"Stand-in camera\" is gone; another takes over")),
            qPrintable(logged()));
        const int atSwitch = m_local.count();
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() > atSwitch + 2, 10000);
        QCOMPARE(m_frame->GetCameraCount(), 1);

        m_frame->removeDevice(DeviceKind::Camera, ZoneFrame::kTestCameraName);
        QVERIFY(!m_frame->isCameraRunning());
        QVERIFY(!m_frame->isCameraCapturing());
        const QString gone = QStringLiteral("the camera \"%1\" is gone; the camera stops")
                                 .arg(QString::fromLatin1(ZoneFrame::kTestCameraName));
        QVERIFY2(loggedLines().filter(gone).size() == 1, qPrintable(logged()));
        QVERIFY(m_frame->waitIdle(5000));
        const int atStop = m_local.count();
        QTest::qWait(300);
        QCOMPARE(m_local.count(), atStop);
        QCOMPARE(m_frame->GetCameraCount(), 0);
    }

    // Mirroring flips the local picture left for right, exactly, and back.
    void mirrorFlipsTheLocalPicture()
    {
        // Colour bars: nothing like their own mirror image.
        useStandIn(QStringLiteral("videotestsrc is-live=true pattern=smpte"));
        QCOMPARE(m_frame->SetLocalVideoSize(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        const Picture plain = m_local.next(10000);
        QCOMPARE(plain.width, 320);
        QVERIFY(plain.yRow(40) != reversed(plain.yRow(40)));

        QCOMPARE(m_frame->SetFaceMirror(true), int(RESULT_OK));
        QTRY_VERIFY(m_local.last().yRow(40) != plain.yRow(40));
        const Picture mirrored = m_local.next();
        for (int row : {0, 40, 100, 143})
            QCOMPARE(mirrored.yRow(row), reversed(plain.yRow(row)));
        for (int row : {0, 20, 50, 71})
            QCOMPARE(mirrored.uRow(row), reversed(plain.uRow(row)));

        QCOMPARE(m_frame->SetFaceMirror(false), int(RESULT_OK));
        QTRY_VERIFY(m_local.last().yBars() == plain.yBars());
        QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
    }

    // What the room sends is the camera's picture as it is: the mirror is the member's own.
    void mirrorStaysLocal()
    {
        constexpr uint32_t kRoom = 5150, kTeacher = 1000, kViewer = 4000;
        // In a room of the test driver.
        m_frame->Uninit();
        VX::Test::OrvixDriver driver(kRoom);
        QCOMPARE(m_frame->Init(m_events.get(), captureLog, m_events.get(), 1), int(RESULT_OK));
        // Out of the driver's room before the driver goes, however the test ends.
        const auto leave = qScopeGuard([this] { m_frame->Uninit(); });
        QCOMPARE(m_frame->AddLocalVideoFilter(&m_local), int(RESULT_OK));
        useStandIn(QStringLiteral("videotestsrc is-live=true pattern=smpte"));
        RoomParam param;
        param.uid = kTeacher;
        param.room_id = kRoom;
        param.course_id = "course-1";
        param.connection_string = "conn-1";
        param.nick_name = "Teacher";
        driver.setIdentity(kTeacher, IDENTITY_TEACHER); // published from entry on
        QCOMPARE(m_frame->EnterRoom(param), int(RESULT_OK));
        QVERIFY(m_events->waitFor("on_graph_sync_data", 5000));
        ZoneFrame viewer;
        OrvixEventRecorder viewerEvents;
        QCOMPARE(viewer.Init(&viewerEvents, nullptr, &viewerEvents, 1), int(RESULT_OK));
        param.uid = kViewer;
        param.nick_name = "Viewer";
        QCOMPARE(viewer.EnterRoom(param), int(RESULT_OK));
        QVERIFY(viewerEvents.waitFor("on_graph_sync_data", 5000));
        RemoteFilter played;
        QCOMPARE(viewer.AddRemoteVideoFilter(&played), int(RESULT_OK));
        QCOMPARE(viewer.StartPlayVideo(kTeacher, PICTURE_CAMERA), int(RESULT_OK));

        QCOMPARE(m_frame->SetFaceMirror(true), int(RESULT_OK));
        QCOMPARE(m_frame->SetLocalVideoSize(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraCapture(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QVERIFY(m_frame->isCameraPublished());
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= 3 && played.count() >= 3, 10000);
        const Picture mine = m_local.last();
        const Picture theirs = played.last();
        QCOMPARE(QSize(theirs.width, theirs.height), QSize(320, 240));
        // Near enough for a coded picture, and far from the mirrored one.
        for (int row : {10, 60, 120}) {
            const double asSent = meanDifference(theirs.yRow(row), reversed(mine.yRow(row)));
            const double asShown = meanDifference(theirs.yRow(row), mine.yRow(row));
            QVERIFY2(asSent >= 0 && asSent < 8 && asShown > 30,
                qPrintable(QStringLiteral("row %1: %2 against %3").arg(row).arg(asSent).arg(asShown)));
        }
        QCOMPARE(m_frame->StopCameraCapture(), int(RESULT_OK));
    }

    // Beautifying changes the picture where an OpenGL context opens; where none does the
    // picture goes as it is, the switch is kept, and that is said once.
    void beautifying_data()
    {
        QTest::addColumn<bool>("withDisplay");
        QTest::newRow("OpenGL through the display") << true;
        QTest::newRow("no display, no OpenGL") << false;
    }

    void beautifying()
    {
        QFETCH(bool, withDisplay);
        const QByteArray display = qgetenv("DISPLAY");
        if (withDisplay && display.isEmpty())
            QSKIP("no X display here");
        if (!withDisplay)
            qunsetenv("DISPLAY");
        const auto restore = qScopeGuard([display] {
            if (!display.isEmpty())
                qputenv("DISPLAY", display);
        });
        useStandIn(QStringLiteral("videotestsrc is-live=true pattern=smpte"));
        QCOMPARE(m_frame->SetLocalVideoSize(Rect {0, 0, 320, 240}), int(RESULT_OK));
        QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
        const Picture plain = m_local.next(10000);
        QCOMPARE(plain.width, 320);

        QCOMPARE(m_frame->SetBeautyEnabled(true), int(RESULT_OK));
        // Past the first beautified pictures, whatever came in between.
        const int switched = m_local.count();
        QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= switched + 10, 20000);
        const Picture after = m_local.last();
        QCOMPARE(after.width, plain.width);
        const QStringList offLines = loggedLines().filter(QStringLiteral("beautifying is off"));
        if (withDisplay) {
            QVERIFY2(offLines.isEmpty(), qPrintable(offLines.join('\n')));
            const double changed = meanDifference(plain.yBars(), after.yBars())
                + meanDifference(plain.uBars(), after.uBars()) + meanDifference(plain.vBars(), after.vBars());
            QVERIFY2(changed > 2.0, qPrintable(QString::number(changed)));
        } else {
            QCOMPARE(after.yBars(), plain.yBars());
            QCOMPARE(after.uBars(), plain.uBars());
            QCOMPARE(after.vBars(), plain.vBars());
            QCOMPARE(offLines.size(), 1);
            QVERIFY(m_frame->isBeautyEnabled());
            // Still once after the camera starts again.
            QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
            QCOMPARE(m_frame->StartCameraTest(), int(RESULT_OK));
            const int again = m_local.count();
            QTRY_VERIFY_WITH_TIMEOUT(m_local.count() >= again + 5, 10000);
            QCOMPARE(loggedLines().filter(QStringLiteral("beautifying is off")).size(), 1);
        }
        QCOMPARE(m_frame->SetBeautyEnabled(false), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_local.last().yBars() == plain.yBars(), 5000);
        QCOMPARE(m_frame->StopCameraTest(), int(RESULT_OK));
    }
};

VX_TEST_CORE_MAIN(TstOrvixCamera)
#include "tst_orvixcamera.moc"
