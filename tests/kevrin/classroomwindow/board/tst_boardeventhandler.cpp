// The board event handler: local strokes, erasures and pointer moves reaching the room,
// their undo and redo in the room as on the board, object bookkeeping, received records.
// Room traffic is what a second member received, compared as bytes.

#include "boardsynctestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/object/boardboxshapeobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"
#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/board/undo/pundowbpencmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbtextcmd.h"

#include <QMouseEvent>

#include <QDataStream>

using BoardSyncTest::BoardClass;
using BoardSyncTest::hex;
using BoardSyncTest::kBoard;
using BoardSyncTest::kLocal;
using BoardSyncTest::kPeer;
using BoardTest::TestStandardObject;
using VX::Test::LogCapture;

namespace {

// Ids and the local unit counter come from this one shared object, so they run on from test to
// test. Tests that expect fixed object ids call setIdRange() first: after setIdRange(100, 200) the
// next object gets 101.
VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }


// The id goes through qint16, as the record field is signed: 0xFFFE is held as -2 and turns back
// into 0xFFFE when cast to quint16. Positions are in tenths of a scene unit, so 1200, 3400 stands
// for the point 120, 340.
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

// Builds the line the second member is expected to see for a stored record: "set", the key in hex,
// then the serialized record. The record is taken by value, so the id and the board id can be
// stamped on it here without changing the caller's copy, which tests use again for later ids.
QString kvSetOf(VX::BoardTextSyncEvent record, quint16 objectId)
{
    record.object_id = qint16(objectId);
    record.cw_id = kBoard;
    return QStringLiteral("set %1 %2")
        .arg(QString::number(VX::KVKeyPlan::boardObjectKey(objectId), 16), QString::fromUtf8(VX::serializeSyncCmd(record)));
}

// A delete carries the key alone, so the expected line needs nothing but the object id. The key
// comes from the same plan and the same hex form as in kvSetOf(), which lets a test pair a set
// with its delete.
QString kvDeleteOf(quint16 objectId)
{
    return QStringLiteral("delete %1").arg(QString::number(VX::KVKeyPlan::boardObjectKey(objectId), 16));
}

// The records of one stroke as sent, each under `unit`.
QList<QByteArray> withUnit(QList<QByteArray> records, qint32 unit)
{
    // Bytes 8 to 11 of an ink record hold the unit id, copied here in the machine's own byte
    // order; on a little-endian machine unit 7 becomes 07 00 00 00. The list is a copy, so the
    // caller's records keep their first unit and can be restamped again for the next redo.
    for (QByteArray& record : records)
        record.replace(8, 4, QByteArray(reinterpret_cast<const char*>(&unit), 4));
    return records;
}

// The version tells the two ways an erase comes about apart: 1 when the writing layer reports a
// stroke erased, 2 when an undo or redo command takes the stroke away. The target is named by unit
// and creator together, since two members can use the same unit id.
QByteArray eraseOf(qint32 unit, quint32 creator, quint8 version = 1)
{
    VX::GraphWritingEraseEvent record;
    record.version = version;
    record.boardId = kBoard;
    record.uniqueId = VX::strokeUniqueId(unit, creator);
    return record.encode();
}

// Four points give three segments, hence the three records and three drawn pieces the stroke tests
// count.
const QList<QPointF> kStroke{{100, 50}, {110, 60}, {130, 65}, {160, 62}};

// An object of the local member on the board, as the scene or the writing layer makes one:
// the next granted id, its creator, announced.
template <typename T>
T* announce(BoardClass& board, T* object)
{
    // Id and creator are set before the signal, because the handler files the object by its id
    // when it hears elementAdded and object(id) has to find it afterwards. The granted id uses up
    // one of the range, so the order of announce() calls in a test decides which object gets 101,
    // which 102.
    object->setObjectId(quint16(global()->nextObjectId()));
    object->setCreatorId(kLocal);
    emit board.view().boardScene()->elementAdded(object);
    return object;
}

VX::BoardObjectLayer* layerOf(BoardClass& board) { return board.view().boardScene()->objectLayer(); }

