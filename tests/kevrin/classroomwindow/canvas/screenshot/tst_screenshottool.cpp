// The screenshot tool over a known desktop: a full-screen backdrop of one colour and a test
// window of another, shown before the tool freezes the screen.

#include "grabsupport.h"
#include "logcapture.h"
#include "mousedrag.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/screenshot/oeamplifier.h"
#include "kevrin/classroomwindow/canvas/screenshot/oerect.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescreen.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescreenshot.h"

#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::Test::LogCapture;

namespace {

// The red channel does the work in magnifierAtTheEdges: 200 here against a limit of 100 there
// tells an enlarged backdrop from a plain dark magnifier. That test also spells this colour out as
// text, so the two change together.
const QColor kBackdrop(200, 40, 40);
const QColor kWindowColour(30, 90, 220);
// Covers x 300 to 699 and y 200 to 449. The tests count on (500, 300) lying inside it and on (100,
// 900) lying outside.
const QRect kWindowRect(300, 200, 400, 250);
// Milliseconds, for a wait that may outlast the default timeout of the QTRY macros.
constexpr int kWait = 20000;

// The sign between width and height comes from the loaded locale table, so the expected texts
// follow the table and need initTestCase to have loaded it.
QString multiply() { return VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MULTIPLY")); }

// Returns the window still hidden; the caller shows it and keeps ownership. It is frameless so
// that its geometry is exactly the coloured area, with no title bar to shift the rectangle the
// tool should detect.
std::unique_ptr<QWidget> colouredWindow(const QRect& rect, const QColor& colour)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setGeometry(rect);
    return window;
}

// Delivers the event straight to the widget, before returning, so results can be compared on the
// next line. The real pointer does not move. The position is local to the target and is mapped to
// global before delivery, while the target still has its old geometry. The held buttons are the
// state after the event.
void send(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// No button is held, so this is a hover and not a step of a drag.
void moveTo(QWidget* target, const QPoint& at) { send(target, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }

// Press and release fall on the same point with no move between them, which sets this apart from a
// drag.
void click(QWidget* target, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    send(target, QEvent::MouseButtonPress, at, button, button);
    send(target, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

// Runs one test function of this program again in a child with extra environment; true
// when it passed.
bool runChild(const QString& function, const QString& name, const QString& value, QByteArray* output)
{
    // A new process is needed because Qt picks its platform plugin and scale factor when the
    // application object is created. The value set here also sends the child down the other branch
    // of the test function, so it does not start a child of its own.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    const bool finished = child.waitForFinished(120000);
    // After the two-minute limit the child is killed and waited for, so that it has ended before
    // its output is read and the QProcess is destroyed.
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    *output = child.readAll();
    // Exit code 0 is not enough, since a skipped test also ends with it. The PASS line must be
    // there too, and its empty brackets match only a function run without a data tag.
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output->contains("PASS   : TstScreenshotTool::" + function.toLatin1() + "()");
}

} // namespace

// Each desktop test opens a fresh tool over the two windows made once in initTestCase, drives it
// with synthetic mouse events and reads its state and signals. Tests that need another platform or
// scale run themselves again in a child process. cleanup closes whatever tool a test left open,
// because a tool still on screen would end up in the next one's desktop picture.
class TstScreenshotTool : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_backdrop;
    // Both windows live as long as the test object and stay null on platforms other than xcb.
    std::unique_ptr<QWidget> m_window;
    // A tool deletes itself after closing, so this pointer turns null by itself; cleanup uses that
    // to tell whether a tool is still there.
    QPointer<OEScreenshot> m_tool;

    // A tool over the current desktop, shown; the test window under (500, 300).
    OEScreenshot* openTool()
    {
        m_tool = new OEScreenshot;
        m_tool->show();
        // On a timeout the caller gets null, but m_tool stays set, so cleanup still closes the
        // tool.
        if (!QTest::qWaitForWindowExposed(m_tool))
            return nullptr;
        return m_tool;
    }

    void grab(QWidget* widget, const QString& name) { VX::Test::saveGrab(widget, VX::Test::grabFolder(), name, 3, 8); }

private slots:
    void initTestCase()
    {
        // Installed before any tool exists, so that nullGrabClosesTheTool can count the log line.
        VX::setLogSink(LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // Without X11 there is no desktop to prepare. The tests that need one skip themselves; the
        // others still run.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // The backdrop comes first and the test window is shown and raised after it, or the
        // backdrop would hide the window to be detected.
        m_backdrop = colouredWindow(QGuiApplication::primaryScreen()->geometry(), kBackdrop);
        m_backdrop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
        m_window = colouredWindow(kWindowRect, kWindowColour);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->raise();
        // An exposed window may not have its pixels on the screen yet, and the tool takes its
        // picture as soon as it opens.
        QTest::qWait(200);
    }

    // Runs before each test function and each data row, so log counts cover one run only.
    void init() { LogCapture::clear(); }

    void cleanup()
    {
        // Also runs after a failed check, which leaves a test function early with its tool still
        // open.
        if (m_tool) {
            m_tool->close();
            // Closing does not delete the tool at once; the wait runs the event loop until it is
            // gone.
            QTRY_VERIFY(!m_tool);
        }
        // The next tool freezes the desktop: it must not hold this one's remains.
        for (QWidget* shown : {m_backdrop.get(), m_window.get()}) {
            if (shown)
                shown->repaint();
        }
        QTest::qWait(50);
    }

    // A click without dragging takes the window under the pointer; confirming sends its
    // picture once, then the tool closes.
    void windowFoundByAClick()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs X11");
        OEScreenshot* tool = openTool();
        QVERIFY(tool);
        // One list fed by both signals shows their order, which two separate spies could not.
        QStringList order;
        connect(tool, &OEScreenshot::gotScreenshot, this, [&order] { order << QStringLiteral("shot"); });
        connect(tool, &OEScreenshot::signalClose, this, [&order] { order << QStringLiteral("close"); });
        QSignalSpy shots(tool, &OEScreenshot::gotScreenshot);
        QSignalSpy found(tool, &OEScreenshot::findChildWind);

        moveTo(tool, QPoint(500, 300));
        // Hovering alone is enough for detection; the click further down only turns the found
        // rectangle into a region.
        QCOMPARE(tool->windowRect(), kWindowRect);
        QVERIFY(!found.isEmpty());
        QCOMPARE(found.last().at(0).toRect(), kWindowRect);
        QCOMPARE(tool->amplifier()->sizeLine(), QStringLiteral("400") + multiply() + QStringLiteral("250"));
        grab(tool, QStringLiteral("screenshottool-window.png"));

        // Off the test window: the backdrop window.
        moveTo(tool, QPoint(100, 900));
        // The point is below the test window, whose last row is 449, so the backdrop is found, and
        // it fills the primary screen.
        QCOMPARE(tool->windowRect(), QGuiApplication::primaryScreen()->geometry());
        // Back over the test window, so that the click takes it and not the backdrop.
        moveTo(tool, QPoint(500, 300));

        click(tool, QPoint(500, 300));
        QVERIFY(tool->screen());
        QCOMPARE(tool->screen()->geometry(), kWindowRect);
        QVERIFY(tool->confirmButton()->isVisible());
        QCOMPARE(tool->confirmButton()->size(), QSize(65, 35));
        // Right-aligned under the region, cancel 10 to the right of confirm.
        QCOMPARE(tool->confirmButton()->pos(), QPoint(kWindowRect.x() + 400 - 140, kWindowRect.bottom() + 1 + 5));
        // The 140 is two widths of 65 and the gap of 10. Confirm stands at x 300 + 400 - 140 = 560
        // and y 449 + 1 + 5 = 455, cancel at x 635, and 635 + 65 = 700 is where the region ends.
        QCOMPARE(tool->cancelButton()->pos(), tool->confirmButton()->pos() + QPoint(75, 0));
        grab(tool, QStringLiteral("screenshottool-region.png"));

        // The raw pointer dangles once the tool has deleted itself; only the guard may be looked
        // at after the confirm.
        QPointer<OEScreenshot> guard(tool);
        tool->confirmButton()->click();
        QTRY_VERIFY(!guard);
        QCOMPARE(order, (QStringList{QStringLiteral("shot"), QStringLiteral("close")}));
        const QImage picture = shots.at(0).at(0).value<QPixmap>().toImage();
        QCOMPARE(picture.size(), kWindowRect.size());
        QCOMPARE(picture.pixelColor(200, 125), kWindowColour);
        // The first and last pixels, here and on the next line, catch a picture shifted by one or
        // one that includes what the overlay draws round the region.
        QCOMPARE(picture.pixelColor(0, 0), kWindowColour);
        QCOMPARE(picture.pixelColor(399, 249), kWindowColour);
    }

    // With a device pixel ratio of 2 nothing is detected and a click picks nothing.
    void noDetectionAtScaleTwo()
    {
        // The parent process only starts the child and judges its output; the checks below run in
        // the child, where the variable is set.
        if (qgetenv("QT_SCALE_FACTOR") != "2") {
            QByteArray output;
            QVERIFY2(runChild(QStringLiteral("noDetectionAtScaleTwo"), QStringLiteral("QT_SCALE_FACTOR"),
                              QStringLiteral("2"), &output),
                     output.constData());
            return;
        }
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs X11");
        // Guards the numbers below, which all assume a factor of exactly 2.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        OEScreenshot* tool = openTool();
        QVERIFY(tool);
        QSignalSpy found(tool, &OEScreenshot::findChildWind);
        moveTo(tool, QPoint(500, 300));
        QVERIFY(found.isEmpty());
        QVERIFY(!tool->windowRect().isValid());
        click(tool, QPoint(500, 300));
        QVERIFY(!tool->screen());
        QVERIFY(!tool->confirmButton()->isVisible());

        // A dragged region is taken in device pixels.
        QSignalSpy shots(tool, &OEScreenshot::gotScreenshot);
        VX::Test::dragWithin(tool, QPoint(400, 250), QPoint(500, 300));
        QVERIFY(tool->screen());
        // Twice the dragged points: (400, 250) becomes (800, 500), and the size 100 by 50 becomes
        // 200 by 100.
        QCOMPARE(tool->screen()->deviceRect(), QRect(800, 500, 200, 100));
        tool->confirmButton()->click();
        QCOMPARE(shots.size(), 1);
        const QImage picture = shots.at(0).at(0).value<QPixmap>().toImage();
        QCOMPARE(picture.size(), QSize(200, 100));
        // The test window covers 600 to 1399 by 400 to 899 in device pixels, so the whole region
        // lies on it.
        QCOMPARE(picture.pixelColor(100, 50), kWindowColour);
    }

    // Without a desktop picture (the offscreen platform) the tool closes by itself: a log
    // line, signalClose, no picture, never shown.
    void nullGrabClosesTheTool()
    {
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            QByteArray output;
            QVERIFY2(runChild(QStringLiteral("nullGrabClosesTheTool"), QStringLiteral("QT_QPA_PLATFORM"),
                              QStringLiteral("offscreen"), &output),
                     output.constData());
            return;
        }
        QPointer<OEScreenshot> tool = new OEScreenshot;
        // The spies are attached after construction and still see signalClose, so the tool must
        // not emit it from its constructor.
        QSignalSpy shots(tool.data(), &OEScreenshot::gotScreenshot);
        QSignalSpy closed(tool.data(), &OEScreenshot::signalClose);
        QVERIFY(!tool->hasDesktop());
        tool->show();
        // The explicit show() must have no effect without a desktop picture.
        QVERIFY(!tool->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!tool, kWait);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(shots.size(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("the desktop cannot be grabbed")), 1);
    }

    // A right click with a region drops the region and keeps the tool; without one it
    // closes the tool with no picture.
    void rightClick()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs X11");
        OEScreenshot* tool = openTool();
        QVERIFY(tool);
        QSignalSpy shots(tool, &OEScreenshot::gotScreenshot);
        QSignalSpy closed(tool, &OEScreenshot::signalClose);
        VX::Test::dragWithin(tool, QPoint(100, 100), QPoint(180, 160));
        QVERIFY(tool->screen());
        // The point is outside the dragged region and the event goes to the tool itself, not to
        // the region's widget.
        click(tool, QPoint(600, 700), Qt::RightButton);
        QVERIFY(!tool->screen());
        QVERIFY(tool->isVisible());
        // The tool is back to choosing: the magnifier shows again and the size label goes with the
        // region.
        QVERIFY(tool->amplifier()->isVisible());
        QVERIFY(!tool->sizeLabel()->isVisible());
        QCOMPARE(closed.size(), 0);

        QPointer<OEScreenshot> guard(tool);
        click(tool, QPoint(600, 700), Qt::RightButton);
        QTRY_VERIFY(!guard);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(shots.size(), 0);
    }

    // The enlarged picture needs 15 pixels left and 11 above the pointer and the whole
    // source area inside; the magnifier flips to stay on the overlay.
    void magnifierAtTheEdges_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("inside") << QPoint(900, 600) << true << QPoint(904, 626);
        // The rows come in pairs around each limit: exactly 15 from the left gives no picture and
        // 16 does, and the same holds for 11 and 12 from the top. The magnifier normally stands 4
        // right of and 26 below the pointer.
        QTest::newRow("15 from the left") << QPoint(15, 300) << false << QPoint(19, 326);
        QTest::newRow("16 from the left") << QPoint(16, 300) << true << QPoint(20, 326);
        QTest::newRow("11 from the top") << QPoint(300, 11) << false << QPoint(304, 37);
        QTest::newRow("12 from the top") << QPoint(300, 12) << true << QPoint(304, 38);
        // 1910 + 4 + 130 is 2044, past the width of 1920, so the magnifier goes to the left of the
        // pointer, at x 1776. The vertical place is worked out on its own and stays below.
        QTest::newRow("right edge") << QPoint(1910, 300) << false << QPoint(1910 - 4 - 130, 326);
        QTest::newRow("bottom edge") << QPoint(300, 1075) << false << QPoint(304, 1075 - 26 - 130);
        // Both directions flip, to (1766, 844), yet the picture stays: flipping depends on the
        // magnifier's size, the picture on the smaller source area.
        QTest::newRow("corner") << QPoint(1900, 1000) << true << QPoint(1900 - 4 - 130, 1000 - 26 - 130);
    }
    void magnifierAtTheEdges()
    {
        QFETCH(QPoint, pointer);
        QFETCH(bool, image);
        QFETCH(QPoint, placed);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs X11");
        OEScreenshot* tool = openTool();
        QVERIFY(tool);
        // The expected places in the data rows hold only for a screen of this size.
        QCOMPARE(tool->size(), QSize(1920, 1080));
        moveTo(tool, pointer);
        OEAmplifier* amplifier = tool->amplifier();
        QCOMPARE(amplifier->size(), QSize(130, 130));
        QCOMPARE(amplifier->pos(), placed);
        QCOMPARE(amplifier->showsImage(), image);
        // Off the cross-hair, inside the frame: the backdrop's colour when enlarged.
        const QImage shown = amplifier->grab().toImage();
        const QColor pixel = shown.pixelColor(20, 20);
        if (image)
            QCOMPARE(pixel, kBackdrop);
        else
            QVERIFY2(pixel.red() < 100, qPrintable(pixel.name()));
        // The colour under the pointer is given even in the rows where no picture is shown. None
        // of the pointers lies on the test window, so it is the backdrop's colour each time.
        QCOMPARE(amplifier->colourLine(), QStringLiteral("RGB:(200,40,40)"));
        if (QTest::currentDataTag() == QLatin1String("inside"))
            grab(amplifier, QStringLiteral("screenshottool-magnifier.png"));
    }

