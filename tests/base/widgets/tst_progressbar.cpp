/*
 * Tests for a progress bar painted as separate blocks and for one that glides to its new value.
 * The block tests use a subclass that records each block as it is drawn, then compare position,
 * order and colour with a table; a further test reads real pixels. The animation tests let the
 * event loop run, because the value only advances while timer events are handled.
 */
#include "base/widgets/animatedprogressbar.h"
#include "base/widgets/customprogressbar.h"

#include "testenvironment.h"

#include <QElapsedTimer>
#include <QPropertyAnimation>
#include <QtTest>

using namespace VX;

using Rects = QList<QRect>;
// Test tables store their cells as QVariant data, so a column of this type needs it known to the
// meta-type system.
Q_DECLARE_METATYPE(Rects)

namespace {

class RecordingBar : public CustomProgressBar {
public:
    using CustomProgressBar::CustomProgressBar;
    // Entry i here belongs to entry i in colors. Both lists keep growing with each paint, so a
    // test must paint exactly once before it compares them.
    Rects rects;
    QList<QColor> colors;

protected:
    void drawBlock(QPainter* painter, const QRect& rect, const QColor& color) override
    {
        rects << rect;
        colors << color;
        // The base still paints, so recording does not change what appears on the bar.
        CustomProgressBar::drawBlock(painter, rect, color);
    }
};

// The step may be negative: a start of 94 with step -10 gives 94, 84 and so on down to 4, the
// drawing order of a bar that runs from right to left.
Rects columns(int firstX, int step, int count, int width, int height)
{
    Rects out;
    for (int i = 0; i < count; ++i)
        out << QRect(firstX + i * step, 0, width, height);
    return out;
}

Rects rows(int firstY, int step, int count, int width, int height)
{
    Rects out;
    for (int i = 0; i < count; ++i)
        out << QRect(0, firstY + i * step, width, height);
    return out;
}

} // namespace

class TestProgressBar : public QObject {
    Q_OBJECT
private slots:
    void blocks_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<bool>("showEmpty");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<Rects>("expected");
        QTest::addColumn<int>("filled");

