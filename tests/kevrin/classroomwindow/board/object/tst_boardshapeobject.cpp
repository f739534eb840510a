// Shapes: pens and dashes, the arrow's head, drawing with the shape tool through the view,
// the square snap, the defining points of every kind and what is refused.

#include "objecttestsupport.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/object/boardboxshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QPointer>
#include <QSignalSpy>

#include <cmath>
#include <memory>

using ObjectTest::Board;
using ObjectTest::kLocal;
using VX::BoardScene;
using VX::BoardShapeObject;

namespace {

// Every object made on the layer, the way the handler hears of them.
struct Announced {
    // Both lambdas hold this struct's address, so it must not be copied or moved once built. Tests
    // construct it after the board and before the first press, or the first object would go
    // unheard.
    explicit Announced(BoardScene* scene)
    {
        QObject::connect(scene, &BoardScene::elementAdded, scene, [this](VX::BoardStandardObject* object) {
            objects << object;
            QObject::connect(object, &VX::BoardStandardObject::created, object, [this] { ++created; });
        });
    }
    // QPointer turns null when its object is deleted, so a test can see a discarded shape vanish
    // without touching freed memory.
    QList<QPointer<VX::BoardStandardObject>> objects;
    // Counted apart from the additions: a shape is added to the scene on press, but it announces
    // itself as created only when the drawing is completed.
    int created = 0;
};

// Builds a shape directly on the layer, without the tool or the mouse. The pen is solid black, and
// the width matters to tests that measure the outline, which reaches half a pen beyond the points.
BoardShapeObject* makeShape(Board& board, int kind, int width = 8)
{
    BoardShapeObject* shape = BoardShapeObject::makeShape(kind, board.layer());
    shape->setShapeType(kind);
    shape->setCreatorId(kLocal);
    shape->setStyle(width, 1, Qt::black);
    return shape;
}

// For points that went through sines and cosines, where exact comparison would fail on rounding.
bool close(const QPointF& a, const QPointF& b) { return QLineF(a, b).length() < 1e-6; }

} // namespace

// Each test builds a board of its own, so objects never carry over. The shape tool's defaults are
// static and do carry over, which is why they are reset before every test.
class TestBoardShapeObject : public QObject {
    Q_OBJECT
private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can rely on a
    // started environment.
    void initTestCase() { QVERIFY(ObjectTest::start()); }
    void cleanupTestCase() { ObjectTest::stop(); }
    // Runs before each data row too, so a kind or pen chosen by one row can't leak into the next.
    void init() { BoardShapeObject::resetShapeDefaults(); }

