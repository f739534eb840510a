// The board's indicators on a real board in a class of our in-process room: the writing
// indicator's name, picture and hiding, the pen and pointer indicators, and the selection
// band, whose second mode (the eraser) marks what the member may remove and removes it.

#include "boardsynctestsupport.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"
#include "kevrin/classroomwindow/board/indicator/boardmouseindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardpenindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardselectionindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardwritingindicator.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"

#include <QBrush>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QPen>
#include <QTest>

using BoardSyncTest::BoardClass;
using BoardSyncTest::kLocal;
using BoardSyncTest::kPeer;

namespace {

VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }

// Compared as images, since equality of QImage goes by pixels. Both sides come from the same
// cache, so a test checks which picture is shown, not how it looks.
QImage icon(int code) { return VX::BoardPenImageCache::instance().pixmap(code).toImage(); }

// A live segment of a member as the board receives it, between two canvas points.
VX::GraphWritingWriteEvent liveSegment(quint32 uid, int colorCode, QPoint from, QPoint to, quint8 flags = 4)
{
    // The flags tell the kind of segment: the default 4 draws, 2 is a hover. The unit number is
    // the same in each call, so repeated calls for one member continue one stroke.
    VX::GraphWritingWriteEvent segment;
    segment.flag = flags;
    segment.color = quint8(colorCode);
    segment.unitId = 1;
    // Canvas points are whole numbers, ten to a scene pixel on this board.
    segment.point1 = {from.x(), from.y()};
    segment.point2 = {to.x(), to.y()};
    segment.width = 2;
    segment.creatorId = uid;
    return segment;
}

VX::BoardWritingIndicator* writingIndicator(BoardClass& board, quint32 uid)
{
    return qobject_cast<VX::BoardWritingIndicator*>(board.view().boardScene()->writingIndicator(uid));
}

void mouse(BoardClass& board, QEvent::Type type, const QPointF& at, Qt::MouseButtons held)
{
    // Sent to the viewport, unlike BoardTest::sendMouse, so the view's mapping and its tool mode
    // take part. The view is as large as the canvas, so a viewport position and the scene position
    // have the same numbers.
    QWidget* viewport = board.view().viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}
