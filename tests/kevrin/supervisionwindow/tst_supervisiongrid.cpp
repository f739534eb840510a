/*
 * Checks how a supervision window derives its grid, page size, outer size and position from the
 * space available on a screen. Each data row injects a made-up screen size through a source
 * function, so no real screen is involved. The grid is computed first and the other values are
 * read after it, except in the last test, where the page size is asked for first.
 */
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QtTest>

using VX::SupervisionWindow;

class TestSupervisionGrid : public QObject {
    Q_OBJECT

private:
    // The size is captured by value, since the source is called after this function has returned.
    static void useScreen(const QSize& size)
    {
        SupervisionWindow::setAvailableSizeSource([size] { return size; });
    }

private slots:
    // Runs after every data row, so no row's screen is left for the next.
    void cleanup() { SupervisionWindow::setAvailableSizeSource(nullptr); }

    void screens_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        // The width gives (1920 - 4) / 164 = 11 columns and the height (1040 - 96) / 124 = 7 rows,
        // both rounded down. The position is half of the space left over, vertically (1040 - 980)
        // / 2 = 30.
        QTest::newRow("1920x1040") << QSize(1920, 1040) << 11 << 7 << 77 << QSize(1841, 980) << QPoint(40, 30);
        QTest::newRow("1366x728 height capped") << QSize(1366, 728) << 8 << 5 << 40 << QSize(1349, 728) << QPoint(9, -5);
        // The page is what the grid shows: 12 cells, never 24 with half of them out of sight.
        QTest::newRow("800x560 small page") << QSize(800, 560) << 4 << 3 << 12 << QSize(693, 484) << QPoint(54, 38);
        // Fifteen columns and ten rows would fit here, but the grid stops at 11 by 9.
        QTest::newRow("2560x1400 above cap") << QSize(2560, 1400) << 11 << 9 << 99 << QSize(1841, 1224) << QPoint(360, 88);
        QTest::newRow("2000x1300 above cap") << QSize(2000, 1300) << 11 << 9 << 99 << QSize(1841, 1224) << QPoint(80, 38);
        // Wide and short: capped columns, only the rows that fit, no taller than the screen.
        QTest::newRow("3840x1080 above cap, short") << QSize(3840, 1080) << 11 << 7 << 77 << QSize(1841, 980) << QPoint(1000, 50);
        QTest::newRow("5000x1200 above cap, short") << QSize(5000, 1200) << 11 << 8 << 88 << QSize(1841, 1104) << QPoint(1580, 48);
        QTest::newRow("1841x1224 exactly the cap") << QSize(1841, 1224) << 11 << 9 << 99 << QSize(1841, 1224) << QPoint(0, -5);
        // The page size stays at 1 even with no cells, so a page is never empty by definition.
        QTest::newRow("no room at all") << QSize(100, 80) << 0 << 0 << 1 << QSize(37, 80) << QPoint(32, -5);
    }

    void screens()
    {
        QFETCH(QSize, available);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, pageSize);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        useScreen(available);
        QCOMPARE(SupervisionWindow::computeGrid(), columns * rows);
        QCOMPARE(SupervisionWindow::columnCount(), columns);
        QCOMPARE(SupervisionWindow::rowCount(), rows);
        QCOMPARE(SupervisionWindow::pageSize(), pageSize);
        QCOMPARE(SupervisionWindow::windowSize(), window);
        QCOMPARE(SupervisionWindow::centredPosition(), position);
        // Every cell of a page is on the screen.
        QVERIFY(SupervisionWindow::windowSize().height() <= available.height());
        QVERIFY(columns * 164 + 4 <= available.width() || columns == 0);
        // A cell takes 124 pixels with its gap, and 4 + 92 come on top. With no rows those 96
        // alone exceed the 80 available, so that case is exempt.
        QVERIFY(rows * 124 + 4 + 92 <= available.height() || rows == 0);
    }

    void pageSizeComputesOnFirstUse()
    {
        // Nothing computed for this screen yet: the page size computes the grid itself.
        useScreen(QSize(1920, 1040));
        QCOMPARE(SupervisionWindow::pageSize(), 77);
        QCOMPARE(SupervisionWindow::windowSize(), QSize(1841, 980));
        QCOMPARE(SupervisionWindow::computeGrid(), 77);
    }
};

QTEST_MAIN(TestSupervisionGrid)
#include "tst_supervisiongrid.moc"