// A hand on the board's viewport (not scrolled: viewport points are scene points).
void mouse(BoardClass& board, QEvent::Type type, const QPointF& at, Qt::MouseButtons held)
{
    // The event goes to the viewport, which is where a scroll area receives its mouse input.
    // sendEvent() delivers it before returning, so the effect of the mouse is there when the
    // helper comes back.
    QWidget* viewport = board.view().viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

// The stop halfway gives the tool a real movement before the end point: from (200, 200) to (500,
// 380) it passes (350, 290). The release is sent with no button held, as Qt reports it once the
// last button is up.
void drag(BoardClass& board, const QPointF& from, const QPointF& to)
{
    mouse(board, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(board, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(board, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(board, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A point on the first page (page 0), in the tenths of a scene unit that records use: scene point
// (300, 200) is canvasPoint(3000, 2000).
VX::BoardShapePoint canvasPoint(qint32 x, qint32 y) { return VX::BoardShapePoint{0, x, y}; }

// Compares page, x and y of the points pairwise. Order counts, so the same corners listed in
// another order are not equal. The size check comes first and keeps b.at(i) inside the list.
bool samePoints(const QList<VX::BoardShapePoint>& a, const QList<VX::BoardShapePoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).p != b.at(i).p || a.at(i).x != b.at(i).x || a.at(i).y != b.at(i).y)
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs the private slots in the order written, and the tests build their own BoardClass,
// so boards, undo stacks and received traffic start fresh. What outlives a test is the id
// counters, the captured log, the shape defaults and the media switch; init() and cleanup() reset
// the log and the switch.
class TestBoardEventHandler : public QObject {
    Q_OBJECT
private slots:
    // The switch is checked before anything else runs, because a test that turns it on would hide
    // a wrong starting value.
    void initTestCase()
    {
        // Media records wait for the room's whole state at first; the switch is class-wide.
        QVERIFY(!VX::BoardEventHandler::isMediaSyncEnabled());
        QVERIFY(BoardSyncTest::startSyncTest());
    }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }
    // Tests count log lines exactly, so lines left by the test or data row before would spoil the
    // count.
    void init() { LogCapture::clear(); }
    // Done here and not at the end of the tests that turn the switch on, since a failing QVERIFY
    // leaves the test function at once while cleanup() still runs.
    void cleanup() { VX::BoardEventHandler::setMediaSyncEnabled(false); }

    void strokeUndoAndRedo()
    {
        BoardClass board;
        QVERIFY(board.start());
        // The unit is taken from the same counter that redo uses. Nothing else may take a unit
        // before the redo, or the unit + 1 and unit + 2 expected below would not hold.
        const qint32 unit = global()->nextUnitId();
        board.draw(unit, kStroke);
        const QList<QByteArray> drawn = board.ink();
        QCOMPARE(drawn.size(), 3);
        for (const QByteArray& record : drawn)
            QCOMPARE(VX::GraphRawWritingWriteEventV2::decode(record.constData(), record.size())->unitId, unit);
        // Three records went out, yet the stroke makes one command: undo works on whole strokes,
        // not on segments.
        QCOMPARE(board.handler().undoStack()->count(), 1);

        // Undo sends one erase for the stroke and takes it off the board.
        board.clearPeer();
        // The argument chooses the direction: true undoes, false redoes. The scene emits it and
        // the handler carries it out on its own undo stack.
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit, kLocal, 2)});
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(unit, kLocal)});

        // Redo sends the same records under the next unit id and draws them again.
        board.clearPeer();
        // The list holds what was drawn so far, so it is emptied to make the size of 3 below count
        // the redrawn segments alone.
        board.writing().drawn.clear();
        emit board.view().boardScene()->sigUndoRequested(false);
        // The records must match byte for byte apart from the unit id. A new unit is needed
        // because the old one was already named in an erase.
        QCOMPARE(board.ink(), withUnit(drawn, unit + 1));
        QCOMPARE(board.writing().drawn.size(), 3);
        QCOMPARE(board.writing().drawn.first().uniqueId(), VX::strokeUniqueId(unit + 1, kLocal));
        // A redrawn stroke is not a hand at work, so it leaves no writing indicator for the local
        // member.
        QVERIFY(!board.view().boardScene()->writingIndicator(kLocal));

        // The command follows the stroke: the next undo erases the new one.
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit + 1, kLocal, 2)});
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(false);
        // The third unit shows that the command took over unit + 1 after the first redo and moves
        // on again; had it kept the first id, the erase before this would have named a stroke no
        // longer on the board.
        QCOMPARE(board.ink(), withUnit(drawn, unit + 2));
    }

    void strokeEndOfAnotherStrokeDoesNothing()
    {
        BoardClass board;
        QVERIFY(board.start());
        // One segment of unit 1 leaves a stroke open. The ends that follow miss it in one half of
        // the id each: first the unit is wrong, then the creator.
        emit board.writing().writed(BoardSyncTest::segment({0, 0}, {5, 5}, 1));
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(2, kLocal));
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(1, kPeer));
        QCOMPARE(board.handler().undoStack()->count(), 0);
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(1, kLocal));
        // The command is made when the matching end arrives, not when the segment is written.
        QCOMPARE(board.handler().undoStack()->count(), 1);
        // Said once: a second end finds no stroke.
        emit board.writing().sigWriteFinished(VX::strokeUniqueId(1, kLocal));
        QCOMPARE(board.handler().undoStack()->count(), 1);
    }

    void erasingOwnStrokeIsUndoable()
    {
        BoardClass board;
        QVERIFY(board.start());
        // The erase below names this unit, and bringing the stroke back takes the following ones
        // from the counter, so they are unit + 1 and then unit + 2.
        const qint32 unit = global()->nextUnitId();
        board.draw(unit, kStroke);
        const QList<QByteArray> drawn = board.ink();
        board.clearPeer();
        emit board.writing().erased(VX::strokeUniqueId(unit, kLocal));
        // The member's own erase goes out in version 1; when redo repeats it further down it goes
        // out in version 2.
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(unit, kLocal)});
        // Two commands: the pen command of the stroke and the erase command on top of it.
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
        // Undoing the erase a second time must again take a fresh unit, so the erase command has
        // to follow the stroke through its ids just as the pen command does.
        QCOMPARE(board.ink(), withUnit(drawn, unit + 2));
    }

    void erasingAnotherMembersStroke()
    {
        BoardClass board;
        QVERIFY(board.start());
        // The writing layer reports the erase of a stroke the handler made no command for. The
        // room still has to hear of it, so the erase is sent under the peer's id, while the failed
        // search for a command shows up as one log line and adds nothing to the undo history.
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
        // After the undo the stack still holds the command, but as an undone one above its current
        // position. QUndoStack deletes such commands at the next push.
        emit board.view().boardScene()->sigUndoRequested(true);
        // A new stroke after an undo drops the undone command.
        const qint32 second = global()->nextUnitId();
        board.draw(second, kStroke);
        // One and not two: the push for the second stroke deleted the undone command of the first.
        QCOMPARE(board.handler().undoStack()->count(), 1);
        LogCapture::clear();
        // The stroke's command has been deleted by now. A lookup that still held it would follow a
        // dangling pointer; the handler must find nothing, log that once and leave the stack as it
        // is.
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
        // Show and Hide are special values of the coordinates themselves, set in both x and y.
        // They change the indicator's visibility, while ordinary values move it.
        pointer.x = pointer.y = VX::GraphPointerEvent::Show;
        board.view().handleGraphEvent(pointer.encode());
        QVERIFY(scene->mouseIndicator()->isVisible());
        pointer.page = 1;
        pointer.x = 9600;
        pointer.y = 5400;
        board.view().handleGraphEvent(pointer.encode());
        // Worked out: 9600 and 5400 are tenths, giving 960 and 540. Page 1 lies one page height of
        // 1080 further down, so y is 1620. The indicator's corner sits 16 up and left of the
        // point, which leaves (944, 1604).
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
        // The width in the record is a code, not a length: code 3 is drawn 8 units wide. The end
        // point is scaled from tenths, 1000 to 100.
        QCOMPARE(board.writing().drawn.first().width, 8.0);
        QCOMPARE(board.writing().drawn.first().to, QPointF(100, 100));
        // A live segment moves its writer's indicator.
        QVERIFY(scene->writingIndicator(kPeer));
        VX::GraphWritingEraseEvent erase;
        // The erase names its target with the same id the segment computes from its unit and
        // creator, so the board is told to remove just that stroke.
        erase.uniqueId = segment.uniqueId();
        board.view().handleGraphEvent(erase.encode());
        QCOMPARE(board.writing().removed, QList<qint64>{segment.uniqueId()});
        // Received erases are silent: nothing goes back to the room.
        QVERIFY(board.ink().isEmpty());
        // Short records are dropped before they reach the board.
        board.view().handleGraphEvent(segment.encode().left(30));
        QCOMPARE(board.writing().drawn.size(), 1);
    }

    // Strokes that arrive as a list of stored segments. Those of the local member get an undo
    // command as if just drawn; those of others are drawn and nothing more.
    void historyStrokesOfTheLocalMember()
    {
        BoardClass board;
        QVERIFY(board.start());
        QList<VX::GraphWritingWriteEvent> own;
        QList<VX::GraphWritingWriteEvent> other;
        for (int i = 0; i < 3; ++i) {
            VX::GraphWritingWriteEvent event;
            event.boardId = kBoard;
            // All three segments share unit 8, so they are one stroke per creator. The two lists
            // differ in the creator alone, which shows that unit and creator together decide whose
            // stroke it is.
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
        // Three segments of the peer and three of the local member: both lists are drawn, whether
        // or not they make a command.
        QCOMPARE(board.writing().drawn.size(), 6);
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.ink(), QList<QByteArray>{eraseOf(8, kLocal, 2)});
    }

    // Board ids run to 65535: ink carries the id's two bytes, object records the id itself.
    void senderStampsItsBoardId_data()
    {
        QTest::addColumn<int>("boardId");
        QTest::addColumn<QByteArray>("stamped");
        QTest::newRow("7") << 7 << hex("01 01 07 00 00 00 FF FF FF FF FF FF FF FF");
        // 40000 is 0x9C40, written low byte first as 40 9C. It lies above 32767, so a board id
        // passed through a signed 16-bit value would turn negative on the way.
        QTest::newRow("40000") << 40000 << hex("01 01 40 9C 00 00 FF FF FF FF FF FF FF FF");
        QTest::newRow("65535") << 65535 << hex("01 01 FF FF 00 00 FF FF FF FF FF FF FF FF");
    }
    void senderStampsItsBoardId()
    {
        QFETCH(int, boardId);
        QFETCH(QByteArray, stamped);
        BoardClass board;
        QVERIFY(board.start(quint16(boardId)));
        QCOMPARE(int(board.view().boardId()), boardId);
        QCOMPARE(VX::BoardViewManager::getInstance()->view(quint16(boardId)), &board.view());
        // The record comes in with board id 3 in bytes 2 and 3. The expected rows differ from it
        // in those two bytes alone, so the sender overwrites the id it is given and leaves the
        // rest as it is.
        QByteArray record = hex("01 01 03 00 00 00 FF FF FF FF FF FF FF FF");
        board.handler().sendGraphEvent(record.data(), record.size(), false);
        QCOMPARE(board.ink(), QList<QByteArray>{stamped});
        // A null pointer and a record too short to hold its head are dropped without being sent,
        // so the count of received ink below stays at 1.
        board.handler().sendGraphEvent(nullptr, 14, false);
        board.handler().sendGraphEvent(record.data(), 3, false);
        QCOMPARE(board.ink().size(), 1);

        VX::BoardTextSyncEvent text;
        text.object_type = VX::BoardObjectText;
        text.object_id = 12;
        text.value = QStringLiteral("id");
        // kvSet() returns 0 when the record was taken. It stamps the board id itself: the text
        // record built above leaves cw_id unset, and the received one carries it.
        QCOMPARE(board.handler().kvSet(12, &text), 0);
        const auto records = board.records();
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().second);
        // The field is 32 bits wide, so 40000 and 65535 arrive as they are, not as negative
        // numbers.
        QCOMPARE(records.first().second->cw_id, qint32(boardId));
    }

    void removingAllAndOneObject()
    {
        BoardClass board;
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        auto* five = new TestStandardObject(QRectF(0, 0, 10, 10), scene->objectLayer(), 5);
        // An id near the top of the 16-bit range. As qint16 it is -2, so the test fails if the
        // handler builds a key or looks up an object from the sign-extended value.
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
        // Sorted, because the order in which the records are deleted is not what is being tested.
        QStringList deleted = board.kv();
        deleted.sort();
        QCOMPARE(deleted, (QStringList{kvDeleteOf(5), kvDeleteOf(0xFFFE)}));
        QCOMPARE(five->scene(), scene);

        // One: off the board without a word to the room or the undo history.
        board.clearPeer();
        // The room names the object by its key, not by its id, so the handler has to get 0xFFFE
        // back out of the key. No record comes with a removal.
        board.view().handleBoardSyncEvent(VX::BoardSyncRemoveOne, VX::KVKeyPlan::boardObjectKey(0xFFFE), nullptr);
        // The object is still read after it was removed, so the handler has to take it off the
        // scene without deleting it on the spot.
        QVERIFY(!six->scene());
        QVERIFY(!board.handler().object(0xFFFE));
        QVERIFY(board.kv().isEmpty());
        QCOMPARE(board.handler().undoStack()->count(), 0);

        // A member's own removal deletes the record.
        VX::BoardTextSyncEvent again = textRecord(5);
        // The record is stored again because the removal of all records above has deleted it;
        // without it the delete below would have nothing in the room to act on.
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
        // The range grants 101 and 102 and is then used up. The object's own id 5 is set by hand
        // and takes nothing from it, so two redos succeed and the third finds no id.
        global()->setIdRange(100, 102);
        VX::BoardScene* scene = board.view().boardScene();
        auto* object = new TestStandardObject(QRectF(0, 0, 10, 10), scene->objectLayer(), 5);
        emit scene->elementAdded(object);
        VX::BoardTextSyncEvent record = textRecord(5);
        QCOMPARE(board.handler().kvSet(5, &record), 0);
        // With false as the second argument, adding the command sends nothing: the check below
        // still finds the one set made by kvSet() above. The handler already has the object and
        // the room its record.
        board.handler().addUndoWbCmd(new PUndoWbTextCmd(record, &board.handler()), false);
        QCOMPARE(board.kv(), QStringList{kvSetOf(record, 5)});
        board.clearPeer();

        emit scene->sigUndoRequested(true);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(5)});
        // Undo both deletes the record and takes the object off the board.
        QVERIFY(!object->scene());

        // Redo stores the same record under the next granted id, and undo then deletes that.
        board.clearPeer();
        emit scene->sigUndoRequested(false);
        // The record is the same but for its object id, which changes in the key and in the body
        // alike; kvSetOf() stamps both.
        QCOMPARE(board.kv(), QStringList{kvSetOf(record, 101)});
        board.clearPeer();
        emit scene->sigUndoRequested(true);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(101)});
        board.clearPeer();
        emit scene->sigUndoRequested(false);
        QCOMPARE(board.kv(), QStringList{kvSetOf(record, 102)});

        // No id left: nothing is made again, and the room hears nothing.
        board.clearPeer();
        // Undo needs no new id, so it still works when the range is empty. The redo after it needs
        // one and has to give up before anything is stored.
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
        // Each row is a record that parses well but must not become an object, together with the
        // log line that gives the reason.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("logged");
        QTest::newRow("picture from a local path")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":2,\"object_id\":9,\"path\":\"C:/a.png\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
        // The video address is fine here and the cover is not, so the row passes only if the icon
        // is checked as well as the url.
        QTest::newRow("video with a local cover")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":6,\"object_id\":9,\"url\":\"https://a/b.mp4\","
                          "\"icon\":\"/home/a/c.png\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
        QTest::newRow("audio from a file URL")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":5,\"object_id\":9,\"url\":\"file:///a.mp3\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
        // Kind 51 is the closed polyline. One point parses, but there is no line to draw from it.
        QTest::newRow("shape of one point")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":4,\"object_id\":9,\"type\":51,"
                          "\"points\":[{\"p\":0,\"x\":1,\"y\":1}]}},\"type\":5}")
            << QStringLiteral("shape of fewer than two points");
        VX::BoardShapeSyncEvent crowded;
        crowded.object_type = 4;
        crowded.object_id = 9;
        crowded.type = 52;
        // The loop runs up to and including MaxShapePoints, giving one point more than the limit.
        // It is built in code, so the row follows the constant if that changes.
        for (int i = 0; i <= VX::MaxShapePoints; ++i)
            crowded.points.append(VX::BoardShapePoint{0, i, i});
        QTest::newRow("shape of too many points") << VX::serializeSyncCmd(crowded)
                                                  << QStringLiteral("shape of too many points");
        // Both points are given and in order, so the kind, 9, is what the record is refused for.
        QTest::newRow("shape of an unknown kind")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":3,\"object_id\":9,\"type\":9,"
                          "\"point1\":{\"p\":0,\"x\":1,\"y\":1},\"point2\":{\"p\":0,\"x\":5,\"y\":5}}},\"type\":5}")
            << QStringLiteral("unknown shape kind");
        // A two-point kind can only arrive with a point list inside a polyline record.
        QTest::newRow("rectangle of three points")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":4,\"object_id\":9,\"type\":4,"
                          "\"points\":[{\"p\":0,\"x\":1,\"y\":1},{\"p\":0,\"x\":5,\"y\":5},{\"p\":0,\"x\":9,\"y\":1}]}},\"type\":5}")
            << QStringLiteral("shape of a wrong point count");
        // The scheme decides: http and https addresses are taken in the other tests of this class,
        // ftp is refused like a local path.
        QTest::newRow("player from an ftp address")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":7,\"object_id\":9,\"url\":\"ftp://a/b.mp4\"}},\"type\":5}")
            << QStringLiteral("source is not a web address");
    }
    void receivedObjectRecords()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, logged);
        BoardClass board;
        QVERIFY(board.start());
        // cmd owns the parsed record and the pointer taken from it below merely looks into it, so
        // cmd has to live until the record has been handled.
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(json);
        auto* record = dynamic_cast<VX::BoardSyncEvent*>(cmd.get());
        QVERIFY(record);
        record->is_live = true;
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, VX::KVKeyPlan::boardObjectKey(9), record);
        QCOMPARE(LogCapture::count(logged), 1);
        // A refused record leaves no half-made object behind under its id, and neither the object
        // store nor the ink channel hears of the refusal.
        QVERIFY(!board.handler().object(9));
        QVERIFY(board.kv().isEmpty());
        QVERIFY(board.ink().isEmpty());
    }

    // A web audio record makes its object on the board's multimedia layer and sends nothing back.
    void receivedMediaRecordMakesTheObject()
    {
        BoardClass board;
        QVERIFY(board.start());
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(
            QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":5,\"object_id\":9,\"creator_id\":200,"
                       "\"url\":\"https://a/b.mp3\",\"name\":\"b.mp3\",\"time\":31,\"pos\":12,\"play\":false}},\"type\":5}"));
        auto* record = dynamic_cast<VX::BoardSyncEvent*>(cmd.get());
        QVERIFY(record);
        // Applied while the media switch is off, as cleanup() leaves it: the object is made from
        // the received record all the same.
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, VX::KVKeyPlan::boardObjectKey(9), record);
        auto* audio = qobject_cast<VX::BoardAudioMediaObject*>(board.handler().object(9));
        QVERIFY(audio);
        // Media objects hang under a layer of their own, apart from the layer that texts, shapes,
        // stickers and pictures are made on.
        QCOMPARE(audio->parentItem(), board.view().boardScene()->multimediaLayer());
        QCOMPARE(audio->getPath(), QStringLiteral("https://a/b.mp3"));
        QCOMPARE(audio->name(), QStringLiteral("b.mp3"));
        QCOMPARE(audio->duration(), 31);
        QCOMPARE(audio->playPosition(), 12);
        QCOMPARE(audio->creatorId(), 200u);
        QVERIFY(audio->isVisible());
        QVERIFY(board.kv().isEmpty());
    }

    // A player is stacked by its layer: it asks the room for no z value, so the value the
    // room grants next goes to the object placed after it.
    void playerAsksForNoZValue()
    {
        BoardClass board;
        QVERIFY(board.start());
        board.glueStackingValues();
        global()->setIdRange(100, 200);
        // Turned on before the player is made, so that its record goes out when it is created.
        VX::BoardEventHandler::setMediaSyncEnabled(true);
        auto* player = new VX::BoardPlayerMediaObject(board.view().boardScene()->multimediaLayer());
        player->setZOrder(1000000);
        announce(board, player);
        emit player->created();
        auto* text = announce(board, new VX::BoardTextObject(layerOf(board)));
        text->setText(QStringLiteral("after"));
        emit text->created();
        // The value comes from the room some time later, so the check keeps the event loop running
        // until it is there. A z order of -1 means that no value has been given yet.
        QTRY_VERIFY(text->zOrder() != -1);
        QCOMPARE(player->zOrder(), 1000000);
        const auto records = board.records();
        QVERIFY(!records.isEmpty());
        // The player's record is the first to arrive because it waits for no grant: it went out
        // with the z order set by hand, while the text was still waiting for its own.
        QCOMPARE(records.first().first, VX::KVKeyPlan::boardObjectKey(player->getObjectId()));
        QCOMPARE(records.first().second->z, 1000000);
    }

    // Whoever may operate a media object moves the room with it: its creator, and the teacher
    // on another member's media as well; a student on someone else's sends nothing. A record
    // received from the room is applied without going back.
    void mediaRecordsFollowWhoMayOperate_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("creator");
        QTest::addColumn<bool>("sent");
        QTest::newRow("teacher, a student's") << uint(OrvixSdk::IDENTITY_TEACHER) << kPeer << true;
        QTest::newRow("student, own") << uint(OrvixSdk::IDENTITY_STUDENT) << kLocal << true;
        QTest::newRow("student, another's") << uint(OrvixSdk::IDENTITY_STUDENT) << kPeer << false;
    }
    void mediaRecordsFollowWhoMayOperate()
    {
        QFETCH(uint, identity);
        QFETCH(uint, creator);
        QFETCH(bool, sent);
        BoardClass board;
        QVERIFY(board.start(kBoard, identity));
        // A student writes board objects with the pen granted, as one that placed media has it.
        if (identity == OrvixSdk::IDENTITY_STUDENT)
            QVERIFY(board.room().roomSets(kLocal, OrvixSdk::USER_STATE_PEN, true));
        // With the switch off, a missing record would prove nothing about who may operate the
        // object; it has to be on for the student's silence to count.
        VX::BoardEventHandler::setMediaSyncEnabled(true);
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(
            QStringLiteral("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":5,\"object_id\":9,"
                           "\"creator_id\":%1,\"url\":\"https://a/b.mp3\",\"name\":\"b.mp3\",\"time\":31,"
                           "\"pos\":12,\"play\":false}},\"type\":5}")
                .arg(creator)
                .toUtf8());
        auto* record = dynamic_cast<VX::BoardMultimediaSyncEvent*>(cmd.get());
        QVERIFY(record);
        const quint32 key = VX::KVKeyPlan::boardObjectKey(9);
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, key, record);
        auto* audio = qobject_cast<VX::BoardAudioMediaObject*>(board.handler().object(9));
        QVERIFY(audio);
        // The same record is changed and applied again, now as a live update: it carries key 1 and
        // moves the position from 12 to 20. The object found above must take it over, and nothing
        // may echo back to the room.
        record->is_live = true;
        record->key = 1;
        record->pos = 20;
        record->pos_x = 5000;
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, key, record);
        QCOMPARE(audio->playPosition(), 20);
        QVERIFY(board.kv().isEmpty());

        // From here on the change is local. Whether it reaches the room depends on the identity
        // and on the creator the object was given by the record.
        audio->onPlayButtonClicked();
        const auto records = board.records();
        if (!sent) {
            QVERIFY(records.isEmpty());
            return;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().first, key);
        auto played = std::dynamic_pointer_cast<VX::BoardAudioSyncEvent>(records.first().second);
        QVERIFY(played);
        // The key counts up from the last one received: 1 came in with the live update, so the
        // local change goes out with 2.
        QCOMPARE(played->key, 2);
        QVERIFY(played->play);
        QCOMPARE(played->pos, 20);
        // The record keeps the creator of the object, not the member who pressed play. For the
        // teacher's row that is still the peer.
        QCOMPARE(played->creator_id, creator);
    }

    void objectsSentOnceStacked_data()
    {
        // The columns are the object to build, the type number its record must carry, and the
        // number of undo commands it makes. Rectangle and line share type 3, as both are given by
        // two points; the polyline has type 4. A picture makes no command.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("objectType");
        QTest::addColumn<int>("commands");
        QTest::newRow("text") << "text" << 1 << 1;
        QTest::newRow("rectangle") << "rectangle" << 3 << 1;
        QTest::newRow("line") << "line" << 3 << 1;
        QTest::newRow("closed polyline") << "polyline" << 4 << 1;
        QTest::newRow("sticker") << "sticker" << 8 << 1;
        QTest::newRow("picture") << "picture" << 2 << 0;
    }
    void objectsSentOnceStacked()
    {
        QFETCH(QString, kind);
        QFETCH(int, objectType);
        QFETCH(int, commands);
        BoardClass board;
        QVERIFY(board.start());
        // The test waits for the room to grant a stacking value, so this is set up before an
        // object can ask for one.
        board.glueStackingValues();
        global()->setIdRange(100, 200);
        VX::BoardObjectLayer* layer = layerOf(board);
        const QColor purple = VX::castToColor(VX::BoardColorPurple);
        VX::BoardStandardObject* object = nullptr;
        if (kind == QLatin1String("text")) {
            auto* text = announce(board, new VX::BoardTextObject(layer));
            text->setTextColor(purple);
            text->setPixelSize(40);
            text->setText(QStringLiteral("hello"));
            text->setPosition(QPointF(300, 200));
            object = text;
        } else if (kind == QLatin1String("rectangle") || kind == QLatin1String("line") || kind == QLatin1String("polyline")) {
            // The kinds as numbers: 4 is the rectangle, 1 the line, 51 the closed polyline. The
            // first two take two points, the polyline a list.
            const int shapeKind = kind == QLatin1String("rectangle") ? 4 : kind == QLatin1String("line") ? 1 : 51;
            auto* shape = announce(board, VX::BoardShapeObject::makeShape(shapeKind, layer));
            shape->setShapeType(shapeKind);
            shape->setStyle(4, 2, purple);
            if (shapeKind == 51)
                shape->setPoints({QPointF(100, 100), QPointF(300, 120), QPointF(200, 250)});
            else
                shape->setPoints({QPointF(100, 100), QPointF(300, 200)});
            object = shape;
        } else if (kind == QLatin1String("sticker")) {
            auto* sticker = announce(board, new VX::BoardStickerObject(1, purple, layer));
            sticker->setSize(QSizeF(200, 190));
            sticker->setPosition(QPointF(300, 200));
            object = sticker;
        } else {
            auto* picture = announce(board, new VX::BoardPictureObject(layer));
            picture->setGeometry(QPointF(300, 200), QSizeF(320, 240), 0);
            // Announced at once; the address leads nowhere, which changes nothing here.
            picture->setAddressSource(QStringLiteral("http://127.0.0.1:9/pictures/a.png"));
            object = picture;
        }
        const quint16 id = object->getObjectId();
        QCOMPARE(id, quint16(101));
        // A picture given by address announces itself; the others wait for their creator.
        if (kind != QLatin1String("picture")) {
            // Announcing an object files it on the board but sends nothing; the room first hears
            // of it after created().
            QVERIFY(board.records().isEmpty());
            emit object->created();
        }
        // The room grants a stacking value; with it the first record goes out.
        QTRY_VERIFY(object->zOrder() != -1);
        const auto records = board.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().first, VX::KVKeyPlan::boardObjectKey(id));
        const std::shared_ptr<VX::BoardSyncEvent> record = records.first().second;
        QVERIFY(record);
        QCOMPARE(int(record->object_type), objectType);
        QCOMPARE(record->z, object->zOrder());
        QCOMPARE(quint16(record->object_id), id);
        QCOMPARE(record->creator_id, kLocal);
        QCOMPARE(record->cw_id, qint32(kBoard));
        // The objects lie within the first 1080 units from the top, hence page 0.
        QCOMPARE(record->page, qint16(0));
        // Colours travel as palette codes, not as RGB values. The width of a shape does so too:
        // the 4 given to setStyle() arrives as code 2.
        const qint8 purpleCode = qint8(VX::BoardColorPurple);
        if (auto* text = dynamic_cast<VX::BoardTextSyncEvent*>(record.get())) {
            QCOMPARE(text->value, QStringLiteral("hello"));
            QCOMPARE(text->color, purpleCode);
            QCOMPARE(text->font_size, qint8(40));
            // Scene units go out as tenths: (300, 200) becomes (3000, 2000). Sizes follow the same
            // rule, so the sticker of 200 by 190 is sent as 2000 by 1900.
            QCOMPARE(QPoint(text->pos_x, text->pos_y), QPoint(3000, 2000));
        } else if (auto* shape = dynamic_cast<VX::BoardShapeSyncEvent*>(record.get())) {
            QCOMPARE(shape->width, 2);
            QCOMPARE(shape->style, 2);
            QCOMPARE(shape->color, qint32(purpleCode));
            if (objectType == 4) {
                QCOMPARE(shape->type, 51);
                QVERIFY(samePoints(shape->points, {canvasPoint(1000, 1000), canvasPoint(3000, 1200), canvasPoint(2000, 2500)}));
            } else {
                QCOMPARE(shape->type, kind == QLatin1String("line") ? 1 : 4);
                QVERIFY(samePoints(shape->points, {canvasPoint(1000, 1000), canvasPoint(3000, 2000)}));
            }
        } else if (auto* sticker = dynamic_cast<VX::BoardStickerSyncEvent*>(record.get())) {
            QCOMPARE(sticker->type, 1);
            QCOMPARE(sticker->color, purpleCode);
            QCOMPARE(QSize(sticker->width, sticker->height), QSize(2000, 1900));
            QCOMPARE(QPoint(sticker->pos_x, sticker->pos_y), QPoint(3000, 2000));
        } else {
            auto* picture = dynamic_cast<VX::BoardPictureSyncEvent*>(record.get());
            QVERIFY(picture);
            QCOMPARE(picture->path, QStringLiteral("http://127.0.0.1:9/pictures/a.png"));
            QCOMPARE(QSize(picture->width, picture->height), QSize(3200, 2400));
            QCOMPARE(picture->angle, 0);
            QCOMPARE(QPoint(picture->pos_x, picture->pos_y), QPoint(3000, 2000));
        }
        QCOMPARE(board.handler().undoStack()->count(), commands);
        // Later changes are sent again and make no further command.
        board.clearPeer();
        // The z order is known by now, so the change goes out at once as a single record, without
        // another round trip to the room.
        emit object->modified();
        QCOMPARE(board.records().size(), 1);
        QCOMPARE(board.handler().undoStack()->count(), commands);
    }

    void textWaitsForItsStackingValue()
    {
        BoardClass board;
        QVERIFY(board.start());
        global()->setIdRange(100, 200);
        auto* text = announce(board, new VX::BoardTextObject(layerOf(board)));
        text->setText(QStringLiteral("early"));
        // The object has its id but a z order of -1, so the change is held back: no record and no
        // command.
        emit text->modified();
        QVERIFY(board.records().isEmpty());
        QCOMPARE(board.handler().undoStack()->count(), 0);
        // The value is set by hand here, standing in for the room's grant. With it the next change
        // carries the text to the room.
        text->setZOrder(4);
        emit text->modified();
        QCOMPARE(board.records().size(), 1);
    }

    // Wider than the record's 16-bit size fields hold: sent smaller with its shape, never
    // as a wrapped, negative size.
    void widePictureKeepsItsShape()
    {
        BoardClass board;
        QVERIFY(board.start());
        global()->setIdRange(100, 200);
        auto* picture = announce(board, new VX::BoardPictureObject(layerOf(board)));
        // In tenths this is 36000 by 9000, and 36000 does not fit below 32767. The record expected
        // below is 32760 by 8190: both sides are scaled by 0.91, which keeps the ratio of 4 to 1.
        picture->setGeometry(QPointF(0, 0), QSizeF(3600, 900), 0);
        picture->loadAddress(QStringLiteral("http://127.0.0.1:9/pictures/wide.png"));
        picture->setZOrder(3);
        emit picture->modified();
        const auto records = board.records();
        QCOMPARE(records.size(), 1);
        auto sent = std::dynamic_pointer_cast<VX::BoardPictureSyncEvent>(records.first().second);
        QVERIFY(sent);
        QCOMPARE(QSize(sent->width, sent->height), QSize(32760, 8190));
    }

    void rectangleDrawnMovedUndoneRedone()
    {
        BoardClass board;
        QVERIFY(board.start());
        board.glueStackingValues();
        global()->setIdRange(100, 200);
        // The defaults belong to the class, not to the board, so values set elsewhere would carry
        // over into this shape.
        VX::BoardShapeObject::resetShapeDefaults();
        VX::BoardShapeObject::setDefaultShapeType(4);
        board.view().setToolMode(VX::BoardScene::ToolShape);
        drag(board, QPointF(200, 200), QPointF(500, 380));
        auto* rectangle = qobject_cast<VX::BoardRectangleShapeObject*>(board.handler().object(101));
        QVERIFY(rectangle);
        // records() can be read again and again without emptying what arrived, as the next line
        // does; clearPeer() is what empties it.
        QTRY_COMPARE(board.records().size(), 1);
        auto shape = std::dynamic_pointer_cast<VX::BoardShapeSyncEvent>(board.records().first().second);
        QVERIFY(shape);
        QCOMPARE(int(shape->object_type), 3);
        QVERIFY(samePoints(shape->points, {canvasPoint(2000, 2000), canvasPoint(5000, 3800)}));
        QCOMPARE(board.handler().undoStack()->count(), 1);

        // Moved in the select tool: sent again, no new command.
        board.clearPeer();
        board.view().setToolMode(VX::BoardScene::ToolSelect);
        // The press is on the left edge: the rectangle runs from x 200 and from y 200 to 380. The
        // drag moves it by (100, 50), so in tenths its corners go from (2000, 2000) and (5000,
        // 3800) to (3000, 2500) and (6000, 4300).
        drag(board, QPointF(201, 290), QPointF(301, 340));
        // value(0) gives an empty pair when nothing arrived, and the cast of a null pointer is
        // null, so the test fails at the QVERIFY below instead of reading past an empty list.
        auto moved = std::dynamic_pointer_cast<VX::BoardShapeSyncEvent>(board.records().value(0).second);
        QVERIFY(moved);
        QVERIFY(samePoints(moved->points, {canvasPoint(3000, 2500), canvasPoint(6000, 4300)}));
        QCOMPARE(board.handler().undoStack()->count(), 1);

        // Undo takes it out of the room and off the board; redo stores the first record
        // again under the next id and draws it.
        board.clearPeer();
        // One undo removes the shape altogether, since the move added no command that would have
        // to be undone first.
        emit board.view().boardScene()->sigUndoRequested(true);
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(101)});
        QVERIFY(!board.handler().object(101));
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(false);
        const auto redone = board.records();
        QCOMPARE(redone.size(), 1);
        QCOMPARE(redone.first().first, VX::KVKeyPlan::boardObjectKey(102));
        auto* again = qobject_cast<VX::BoardRectangleShapeObject*>(board.handler().object(102));
        QVERIFY(again);
        // These are the points as first drawn. The command keeps the record from the time it was
        // made, so the later move is not part of what redo brings back.
        QCOMPARE(again->points(), (QVector<QPointF>{QPointF(200, 200), QPointF(500, 380)}));
    }

    void receivedRecordsBuildObjects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("className");
        // An empty rectangle means that the row has no expected extent and the check is left out;
        // the text and the polyline are checked by position or points instead.
        QTest::addColumn<QRectF>("sceneRect");
        QTest::newRow("text")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":1,\"object_id\":9,\"z\":3,\"pos_x\":3000,"
                          "\"pos_y\":2000,\"color\":5,\"value\":\"hi there\",\"font_size\":40}},\"type\":5}")
            << "VX::BoardTextObject" << QRectF();
        QTest::newRow("diamond")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":3,\"object_id\":9,\"z\":3,\"type\":6,"
                          "\"width\":2,\"style\":1,\"color\":4,\"point1\":{\"p\":0,\"x\":1000,\"y\":1000},\"point2\":{\"p\":0,\"x\":3000,\"y\":2000}}},\"type\":5}")
            << "VX::BoardDiamondShapeObject" << QRectF(98, 98, 204, 104);
        // Page 1 adds 1080 to y: the points 1000, 2000 and 3000 tenths down the second page are
        // expected at 1180, 1280 and 1380 in the scene.
        QTest::newRow("open polyline on the second page")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":4,\"object_id\":9,\"z\":3,\"type\":52,"
                          "\"width\":1,\"style\":2,\"color\":1,\"points\":[{\"p\":1,\"x\":1000,\"y\":1000},{\"p\":1,\"x\":3000,\"y\":2000},"
                          "{\"p\":1,\"x\":2000,\"y\":3000}]}},\"type\":5}")
            << "VX::BoardPolylineShapeObject" << QRectF();
        QTest::newRow("heart")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":8,\"object_id\":9,\"z\":3,\"type\":2,"
                          "\"color\":1,\"width\":1200,\"height\":1000,\"pos_x\":3000,\"pos_y\":2000}},\"type\":5}")
            << "VX::BoardStickerObject" << QRectF(300, 200, 120, 100);
        // Unlike an unknown shape kind, an unknown sticker kind is not refused: the object is made
        // with the position and size of its record.
        QTest::newRow("sticker of an unknown kind")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":8,\"object_id\":9,\"z\":3,\"type\":5,"
                          "\"color\":1,\"width\":1200,\"height\":1000,\"pos_x\":3000,\"pos_y\":2000}},\"type\":5}")
            << "VX::BoardStickerObject" << QRectF(300, 200, 120, 100);
        // The expected rectangle stays 320 by 240 although the angle is 90. A turn made through
        // the item's own transform would swap the sides when mapped to the scene, so the angle is
        // checked separately through rotation().
        QTest::newRow("picture")
            << QByteArray("{\"data\":{\"cw_cmd_type\":1,\"detail\":{\"object_type\":2,\"object_id\":9,\"z\":3,\"pos_x\":3000,"
                          "\"pos_y\":2000,\"width\":3200,\"height\":2400,\"path\":\"http://127.0.0.1:9/b.png\",\"angle\":90}},\"type\":5}")
            << "VX::BoardPictureObject" << QRectF(300, 200, 320, 240);
    }
    void receivedRecordsBuildObjects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, className);
        QFETCH(QRectF, sceneRect);
        // The whole check runs once for a peer's record and once for the local member's, each time
        // on a fresh board, because whose record it is decides whether an undo command is made.
        for (const quint32 creator : {kPeer, kLocal}) {
            BoardClass board;
            QVERIFY(board.start());
            const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(json);
            auto* record = dynamic_cast<VX::BoardSyncEvent*>(cmd.get());
            QVERIFY(record);
            // Set on the parsed record, as the rows carry no creator of their own.
            record->creator_id = creator;
            board.view().handleBoardSyncEvent(VX::BoardSyncApply, VX::KVKeyPlan::boardObjectKey(9), record);
            VX::BoardStandardObject* object = board.handler().object(9);
            QVERIFY(object);
            QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
            QCOMPARE(object->creatorId(), creator);
            QCOMPARE(object->zOrder(), 3);
            QVERIFY(object->isVisible());
            if (!sceneRect.isNull())
                QCOMPARE(object->mapRectToScene(object->objectRect()), sceneRect);
            if (auto* text = qobject_cast<VX::BoardTextObject*>(object)) {
                QCOMPARE(text->text(), QStringLiteral("hi there"));
                QCOMPARE(text->position(), QPointF(300, 200));
                QCOMPARE(text->pixelSize(), 40);
                QCOMPARE(text->textColor(), VX::castToColor(5));
            }
            if (auto* polyline = qobject_cast<VX::BoardPolylineShapeObject*>(object)) {
                QCOMPARE(polyline->points(), (QVector<QPointF>{QPointF(100, 1180), QPointF(300, 1280), QPointF(200, 1380)}));
                QCOMPARE(polyline->lineStyle(), 2);
            }
            if (auto* picture = qobject_cast<VX::BoardPictureObject*>(object))
                QCOMPARE(picture->rotation(), 90);
            // Received, nothing is sent back.
            QVERIFY(board.records().isEmpty());
            // The member's own texts, shapes and stickers from the room can be undone.
            const bool undoable = creator == kLocal && className != QLatin1String("VX::BoardPictureObject");
            QCOMPARE(board.handler().undoStack()->count(), undoable ? 1 : 0);

            // Applied again: the same object, updated.
            board.view().handleBoardSyncEvent(VX::BoardSyncApply, VX::KVKeyPlan::boardObjectKey(9), record);
            // The pointer must be the same, so the second record updates the object in place. Nor
            // may it add a second command, or the member would have to undo one object twice.
            QCOMPARE(board.handler().object(9), object);
            QCOMPARE(board.handler().undoStack()->count(), undoable ? 1 : 0);
            // Taken off by the room: silently.
            board.view().handleBoardSyncEvent(VX::BoardSyncRemoveOne, VX::KVKeyPlan::boardObjectKey(9), nullptr);
            QVERIFY(!board.handler().object(9));
            // Read after the removal, so the object must outlive being taken off the board, at
            // least until control returns to the event loop.
            QVERIFY(!object->scene());
            QVERIFY(board.records().isEmpty());
        }
    }

    void removedTextLeavesTheRoomUndoably()
    {
        BoardClass board;
        QVERIFY(board.start());
        global()->setIdRange(100, 200);
        auto* text = announce(board, new VX::BoardTextObject(layerOf(board)));
        text->setText(QStringLiteral("remove me"));
        text->setPosition(QPointF(300, 200));
        // Given by hand, so the change signalled next sends the first record and makes the first
        // command without waiting for the room.
        text->setZOrder(2);
        emit text->modified();
        QCOMPARE(board.handler().undoStack()->count(), 1);
        board.clearPeer();
        // The object's own way out: it tells the scene, and the handler deletes the record and
        // adds a removal command on top of the one that made the text.
        text->removeFromLayer();
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(101)});
        QCOMPARE(board.handler().undoStack()->count(), 2);
        // Undoing the removal brings it back under a new id.
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        const auto back = board.records();
        QCOMPARE(back.size(), 1);
        // The text had 101, so the restored one takes the next id granted, 102. It is a new
        // object, which is why it is looked up again and its text compared.
        QCOMPARE(back.first().first, VX::KVKeyPlan::boardObjectKey(102));
        auto* restored = qobject_cast<VX::BoardTextObject*>(board.handler().object(102));
        QVERIFY(restored);
        QCOMPARE(restored->text(), QStringLiteral("remove me"));

        // A picture has no command: its removal only leaves the room.
        board.clearPeer();
        auto* picture = announce(board, new VX::BoardPictureObject(layerOf(board)));
        picture->setGeometry(QPointF(300, 200), QSizeF(320, 240), 0);
        picture->loadAddress(QStringLiteral("http://127.0.0.1:9/pictures/a.png"));
        picture->setZOrder(5);
        emit picture->modified();
        QCOMPARE(board.records().size(), 1);
        board.clearPeer();
        // Read at this point because an undone command still counts: the removal undone above
        // remains on the stack until something new is pushed.
        const int commands = board.handler().undoStack()->count();
        picture->removeFromLayer();
        QCOMPARE(board.kv(), QStringList{kvDeleteOf(picture->getObjectId())});
        QCOMPARE(board.handler().undoStack()->count(), commands);
    }

    void mediaSwitchIsClassWide()
    {
        BoardClass first;
        QVERIFY(first.start());
        // A second handler on the same scene and view. It is never given the switch itself, so
        // what it reports must come from the state shared by the class.
        VX::BoardEventHandler other(first.view().boardScene(), &first.view());
        VX::BoardEventHandler::setMediaSyncEnabled(true);
        QVERIFY(other.isMediaSyncEnabled());
        QVERIFY(first.handler().isMediaSyncEnabled());
        VX::BoardEventHandler::setMediaSyncEnabled(false);
        QVERIFY(!first.handler().isMediaSyncEnabled());
    }
};

// Supplies the program's entry point for the test class. The moc output is included below because
// a class with Q_OBJECT declared in a source file has its generated code compiled in that same
// file.
VX_TEST_MAIN(TestBoardEventHandler)
#include "tst_boardeventhandler.moc"
