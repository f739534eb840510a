/*
 * Checks the frame with eight handles that is laid round a board object and resizes it. Stage
 * builds a board, an object and its box, and sends mouse and hover events directly to the box, so
 * no test depends on which item lies under the pointer. A drag is a press on a handle, one move
 * and, in the tests that need it, a release sent separately, because the box reports resizing
 * during the move and resized only at the end. Painting is checked by drawing the box into an
 * image and reading single pixels. The last test takes away the object, its layer or the view and
 * expects the box to stay as it is.
 */
#include "boardtestsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/board/control/boardcontrolbox.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"

#include <QGraphicsSceneHoverEvent>
#include <QPainter>
#include <QSignalSpy>

using BoardTest::TestObject;
using VX::BoardControlBox;

Q_DECLARE_METATYPE(QList<QRectF>)

namespace {

// A one-page board of 1000 x 500 whose indicator layer maps one to one, so the view is
// 1000 by 500 layer units.
struct Stage {
    // Only the view is held by value. The box is a child item of the target and is deleted with
    // it, so neither pointer may be deleted by a test.
    VX::LayerBoardView view;
    TestObject* target = nullptr;
    BoardControlBox* box = nullptr;

    explicit Stage(const QRectF& targetBox)
    {
        // The size set here is the upper limit that the geometry rows expect: no side handle makes
        // the frame wider than 1000 or higher than 500.
        view.resize(1000, 500);
        view.setPageCount(1);
        target = new TestObject(targetBox, false, view.boardScene()->indicatorLayer());
        box = new BoardControlBox(target);
    }

    void mouse(QEvent::Type type, const QPointF& at)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setPos(at);
        event.setScenePos(box->mapToScene(at));
        event.setButton(Qt::LeftButton);
        // Qt reports the buttons still held after the event, so a release carries none while a
        // press carries the left one.
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        view.boardScene()->sendEvent(box, &event);
    }
    void hover(const QPointF& at)
    {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setPos(at);
        event.setScenePos(box->mapToScene(at));
        view.boardScene()->sendEvent(box, &event);
    }
    // Presses handle `handle` at its centre and drags it to a point given in the box's
    // coordinates at the start of the drag.
    void drag(int handle, const QPointF& to)
    {
        // The goal is turned into scene coordinates before the press and back into the box's own
        // just before the move, so it stays the same point of the scene whatever the press does to
        // the box.
        const QPointF toScene = box->mapToScene(to);
        mouse(QEvent::GraphicsSceneMousePress, box->handles().at(handle).center());
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
        event.setPos(box->mapFromScene(toScene));
        event.setScenePos(toScene);
        // A move has no button of its own, only the held ones. Just one move is sent, which is why
        // the geometry test can expect exactly one resizing signal.
        event.setButtons(Qt::LeftButton);
        view.boardScene()->sendEvent(box, &event);
    }
};

QImage painted(BoardControlBox* box)
{
    QImage image(240, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The shift leaves room for what lies at negative coordinates: the outer frame's edge at -5
    // lands on pixel 15, and a box point (x, y) is read at (x + 20, y + 20).
    painter.translate(20, 20);
    box->paintObject(&painter);
    return image;
}

// The first inked pixel along the inner rectangle's top edge (painted 20 px in).
QColor topEdgeColor(const QImage& image)
{
    // Pixels 20 to 119 cover an inner rectangle 100 wide. Gaps between dashes and half-covered
    // pixels are skipped, since only full alpha gives the pen's true colour. With no such pixel
    // the result is an invalid colour, which equals none of the expected ones.
    for (int x = 20; x < 120; ++x) {
        const QColor color = image.pixelColor(x, 20);
        if (color.alpha() == 255)
            return color;
    }
    return QColor();
}

bool anyInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

} // namespace