    // The magnifier's two text lines stand whole inside it, the widest colour and a large
    // region included: nothing of them reaches its right edge.
    void magnifierTextFits_data()
    {
        // This test builds the magnifier by itself from made-up pixels, so it needs no desktop and
        // runs on any platform.
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<QSize>("region");
        QTest::newRow("white, whole screen") << QColor(255, 255, 255) << QSize(1920, 1080);
        QTest::newRow("light grey, wide region") << QColor(238, 238, 238) << QSize(12345, 6789);
        QTest::newRow("black, small region") << QColor(0, 0, 0) << QSize(8, 6);
    }

    void magnifierTextFits()
    {
        QFETCH(QColor, pixel);
        QFETCH(QSize, region);
        auto pixels = QSharedPointer<QImage>::create(200, 200, QImage::Format_RGB32);
        pixels->fill(pixel);
        // Made from the same image, so the picture shown and the colour read agree.
        auto desktop = QSharedPointer<QPixmap>::create(QPixmap::fromImage(*pixels));
        QWidget overlay;
        overlay.resize(400, 400);
        // Declared after the overlay and therefore destroyed before it.
        OEAmplifier amplifier(desktop, pixels, &overlay);
        amplifier.onSizeChange(region.width(), region.height());
        amplifier.onPostionChange(60, 60);
        QCOMPARE(amplifier.colourLine(),
                 QStringLiteral("RGB:(%1,%2,%3)").arg(pixel.red()).arg(pixel.green()).arg(pixel.blue()));
        const QFontMetrics metrics(amplifier.lineFont());
        // Six pixels stay free on either side; at a width of 130 a line may take 118.
        for (const QString& line : {amplifier.sizeLine(), amplifier.colourLine()})
            QVERIFY2(6 + metrics.horizontalAdvance(line) <= amplifier.width() - 6, qPrintable(line));
        // Keeps the fit from being reached by shrinking the font until it cannot be read.
        QVERIFY(amplifier.lineFont().pointSizeF() >= 6);

        // In the picture: white text below the enlarged image, none in the last columns.
        const QImage shown = amplifier.grab().toImage();
        // The grabbed image is in device pixels, so the bounds taken from the widget are scaled
        // before they index it.
        const qreal ratio = shown.devicePixelRatio();
        int textPixels = 0;
        int atTheEdge = 0;
        // Two pixels are left out on each side, so that the edge of the enlarged image and the
        // frame do not count as text.
        for (int y = int((amplifier.imageHeight() + 2) * ratio); y < int((amplifier.height() - 2) * ratio); ++y) {
            for (int x = int(2 * ratio); x < int((amplifier.width() - 2) * ratio); ++x) {
                // Text is told from its dark ground by brightness; anything below 160 is taken as
                // background.
                if (qGray(shown.pixel(x, y)) < 160)
                    continue;
                ++textPixels;
                // With a width of 130 and a ratio of 1 these are columns 125 to 127.
                if (x >= int((amplifier.width() - 5) * ratio))
                    ++atTheEdge;
            }
        }
        // Without this, a magnifier that drew no text at all would pass the edge check.
        QVERIFY(textPixels > 50);
        QCOMPARE(atTheEdge, 0);
        if (QTest::currentDataTag() == QLatin1String("light grey, wide region"))
            grab(&amplifier, QStringLiteral("screenshottool-magnifier-text.png"));
    }