    void dashes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("penStyle");
        QTest::addColumn<QVector<qreal>>("pattern");
        // Qt counts dash patterns in pen widths: 5 at width 2 is 10 pixels on and 10 off, 3 at
        // width 4 is 12, and 2 at width 14 is 28.
        QTest::newRow("2, dashed") << 2 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{5, 5};
        QTest::newRow("4, dashed") << 4 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{3, 3};
        QTest::newRow("8, dashed: 16 on, 16 off") << 8 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{2, 2};
        QTest::newRow("14, dashed") << 14 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{2, 2};
        // A width without a pattern of its own falls back to Qt's built-in dashes. The empty
        // pattern tells the test not to compare one.
        QTest::newRow("6, dashed: Qt's dashes") << 6 << 2 << int(Qt::DashLine) << QVector<qreal>{};
        QTest::newRow("any other style is dashed") << 4 << 7 << int(Qt::CustomDashLine) << QVector<qreal>{3, 3};
        QTest::newRow("8, solid") << 8 << 1 << int(Qt::SolidLine) << QVector<qreal>{};
    }
    void dashes()
    {
        QFETCH(int, width);
        QFETCH(int, style);
        QFETCH(int, penStyle);
        QFETCH(QVector<qreal>, pattern);
        Board board;
        QVERIFY(board.ready());
        // One line, one box and one polyline, so the pen rules are checked across the different
        // shape classes.
        for (int kind : {1, 4, 51}) {
            BoardShapeObject* shape = makeShape(board, kind);
            shape->setStyle(width, style, VX::castToColor(VX::BoardColorGreen));
            QCOMPARE(int(shape->pen().style()), penStyle);
            // Qt's own dashed pen also reports a pattern, so an empty expected one means "don't
            // compare", not "has none".
            if (!pattern.isEmpty())
                QCOMPARE(shape->pen().dashPattern(), pattern);
            QCOMPARE(shape->penWidth(), width);
            // The style is normalised when stored: 1 stays solid, and anything else, such as 7,
            // reads back as 2.
            QCOMPARE(shape->lineStyle(), style == 1 ? 1 : 2);
            QCOMPARE(shape->penColor(), VX::castToColor(VX::BoardColorGreen));
            QCOMPARE(shape->pen().capStyle(), Qt::RoundCap);
        }
    }

    void arrowHead_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("head");
        QTest::newRow("2") << 2 << 10;
        QTest::newRow("4") << 4 << 20;
        QTest::newRow("8") << 8 << 28;
        QTest::newRow("14") << 14 << 42;
        // An unlisted width gets the head of 10 that width 2 has; it is not interpolated between 2
        // and 4.
        QTest::newRow("3, not in the table") << 3 << 10;
    }
    void arrowHead()
    {
        QFETCH(int, width);
        QFETCH(int, head);
        Board board;
        QVERIFY(board.ready());
        auto* arrow = static_cast<VX::BoardArrowShapeObject*>(makeShape(board, 2, width));
        QCOMPARE(arrow->headLength(), head);
        // The box around an arrow is wider than its head by a fixed 10, so a pen of 8 gives 28 +
        // 10 = 38.
        QCOMPARE(arrow->boxWidth(), head + 10);
        // Rightwards, up to the right and back to the upper left, so that a head computed for one
        // direction only would fail. All are at least 100 long, more than the longest head of 42.
        for (const QLineF& line : {QLineF(0, 0, 100, 0), QLineF(0, 100, 60, 20), QLineF(80, 80, 0, 0)}) {
            arrow->setLine(line);
            QCOMPARE(arrow->line(), line);
            const QPolygonF polygon = arrow->head();
            QCOMPARE(polygon.size(), 3);
            QVERIFY(close(polygon.at(0), line.p2()));
            // Two arms of the head's length, 30 degrees either side of the shaft.
            for (int arm : {1, 2}) {
                const QLineF side(line.p2(), polygon.at(arm));
                QVERIFY(qAbs(side.length() - head) < 1e-9);
                // angleTo answers from 0 to 360, so one arm reads 30 and the other 330. Taking the
                // smaller of the angle and 360 minus it brings both to 30.
                const qreal angle = qAbs(side.angleTo(QLineF(line.p2(), line.p1())));
                QVERIFY(qAbs(qMin(angle, 360 - angle) - 30) < 1e-6);
            }
            // The shaft ends at the head's base.
            QVERIFY(close(arrow->shaft().p1(), line.p1()));
            // Arms of 28 at 30 degrees put the base 28 * cos 30, about 24.2, behind the tip. A
            // shaft drawn up to the tip itself would fail here.
            QVERIFY(qAbs(QLineF(arrow->shaft().p2(), line.p2()).length() - head * std::cos(M_PI / 6)) < 1e-9);
        }
        // A tip on the tail has no direction: no head, nothing undefined.
        arrow->setLine(QLineF(30, 30, 30, 30));
        QVERIFY(arrow->head().isEmpty());
        QCOMPARE(arrow->shaft(), QLineF(30, 30, 30, 30));
    }

    void drawnWithTheTool_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("className");
        QTest::newRow("line") << 1 << "VX::BoardLineShapeObject";
        QTest::newRow("arrow") << 2 << "VX::BoardArrowShapeObject";
        QTest::newRow("circle") << 3 << "VX::BoardCircleShapeObject";
        QTest::newRow("rectangle") << 4 << "VX::BoardRectangleShapeObject";
        QTest::newRow("triangle") << 5 << "VX::BoardTriangleShapeObject";
        QTest::newRow("diamond") << 6 << "VX::BoardDiamondShapeObject";
    }
    void drawnWithTheTool()
    {
        QFETCH(int, kind);
        QFETCH(QString, className);
        Board board;
        QVERIFY(board.ready());
        Announced announced(board.scene());
        // The kind is static tool state and must be set before the press, because the press is
        // what creates the shape.
        BoardShapeObject::setDefaultShapeType(kind);
        board.setTool(BoardScene::ToolShape);
        board.drag(QPointF(400, 300), QPointF(600, 450));
        QCOMPARE(announced.objects.size(), 1);
        QCOMPARE(announced.created, 1);
        auto* shape = qobject_cast<BoardShapeObject*>(announced.objects.first().data());
        QVERIFY(shape);
        // The cast above accepts every subclass, so the exact class is checked by name.
        QCOMPARE(QString::fromLatin1(shape->metaObject()->className()), className);
        QCOMPARE(shape->shapeType(), kind);
        QCOMPARE(shape->getObjectId(), quint16(101));
        QCOMPARE(shape->creatorId(), kLocal);
        QVERIFY(shape->boundingBox());
        // After the release no object may still hold the mouse, or the next press would go to the
        // finished shape.
        QVERIFY(!board.scene()->mouseHandler());
        // The tool's pen: 2 pixels, solid, the palette's red.
        QCOMPARE(shape->penWidth(), 2);
        QCOMPARE(shape->lineStyle(), 1);
        QCOMPARE(shape->penColor(), VX::castToColor(VX::BoardColorRed));
        // The drag covers 200 by 150 on purpose: for a box, the nearest square corner would be
        // (175, 175) from the start, 25 off in x and in y, too far to snap.
        QCOMPARE(shape->points(), (QVector<QPointF>{QPointF(400, 300), QPointF(600, 450)}));
    }

    void squareSnap()
    {
        Board board;
        QVERIFY(board.ready());
        Announced announced(board.scene());
        BoardShapeObject::setDefaultShapeType(4);
        board.setTool(BoardScene::ToolShape);
        board.press(QPointF(100, 100));
        // The shape exists from the press on, so its guide and dot can be inspected in the middle
        // of the drag.
        auto* shape = qobject_cast<VX::BoardBoxShapeObject*>(announced.objects.first().data());
        QVERIFY(shape);
        board.moveTo(QPointF(203, 197));
        // The corner's projection on the guide is (200, 200), 6 away: guide and dot show.
        QVERIFY(shape->guideLine()->isVisible());
        QVERIFY(shape->snapDot()->isVisible());
        // The dot is 16 across and centred on the snapped corner (200, 200), not on the mouse at
        // (203, 197).
        QCOMPARE(shape->snapDot()->rect(), QRectF(192, 192, 16, 16));
        // The figure already takes the snapped corner while the mouse is still down. Its numbers
        // equal the scene's because the item's origin has not moved yet.
        QCOMPARE(shape->figureRect(), QRectF(100, 100, 100, 100));
        // 160 by 90 is far from square, so the corner follows the mouse exactly again.
        board.moveTo(QPointF(260, 190));
        QVERIFY(!shape->snapDot()->isVisible());
        QCOMPARE(shape->figureRect(), QRectF(100, 100, 160, 90));
        // Back into snapping range before letting go, so the release has to keep the square corner
        // and not the raw mouse position.
        board.moveTo(QPointF(203, 197));
        board.release(QPointF(203, 197));
        // Guide and dot exist only during the drawing; their getters return null afterwards, so
        // don't keep either pointer past the release.
        QVERIFY(!shape->guideLine() && !shape->snapDot());
        QCOMPARE(shape->points(), (QVector<QPointF>{QPointF(100, 100), QPointF(200, 200)}));

        // Up and to the left: the start is the corner, on the guide; not squared.
        board.drag(QPointF(400, 400), QPointF(290, 330));
        auto* second = qobject_cast<BoardShapeObject*>(announced.objects.last().data());
        // A rectangle's points come back as top left, then bottom right, whichever way it was
        // drawn.
        QCOMPARE(second->points(), (QVector<QPointF>{QPointF(290, 330), QPointF(400, 400)}));
    }

    void clickMakesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("line") << 1;
        QTest::newRow("rectangle") << 4;
    }
    void clickMakesNothing()
    {
        QFETCH(int, kind);
        Board board;
        QVERIFY(board.ready());
        Announced announced(board.scene());
        BoardShapeObject::setDefaultShapeType(kind);
        board.setTool(BoardScene::ToolShape);
        board.click(QPointF(500, 500));
        // The press alone adds the shape, so even a click is heard once; what must be absent is
        // the created signal.
        QCOMPARE(announced.objects.size(), 1);
        QCOMPARE(announced.created, 0);
        // The shape leaves the scene at once but is deleted later, so this pointer is still valid
        // here and becomes null only after settling.
        QVERIFY(!announced.objects.first()->scene());
        Board::settle();
        QVERIFY(!announced.objects.first());
        // Escape in the middle of a drag throws the shape away as well.
        board.press(QPointF(500, 500));
        board.moveTo(QPointF(600, 650));
        // No release follows: Escape alone must end the drawing. The created count below still
        // stands at 0 for the click and the drag together.
        board.key(Qt::Key_Escape);
        Board::settle();
        QVERIFY(!announced.objects.last());
        QCOMPARE(announced.created, 0);
    }

    void pointsRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVector<QPointF>>("points");
        const QVector<QPointF> two{QPointF(100, 100), QPointF(300, 220)};
        QTest::newRow("line") << 1 << two;
        // Drawn from bottom right to top left, because an arrow's order is its direction and must
        // not be normalised the way a box's corners are.
        QTest::newRow("arrow") << 2 << QVector<QPointF>{QPointF(300, 220), QPointF(100, 100)};
        QTest::newRow("circle") << 3 << two;
        QTest::newRow("rectangle") << 4 << two;
        QTest::newRow("triangle") << 5 << two;
        QTest::newRow("diamond") << 6 << two;
        // Three points for three corners: the closing edge is implied and the first point is not
        // repeated at the end.
        QTest::newRow("closed polyline") << 51 << QVector<QPointF>{QPointF(100, 100), QPointF(200, 80), QPointF(150, 190)};
        QTest::newRow("open polyline") << 52 << QVector<QPointF>{QPointF(10, 10), QPointF(40, 90), QPointF(90, 20), QPointF(120, 130)};
    }
    void pointsRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(QVector<QPointF>, points);
        Board board;
        QVERIFY(board.ready());
        // A pen of 8: the points lie on the middle of the outline, 4 inside its edge.
        BoardShapeObject* shape = makeShape(board, kind, 8);
        shape->setPoints(points);
        QCOMPARE(shape->points(), points);
        QVERIFY(shape->boundingBox());
        // What a receiver builds from them gives the same points and the same figure.
        BoardShapeObject* copy = makeShape(board, kind, 8);
        copy->setPoints(shape->points());
        QCOMPARE(copy->points(), points);
        // Compared in scene coordinates, since equal rectangles in item coordinates could still
        // lie in different places.
        QCOMPARE(copy->mapRectToScene(copy->objectRect()), shape->mapRectToScene(shape->objectRect()));
        // Only kinds 3 to 6 are boxes; the cast below would be invalid for lines, arrows and
        // polylines.
        if (kind >= 3 && kind <= 6) {
            auto* box = static_cast<VX::BoardBoxShapeObject*>(shape);
            QCOMPARE(box->figureRect().translated(box->pos()), QRectF(points.at(0), points.at(1)));
            // The figure runs along the middle of the pen and the object rectangle along its outer
            // edge: (100, 100) to (300, 220) becomes (96, 96) to (304, 224).
            QCOMPARE(box->objectRect().translated(box->pos()), QRectF(points.at(0), points.at(1)).adjusted(-4, -4, 4, 4));
        }
        // A second setPoints moves the box with the figure.
        QVector<QPointF> moved = points;
        for (QPointF& point : moved)
            point += QPointF(50, 40);
        shape->setPoints(moved);
        QCOMPARE(shape->points(), moved);
        // The bounding box has a position of its own, which setPoints must bring along with the
        // shape's.
        QCOMPARE(shape->boundingBox()->pos(), shape->pos());
    }

    void wrongPointCounts_data()
    {
        QTest::addColumn<int>("kind");
        // These kinds are defined by exactly two points.
        for (int kind : {1, 2, 3, 4, 5, 6})
            QTest::newRow(qPrintable(QStringLiteral("kind %1").arg(kind))) << kind;
    }
    void wrongPointCounts()
    {
        QFETCH(int, kind);
        Board board;
        QVERIFY(board.ready());
        BoardShapeObject* shape = makeShape(board, kind, 4);
        const QVector<QPointF> two{QPointF(100, 100), QPointF(300, 220)};
        // Valid points go in first, so that a refused call can be recognised by these staying
        // unchanged.
        shape->setPoints(two);
        // One, three and no points, then the right count with a coordinate that is not a number.
        // Each is refused as a whole; nothing is taken over in part.
        for (const QVector<QPointF>& wrong :
             {QVector<QPointF>{QPointF(1, 1)}, QVector<QPointF>{QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)},
              QVector<QPointF>{}, QVector<QPointF>{QPointF(qQNaN(), 1), QPointF(2, 2)}}) {
            shape->setPoints(wrong);
            QCOMPARE(shape->points(), two);
        }
        // A polyline takes any number.
        BoardShapeObject* polyline = makeShape(board, 52, 4);
        const QVector<QPointF> three{QPointF(1, 1), QPointF(20, 2), QPointF(3, 30)};
        polyline->setPoints(three);
        QCOMPARE(polyline->points(), three);
    }

    void moveVertexBounds()
    {
        Board board;
        QVERIFY(board.ready());
        auto* polyline = static_cast<VX::BoardPolylineShapeObject*>(makeShape(board, 51, 2));
        const QVector<QPointF> points{QPointF(100, 100), QPointF(200, 80), QPointF(150, 190)};
        polyline->setPoints(points);
        // Valid indexes are 0 to 2 here. One below and one above are ignored without changing a
        // point.
        polyline->moveVertex(-1, QPointF(0, 0));
        polyline->moveVertex(3, QPointF(0, 0));
        QCOMPARE(polyline->points(), points);
        // Vertex 0 to the left of everything (item coordinates): the origin follows, the
        // others stay.
        polyline->moveVertex(0, QPointF(-20, 20));
        QCOMPARE(polyline->points(), (QVector<QPointF>{QPointF(80, 100), QPointF(200, 80), QPointF(150, 190)}));
        QCOMPARE(polyline->pos(), QPointF(80, 80));
    }

    void resizedByItsBox()
    {
        Board board;
        QVERIFY(board.ready());
        BoardShapeObject* rectangle = makeShape(board, 4, 8);
        rectangle->setPoints({QPointF(100, 100), QPointF(300, 200)});
        auto* box = static_cast<VX::BoardRectangularBoundingBox*>(rectangle->boundingBox());
        // The outline's right edge from 304 to 404: the figure grows by 100, its points
        // follow exactly.
        box->dragHandle(6, QPointF(404, 50) - rectangle->pos());
        // The handle is moved by a direct call and not by the mouse, so the test sends the signal
        // that makes the shape take over the box's size.
        emit box->resizing();
        QCOMPARE(rectangle->points(), (QVector<QPointF>{QPointF(100, 100), QPointF(400, 200)}));
        // The outline now runs from 96 to 404, 308 wide. Taking 4 off each side gives 100 to 400:
        // the pen keeps its width and is not stretched with the figure.
        QCOMPARE(rectangle->mapRectToScene(rectangle->objectRect()), QRectF(96, 96, 308, 108));
    }

    void toolState()
    {
        Board board;
        QVERIFY(board.ready());
        // 0 and 7 lie just outside the tool's range of 1 to 6. 51 is a valid kind for makeShape,
        // but the tool can't draw it, so the result is null.
        for (int kind : {0, 7, 51}) {
            BoardShapeObject::setDefaultShapeType(kind);
            QVERIFY(!BoardShapeObject::createDefaultShape(board.layer()));
        }
        BoardShapeObject::setDefaultShapeType(5);
        // toolStyle returns a reference to the shared state, so these assignments affect the next
        // shape made from the defaults.
        BoardShapeObject::toolStyle().width = 8;
        BoardShapeObject::toolStyle().lineStyle = 2;
        BoardShapeObject::toolStyle().color = VX::castToColor(VX::BoardColorPurple);
        // The caller owns this shape. Declared after the board, it is deleted before the board
        // goes.
        std::unique_ptr<BoardShapeObject> triangle(BoardShapeObject::createDefaultShape(board.layer()));
        QCOMPARE(QString::fromLatin1(triangle->metaObject()->className()), QStringLiteral("VX::BoardTriangleShapeObject"));
        QCOMPARE(triangle->shapeType(), 5);
        QCOMPARE(triangle->penWidth(), 8);
        QCOMPARE(triangle->lineStyle(), 2);
        QCOMPARE(triangle->penColor(), VX::castToColor(VX::BoardColorPurple));

        // Puts kind, width and line style back as well as the colour, despite its name; the flag
        // only chooses between colours 1 and 2.
        BoardShapeObject::resetShapeColor(true);
        QCOMPARE(BoardShapeObject::toolStyle().kind, 1);
        QCOMPARE(BoardShapeObject::toolStyle().width, 2);
        QCOMPARE(BoardShapeObject::toolStyle().lineStyle, 1);
        QCOMPARE(BoardShapeObject::toolStyle().color, VX::castToColor(1));
        BoardShapeObject::resetShapeColor(false);
        QCOMPARE(BoardShapeObject::toolStyle().color, VX::castToColor(2));
        BoardShapeObject::resetShapeDefaults();
        QCOMPARE(BoardShapeObject::toolStyle().color, VX::castToColor(VX::BoardColorRed));
    }

    void pickedNearTheOutline()
    {
        Board board;
        QVERIFY(board.ready());
        BoardShapeObject* triangle = makeShape(board, 5, 4);
        triangle->setPoints({QPointF(100, 100), QPointF(500, 400)});
        // Within pen width + 50 of the outline, not deep inside.
        QVERIFY(triangle->contains(triangle->mapFromScene(QPointF(300, 110))));
        // 20 below the figure's lower edge at y 400: outside the triangle but still within reach.
        QVERIFY(triangle->contains(triangle->mapFromScene(QPointF(300, 420))));
        // Inside the figure but 100 above its lower edge, beyond the 54, so a click in the middle
        // does not pick the shape.
        QVERIFY(!triangle->contains(triangle->mapFromScene(QPointF(300, 300))));
    }
};

VX_TEST_MAIN(TestBoardShapeObject)
#include "tst_boardshapeobject.moc"
