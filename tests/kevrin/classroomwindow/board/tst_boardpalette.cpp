/*
 * Checks the conversions between what a member draws with and the small codes that stand for it:
 * pen widths through a table, pen widths on a scale of 0.08 px, and palette colours. It also
 * covers arrow head sizes and the starting style of the shape tool. Colours that don't match fall
 * back to black with a log line, so the log sink is part of what is tested: init() empties the
 * capture and attaches it before each test, and cleanup() detaches it.
 */
#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/style/boardstyle.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <cmath>
#include <limits>

using VX::Test::LogCapture;

class TestBoardPalette : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        LogCapture::clear();
        VX::setLogSink(LogCapture::sink);
        // The lowest level lets through the messages that the colour tests count.
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
    }
    void cleanup() { VX::setLogSink(nullptr); }

    void tableCodec_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("width");
        QTest::newRow("1 is 2 px") << 1 << 2;
        QTest::newRow("2 is 4 px") << 2 << 4;
        QTest::newRow("3 is 8 px") << 3 << 8;
        QTest::newRow("4 is 14 px") << 4 << 14;
    }
    // Runs each pair in both directions, so the two functions can't drift apart.
    void tableCodec()
    {
        QFETCH(int, code);
        QFETCH(int, width);
        QCOMPARE(VX::castToWritingWidth(code), width);
        QCOMPARE(VX::castFromWritingWidth(width), code);
    }

    void tableCodecOutsideTheTable_data()
    {
        // Zero is the answer for "not in the table" in both directions. The same number can be
        // known in one and unknown in the other, as 3 is.
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("asCode");
        QTest::addColumn<int>("asWidth");
        // value read as a code gives a width; read as a width gives a code.
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("3: code of 8 px, no width") << 3 << 8 << 0;
        QTest::newRow("5") << 5 << 0 << 0;
        QTest::newRow("-2") << -2 << 0 << 0;
        QTest::newRow("255") << 255 << 0 << 0;
    }
    void tableCodecOutsideTheTable()
    {
        QFETCH(int, value);
        QFETCH(int, asCode);
        QFETCH(int, asWidth);
        QCOMPARE(VX::castToWritingWidth(value), asCode);
        QCOMPARE(VX::castFromWritingWidth(value), asWidth);
    }

    void scaledCodecEncode_data()
    {
        // The code is the width divided by 0.08, cut to a whole number and held within 0 to 255.
        // So 14 / 0.08 gives 175, while 0.07 / 0.08 is 0.875 and gives 0.
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("code");
        QTest::newRow("2 px") << 2.0 << 25;
        QTest::newRow("14 px") << 14.0 << 175;
        QTest::newRow("0.07 px truncates to 0") << 0.07 << 0;
        QTest::newRow("0.08 px") << 0.08 << 1;
        QTest::newRow("20.4 px, the largest") << 20.4 << 255;
        // Once wrapped to its low byte: 20.5 px gave 0, 40 px gave 244.
        QTest::newRow("20.5 px held at 255") << 20.5 << 255;
        QTest::newRow("40 px held at 255") << 40.0 << 255;
        QTest::newRow("1e9 px held at 255") << 1e9 << 255;
        QTest::newRow("negative held at 0") << -3.0 << 0;
        // Ordered comparisons with NaN are false, so a plain range check wouldn't catch it, and
        // converting it to an integer is undefined in C++.
        QTest::newRow("not a number is 0") << std::numeric_limits<double>::quiet_NaN() << 0;
    }
    void scaledCodecEncode()
    {
        QFETCH(double, width);
        QFETCH(int, code);
        QCOMPARE(VX::pixelsToWidthCode(width), code);
    }

    void scaledCodecRoundTrip()
    {
        // Every code reads back to a width that encodes to the same code again.
        for (int code = 0; code <= 255; ++code) {
            // Multiples of 0.08 are mostly inexact in binary, so a careless truncation could come
            // out one code too low. Going through the whole range would show it.
            const double width = VX::widthCodeToPixels(quint8(code));
            QCOMPARE(width, code * 0.08);
            QCOMPARE(VX::pixelsToWidthCode(width), code);
        }
        QCOMPARE(VX::widthCodeToPixels(25), 2.0);
        QCOMPARE(VX::widthCodeToPixels(175), 14.0);
    }

    void castFromColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logged");
        // The position in this table is the expected code, so the order matters.
        const char* palette[] = {"#000000", "#EC3450", "#3381FF", "#1D1E20", "#48BD32",
                                 "#A429CA", "#D8D8D8", "#FFCC01", "#FF8787"};
        for (int code = 0; code < 9; ++code)
            QTest::addRow("palette %d", code) << QColor(palette[code]) << code << QString();
        // Alpha counts in the match: the palette's red at half opacity is no longer a palette
        // colour.
        QColor translucent(QStringLiteral("#EC3450"));
        translucent.setAlpha(128);
        QTest::newRow("translucent red") << translucent << 0
                                         << "use black color,color：:color=(name=#80ec3450,r=236,g=52,b=80,a=128)";
        // A similar red isn't rounded to the nearest entry; it becomes black as well.
        QTest::newRow("red off the palette") << QColor(QStringLiteral("#FF1919")) << 0
                                            << "color=(name=#ffff1919,r=255,g=25,b=25,a=255)";
        QTest::newRow("invalid colour") << QColor() << 0 << "use black color";
    }
    void castFromColor()
    {
        QFETCH(QColor, color);
        QFETCH(int, code);
        QFETCH(QString, logged);
        QCOMPARE(int(VX::castFromColor(color)), code);
        // Code 0 is both real black and the fallback, so the log is what tells them apart.
        if (logged.isEmpty()) {
            QCOMPARE(LogCapture::count(QStringLiteral("use black color")), 0);
        } else {
            // The first count proves a single message, the second that it holds the colour's
            // details.
            QCOMPARE(LogCapture::count(QStringLiteral("use black color")), 1);
            QCOMPARE(LogCapture::count(logged), 1);
        }
    }

    // Codes run from 0 to 8, so 9 is the first one past the end.
    void castToColorOutsideThePalette()
    {
        QCOMPARE(VX::castToColor(9), QColor(QStringLiteral("#000000")));
        QCOMPARE(LogCapture::count(QStringLiteral("use black color,color：:color=9")), 1);
    }

    void arrowHeads_data()
    {
        QTest::addColumn<int>("lineWidth");
        QTest::addColumn<int>("size");
        // The sizes are looked up, not computed: a width of 3 isn't placed between 10 and 20 but
        // gets 10, as other unlisted widths here do.
        QTest::newRow("2") << 2 << 10;
        QTest::newRow("4") << 4 << 20;
        QTest::newRow("8") << 8 << 28;
        QTest::newRow("14") << 14 << 42;
        QTest::newRow("3, not a tool width") << 3 << 10;
        QTest::newRow("0") << 0 << 10;
    }
    void arrowHeads()
    {
        QFETCH(int, lineWidth);
        QFETCH(int, size);
        QCOMPARE(VX::arrowHeadSize(lineWidth), size);
    }

    void shapeTool()
    {
        const VX::BoardShapeStyle start = VX::defaultShapeStyle();
        // Kind, width and line style are plain numbers, and resetting the style below keeps kind
        // 1.
        QCOMPARE(start.kind, 1);
        QCOMPARE(start.width, 2);
        QCOMPARE(start.lineStyle, 1);
        // The palette's red, so that its code carries it to every member.
        QCOMPARE(start.color, VX::castToColor(VX::BoardColorRed));
        QCOMPARE(VX::castFromColor(start.color), VX::BoardColorRed);
        // The flag chooses the colour: code 1 when true, code 2 when false.
        QCOMPARE(VX::resetShapeStyle(true).color, VX::castToColor(1));
        QCOMPARE(VX::resetShapeStyle(false).color, VX::castToColor(2));
        QCOMPARE(VX::resetShapeStyle(false).kind, 1);
    }
};

VX_TEST_MAIN(TestBoardPalette)
#include "tst_boardpalette.moc"