        // Blocks of 6 with a spacing of 4 start 10 pixels apart, so ten fit into 100. A value of
        // 35 out of 100 gives 3.5 blocks, and the part block is dropped, leaving 3.
        QTest::newRow("defaults 35 of 100") << 0 << QSize(100, 10) << 6 << 4 << true << 0 << 100 << 35
                                           << columns(0, 10, 10, 6, 10) << 3;
        // Direction 2 grows from the bottom, so the first block starts at 60 - 3 = 57. Ten blocks
        // would fit, but empty ones are off and only the 5 filled ones are drawn.
        QTest::newRow("vertical meter") << 2 << QSize(8, 60) << 3 << 3 << false << 0 << 100 << 50
                                        << Rects{{0, 57, 8, 3}, {0, 51, 8, 3}, {0, 45, 8, 3},
                                                 {0, 39, 8, 3}, {0, 33, 8, 3}}
                                        << 5;
        // The fill is value over maximum: 10 * 60 / 120 = 5. Measured from the minimum it would be
        // 10 * 40 / 100 = 4.
        QTest::newRow("minimum takes no part") << 0 << QSize(100, 10) << 6 << 4 << true << 20 << 120
                                               << 60 << columns(0, 10, 10, 6, 10) << 5;
        QTest::newRow("narrower than a block") << 0 << QSize(5, 10) << 6 << 4 << true << 0 << 100 << 50
                                               << Rects{} << 0;
        QTest::newRow("right to left") << 1 << QSize(100, 10) << 6 << 4 << true << 0 << 100 << 20
                                       << columns(94, -10, 10, 6, 10) << 2;
        QTest::newRow("top to bottom") << 3 << QSize(12, 50) << 6 << 4 << true << 0 << 100 << 100
                                       << rows(0, 10, 5, 12, 6) << 5;
        QTest::newRow("empty range") << 0 << QSize(100, 10) << 6 << 4 << true << 50 << 50 << 10
                                     << Rects{} << 0;
        QTest::newRow("zero block width") << 0 << QSize(100, 10) << 0 << 4 << true << 0 << 100 << 10
                                          << Rects{} << 0;
        QTest::newRow("value past maximum stays in bar") << 0 << QSize(100, 10) << 6 << 4 << true << 0
                                                         << 100 << 250 << columns(0, 10, 10, 6, 10) << 10;
        // Multiplying this value by the block count does not fit into an int, yet the result must
        // still stop at the ten blocks that exist.
        QTest::newRow("huge value") << 0 << QSize(100, 10) << 6 << 4 << false << 0 << 100
                                    << 2147483647 << columns(0, 10, 10, 6, 10) << 10;
        QTest::newRow("negative value") << 0 << QSize(100, 10) << 6 << 4 << true << 0 << 100 << -30
                                        << columns(0, 10, 10, 6, 10) << 0;
        // A maximum of 0 cannot serve as a divisor. The blocks are still drawn, but all of them as
        // empty.
        QTest::newRow("range ending at zero") << 0 << QSize(100, 10) << 6 << 4 << true << -10 << 0 << -5
                                              << columns(0, 10, 10, 6, 10) << 0;
    }

    void blocks()
    {
        QFETCH(int, direction);
        QFETCH(QSize, size);
        QFETCH(int, block);
        QFETCH(int, spacing);
        QFETCH(bool, showEmpty);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(Rects, expected);
        QFETCH(int, filled);

        RecordingBar bar;
        bar.setDirection(direction);
        bar.setBlockWidth(block);
        bar.setSpacing(spacing);
        bar.setShowEmptyBlocks(showEmpty);
        bar.setRange(minimum, maximum);
        bar.setFilledColor(QColor(3, 181, 173));
        bar.setValue(value);
        bar.resize(size);
        // grab() paints the widget at once without showing it, so both lists are filled when the
        // comparison runs.
        bar.grab();

        QCOMPARE(bar.rects, expected);
        for (int i = 0; i < bar.colors.size(); ++i)
            QCOMPARE(bar.colors.at(i), i < filled ? QColor(3, 181, 173) : QColor(0xD8, 0xD8, 0xD8));
    }

    void paintedPixels()
    {
        CustomProgressBar bar;
        bar.resize(100, 10);
        bar.setValue(35);
        // The default colours are checked here. Three blocks are filled at 35, so x = 3 and x = 23
        // fall in the first and third block, while x = 33 and x = 93 fall in the fourth and tenth,
        // which are empty.
        const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.pixel(3, 5), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(23, 5), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(33, 5), qRgb(0xD8, 0xD8, 0xD8));
        QCOMPARE(image.pixel(93, 5), qRgb(0xD8, 0xD8, 0xD8));
    }

    void animatedBarGlides()
    {
        AnimatedProgressBar bar;
        QVERIFY(!bar.isTextVisible());
        bar.setRange(0, 100);
        bar.setValue(0);
        QElapsedTimer timer;
        timer.start();
        bar.setValueAnimated(80);
        QCOMPARE(bar.animation()->duration(), 300);
        QVERIFY(bar.value() < 80);
        QTRY_COMPARE(bar.value(), 80);
        // The limit is somewhat below the 300 ms duration to leave room for timer inaccuracy, but
        // high enough to catch a jump straight to the end value.
        QVERIFY(timer.elapsed() >= 250);
    }

    void runningAnimationRetargets()
    {
        AnimatedProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(10);
        bar.setValueAnimated(90);
        QTest::qWait(60);
        QCOMPARE(bar.animation()->state(), QAbstractAnimation::Running);
        // Taken before the new target is set; a restarted animation would fall back to about 0 and
        // fail the comparison below.
        const int elapsed = bar.animation()->currentTime();
        bar.setValueAnimated(40);
        // Not restarted: the clock runs on toward the new end value.
        QVERIFY(bar.animation()->currentTime() >= elapsed);
        QCOMPARE(bar.animation()->startValue().toInt(), 10);
        QTRY_COMPARE(bar.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(bar.value(), 40);
    }

    void sameValueChangesNothing()
    {
        AnimatedProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(25);
        bar.setValueAnimated(25);
        // The animation runs even when start and end are equal, so code that waits for it to
        // finish also works in this case.
        QCOMPARE(bar.animation()->state(), QAbstractAnimation::Running);
        QTRY_COMPARE(bar.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(bar.value(), 25);
    }
};

VX_TEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
