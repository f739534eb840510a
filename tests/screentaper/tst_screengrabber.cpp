/*
 * Tests CScreenX11Grabber on a real X display, where a window of colour bars fills the screen and
 * gives each column a known colour. A test registers a PictureCollector, sets rectangle and rate
 * while the grabber is stopped, starts it and waits for pictures. These arrive on the grab thread,
 * so the collector guards its data with a mutex, and a test must stop the grabber before its
 * collector goes out of scope. Other tests cover refused settings, a missing display and a server
 * that ends during capture.
 */
#include "colourbarswindow.h"
#include "screentaperlog.h"
#include "screenx11grabber.h"
#include "recorderlog.h"
#include "testenvironment.h"

#include <QtTest>

#include <chrono>
#include <mutex>

#include <xcb/xcb.h>

using namespace MediaFileRecorder;
using VX::Test::RecorderLog;
using VX::Test::ColourBarsWindow;

namespace {

// Keeps a copy of the latest picture and the time of every delivery.
class PictureCollector : public IScreenGrabberDataCb {
public:
    void OnScreenData(const uint8_t* pixels, const VideoFormat* format) override
    {
        // Wraps the grabber's buffer without copying, taking rows as exactly width * 4 bytes. The
        // deep copy below is what may be kept, because the buffer is the grabber's again once this
        // returns.
        const QImage view(pixels, format->width, format->height, format->width * 4,
                          QImage::Format_ARGB32);
        std::lock_guard<std::mutex> guard(m_lock);
        m_latest = view.copy();
        m_format = *format;
        // The steady clock does not jump when the system time is set, so gaps cannot come out
        // negative.
        m_times.push_back(std::chrono::steady_clock::now());
    }
    int count() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return int(m_times.size());
    }
    QImage latest() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_latest;
    }
    VideoFormat format() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_format;
    }
    // Gaps between deliveries, in ms.
    QVector<double> gaps() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        QVector<double> out;
        // Starting at 1 gives one gap fewer than deliveries, and none at all for zero or one,
        // without size() - 1 wrapping round.
        for (size_t i = 1; i < m_times.size(); ++i)
            out << std::chrono::duration<double, std::milli>(m_times[i] - m_times[i - 1]).count();
        return out;
    }
    // Time from `start` to the last delivery, in ms.
    double spanSince(std::chrono::steady_clock::time_point start) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_times.empty() ? 0.0
                               : std::chrono::duration<double, std::milli>(m_times.back() - start).count();
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_times.clear();
        m_latest = QImage();
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_lock;
    QImage m_latest;
    VideoFormat m_format{0, 0, 0};
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

// Must differ from the bar colours, because pointer() takes any pixel of exactly this colour to be
// part of the pointer.
const QRgb kPointerColour = qRgb(255, 128, 0);
const int kPointerSize = 16;
const QPoint kHotSpot(8, 8);

// Filled with one opaque colour, so each of its 16 * 16 = 256 pixels can be recognised without
// regard to blending.
QCursor orangeSquare()
{
    QPixmap pixmap(kPointerSize, kPointerSize);
    pixmap.fill(QColor(kPointerColour));
    return QCursor(pixmap, kHotSpot.x(), kHotSpot.y());
}

// Waits for the grabber's next picture after now.
QImage nextPicture(PictureCollector& collector)
{
    // Waits for two more pictures, not one: the first may already have been in the making when
    // this was called, the second was begun afterwards. On a timeout the image is null, which
    // callers notice by isNull() or by its size.
    const int seen = collector.count();
    if (!QTest::qWaitFor([&] { return collector.count() >= seen + 2; }, VX::Test::scaledTimeout(5000)))
        return QImage();
    return collector.latest();
}

bool displayAnswers(const QByteArray& name)
{
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately and the object is released in both cases.
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

} // namespace

