// The ink records: what a board sends, byte for byte, through the room; the decoders'
// refusals; the widening of received segments with their drawer.

#include "boardsynctestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"

using BoardSyncTest::BoardClass;
using BoardSyncTest::hex;
using BoardSyncTest::kLocal;
using VX::Test::LogCapture;


namespace {

// A record's bytes decoded and encoded again by its kind's codec; empty when refused.
QByteArray roundTrip(const QByteArray& bytes)
{
    // Decoding runs twice: first the common head to learn the kind, then the codec of that kind.
    // The head decode already refuses a record too short for its kind, as the decoders rows pin
    // down with 29 and 30 bytes, so each kind's result is used straight away.
    const char* data = bytes.constData();
    const int length = bytes.size();
    const std::optional<VX::GraphEvent> head = VX::GraphEvent::decode(data, length);
    if (!head)
        return QByteArray();
    switch (head->type) {
    case VX::GraphEventWrite: return VX::GraphRawWritingWriteEventV2::decode(data, length)->encode();
    case VX::GraphEventErase: return VX::GraphWritingEraseEvent::decode(data, length)->encode();
    case VX::GraphEventPointer: return VX::GraphPointerEvent::decode(data, length)->encode();
    default: return QByteArray();
    }
}

// The segment of board 3 in each of the versions the readers meet.
struct Segments {
    // Has to stay the first member: the others are built from it, and members are initialised in
    // the order of their declaration.
    QByteArray v2 = hex("0B 02 03 00 04 00 00 02 07 00 00 00 E8 03 00 00 F4 01 00 00 4C 04 00 00 58 02 00 00 02 00");
    // Cut to 28 bytes because version 1 ends before the two width bytes, 28 and 29.
    QByteArray v1 = withVersion(v2.left(28), 1);
    // The two bytes 99 99 stand for fields a later version appends. A reader has to take the 30
    // bytes it knows and ignore the rest.
    QByteArray v3 = withVersion(v2 + hex("99 99"), 3);
    QByteArray v0 = withVersion(v2, 0);
    QByteArray v128 = withVersion(v2, 128);

    // Takes the record by value, so changing byte 1 leaves v2 as it was. Version 128 is stored as
    // the byte 0x80, which is -128 when read as signed.
    static QByteArray withVersion(QByteArray record, int version)
    {
        record[1] = char(version);
        return record;
    }
};

} // namespace

