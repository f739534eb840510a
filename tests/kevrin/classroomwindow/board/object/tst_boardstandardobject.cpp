// The object base: who may edit an object and what that switches, removal and discarding,
// what a release in the select tool sends, and the stacking value the room grants.

#include "objecttestsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/board/boardtoolbar.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/object/boardtextitem.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QPointer>
#include <QSignalSpy>

using BoardTest::TestStandardObject;
using ObjectTest::Board;
using ObjectTest::kLocal;
using ObjectTest::kOther;
using VX::BoardScene;

namespace {

// A 200 x 100 object at (300, 300) with its box, made by `creator`.
TestStandardObject* placeObject(Board& board, quint32 creator, quint16 id = 7, const QPointF& at = QPointF(300, 300))
{
    auto* object = new TestStandardObject(QRectF(0, 0, 200, 100), board.layer(), id);
    object->setPos(at);
    object->buildBoundingBox();
    // The creator comes after the box, so editability changes while the box already exists;
    // setting it first would leave the opacity check in editableTable without a change to follow.
    object->setCreatorId(creator);
    emit board.scene()->elementAdded(object);
    return object;
}

} // namespace

// Each test builds its own Board, so objects, selection, tool and scroll position start afresh,
// while the ZoneFrameWrapper and BoardGlobalData instances are shared by the whole process.
class TestBoardStandardObject : public QObject {
    Q_OBJECT
private slots:
    // A failed check here keeps Qt Test from running the test functions at all.
    void initTestCase() { QVERIFY(ObjectTest::start()); }
    void cleanupTestCase() { ObjectTest::stop(); }
    // Qt Test calls this before each test function and again before each data row, so captured log
    // lines do not carry over from one row to the next.
    void init() { VX::Test::LogCapture::clear(); }

