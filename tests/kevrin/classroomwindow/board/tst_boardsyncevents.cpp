// Object records of the boards: their keys, positions and sizes in canvas units, the media
// rule, and the checks received records pass.

#include "testenvironment.h"

#include "kevrin/classroomwindow/board/manager/boardeventsender.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/synctypeconvert.h"

#include <memory>

// Pins the rules of the board record helpers with tables of fixed inputs and expected results.
// Each table is filled by a function whose name ends in _data, and Qt Test then runs the slot of
// the same name once per row. The conversions read a canvas size held outside this class, so
// init() sets it again before every row. The record checks get their input from the small builders
// below, which return the base pointer type their column stores, while the last test takes its
// record from the JSON parser. The metatype declarations let those pointers and check results
// travel through the tables.
Q_DECLARE_METATYPE(std::shared_ptr<VX::BoardSyncEvent>)
Q_DECLARE_METATYPE(VX::BoardRecordCheck)

namespace {

// Builds a shape record from the three things its check is tested on: object type, kind and number
// of points. The points lie on a diagonal, so no two are the same.
std::shared_ptr<VX::BoardSyncEvent> shape(int objectType, int kind, int points)
{
    auto record = std::make_shared<VX::BoardShapeSyncEvent>();
    record->object_type = qint8(objectType);
    record->type = kind;
    for (int i = 0; i < points; ++i)
        record->points.append(VX::BoardShapePoint{0, i, i});
    return record;
}

// One builder serves audio, video and player records. It returns the base pointer because a table
// cell has to hold exactly the type its column was declared with.
template <typename Media>
std::shared_ptr<VX::BoardSyncEvent> media(int objectType, const QString& url, const QString& icon = QString())
{
    auto record = std::make_shared<Media>();
    record->object_type = qint8(objectType);
    record->url = url;
    // Decided at compile time, so a media type without an icon field still compiles. For anything
    // but video the icon argument is dropped.
    if constexpr (std::is_same_v<Media, VX::BoardVideoSyncEvent>)
        record->icon = icon;
    return record;
}

std::shared_ptr<VX::BoardSyncEvent> picture(const QString& path)
{
    auto record = std::make_shared<VX::BoardPictureSyncEvent>();
    record->path = path;
    return record;
}

} // namespace

class TestBoardSyncEvents : public QObject {
    Q_OBJECT
private slots:
    // Runs before every row. At 1920 x 1080 one pixel is exactly 10 canvas units, the factor
    // behind the expected numbers below. Without the reset, the sizes left by
    // otherAspectsRoundTrip() would leak into the tests after it.
    void init() { VX::setCanvasPixelSize(1920, 1080); }

    void keys_data()
    {
        QTest::addColumn<int>("objectId");
        QTest::addColumn<quint32>("key");
        // The id fills the low 16 bits under a fixed high part: 300 is 0x012C, giving 0x6400012C.
        QTest::newRow("300") << 300 << 0x6400012Cu;
        QTest::newRow("32767") << 32767 << 0x64007FFFu;
        // Ids are unsigned 16 bits: what reads as -2 signed is 65534.
        QTest::newRow("0xFFFE") << int(qint16(-2)) << 0x6400FFFEu;
        // All 16 id bits set must leave the high part alone. Widening -1 with its sign would give
        // 0xFFFFFFFF instead of 0x6400FFFF.
        QTest::newRow("0xFFFF") << int(qint16(-1)) << 0x6400FFFFu;
    }
    void keys()
    {
        QFETCH(int, objectId);
        QFETCH(quint32, key);
        // The narrowing brings a negative row value back to the 16-bit pattern it started as, so
        // -2 goes in as 0xFFFE.
        QCOMPARE(VX::BoardEventSender::boardKey(qint16(objectId)), key);
    }

