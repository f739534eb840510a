// The undo commands on their own: item ids as map keys, the started flag, undo and redo
// through a recording callback, clones and re-keyed ids, and the bytes each command writes
// into the board data file.

#include "kevrin/classroomwindow/board/handler/boarddatafile.h"
#include "kevrin/classroomwindow/board/undo/pundowbpencmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbshapecmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbstickercmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbtextcmd.h"

#include <QBuffer>
#include <QDataStream>
#include <QMap>
#include <QTest>
#include <QUndoStack>

#include <memory>

using ItemId = PUndoWbCmd::ItemId;

// Lets ItemId travel in QVariant, which addColumn and QFETCH need. The macro specializes a Qt
// template, so it must stand at global scope, above the anonymous namespace and the first use.
Q_DECLARE_METATYPE(PUndoWbCmd::ItemId)

namespace {

// Stands in for the board's event handler: records each call; doAddObj hands out the
// next unit id and, like the handler's id map, may re-key the command that called it.
class RecordingCallback : public PUndoWbCmd::CallbackObj {
public:
    // One record serves both kinds of call. objectId stays -1 when no sync event came, which marks
    // a stroke; eraseId stays 0 unless an erase event came; graphEvents and itemId are filled by
    // adds only.
    struct Call {
        QString kind;
        int objectId = -1;
        qint64 eraseId = 0;
        int graphEvents = 0;
        ItemId itemId;
    };
    QList<Call> calls;
    qint64 nextUnit = 500;
    PUndoWbCmd* rekey = nullptr; // set: doAddObj re-keys it as the id map would

    void doDeleteObj(VX::BoardSyncEvent* event, VX::GraphEvent* graphEvent) override
    {
        Call call;
        call.kind = QStringLiteral("delete");
        // object_id is a signed 16-bit field. The step through quint16 keeps high ids positive:
        // 40000 is held as -25536 and comes out as 40000 again.
        call.objectId = event ? int(quint16(event->object_id)) : -1;
        if (graphEvent && graphEvent->type == VX::GraphEventErase)
            call.eraseId = static_cast<VX::GraphWritingEraseEvent*>(graphEvent)->uniqueId;
        calls << call;
    }
    void doAddObj(VX::BoardSyncEvent* event, const QList<VX::GraphEvent*>& graphEvents, const ItemId& itemId,
                  qint64& newUnitId) override
    {
        Call call;
        call.kind = QStringLiteral("add");
        call.objectId = event ? int(quint16(event->object_id)) : -1;
        call.graphEvents = graphEvents.size();
        call.itemId = itemId;
        calls << call;
        // An object keeps its id when it comes back, so newUnitId is left alone and no re-keying
        // happens; what follows is for strokes.
        if (event)
            return;
        // Two ways lead the new unit back to the command: this reference, read after the call, and
        // setItemId() below, which acts during it. Both must end in the same key.
        newUnitId = nextUnit++;
        if (rekey) {
            const ItemId old = rekey->getItemId();
            rekey->setItemId(ItemId(newUnitId, old.userId, old.type, old.isAdd));
        }
    }
};

// Fields vary with i, so a lost or swapped record changes the written bytes. Record 0 has page 0,
// color 1, points (1000, -20) and (70000, 0) and width 0; 70000 does not fit in 16 bits.
VX::GraphRawWritingWriteEventV2 penRecord(int i, qint32 unit = 7)
{
    VX::GraphRawWritingWriteEventV2 record;
    record.version = 2;
    record.boardId = 3;
    record.flag = 4;
    record.page = qint16(i % 3);
    record.color = quint8(1 + i % 8);
    record.unitId = unit;
    record.point1 = {1000 + i, -20 - i};
    record.point2 = {70000 + i, 300 * i};
    record.width = quint8(i % 5);
    return record;
}

QList<VX::GraphRawWritingWriteEventV2> penRecords(int count, qint32 unit = 7)
{
    QList<VX::GraphRawWritingWriteEventV2> records;
    for (int i = 0; i < count; ++i)
        records << penRecord(i, unit);
    return records;
}

// Big-endian bytes packed by hand, independent of QDataStream.
QByteArray be(qint64 value, int width)
{
    QByteArray bytes;
    // Starts at the top byte and ends at shift 0: be(70000, 4) gives 00 01 11 70 and be(-20, 4)
    // gives FF FF FF EC. The cast to quint64 makes the shift of a negative value fill with zeros.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((quint64(value) >> shift) & 0xFF));
    return bytes;
}

// Several values sit at the edge of their type: object_id is above 32767, creator_id above 2^31
// and pos_y below zero. A wrong width or sign in the stream would change the bytes that
// stickerStream() spells out.
VX::BoardStickerSyncEvent stickerRecord()
{
    VX::BoardStickerSyncEvent record;
    record.to_uid = 0;
    record.ver = 1;
    // The sticker has a type field of its own, set to 101 below, which hides the command type in
    // BaseCmd. The cast is the way to reach the base field; without it one would overwrite the
    // other.
    static_cast<VX::BaseCmd&>(record).type = 0x0102;
    record.cw_cmd_type = 1;
    record.cw_id = 3;
    record.cw_zorder = 9;
    record.object_type = 5;
    record.z = 42;
    record.page = 2;
    record.object_id = qint16(quint16(40000));
    record.creator_id = 0x80000001u;
    record.is_live = true; // never written
    record.type = 101;
    record.color = 3;
    record.width = 160;
    record.height = 90;
    record.pos_x = 1200;
    record.pos_y = -5;
    return record;
}

// Runs writeTo() on a fresh stream and returns the bytes. The defaults are the board file's
// version and byte order, so a plain call gives the reference that streamsKeepTheFileFormat()
// compares other settings with.
QByteArray written(const PUndoWbCmd& cmd, int version = VX::BoardDataFile::StreamVersion,
                   QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream.setByteOrder(order);
    cmd.writeTo(stream);
    return bytes;
}

} // namespace