class TestScreenGrabber : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void defaults();
    void colourBars_data();
    void colourBars();
    void pointer_data();
    void pointer();
    void rates_data();
    void rates();
    void refusedRates_data();
    void refusedRates();
    void setCaptureRectWhileStarted();
    void addDataCbTwice();
    void rectangleOffScreen_data();
    void rectangleOffScreen();
    void noDisplay();
    void displayLost();

private:
    ColourBarsWindow* m_window = nullptr;
};

void TestScreenGrabber::initTestCase()
{
    SetLogCallback(RecorderLog::collect);
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs under Xvfb");
    // Placed at the origin and as large as the screen, so window and screen coordinates agree and
    // colourAt can be given a screen column.
    m_window = new ColourBarsWindow(QRect(0, 0, 1920, 1080));
    // The cursor belongs to the window: the orange square shows wherever the pointer is over the
    // bars.
    m_window->setCursor(orangeSquare());
    m_window->show();
    // Without this wait the first pictures could show a screen on which the bars are not yet
    // painted.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestScreenGrabber::cleanupTestCase()
{
    delete m_window;
    SetLogCallback(nullptr);
}

// With the hot spot at 8, 8 the square covers rows 692 to 707 here. colourBars() samples rows 0,
// 540 and 1079 of the whole screen and so misses it.
void TestScreenGrabber::init()
{
    // The pointer rests where no test looks unless it moves it.
    QCursor::setPos(1915, 700);
    RecorderLog::clear();
}

void TestScreenGrabber::defaults()
{
    CScreenX11Grabber grabber;
    int rect[4];
    grabber.CaptureRect(rect);
    // A new grabber starts with the whole screen as left, right, top, bottom.
    QCOMPARE(QVector<int>(rect, rect + 4), (QVector<int>{0, 1920, 0, 1080}));
    QCOMPARE(grabber.FrameRate(), 15);
    QCOMPARE(grabber.StopGrab(), -1);
}

void TestScreenGrabber::colourBars_data()
{
    QTest::addColumn<QRect>("area");
    QTest::newRow("whole screen") << QRect(0, 0, 1920, 1080);
    QTest::newRow("part across a bar edge") << QRect(100, 50, 640, 480);
    // 333 pixels make rows of 1332 bytes. Any padding at the row ends would shift the bars further
    // with each row.
    QTest::newRow("odd width") << QRect(237, 11, 333, 101);
}

void TestScreenGrabber::colourBars()
{
    QFETCH(QRect, area);
    CScreenX11Grabber grabber;
    PictureCollector collector;
    QCOMPARE(grabber.AddDataCb(&collector), 0);
    // Right and bottom lie one past the last pixel, as in 100 + 640 = 740. QRect::right() would
    // give 739 and lose a column.
    const int rect[4] = {area.left(), area.left() + area.width(), area.top(),
                         area.top() + area.height()};
    QCOMPARE(grabber.SetCaptureRect(rect), 0);
    QCOMPARE(grabber.SetFrameRate(30), 0);
    QCOMPARE(grabber.StartGrab(), 0);
    QVERIFY(grabber.IsStarted());
    const QImage picture = nextPicture(collector);
    QCOMPARE(grabber.StopGrab(), 0);
    QVERIFY(!picture.isNull());
    const VideoFormat format = collector.format();
    QCOMPARE(format.width, area.width());
    QCOMPARE(format.height, area.height());
    QCOMPARE(format.pixel_format, 4);
    // Every column shows its bar, opaque.
    for (int x = 0; x < picture.width(); ++x) {
        const QRgb expected = m_window->colourAt(area.left() + x).rgb();
        for (int y : {0, picture.height() / 2, picture.height() - 1}) {
            const QRgb got = picture.pixel(x, y);
            // The bar colour is compared with its alpha forced to 0xFF, so a picture with the
            // right colours but a zero alpha byte fails.
            if (got != (expected | 0xFF000000u))
                QFAIL(qPrintable(QString("(%1, %2): %3, not %4").arg(x).arg(y).arg(got, 8, 16).arg(expected, 8, 16)));
        }
    }
}

void TestScreenGrabber::pointer_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("inside") << QRect(0, 0, 1920, 1080) << QPoint(500, 400) << true;
    // 739 = 100 + 640 - 1 and 529 = 50 + 480 - 1, the last pixel inside the area.
    QTest::newRow("last column and row") << QRect(100, 50, 640, 480) << QPoint(739, 529) << true;
    // 740 is one past the last column, yet the pointer is still drawn: for this purpose the right
    // and bottom edges count as inside.
    QTest::newRow("on the right edge") << QRect(100, 50, 640, 480) << QPoint(740, 300) << true;
    QTest::newRow("on the bottom edge") << QRect(100, 50, 640, 480) << QPoint(300, 530) << true;
    QTest::newRow("top-left corner") << QRect(100, 50, 640, 480) << QPoint(100, 50) << true;
    // The square would begin at 745 - 8 = 737 and cover columns 737 to 739 of the area, but the
    // hot spot is outside, so none of it is drawn.
    QTest::newRow("outside, image reaching in") << QRect(100, 50, 640, 480) << QPoint(745, 300) << false;
}

