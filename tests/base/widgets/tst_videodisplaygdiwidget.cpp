/*
 * Feeds I420 test frames to a video widget and checks the pixels it paints, the sizes it scales to
 * and how often it works. A frame goes in through setFrame(), on the GUI thread or another one, is
 * scaled to the render size if needed, and is painted later by the GUI thread. Counters for
 * scaling and allocation, event filters and a signal spy show that work is shared between frames.
 * Tests that look at pixels show the widget and wait for it first, because until then it has no
 * size to scale to.
 */
#include "base/widgets/video/videodisplaygdiwidget.h"

#include "i420testframe.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using VX::VideoDisplayGDIWidget;

namespace {

void feed(VideoDisplayGDIWidget& w, const I420TestFrame& f)
{
    // Runs wholly on the calling thread, so the threaded tests use it as it is from their video
    // threads.
    w.setFrame(f.pointers, f.strides, f.width, f.height);
}

I420TestFrame quadrants(int w, int h)
{
    // The colours go top left, top right, bottom left, bottom right. As all four differ, a
    // mirrored or rotated picture fails the checks.
    return I420TestFrame(w, h, I420TestFrame::red(), I420TestFrame::green(), I420TestFrame::blue(),
                         I420TestFrame::white());
}

I420TestFrame plain(I420TestFrame::Yuv colour)
{
    // One colour all over, so the pixel a test samples does not depend on scaling or on its exact
    // place.
    return I420TestFrame(160, 120, colour, colour, colour, colour);
}

// Counts the events of one type that reach the objects it watches.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type counted)
        : type(counted)
    {
    }
    const QEvent::Type type;
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == type;
        // Returning false lets the event go on to its receiver, so counting changes nothing in the
        // behaviour under test.
        return false;
    }
};

} // namespace