    void positions_data()
    {
        QTest::addColumn<QPointF>("pixels");
        QTest::addColumn<QPoint>("canvas");
        QTest::addColumn<QPointF>("back");
        QTest::newRow("origin") << QPointF(0, 0) << QPoint(0, 0) << QPointF(0, 0);
        // 100.79 pixels make 1007.9 units, cut to 1007, which reads back as 100.7. A round trip
        // may therefore lose up to one unit, here a tenth of a pixel.
        QTest::newRow("truncated toward zero") << QPointF(100.79, 50.09) << QPoint(1007, 500) << QPointF(100.7, 50);
        QTest::newRow("corner of the page") << QPointF(1920, 1080) << QPoint(19200, 10800) << QPointF(1920, 1080);
        // When both coordinates are negative the scale is skipped in both directions and only the
        // fraction is lost: -3.7 becomes -3, not -37, and reads back as -3.
        QTest::newRow("both negative: unconverted") << QPointF(-3.7, -2.2) << QPoint(-3, -2) << QPointF(-3, -2);
        // A single negative coordinate does not trigger that exception, so both axes are scaled as
        // usual.
        QTest::newRow("one negative: converted") << QPointF(-3.7, 2.2) << QPoint(-37, 22) << QPointF(-3.7, 2.2);
        // 1e12 pixels would be 1e13 units, so x stops at the largest 32-bit integer while y is
        // still converted normally.
        QTest::newRow("beyond 32 bits: held") << QPointF(1e12, 5) << QPoint(2147483647, 50) << QPointF(214748364.7, 5);
    }
    void positions()
    {
        QFETCH(QPointF, pixels);
        QFETCH(QPoint, canvas);
        QFETCH(QPointF, back);
        QCOMPARE(VX::pagePointToCanvas(pixels), canvas);
        // The way back starts from the expected canvas point, not the computed one, so each
        // direction is tested on its own.
        QCOMPARE(VX::canvasPointToPage(canvas.x(), canvas.y()), back);
    }

    // On a canvas that is not 16:9 each axis has its own scale: a point read back lands
    // where it was written.
    void otherAspectsRoundTrip_data()
    {
        QTest::addColumn<QSize>("canvasPixels");
        QTest::addColumn<QPointF>("pixels");
        QTest::newRow("narrow, corner") << QSize(1000, 1080) << QPointF(1000, 1080);
        // 250 of 1000 pixels is a quarter of 19200, so 4800, and 540 of 1080 is half of 10800, so
        // 5400. The rows are chosen to land on whole units, since truncation would otherwise spoil
        // the exact round trip.
        QTest::newRow("narrow, inside") << QSize(1000, 1080) << QPointF(250, 540);
        QTest::newRow("wide, inside") << QSize(2400, 1000) << QPointF(1800, 250);
    }
    void otherAspectsRoundTrip()
    {
        QFETCH(QSize, canvasPixels);
        QFETCH(QPointF, pixels);
        VX::setCanvasPixelSize(canvasPixels.width(), canvasPixels.height());
        const QPoint canvas = VX::pagePointToCanvas(pixels);
        // The expected point is worked out here with a separate factor for x and y. One shared
        // factor would fail on these canvases.
        QCOMPARE(canvas, QPoint(qRound(pixels.x() * 19200 / canvasPixels.width()),
                                qRound(pixels.y() * 10800 / canvasPixels.height())));
        QCOMPARE(VX::canvasPointToPage(canvas.x(), canvas.y()), pixels);
    }