void TestScreenGrabber::pointer()
{
    QFETCH(QRect, area);
    QFETCH(QPoint, position);
    QFETCH(bool, drawn);
    QCursor::setPos(position);
    // The server moves the pointer in its own time; grabbing earlier could catch it at its resting
    // place.
    QTRY_COMPARE(QCursor::pos(), position);
    CScreenX11Grabber grabber;
    PictureCollector collector;
    grabber.AddDataCb(&collector);
    const int rect[4] = {area.left(), area.left() + area.width(), area.top(),
                         area.top() + area.height()};
    grabber.SetCaptureRect(rect);
    grabber.SetFrameRate(30);
    QCOMPARE(grabber.StartGrab(), 0);
    const QImage picture = nextPicture(collector);
    grabber.StopGrab();
    QVERIFY(!picture.isNull());

    // The hot spot lies on the position: the square starts 8 pixels up and left.
    const QRect square(position - kHotSpot - area.topLeft(), QSize(kPointerSize, kPointerSize));
    // For position 740, 300 in the area at 100, 50 the square starts at 632, 242 in the picture.
    // Clipped at 640 columns, 8 * 16 = 128 orange pixels remain to be counted.
    const QRect visible = square & QRect(QPoint(0, 0), picture.size());
    int orange = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == (kPointerColour | 0xFF000000u)) {
                ++orange;
                QVERIFY2(visible.contains(x, y), qPrintable(QString("stray pointer pixel at %1, %2").arg(x).arg(y)));
            }
        }
    }
    QCOMPARE(orange, drawn ? visible.width() * visible.height() : 0);
    // Keeps a row from passing emptily: drawn with nothing visible would expect 0 pixels and find
    // 0.
    QVERIFY(!drawn || !visible.isEmpty());
}

void TestScreenGrabber::rates_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("interval");
    // The whole milliseconds of 1000 / rate: 66.7 becomes 66 and 33.3 becomes 33.
    QTest::newRow("15") << 15 << 66.0;
    QTest::newRow("30") << 30 << 33.0;
}

