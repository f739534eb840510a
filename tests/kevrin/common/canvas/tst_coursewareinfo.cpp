/*
 * Checks the plain value helpers behind the canvas: the kind found from a file suffix, the two
 * 16-bit counters, the debug text of a courseware record, and the conversion between logical units
 * and pixels. No window or room is needed. The counters and the canvas size are state that
 * outlives a single test, so each counter check sets its start value first and the canvas size is
 * unset after every test. Most conversion cases are table rows that run through both the integer
 * and the double form.
 */
#include "testenvironment.h"

#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/common/canvas/coursewareinfo.h"

#include <QDebug>

#include <climits>

namespace {

// Names the function a table row exercises, so one test body serves both axes and both directions.
enum Conversion { LogicalToPixelX, PixelToLogicalX, LogicalToPixelY, PixelToLogicalY };

// The integer or the double form, by the type of the value.
template <typename T>
T convert(Conversion conversion, T value)
{
    switch (conversion) {
    case LogicalToPixelX: return VX::logicalToPixelX(value);
    case PixelToLogicalX: return VX::pixelToLogicalX(value);
    case LogicalToPixelY: return VX::logicalToPixelY(value);
    case PixelToLogicalY: return VX::pixelToLogicalY(value);
    }
    // Reached only by a value outside the four enumerators; it gives every path a return value.
    return T();
}

} // namespace

// Lets the enum travel through QVariant, which addColumn and QFETCH need. The macro has to stand
// at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Conversion)

class TestCoursewareInfo : public QObject {
    Q_OBJECT

private slots:
    void kindFromSuffix_data()
    {
        QTest::addColumn<QString>("suffix");
        // The expected kinds run from 1 to 8, and 0 means that no kind matches.
        QTest::addColumn<int>("kind");
        QTest::newRow("pdf") << "pdf" << 2;
        QTest::newRow("PDF") << "PDF" << 2;
        QTest::newRow("Pdf") << "Pdf" << 2;
        QTest::newRow("board file") << "bs" << 1;
        QTest::newRow("word") << "docx" << 3;
        QTest::newRow("doc") << "doc" << 3;
        QTest::newRow("deck") << "pptx" << 4;
        QTest::newRow("zip package") << "zip" << 4;
        QTest::newRow("audio") << "opus" << 5;
        QTest::newRow("Audio") << "M4A" << 5;
        QTest::newRow("video") << "webm" << 6;
        QTest::newRow("video qt") << "qt" << 6;
        QTest::newRow("web page") << "html" << 7;
        QTest::newRow("picture") << "jpeg" << 8;
        QTest::newRow("htm is no kind") << "htm" << 0;
        QTest::newRow("empty") << "" << 0;
        // The whole suffix has to match, whatever its case: neither a longer text such as pdfx nor
        // a fragment such as df counts as pdf, and a leading dot is not stripped.
        QTest::newRow("no prefix match") << "pdfx" << 0;
        QTest::newRow("no part match") << "df" << 0;
        QTest::newRow("dotted") << ".pdf" << 0;
    }

    void kindFromSuffix()
    {
        QFETCH(QString, suffix);
        QFETCH(int, kind);
        QCOMPARE(VX::coursewareTypeFromSuffix(suffix), kind);
    }

    void counters()
    {
        VX::setCurrentCoursewareId(10);
        QCOMPARE(VX::nextCoursewareId(), quint16(11));
        QCOMPARE(VX::currentCoursewareId(), quint16(11));
        // The counters are 16 bits wide, so the step after 65535 wraps to 0 instead of failing.
        VX::setCurrentZOrder(65535);
        QCOMPARE(VX::nextZOrder(), quint16(0));
        QCOMPARE(VX::currentZOrder(), quint16(0));
        VX::setCurrentCoursewareId(65535);
        QCOMPARE(VX::nextCoursewareId(), quint16(0));
        // The two counters are independent.
        VX::setCurrentZOrder(5);
        // Still 0 from the wrap above, although the z-order was set to 5 in between.
        QCOMPARE(VX::currentCoursewareId(), quint16(0));
        QCOMPARE(VX::nextZOrder(), quint16(6));
    }

    void textForm()
    {
        VX::CoursewareInfo info;
        info.id = 12;
        info.zorder = 3;
        info.operable = true;
        info.flags = 2;
        // Above the signed 32-bit maximum of 2147483647, so printing the uid as a signed number
        // would show up as a negative value.
        info.uid = 4000000000u;
        info.type = 2;
        info.net_path = QStringLiteral("/a/b.pdf");
        info.file_name = QStringLiteral("b.pdf");
        info.original_file_url = QStringLiteral("http://h/b.pdf");
        info.bookmark_vec = {{1, QStringLiteral("intro")}, {7, QStringLiteral("end")}};
        QString text;
        // The temporary QDebug ends with this statement, which flushes its stream into the string
        // before it is read.
        QDebug(&text) << info;
        // Trimmed because QDebug puts a space after what it streams. Fields left unset are
        // expected too: pen_operable prints false and the empty addresses print nothing after the
        // equals sign.
        QCOMPARE(text.trimmed(),
                 QStringLiteral("id=12,zorder=3,operable=true,pen_operable=false,flags=2,uid=4000000000,type=2,"
                                "net_path=/a/b.pdf,file_name=b.pdf,original_file_url=http://h/b.pdf,"
                                "converted_file_url=,zip_file_url=,"
                                "bookmark_vec=QVector(pos=1,desc=intro, pos=7,desc=end)"));
    }