// A test that expects a call on the callback must set the command's started flag first. Each
// callback is declared before the commands that point to it, so it is destroyed after them.
class TestPUndoWbCmd : public QObject {
    Q_OBJECT
private slots:
    void itemIdOrdering_data()
    {
        QTest::addColumn<ItemId>("a");
        QTest::addColumn<ItemId>("b");
        QTest::addColumn<int>("order"); // -1 a first, 0 one key, 1 b first
        QTest::newRow("adding before removing") << ItemId(5, 1000, PUndoWbCmd::Stroke, true)
                                                << ItemId(5, 1000, PUndoWbCmd::Stroke, false) << -1;
        // The direction alone would put b first; a comes first because the unique id is compared
        // before it.
        QTest::newRow("unique id first") << ItemId(4, 1000, PUndoWbCmd::Stroke, false)
                                         << ItemId(5, 1000, PUndoWbCmd::Stroke, true) << -1;
        // Unit -1 makes a negative unique id. Compared as unsigned it would be the larger one and
        // sort last.
        QTest::newRow("signed unique ids") << ItemId(-1, 7, PUndoWbCmd::Stroke, true)
                                           << ItemId(1, 7, PUndoWbCmd::Stroke, true) << -1;
        // Both unique ids are 12. The type is compared before the direction: a removes and b adds,
        // yet a comes first.
        QTest::newRow("stroke before object") << ItemId(12, PUndoWbCmd::Stroke, false)
                                              << ItemId(12, PUndoWbCmd::Object, true) << -1;
        // Both constructors arrive at 21474837480, which is 5 * 2^32 + 1000, so the keys are equal
        // whichever way they were built.
        QTest::newRow("one key by unique id") << ItemId(5, 1000, PUndoWbCmd::Stroke, true)
                                              << ItemId((qint64(5) << 32) | 1000, PUndoWbCmd::Stroke, true) << 0;
        QTest::newRow("object id read unsigned") << ItemId(-3, PUndoWbCmd::Object, true)
                                                 << ItemId(65533, PUndoWbCmd::Object, true) << 0;
        QTest::newRow("object ids above 32767") << ItemId(qint16(quint16(40000)), PUndoWbCmd::Object, true)
                                                << ItemId(40000, PUndoWbCmd::Object, true) << 0;
        QTest::newRow("high object ids after low") << ItemId(32767, PUndoWbCmd::Object, true)
                                                   << ItemId(qint16(-32768), PUndoWbCmd::Object, true) << -1;
    }
    void itemIdOrdering()
    {
        QFETCH(ItemId, a);
        QFETCH(ItemId, b);
        QFETCH(int, order);
        // Both directions of < are checked along with ==. For one key neither side may be less,
        // since QMap treats two keys as equal when neither sorts first.
        QCOMPARE(a < b, order < 0);
        QCOMPARE(b < a, order > 0);
        QCOMPARE(a == b, order == 0);
        // As map keys the handler uses.
        QMap<ItemId, int> map;
        map.insert(a, 1);
        map.insert(b, 2);
        QCOMPARE(map.size(), order == 0 ? 1 : 2);
        QCOMPARE(map.firstKey() == a, order <= 0);
    }