class TestBoardControlBox : public QObject {
    Q_OBJECT
private slots:
    void construction()
    {
        Stage stage(QRectF(0, 0, 100, 50));
        BoardControlBox* box = stage.box;
        QCOMPARE(box->parentItem(), static_cast<QGraphicsItem*>(stage.target));
        // The frame is the object's rectangle grown by 5 on each side, so 100 x 50 becomes 110 x
        // 60. The ratio belongs to the inner rectangle, 100 / 50 = 2, and not to the frame.
        QCOMPARE(box->rect(), QRectF(-5, -5, 110, 60));
        QCOMPARE(box->boundingRect(), box->rect());
        QCOMPARE(box->innerRect(), QRectF(0, 0, 100, 50));
        QCOMPARE(box->aspectRatio(), 2.0);
        // The order is top, left, right, bottom, then top-left, top-right, bottom-left,
        // bottom-right, and the tests below rely on these indexes. Each handle is 10 x 10 and
        // centred on the inner rectangle's outline: the top one around (50, 0) starts at (45, -5).
        const QList<QRectF> handles{{45, -5, 10, 10}, {-5, 20, 10, 10}, {95, 20, 10, 10}, {45, 45, 10, 10},
                                    {-5, -5, 10, 10}, {95, -5, 10, 10}, {-5, 45, 10, 10}, {95, 45, 10, 10}};
        QCOMPARE(box->handles().toList(), handles);
        QVERIFY(box->acceptHoverEvents());
        QCOMPARE(int(box->flags()), 0);
        QCOMPARE(box->activeHandle(), -1);
    }