void TestScreenGrabber::rates()
{
    QFETCH(int, rate);
    QFETCH(double, interval);
    CScreenX11Grabber grabber;
    PictureCollector collector;
    grabber.AddDataCb(&collector);
    const int rect[4] = {0, 64, 0, 64};
    grabber.SetCaptureRect(rect);
    QCOMPARE(grabber.SetFrameRate(rate), 0);
    // Read before the start, so the measured span includes all of the first interval.
    const auto started = std::chrono::steady_clock::now();
    QCOMPARE(grabber.StartGrab(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(collector.count() >= 25, 5000);
    // Stopped before measuring, so that count, gaps and span below describe the same set of
    // pictures.
    grabber.StopGrab();
    // Pictures are taken at most at the rate: counted from the start, a late picture only
    // lets the next ones catch up to their times, never run ahead of them.
    const QVector<double> gaps = collector.gaps();
    // For 25 pictures at 15 a second this is 24 * 66 = 1584 ms. The check below lets them be 3 ms
    // early in total, not 3 ms each.
    const double earliest = (collector.count() - 1) * interval;
    QVERIFY2(collector.spanSince(started) >= earliest - 3, qPrintable(QString::number(collector.spanSince(started))));
    const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
    // Slower only as far as a sanitized build's slowdown goes.
    QVERIFY2(mean < 2 * interval * VX::Test::timeFactor, qPrintable(QString::number(mean)));
}

void TestScreenGrabber::refusedRates_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
}

void TestScreenGrabber::refusedRates()
{
    QFETCH(int, rate);
    CScreenX11Grabber grabber;
    QCOMPARE(grabber.SetFrameRate(20), 0);
    // A refused rate must leave the earlier 20 in place, which is checked both by the getter and
    // by the pacing below.
    QCOMPARE(grabber.SetFrameRate(rate), -1);
    QCOMPARE(grabber.FrameRate(), 20);
    QVERIFY(RecorderLog::contains("frame rate not right"));
    // The rate in force still paces the pictures.
    PictureCollector collector;
    grabber.AddDataCb(&collector);
    const int rect[4] = {0, 32, 0, 32};
    grabber.SetCaptureRect(rect);
    const auto started = std::chrono::steady_clock::now();
    QCOMPARE(grabber.StartGrab(), 0);
    QTRY_VERIFY(collector.count() >= 6);
    QCOMPARE(grabber.StopGrab(), 0);
    // 1000 / 20 = 50 ms apart: six pictures need at least 5 * 50 - 3 = 247 ms.
    QVERIFY(collector.spanSince(started) >= (collector.count() - 1) * 50.0 - 3);
}

void TestScreenGrabber::setCaptureRectWhileStarted()
{
    CScreenX11Grabber grabber;
    PictureCollector collector;
    grabber.AddDataCb(&collector);
    const int first[4] = {0, 200, 0, 100};
    const int second[4] = {0, 400, 0, 300};
    QCOMPARE(grabber.SetCaptureRect(first), 0);
    QCOMPARE(grabber.StartGrab(), 0);
    QCOMPARE(grabber.StartGrab(), -1);
    QVERIFY(RecorderLog::contains("CScreenX11Grabber: Already started"));
    // While pictures are being taken, neither rectangle nor rate can be changed. The picture size
    // below confirms that the first rectangle is still in force.
    QCOMPARE(grabber.SetCaptureRect(second), -1);
    QCOMPARE(grabber.SetFrameRate(5), -1);
    QCOMPARE(grabber.SetCaptureRect(nullptr), -1);
    QCOMPARE(nextPicture(collector).size(), QSize(200, 100));
    QCOMPARE(grabber.StopGrab(), 0);
    QCOMPARE(grabber.StopGrab(), -1);
    // Stopped, it takes the new rectangle for the next start.
    QCOMPARE(grabber.SetCaptureRect(second), 0);
    QCOMPARE(grabber.StartGrab(), 0);
    QCOMPARE(nextPicture(collector).size(), QSize(400, 300));
    // Stopped before the collector goes: the grab thread still hands it pictures otherwise.
    QCOMPARE(grabber.StopGrab(), 0);
}

void TestScreenGrabber::addDataCbTwice()
{
    CScreenX11Grabber grabber;
    PictureCollector twice, once;
    QCOMPARE(grabber.AddDataCb(&twice), 0);
    // The refusal matters for the counts: a receiver entered twice would get each picture twice
    // and end with double the count of the other.
    QCOMPARE(grabber.AddDataCb(&twice), -1);
    QCOMPARE(grabber.AddDataCb(&once), 0);
    QCOMPARE(grabber.AddDataCb(nullptr), -1);
    const int rect[4] = {0, 32, 0, 32};
    grabber.SetCaptureRect(rect);
    grabber.SetFrameRate(60);
    QCOMPARE(grabber.StartGrab(), 0);
    QTRY_VERIFY(once.count() >= 5);
    QCOMPARE(grabber.StopGrab(), 0);
    // Compared after the stop, when no delivery can fall between the two reads.
    QCOMPARE(twice.count(), once.count());
    QCOMPARE(grabber.RemoveDataCb(&once), 0);
    QCOMPARE(grabber.RemoveDataCb(&once), -1);
}

void TestScreenGrabber::rectangleOffScreen_data()
{
    QTest::addColumn<QVector<int>>("rect");
    // 2000 is beyond the 1920 columns of the screen, as 1100 in the next row is beyond its 1080
    // rows. One edge outside is enough for a refusal; the area is not clipped.
    QTest::newRow("past the right") << QVector<int>{1800, 2000, 0, 100};
    QTest::newRow("past the bottom") << QVector<int>{0, 100, 1000, 1100};
    QTest::newRow("left of the screen") << QVector<int>{-10, 100, 0, 100};
    QTest::newRow("above the screen") << QVector<int>{0, 100, -1, 100};
    QTest::newRow("empty") << QVector<int>{100, 100, 0, 100};
    QTest::newRow("upside down") << QVector<int>{0, 100, 100, 0};
    QTest::newRow("wholly off") << QVector<int>{5000, 5100, 0, 100};
}

void TestScreenGrabber::rectangleOffScreen()
{
    QFETCH(QVector<int>, rect);
    CScreenX11Grabber grabber;
    // Accepted at this point: the rectangle is held against the screen only in StartGrab.
    QCOMPARE(grabber.SetCaptureRect(rect.constData()), 0);
    QCOMPARE(grabber.StartGrab(), -1);
    QVERIFY(!grabber.IsStarted());
    QVERIFY(RecorderLog::contains("capture rect not"));
    QCOMPARE(grabber.StopGrab(), -1);
}

void TestScreenGrabber::noDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    for (const char* value : {":4711", ""}) {
        qputenv("DISPLAY", value);
        CScreenX11Grabber grabber;
        int rect[4];
        grabber.CaptureRect(rect);
        QCOMPARE(rect[1], 0); // no screen to measure
        const int area[4] = {0, 100, 0, 100};
        // A proper rectangle, so that the start fails for want of a display and not because the
        // area is empty.
        grabber.SetCaptureRect(area);
        QCOMPARE(grabber.StartGrab(), -1);
        QVERIFY(!grabber.IsStarted());
    }
    qputenv("DISPLAY", display);
    QVERIFY(RecorderLog::contains("open display failed"));
}