void press(BoardClass& board, const QPointF& at) { mouse(board, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void moveTo(BoardClass& board, const QPointF& at) { mouse(board, QEvent::MouseMove, at, Qt::LeftButton); }
// The held buttons are those after the event, so the released one is no longer among them.
void release(BoardClass& board, const QPointF& at) { mouse(board, QEvent::MouseButtonRelease, at, Qt::NoButton); }

VX::BoardSelectionIndicator* band(BoardClass& board)
{
    // The band is the scene's mouse handler while a drag lasts, so fetch it after the press and
    // expect null once the drag has ended.
    return dynamic_cast<VX::BoardSelectionIndicator*>(board.view().boardScene()->mouseHandler());
}

// A stroke of a member on the writing layer from `from` to `to`, in scene pixels.
VX::BoardSmoothWritingUnit* stroke(BoardClass& board, qint32 unit, quint32 uid, QPointF from, QPointF to)
{
    BoardTest::StandInLayer& layer = board.writing();
    auto* made = new VX::BoardSmoothWritingUnit(4, Qt::black, unit, uid, &layer);
    made->addSegment(layer.mapFromScene(from), layer.mapFromScene(to));
    made->show();
    // removeItem finds the unit through this entry; without it the eraser's request would be
    // recorded but the stroke would stay on the board.
    layer.units.insert(made->uniqueId(), made);
    return made;
}

// A sticker of a member, 100 pixels square, its top left at `at`.
QPointer<VX::BoardStickerObject> sticker(BoardClass& board, quint16 id, quint32 uid, QPointF at)
{
    VX::BoardScene* scene = board.view().boardScene();
    auto* made = new VX::BoardStickerObject(101, VX::castToColor(2), scene->objectLayer());
    made->setSize(QSizeF(100, 100));
    // The position is given in the object layer's coordinates, so the scene point is mapped first.
    made->setPosition(scene->objectLayer()->mapFromScene(at));
    made->setObjectId(id);
    made->setCreatorId(uid);
    made->show();
    // Emitted last, so that listeners find the id, creator and position already set. The board's
    // event handler looks objects up by that id.
    emit scene->elementAdded(made);
    return made;
}

QList<QByteArray> erasesIn(const QList<QByteArray>& records)
{
    QList<QByteArray> erases;
    for (const QByteArray& record : records) {
        // The first byte of an ink record is its kind. It is made unsigned before comparing,
        // because a plain char may be negative for values from 128 up, and the emptiness test must
        // come first because there is no byte 0 to read otherwise.
        if (!record.isEmpty() && quint8(record.at(0)) == VX::GraphEventErase)
            erases << record;
    }
    return erases;
}

QByteArray eraseOf(qint32 unit, quint32 creator)
{
    // Encodes the expected record in full, so a comparison also covers the board id; it fits
    // boards started with the default id.
    VX::GraphWritingEraseEvent record;
    record.boardId = BoardSyncTest::kBoard;
    record.uniqueId = VX::strokeUniqueId(unit, creator);
    return record.encode();
}

} // namespace

class TestBoardIndicators : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(BoardSyncTest::startSyncTest()); }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }

    void writingIndicatorOfAWriter_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("iconCode");
        // Names up to ten characters show whole; a longer one keeps its first ten and gets three
        // dots. Characters are counted, not their width, so the twelve wide ones are cut at the
        // same place. The last column is the first picture: 10 for a teacher, 11 for a student.
        QTest::newRow("ten characters whole") << QStringLiteral("abcdefghij") << false << QStringLiteral("abcdefghij")
                                              << 11;
        QTest::newRow("eleven cut") << QStringLiteral("abcdefghijk") << true << QStringLiteral("abcdefghij...") << 10;
        QTest::newRow("wide characters cut") << QStringLiteral("一二三四五六七八九十百千") << false
                                             << QStringLiteral("一二三四五六七八九十...") << 11;
        // The empty nick makes the test skip the join, so the room knows no such member. The
        // indicator still appears, with an empty name and the same picture as a student's.
        QTest::newRow("not in the room") << QString() << false << QString() << 11;
    }
    void writingIndicatorOfAWriter()
    {
        QFETCH(QString, nick);
        QFETCH(bool, teacher);
        QFETCH(QString, shown);
        QFETCH(int, iconCode);
        BoardClass board(false);
        QVERIFY(board.start(BoardSyncTest::kBoard, OrvixSdk::IDENTITY_STUDENT));
        // Above the largest signed 32-bit number, so the id would turn negative if it were handled
        // as an int on the way.
        constexpr quint32 writer = 0x80000010u;
        if (!nick.isEmpty()) {
            QCOMPARE(board.room().driver().join(writer, teacher ? OrvixSdk::IDENTITY_TEACHER : OrvixSdk::IDENTITY_STUDENT,
                                                nick),
                     0);
            // The join reaches the local client later, and the segment must not come before the
            // name is known.
            QTRY_COMPARE(global()->userName(writer), nick);
        }
        QVERIFY(!writingIndicator(board, writer));
        // The last argument marks the segment as live; the same call with false is a record from
        // the history.
        board.view().boardScene()->drawRemoteSegment(liveSegment(writer, 0, {100, 100}, {2000, 3000}), true);
        VX::BoardWritingIndicator* indicator = writingIndicator(board, writer);
        QVERIFY(indicator);
        QCOMPARE(indicator->name(), shown);
        // Code 0 is no pen colour: the first picture stays.
        QCOMPARE(indicator->colorCode(), 0);
        QCOMPARE(indicator->pixmap().toImage(), icon(iconCode));
        QVERIFY(indicator->isVisible());
        // The segment's second point divided by ten; the first would have given (10, 10).
        QCOMPARE(indicator->scenePos(), QPointF(200, 300));
        // Starts 50 pixels left of and above the position and has the same size in all rows,
        // however long the name is.
        QCOMPARE(indicator->boundingRect(), QRectF(-50, -50, 250, 200));
        QCOMPARE(indicator->parentItem(), board.view().boardScene()->indicatorLayer());
    }

    void writingIndicatorFollowsColourAndHides()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        scene->drawRemoteSegment(liveSegment(kPeer, 3, {100, 100}, {1000, 500}), true);
        VX::BoardWritingIndicator* indicator = writingIndicator(board, kPeer);
        QVERIFY(indicator);
        QCOMPARE(indicator->colorCode(), 3);
        QCOMPARE(indicator->color(), VX::castToColor(3));
        // Pen pictures follow the colour codes at a distance of nine: 3 gives 12 here, and 8 gives
        // 17 below.
        QCOMPARE(indicator->pixmap().toImage(), icon(12));
        // A hover record moves it too; a code without a pen keeps the picture.
        scene->drawRemoteSegment(liveSegment(kPeer, 9, {1000, 500}, {1500, 800}, 2), true);
        // One indicator per member is reused, not made anew for each segment.
        QCOMPARE(scene->writingIndicator(kPeer), indicator);
        QCOMPARE(indicator->scenePos(), QPointF(150, 80));
        // The code is taken over even when no picture belongs to it, so code and picture need not
        // match afterwards.
        QCOMPARE(indicator->colorCode(), 9);
        QCOMPARE(indicator->pixmap().toImage(), icon(12));
        scene->drawRemoteSegment(liveSegment(kPeer, 8, {1000, 500}, {1500, 800}), true);
        QCOMPARE(indicator->pixmap().toImage(), icon(17));

        // Segments 400 ms apart keep it shown; 500 ms after the last it hides.
        QCOMPARE(indicator->hideTimer()->interval(), 500);
        QVERIFY(indicator->hideTimer()->isSingleShot());
        QTest::qWait(400);
        QVERIFY(indicator->isVisible());
        scene->drawRemoteSegment(liveSegment(kPeer, 8, {1500, 800}, {1600, 900}), true);
        QElapsedTimer since;
        since.start();
        QTest::qWait(400);
        // About 800 ms have passed since the earlier segment, more than the interval of 500, so
        // still being visible shows that the second segment restarted the timer.
        QVERIFY(indicator->isVisible());
        // The longer limit leaves room for a slow machine; the check of the elapsed time below
        // catches hiding too early.
        QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 2000);
        QVERIFY(since.elapsed() >= 500);
        // A record from the history shows no indicator.
        scene->drawRemoteSegment(liveSegment(kPeer, 8, {1500, 800}, {1600, 900}), false);
        QVERIFY(!indicator->isVisible());
    }

    void penIndicator()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        auto* pen = qobject_cast<VX::BoardPenIndicator*>(scene->penIndicator());
        QVERIFY(pen);
        QVERIFY(!pen->isVisible());
        QCOMPARE(pen->parentItem(), scene->indicatorLayer());
        // The writing colour switches the picture at once, hidden or not; a colour outside
        // the pen table keeps it.
        global()->setWritingColor(VX::castToColor(3));
        QCOMPARE(pen->pixmap().toImage(), icon(12));
        global()->setWritingColor(VX::castToColor(5));
        QCOMPARE(pen->pixmap().toImage(), icon(14));
        global()->setWritingColor(QColor(1, 2, 3));
        QCOMPARE(pen->pixmap().toImage(), icon(14));
        // Hidden, it takes no room on the board.
        QVERIFY(pen->boundingRect().isEmpty());

        // Pen moves and hovers show it at their second point; a pen-down does not reach it.
        VX::PenEvent down(VX::PenEvent::PenDown, QPointF(10, 10), QPointF(10, 10));
        scene->handlePenEvent(&down);
        QVERIFY(!pen->isVisible());
        VX::PenEvent move(VX::PenEvent::PenMove, QPointF(10, 10), QPointF(300, 200));
        scene->handlePenEvent(&move);
        QVERIFY(pen->isVisible());
        QCOMPARE(pen->scenePos(), QPointF(300, 200));
        // Once shown, the rectangle is the picture's with 50 pixels added on each side.
        QCOMPARE(pen->boundingRect(), QRectF(pen->pixmap().rect()).marginsAdded(QMarginsF(50, 50, 50, 50)));
        QCOMPARE(pen->hideTimer()->interval(), 2500);
        QVERIFY(pen->hideTimer()->isActive());
        // Spares the test the full 2.5 seconds. Setting the interval of a running QTimer restarts
        // it with the new value.
        pen->hideTimer()->setInterval(50);
        VX::PenEvent hover(VX::PenEvent::PenHover, QPointF(300, 200), QPointF(320, 240));
        scene->handlePenEvent(&hover);
        // The hover's second point; its first is where the indicator already stood.
        QCOMPARE(pen->scenePos(), QPointF(320, 240));
        QTRY_VERIFY(!pen->isVisible());
    }

    void pointerIndicator()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        VX::BoardScene* scene = board.view().boardScene();
        auto* pointer = qobject_cast<VX::BoardMouseIndicator*>(scene->mouseIndicator());
        QVERIFY(pointer);
        // Unlike the pen and writing indicators, which sit on the indicator layer, this one
        // belongs to the bounding layer.
        QCOMPARE(pointer->parentItem(), scene->boundingLayer());
        QVERIFY(!pointer->isVisible());
        QCOMPARE(pointer->pixmap().toImage(), icon(VX::BoardPenImageCache::Pointer));
        QVERIFY(pointer->boundingRect().isEmpty());
        VX::GraphPointerEvent record;
        record.x = 4000;
        record.y = 2000;
        // Passed in as encoded bytes, so the handler's decoding is part of what is tested.
        board.handler().handleGraphEvent(record.encode());
        QVERIFY(pointer->isVisible());
        // The record's (4000, 2000) is pixel (400, 200). The picture starts 16 pixels before it
        // both ways, so the point falls inside the picture and not on its corner.
        QCOMPARE(pointer->scenePos(), QPointF(400 - 16, 200 - 16));
        QCOMPARE(pointer->boundingRect(), QRectF(pointer->pixmap().rect()).marginsAdded(QMarginsF(50, 50, 50, 50)));
    }

    void selectingBand()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        board.writing().buildUnits = true;
        VX::BoardSmoothWritingUnit* own = stroke(board, 1, kLocal, {300, 300}, {340, 320});
        // Lies outside all the rectangles dragged below, to show that the band selects by
        // position.
        VX::BoardSmoothWritingUnit* away = stroke(board, 2, kLocal, {900, 900}, {940, 920});
        board.view().setToolMode(VX::BoardScene::ToolSelect);
        press(board, {200, 250});
        VX::BoardSelectionIndicator* selection = band(board);
        QVERIFY(selection);
        QCOMPARE(selection->mode(), 1);
        QCOMPARE(selection->parentItem(), board.view().boardScene()->boundingLayer());
        const QPen pen = selection->bandItem()->pen();
        QCOMPARE(pen.color(), QColor(QStringLiteral("#03B5AD")));
        QCOMPARE(pen.style(), Qt::SolidLine);
        // A cosmetic pen keeps its width on screen when the view is scaled.
        QVERIFY(pen.isCosmetic());
        QCOMPARE(pen.capStyle(), Qt::SquareCap);
        QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
        QCOMPARE(selection->bandItem()->brush().color(), QColor(QStringLiteral("#4FDAE7EF")));
        // No stroke lies at (200, 250), so the press alone marks nothing.
        QVERIFY(selection->markedObjects().isEmpty());
        // Dragged up and left of where it started: the band is still the rectangle between.
        moveTo(board, {400, 350});
        moveTo(board, {100, 150});
        // The drag began at (200, 250), so width and height would be -100 if the rectangle were
        // not normalised.
        QCOMPARE(selection->bandItem()->rect(), QRectF(100, 150, 100, 100));
        // The move to (400, 350) had covered this stroke, which starts at (300, 300); the move
        // back has to deselect it. Selection follows the current band, not all the places it has
        // passed.
        QVERIFY(!own->isSelected());
        moveTo(board, {400, 350});
        QCOMPARE(selection->boundingRect(), selection->bandItem()->boundingRect());
        QVERIFY(own->isSelected());
        QVERIFY(!away->isSelected());
        // Selecting does not dim; the lower opacity is the eraser's mark.
        QVERIFY(qFuzzyCompare(own->opacity(), 1.0));
        QPointer<VX::BoardSelectionIndicator> guard = selection;
        release(board, {400, 350});
        // The band is deleted after the release, possibly not before the event loop runs, hence
        // the guarded pointer and the wait. `selection` must not be used from here on.
        QTRY_VERIFY(!guard);
        // The selection outlives the band that made it.
        QVERIFY(own->isSelected());
        QVERIFY(board.writing().removed.isEmpty());
    }

    void eraserMarksWhatTheMemberMayRemove_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::newRow("student") << false;
        QTest::newRow("teacher") << true;
    }
    void eraserMarksWhatTheMemberMayRemove()
    {
        QFETCH(bool, teacher);
        BoardClass board(false);
        QVERIFY(board.start(BoardSyncTest::kBoard, teacher ? OrvixSdk::IDENTITY_TEACHER : OrvixSdk::IDENTITY_STUDENT));
        // A student erases with the pen it was given.
        if (!teacher)
            QVERIFY(board.room().roomSets(kLocal, OrvixSdk::USER_STATE_PEN, true));
        board.writing().buildUnits = true;
        VX::BoardScene* scene = board.view().boardScene();
        QPointer<VX::BoardSmoothWritingUnit> ownStroke = stroke(board, 1, kLocal, {300, 300}, {340, 320});
        // Has the same unit number as the member's own stroke, so just the creator in the unique
        // id keeps the two apart.
        QPointer<VX::BoardSmoothWritingUnit> peerStroke = stroke(board, 1, kPeer, {300, 400}, {340, 420});
        // Ids above 32767 would turn negative as a signed 16-bit number, and the lookups by id at
        // the end would then miss.
        QPointer<VX::BoardStickerObject> ownSticker = sticker(board, 40000, kLocal, {500, 300});
        QPointer<VX::BoardStickerObject> peerSticker = sticker(board, 40001, kPeer, {500, 450});
        QPointer<VX::BoardSmoothWritingUnit> outside = stroke(board, 2, kLocal, {1500, 900}, {1540, 920});
        // Drops whatever placing the objects has sent, so that what the peer holds later comes
        // from the erasing.
        board.clearPeer();

        board.view().setToolMode(VX::BoardScene::ToolEraser);
        press(board, {250, 250});
        VX::BoardSelectionIndicator* eraser = band(board);
        QVERIFY(eraser);
        QCOMPARE(eraser->mode(), 2);
        QCOMPARE(eraser->bandItem()->pen().style(), Qt::DashLine);
        // Fully transparent: the eraser's band is a dashed outline with no fill.
        QCOMPARE(eraser->bandItem()->brush().color().alpha(), 0);
        // The band from (250, 250) to (700, 700) covers all objects but `outside`, so what is left
        // unmarked within it is left because of its creator.
        moveTo(board, {700, 700});
        QList<VX::BoardLayerObject*> expected{ownStroke.data(), ownSticker.data()};
        // A student marks what it created itself, a teacher also what others created.
        if (teacher)
            expected << peerStroke.data() << peerSticker.data();
        QList<VX::BoardLayerObject*> marked = eraser->markedObjects();
        // The order of marking does not matter here, so both lists are sorted by address before
        // comparing.
        std::sort(marked.begin(), marked.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(marked, expected);
        for (VX::BoardLayerObject* object : {static_cast<VX::BoardLayerObject*>(ownStroke.data()),
                                             static_cast<VX::BoardLayerObject*>(peerStroke.data()),
                                             static_cast<VX::BoardLayerObject*>(ownSticker.data()),
                                             static_cast<VX::BoardLayerObject*>(peerSticker.data())}) {
            const bool dimmed = expected.contains(object);
            QCOMPARE(object->isDimmed(), dimmed);
            QVERIFY(qFuzzyCompare(object->opacity(), dimmed ? 0.4 : 1.0));
        }
        QVERIFY(!outside->isDimmed());

        release(board, {700, 700});
        // The handler must be gone as soon as the release returns; no event loop runs in between.
        QVERIFY(!scene->mouseHandler());
        // Everything marked is removed: strokes erased through the writing layer, which
        // tells the room; stickers leave the board and the room.
        QVERIFY(!ownStroke);
        // Deletion of a sticker may come later than its removal, so one that is off the scene
        // counts as gone too.
        QVERIFY(!ownSticker.data() || !ownSticker->scene());
        QCOMPARE(!peerStroke, teacher);
        QCOMPARE(!peerSticker.data() || !peerSticker->scene(), teacher);
        QVERIFY(outside);
        // An erase record names the stroke by unit and creator. When the teacher erases the peer's
        // stroke, the record therefore carries the peer's id, not the sender's.
        QList<QByteArray> erases{eraseOf(1, kLocal)};
        if (teacher)
            erases << eraseOf(1, kPeer);
        // ink() lets the room settle before it reads, so records still on their way are included.
        QList<QByteArray> sent = erasesIn(board.ink());
        std::sort(sent.begin(), sent.end());
        std::sort(erases.begin(), erases.end());
        QCOMPARE(sent, erases);
        // The board's event handler heard of each removed object.
        QVERIFY(!board.handler().object(40000));
        // A student's release must leave the peer's sticker known to the handler.
        QCOMPARE(!board.handler().object(40001), teacher);
    }

    void eraserUnmarksWhatItLeaves()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        board.writing().buildUnits = true;
        QPointer<VX::BoardSmoothWritingUnit> own = stroke(board, 1, kLocal, {300, 300}, {340, 320});
        QPointer<VX::BoardStickerObject> item = sticker(board, 7, kLocal, {500, 300});
        // Must come after the sticker is placed, or its own record could spoil the check for no
        // key-value operations at the end.
        board.clearPeer();
        board.view().setToolMode(VX::BoardScene::ToolEraser);
        press(board, {250, 250});
        // The band from (250, 250) to (700, 500) reaches both the stroke and the sticker.
        moveTo(board, {700, 500});
        QVERIFY(own->isDimmed());
        QVERIFY(item->isDimmed());
        // Back off the sticker, then off both.
        moveTo(board, {400, 400});
        // The band now ends at (400, 400): the stroke from 300 to 340 is inside, the sticker that
        // starts at 500 is not.
        QVERIFY(own->isDimmed());
        QVERIFY(!item->isDimmed());
        QVERIFY(qFuzzyCompare(item->opacity(), 1.0));
        moveTo(board, {260, 260});
        // Ending at (260, 260) the band reaches neither, and the release acts on what is marked
        // then, not on what was marked earlier.
        QVERIFY(!own->isDimmed());
        QVERIFY(qFuzzyCompare(own->opacity(), 1.0));
        release(board, {260, 260});
        QVERIFY(own);
        QVERIFY(item && item->scene());
        QVERIFY(board.writing().removed.isEmpty());
        QVERIFY(erasesIn(board.ink()).isEmpty());
        // A sticker's removal would show here as a delete, a stroke's as an erase in the ink
        // above.
        QVERIFY(board.kv().isEmpty());
    }

    void eraserClickTestsAFiveByFiveBand()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        board.writing().buildUnits = true;
        // A stroke just right of and below the click, inside five pixels.
        QPointer<VX::BoardSmoothWritingUnit> near = stroke(board, 1, kLocal, {403, 398}, {403, 420});
        // The line runs at x 407, while the band from the click ends at 405.
        QPointer<VX::BoardSmoothWritingUnit> far = stroke(board, 2, kLocal, {407, 398}, {407, 420});
        board.clearPeer();
        board.view().setToolMode(VX::BoardScene::ToolEraser);
        press(board, {400, 400});
        VX::BoardSelectionIndicator* eraser = band(board);
        QVERIFY(eraser);
        // The band grows right and down from the click; the click is its corner, not its centre.
        QCOMPARE(eraser->bandItem()->rect(), QRectF(400, 400, 5, 5));
        // Marked by the press itself, so a click without a move is enough to erase.
        QCOMPARE(eraser->markedObjects(), QList<VX::BoardLayerObject*>{near.data()});
        release(board, {400, 400});
        QVERIFY(!near);
        QVERIFY(far);
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(1, kLocal)});
        QCOMPARE(erasesIn(board.ink()), QList<QByteArray>{eraseOf(1, kLocal)});
    }

    void markedItemGoneDuringTheDrag()
    {
        BoardClass board(false);
        QVERIFY(board.start());
        board.writing().buildUnits = true;
        QPointer<VX::BoardSmoothWritingUnit> own = stroke(board, 1, kLocal, {300, 300}, {340, 320});
        QPointer<VX::BoardSmoothWritingUnit> other = stroke(board, 2, kLocal, {300, 350}, {340, 370});
        board.view().setToolMode(VX::BoardScene::ToolEraser);
        press(board, {250, 250});
        moveTo(board, {500, 500});
        // Both strokes are marked at this point, so the band still refers to the first one when it
        // disappears.
        QCOMPARE(band(board)->markedObjects().size(), 2);
        // Erased by a received record meanwhile: the release removes only what is left.
        board.view().boardScene()->eraseWriting(VX::strokeUniqueId(1, kLocal), true);
        // The stroke is deleted at once, in the middle of the drag, so the band must notice that a
        // marked object is gone before it touches it on release.
        QVERIFY(!own);
        release(board, {500, 500});
        QVERIFY(!other);
        // The first id comes from the received erase, the second from the release. A second
        // request for the stroke already gone would add a third entry.
        QCOMPARE(board.writing().removed,
                 (QList<qint64>{VX::strokeUniqueId(1, kLocal), VX::strokeUniqueId(2, kLocal)}));
    }
};

// A full application object is needed because the board is a widget and its pictures are pixmaps.
QTEST_MAIN(TestBoardIndicators)
#include "tst_boardindicators.moc"