    void handleAtPicksTheLowestIndex_data()
    {
        QTest::addColumn<QRectF>("targetBox");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("handle");
        QTest::newRow("top edge") << QRectF(0, 0, 100, 50) << QPointF(50, 0) << 0;
        QTest::newRow("bottom-right corner") << QRectF(0, 0, 100, 50) << QPointF(100, 50) << 7;
        QTest::newRow("inside, no handle") << QRectF(0, 0, 100, 50) << QPointF(30, 20) << -1;
        QTest::newRow("outside") << QRectF(0, 0, 100, 50) << QPointF(300, 20) << -1;
        // On a 4 x 4 object every handle covers the middle: the top edge wins.
        QTest::newRow("overlapping handles") << QRectF(0, 0, 4, 4) << QPointF(2, 2) << 0;
        // The top handle spans x from -3 to 7 here and misses -4. The left one spans -5 to 5 by -3
        // to 7 and holds the point, as do both left corners, so the lowest of these, 1, is the
        // answer.
        QTest::newRow("overlap without the top") << QRectF(0, 0, 4, 4) << QPointF(-4, 3) << 1;
    }
    void handleAtPicksTheLowestIndex()
    {
        QFETCH(QRectF, targetBox);
        QFETCH(QPointF, point);
        QFETCH(int, handle);
        Stage stage(targetBox);
        QCOMPARE(stage.box->handleAt(point), handle);
        stage.box->updateCursor(point);
        // Indexed by handle, in the order of the handle list. Opposite corners share a diagonal,
        // so 4 and 7 have one shape and 5 and 6 the other. Without a handle the cursor goes back
        // to the arrow.
        const Qt::CursorShape shapes[] = {Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor,
                                          Qt::SizeVerCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                          Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
        QCOMPARE(stage.box->cursor().shape(), handle < 0 ? Qt::ArrowCursor : shapes[handle]);
    }

    void geometry_data()
    {
        QTest::addColumn<QRectF>("targetBox");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QPointF>("targetMove");
        // Frame (0, 0, 100, 100) around a 90 x 90 object; the view is 1000 x 500 units.
        const QRectF square(5, 5, 90, 90);
        // The bottom edge stays at 100, so a top at 80 would leave 20. That is raised to 50, and
        // the object moves down by 100 - 50 = 50.
        QTest::newRow("top to 80: 50 high") << square << 0 << QPointF(20, 80) << QRectF(0, 0, 100, 50)
                                            << QPointF(0, 50);
        // The pull asks for 100 + 600 = 700, which is cut to the view's 500, and the object moves
        // up by 500 - 100 = 400 and not by the full 600.
        QTest::newRow("top to -600: view high") << square << 0 << QPointF(20, -600) << QRectF(0, 0, 100, 500)
                                                << QPointF(0, -400);
        QTest::newRow("bottom to 30: 50 high") << square << 3 << QPointF(20, 30) << QRectF(0, 0, 100, 50)
                                               << QPointF(0, 0);
        QTest::newRow("bottom to 900: view high") << square << 3 << QPointF(20, 900) << QRectF(0, 0, 100, 500)
                                                  << QPointF(0, 0);
        QTest::newRow("left to 80: 50 wide") << square << 1 << QPointF(80, 20) << QRectF(0, 0, 50, 100)
                                             << QPointF(50, 0);
        // The same limit sideways: 2100 is cut to 1000, so the object moves left by 900.
        QTest::newRow("left to -2000: view wide") << square << 1 << QPointF(-2000, 20) << QRectF(0, 0, 1000, 100)
                                                  << QPointF(-900, 0);
        QTest::newRow("right to 10: 50 wide") << square << 2 << QPointF(10, 20) << QRectF(0, 0, 50, 100)
                                              << QPointF(0, 0);
        QTest::newRow("right to 5000: view wide") << square << 2 << QPointF(5000, 20) << QRectF(0, 0, 1000, 100)
                                                  << QPointF(0, 0);
        // Both sides are limited on their own: 30 and 40 would be left, and each becomes 50.
        QTest::newRow("top-left inward") << square << 4 << QPointF(70, 60) << QRectF(0, 0, 50, 50) << QPointF(50, 50);
        // A corner can move the object along one axis only: the width follows the pointer to 300
        // with the left edge fixed, while the top rises by 10, making the height 110 and the move
        // (0, -10).
        QTest::newRow("top-right") << square << 5 << QPointF(300, -10) << QRectF(0, 0, 300, 110) << QPointF(0, -10);
        QTest::newRow("bottom-left") << square << 6 << QPointF(-20, 300) << QRectF(0, 0, 120, 300)
                                     << QPointF(-20, 0);
        // Frame (0, 0, 110, 60) of ratio 2: d = (100, 100) gives v = (200, 100).
        QTest::newRow("bottom-right keeps the ratio") << QRectF(5, 5, 100, 50) << 7 << QPointF(105, 105)
                                                      << QRectF(0, 0, 205, 105) << QPointF(0, 0);
        // Here d is the pointer's distance from the inner corner (5, 5), so (40, 100). The side
        // that asks for more decides: a height of 100 needs a width of 200, and the frame ends 5
        // further on each axis.
        QTest::newRow("bottom-right, tall drag") << QRectF(5, 5, 100, 50) << 7 << QPointF(45, 105)
                                                 << QRectF(0, 0, 205, 105) << QPointF(0, 0);
        // Now the width decides: d = (400, 20) gives 400 by 400 / 2 = 200, and with the 5 added
        // the frame is 405 x 205.
        QTest::newRow("bottom-right, flat drag") << QRectF(5, 5, 100, 50) << 7 << QPointF(405, 25)
                                                 << QRectF(0, 0, 405, 205) << QPointF(0, 0);
        // With d = (0, 0) only the 5 of margin is left. The least size of 50 that holds for the
        // other handles does not apply to this one.
        QTest::newRow("bottom-right onto the inner corner") << QRectF(5, 5, 100, 50) << 7 << QPointF(5, 5)
                                                            << QRectF(0, 0, 5, 5) << QPointF(0, 0);
    }
    void geometry()
    {
        QFETCH(QRectF, targetBox);
        QFETCH(int, handle);
        QFETCH(QPointF, to);
        QFETCH(QRectF, frame);
        QFETCH(QPointF, targetMove);
        Stage stage(targetBox);
        QSignalSpy resizing(stage.box, &BoardControlBox::resizing);
        QSignalSpy resized(stage.box, &BoardControlBox::resized);
        // The move is compared as a difference, so the test needs to know nothing about where the
        // object starts.
        const QPointF before = stage.target->pos();
        stage.drag(handle, to);
        QCOMPARE(stage.box->activeHandle(), handle);
        QCOMPARE(stage.box->rect(), frame);
        QCOMPARE(stage.target->pos() - before, targetMove);
        QCOMPARE(resizing.count(), 1);
        // The end of a resize is not announced while the button is still down. It must come once,
        // with the release below.
        QCOMPARE(resized.count(), 0);
        // The handles have to be laid out anew with each resize. The last one is centred 5 inside
        // the frame's corner and is 10 wide, so its own corner falls on the frame's.
        QCOMPARE(stage.box->handles().at(7).bottomRight(), frame.bottomRight());
        // During a drag the box claims every point, even one far outside, so that a fast pointer
        // leaving the frame does not lose the drag.
        QVERIFY(stage.box->hitTest(QPointF(5000, 5000)));

        stage.mouse(QEvent::GraphicsSceneMouseRelease, to);
        QCOMPARE(resized.count(), 1);
        QCOMPARE(stage.box->activeHandle(), -1);
        const QRectF inner = stage.box->innerRect();
        QCOMPARE(stage.box->aspectRatio(), inner.width() / inner.height());
    }

    void ratioRenewedAtRelease()
    {
        Stage stage(QRectF(5, 5, 100, 50));
        stage.drag(7, QPointF(105, 105));
        stage.mouse(QEvent::GraphicsSceneMouseRelease, QPointF(105, 105));
        // The frame of 205 x 105 has an inner rectangle of 195 x 95. The drag itself kept 2, but
        // the margins are a fixed size, so the ratio taken at release is about 2.05 and the next
        // drag of this corner starts from that.
        QCOMPARE(stage.box->aspectRatio(), 195.0 / 95.0);
        // A release that ends no drag says nothing and still renews the ratio.
        QSignalSpy resized(stage.box, &BoardControlBox::resized);
        // The point (50, 30) is clear of all handles of the enlarged frame, so the press starts no
        // drag.
        stage.mouse(QEvent::GraphicsSceneMousePress, QPointF(50, 30));
        QCOMPARE(stage.box->activeHandle(), -1);
        stage.mouse(QEvent::GraphicsSceneMouseRelease, QPointF(50, 30));
        QCOMPARE(resized.count(), 0);
        QCOMPARE(stage.box->aspectRatio(), 195.0 / 95.0);
    }

    void hoverAndPainting()
    {
        Stage stage(QRectF(0, 0, 100, 50));
        BoardControlBox* box = stage.box;
        // Neither hovered nor highlighted, the box paints nothing at all.
        QVERIFY(!anyInk(painted(box)));
        // The point (95, 45) is inside the inner rectangle and also the first corner of the
        // bottom-right handle, so both the hover state and the diagonal cursor show.
        stage.hover(QPointF(95, 45));
        QVERIFY(box->isHovered());
        QCOMPARE(box->cursor().shape(), Qt::SizeFDiagCursor);
        QImage image = painted(box);
        // The dashed frame runs along the inner rectangle, in the light blue.
        QCOMPARE(topEdgeColor(image), QColor(QStringLiteral("#8CD2FF")));
        // The point is within the outer frame, which reaches to 105, and even on the right handle,
        // but beyond the inner rectangle's edge at 100. Hovering goes by the inner rectangle
        // alone.
        stage.hover(QPointF(103, 20));
        QVERIFY(!box->isHovered());
        QVERIFY(!anyInk(painted(box)));

        // Highlighting draws the frame without any hover and in a colour of its own.
        box->setHighlighted(true);
        image = painted(box);
        QCOMPARE(topEdgeColor(image), QColor(QStringLiteral("#1AA5FF")));
        // Handles need the focus (in an active window) and exactly one selected item.
        QCOMPARE(image.pixelColor(20 + 102, 20 + 47).alpha(), 0);
        // An item gets the focus only in an active scene, so the window has to be active before
        // the focus calls below, and the wait is needed because activation comes later than the
        // request.
        stage.view.show();
        stage.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.view));
        // The box is built without flags, and Qt ignores setFocus() on an item that is not
        // focusable and setSelected() on one that is not selectable. Both flags must be set first.
        box->setFlag(QGraphicsItem::ItemIsFocusable);
        stage.target->setFlag(QGraphicsItem::ItemIsSelectable);
        stage.target->setSelected(true);
        stage.view.boardScene()->setFocus();
        box->setFocus();
        QVERIFY(box->showsHandles());
        image = painted(box);
        // The box point (102, 47) lies in the bottom-right handle but outside the inner rectangle,
        // so only the handle's fill can colour it.
        QCOMPARE(image.pixelColor(20 + 102, 20 + 47).rgb(), QColor(QStringLiteral("#2e3d4b")).rgb());
        // A solid box shows no handles even though focus and selection are still as they were.
        box->setSolid(true);
        image = painted(box);
        QCOMPARE(image.pixelColor(20 + 102, 20 + 47).alpha(), 0);
    }

    void withoutTargetLayerOrViewNothingMoves_data()
    {
        QTest::addColumn<int>("missing"); // 0 target, 1 layer, 2 view
        QTest::newRow("no target") << 0;
        QTest::newRow("target on no layer") << 1;
        QTest::newRow("board without a view") << 2;
    }
    void withoutTargetLayerOrViewNothingMoves()
    {
        QFETCH(int, missing);
        // Scene and layer are declared before the target, so the target is destroyed first and
        // takes itself and its child box out of a scene that still exists.
        QGraphicsScene bare;
        VX::BoardIndicatorLayer bareLayer(&bare);
        std::unique_ptr<TestObject> target;
        if (missing == 1) {
            target = std::make_unique<TestObject>(QRectF(0, 0, 100, 50), false, nullptr);
            bare.addItem(target.get());
        } else if (missing == 2) {
            // This target does have a layer, but the layer's scene is shown by no view, so there
            // is no view size to limit a resize.
            target = std::make_unique<TestObject>(QRectF(0, 0, 100, 50), false, &bareLayer);
        }
        auto* box = new BoardControlBox(target.get());
        if (!target) {
            // Without a target the box is no one's child, so it is put into the scene by hand to
            // receive events, and it is deleted by hand at the end. Its rectangle is empty and its
            // ratio 0, not a division by zero.
            bare.addItem(box);
            QCOMPARE(box->rect(), QRectF(0, 0, 0, 0));
            QCOMPARE(box->aspectRatio(), 0.0);
        }
        QSignalSpy resizing(box, &BoardControlBox::resizing);
        const QRectF frame = box->rect();

        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setPos(QPointF(50, 20));
        bare.sendEvent(box, &hover);
        QVERIFY(!box->isHovered());

        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        // The handle list must hold eight entries even for the empty box, as the last one is read
        // here in all three cases.
        press.setPos(box->handles().at(7).center());
        press.setButton(Qt::LeftButton);
        bare.sendEvent(box, &press);
        QCOMPARE(box->activeHandle(), -1);
        // The press started no drag, so resizeTo() is called directly to show that it refuses on
        // its own as well, with no change of the frame and no signal.
        box->resizeTo(QPointF(400, 400));
        QCOMPARE(box->rect(), frame);
        QCOMPARE(resizing.count(), 0);
        if (!target)
            delete box;
    }
};

VX_TEST_MAIN(TestBoardControlBox)
#include "tst_boardcontrolbox.moc"
