/*
 * Checks how the main window's design size of 1060x680 grows with the screen's factor and is cut
 * to the screen's free area. useScreen() puts a chosen factor and area behind
 * setMainWindowScreen(), the cases switch manual scaling and read the sizes back, and cleanup()
 * undoes both settings, since they are global and would leak into the next case.
 */
#include "testenvironment.h"

#include "kevrin/platform/mainwindowsize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace VX;

class TstMainWindowSize : public QObject {
    Q_OBJECT

private:
    // Counts how often the code under test asks the seam for the factor; useScreen() starts it
    // again from 0.
    int m_factorReads = 0;

    void useScreen(float factor, const QSize& available)
    {
        m_factorReads = 0;
        setMainWindowScreen({[this, factor] {
                                 ++m_factorReads;
                                 return factor;
                             },
                             [available] { return available; }});
    }

private slots:
    void cleanup()
    {
        // Runs after each data row too. It also drops the seam's lambda, which points into this
        // object.
        setManualDpiScaling(false);
        setMainWindowScreen({});
    }

    void sizes_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<float>("factor");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("byHeight100");
        QTest::addColumn<int>("dpi13");
        QTest::addColumn<int>("dpi1050");

        // With scaling off the design size stands even on a smaller screen: nothing is cut, though
        // the screen is reported as not fitting.
        QTest::newRow("off keeps design sizes") << false << 1.5f << QSize(800, 600) << false << QSize(1060, 680)
                                                << 100 << 13 << 1050;
        // 1060 x 1.5 = 1590 fits into 1600, but 680 x 1.5 = 1020 is cut to 860. Lengths by height
        // follow the cut window, 100 x 860 / 680 = 126, while dpiScaled() keeps the full factor:
        // 13 x 1.5 = 19.5, rounded down to 19.
        QTest::newRow("1.5 on 1600x860: clipped height") << true << 1.5f << QSize(1600, 860) << false
                                                         << QSize(1590, 860) << 126 << 19 << 1575;
        // The height is cut from 850 to 728, so 100 becomes 107; 1050 x 1.25 = 1312.5 drops to
        // 1312.
        QTest::newRow("1.25 on 1366x728") << true << 1.25f << QSize(1366, 728) << false << QSize(1325, 728)
                                          << 107 << 16 << 1312;
        QTest::newRow("1.25 on 1920x1040 fits") << true << 1.25f << QSize(1920, 1040) << true << QSize(1325, 850)
                                                << 125 << 16 << 1312;
        // A screen of just the window's size still fits; the next row shows that one pixel less
        // does not.
        QTest::newRow("1.0 exactly the design size") << true << 1.0f << QSize(1060, 680) << true
                                                     << QSize(1060, 680) << 100 << 13 << 1050;
        QTest::newRow("1.0 one pixel short") << true << 1.0f << QSize(1059, 680) << false << QSize(1059, 680)
                                             << 100 << 13 << 1050;
    }

    void sizes()
    {
        QFETCH(bool, manual);
        QFETCH(float, factor);
        QFETCH(QSize, available);
        QFETCH(bool, fits);
        QFETCH(QSize, window);
        QFETCH(int, byHeight100);
        QFETCH(int, dpi13);
        QFETCH(int, dpi1050);
        // Set before anything is read, so the single factor read expected at the end covers the
        // five calls below, also in the row with scaling off.
        useScreen(factor, available);
        setManualDpiScaling(manual);
        QCOMPARE(screenFitsScaledMainWindow(), fits);
        QCOMPARE(scaledMainWindowSize(), window);
        QCOMPARE(scaleByMainWindowHeight(100), byHeight100);
        QCOMPARE(dpiScaled(13), dpi13);
        QCOMPARE(dpiScaled(1050), dpi1050);
        // The factor is read once and kept.
        QCOMPARE(m_factorReads, 1);
    }

    // Setting the seam again forgets the kept factor.
    void seamClearsTheKeptFactor()
    {
        setManualDpiScaling(true);
        useScreen(1.25f, QSize(4000, 3000));
        QCOMPARE(dpiScaled(100), 125);
        useScreen(2.0f, QSize(4000, 3000));
        QCOMPARE(dpiScaled(100), 200);
        // Twice the design size lies well within 4000x3000, so nothing is cut.
        QCOMPARE(scaledMainWindowSize(), QSize(2120, 1360));
    }

    // Without a seam the real primary screen is read: the window never outgrows its free
    // area, and a screen too small cuts the window to it.
    void realScreenByDefault()
    {
        setMainWindowScreen({});
        setManualDpiScaling(true);
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QSize available = screen->availableSize();
        const QSize size = scaledMainWindowSize();
        QVERIFY2(size.width() <= available.width() && size.height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4").arg(size.width()).arg(size.height())
                                .arg(available.width()).arg(available.height())));
        // Either the whole window fits or at least one side was cut to exactly the free area.
        QVERIFY(screenFitsScaledMainWindow() || size.width() == available.width()
                || size.height() == available.height());
        QVERIFY(!size.isEmpty());
    }
};

VX_TEST_MAIN(TstMainWindowSize)
#include "tst_mainwindowsize.moc"