    void sizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("canvasWidth");
        QTest::addColumn<int>("canvasHeight");
        QTest::addColumn<int>("backWidth");
        QTest::addColumn<int>("backHeight");
        QTest::newRow("whole pixels") << 192.0 << 108.0 << 1920 << 1080 << 192 << 108;
        // The fraction goes before scaling: 192.9 becomes 192 and then 1920, not 1929. Positions
        // do it the other way round and keep tenths of a pixel.
        QTest::newRow("fractions dropped first") << 192.9 << 108.9 << 1920 << 1080 << 192 << 108;
        QTest::newRow("odd sizes") << 33.0 << 7.0 << 330 << 70 << 33 << 7;
        QTest::newRow("16 bits of canvas units") << 3276.0 << 1.0 << 32760 << 10 << 3276 << 1;
        // Beyond the field a size stays at its edge, never wrapping to a negative size.
        QTest::newRow("wider than the field") << 3600.0 << 900.0 << 32767 << 9000 << 3276 << 900;
        // Width and height are capped independently, so this helper alone can change the
        // proportions of an oversized object.
        QTest::newRow("far beyond") << 1e9 << 70000.0 << 32767 << 32767 << 3276 << 3276;
        // Negative sizes become 0, as does -0.5.
        QTest::newRow("negative") << -5.0 << -0.5 << 0 << 0 << 0 << 0;
    }
    void sizes()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, canvasWidth);
        QFETCH(int, canvasHeight);
        QFETCH(int, backWidth);
        QFETCH(int, backHeight);
        QCOMPARE(int(VX::pixelWidthToCanvas(width)), canvasWidth);
        QCOMPARE(int(VX::pixelHeightToCanvas(height)), canvasHeight);
        // The cast loses nothing, because no row expects more than 32767. Reading back also drops
        // the fraction: 32767 units are 3276 pixels, not 3276.7.
        QCOMPARE(VX::canvasWidthToPixels(qint16(canvasWidth)), backWidth);
        QCOMPARE(VX::canvasHeightToPixels(qint16(canvasHeight)), backHeight);
    }

    void sizesWithinTheFields_data()
    {
        QTest::addColumn<QSizeF>("pixels");
        QTest::addColumn<QSizeF>("fitted");
        QTest::newRow("fits") << QSizeF(1600, 900) << QSizeF(1600, 900);
        QTest::newRow("at the edge") << QSizeF(3276.7, 10) << QSizeF(3276.7, 10);
        // Too large a size is shrunk with its proportions kept: 3600 is scaled to 3276.7, and the
        // same factor turns 900 into 819.175.
        QTest::newRow("too wide") << QSizeF(3600, 900) << QSizeF(3276.7, 819.175);
        // Here the height sets the factor, 3276.7 / 5000 = 0.65534, so the width of 1000 becomes
        // 655.34.
        QTest::newRow("too tall") << QSizeF(1000, 5000) << QSizeF(655.34, 3276.7);
        // A default QSizeF is -1 x -1 and must come back unchanged, not scaled.
        QTest::newRow("empty") << QSizeF() << QSizeF();
    }
    void sizesWithinTheFields()
    {
        QFETCH(QSizeF, pixels);
        QFETCH(QSizeF, fitted);
        const QSizeF size = VX::sizeWithinCanvasFields(pixels);
        // Scaling leaves floating-point noise, so the sides are compared within a tolerance, and a
        // failure prints the size actually returned.
        QVERIFY2(qAbs(size.width() - fitted.width()) < 1e-6 && qAbs(size.height() - fitted.height()) < 1e-6,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        // The fitted size must not turn negative in canvas units. The empty row passes too,
        // because a negative side converts to 0.
        QVERIFY(VX::pixelWidthToCanvas(size.width()) >= 0 && VX::pixelHeightToCanvas(size.height()) >= 0);
    }

    void mediaRule_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("playState");
        // A live in-place change neither moves the position nor touches the play state.
        QTest::newRow("live, modified in place") << true << 0 << -2 << false;
        // Of the live changes only key 1 yields the record's own position; the other two yield -2,
        // which stands for leaving the position alone.
        QTest::newRow("live, seek") << true << 1 << 5000 << true;
        QTest::newRow("live, play state") << true << 2 << -2 << true;
        // Restored in a batch, every record sets both.
        QTest::newRow("batch, modified in place") << false << 0 << 5000 << true;
        QTest::newRow("batch, seek") << false << 1 << 5000 << true;
        QTest::newRow("batch, play state") << false << 2 << 5000 << true;
    }
    void mediaRule()
    {
        QFETCH(bool, live);
        QFETCH(int, key);
        QFETCH(int, position);
        QFETCH(bool, playState);
        VX::BoardAudioSyncEvent record;
        record.object_type = 5;
        record.is_live = live;
        record.key = key;
        // Differs from -2, so a row can tell the record's position from the value for no move.
        record.pos = 5000;
        QCOMPARE(VX::mediaPlayPosition(record), position);
        QCOMPARE(VX::mediaAppliesPlayState(record), playState);
    }

    void receivedRecords_data()
    {
        QTest::addColumn<std::shared_ptr<VX::BoardSyncEvent>>("record");
        QTest::addColumn<VX::BoardRecordCheck>("check");
        using Check = VX::BoardRecordCheck;
        // The pointer is converted to the base type explicitly, since the stream operator would
        // otherwise store the derived pointer type and not match the column.
        QTest::newRow("text") << std::shared_ptr<VX::BoardSyncEvent>(std::make_shared<VX::BoardTextSyncEvent>())
                              << Check::Accepted;
        QTest::newRow("tag") << std::shared_ptr<VX::BoardSyncEvent>(std::make_shared<VX::BoardTagSyncEvent>())
                             << Check::TagRecord;
        QTest::newRow("line of two points") << shape(3, 1, 2) << Check::Accepted;
        QTest::newRow("open polyline of three points") << shape(4, 52, 3) << Check::Accepted;
        QTest::newRow("shape of one point") << shape(4, 51, 1) << Check::TooFewPoints;
        // The upper limit is inclusive: 10000 points pass and the next row, with one more, fails.
        QTest::newRow("shape of 10000 points") << shape(4, 52, 10000) << Check::Accepted;
        QTest::newRow("shape of 10001 points") << shape(4, 52, 10001) << Check::TooManyPoints;
        QTest::newRow("shape kind 7") << shape(3, 7, 2) << Check::UnknownShape;
        QTest::newRow("shape kind 9") << shape(3, 9, 2) << Check::UnknownShape;
        // Kind and point count would pass with object type 3, so the object type alone causes the
        // refusal.
        QTest::newRow("object type 9") << shape(9, 1, 2) << Check::UnknownKind;
        QTest::newRow("picture by https") << picture(QStringLiteral("https://cdn.example.com/a.png")) << Check::Accepted;
        // The scheme is matched without regard to case.
        QTest::newRow("picture by http") << picture(QStringLiteral("HTTP://cdn.example.com/a.png")) << Check::Accepted;
        QTest::newRow("picture by local path") << picture(QStringLiteral("C:/Users/a/secret.png")) << Check::NotWebAddress;
        QTest::newRow("picture by file URL") << picture(QStringLiteral("file:///etc/passwd")) << Check::NotWebAddress;
        QTest::newRow("picture by UNC path") << picture(QStringLiteral("\\\\server\\share\\a.png"))
                                             << Check::NotWebAddress;
        // Guards against a plain prefix test, which would let any scheme beginning with "http"
        // through.
        QTest::newRow("picture by http-like name") << picture(QStringLiteral("httpx://a/b.png")) << Check::NotWebAddress;
        QTest::newRow("picture without host") << picture(QStringLiteral("http:///a.png")) << Check::NotWebAddress;
        // An empty path is accepted although it is no web address.
        QTest::newRow("picture not loaded yet") << picture(QString()) << Check::Accepted;
        QTest::newRow("audio by https") << media<VX::BoardAudioSyncEvent>(5, QStringLiteral("https://a/b.mp3"))
                                        << Check::Accepted;
        QTest::newRow("audio by local path") << media<VX::BoardAudioSyncEvent>(5, QStringLiteral("/tmp/b.mp3"))
                                             << Check::NotWebAddress;
        // The video address itself is fine here; the local cover is enough to refuse the record,
        // so both fields are checked.
        QTest::newRow("video with a local cover")
            << media<VX::BoardVideoSyncEvent>(6, QStringLiteral("https://a/b.mp4"), QStringLiteral("D:/cover.png"))
            << Check::NotWebAddress;
        QTest::newRow("video with its cover on the web")
            << media<VX::BoardVideoSyncEvent>(6, QStringLiteral("https://a/b.mp4"), QStringLiteral("https://a/c.png"))
            << Check::Accepted;
        QTest::newRow("player by ftp") << media<VX::BoardPlayerSyncEvent>(7, QStringLiteral("ftp://a/b.mp4"))
                                       << Check::NotWebAddress;
    }
    void receivedRecords()
    {
        QFETCH(std::shared_ptr<VX::BoardSyncEvent>, record);
        QFETCH(VX::BoardRecordCheck, check);
        QCOMPARE(VX::checkBoardRecord(*record), check);
        // Every result reached by a row, Accepted included, must have a text to show.
        QVERIFY(!VX::boardRecordCheckText(check).isEmpty());
    }

    void decodedRecordsAreChecked()
    {
        // What the codec makes of a room entry is what the check sees.
        const QByteArray json = R"({"data":{"cw_cmd_type":1,"cw_id":3,"detail":{"object_type":2,"object_id":9,)"
                                R"("path":"\\\\host\\share\\x.png"}},"to_uid":0,"type":5,"ver":1})";
        // The raw string keeps its backslashes for the JSON parser, which halves them, so the path
        // arrives as a UNC path: two backslashes, then host, share and file name.
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(json);
        // The plain pointer borrows from cmd, which has to stay alive until the check is done. The
        // cast gives null if the parser returned nothing or another kind of command, and QVERIFY
        // then leaves the test before the pointer is used.
        auto* record = dynamic_cast<VX::BoardSyncEvent*>(cmd.get());
        QVERIFY(record);
        QCOMPARE(VX::checkBoardRecord(*record), VX::BoardRecordCheck::NotWebAddress);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file, and it
// must come after the class it refers to.
VX_TEST_MAIN(TestBoardSyncEvents)
#include "tst_boardsyncevents.moc"
