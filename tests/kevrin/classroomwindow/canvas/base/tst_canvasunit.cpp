/*
 * Checks the conversions between logical canvas units, 19200 by 10800 for the full canvas, and
 * pixels of the size given to setCanvasPixelSize(). Each data row names a pixel size and a
 * conversion, and the two convert() overloads send the value through the int and the double form
 * of the same function. The pixel size is shared by the whole process, so cleanup() sets it back
 * to 0 after each test; a zero side leaves values of that axis unchanged.
 */
#include "kevrin/classroomwindow/canvas/base/canvasunit.h"
#include "testenvironment.h"

#include <climits>

namespace {

enum Conversion { LogicalToPixelX, PixelToLogicalX, LogicalToPixelY, PixelToLogicalY };

int convert(Conversion conversion, int value)
{
    switch (conversion) {
    case LogicalToPixelX: return VX::logicalToPixelX(value);
    case PixelToLogicalX: return VX::pixelToLogicalX(value);
    case LogicalToPixelY: return VX::logicalToPixelY(value);
    case PixelToLogicalY: return VX::pixelToLogicalY(value);
    }
    return 0;
}

// The argument type picks the overload: the test passes double(input) to land here.
double convert(Conversion conversion, double value)
{
    switch (conversion) {
    case LogicalToPixelX: return VX::logicalToPixelX(value);
    case PixelToLogicalX: return VX::pixelToLogicalX(value);
    case LogicalToPixelY: return VX::logicalToPixelY(value);
    case PixelToLogicalY: return VX::pixelToLogicalY(value);
    }
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(Conversion)

class TestCanvasUnit : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { VX::setCanvasPixelSize(0, 0); }

    void conversions_data()
    {
        QTest::addColumn<QSize>("pixelSize");
        QTest::addColumn<Conversion>("conversion");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("intResult");
        QTest::addColumn<double>("doubleResult");

        const QSize none(0, 0);
        const QSize hd(1600, 900);
        QTest::newRow("unset x stays") << none << LogicalToPixelX << 9600 << 9600 << 9600.0;
        QTest::newRow("unset pixel x stays") << none << PixelToLogicalX << 800 << 800 << 800.0;
        QTest::newRow("unset y stays") << none << LogicalToPixelY << 5400 << 5400 << 5400.0;
        QTest::newRow("unset pixel y stays") << none << PixelToLogicalY << 450 << 450 << 450.0;
        QTest::newRow("zero width only: x stays") << QSize(0, 900) << PixelToLogicalX << 7 << 7 << 7.0;
        // Each axis looks at its own side alone: with width 0, y still converts, 450 * 10800 / 900
        // = 5400.
        QTest::newRow("zero width only: y converts") << QSize(0, 900) << PixelToLogicalY << 450 << 5400 << 5400.0;
        QTest::newRow("full width") << hd << LogicalToPixelX << 19200 << 1600 << 1600.0;
        QTest::newRow("half width to logical") << hd << PixelToLogicalX << 800 << 9600 << 9600.0;
        QTest::newRow("full height") << hd << LogicalToPixelY << 10800 << 900 << 900.0;
        QTest::newRow("half height to logical") << hd << PixelToLogicalY << 450 << 5400 << 5400.0;
        // -1 * 1600 / 19200 is -1/12; the int form drops the fraction instead of rounding down to
        // -1.
        QTest::newRow("-1 truncates toward zero") << hd << LogicalToPixelX << -1 << 0 << -1.0 / 12.0;
        QTest::newRow("13 truncates down") << hd << LogicalToPixelX << 13 << 1 << 13.0 / 12.0;
        QTest::newRow("-13 truncates up") << hd << LogicalToPixelY << -13 << -1 << -13.0 / 12.0;
        // The product would overflow 32 bits: the 64-bit intermediate keeps it exact.
        QTest::newRow("large product") << QSize(3840, 2160) << PixelToLogicalX << 1000000 << 5000000 << 5000000.0;
        // One pixel is 19200 logical units here, so the exact result is far beyond int. The int
        // form stops at INT_MAX; the double form keeps the full product.
        QTest::newRow("beyond int held") << QSize(1, 1) << PixelToLogicalX << INT_MAX << INT_MAX
                                         << double(INT_MAX) * 19200.0;
    }

    void conversions()
    {
        QFETCH(QSize, pixelSize);
        QFETCH(Conversion, conversion);
        QFETCH(int, input);
        QFETCH(int, intResult);
        QFETCH(double, doubleResult);

        VX::setCanvasPixelSize(pixelSize.width(), pixelSize.height());
        QCOMPARE(convert(conversion, input), intResult);
        QCOMPARE(convert(conversion, double(input)), doubleResult);
    }

    void latestSizeHolds()
    {
        VX::setCanvasPixelSize(1600, 900);
        // The second size replaces the first, so the full width is 1920 pixels, not 1600; 0 then
        // turns conversion off again.
        VX::setCanvasPixelSize(1920, 1080);
        QCOMPARE(VX::logicalToPixelX(19200), 1920);
        QCOMPARE(VX::logicalToPixelY(10800), 1080);
        VX::setCanvasPixelSize(0, 0);
        QCOMPARE(VX::logicalToPixelX(19200), 19200);
    }
};

VX_TEST_CORE_MAIN(TestCanvasUnit)
#include "tst_canvasunit.moc"