    // While dragging: the label shows "w × h" over the region, the magnifier "w×h"; a
    // double click on the region confirms once.
    void sizeTextsAndDoubleClick()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs X11");
        OEScreenshot* tool = openTool();
        QVERIFY(tool);
        QSignalSpy shots(tool, &OEScreenshot::gotScreenshot);
        QSignalSpy closed(tool, &OEScreenshot::signalClose);
        // The press and the move are sent apart, with no release yet, because the texts are
        // checked in the middle of the drag.
        send(tool, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
        send(tool, QEvent::MouseMove, QPoint(300, 220), Qt::NoButton, Qt::LeftButton);
        const QString times = multiply();
        QCOMPARE(tool->sizeLabel()->text(), QStringLiteral("200 %1 120").arg(times));
        QCOMPARE(tool->amplifier()->sizeLine(), QStringLiteral("200") + times + QStringLiteral("120"));
        QVERIFY(tool->sizeLabel()->isVisible());
        // Above the region, its height plus one.
        QCOMPARE(tool->sizeLabel()->pos(), QPoint(100, 100 - tool->sizeLabel()->height() - 1));
        send(tool, QEvent::MouseButtonRelease, QPoint(300, 220), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!tool->amplifier()->isVisible());
        grab(tool, QStringLiteral("screenshottool-dragged.png"));

        QPointer<OEScreenshot> guard(tool);
        OEScreen* region = tool->screen();
        send(region, QEvent::MouseButtonDblClick, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
        // A second double click, now on the tool, must not send another picture. It can be
        // delivered because closing deletes the tool only later, from the event loop.
        send(tool, QEvent::MouseButtonDblClick, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
        QTRY_VERIFY(!guard);
        QCOMPARE(shots.size(), 1);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(shots.at(0).at(0).value<QPixmap>().size(), QSize(200, 120));
    }

    // Handles of the region: dragging the bottom-right corner stretches it, the body moves it.
    void adjustingTheRegion()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs X11");
        OEScreenshot* tool = openTool();
        QVERIFY(tool);
        VX::Test::dragWithin(tool, QPoint(100, 100), QPoint(300, 200));
        OEScreen* region = tool->screen();
        // The end point is not part of the region: from 100 to 300 gives a width of 200.
        QCOMPARE(region->geometry(), QRect(100, 100, 200, 100));
        // Hover near the bottom-right corner, then drag it out by (50, 30).
        moveTo(region, QPoint(198, 98));
        // The hover chooses the handle; the point is two pixels inside the corner, and the drag
        // below uses that choice.
        QCOMPARE(region->handle(), int(OEScreen::BottomRight));
        send(region, QEvent::MouseButtonPress, QPoint(198, 98), Qt::LeftButton, Qt::LeftButton);
        send(region, QEvent::MouseMove, QPoint(250, 130), Qt::NoButton, Qt::LeftButton);
        send(region, QEvent::MouseButtonRelease, QPoint(250, 130), Qt::LeftButton, Qt::NoButton);
        // The corner goes to the pointer and does not keep the two-pixel offset of the press:
        // local (250, 130) gives the size 250 by 130, though the pointer moved by (52, 32).
        QCOMPARE(region->geometry(), QRect(100, 100, 250, 130));
        QCOMPARE(region->deviceRect(), QRect(100, 100, 250, 130));
        // Buttons follow.
        QCOMPARE(tool->confirmButton()->pos(), QPoint(350 - 140, 230 + 5));

        // The body: moved by (40, 20).
        moveTo(region, QPoint(120, 60));
        QCOMPARE(region->handle(), int(OEScreen::Body));
        send(region, QEvent::MouseButtonPress, QPoint(120, 60), Qt::LeftButton, Qt::LeftButton);
        send(region, QEvent::MouseMove, QPoint(160, 80), Qt::NoButton, Qt::LeftButton);
        send(region, QEvent::MouseButtonRelease, QPoint(160, 80), Qt::LeftButton, Qt::NoButton);
        // The body moves by the pointer's own distance, (160 - 120, 80 - 60), and keeps its size.
        QCOMPARE(region->geometry(), QRect(140, 120, 250, 130));
        QCOMPARE(region->deviceRect(), QRect(140, 120, 250, 130));

        // The top edge: up by 20, the bottom stays.
        moveTo(region, QPoint(125, 3));
        QCOMPARE(region->handle(), int(OEScreen::Top));
        send(region, QEvent::MouseButtonPress, QPoint(125, 3), Qt::LeftButton, Qt::LeftButton);
        send(region, QEvent::MouseMove, QPoint(125, -20), Qt::NoButton, Qt::LeftButton);
        send(region, QEvent::MouseButtonRelease, QPoint(125, -20), Qt::LeftButton, Qt::NoButton);
        // The top lands on the pointer, 120 - 20 = 100, though the press was at 3. The bottom
        // stays at 120 + 130 = 250, so the height becomes 150.
        QCOMPARE(region->geometry(), QRect(140, 100, 250, 150));
    }
};

// The class is declared in a source file, so its moc output has to be included here, after the
// declaration.
VX_TEST_MAIN(TstScreenshotTool)
#include "tst_screenshottool.moc"
