// Bounding boxes: handle drags of each kind, the minimum size and the aspect ratio, boxes
// of objects without area, the pointer held inside the view, and the handle hit test.

#include "objecttestsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/board/object/boardlinearboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardstaticboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"

#include <QCursor>
#include <QSignalSpy>

#include <cmath>

using BoardTest::TestStandardObject;
using ObjectTest::Board;
using ObjectTest::kLocal;
using VX::BoardRectangularBoundingBox;
using VX::BoardScene;

namespace {

// The tests put an object on a board, move a handle of its bounding box and compare the geometry
// that results. Most of them call dragHandle directly with a point in the object's own
// coordinates; one sends a press, a move and a release through the view instead. place() supplies
// the rectangular cases, and heldRect() brings the box's inner rectangle back to layer
// coordinates, so that a moved origin shows in the result. Line, polyline and text objects are
// made directly, as they have boxes of their own kinds. A test checks board.ready() before it adds
// objects.
struct Placed {
    TestStandardObject* object = nullptr;
    BoardRectangularBoundingBox* box = nullptr;
};

// An object of `size` at `at` with a rectangular box of `handles`.
Placed place(Board& board, const QSizeF& size, int handles, const QPointF& at = QPointF(300, 300))
{
    Placed placed;
    // The 5 is the margin between object and frame: a 100 x 50 object ends up with a frame of 110
    // x 60 starting at (-5, -5).
    placed.object = new TestStandardObject(QRectF(QPointF(0, 0), size), board.layer(), 5, handles);
    placed.object->setPos(at);
    placed.object->setCreatorId(kLocal);
    placed.object->buildBoundingBox();
    // The cast is unchecked, so it holds only while this object builds a rectangular box. The line
    // and text tests use dynamic_cast and verify the result.
    placed.box = static_cast<BoardRectangularBoundingBox*>(placed.object->boundingBox());
    return placed;
}

// The object's rectangle on the layer as its box now holds it.
QRectF heldRect(const Placed& placed) { return placed.box->innerRect().translated(placed.object->pos()); }

// A NaN or an infinity in any of the four values fails; zero and negative sizes pass.
bool isFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

} // namespace

// Qt Test runs the private slots. A slot ending in _data supplies rows to the slot it is named
// after, which runs once per row, here with a new board each time.
class TestBoardBoundingBox : public QObject {
    Q_OBJECT
private slots:
    // When this check fails, Qt Test runs none of the test slots.
    void initTestCase() { QVERIFY(ObjectTest::start()); }
    void cleanupTestCase() { ObjectTest::stop(); }