    // A web courseware's address may carry the login token; its text form never does.
    void textFormMasksToken()
    {
        VX::CoursewareInfo info;
        info.type = 7;
        // Here the token sits in the middle of a query behind a fragment mark; in the next address
        // it ends the text. Both ends of a token value are covered.
        info.original_file_url = QStringLiteral("http://h/#/r?uid=5&token=tk-secret-1&role=0");
        info.converted_file_url = QStringLiteral("http://h/c?token=tk-secret-2");
        QString text;
        QDebug(&text) << info;
        // The shared beginning of both token values is searched for, so a leak from either address
        // fails.
        QVERIFY2(!text.contains(QStringLiteral("tk-secret")), qPrintable(text));
        // Only the value is replaced: the parameters before and after it have to survive.
        QVERIFY2(text.contains(QStringLiteral("original_file_url=http://h/#/r?uid=5&token=***&role=0")), qPrintable(text));
    }

    // Qt Test calls this after each test function and each data row, so a size set by one row
    // cannot reach the next.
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
        // Without a canvas size the value passes through unchanged, in both directions.
        QTest::newRow("unset x stays") << none << LogicalToPixelX << 9600 << 9600 << 9600.0;
        QTest::newRow("unset pixel x stays") << none << PixelToLogicalX << 800 << 800 << 800.0;
        QTest::newRow("unset y stays") << none << LogicalToPixelY << 5400 << 5400 << 5400.0;
        QTest::newRow("unset pixel y stays") << none << PixelToLogicalY << 450 << 450 << 450.0;
        // Each axis looks at its own extent: with width 0 x stays 7, while y still converts, 450 *
        // 10800 / 900 = 5400.
        QTest::newRow("zero width only: x stays") << QSize(0, 900) << PixelToLogicalX << 7 << 7 << 7.0;
        QTest::newRow("zero width only: y converts") << QSize(0, 900) << PixelToLogicalY << 450 << 5400 << 5400.0;
        // The logical canvas is 19200 by 10800, so at 1600 by 900 one pixel covers 12 logical
        // units on either axis.
        QTest::newRow("full width") << hd << LogicalToPixelX << 19200 << 1600 << 1600.0;
        QTest::newRow("half width to logical") << hd << PixelToLogicalX << 800 << 9600 << 9600.0;
        QTest::newRow("full height") << hd << LogicalToPixelY << 10800 << 900 << 900.0;
        QTest::newRow("half height to logical") << hd << PixelToLogicalY << 450 << 5400 << 5400.0;
        // The integer form drops the fraction: -1 / 12 gives 0, 13 / 12 gives 1 and -13 / 12 gives
        // -1. The double form keeps it.
        QTest::newRow("-1 truncates toward zero") << hd << LogicalToPixelX << -1 << 0 << -1.0 / 12.0;
        QTest::newRow("13 truncates down") << hd << LogicalToPixelX << 13 << 1 << 13.0 / 12.0;
        QTest::newRow("-13 truncates up") << hd << LogicalToPixelY << -13 << -1 << -13.0 / 12.0;
        // The product would overflow 32 bits: the 64-bit intermediate keeps it exact.
        QTest::newRow("large product") << QSize(3840, 2160) << PixelToLogicalX << 1000000 << 5000000 << 5000000.0;
        // At a width of 1 the result is INT_MAX * 19200, which no int can hold; the integer form
        // is expected to stop at INT_MAX, the double form to carry the full value.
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
        // The type of the argument picks the overload, so the same row checks the integer form
        // here and the double form below.
        QCOMPARE(convert(conversion, input), intResult);
        QCOMPARE(convert(conversion, double(input)), doubleResult);
    }

    void latestSizeHolds()
    {
        // A second size replaces the first completely: 19200 has to give 1920, not 1600.
        VX::setCanvasPixelSize(1600, 900);
        VX::setCanvasPixelSize(1920, 1080);
        QCOMPARE(VX::logicalToPixelX(19200), 1920);
        QCOMPARE(VX::logicalToPixelY(10800), 1080);
        // Going back to 0 by 0 counts as unset again, so the last value comes back unconverted.
        VX::setCanvasPixelSize(0, 0);
        QCOMPARE(VX::logicalToPixelX(19200), 19200);
    }
};

VX_TEST_CORE_MAIN(TestCoursewareInfo)
#include "tst_coursewareinfo.moc"