class TestVideoDisplayGDIWidget : public QObject {
    Q_OBJECT
private slots:
    void paintsConvertedColours_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QSize>("widgetSize");
        QTest::newRow("same size, no scaling") << QSize(320, 240) << QSize(320, 240);
        QTest::newRow("scaled down") << QSize(320, 240) << QSize(160, 120);
        QTest::newRow("scaled up") << QSize(320, 240) << QSize(640, 480);
        QTest::newRow("stretched") << QSize(320, 240) << QSize(400, 100);
        // With odd sizes the chroma planes round up: 161 luma columns need 81 chroma columns, and
        // 99 rows need 50.
        QTest::newRow("odd frame") << QSize(161, 99) << QSize(300, 200);
    }

    void paintsConvertedColours()
    {
        QFETCH(QSize, frameSize);
        QFETCH(QSize, widgetSize);

        VideoDisplayGDIWidget w(nullptr);
        w.resize(widgetSize);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const I420TestFrame frame = quadrants(frameSize.width(), frameSize.height());
        feed(w, frame);
        QCOMPARE(w.frameSize(), frameSize);
        QCOMPARE(w.scaledSize(), widgetSize);
        // A frame of the widget's own size is used as it is and not counted as scaled, though
        // scaledSize() still reports the size.
        QCOMPARE(w.scaleCount(), frameSize == widgetSize ? 0 : 1);

        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.size(), widgetSize);
        // The samples below are taken in the middle of each quadrant, for 320 by 240 at (80, 60),
        // away from the seams where scaling blends neighbouring colours.
        const int W = widgetSize.width();
        const int H = widgetSize.height();
        // Not mirrored, not rotated: the first row and first sample are at the top left.
        QVERIFY2(closeColour(shot.pixelColor(W / 4, H / 4), Qt::red, 6),
                 qPrintable(shot.pixelColor(W / 4, H / 4).name()));
        QVERIFY(closeColour(shot.pixelColor(3 * W / 4, H / 4), Qt::green, 6));
        QVERIFY(closeColour(shot.pixelColor(W / 4, 3 * H / 4), Qt::blue, 6));
        QVERIFY(closeColour(shot.pixelColor(3 * W / 4, 3 * H / 4), Qt::white, 6));
        // Rounded corners: the outermost pixel is not painted, one radius in it is.
        QVERIFY(!closeColour(shot.pixelColor(0, 0), Qt::red, 60));
        QVERIFY(closeColour(shot.pixelColor(6, 6), Qt::red, 6));
        QVERIFY(!closeColour(shot.pixelColor(W - 1, H - 1), Qt::white, 3));

        // Opaque inside its rounded corners, scaled or not: drawn alone, onto nothing, it
        // leaves no pixel for what lies under it to show through.
        QImage alone(widgetSize, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        // Empty render flags leave out the window background and the children, so only what the
        // widget paints itself reaches the transparent image.
        w.render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
        // One more than the radius of 6, which keeps the antialiased pixels of the curve out of
        // the check.
        const int corner = 7;
        int lowest = 255;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // A pixel counts as a corner only when it is near a vertical and a horizontal edge
                // at once, so the straight edges are still checked.
                const bool inCorner = (x < corner || x >= W - corner) && (y < corner || y >= H - corner);
                if (!inCorner)
                    lowest = qMin(lowest, qAlpha(alone.pixel(x, y)));
            }
        }
        QCOMPARE(lowest, 255);
    }

    void cornersShowWhatLiesUnder_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<QSize>("hint");
        // The colour under the widget told it: none, before the picture or after it.
        QTest::addColumn<QString>("backdrop");
        for (const char* backdrop : {"none", "before", "after"}) {
            // A default QSize is no hint, so the frame matches the render size and the corners
            // must come out right without any scaling.
            QTest::addRow("frame as large as the widget, backdrop %s", backdrop)
                << QSize(160, 120) << QSize(160, 120) << QSize() << backdrop;
            QTest::addRow("scaled to the widget, backdrop %s", backdrop)
                << QSize(320, 240) << QSize(180, 135) << QSize(180, 135) << backdrop;
            // Here the picture is kept at 320 by 240 and shrunk to 160 by 120 only when painted,
            // so the corner radius must hold in widget pixels, not in picture pixels.
            QTest::addRow("render size above the widget, backdrop %s", backdrop)
                << QSize(320, 240) << QSize(160, 120) << QSize(320, 240) << backdrop;
        }
    }

    // The picture fills the widget to its edges; in the rounded corners what lies under it
    // shows through exactly as an antialiased rounded clip of radius 6 lets it. Told that colour
    // as its backdrop, the widget draws the corners itself onto it and is opaque: it looks the
    // same, and drawn alone it covers every pixel with that colour in its corners.
    void cornersShowWhatLiesUnder()
    {
        QFETCH(QSize, frameSize);
        QFETCH(QSize, widgetSize);
        QFETCH(QSize, hint);
        QFETCH(QString, backdrop);

        // Unlike all four quadrant colours, so a corner pixel shows how much of it comes from
        // below.
        const QColor under(200, 40, 160);
        QWidget parent;
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, under);
        parent.setPalette(palette);
        parent.resize(widgetSize + QSize(20, 20));
        auto* w = new VideoDisplayGDIWidget(&parent);
        // Keeps Qt from filling a background for the widget itself; without it, the corners could
        // show that fill instead of the parent.
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setRenderSizeHint(hint);
        w->setGeometry(QRect(QPoint(10, 10), widgetSize));
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        if (backdrop == QLatin1String("before"))
            w->setCornerBackdrop(under);
        feed(*w, quadrants(frameSize.width(), frameSize.height()));
        // No frame follows this call, so the picture already held must take on the new corner
        // colour.
        if (backdrop == QLatin1String("after"))
            w->setCornerBackdrop(under);
        // The attribute tells Qt that nothing beneath has to be painted first. That holds only
        // with a backdrop, because otherwise the parent must show through in the corners.
        QCOMPARE(w->testAttribute(Qt::WA_OpaquePaintEvent), backdrop != QLatin1String("none"));
        if (backdrop != QLatin1String("none")) {
            QImage alone(widgetSize, QImage::Format_ARGB32_Premultiplied);
            alone.fill(Qt::transparent);
            w->render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
            QCOMPARE(alone.pixelColor(0, 0), under);
            QCOMPARE(alone.pixelColor(widgetSize.width() - 1, widgetSize.height() - 1), under);
            int lowest = 255;
            for (int y = 0; y < alone.height(); ++y) {
                for (int x = 0; x < alone.width(); ++x)
                    lowest = qMin(lowest, qAlpha(alone.pixel(x, y)));
            }
            QCOMPARE(lowest, 255);
        }
        // The parent is grabbed, not the widget, since only that includes what lies underneath.
        // The copy is cut to the widget's place, so (0, 0) is its corner again.
        const QImage shot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(w->geometry());

        const int W = widgetSize.width();
        const int H = widgetSize.height();
        // Colours are read back from the shot rather than taken as pure ones. Conversion rounding
        // then drops out of the comparison, and the tolerance of 3 covers the corners alone.
        const QColor quadrant[4] = {shot.pixelColor(W / 4, H / 4), shot.pixelColor(3 * W / 4, H / 4),
                                    shot.pixelColor(W / 4, 3 * H / 4), shot.pixelColor(3 * W / 4, 3 * H / 4)};
        QVERIFY(closeColour(quadrant[0], Qt::red, 8));
        QVERIFY(closeColour(quadrant[3], Qt::white, 8));
        // Edges away from the corners: the picture.
        QVERIFY(closeColour(shot.pixelColor(W / 4, 0), quadrant[0], 3));
        QVERIFY(closeColour(shot.pixelColor(0, H / 4), quadrant[0], 3));
        QVERIFY(closeColour(shot.pixelColor(W - 1, H / 4), quadrant[1], 3));
        QVERIFY(closeColour(shot.pixelColor(3 * W / 4, H - 1), quadrant[3], 3));

        // The same picture drawn through the clip onto the same colour.
        QImage flat(widgetSize, QImage::Format_RGB32);
        QPainter fill(&flat);
        fill.fillRect(0, 0, W / 2, H / 2, quadrant[0]);
        // Subtracting the half instead of doubling it covers odd sizes too: a height of 135 splits
        // into 67 and 68 rows.
        fill.fillRect(W / 2, 0, W - W / 2, H / 2, quadrant[1]);
        fill.fillRect(0, H / 2, W / 2, H - H / 2, quadrant[2]);
        fill.fillRect(W / 2, H / 2, W - W / 2, H - H / 2, quadrant[3]);
        // The painter has to finish before its image is drawn into another one.
        fill.end();
        QImage expected(widgetSize, QImage::Format_RGB32);
        expected.fill(under);
        QPainter clip(&expected);
        clip.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath outline;
        // AbsoluteSize makes the radii pixels; relative ones would change with the size of the
        // widget.
        outline.addRoundedRect(QRectF(0, 0, W, H), 6, 6, Qt::AbsoluteSize);
        clip.setClipPath(outline);
        clip.drawImage(0, 0, flat);
        clip.end();

        const int r = 6;
        // Four squares of 6 by 6 pixels: with a width of 160 the right-hand ones start at 154 and
        // end at 159.
        for (const QPoint& origin : {QPoint(0, 0), QPoint(W - r, 0), QPoint(0, H - r), QPoint(W - r, H - r)}) {
            for (int y = 0; y < r; ++y) {
                for (int x = 0; x < r; ++x) {
                    const QPoint p = origin + QPoint(x, y);
                    QVERIFY2(closeColour(shot.pixelColor(p), expected.pixelColor(p), 3),
                             qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                            .arg(p.x()).arg(p.y())
                                            .arg(shot.pixelColor(p).name(), expected.pixelColor(p).name())));
                }
            }
        }
        // The outermost pixel must match exactly. Its innermost point (1, 1) is about 7.07 from
        // the arc's centre at (6, 6), beyond the radius, so no part of the picture touches it.
        QCOMPARE(shot.pixelColor(0, 0), under);
        QCOMPARE(shot.pixelColor(W - 1, H - 1), under);
    }

    void renderSizeFollowsHint_data()
    {
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<QSize>("renderSize");
        QTest::newRow("smaller than hint") << QSize(320, 240) << QSize(160, 120) << QSize(320, 240);
        // The hint counts as a whole or not at all: a widget of 400 by 100 renders at just that
        // size, not at 400 by 240.
        QTest::newRow("wider than hint") << QSize(320, 240) << QSize(400, 100) << QSize(400, 100);
        QTest::newRow("equal to hint") << QSize(320, 240) << QSize(320, 240) << QSize(320, 240);
        QTest::newRow("no hint") << QSize() << QSize(160, 120) << QSize(160, 120);
    }

    void renderSizeFollowsHint()
    {
        QFETCH(QSize, hint);
        QFETCH(QSize, widgetSize);
        QFETCH(QSize, renderSize);

        VideoDisplayGDIWidget w(nullptr);
        w.setRenderSizeHint(hint);
        QCOMPARE(w.renderSizeHint(), hint);
        w.resize(widgetSize);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        feed(w, quadrants(640, 480));
        QCOMPARE(w.scaledSize(), renderSize);
        const QImage shot = w.grab().toImage();
        // The grab has the size of the widget even when the picture is kept larger, so the sample
        // points follow widgetSize and not renderSize.
        QVERIFY(closeColour(shot.pixelColor(widgetSize.width() / 4, widgetSize.height() / 4),
                            Qt::red, 8));
        QVERIFY(closeColour(shot.pixelColor(3 * widgetSize.width() / 4, 3 * widgetSize.height() / 4),
                            Qt::white, 8));
    }

    void buffersReusedUntilSizesChange()
    {
        VideoDisplayGDIWidget w(nullptr);
        w.resize(200, 150);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const I420TestFrame a = quadrants(320, 240);
        feed(w, a);
        feed(w, a);
        // Both frames are scaled, but the second one goes into the buffer made for the first.
        QCOMPARE(w.scaledAllocations(), 1);
        QCOMPARE(w.scaleCount(), 2);
        // Only the render size sizes the buffer.
        feed(w, quadrants(640, 360));
        QCOMPARE(w.frameSize(), QSize(640, 360));
        QCOMPARE(w.scaledAllocations(), 1);
        // A new render size is what forces the second allocation. The four frames fed in this test
        // make four scalings in all, whatever their buffers.
        w.resize(300, 150);
        feed(w, quadrants(640, 360));
        QCOMPARE(w.scaledAllocations(), 2);
        QCOMPARE(w.scaledSize(), QSize(300, 150));
        QCOMPARE(w.scaleCount(), 4);
    }

    void clearShowsSquareBackground()
    {
        VideoDisplayGDIWidget w(nullptr);
        w.resize(120, 90);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.backgroundColor(), QColor(0xff000000u));
        feed(w, quadrants(120, 90));
        // Set before the clear and unlike any quadrant colour, so a leftover piece of the frame
        // would be noticed.
        w.setBackgroundColor(QColor(10, 200, 30));
        w.clearFrame();
        QCOMPARE(w.frameSize(), QSize(0, 0));
        QCOMPARE(w.scaledSize(), QSize(0, 0));
        const QImage shot = w.grab().toImage();
        // Three corners and the centre: with no frame there is no rounding, and the background
        // fills the widget right into its corners.
        for (const QPoint& p : {QPoint(0, 0), QPoint(119, 89), QPoint(60, 45), QPoint(119, 0)})
            QCOMPARE(shot.pixelColor(p), QColor(10, 200, 30));
    }

    void framesFromAnotherThread()
    {
        VideoDisplayGDIWidget w(nullptr);
        w.resize(160, 120);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy shown(&w, &VX::VideoDisplayWidget::displayFrame);
        const I420TestFrame frame = quadrants(320, 240);
        std::thread video([&] {
            for (int i = 0; i < 20; ++i)
                feed(w, frame);
        });
        video.join();
        // The spy is called directly on the emitting thread, so all 20 signals are recorded by the
        // time the thread is joined, with no event loop in between.
        QCOMPARE(shown.count(), 20);
        QCOMPARE(w.scaledSize(), QSize(160, 120));

        // A resize on the GUI thread reaches the next frame of the video thread.
        w.resize(240, 100);
        // Lets the GUI thread finish the resize before the second thread starts, so that its one
        // frame meets the new size.
        QCoreApplication::processEvents();
        std::thread second([&] { feed(w, frame); });
        second.join();
        QCOMPARE(w.scaledSize(), QSize(240, 100));
        QTRY_VERIFY(closeColour(w.grab().toImage().pixelColor(60, 25), Qt::red, 8));
    }

    void framesWhileBusyPaintOnce()
    {
        // Another thread delivers many frames at once: the GUI thread is woken once, and one
        // paint at the next display frame shows the latest. A widget out of sight is not
        // queued again until it is painted, and then shows the latest frame.
        VideoDisplayGDIWidget w(nullptr);
        w.resize(160, 120);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Long enough for the clock to paint what is due and stop.
        const auto settle = [] { QTest::qWait(4 * VideoDisplayGDIWidget::repaintIntervalMs()); };
        // Paints caused by showing the window must be over before the filters go in, or they would
        // be counted as paints of frames.
        settle();
        // A call queued from another thread arrives as a MetaCall event. Installed on the
        // application object, the filter sees those for the GUI thread's objects, not just for the
        // widget.
        EventCounter wakeUps(QEvent::MetaCall);
        qApp->installEventFilter(&wakeUps);
        EventCounter paints(QEvent::Paint);
        w.installEventFilter(&paints);
        QSignalSpy shown(&w, &VX::VideoDisplayWidget::displayFrame);
        const I420TestFrame red = plain(I420TestFrame::red());
        const I420TestFrame blue = plain(I420TestFrame::blue());
        const auto burst = [&](const I420TestFrame& last) {
            std::thread video([&] {
                for (int i = 0; i < 100; ++i)
                    feed(w, i % 2 ? blue : red);
                // The loop ends on blue at i = 99, so one more frame decides which colour has to
                // stay on screen, and a burst makes 101 frames.
                feed(w, last);
            });
            video.join();
        };
        // What the window shows, not a fresh paint of the widget.
        const auto onScreen = [&w] {
            // Reading the screen does not make the widget paint, so it leaves the paint count
            // alone, which grab() would not.
            return w.screen()->grabWindow(w.winId()).toImage().pixelColor(80, 60);
        };

        burst(red);
        // Frames that are never painted are still accepted and announced; only waking and painting
        // are merged.
        QCOMPARE(shown.count(), 101);
        QTRY_VERIFY(closeColour(onScreen(), Qt::red, 8));
        settle();
        QCOMPARE(paints.count, 1);
        // Checked after settling, so that a late second paint or wake-up would show up here.
        QCOMPARE(wakeUps.count, 1);

        burst(blue);
        QTRY_VERIFY(closeColour(onScreen(), Qt::blue, 8));
        settle();
        QCOMPARE(paints.count, 2);
        QCOMPARE(wakeUps.count, 2);

        w.hide();
        QCoreApplication::processEvents();
        // Three bursts out of sight add one wake-up and no paint: the first leaves a request
        // pending, and the others find it there.
        burst(red);
        burst(blue);
        burst(red);
        settle();
        QCOMPARE(paints.count, 2);
        QCOMPARE(wakeUps.count, 3);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(closeColour(onScreen(), Qt::red, 8));
        // The paint on showing must also clear the pending request; if it stayed set, this burst
        // would never wake the GUI thread.
        burst(blue);
        QTRY_VERIFY(closeColour(onScreen(), Qt::blue, 8));
        qApp->removeEventFilter(&wakeUps);
    }

    void picturesOfManyWidgetsPaintTogether()
    {
        // Pictures for several widgets come at their own moments: the window is repainted at
        // most once per display frame, and each widget ends with its own latest picture.
        QWidget window;
        window.resize(400, 100);
        std::vector<VideoDisplayGDIWidget*> tiles;
        for (int i = 0; i < 4; ++i) {
            tiles.push_back(new VideoDisplayGDIWidget(&window));
            // Tiles stand 100 pixels apart and are 90 wide, so tile i has its centre at x = i *
            // 100 + 45.
            tiles.back()->setGeometry(i * 100, 0, 90, 90);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // Qt repaints the changed children of a window together in answer to one UpdateRequest, so
        // the count on the window is the number of repaint passes.
        EventCounter passes(QEvent::UpdateRequest);
        window.installEventFilter(&passes);
        const std::vector<I420TestFrame> colours = {
            plain(I420TestFrame::red()), plain(I420TestFrame::green()), plain(I420TestFrame::blue()),
            plain(I420TestFrame::white())};
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> fedAll{false};
        std::thread video([&] {
            // Each tile's last picture is its own colour.
            for (int round = 0; round < 40; ++round) {
                for (size_t i = 0; i < tiles.size(); ++i) {
                    // The order turns by one tile per round, so no tile is the first in all of
                    // them: round 1 goes 1, 2, 3, 0.
                    const size_t tile = (i + size_t(round)) % tiles.size();
                    // The colour changes from round to round too; tile 2 in round 5 gets (2 + 5 +
                    // 1) % 4 = 0, red. A stale picture would therefore mostly have the wrong
                    // colour.
                    feed(*tiles[tile], colours[(tile + size_t(round) + 1) % colours.size()]);
                    // Spreads the 160 pictures over at least 112 ms, so they come at many points
                    // of the display frames rather than in one burst.
                    std::this_thread::sleep_for(std::chrono::microseconds(700));
                }
            }
            for (size_t i = 0; i < tiles.size(); ++i)
                feed(*tiles[i], colours[i]);
            fedAll.store(true);
        });
        // The GUI thread must handle events while pictures come in, so it polls the flag and joins
        // only afterwards. A join straight away would hold back all repaints until the end.
        while (!fedAll.load())
            QTest::qWait(2);
        video.join();
        const qint64 fed = clock.elapsed();
        const auto onScreen = [&window](int i) {
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            return shown.pixelColor(i * 100 + 45, 45);
        };
        const QColor expected[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY2(closeColour(onScreen(i), expected[i], 8), qPrintable(QString::number(i)));
        // 164 pictures; one pass per display frame at most, and one more for the last ones.
        QVERIFY2(passes.count <= fed / VideoDisplayGDIWidget::repaintIntervalMs() + 3,
                 qPrintable(QStringLiteral("%1 passes in %2 ms").arg(passes.count).arg(fed)));
        QVERIFY(passes.count >= 1);
    }

    void widgetGoneBeforeItsRepaint()
    {
        // A tile deleted with a picture due (its member left): the next display frame repaints
        // the others and never reaches it.
        QWidget window;
        window.resize(200, 100);
        auto* leaving = new VideoDisplayGDIWidget(&window);
        leaving->setGeometry(0, 0, 90, 90);
        auto* staying = new VideoDisplayGDIWidget(&window);
        staying->setGeometry(100, 0, 90, 90);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const I420TestFrame green = plain(I420TestFrame::green());
        std::thread video([&] {
            feed(*leaving, green);
            feed(*staying, green);
        });
        video.join();
        // No events are handled between the join and this line, so the repaint asked for by the
        // frame is still due when the widget goes.
        delete leaving;
        const auto onScreen = [&window] {
            return window.screen()->grabWindow(window.winId()).toImage().pixelColor(145, 45);
        };
        QTRY_VERIFY(closeColour(onScreen(), Qt::green, 8));
        // Two more intervals let any later repaint run while the window still exists; reaching for
        // the deleted tile would show up here.
        QTest::qWait(2 * VideoDisplayGDIWidget::repaintIntervalMs());
    }

    void refusesMalformedFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("strideY");
        QTest::addColumn<int>("strideU");
        QTest::addColumn<bool>("nullPlane");
        QTest::newRow("zero width") << 0 << 10 << 16 << 8 << false;
        QTest::newRow("negative height") << 16 << -2 << 16 << 8 << false;
        QTest::newRow("short luma rows") << 16 << 10 << 12 << 8 << false;
        // A width of 16 needs 8 chroma bytes per row, so 7 is one short while the luma stride is
        // fine. Each row of this table is meant to fail for its own reason.
        QTest::newRow("short chroma rows") << 16 << 10 << 16 << 7 << false;
        QTest::newRow("missing plane") << 16 << 10 << 16 << 8 << true;
        // The strides fit the width, so only the size itself can be refused: 100000 * 100000 is
        // 10,000,000,000 bytes of luma, more than a 32-bit int can hold.
        QTest::newRow("huge") << 100000 << 100000 << 100000 << 50000 << false;
    }

    void refusesMalformedFrames()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, strideY);
        QFETCH(int, strideU);
        QFETCH(bool, nullPlane);

        VideoDisplayGDIWidget w(nullptr);
        w.resize(50, 50);
        QSignalSpy shown(&w, &VX::VideoDisplayWidget::displayFrame);
        // All planes share these 4096 bytes. That is enough for the 16 by 10 rows but nowhere near
        // the huge one, which must be refused before any sample is read.
        QVector<uint8_t> bytes(64 * 64, 128);
        const uint8_t* planes[3] = {bytes.constData(), bytes.constData(),
                                    nullPlane ? nullptr : bytes.constData()};
        const int strides[3] = {strideY, strideU, strideU};
        w.setFrame(planes, strides, width, height);
        // A refused frame leaves no trace: no signal is sent and the frame size stays empty.
        QCOMPARE(shown.count(), 0);
        QCOMPARE(w.frameSize(), QSize(0, 0));
    }

    void zeroSizedWidgetSkipsScaling()
    {
        // Never shown, never laid out: nothing to scale to.
        VideoDisplayGDIWidget w(nullptr);
        w.resize(32, 24);
        // Qt holds back the resize event of a widget that has not been shown, so the frame is
        // taken in but there is no size yet to scale it to.
        feed(w, quadrants(64, 48));
        QCOMPARE(w.frameSize(), QSize(64, 48));
        QCOMPARE(w.scaledSize(), QSize(0, 0));
        QCOMPARE(w.scaleCount(), 0);
        // Paints while a frame is held without a scaled picture, which has to pass without
        // trouble. The final count of 1 shows that neither this nor showing the widget scales
        // anything; the next frame does.
        w.grab();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        feed(w, quadrants(64, 48));
        QCOMPARE(w.scaledSize(), QSize(32, 24));
        QCOMPARE(w.scaleCount(), 1);
    }
};

VX_TEST_MAIN(TestVideoDisplayGDIWidget)
#include "tst_videodisplaygdiwidget.moc"