    void itemIdFields_data()
    {
        QTest::addColumn<ItemId>("id");
        QTest::addColumn<qint64>("uniqueId");
        QTest::addColumn<QString>("text");
        QTest::newRow("stroke") << ItemId(3, 100, PUndoWbCmd::Stroke, true) << ((qint64(3) << 32) | 100)
                                << QStringLiteral("unitId=3,userId=100,uniqueId=12884901988,type=0,isAdd=true");
        // A writer's id of 2^31 and more stays in the low half, zero-extended.
        QTest::newRow("high writer") << ItemId(1, qint64(0xFFFFFFF0u), PUndoWbCmd::Stroke, false)
                                     << qint64(0x1FFFFFFF0LL)
                                     << QStringLiteral("unitId=1,userId=4294967280,uniqueId=8589934576,type=0,isAdd=false");
        QTest::newRow("object -3") << ItemId(-3, PUndoWbCmd::Object, true) << qint64(65533)
                                   << QStringLiteral("unitId=0,userId=0,uniqueId=65533,type=1,isAdd=true");
    }
    void itemIdFields()
    {
        QFETCH(ItemId, id);
        QFETCH(qint64, uniqueId);
        QFETCH(QString, text);
        QCOMPARE(id.uniqueId, uniqueId);
        QCOMPARE(id.toString(), text);
    }

    void objectCommandFindsHighIds()
    {
        // The command's key and the handler's lookup go through the same conversion.
        RecordingCallback callback;
        VX::BoardStickerSyncEvent record = stickerRecord();
        PUndoWbStickerCmd cmd(record, &callback);
        QCOMPARE(cmd.getItemId(), ItemId(quint16(40000), PUndoWbCmd::Object, true));
        QCOMPARE(cmd.getItemId().uniqueId, qint64(40000));
    }

    void pushedCommandWaitsForStart()
    {
        RecordingCallback callback;
        QUndoStack stack;
        auto* cmd = new PUndoWbPenCmd(7, 100, penRecords(3), &callback);
        QVERIFY(!cmd->isStarted());
        stack.push(cmd);
        // The push's own redo did nothing, nor does an undo before the start.
        QVERIFY(callback.calls.isEmpty());
        stack.undo();
        QVERIFY(callback.calls.isEmpty());
        // Moves the stack's position back to the top, so that the undo after the start has this
        // command to undo.
        stack.redo();
        QVERIFY(callback.calls.isEmpty());
        cmd->setStarted(true);
        stack.undo();
        QCOMPARE(callback.calls.size(), 1);
        QCOMPARE(callback.calls.at(0).kind, QStringLiteral("delete"));
        // Undoing an adding stroke erases it by its packed id: 7 * 2^32 + 100 = 30064771172.
        QCOMPARE(callback.calls.at(0).eraseId, (qint64(7) << 32) | 100);
    }

    void commandWithoutCallbackIgnoresUndo()
    {
        PUndoWbPenCmd cmd(7, 100, penRecords(2), nullptr);
        // With the flag set, the null callback is the one thing left to stop undo and redo. Both
        // must return without a call and leave the key as it was.
        cmd.setStarted(true);
        cmd.undo();
        cmd.redo();
        QCOMPARE(cmd.getItemId(), ItemId(7, 100, PUndoWbCmd::Stroke, true));
    }