// Each test that sends ink starts its own BoardClass, so the records it compares are its own. The
// decoder and widening tests work on bytes alone, without a board.
class TestInkRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(BoardSyncTest::startSyncTest()); }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }
    // Runs before each test function and each data row, so a log count covers just the current
    // one.
    void init() { LogCapture::clear(); }

    // Numbers are little-endian and coordinates are in tenths of a pixel from the top of their
    // page: x = 100 becomes 1000, sent as E8 03 00 00.
    void segmentsAsSent_data()
    {
        QTest::addColumn<BoardWritingData>("drawn");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("mouse segment, width 4, blue, unit 7")
            << BoardSyncTest::segment({100, 50}, {110, 60}, 7)
            << hex("0B 02 03 00 04 00 00 02 07 00 00 00 E8 03 00 00 F4 01 00 00 4C 04 00 00 58 02 00 00 02 00");
        // Against the first row just byte 4 (4 to 1) and the closing width (2 to 25) change; the
        // coordinates stay the same.
        QTest::newRow("pen device of width 2.0: scaled codec")
            << BoardSyncTest::segment({100, 50}, {110, 60}, 7, kLocal, BoardWritingData::PenWidth, 2.0)
            << hex("0B 02 03 00 01 00 00 02 07 00 00 00 E8 03 00 00 F4 01 00 00 4C 04 00 00 58 02 00 00 19 00");
        // The start has two negative coordinates and goes out as -3 and -2. The end has one, so
        // -3.7 and 2.2 become -37 and 22.
        QTest::newRow("both coordinates negative: truncated, not scaled; one negative: scaled")
            << BoardSyncTest::segment({-3.7, -2.2}, {-3.7, 2.2}, 7)
            << hex("0B 02 03 00 04 00 00 02 07 00 00 00 FD FF FF FF FE FF FF FF DB FF FF FF 16 00 00 00 02 00");
        // The start's page decides for both ends. y = 1090 lies past the page height of 1080, yet
        // is sent as 10900 on page 0, not as 100 on page 1.
        QTest::newRow("end below its page: on the page of the start")
            << BoardSyncTest::segment({100, 1070}, {100, 1090}, 2)
            << hex("0B 02 03 00 04 00 00 02 02 00 00 00 E8 03 00 00 CC 29 00 00 E8 03 00 00 94 2A 00 00 02 00");
        // Byte 5 is the page index, here 1, and 1080 is taken off each y: the start becomes 0, the
        // end 2160 - 1080 = 1080, sent as 10800.
        QTest::newRow("second page")
            << BoardSyncTest::segment({0, 1080}, {1920, 2160}, 2)
            << hex("0B 02 03 00 04 01 00 02 02 00 00 00 00 00 00 00 00 00 00 00 00 4B 00 00 30 2A 00 00 02 00");
    }
    void segmentsAsSent()
    {
        QFETCH(BoardWritingData, drawn);
        QFETCH(QByteArray, sent);
        BoardClass board;
        QVERIFY(board.start());
        emit board.writing().writed(drawn);
        // Comparing the whole list also proves that one segment makes exactly one record.
        QCOMPARE(board.ink(), QList<QByteArray>{sent});
        QCOMPARE(roundTrip(sent), sent);
    }

    void pointerAndEraseAsSent()
    {
        BoardClass board;
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        scene->setToolMode(VX::BoardScene::ToolPointer);
        emit scene->pointerMove(QPointF(960, 1080 + 540));
        scene->setToolMode(VX::BoardScene::ToolNone);
        emit board.writing().erased(VX::strokeUniqueId(5, 1234));
        // A drawer past 2^31 keeps its id in the low half, the unit in the high half.
        emit board.writing().erased(VX::strokeUniqueId(5, 0x80000001u));
        // Changing the tool sends records too: entering the pointer mode gives -1, -1 and leaving
        // it -2, -2. The move between them lands on page 1 with x = 9600 and y = (1620 - 1080) *
        // 10 = 5400. An erase carries the drawer first, then the unit.
        QCOMPARE(board.ink(), (QList<QByteArray>{
                                  hex("01 01 03 00 00 00 FF FF FF FF FF FF FF FF"),
                                  hex("01 01 03 00 01 00 80 25 00 00 18 15 00 00"),
                                  hex("01 01 03 00 00 00 FE FF FF FF FE FF FF FF"),
                                  hex("0C 01 03 00 D2 04 00 00 05 00 00 00"),
                                  hex("0C 01 03 00 01 00 00 80 05 00 00 00"),
                              }));
        // A copy: the record is packed, and QCOMPARE takes its values by reference.
        const qint64 erasedId = VX::GraphWritingEraseEvent::decode(board.ink().last().constData(), 12)->uniqueId;
        // If the drawer were widened as a signed number, its top bit would fill the high half and
        // unit 5 would be lost.
        QCOMPARE(erasedId, Q_INT64_C(0x0000000580000001));

        // Erases are kept for members who join later, pointer records are not.
        QCOMPARE(board.room().driver().join(300, OrvixSdk::IDENTITY_STUDENT), 0);
        // The history reaches the new member through events, which have to be delivered before
        // they are read.
        ModelTest::settle();
        QList<QByteArray> history;
        for (const OrvixSdk::RoomEvent& event : board.room().driver().member(300)->received(OrvixSdk::RoomEventKind::GraphSync)) {
            if (event.a == OrvixSdk::SYNC_STATUS_ENTRY)
                history << QByteArray::fromStdString(event.bytes);
        }
        // The first three records are the pointer's; the two erases must follow in the order they
        // were sent.
        QCOMPARE(history, board.ink().mid(3));
    }

    void decoders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        const Segments versions;
        const QByteArray& segment = versions.v2;
        const QByteArray& v1 = versions.v1;
        // Without its two extra bytes, since encoding gives back 30 bytes and the comparison in
        // decoders() would fail on 32.
        const QByteArray v3 = versions.v3.left(30);
        const QByteArray& v0 = versions.v0;
        const QByteArray& v128 = versions.v128;
        const QByteArray erase = hex("0C 01 03 00 D2 04 00 00 05 00 00 00");
        const QByteArray pointer = hex("01 01 03 00 00 00 FF FF FF FF FF FF FF FF");
        QTest::newRow("segment, 30 bytes") << segment << true;
        QTest::newRow("segment, 29 bytes") << segment.left(29) << false;
        QTest::newRow("segment of version 1, 28 bytes") << v1 << true;
        QTest::newRow("segment of version 1, 27 bytes") << v1.left(27) << false;
        QTest::newRow("segment of version 3") << v3 << true;
        QTest::newRow("segment of version 0") << v0 << false;
        QTest::newRow("segment of version 128") << v128 << false;
        QTest::newRow("erase, 12 bytes") << erase << true;
        QTest::newRow("erase, 11 bytes") << erase.left(11) << false;
        QTest::newRow("pointer, 14 bytes") << pointer << true;
        QTest::newRow("pointer, 13 bytes") << pointer.left(13) << false;
        // At 14 bytes it is as long as a pointer record, so the type is what gets it refused, not
        // the length.
        QTest::newRow("unknown type") << hex("07 01 03 00 00 00 00 00 00 00 00 00 00 00") << false;
        QTest::newRow("head only") << segment.left(4) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void decoders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        QCOMPARE(VX::GraphEvent::decode(bytes.constData(), bytes.size()).has_value(), taken);
        const QByteArray again = roundTrip(bytes);
        if (!taken) {
            QVERIFY(again.isEmpty());
            return;
        }
        // Version 1 comes back in the current layout, with a width of 0.
        QCOMPARE(again.left(bytes.size()), bytes);
        // For version 1 the result is 30 bytes against 28, so two zeros must follow. For the other
        // rows nothing is left over and 0 equals 0.
        QVERIFY(again.mid(bytes.size()).count('\0') == again.size() - bytes.size());
    }

    // A widened segment is the 30 known bytes plus the drawer's id in four, 34 in all. Erase and
    // pointer records pass unchanged, and an empty result means the record was dropped.
    void widening_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("handedOn");
        const Segments versions;
        const QByteArray& segment = versions.v2;
        const QByteArray& v1 = versions.v1;
        const QByteArray& v3 = versions.v3;
        const QByteArray& v0 = versions.v0;
        const QByteArray& v128 = versions.v128;
        const QByteArray creator42 = hex("2A 00 00 00");
        const QByteArray erase = hex("0C 01 03 00 D2 04 00 00 05 00 00 00");
        const QByteArray pointer = hex("01 01 03 00 00 00 FE FF FF FF FE FF FF FF");
        QTest::newRow("version 2") << segment << segment + creator42;
        // 28 bytes, two zeros for the missing width, then the creator: 34 bytes, with the version
        // byte still 1.
        QTest::newRow("version 1: bytes 0-27, width 0") << v1 << v1 + hex("00 00") + creator42;
        QTest::newRow("version 3: 30 bytes, its version kept") << v3 << v3.left(30) + creator42;
        QTest::newRow("version 0 dropped") << v0 << QByteArray();
        QTest::newRow("version 128 dropped") << v128 << QByteArray();
        QTest::newRow("short segment dropped") << segment.left(29) << QByteArray();
        QTest::newRow("short version 1 dropped") << v1.left(27) << QByteArray();
        QTest::newRow("erase as received") << erase << erase;
        QTest::newRow("short erase dropped") << erase.left(11) << QByteArray();
        QTest::newRow("pointer as received") << pointer << pointer;
        QTest::newRow("short pointer dropped") << pointer.left(13) << QByteArray();
        // 12 bytes, the length of a valid erase, so again the type alone decides.
        QTest::newRow("unknown type dropped") << hex("05 01 03 00 00 00 00 00 00 00 00 00") << QByteArray();
    }
    void widening()
    {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, handedOn);
        QCOMPARE(VX::widenReceivedGraphRecord(42, received), handedOn);
        // Erases, pointers and dropped records have other sizes and end with the comparison above.
        if (handedOn.size() == VX::GraphWritingWriteEvent::Size) {
            const auto event = VX::GraphWritingWriteEvent::decode(handedOn.constData(), handedOn.size());
            QVERIFY(event);
            QCOMPARE(event->creatorId, 42u);
            // The unit comes from the segment and the drawer from the four added bytes, so a
            // segment has its full id only after widening.
            QCOMPARE(event->uniqueId(), VX::strokeUniqueId(7, 42));
            QCOMPARE(event->encode(), handedOn);
        }
    }

    void dropsAreLoggedSparingly()
    {
        // Type and version are valid, but 5 bytes are far short of 30, so each call takes the drop
        // path.
        const QByteArray shortRecord = hex("0B 02 03 00 04");
        for (int i = 0; i < 50; ++i)
            QVERIFY(VX::widenReceivedGraphRecord(42, shortRecord).isEmpty());
        // The first drop of a burst is logged, the rest are counted toward the next line.
        QVERIFY(LogCapture::count(QStringLiteral("unreadable ink record dropped")) <= 1);
    }
};

VX_TEST_MAIN(TestInkRecord)
#include "tst_inkrecord.moc"
