#include "base/widgets/videodisplaygdiwidget.h"

#include "i420testframe.h"
#include "testenvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QThread>

#include <thread>

using VX::VideoDisplayGDIWidget;

namespace {

void feed(VideoDisplayGDIWidget& w, const I420TestFrame& f)
{
    w.setFrame(f.pointers, f.strides, f.width, f.height);
}

I420TestFrame quadrants(int w, int h)
{
    return I420TestFrame(w, h, I420TestFrame::red(), I420TestFrame::green(), I420TestFrame::blue(),
                         I420TestFrame::white());
}

// Counts the queued calls that wake the widget on the GUI thread.
struct WakeUpCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall;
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
        QCOMPARE(w.scaleCount(), frameSize == widgetSize ? 0 : 1);

        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.size(), widgetSize);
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
        w.render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
        const int corner = 7;
        int lowest = 255;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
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
        QTest::newRow("frame as large as the widget") << QSize(160, 120) << QSize(160, 120) << QSize();
        QTest::newRow("scaled to the widget") << QSize(320, 240) << QSize(180, 135) << QSize(180, 135);
        QTest::newRow("render size above the widget") << QSize(320, 240) << QSize(160, 120) << QSize(320, 240);
    }

    // The picture fills the widget to its edges; in the rounded corners what lies under it
    // shows through exactly as an antialiased rounded clip of radius 6 lets it.
    void cornersShowWhatLiesUnder()
    {
        QFETCH(QSize, frameSize);
        QFETCH(QSize, widgetSize);
        QFETCH(QSize, hint);

        const QColor under(200, 40, 160);
        QWidget parent;
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, under);
        parent.setPalette(palette);
        parent.resize(widgetSize + QSize(20, 20));
        auto* w = new VideoDisplayGDIWidget(&parent);
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setRenderSizeHint(hint);
        w->setGeometry(QRect(QPoint(10, 10), widgetSize));
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        feed(*w, quadrants(frameSize.width(), frameSize.height()));
        const QImage shot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(w->geometry());

        const int W = widgetSize.width();
        const int H = widgetSize.height();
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
        fill.fillRect(W / 2, 0, W - W / 2, H / 2, quadrant[1]);
        fill.fillRect(0, H / 2, W / 2, H - H / 2, quadrant[2]);
        fill.fillRect(W / 2, H / 2, W - W / 2, H - H / 2, quadrant[3]);
        fill.end();
        QImage expected(widgetSize, QImage::Format_RGB32);
        expected.fill(under);
        QPainter clip(&expected);
        clip.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, W, H), 6, 6, Qt::AbsoluteSize);
        clip.setClipPath(outline);
        clip.drawImage(0, 0, flat);
        clip.end();

        const int r = 6;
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
        QCOMPARE(shot.pixelColor(0, 0), under);
        QCOMPARE(shot.pixelColor(W - 1, H - 1), under);
    }

    void renderSizeFollowsHint_data()
    {
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<QSize>("renderSize");
        QTest::newRow("smaller than hint") << QSize(320, 240) << QSize(160, 120) << QSize(320, 240);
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
        QCOMPARE(w.scaledAllocations(), 1);
        QCOMPARE(w.scaleCount(), 2);
        // Only the render size sizes the buffer.
        feed(w, quadrants(640, 360));
        QCOMPARE(w.frameSize(), QSize(640, 360));
        QCOMPARE(w.scaledAllocations(), 1);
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
        w.setBackgroundColor(QColor(10, 200, 30));
        w.clearFrame();
        QCOMPARE(w.frameSize(), QSize(0, 0));
        QCOMPARE(w.scaledSize(), QSize(0, 0));
        const QImage shot = w.grab().toImage();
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
        QCOMPARE(shown.count(), 20);
        QCOMPARE(w.scaledSize(), QSize(160, 120));

        // A resize on the GUI thread reaches the next frame of the video thread.
        w.resize(240, 100);
        QCoreApplication::processEvents();
        std::thread second([&] { feed(w, frame); });
        second.join();
        QCOMPARE(w.scaledSize(), QSize(240, 100));
        QTRY_VERIFY(closeColour(w.grab().toImage().pixelColor(60, 25), Qt::red, 8));
    }

    void framesWhileBusyWakeOnce()
    {
        // The GUI thread is busy while another thread delivers many frames: it is woken once,
        // and that wake-up paints the latest frame. A widget out of sight is not woken again
        // until it is painted, and then shows the latest frame.
        VideoDisplayGDIWidget w(nullptr);
        w.resize(160, 120);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        WakeUpCounter wakeUps;
        w.installEventFilter(&wakeUps);
        QSignalSpy shown(&w, &VX::VideoDisplayWidget::displayFrame);
        const I420TestFrame red(160, 120, I420TestFrame::red(), I420TestFrame::red(),
                                I420TestFrame::red(), I420TestFrame::red());
        const I420TestFrame blue(160, 120, I420TestFrame::blue(), I420TestFrame::blue(),
                                 I420TestFrame::blue(), I420TestFrame::blue());
        const auto burst = [&](const I420TestFrame& last) {
            std::thread video([&] {
                for (int i = 0; i < 100; ++i)
                    feed(w, i % 2 ? blue : red);
                feed(w, last);
            });
            video.join();
        };
        burst(red);
        QCOMPARE(shown.count(), 101);
        QCoreApplication::processEvents();
        QCOMPARE(wakeUps.count, 1);
        QVERIFY(closeColour(w.grab().toImage().pixelColor(80, 60), Qt::red, 8));

        // Painted: the next frame wakes it again.
        burst(blue);
        QCoreApplication::processEvents();
        QCOMPARE(wakeUps.count, 2);
        QVERIFY(closeColour(w.grab().toImage().pixelColor(80, 60), Qt::blue, 8));

        w.hide();
        QCoreApplication::processEvents();
        burst(red);
        burst(blue);
        burst(red);
        QCoreApplication::processEvents();
        QCOMPARE(wakeUps.count, 3);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(closeColour(w.grab().toImage().pixelColor(80, 60), Qt::red, 8));
        burst(blue);
        QTRY_COMPARE(wakeUps.count, 4);
        QTRY_VERIFY(closeColour(w.grab().toImage().pixelColor(80, 60), Qt::blue, 8));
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
        QTest::newRow("short chroma rows") << 16 << 10 << 16 << 7 << false;
        QTest::newRow("missing plane") << 16 << 10 << 16 << 8 << true;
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
        QVector<uint8_t> bytes(64 * 64, 128);
        const uint8_t* planes[3] = {bytes.constData(), bytes.constData(),
                                    nullPlane ? nullptr : bytes.constData()};
        const int strides[3] = {strideY, strideU, strideU};
        w.setFrame(planes, strides, width, height);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(w.frameSize(), QSize(0, 0));
    }

    void zeroSizedWidgetSkipsScaling()
    {
        // Never shown, never laid out: nothing to scale to.
        VideoDisplayGDIWidget w(nullptr);
        w.resize(32, 24);
        feed(w, quadrants(64, 48));
        QCOMPARE(w.frameSize(), QSize(64, 48));
        QCOMPARE(w.scaledSize(), QSize(0, 0));
        QCOMPARE(w.scaleCount(), 0);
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