    // In the first row the callback re-keys the command during the call; in the second it only
    // hands back the new unit and the command must take it over itself. The expected results are
    // the same.
    void strokeFollowsItsNewUnit_data()
    {
        QTest::addColumn<bool>("mapped");
        QTest::newRow("re-keyed by the id map") << true;
        QTest::newRow("not in the map") << false;
    }
    void strokeFollowsItsNewUnit()
    {
        QFETCH(bool, mapped);
        RecordingCallback callback;
        PUndoWbPenCmd cmd(7, 100, penRecords(4), &callback);
        if (mapped)
            callback.rekey = &cmd;
        cmd.setStarted(true);
        cmd.undo();
        cmd.redo();
        QCOMPARE(callback.calls.size(), 2);
        QCOMPARE(callback.calls.at(1).kind, QStringLiteral("add"));
        QCOMPARE(callback.calls.at(1).graphEvents, 4);
        // The call still carries the old key, because the new unit is known only once the callback
        // has handed it out.
        QCOMPARE(callback.calls.at(1).itemId, ItemId(7, 100, PUndoWbCmd::Stroke, true));
        // Either way the command names the stroke now on the board, still as its adding one.
        QCOMPARE(cmd.getItemId(), ItemId(500, 100, PUndoWbCmd::Stroke, true));
        QCOMPARE(cmd.getItemId().unitId, qint64(500));
        // The next undo must name the new unit, 500 * 2^32 + 100, or it would ask to erase a
        // stroke that is gone.
        cmd.undo();
        QCOMPARE(callback.calls.at(2).eraseId, (qint64(500) << 32) | 100);
    }

    void reversedCloneOfAStroke()
    {
        RecordingCallback callback;
        QObject parentGuard;
        PUndoWbPenCmd original(7, 100, penRecords(3), &callback);
        original.setStarted(true);
        // clone() hands ownership to the caller. Passing false makes a removing command from the
        // same stroke, so undo and redo swap their effect.
        std::unique_ptr<PUndoWbCmd> reversed(original.clone(false));
        // The started flag is not carried over, though the original is started, so the clone can
        // be pushed on a stack without acting.
        QVERIFY(!reversed->isStarted());
        QCOMPARE(reversed->callback(), &callback);
        QCOMPARE(reversed->getItemId(), ItemId(7, 100, PUndoWbCmd::Stroke, false));
        QCOMPARE(reversed->graphEvents().size(), 3);
        QCOMPARE(written(*reversed), written(original));
        reversed->setStarted(true);
        // Redo of the reversed command erases; undo brings the stroke back.
        reversed->redo();
        reversed->undo();
        QCOMPARE(callback.calls.size(), 2);
        QCOMPARE(callback.calls.at(0).kind, QStringLiteral("delete"));
        QCOMPARE(callback.calls.at(0).eraseId, (qint64(7) << 32) | 100);
        QCOMPARE(callback.calls.at(1).kind, QStringLiteral("add"));
        // The stroke came back under unit 500, and the key follows it but keeps its removing
        // direction.
        QCOMPARE(reversed->getItemId(), ItemId(500, 100, PUndoWbCmd::Stroke, false));
        // The original is untouched.
        QCOMPARE(original.getItemId(), ItemId(7, 100, PUndoWbCmd::Stroke, true));
    }

    void cloneOfObjectCommands()
    {
        RecordingCallback callback;
        VX::BoardShapeSyncEvent shape;
        shape.object_id = 12;
        shape.points = {{0, 1, 2}, {0, 3, 4}};
        const std::unique_ptr<PUndoWbCmd> commands[] = {
            std::make_unique<PUndoWbShapeCmd>(shape, &callback),
            std::make_unique<PUndoWbStickerCmd>(stickerRecord(), &callback),
        };
        for (const std::unique_ptr<PUndoWbCmd>& cmd : commands) {
            std::unique_ptr<PUndoWbCmd> copy(cmd->clone(false));
            QCOMPARE(copy->metaObject(), cmd->metaObject());
            QVERIFY(!copy->getItemId().isAdd);
            QCOMPARE(copy->getItemId().uniqueId, cmd->getItemId().uniqueId);
            // The copy needs its own record, since setItemId() writes into it; a shared one would
            // change the original along with the copy.
            QVERIFY(copy->syncEvent() != cmd->syncEvent());
            QCOMPARE(written(*copy), written(*cmd));
            // Object commands have no graph events and no erase event; they are added and deleted
            // through their sync record.
            QVERIFY(copy->graphEvents().isEmpty());
            QVERIFY(!copy->getDelGraphEvent());
        }
    }

