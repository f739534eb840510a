// The board event handler: local strokes, erasures and pointer moves reaching the room,
// their undo and redo in the room as on the board, object bookkeeping, received records.
// Room traffic is what a second member received, compared as bytes.

#include "boardsynctestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/undo/pundowbpencmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbtextcmd.h"

#include <QDataStream>

using BoardSyncTest::BoardClass;
using BoardSyncTest::hex;
using BoardSyncTest::kBoard;
using BoardSyncTest::kLocal;
using BoardSyncTest::kPeer;
using BoardTest::TestStandardObject;
using VX::Test::LogCapture;

namespace {

VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }


VX::BoardTextSyncEvent textRecord(quint16 objectId)
{
    VX::BoardTextSyncEvent record;
    record.object_id = qint16(objectId);
    record.creator_id = kLocal;
    record.z = 17;
    record.pos_x = 1200;
    record.pos_y = 3400;
    record.color = 2;
    record.value = QStringLiteral("hello");
    record.font_size = 50;
    return record;
}

QString kvSetOf(VX::BoardTextSyncEvent record, quint16 objectId)
{
    record.object_id = qint16(objectId);
    record.cw_id = kBoard;
    return QStringLiteral("set %1 %2")
        .arg(QString::number(VX::KVKeyPlan::boardObjectKey(objectId), 16), QString::fromUtf8(VX::serializeSyncCmd(record)));
}

QString kvDeleteOf(quint16 objectId)
{
    return QStringLiteral("delete %1").arg(QString::number(VX::KVKeyPlan::boardObjectKey(objectId), 16));
}

// The records of one stroke as sent, each under `unit`.
QList<QByteArray> withUnit(QList<QByteArray> records, qint32 unit)
{
    for (QByteArray& record : records)
        record.replace(8, 4, QByteArray(reinterpret_cast<const char*>(&unit), 4));
    return records;
}

QByteArray eraseOf(qint32 unit, quint32 creator, quint8 version = 1)
{
    VX::GraphWritingEraseEvent record;
    record.version = version;
    record.boardId = kBoard;
    record.uniqueId = VX::strokeUniqueId(unit, creator);
    return record.encode();
}

const QList<QPointF> kStroke{{100, 50}, {110, 60}, {130, 65}, {160, 62}};

} // namespace