void TestScreenGrabber::displayLost()
{
    // A display of our own that goes away while pictures are taken.
    QProcess server;
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output, where it is read below. With -noreset it does not reset when the probing connection
    // of displayAnswers, its last client, closes.
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QByteArray number = server.readLine().trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(displayAnswers(":" + number), 10000);
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":" + number);
    CScreenX11Grabber grabber;
    PictureCollector collector;
    grabber.AddDataCb(&collector);
    grabber.SetFrameRate(60);
    // The result is kept and checked after DISPLAY is put back, so a failed start does not leave
    // later tests pointing at this server.
    const int started = grabber.StartGrab();
    qputenv("DISPLAY", display);
    QVERIFY2(started == 0, qPrintable(RecorderLog::lines().join('\n') + " display " + number));
    QTRY_VERIFY(collector.count() >= 2);
    // No rectangle was set, so 320 is this server's full width and shows that the pictures do not
    // come from the 1920 wide screen.
    QCOMPARE(collector.format().width, 320);
    server.terminate();
    QVERIFY(server.waitForFinished());
    QTRY_VERIFY(RecorderLog::contains("display lost"));
    const int count = collector.count();
    // At 60 a second, 50 ms would bring about three more pictures if the grabber were still
    // delivering.
    QTest::qWait(50);
    QCOMPARE(collector.count(), count);
    // Still here, and the grabber stops and frees as usual.
    QCOMPARE(grabber.StopGrab(), 0);
}

VX_TEST_MAIN(TestScreenGrabber)
#include "tst_screengrabber.moc"