    void editableTable_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("creator");
        QTest::addColumn<bool>("editable");
        // The rule behind the four rows: a teacher may edit any object, a student only an object
        // with the local user's id. The casts give the enum the column's exact type, which Qt Test
        // checks at run time.
        QTest::newRow("teacher, own") << uint(OrvixSdk::IDENTITY_TEACHER) << kLocal << true;
        QTest::newRow("teacher, a student's") << uint(OrvixSdk::IDENTITY_TEACHER) << kOther << true;
        QTest::newRow("student, own") << uint(OrvixSdk::IDENTITY_STUDENT) << kLocal << true;
        QTest::newRow("student, another's") << uint(OrvixSdk::IDENTITY_STUDENT) << kOther << false;
    }
    void editableTable()
    {
        QFETCH(uint, identity);
        QFETCH(uint, creator);
        QFETCH(bool, editable);
        Board board(identity);
        QVERIFY(board.ready());
        TestStandardObject* object = placeObject(board, creator);
        QCOMPARE(object->isEditable(), editable);
        // Ownership is checked apart from editability, since the two differ in the row where a
        // teacher meets a student's object: editable, yet not created by the local user.
        QCOMPARE(object->isCreatedByLocalUser(), creator == kLocal);
        QCOMPARE(object->isEnabled(), editable);
        const QGraphicsItem::GraphicsItemFlags flags = object->flags();
        for (QGraphicsItem::GraphicsItemFlag flag : {QGraphicsItem::ItemIsMovable, QGraphicsItem::ItemIsFocusable,
                                                     QGraphicsItem::ItemIsSelectable,
                                                     QGraphicsItem::ItemSendsGeometryChanges})
            QCOMPARE(flags.testFlag(flag), editable);
        QCOMPARE(object->acceptHoverEvents(), editable);
        // The box was there before the creator: its opacity follows.
        QCOMPARE(object->boundingBox()->opacity(), editable ? 1.0 : 0.0);

        int runs = 0;
        // An object that may not be edited drops the action, so its list stays empty. The callback
        // only counts, which lets the end of the test show that nothing on the way ran it.
        object->addToolBarAction({QStringLiteral("RotateButton"), QStringLiteral("turn"), [&runs] { ++runs; }});
        QCOMPARE(object->toolBarActions().size(), editable ? 1 : 0);

        // Hovering in the select tool shows the outline of an editable object only.
        board.setTool(BoardScene::ToolSelect);
        // The object covers x 300 to 500 and y 300 to 400. The first hover lies outside and the
        // second at its centre, so the pointer really enters the object.
        board.hover(QPointF(250, 250));
        board.hover(QPointF(400, 350));
        QCOMPARE(object->boundingBox()->isHovered(), editable);
        QCOMPARE(object->boundingBox()->isVisible(), editable);
        board.hover(QPointF(900, 900));
        QVERIFY(!object->boundingBox()->isVisible());

        // A click selects an editable object and shows its tool bar beside it.
        board.click(QPointF(400, 350));
        QCOMPARE(object->isSelected(), editable);
        QCOMPARE(object->boundingBox()->handlesShown(), editable);
        QCOMPARE(object->toolBar() != nullptr, editable);
        if (editable) {
            // The bar stands 10 units right of the right edge and 28 above the bottom edge: 300 +
            // 200 + 10 = 510 and 300 + 100 - 28 = 372.
            QCOMPARE(object->toolBar()->pos(), QPointF(300 + 200 + 10, 300 + 100 - 28));
            // Losing focus closes the bar.
            board.click(QPointF(1500, 900));
            QVERIFY(!object->toolBar());
        }
        QCOMPARE(runs, 0);
    }

    void aSecondBoxIsNotMade()
    {
        Board board;
        QVERIFY(board.ready());
        TestStandardObject* object = placeObject(board, kLocal);
        VX::BoardBoundingBox* first = object->boundingBox();
        object->buildBoundingBox();
        QCOMPARE(object->boundingBox(), first);
        // The box is a child of the scene's bounding layer and not of the object, so Qt does not
        // move it along with the object; the object has to pass its position on. The cast gives
        // both sides of the comparison the same pointer type.
        QCOMPARE(first->parentItem(), static_cast<QGraphicsItem*>(board.scene()->boundingLayer()));
        // The box follows its object.
        object->setPos(640, 480);
        QCOMPARE(first->pos(), QPointF(640, 480));
    }

    void removeWhileBusy()
    {
        Board board;
        QVERIFY(board.ready());
        QSignalSpy removed(board.scene(), &BoardScene::elementRemoved);
        TestStandardObject* object = placeObject(board, kLocal);
        // A QPointer turns null when the box is deleted, so the end of the test can check the
        // deletion without touching freed memory.
        QPointer<VX::BoardBoundingBox> box = object->boundingBox();
        board.setTool(BoardScene::ToolSelect);
        board.click(QPointF(400, 350));
        QVERIFY(box->handlesShown());

        // Dragging the bottom-right handle: busy, so not removed.
        board.press(QPointF(500, 400));
        // The press hits the corner at (300 + 200, 300 + 100), which is handle 3. The click before
        // it was needed because handles show only on a selected object.
        QCOMPARE(box->activeHandle(), 3);
        QVERIFY(object->isBusy());
        // While the object is busy the call is refused as a whole: object and box stay in the
        // scene and no signal goes out. The caller has to ask again once the object is free.
        object->removeFromLayer();
        QCOMPARE(object->scene(), board.scene());
        QVERIFY(box && box->isVisible());
        QCOMPARE(removed.count(), 0);

        board.release(QPointF(500, 400));
        QVERIFY(!object->isBusy());
        QPointer<TestStandardObject> guard(object);
        object->removeFromLayer();
        // The object leaves the scene and is announced at once, but must still be alive here, as
        // it is read after the call. Both it and its box are gone by the time settle returns.
        QVERIFY(!object->scene());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).value<VX::BoardStandardObject*>(), object);
        Board::settle();
        QVERIFY(!box);
        QVERIFY(!guard);

        // A text is busy while it is edited.
        auto* text = new VX::BoardTextObject(board.layer());
        text->setCreatorId(kLocal);
        text->setText(QStringLiteral("busy"));
        text->setEditing(true);
        text->removeFromLayer();
        QCOMPARE(text->scene(), board.scene());
        QCOMPARE(removed.count(), 1);
        text->setEditing(false);
        text->removeFromLayer();
        QCOMPARE(removed.count(), 2);
    }

    void discardTellsNobody()
    {
        Board board;
        QVERIFY(board.ready());
        QSignalSpy removed(board.scene(), &BoardScene::elementRemoved);
        TestStandardObject* object = placeObject(board, kLocal);
        QPointer<VX::BoardBoundingBox> box = object->boundingBox();
        QSignalSpy destroyed(object, &VX::BoardObject::destroyed);
        // Unlike removeFromLayer, this never emits elementRemoved. The object gives up its box
        // pointer and emits destroyed within the call, yet stays readable until control returns to
        // the event loop.
        object->discard();
        QVERIFY(!object->scene());
        QVERIFY(!object->boundingBox());
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(removed.count(), 0);
        Board::settle();
        QVERIFY(!box);
    }

    void releaseSendsTheSelectedOnly()
    {
        Board board;
        QVERIFY(board.ready());
        board.setTool(BoardScene::ToolSelect);
        QList<TestStandardObject*> objects;
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (int i = 0; i < 4; ++i) {
            // The objects stand at x 100, 400, 700 and 1000 with ids 10 to 13. Being 200 wide,
            // they leave gaps of 100, so a press hits one object at most.
            objects << placeObject(board, kLocal, quint16(10 + i), QPointF(100 + 300 * i, 200));
            // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
            spies << std::make_shared<QSignalSpy>(objects.last(), &VX::BoardStandardObject::modified);
        }
        for (int i = 0; i < 3; ++i)
            objects.at(i)->setSelected(true);
        // The three move together and are sent once each.
        board.drag(QPointF(150, 250), QPointF(170, 290));
        for (int i = 0; i < 3; ++i) {
            // The drag starts on the first object and covers (20, 40). The other selected ones
            // move by the same amount, for example the third from (700, 200) to (720, 240).
            QCOMPARE(objects.at(i)->pos(), QPointF(120 + 300 * i, 240));
            QCOMPARE(spies.at(i)->count(), 1);
        }
        QCOMPARE(objects.at(3)->pos(), QPointF(1000, 200));
        QCOMPARE(spies.at(3)->count(), 0);

        // The same release outside the select tool sends nothing.
        board.setTool(BoardScene::ToolPointer);
        board.drag(QPointF(1500, 900), QPointF(1510, 910));
        QCOMPARE(spies.at(0)->count(), 1);
    }

    void stackingValueFromTheRoom()
    {
        Board board;
        QVERIFY(board.ready());
        // What the classroom window does with granted values of kind 1.
        const QMetaObject::Connection glue = connect(VX::ZoneFrameWrapper::getInstance(),
                                                     &VX::ZoneFrameWrapper::signal_on_atomic_id_notify, this,
                                                     [](uint type, uint base, uint) {
                                                         // Whatever is not an object block is taken as a
                                                         // stacking value, with base as the value itself; the
                                                         // third argument is not used.
                                                         if (type != OrvixSdk::ATOMIC_ID_OBJECT_BLOCK)
                                                             VX::BoardGlobalData::getInstance()->applyZOrder(int(base));
                                                     });
        auto* first = new TestStandardObject(QRectF(0, 0, 50, 50), board.layer(), 30);
        auto* second = new TestStandardObject(QRectF(0, 0, 50, 50), board.layer(), 31);
        // -1 marks an object that has no value from the room yet; until then it is stacked at
        // UngrantedZValue.
        QCOMPARE(first->zOrder(), -1);
        QCOMPARE(first->zValue(), VX::BoardStandardObject::UngrantedZValue);
        QSignalSpy firstModified(first, &VX::BoardStandardObject::modified);
        QSignalSpy secondModified(second, &VX::BoardStandardObject::modified);
        emit board.scene()->elementAdded(first);
        emit board.scene()->elementAdded(second);
        // Announced as made: each asks the room for one value, granted in order.
        emit first->created();
        emit second->created();
        // The grants arrive through the event loop, so the macro keeps processing events until
        // both are in or its timeout ends. applyZOrder gets a number without an object, so
        // matching rests on the order of the requests.
        QTRY_VERIFY(first->zOrder() != -1 && second->zOrder() != -1);
        QVERIFY(first->zOrder() < second->zOrder());
        QCOMPARE(first->zValue(), qreal(first->zOrder()));
        QCOMPARE(firstModified.count(), 1);
        QCOMPARE(secondModified.count(), 1);
        // The same value again changes nothing.
        first->setZOrder(first->zOrder());
        QCOMPARE(first->zValue(), qreal(first->zOrder()));
        // The wrapper outlives this test, so a connection left in place would go on applying
        // grants during later tests.
        disconnect(glue);
    }

    void centredInTheView()
    {
        Board board;
        QVERIFY(board.ready());
        TestStandardObject* object = placeObject(board, kLocal);
        object->centerInView();
        // For the 1920 x 1080 view this gives (860, 490). The point (900, 500) checked next then
        // lies at (40, 10) in the object's own coordinates.
        QCOMPARE(object->pos(), QPointF((1920 - 200) / 2.0, (1080 - 100) / 2.0));
        QCOMPARE(object->mapSceneToItem(QPointF(900, 500)), QPointF(900, 500) - object->pos());
        board.view().setScrollPosition(1080);
        object->centerInView();
        // The scroll offset is added to y alone: 1080 + 490 = 1570, while x stays 860.
        QCOMPARE(object->pos(), QPointF((1920 - 200) / 2.0, 1080 + (1080 - 100) / 2.0));
    }
};

// Q_OBJECT is used inside a .cpp file, so the generated .moc has to be included after the class;
// without it the meta-object code is undefined and linking fails.
VX_TEST_MAIN(TestBoardStandardObject)
#include "tst_boardstandardobject.moc"
