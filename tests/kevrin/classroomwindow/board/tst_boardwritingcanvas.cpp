/*
 * Checks how mouse input becomes a stroke on the writing canvas and how writing units hold
 * finished strokes. The canvas takes scene points, paints them into its own image at device
 * resolution and at the same time builds a path in layer coordinates, which it hands out by signal
 * on release. Units rebuild such a path from single segments or take it whole, and must end up
 * with the same geometry. Expected values depend on the screen factor of the run. User
 * configuration and model are started once for the whole run and shared by the tests.
 */
#include "boardtestsupport.h"
#include "modeltestsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/settings/userconfig.h"

#include <QSignalSpy>

using BoardTest::StandInLayer;
using ModelTest::Classroom;
using VX::BoardAbstractWritingUnit;
using VX::BoardPlainWritingUnit;
using VX::BoardSmoothWritingUnit;
using VX::BoardWritingCanvas;

namespace {

// The first is the uid of this run's user, the second stands for some other member. Whether a
// stroke counts as one's own depends on comparing its creator with the first.
constexpr uint kLocal = 300;
constexpr uint kOther = 301;

// The factor this run expects: QT_SCALE_FACTOR 2 or 3 makes a high-density screen.
int expectedFactor()
{
    // An unset variable reads as 0 and gives factor 1. A scale of 3 still gives 2, since the
    // factor stops there.
    const int scale = qEnvironmentVariableIntValue("QT_SCALE_FACTOR");
    return scale >= 2 ? 2 : 1;
}

// A canvas on a four-page layer board of 800 x 450, its writing layer scaled by 800 / 1920.
struct Surface {
    // Members are built in this order and destroyed in reverse, so the seam is in place before the
    // view creates its layers and outlives them.
    BoardTest::FullSeam seam;
    VX::LayerBoardView view;
    // Not deleted here: the canvas becomes a child item within the view's scene, and Qt deletes
    // child items with their parent.
    BoardWritingCanvas* canvas = nullptr;

    Surface()
    {
        view.resize(800, 450);
        view.setPageCount(4);
        // Size and page count come first, because the layer's scale and the mapping to layer
        // points follow from them.
        canvas = new BoardWritingCanvas(layer());
        canvas->setCanvasSize(QSizeF(800, 450));
    }
    StandInLayer* layer() const { return BoardTest::standIn(view.boardScene()->writingLayer()); }
    // The layer is scaled by 800 / 1920, so scene x 100 is x 240 in the layer. Expected path
    // points have to go through this mapping.
    QPointF inLayer(const QPointF& scenePoint) const { return layer()->mapFromScene(scenePoint); }

    void press(const QPointF& at)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        event.setScenePos(at);
        // A press has no earlier point, so its last position is the press itself.
        event.setLastScenePos(at);
        canvas->mousePress(&event);
        m_last = at;
    }
    void move(const QPointF& to)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
        event.setScenePos(to);
        // A real scene fills in the previous position; here it is carried from call to call. A
        // move therefore needs a press or move before it.
        event.setLastScenePos(m_last);
        canvas->mouseMove(&event);
        m_last = to;
    }
    void release()
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseRelease);
        event.setScenePos(m_last);
        event.setLastScenePos(m_last);
        canvas->mouseRelease(&event);
    }

private:
    QPointF m_last;
};

// A cubic element run as QPainterPath stores a quadratic curve from `start`.
void expectQuad(const QPainterPath& path, int at, const QPointF& start, const QPointF& control, const QPointF& end)
{
    // Qt paths hold cubic curves only, so a quadratic one is raised in degree: each cubic control
    // point lies two thirds of the way from an end point to the quadratic control point. One curve
    // takes three elements, at, at + 1 and at + 2.
    QCOMPARE(path.elementAt(at).type, QPainterPath::CurveToElement);
    QCOMPARE(QPointF(path.elementAt(at)), start + (control - start) * 2.0 / 3.0);
    QCOMPARE(QPointF(path.elementAt(at + 1)), end + (control - end) * 2.0 / 3.0);
    QCOMPARE(QPointF(path.elementAt(at + 2)), end);
}

} // namespace