    void setItemIdRewritesTheObjectRecord()
    {
        RecordingCallback callback;
        PUndoWbStickerCmd cmd(stickerRecord(), &callback);
        // The record keeps the low 16 bits of the new unique id.
        cmd.setItemId(ItemId(0x1ABCD, PUndoWbCmd::Object, false));
        QCOMPARE(quint16(cmd.syncEvent()->object_id), quint16(0xABCD));
        QCOMPARE(cmd.getItemId(), ItemId(0xABCD, PUndoWbCmd::Object, false));
        cmd.setStarted(true);
        // The new id also carries the direction. With isAdd false, redo deletes and undo adds.
        cmd.redo();
        QCOMPARE(callback.calls.last().kind, QStringLiteral("delete"));
        QCOMPARE(callback.calls.last().objectId, 0xABCD);
        cmd.undo();
        QCOMPARE(callback.calls.last().kind, QStringLiteral("add"));
        QCOMPARE(callback.calls.last().objectId, 0xABCD);

        // A stroke's command has no record to change.
        PUndoWbPenCmd pen(7, 100, penRecords(1), &callback);
        pen.setItemId(ItemId(9, 100, PUndoWbCmd::Stroke, true));
        QVERIFY(!pen.syncEvent());
        QCOMPARE(pen.events().first().unitId, 7);
    }