    // Handles 0 to 3 are the corners in the order of the rows. The minimum side is 50, and with
    // ratio 2 the height decides: 50 high needs 100 wide.
    void cornerOntoItsAnchor_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QRectF>("result");
        // A 200 x 100 object (ratio 2) at (300, 300): each corner dragged onto the opposite
        // one leaves 100 x 50 round that corner.
        QTest::newRow("top-left") << 0 << QPointF(500, 400) << QRectF(400, 350, 100, 50);
        QTest::newRow("top-right") << 1 << QPointF(300, 400) << QRectF(300, 350, 100, 50);
        QTest::newRow("bottom-left") << 2 << QPointF(500, 300) << QRectF(400, 300, 100, 50);
        QTest::newRow("bottom-right") << 3 << QPointF(300, 300) << QRectF(300, 300, 100, 50);
    }
    void cornerOntoItsAnchor()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, anchor);
        QFETCH(QRectF, result);
        Board board;
        QVERIFY(board.ready());
        const Placed placed = place(board, QSizeF(200, 100), 4);
        QCOMPARE(placed.box->aspectRatio(), 2.0);
        // The anchor is given on the layer, dragHandle wants object coordinates. For the top-left
        // row that is (500, 400) - (300, 300) = (200, 100).
        placed.box->dragHandle(handle, anchor - placed.object->pos());
        QCOMPARE(heldRect(placed), result);
        // The frame sits at the object's new origin, 5 out.
        QCOMPARE(placed.box->frameRect(), QRectF(-5, -5, 110, 60));
        // Dragging a top or left handle moves the object's origin, here to (400, 350) in the first
        // row, and the box must move along.
        QCOMPARE(placed.box->pos(), placed.object->pos());
        QCOMPARE(placed.box->aspectRatio(), 2.0);
    }

    // Handles 4 to 7 are top, left, right and bottom. The points are already in object
    // coordinates, and only the one across the edge counts: the top row keeps its width of 200,
    // and its top stops at 400 - 50 = 350.
    void edgesStopAtTheMinimum_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRectF>("result");
        QTest::newRow("top below the bottom") << 4 << QPointF(0, 1000) << QRectF(300, 350, 200, 50);
        QTest::newRow("left past the right") << 5 << QPointF(1000, 0) << QRectF(450, 300, 50, 100);
        QTest::newRow("right past the left") << 6 << QPointF(-100, 0) << QRectF(300, 300, 50, 100);
        QTest::newRow("bottom above the top") << 7 << QPointF(0, -100) << QRectF(300, 300, 200, 50);
        QTest::newRow("right outwards") << 6 << QPointF(260, 0) << QRectF(300, 300, 260, 100);
    }
    void edgesStopAtTheMinimum()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, point);
        QFETCH(QRectF, result);
        Board board;
        QVERIFY(board.ready());
        const Placed placed = place(board, QSizeF(200, 100), 8);
        placed.box->dragHandle(handle, point);
        QCOMPARE(heldRect(placed), result);
        // An edge drag takes the new ratio, which the next corner drag keeps.
        const double ratio = result.width() / result.height();
        QCOMPARE(placed.box->aspectRatio(), ratio);
        // Handle 3 leaves the top-left corner fixed, so the checks below compare that corner and
        // the ratio. The size itself is not tested.
        placed.box->dragHandle(3, QPointF(400, 400));
        const QRectF corner = heldRect(placed);
        QCOMPARE(corner.width() / corner.height(), ratio);
        QCOMPARE(corner.topLeft(), result.topLeft());
    }

    // Plain width / height would give NaN for 0 / 0, infinity for 100 / 0 and 0 for 0 / 80. The
    // box is expected to start from ratio 1 in all these cases.
    void objectsWithoutArea_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("empty") << QSizeF(0, 0);
        QTest::newRow("no height") << QSizeF(100, 0);
        QTest::newRow("no width") << QSizeF(0, 80);
        QTest::newRow("negative") << QSizeF(-10, -10);
    }
    void objectsWithoutArea()
    {
        QFETCH(QSizeF, size);
        Board board;
        QVERIFY(board.ready());
        const Placed placed = place(board, size, 8);
        QCOMPARE(placed.box->aspectRatio(), 1.0);
        // The handles are dragged one after another on the same object, so a bad value left by one
        // drag would reach the next.
        for (int handle = 0; handle < 8; ++handle) {
            placed.box->dragHandle(handle, QPointF(20, 30));
            QVERIFY(std::isfinite(placed.box->aspectRatio()) && placed.box->aspectRatio() > 0);
            QVERIFY(isFinite(heldRect(placed)));
            // The 1 x 1 size is only filler: this checks the position.
            QVERIFY(isFinite(QRectF(placed.object->pos(), QSizeF(1, 1))));
        }
        // A pointer that is no number changes nothing into one.
        placed.box->dragHandle(3, QPointF(qQNaN(), qQNaN()));
        QVERIFY(isFinite(heldRect(placed)));
    }

    void dragByHandWithinTheView()
    {
        Board board;
        QVERIFY(board.ready());
        const Placed placed = place(board, QSizeF(200, 100), 4);
        board.setTool(BoardScene::ToolSelect);
        VX::BoardBoundingBox* box = placed.box;
        QSignalSpy resizing(box, &VX::BoardBoundingBox::resizing);
        QSignalSpy resized(box, &VX::BoardBoundingBox::resized);
        // This is the middle of the object; the click selects and focuses it, which the handles
        // need before they show.
        board.click(QPointF(400, 350));
        QVERIFY(box->handlesShown());
        board.press(QPointF(500, 400));
        QCOMPARE(box->activeHandle(), 3);
        // Far outside the view: taken as on the view's edge, 10 pixels in.
        board.moveTo(QPointF(5000, 5000));
        board.release(QPointF(5000, 5000));
        // One move gives one resizing, and the release at the same point adds no second one, only
        // the single resized.
        QCOMPARE(resizing.count(), 1);
        QCOMPARE(resized.count(), 1);
        QCOMPARE(box->activeHandle(), -1);
        QVERIFY(placed.object->hasFocus());
        // Wanted 1610 x 770 from (300, 300) to (1910, 1070); ratio 2 makes it 1610 x 805.
        QCOMPARE(heldRect(placed), QRectF(300, 300, 1610, 805));
    }

    void handleHits()
    {
        Board board;
        QVERIFY(board.ready());
        const Placed placed = place(board, QSizeF(200, 100), 8);
        VX::BoardBoundingBox* box = placed.box;
        // Handle 3 covers (195, 95)-(205, 105); grown by 5 it is hit from 190 to 210.
        QCOMPARE(box->hitHandle(QPointF(209, 109), false), 3);
        QCOMPARE(box->hitHandle(QPointF(211, 100), false), -1);
        // Handle 0 is centred on the origin and reaches 10 units out when grown, so -9 still hits.
        QCOMPARE(box->hitHandle(QPointF(-9, -9), false), 0);
        QCOMPARE(box->hitHandle(QPointF(100, -4), false), 4);
        QCOMPARE(box->hitHandle(QPointF(100, 50), false), -1);
        // Not shown (nothing focused and selected): nothing is hit when that matters.
        QVERIFY(!box->handlesShown());
        QCOMPARE(box->hitHandle(QPointF(209, 109), true), -1);

        // Two objects selected: no handles, and the arrow over a handle.
        VX::BoardBoundingBox* own = placed.box;
        // It lies well away from the first object, so the click below picks only that one.
        const Placed other = place(board, QSizeF(50, 50), 4, QPointF(900, 600));
        board.setTool(BoardScene::ToolSelect);
        board.click(QPointF(400, 350));
        QVERIFY(own->handlesShown());
        // Selecting from code adds to the selection, whereas a click would replace it.
        other.object->setSelected(true);
        QVERIFY(!own->handlesShown());
        board.hover(QPointF(500, 400));
        QCOMPARE(own->cursor().shape(), Qt::ArrowCursor);
        other.object->setSelected(false);
        // A slightly different point makes a real move, so the cursor is chosen anew; (199, 101)
        // in object coordinates is still on handle 3.
        board.hover(QPointF(499, 401));
        QCOMPARE(own->cursor().shape(), Qt::SizeFDiagCursor);
    }

    void lineKeepsItsOriginAtTheTopLeft()
    {
        Board board;
        QVERIFY(board.ready());
        auto* line = new VX::BoardLineShapeObject(board.layer());
        line->setCreatorId(kLocal);
        line->setStyle(4, 1, Qt::black);
        // The origin is the smallest x and y of the points, and line() is relative to it.
        line->setPoints({QPointF(200, 200), QPointF(300, 250)});
        QCOMPARE(line->pos(), QPointF(200, 200));
        QCOMPARE(line->line(), QLineF(0, 0, 100, 50));
        auto* box = dynamic_cast<VX::BoardLinearBoundingBox*>(line->boundingBox());
        QVERIFY(box);
        QCOMPARE(box->handles().at(1).center(), QPointF(100, 50));
        // The first point passes the second to the right and below.
        box->dragHandle(0, QPointF(150, 80));
        // dragHandle was called without the mouse, so the test sends the signal itself before it
        // looks at the position.
        emit box->resizing();
        QCOMPARE(line->pos(), QPointF(300, 250));
        // The first point went to (200 + 150, 200 + 80) = (350, 280). The second stayed at (300,
        // 250), now has the smallest x and y and so becomes the origin, leaving (50, 30) for the
        // first.
        QCOMPARE(line->line(), QLineF(50, 30, 0, 0));
        QCOMPARE(line->points(), (QVector<QPointF>{QPointF(350, 280), QPointF(300, 250)}));
        QCOMPARE(box->pos(), line->pos());
        // The band is the pen width + 20 wide.
        QVERIFY(box->shape().contains(QPointF(25, 15) + QPointF(-8, 10)));
        // (25, 15) is the middle of the line, and this point lies about 36 units from the line,
        // measured across it.
        QVERIFY(!box->shape().contains(QPointF(25, 15) + QPointF(-20, 30)));
    }

    void polylineHandlesOnItsVertices()
    {
        Board board;
        QVERIFY(board.ready());
        auto* polyline = new VX::BoardPolylineShapeObject(true, board.layer());
        polyline->setCreatorId(kLocal);
        polyline->setStyle(2, 1, Qt::black);
        polyline->setPoints({QPointF(100, 100), QPointF(300, 120), QPointF(280, 300), QPointF(90, 260)});
        VX::BoardBoundingBox* box = polyline->boundingBox();
        QVERIFY(box);
        QCOMPARE(box->handles().size(), 4);
        // The origin is (90, 100), from the smallest x and the smallest y of different vertices,
        // so (280, 300) becomes (190, 200).
        QCOMPARE(box->handles().at(2).center(), QPointF(190, 200));
        box->dragHandle(2, QPointF(250, 250));
        box->refreshHandles();
        // The origin stays at (90, 100), because the vertices that set it did not move.
        QCOMPARE(polyline->points().at(2), QPointF(90 + 250, 100 + 250));
        QCOMPARE(box->handles().at(2).center(), polyline->vertices().at(2));
        // Out of range: nothing moves.
        const QVector<QPointF> before = polyline->points();
        // Four vertices have handles 0 to 3, so 4 is the first index out of range.
        box->dragHandle(4, QPointF(0, 0));
        QCOMPARE(polyline->points(), before);
        // Another count of vertices: the handles stay where they were.
        const QVector<QRectF> handles = box->handles();
        polyline->setPoints({QPointF(0, 0), QPointF(50, 0), QPointF(50, 50), QPointF(0, 50), QPointF(25, 80)});
        QCOMPARE(box->handles(), handles);
    }

    void textFrameHasNoHandles()
    {
        Board board;
        QVERIFY(board.ready());
        auto* text = new VX::BoardTextObject(board.layer());
        text->setCreatorId(kLocal);
        text->setText(QStringLiteral("frame"));
        auto* box = dynamic_cast<VX::BoardStaticBoundingBox*>(text->boundingBox());
        QVERIFY(box);
        // Unlike the rectangular box, this frame has no margin round the object.
        QCOMPARE(box->frameRect(), text->objectRect());
        QVERIFY(box->handles().isEmpty());
        QCOMPARE(box->hitHandle(QPointF(0, 0), false), -1);
        const QRectF before = box->frameRect();
        text->setText(QStringLiteral("a much longer frame"));
        // The frame follows the new text without the test asking the box to update.
        QVERIFY(box->frameRect().width() > before.width());
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, the moc output is included below, and it
// has to come after the class.
VX_TEST_MAIN(TestBoardBoundingBox)
#include "tst_boardboundingbox.moc"