class TestBoardWritingCanvas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VX::setCanvasPixelSize(1920, 1080);
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("canvas-user")));
        // The configuration has to exist before it gets its uid, and the uid is set before the
        // model starts, so nothing begins under another user.
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
    }
    void cleanupTestCase() { ModelTest::stopModel(); }

    void displayFactor()
    {
        QCOMPARE(BoardWritingCanvas::displayFactor(), expectedFactor());
        Surface surface;
        const int factor = expectedFactor();
        QVERIFY(surface.canvas->image());
        // The image is in device pixels: 800 x 450 at factor 1, 1600 x 900 at factor 2.
        QCOMPARE(surface.canvas->image()->size(), QSize(800 * factor, 450 * factor));
        QCOMPARE(surface.canvas->image()->format(), QImage::Format_ARGB32_Premultiplied);
        // Width 4 of the tool bar is 40 canvas units: 4 pixels on a 1920-pixel canvas.
        surface.canvas->setPenWidth(4);
        // The pen paints into that image, so its width grows by the factor as well.
        QCOMPARE(surface.canvas->pen().widthF(), 4.0 * factor);
        QCOMPARE(surface.canvas->pen().capStyle(), Qt::RoundCap);
        QCOMPARE(surface.canvas->pen().joinStyle(), Qt::RoundJoin);
    }

    void placement()
    {
        Surface surface;
        BoardWritingCanvas* canvas = surface.canvas;
        // The canvas is created for the writing layer but is a child of the indicator layer.
        QCOMPARE(canvas->parentItem(), static_cast<QGraphicsItem*>(surface.view.boardScene()->indicatorLayer()));
        QVERIFY(!canvas->isViewportManaged());
        QVERIFY(!canvas->isVisible());
        canvas->showCanvas();
        QVERIFY(canvas->isVisible());
        // Position 900 is the top of the third page, 2 * 450. The bounding rect stays in the
        // item's own coordinates and must not move along.
        canvas->setCanvasPosition(QPointF(0, 900));
        QCOMPARE(canvas->scenePos(), QPointF(0, 900));
        QCOMPARE(canvas->boundingRect(), QRectF(0, 0, 800, 450));
        QSignalSpy ready(canvas, &BoardWritingCanvas::pathReady);
        // No stroke has been started, so hiding must not deliver an empty path.
        canvas->finishAndHide();
        QVERIFY(!canvas->isVisible());
        QCOMPARE(ready.count(), 0);
    }

    void threeMoves()
    {
        Surface surface;
        QSignalSpy ready(surface.canvas, &BoardWritingCanvas::pathReady);
        const QPointF p0(100, 100), p1(140, 120), p2(180, 100), p3(200, 160);
        surface.press(p0);
        surface.move(p1);
        surface.move(p2);
        surface.move(p3);
        // Copied, because the release empties the canvas's own path.
        const QPainterPath path = *surface.canvas->layerPath();
        const QPointF l0 = surface.inLayer(p0), l1 = surface.inLayer(p1), l2 = surface.inLayer(p2),
                      l3 = surface.inLayer(p3);
        // One move-to plus three elements for each of the three moves: 1 + 3 * 3 = 10.
        QCOMPARE(path.elementCount(), 10);
        QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
        QCOMPARE(QPointF(path.elementAt(0)), l0);
        // The curves join at the midpoints between neighboring points, and the real points serve
        // as control points, which keeps the joints smooth. The first piece has no earlier point
        // and uses its start as control, which makes it straight.
        expectQuad(path, 1, l0, l0, (l0 + l1) / 2);
        expectQuad(path, 4, (l0 + l1) / 2, l1, (l1 + l2) / 2);
        expectQuad(path, 7, (l1 + l2) / 2, l2, (l2 + l3) / 2);

        surface.release();
        QCOMPARE(ready.count(), 1);
        // The release adds no closing piece: the stroke ends halfway between the last two points,
        // at scene (190, 130), and not at (200, 160).
        QCOMPARE(ready.at(0).at(0).value<QPainterPath>(), path);
        QCOMPARE(surface.canvas->layerPath()->elementCount(), 0);
    }

    void strokeIsPaintedAndClearedAtTheEnd()
    {
        Surface surface;
        surface.canvas->setPenColor(QColor(QStringLiteral("#EC3450")));
        surface.canvas->setPenWidth(8);
        surface.press(QPointF(100, 100));
        surface.move(QPointF(200, 100));
        surface.move(QPointF(300, 100));
        const int f = expectedFactor();
        // The midpoint piece (150 .. 250 at y 100) is in the image at device resolution.
        QCOMPARE(surface.canvas->image()->pixelColor(200 * f, 100 * f), QColor(QStringLiteral("#EC3450")));
        // A pen 8 wide reaches 4 to either side of y 100, so y 120 must still be transparent.
        QCOMPARE(surface.canvas->image()->pixelColor(200 * f, 120 * f).alpha(), 0);
        surface.release();
        // The release wipes the image; from then on the stroke exists only as the delivered path.
        QCOMPARE(surface.canvas->image()->pixelColor(200 * f, 100 * f).alpha(), 0);
    }

    void pressAndReleaseWithoutMove()
    {
        Surface surface;
        QSignalSpy ready(surface.canvas, &BoardWritingCanvas::pathReady);
        surface.press(QPointF(50, 60));
        surface.release();
        // A click without a move is still delivered, as a path with just its starting point.
        // Receivers must cope with a path of one element.
        QCOMPARE(ready.count(), 1);
        const QPainterPath path = ready.at(0).at(0).value<QPainterPath>();
        QCOMPARE(path.elementCount(), 1);
        QCOMPARE(QPointF(path.elementAt(0)), surface.inLayer(QPointF(50, 60)));
        // Nothing pressed since: a second release delivers nothing.
        surface.release();
        QCOMPARE(ready.count(), 1);
    }

    void subPixelMoves_data()
    {
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("drawsAtFactor1");
        QTest::addColumn<bool>("drawsAtFactor2");
        QTest::newRow("no move") << QPointF(100, 100) << false << false;
        // What counts is the distance in device pixels. At factor 2, 0.3 is 0.6 of a pixel and
        // draws, while 0.2 in the next row is 0.4 and does not; at factor 1 both are too short.
        QTest::newRow("0.3 px") << QPointF(100.3, 100) << false << true;
        QTest::newRow("0.2 px down") << QPointF(100, 100.2) << false << false;
        QTest::newRow("1 px") << QPointF(101, 100) << true << true;
    }
    void subPixelMoves()
    {
        QFETCH(QPointF, to);
        QFETCH(bool, drawsAtFactor1);
        QFETCH(bool, drawsAtFactor2);
        const bool draws = expectedFactor() == 2 ? drawsAtFactor2 : drawsAtFactor1;
        Surface surface;
        surface.press(QPointF(100, 100));
        surface.move(to);
        // A drawn move leaves the move-to and one curve, 1 + 3 elements. A skipped one leaves only
        // the move-to.
        QCOMPARE(surface.canvas->layerPath()->elementCount(), draws ? 4 : 1);
    }

    void sameSizeKeepsTheImage()
    {
        Surface surface;
        surface.canvas->setPenColor(Qt::black);
        surface.canvas->setPenWidth(4);
        surface.press(QPointF(10, 10));
        surface.move(QPointF(60, 10));
        surface.move(QPointF(110, 10));
        const QImage* before = surface.canvas->image();
        const int f = expectedFactor();
        QCOMPARE(before->pixelColor(60 * f, 10 * f).alpha(), 255);
        surface.canvas->setCanvasSize(QSizeF(800, 450));
        // The size must be compared with a tolerance, since layout arithmetic can return nearly
        // the same number. An exact comparison would discard a stroke in progress.
        surface.canvas->setCanvasSize(QSizeF(800.0000000000001, 450));
        // A default QSizeF is invalid and is ignored, so the image survives it too.
        surface.canvas->setCanvasSize(QSizeF());
        QCOMPARE(surface.canvas->image(), before);
        QCOMPARE(before->pixelColor(60 * f, 10 * f).alpha(), 255);
        surface.canvas->setCanvasSize(QSizeF(400, 300));
        // The image is asked for anew, as the earlier pointer need not outlive a real change of
        // size. The new image starts out transparent.
        QCOMPARE(surface.canvas->image()->size(), QSize(400 * f, 300 * f));
        QCOMPARE(surface.canvas->image()->pixelColor(60 * f, 10 * f).alpha(), 0);
    }

    void smoothUnitRebuildsTheCanvasPath()
    {
        Surface surface;
        QSignalSpy ready(surface.canvas, &BoardWritingCanvas::pathReady);
        const QList<QPointF> points{{100, 100}, {130, 104}, {170, 126}, {171, 180}, {240, 200}, {300, 150}};
        surface.press(points.first());
        for (int i = 1; i < points.size(); ++i)
            surface.move(points.at(i));
        surface.release();
        QCOMPARE(ready.count(), 1);
        const QPainterPath canvasPath = ready.at(0).at(0).value<QPainterPath>();

        // The segments as other members receive them, fed one by one.
        BoardSmoothWritingUnit unit(4, Qt::blue, 9, kOther, surface.layer());
        for (int i = 1; i < points.size(); ++i)
            unit.addSegment(surface.inLayer(points.at(i - 1)), surface.inLayer(points.at(i)));
        // Live segments and the finished path must agree, or a stroke would look different to its
        // writer and to the other members. Six points give five segments and 1 + 5 * 3 = 16
        // elements.
        QCOMPARE(unit.strokePath(), canvasPath);

        BoardSmoothWritingUnit local(4, Qt::blue, 10, kLocal, surface.layer());
        local.setStrokePath(canvasPath);
        QCOMPARE(local.strokePath(), canvasPath);
        // The shape is the center line itself, not an outline widened by the pen.
        QCOMPARE(local.shape(), canvasPath);
    }

    void plainUnitPieces()
    {
        Surface surface;
        BoardPlainWritingUnit unit(6, Qt::red, 3, 1000, surface.layer());
        unit.addSegment(QPointF(10, 10), QPointF(50, 10));
        // This segment starts at (50, 12), not where the first one ended, so a new move-to is
        // needed; joining them would draw a line nobody wrote.
        unit.addSegment(QPointF(50, 12), QPointF(50, 40));
        const QPainterPath path = unit.strokePath();
        QCOMPARE(path.elementCount(), 4);
        QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
        QCOMPARE(path.elementAt(1).type, QPainterPath::LineToElement);
        QCOMPARE(path.elementAt(2).type, QPainterPath::MoveToElement);
        QCOMPARE(QPointF(path.elementAt(2)), QPointF(50, 12));
        // Width 6: the path's box grown by 3 on every side.
        QCOMPARE(unit.boundingRect(), QRectF(7, 7, 46, 36));
        unit.setPenWidth(2);
        // The box follows a later change of width: 1 on each side now.
        QCOMPARE(unit.boundingRect(), QRectF(9, 9, 42, 32));
        QCOMPARE(unit.penColor(), QColor(Qt::red));
        QCOMPARE(unit.uniqueId(), qint64(3) * (qint64(1) << 32) + 1000);
        QVERIFY(unit.isViewportManaged());
        // A new unit is hidden at first, and unlike the canvas it takes part in viewport
        // management.
        QVERIFY(!unit.isVisible());
    }

    void uniqueIds_data()
    {
        QTest::addColumn<int>("unitId");
        QTest::addColumn<uint>("creator");
        QTest::addColumn<qint64>("uniqueId");
        QTest::newRow("stroke 3 of user 1000") << 3 << 1000u << qint64(3) * (qint64(1) << 32) + 1000;
        // The creator has to be widened as unsigned. Taken as a signed number, 0x80000000 would be
        // subtracted from the upper half and give 0x80000000 in place of 0x180000000.
        QTest::newRow("top bit of the user") << 1 << 0x80000000u << qint64(0x180000000LL);
        QTest::newRow("largest user") << 2 << 0xFFFFFFFFu << qint64(0x2FFFFFFFFLL);
    }
    void uniqueIds()
    {
        QFETCH(int, unitId);
        QFETCH(uint, creator);
        QFETCH(qint64, uniqueId);
        // An id needs no layer, so null is passed.
        BoardPlainWritingUnit unit(2, Qt::black, unitId, creator, nullptr);
        QCOMPARE(unit.uniqueId(), uniqueId);
    }

    void unitsAskTheirLayerToRemoveThem()
    {
        Surface surface;
        auto* unit = new BoardSmoothWritingUnit(4, Qt::blue, 5, 1234, surface.layer());
        unit->removeFromLayer();
        QCOMPARE(surface.layer()->removed, (QList<qint64>{unit->uniqueId()}));
        unit->enterViewport();
        // The pixel cache is held only while the unit is in the viewport, so strokes out of sight
        // take up no cache.
        QCOMPARE(unit->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
        unit->leaveViewport();
        QCOMPARE(unit->cacheMode(), QGraphicsItem::NoCache);
    }

    void selectableByTeacherNotStudent_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("othersSelectable");
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << false;
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << true;
    }
    void selectableByTeacherNotStudent()
    {
        QFETCH(uint, identity);
        QFETCH(bool, othersSelectable);
        Classroom room;
        // The room is entered before the units are built, so that the user's identity is known
        // when they settle whether they are selectable.
        QVERIFY(room.enter(kLocal, identity));
        Surface surface;
        BoardSmoothWritingUnit others(4, Qt::blue, 1, kOther, surface.layer());
        // Both units have id 1 and differ only in their creator, so the outcome can depend on
        // nothing else. One's own stroke is selectable for either identity.
        BoardSmoothWritingUnit mine(4, Qt::blue, 1, kLocal, surface.layer());
        QCOMPARE(others.isSelectable(), othersSelectable);
        QCOMPARE(bool(others.flags() & QGraphicsItem::ItemIsSelectable), othersSelectable);
        QVERIFY(mine.isSelectable());
    }
};

// As the class is declared in this source file, its moc output has to be included below it.
VX_TEST_MAIN(TestBoardWritingCanvas)
#include "tst_boardwritingcanvas.moc"