    // encode() writes little-endian, unlike the board file: 0C, version 02, board id 03 00, then
    // 64 00 00 00 for user 100 and 07 00 00 00 for unit 7.
    void eraseRecordOfAStroke_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QByteArray>("erase");
        // Type 12, version and board id of the first record, then the unique id.
        QTest::newRow("from the first record") << 2 << QByteArray::fromHex("0C0203006400000007000000");
        // With no record to copy from, the version is 1 and the board id 0; the unique id still
        // comes from the command.
        QTest::newRow("no records") << 0 << QByteArray::fromHex("0C0100006400000007000000");
    }
    void eraseRecordOfAStroke()
    {
        QFETCH(int, records);
        QFETCH(QByteArray, erase);
        PUndoWbPenCmd cmd(7, 100, penRecords(records), nullptr);
        auto* event = static_cast<VX::GraphWritingEraseEvent*>(cmd.getDelGraphEvent());
        QVERIFY(event);
        QCOMPARE(event->encode(), erase);
    }

    void penStream()
    {
        PUndoWbPenCmd cmd(7, 100, penRecords(10), nullptr);
        // A stroke opens with kind 0 and the record count, 4 bytes each. The other streams open
        // with 1 for text, 2 for shape and 3 for sticker.
        QByteArray expected = be(0, 4) + be(10, 4);
        for (const VX::GraphRawWritingWriteEventV2& r : penRecords(10)) {
            expected += be(r.type, 1) + be(r.version, 1) + be(r.boardId, 2) + be(r.flag, 1) + be(r.page, 2)
                + be(r.color, 1) + be(r.unitId, 4) + be(r.point1.x, 4) + be(r.point1.y, 4) + be(r.point2.x, 4)
                + be(r.point2.y, 4) + be(r.width, 1) + be(r.reserved, 1);
        }
        // 8 bytes of kind and count plus 10 records of 30 bytes each.
        QCOMPARE(expected.size(), 308);
        QCOMPARE(written(cmd), expected);
        // The first record, byte for byte.
        QCOMPARE(written(cmd).mid(8, 30),
                 QByteArray::fromHex("0B0200030400000100000007000003E8FFFFFFEC00011170000000000000"));
    }

    void stickerStream()
    {
        PUndoWbStickerCmd cmd(stickerRecord(), nullptr);
        const QByteArray bytes = written(cmd);
        QCOMPARE(bytes.size(), 58);
        // 0x9C40 is object id 40000, 0x00A0 is width 160 and FFFFFFFB is pos_y -5; is_live has no
        // bytes here.
        QCOMPARE(bytes, QByteArray::fromHex("00000003" "00000000" "00000001" "00000102" "00000001" "00000003"
                                            "00000009" "05" "0000002A" "0002" "9C40" "80000001"
                                            "00000065" "03" "00A0" "005A" "000004B0" "FFFFFFFB"));
    }

    void shapeStream()
    {
        VX::BoardShapeSyncEvent record;
        static_cast<VX::BaseCmd&>(record).type = 0x20;
        record.cw_cmd_type = 1;
        record.cw_id = 1;
        record.object_type = 4;
        record.z = -1;
        record.object_id = 7;
        record.creator_id = 100;
        record.type = 3;
        record.width = 2;
        record.style = 1;
        record.color = 5;
        record.points = {{0, 10, 20}, {1, -30, 40}, {2, 50, 60}};
        PUndoWbShapeCmd cmd(record, nullptr);
        QCOMPARE(written(cmd),
                 QByteArray::fromHex("00000002" "00000000" "00000001" "00000020" "00000001" "00000001" "00000000"
                                     "04" "FFFFFFFF" "0000" "0007" "00000064"
                                     "00000003" "00000002" "00000001" "00000005" "00000003"
                                     "00000000" "0000000A" "00000014"
                                     "00000001" "FFFFFFE2" "00000028"
                                     "00000002" "00000032" "0000003C"));
    }

    void cjkTextStream()
    {
        VX::BoardTextSyncEvent record;
        static_cast<VX::BaseCmd&>(record).type = 5;
        record.cw_cmd_type = 1;
        record.cw_id = 1;
        record.object_type = 1;
        record.z = 3;
        record.object_id = qint16(-2);
        record.creator_id = 100;
        record.pos_x = 10;
        record.pos_y = 20;
        record.width = 300;
        record.height = 40;
        record.color = 2;
        // The last character lies beyond 16 bits and takes two UTF-16 units, D83D DE00. That makes
        // 4 units, so the length in front of the text is 8 bytes.
        record.value = QStringLiteral("板书\U0001F600");
        record.font_size = 50;
        PUndoWbTextCmd cmd(record, nullptr);
        QCOMPARE(cmd.getItemId().uniqueId, qint64(65534));
        // The text as the stream's QString form: byte length, then UTF-16 big-endian.
        QCOMPARE(written(cmd),
                 QByteArray::fromHex("00000001" "00000000" "00000001" "00000005" "00000001" "00000001" "00000000"
                                     "01" "00000003" "0000" "FFFE" "00000064"
                                     "0000000A" "00000014" "012C" "0028" "02"
                                     "00000008" "677F" "4E66" "D83D" "DE00" "32"));
    }

    void streamsKeepTheFileFormat_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("order");
        // In its oldest version QDataStream writes a QString as 8-bit Latin-1, where Chinese text
        // is lost.
        QTest::newRow("oldest version") << int(QDataStream::Qt_1_0) << int(QDataStream::BigEndian);
        QTest::newRow("little endian") << int(QDataStream::Qt_5_15) << int(QDataStream::LittleEndian);
    }
    void streamsKeepTheFileFormat()
    {
        QFETCH(int, version);
        QFETCH(int, order);
        // Whatever stream a caller hands over, a command writes what the board file reads.
        VX::BoardTextSyncEvent text;
        text.object_id = 4;
        text.value = QStringLiteral("文字");
        const PUndoWbTextCmd textCmd(text, nullptr);
        const PUndoWbPenCmd penCmd(7, 100, penRecords(2), nullptr);
        const PUndoWbStickerCmd stickerCmd(stickerRecord(), nullptr);
        for (const PUndoWbCmd* cmd : std::initializer_list<const PUndoWbCmd*>{&textCmd, &penCmd, &stickerCmd}) {
            const QByteArray bytes = written(*cmd, version, QDataStream::ByteOrder(order));
            // The reference is the same command on a stream with the file's own settings. A
            // command must therefore set version and order itself instead of using what it finds.
            QCOMPARE(bytes, written(*cmd));
        }
        // And the file reader takes the text back whole.
        QByteArray file;
        {
            QDataStream stream(&file, QIODevice::WriteOnly);
            VX::BoardDataFile::prepare(stream);
            VX::BoardDataFile::writeHeader(stream);
            // The header is written under the file's settings and only then does the stream
            // change, so the command's bytes are the ones put to the test. The inner block closes
            // the stream before the file is parsed.
            stream.setVersion(version);
            stream.setByteOrder(QDataStream::ByteOrder(order));
            textCmd.writeTo(stream);
        }
        VX::BoardDataFile::Content content;
        QCOMPARE(int(VX::BoardDataFile::parse(file, &content)), int(VX::BoardDataFile::Error::None));
        QCOMPARE(content.items.size(), 1);
        auto* read = dynamic_cast<VX::BoardTextSyncEvent*>(content.items.first().object.get());
        QVERIFY(read);
        QCOMPARE(read->value, QStringLiteral("文字"));
    }
};

QTEST_GUILESS_MAIN(TestPUndoWbCmd)
#include "tst_pundowbcmd.moc"
