#include "testenvironment.h"

#include "kevrin/mainwindow/mainwindowsize.h"

#include <QtTest>

using namespace VX;

class TstMainWindowSize : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        setManualDpiScaling(false);
        setMainWindowDpiFactor(0);
        setMainWindowAvailableSize(QSize());
    }

    void withoutManualScalingNothingChanges()
    {
        setMainWindowDpiFactor(2.0f);
        setMainWindowAvailableSize(QSize(800, 600));
        QCOMPARE(scaledMainWindowSize(), QSize(1060, 680));
        QCOMPARE(dpiScaled(1050), 1050);
        QCOMPARE(scaleByMainWindowHeight(100), 100);
    }

    void scaled_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("byHeight100");
        QTest::addColumn<int>("dpi13");
        // 860 / 680 * 100 = 126.47, truncated.
        QTest::newRow("1.5 on 1600 x 860") << 1.5f << QSize(1600, 860) << QSize(1590, 860) << 126 << 19;
        QTest::newRow("1.25 on a large screen") << 1.25f << QSize(1920, 1040) << QSize(1325, 850) << 125 << 16;
        QTest::newRow("1.0") << 1.0f << QSize(1920, 1040) << QSize(1060, 680) << 100 << 13;
        QTest::newRow("clipped both ways") << 2.0f << QSize(1000, 600) << QSize(1000, 600) << 88 << 26;
    }

    void scaled()
    {
        QFETCH(float, factor);
        QFETCH(QSize, available);
        QFETCH(QSize, windowSize);
        QFETCH(int, byHeight100);
        QFETCH(int, dpi13);
        setMainWindowDpiFactor(factor);
        setMainWindowAvailableSize(available);
        setManualDpiScaling(true);
        QVERIFY(isManualDpiScaling());
        QCOMPARE(scaledMainWindowSize(), windowSize);
        QCOMPARE(scaleByMainWindowHeight(100), byHeight100);
        QCOMPARE(dpiScaled(13), dpi13);
    }

    void screenFits_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<bool>("fits");
        // 1.25 makes 1325 x 850.
        QTest::newRow("1366 x 728") << 1.25f << QSize(1366, 728) << false;
        QTest::newRow("1920 x 1040") << 1.25f << QSize(1920, 1040) << true;
        QTest::newRow("exactly") << 1.25f << QSize(1325, 850) << true;
        QTest::newRow("one short in width") << 1.25f << QSize(1324, 2000) << false;
    }

    void screenFits()
    {
        QFETCH(float, factor);
        QFETCH(QSize, available);
        QFETCH(bool, fits);
        setMainWindowDpiFactor(factor);
        setMainWindowAvailableSize(available);
        // The flag plays no part.
        QCOMPARE(screenFitsScaledMainWindow(), fits);
        setManualDpiScaling(true);
        QCOMPARE(screenFitsScaledMainWindow(), fits);
    }

    void factorReadOnceFromTheScreen()
    {
        setMainWindowDpiFactor(0);
        setManualDpiScaling(true);
        // The offscreen screen reports 96 dpi: a factor of 1.
        QCOMPARE(dpiScaled(13), 13);
    }
};

VX_TEST_MAIN(TstMainWindowSize)
#include "tst_mainwindowsize.moc"