class TestBoardEventHandler : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Media records wait for the room's whole state at first; the switch is class-wide.
        QVERIFY(!VX::BoardEventHandler::isMediaSyncEnabled());
        QVERIFY(BoardSyncTest::startSyncTest());
    }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }
    void init() { LogCapture::clear(); }

    void strokeUndoAndRedo()
    {
        BoardClass board;
        QVERIFY(board.start());
        const qint32 unit = global()->nextUnitId();
        board.draw(unit, kStroke);
        const QList<QByteArray> drawn = board.ink();
        QCOMPARE(drawn.size(), 3);
        for (const QByteArray& record : drawn)
            QCOMPARE(VX::GraphRawWritingWriteEventV2::decode(record.constData(), record.size())->unitId, unit);
        QCOMPARE(board.handler().undoStack()->count(), 1);

        // Undo sends one erase for the stroke and takes it off the board.
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit, kLocal, 2)});
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(unit, kLocal)});

        // Redo sends the same records under the next unit id and draws them again.
        board.clearPeer();
        board.writing().drawn.clear();
        emit board.view().boardScene()->sigUndoRequested(false);
        QCOMPARE(board.ink(), withUnit(drawn, unit + 1));
        QCOMPARE(board.writing().drawn.size(), 3);
        QCOMPARE(board.writing().drawn.first().uniqueId(), VX::strokeUniqueId(unit + 1, kLocal));
        QVERIFY(!board.view().boardScene()->writingIndicator(kLocal));

        // The command follows the stroke: the next undo erases the new one.
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit + 1, kLocal, 2)});
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(false);
        QCOMPARE(board.ink(), withUnit(drawn, unit + 2));
    }

    void strokeEndOfAnotherStrokeDoesNothing()
    {
        BoardClass board;
        QVERIFY(board.start());
        emit board.writing().writed(BoardSyncTest::segment({0, 0}, {5, 5}, 1));
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(2, kLocal));
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(1, kPeer));
        QCOMPARE(board.handler().undoStack()->count(), 0);
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(1, kLocal));
        QCOMPARE(board.handler().undoStack()->count(), 1);
        // Said once: a second end finds no stroke.
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(1, kLocal));
        QCOMPARE(board.handler().undoStack()->count(), 1);
    }

    void erasingOwnStrokeIsUndoable()
    {
        BoardClass board;
        QVERIFY(board.start());
        const qint32 unit = global()->nextUnitId();
        board.draw(unit, kStroke);
        const QList<QByteArray> drawn = board.ink();
        board.clearPeer();
        emit board.writing().erased(VX::strokeUniqueId(unit, kLocal));
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit, kLocal)});
        QCOMPARE(board.handler().undoStack()->count(), 2);

        // Undoing the erase brings the stroke back under a new unit; redo erases that one.
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), withUnit(drawn, unit + 1));
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(false);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit + 1, kLocal, 2)});
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), withUnit(drawn, unit + 2));
    }

    void erasingAnotherMembersStroke()
    {
        BoardClass board;
        QVERIFY(board.start());
        emit board.writing().erased(VX::strokeUniqueId(4, kPeer));
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(4, kPeer)});
        QCOMPARE(board.handler().undoStack()->count(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("itemid cmd is not found")), 1);
    }

    void droppedCommandsAreForgotten()
    {
        BoardClass board;
        QVERIFY(board.start());
        const qint32 first = global()->nextUnitId();
        board.draw(first, kStroke);
        emit board.view().boardScene()->sigUndoRequested(true);
        // A new stroke after an undo drops the undone command.
        const qint32 second = global()->nextUnitId();
        board.draw(second, kStroke);
        QCOMPARE(board.handler().undoStack()->count(), 1);
        LogCapture::clear();
        emit board.writing().erased(VX::strokeUniqueId(first, kLocal));
        QCOMPARE(LogCapture::count(QStringLiteral("itemid cmd is not found")), 1);
        QCOMPARE(board.handler().undoStack()->count(), 1);
    }

    void pointerAndInkReceived()
    {
        BoardClass board;
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        VX::GraphPointerEvent pointer;
        pointer.boardId = kBoard;
        pointer.x = pointer.y = VX::GraphPointerEvent::Show;
        board.view().handleGraphEvent(pointer.encode());
        QVERIFY(scene->mouseIndicator()->isVisible());
        pointer.page = 1;
        pointer.x = 9600;
        pointer.y = 5400;
        board.view().handleGraphEvent(pointer.encode());
        QCOMPARE(scene->mouseIndicator()->pos(), QPointF(960 - 16, 1080 + 540 - 16));
        pointer.x = pointer.y = VX::GraphPointerEvent::Hide;
        board.view().handleGraphEvent(pointer.encode());
        QVERIFY(!scene->mouseIndicator()->isVisible());

        VX::GraphWritingWriteEvent segment;
        segment.boardId = kBoard;
        segment.unitId = 6;
        segment.flag = BoardWritingData::Smooth;
        segment.point2 = {1000, 1000};
        segment.width = 3;
        segment.color = 4;
        segment.creatorId = kPeer;
        board.view().handleGraphEvent(segment.encode());
        QCOMPARE(board.writing().drawn.size(), 1);
        QCOMPARE(board.writing().drawn.first().width, 8.0);
        QCOMPARE(board.writing().drawn.first().to, QPointF(100, 100));
        // A live segment moves its writer's indicator.
        QVERIFY(scene->writingIndicator(kPeer));
        VX::GraphWritingEraseEvent erase;
        erase.uniqueId = segment.uniqueId();
        board.view().handleGraphEvent(erase.encode());
        QCOMPARE(board.writing().removed, QList<qint64>{segment.uniqueId()});
        // Received erases are silent: nothing goes back to the room.
        QVERIFY(board.ink().isEmpty());
        // Short records are dropped before they reach the board.
        board.view().handleGraphEvent(segment.encode().left(30));
        QCOMPARE(board.writing().drawn.size(), 1);
    }

    void historyStrokesOfTheLocalMember()
    {
        BoardClass board;
        QVERIFY(board.start());
        QList<VX::GraphWritingWriteEvent> own;
        QList<VX::GraphWritingWriteEvent> other;
        for (int i = 0; i < 3; ++i) {
            VX::GraphWritingWriteEvent event;
            event.boardId = kBoard;
            event.unitId = 8;
            event.point1 = {i * 10, 0};
            event.point2 = {i * 10 + 10, 0};
            event.creatorId = kLocal;
            own << event;
            event.creatorId = kPeer;
            other << event;
        }
        board.view().handleWritingWriteEvents(other);
        QCOMPARE(board.handler().undoStack()->count(), 0);
        board.view().handleWritingWriteEvents(own);
        QCOMPARE(board.handler().undoStack()->count(), 1);
        QCOMPARE(board.writing().drawn.size(), 6);
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(8, kLocal, 2)});
    }

    void senderStampsItsBoardId()
    {
        BoardClass board;
        QVERIFY(board.start(7));
        QByteArray record = hex("01 01 03 00 00 00 FF FF FF FF FF FF FF FF");
        board.handler().sendGraphEvent(record.data(), record.size(), false);
        QCOMPARE(board.ink(), QList<QByteArray>{hex("01 01 07 00 00 00 FF FF FF FF FF FF FF FF")});
        board.handler().sendGraphEvent(nullptr, 14, false);
        board.handler().sendGraphEvent(record.data(), 3, false);
        QCOMPARE(board.ink().size(), 1);
    }

    void removingAllAndOneObject()
    {
        BoardClass board;
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        auto* five = new TestStandardObject(QRectF(0, 0, 10, 10), scene->objectLayer(), 5);
        auto* six = new TestStandardObject(QRectF(0, 0, 10, 10), scene->objectLayer(), 0xFFFE);
        emit scene->elementAdded(five);
        emit scene->elementAdded(six);
        QCOMPARE(board.handler().object(5), five);
        // Their records, as the room holds them.
        for (quint16 id : {quint16(5), quint16(0xFFFE)}) {
            VX::BoardTextSyncEvent record = textRecord(id);
            QCOMPARE(board.handler().kvSet(qint16(id), &record), 0);
        }
        board.clearPeer();

        // All: the records leave the room, the objects stay.
        board.handler().handleBoardSyncEvent(VX::BoardSyncRemoveAll, 0, nullptr);
        QStringList deleted = board.kv();
        deleted.sort();
        QCOMPARE(deleted, (QStringList{kvDeleteOf(5), kvDeleteOf(0xFFFE)}));
        QCOMPARE(five->scene(), scene);

        // One: off the board without a word to the room or the undo history.
        board.clearPeer();
        board.view().handleBoardSyncEvent(VX::BoardSyncRemoveOne, VX::KVKeyPlan::boardObjectKey(0xFFFE), nullptr);
        QVERIFY(!six->scene());
        QVERIFY(!board.handler().object(0xFFFE));
        QVERIFY(board.kv().isEmpty());
        QCOMPARE(board.handler().undoStack()->count(), 0);

        // A member's own removal deletes the record.
        VX::BoardTextSyncEvent again = textRecord(5);
        QCOMPARE(board.handler().kvSet(5, &again), 0);
        board.clearPeer();
        emit scene->elementRemoved(five);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(5)});
        QVERIFY(!board.handler().object(5));
    }

    void objectUndoAndRedo()
    {
        BoardClass board;
        QVERIFY(board.start());
        global()->setIdRange(100, 102);
        VX::BoardScene* scene = board.view().boardScene();
        auto* object = new TestStandardObject(QRectF(0, 0, 10, 10), scene->objectLayer(), 5);
        emit scene->elementAdded(object);
        VX::BoardTextSyncEvent record = textRecord(5);
        QCOMPARE(board.handler().kvSet(5, &record), 0);
        board.handler().addUndoWbCmd(new PUndoWbTextCmd(record, &board.handler()), false);
        QCOMPARE(board.kv(), QStringList{kvSetOf(record, 5)});
        board.clearPeer();

        emit scene->sigUndoRequested(true);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(5)});
        QVERIFY(!object->scene());

        // Redo stores the same record under the next granted id, and undo then deletes that.
        board.clearPeer();
        emit scene->sigUndoRequested(false);
        QCOMPARE(board.kv(), QStringList{kvSetOf(record, 101)});
        board.clearPeer();
        emit scene->sigUndoRequested(true);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(101)});
        board.clearPeer();
        emit scene->sigUndoRequested(false);
        QCOMPARE(board.kv(), QStringList{kvSetOf(record, 102)});

        // No id left: nothing is made again, and the room hears nothing.
        board.clearPeer();
        emit scene->sigUndoRequested(true);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(102)});
        board.clearPeer();
        LogCapture::clear();
        emit scene->sigUndoRequested(false);
        QVERIFY(board.kv().isEmpty());
        QCOMPARE(LogCapture::count(QStringLiteral("the object is not made again")), 1);
    }

    void receivedObjectRecords_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("logged");
        QTest::newRow("picture from a local path")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":2,\"object_id\":9,\"path\":\"C:/a.png\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
        QTest::newRow("video with a local cover")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":6,\"object_id\":9,\"url\":\"https://a/b.mp4\","
                          "\"icon\":\"/home/a/c.png\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
        QTest::newRow("audio from a file URL")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":5,\"object_id\":9,\"url\":\"file:///a.mp3\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
        QTest::newRow("shape of one point")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":4,\"object_id\":9,\"type\":51,"
                          "\"points\":[{\"p\":0,\"x\":1,\"y\":1}]}},\"type\":5}")
            << QStringLiteral("shape of fewer than two points");
        VX::BoardShapeSyncEvent crowded;
        crowded.object_type = 4;
        crowded.object_id = 9;
        crowded.type = 52;
        for (int i = 0; i <= VX::MaxShapePoints; ++i)
            crowded.points.append(VX::BoardShapePoint{0, i, i});
        QTest::newRow("shape of too many points") << VX::serializeSyncCmd(crowded)
                                                  << QStringLiteral("shape of too many points");
        QTest::newRow("audio from the web")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":5,\"object_id\":9,\"url\":\"https://a/b.mp3\"}},\"type\":5}")
            << QStringLiteral("its kind is not drawn on this board");
    }
    void receivedObjectRecords()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, logged);
        BoardClass board;
        QVERIFY(board.start());
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(json);
        auto* record = dynamic_cast<VX::BoardSyncEvent*>(cmd.get());
        QVERIFY(record);
        record->is_live = true;
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, VX::KVKeyPlan::boardObjectKey(9), record);
        QCOMPARE(LogCapture::count(logged), 1);
        QVERIFY(!board.handler().object(9));
        QVERIFY(board.kv().isEmpty());
        QVERIFY(board.ink().isEmpty());
    }

    void mediaSwitchIsClassWide()
    {
        BoardClass first;
        QVERIFY(first.start());
        VX::BoardEventHandler other(first.view().boardScene(), &first.view());
        VX::BoardEventHandler::setMediaSyncEnabled(true);
        QVERIFY(other.isMediaSyncEnabled());
        QVERIFY(first.handler().isMediaSyncEnabled());
        VX::BoardEventHandler::setMediaSyncEnabled(false);
        QVERIFY(!first.handler().isMediaSyncEnabled());
    }
};

VX_TEST_MAIN(TestBoardEventHandler)
#include "tst_boardeventhandler.moc"
