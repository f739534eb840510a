/*
 * Synthetic mouse events go to real widgets, and the resulting geometry and signal counts are
 * compared with worked numbers. The scaling arithmetic is checked on plain rectangles first, and
 * the same numbers then return through press, move and release on a Tile. A Tile offers each press
 * to the scale handles before the base class sees it, so scaling and dragging share one entry
 * point. A Dragger starts its drag on construction and adds up its steps in global coordinates.
 * Slots ending in _data supply the rows for the slot they are named after.
 */
#include "base/widgets/moveablewidget.h"
#include "base/widgets/scalablewidget.h"
#include "base/widgets/scalehelper.h"

#include "testenvironment.h"

#include <QMouseEvent>
#include <QSignalSpy>

namespace {

// Routes presses and releases through the scale handles, as the member tiles do.
class Tile : public VX::ScalableWidget {
public:
    explicit Tile(QWidget* parent)
        : VX::ScalableWidget(QSize(160, 120), parent)
    {
    }
    bool canScale() const override { return true; }

    // These two counters let a test tell a drag that ended above the dock line from one that ended
    // below it, which the signal counts alone do not show.
    int moveIns = 0;
    int moveOuts = 0;
    // Returned by canMove whatever the position, so a test can refuse every move without changing
    // the movable setting of the widget.
    bool allowMove = true;

    void onMoveIn() override { ++moveIns; }
    void onMoveOut() override { ++moveOuts; }
    bool canMove(const QPoint&) const override { return allowMove; }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // A press that hits a handle stops here. Passing it on as well would let one press begin a
        // scale and a drag at the same time.
        if (!hitScaleHandle(e))
            VX::ScalableWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Called for plain drags too, where no handle was taken. The base class must still get the
        // release afterwards, because that is what ends a drag and emits moved.
        finishScale(e);
        VX::ScalableWidget::mouseReleaseEvent(e);
    }
};

// Delivers one mouse event synchronously, so the caller can check the widget right after the call.
// No hit test takes place: the event reaches w even when local lies outside its rectangle, which
// the 20 by 20 widget in moveLimits relies on.
void send(QWidget* w, QEvent::Type type, const QPoint& local, const QPoint& global,
          Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The local point doubles as the scene position. Only the global position is separate, and the
    // drag tests depend on that.
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A drag with explicit global cursor positions, independent of where the window is.
class Dragger {
public:
    // Sends the press at once, so spies that must see the whole drag have to exist before this
    // object. The local point (30, 30) is clear of the handles of a 160 by 120 tile, so the press
    // falls through to dragging. The widget is not owned, and nothing is released on destruction.
    Dragger(QWidget* w, const QPoint& startGlobal)
        : m_w(w)
        , m_global(startGlobal)
    {
        send(m_w, QEvent::MouseButtonPress, QPoint(30, 30), m_global, Qt::LeftButton,
             Qt::LeftButton);
    }
    // Moves the cursor by a relative amount. The local point stays at (30, 30) throughout, so the
    // widget can learn about the movement from the global position alone.
    void step(int dx, int dy)
    {
        m_global += QPoint(dx, dy);
        // As in real Qt move events, no button is named as the cause and the held one appears in
        // the button mask.
        send(m_w, QEvent::MouseMove, QPoint(30, 30), m_global, Qt::NoButton, Qt::LeftButton);
    }
    void release()
    {
        send(m_w, QEvent::MouseButtonRelease, QPoint(30, 30), m_global, Qt::LeftButton,
             Qt::NoButton);
    }

private:
    // Borrowed pointer; the widget has to outlive the dragger.
    QWidget* m_w;
    QPoint m_global;
};

} // namespace

class TestScalableWidget : public QObject {
    Q_OBJECT
private slots:
    // The size of 160 by 120 passed by the test fixes a ratio of 4 to 3. The anchor is the corner
    // opposite the handle and stays put while the pointer sets the other corner.
    void proposeArithmetic_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");

        const QRect g(100, 100, 160, 120);
        // Width is 400 - 100 + 1 = 301, and the height follows the ratio: 301 * 3 / 4 = 225.75,
        // cut to 225. The pointer's own y of 250 has no effect here.
        QTest::newRow("bottom-right grows") << 3 << g << QPoint(400, 250) << QRect(100, 100, 301, 225);
        // Here distances from the anchor (259, 219) count. The pointer is 209 to the left, 209 * 3
        // / 4 = 156.75 is cut to 156, and the top becomes 219 - 156 = 63.
        QTest::newRow("top-left grows") << 1 << g << QPoint(50, 80)
                                        << QRect(QPoint(50, 63), QPoint(259, 219));
        QTest::newRow("top-right") << 2 << g << QPoint(420, 0)
                                   << QRect(QPoint(100, -21), QPoint(420, 219));
        QTest::newRow("top band as top-right") << 5 << g << QPoint(420, 0)
                                               << QRect(QPoint(100, -21), QPoint(420, 219));
        // In this row the height leads: the pointer is 200 below the anchor (259, 100), 200 * 4 /
        // 3 is cut to 266, and the left edge becomes 259 - 266 = -7. Negative results are fine at
        // this stage, since fitting into the parent is a separate step.
        QTest::newRow("bottom-left") << 4 << g << QPoint(0, 300)
                                     << QRect(QPoint(-7, 100), QPoint(259, 300));
        QTest::newRow("left band as bottom-left") << 6 << g << QPoint(0, 300)
                                                  << QRect(QPoint(-7, 100), QPoint(259, 300));
        // A pointer at (300, 300) lies beyond the anchor (259, 219), where a rectangle would turn
        // inside out, so the old geometry is returned.
        QTest::newRow("top-left past anchor keeps geometry") << 1 << g << QPoint(300, 300) << g;
        QTest::newRow("no handle keeps geometry") << 0 << g << QPoint(400, 250) << g;
    }

    void proposeArithmetic()
    {
        QFETCH(int, kind);
        QFETCH(QRect, geometry);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        QCOMPARE(VX::ScaleHelper::proposeRectFor(kind, geometry, QSize(160, 120), pointer), expected);
    }

    // Pairs each kind with its fixed corner and with the smallest rectangle that can hang from it.
    // Kinds 5 and 2 share an anchor, as do 6 and 4.
    void anchorsAndRectFromAnchor_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QRect>("minimumRect");
        // The moving corner is the anchor minus the full minimum size: 259 - 160 = 99 and 219 -
        // 120 = 99. Since QRect corners are inclusive, this rectangle measures 161 by 121, while
        // the row for kind 3 is exactly 160 by 120.
        QTest::newRow("1") << 1 << QPoint(259, 219) << QRect(QPoint(99, 99), QPoint(259, 219));
        QTest::newRow("2") << 2 << QPoint(100, 219) << QRect(QPoint(100, 99), QPoint(260, 219));
        QTest::newRow("3") << 3 << QPoint(100, 100) << QRect(100, 100, 160, 120);
        QTest::newRow("4") << 4 << QPoint(259, 100) << QRect(QPoint(99, 100), QPoint(259, 220));
        QTest::newRow("5") << 5 << QPoint(100, 219) << QRect(QPoint(100, 99), QPoint(260, 219));
        QTest::newRow("6") << 6 << QPoint(259, 100) << QRect(QPoint(99, 100), QPoint(259, 220));
        // Without a handle the anchor is the origin and the geometry comes back as it was.
        QTest::newRow("none") << 0 << QPoint(0, 0) << QRect(100, 100, 160, 120);
    }

    void anchorsAndRectFromAnchor()
    {
        QFETCH(int, kind);
        QFETCH(QPoint, anchor);
        QFETCH(QRect, minimumRect);
        const QRect g(100, 100, 160, 120);
        QCOMPARE(VX::ScaleHelper::anchorFor(kind, g), anchor);
        QCOMPARE(VX::ScaleHelper::rectFromAnchorFor(kind, g, QSize(160, 120)), minimumRect);
    }

    void fitArithmetic_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QRect>("expected");
        const QRect bounds(0, 0, 800, 600);
        Q_UNUSED(bounds);
        // The room to the right is 799 - 600 = 199, and 199 * 3 / 4 is cut to 149. That is less
        // than the 199 free below, so the width is the limit.
        QTest::newRow("bottom-right at the corner") << 3 << QRect(600, 400, 160, 120)
                                                    << QRect(600, 400, 199, 149);
        // The top edge is the limit. From the anchor (100, 219) there are 219 pixels up to 0, and
        // 219 * 4 / 3 = 292 puts the right edge at 392.
        QTest::newRow("top band") << 5 << QRect(100, 100, 160, 120)
                                  << QRect(QPoint(100, 0), QPoint(392, 219));
        QTest::newRow("left band") << 6 << QRect(100, 100, 160, 120)
                                   << QRect(QPoint(0, 100), QPoint(259, 294));
        // The left edge is the limit: 259 pixels are free, 259 * 3 / 4 is cut to 194, and the top
        // lands at 219 - 194 = 25.
        QTest::newRow("top-left") << 1 << QRect(100, 100, 160, 120)
                                  << QRect(QPoint(0, 25), QPoint(259, 219));
    }

    void fitArithmetic()
    {
        QFETCH(int, kind);
        QFETCH(QRect, geometry);
        QFETCH(QRect, expected);
        // A rectangle unlike any expected result. With a handle it must leave no trace in the
        // answer, which is built from the geometry and the bounds; with kind 0 it must come back
        // untouched.
        const QRect unchanged(1, 2, 3, 4);
        QCOMPARE(VX::ScaleHelper::fitIntoFor(kind, geometry, QSize(160, 120), unchanged,
                                             QRect(0, 0, 800, 600)),
                 expected);
        QCOMPARE(VX::ScaleHelper::fitIntoFor(0, geometry, QSize(160, 120), unchanged,
                                             QRect(0, 0, 800, 600)),
                 unchanged);
    }

    void scalingByMouse_data()
    {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QPoint>("grab");
        QTest::addColumn<QPoint>("dragTo");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("bottom-right") << QRect(100, 100, 160, 120) << QPoint(155, 115)
                                      << QPoint(400, 250) << QRect(100, 100, 301, 225);
        QTest::newRow("top-left") << QRect(100, 100, 160, 120) << QPoint(2, 2) << QPoint(50, 80)
                                  << QRect(50, 63, 210, 157);
        QTest::newRow("clamped into parent") << QRect(600, 400, 160, 120) << QPoint(155, 115)
                                             << QPoint(900, 700) << QRect(600, 400, 199, 149);
        // The proposal for this pointer would run from y = -21, above the parent, so the fitted
        // rectangle from the top band row of fitArithmetic takes its place.
        QTest::newRow("top band fitted") << QRect(100, 100, 160, 120) << QPoint(80, 2)
                                         << QPoint(420, 0) << QRect(100, 0, 293, 220);
        QTest::newRow("left band fitted") << QRect(100, 100, 160, 120) << QPoint(2, 60)
                                          << QPoint(0, 300) << QRect(0, 100, 260, 195);
        QTest::newRow("bottom-right inwards snaps") << QRect(100, 100, 300, 225) << QPoint(295, 220)
                                                    << QPoint(120, 120) << QRect(100, 100, 160, 120);
        // The pointer is only 19 pixels left of the anchor (259, 219), far below the minimum
        // width, so the tile takes the minimum rectangle of kind 1. That moves its corner from
        // (100, 100) to (99, 99).
        QTest::newRow("top-left inwards snaps") << QRect(100, 100, 160, 120) << QPoint(2, 2)
                                                << QPoint(240, 200)
                                                << QRect(QPoint(99, 99), QPoint(259, 219));
    }

    void scalingByMouse()
    {
        QFETCH(QRect, start);
        QFETCH(QPoint, grab);
        QFETCH(QPoint, dragTo);
        QFETCH(QRect, expected);

        QWidget parent;
        parent.resize(800, 600);
        Tile tile(&parent);
        tile.setGeometry(start);
        // Connected after the starting geometry is set, so that placing the tile is not counted.
        QSignalSpy changed(&tile, &VX::ScalableWidget::geometryChanged);

        send(&tile, QEvent::MouseButtonPress, grab, grab, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(tile.isScaling());
        // dragTo is in parent coordinates, but events carry tile coordinates: with the tile at
        // (100, 100), a target of (400, 250) becomes (300, 150). The value must be taken before
        // the move, because the top and left handles shift the tile itself.
        const QPoint local = dragTo - tile.pos();
        send(&tile, QEvent::MouseMove, local, local, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(tile.geometry(), expected);
        // Qt holds a widget to its maximum size, so a tile that grows needs a maximum that allows
        // the new width.
        if (expected.width() > start.width())
            QVERIFY(tile.maximumWidth() >= expected.width());
        send(&tile, QEvent::MouseButtonRelease, local, local, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!tile.isScaling());
        // One signal covers the whole gesture, and a scale that ends where it began emits none.
        QCOMPARE(changed.count(), expected == start ? 0 : 1);
    }

    // Calls the handle functions directly, bypassing the tile's event handlers. A miss reports
    // false but leaves an earlier kind in place, so a scale stays active until finishScale resets
    // it to 0.
    void pressOutsideHandlesKeepsKind()
    {
        QWidget parent;
        parent.resize(800, 600);
        Tile tile(&parent);
        tile.setGeometry(100, 100, 160, 120);
        VX::ScaleHelper* helper = tile.scaleHelper();
        QMouseEvent onCorner(QEvent::MouseButtonPress, QPointF(155, 115), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
        QVERIFY(tile.hitScaleHandle(&onCorner));
        QCOMPARE(helper->kind(), 3);
        QMouseEvent inside(QEvent::MouseButtonPress, QPointF(80, 60), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!tile.hitScaleHandle(&inside));
        QCOMPARE(helper->kind(), 3);
        QVERIFY(tile.isScaling());
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(80, 60), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QSignalSpy changed(&tile, &VX::ScalableWidget::geometryChanged);
        tile.finishScale(&release);
        QCOMPARE(helper->kind(), 0);
        // The geometry is the same as at the press, so finishing announces no change.
        QCOMPARE(changed.count(), 0);
        // Region order: corners first, then the bands.
        QVERIFY(helper->hitTest(QPoint(2, 115)));
        QCOMPARE(helper->kind(), 4);
        // The right edge yields the same kind as the top band, and the bottom edge below the same
        // as the left band. Each pair therefore shares one anchor.
        QVERIFY(helper->hitTest(QPoint(155, 60)));
        QCOMPARE(helper->kind(), 5);
        QVERIFY(helper->hitTest(QPoint(80, 115)));
        QCOMPARE(helper->kind(), 6);
    }

    void cornerCursor_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("shape");
        QTest::newRow("top-right") << QPoint(155, 3) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left") << QPoint(3, 115) << int(Qt::SizeBDiagCursor);
        QTest::newRow("top-left") << QPoint(3, 3) << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-right") << QPoint(155, 115) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top edge") << QPoint(80, 3) << int(Qt::SizeVerCursor);
        QTest::newRow("right edge") << QPoint(155, 60) << int(Qt::SizeHorCursor);
        QTest::newRow("middle") << QPoint(80, 60) << int(Qt::SizeAllCursor);
    }

    void cornerCursor()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, shape);
        QWidget parent;
        Tile tile(&parent);
        tile.setGeometry(0, 0, 160, 120);
        // A shape that no row expects, so a call that sets nothing cannot pass by accident.
        tile.setCursor(Qt::IBeamCursor);
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        tile.updateCornerCursor(&move);
        QCOMPARE(int(tile.cursor().shape()), shape);
        // With a button held the cursor stays as it is.
        tile.setCursor(Qt::IBeamCursor);
        QMouseEvent held(QEvent::MouseMove, QPointF(pos), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        tile.updateCornerCursor(&held);
        QCOMPARE(tile.cursor().shape(), Qt::IBeamCursor);
    }

    // The widget is 20 by 20 in a box of 100 by 100, and positions lists where it must stand after
    // each step. Its x plus its width may reach 99 but not 100, so 79 is the last x allowed.
    void moveLimits_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<bool>("keepInsideTop");
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QList<QPoint>>("steps");
        QTest::addColumn<QList<QPoint>>("positions");

        const QRect box(0, 0, 100, 100);
        QTest::newRow("up to the edge") << box << true << QPoint(78, 10)
                                        << QList<QPoint>{{1, 0}, {1, 0}}
                                        << QList<QPoint>{{79, 10}, {79, 10}};
        // 76 + 5 = 81 is beyond the limit, and the step is refused as a whole instead of being
        // shortened to end at 79.
        QTest::newRow("large step dropped whole") << box << true << QPoint(76, 10)
                                                  << QList<QPoint>{{5, 0}}
                                                  << QList<QPoint>{{76, 10}};
        QTest::newRow("axes independent") << box << true << QPoint(76, 10)
                                          << QList<QPoint>{{5, 3}}
                                          << QList<QPoint>{{76, 13}};
        QTest::newRow("left edge") << box << true << QPoint(2, 10) << QList<QPoint>{{-2, 0}, {-1, 0}}
                                   << QList<QPoint>{{0, 10}, {0, 10}};
        QTest::newRow("top kept") << box << true << QPoint(10, 2) << QList<QPoint>{{0, -3}}
                                  << QList<QPoint>{{10, 2}};
        QTest::newRow("top free") << box << false << QPoint(10, 2) << QList<QPoint>{{0, -30}}
                                  << QList<QPoint>{{10, -28}};
        // Giving up the top limit leaves the bottom one in force: 70 + 9 = 79 is accepted and one
        // pixel more is not.
        QTest::newRow("bottom kept without top") << box << false << QPoint(10, 70)
                                                 << QList<QPoint>{{0, 9}, {0, 1}}
                                                 << QList<QPoint>{{10, 79}, {10, 79}};
        // A null rectangle switches the limits off.
        QTest::newRow("no bounds") << QRect() << true << QPoint(10, 10)
                                   << QList<QPoint>{{-50, -60}, {500, 0}}
                                   << QList<QPoint>{{-40, -50}, {460, -50}};
    }

    void moveLimits()
    {
        QFETCH(QRect, bounds);
        QFETCH(bool, keepInsideTop);
        QFETCH(QPoint, start);
        QFETCH(QList<QPoint>, steps);
        QFETCH(QList<QPoint>, positions);

        QWidget parent;
        parent.resize(100, 100);
        VX::MoveableWidget w(&parent);
        w.setGeometry(QRect(start, QSize(20, 20)));
        w.setBoundingRect(bounds);
        w.setKeepInsideTop(keepInsideTop);
        Dragger drag(&w, QPoint(500, 500));
        for (int i = 0; i < steps.size(); ++i) {
            drag.step(steps.at(i).x(), steps.at(i).y());
            QCOMPARE(w.pos(), positions.at(i));
        }
        QSignalSpy moved(&w, &VX::MoveableWidget::moved);
        drag.release();
        // The signal comes once at release with the final position, even in rows where every step
        // was refused and the widget stayed put.
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toPoint(), positions.last());
        QVERIFY(!w.isDragging());
    }

    void clampAndDockHelpers()
    {
        QWidget parent;
        VX::MoveableWidget w(&parent);
        w.setGeometry(78, 10, 20, 20);
        w.setBoundingRect(QRect(0, 0, 100, 100));
        QCOMPARE(w.clampMoveDelta(QPoint(1, 1)), QPoint(1, 1));
        // Both axes fail: 78 + 2 = 80 passes the right limit and 10 - 11 = -1 the top one, which
        // is in force without being asked for.
        QCOMPARE(w.clampMoveDelta(QPoint(2, -11)), QPoint(0, 0));
        w.setDockLineY(50);
        QSignalSpy lower(&w, &VX::MoveableWidget::moveToBoudingLower);
        QSignalSpy upper(&w, &VX::MoveableWidget::moveToBoudingUpper);
        // A position of 60 is below the line at 50 and counts as lower. At 40, a step with no
        // vertical part counts as upper, while the one going down by 5 towards the line stays
        // silent.
        w.checkDockLine(QPoint(0, 60), QPoint(0, 5));
        w.checkDockLine(QPoint(0, 40), QPoint(0, 0));
        w.checkDockLine(QPoint(0, 40), QPoint(0, 5));
        QCOMPARE(lower.count(), 1);
        QCOMPARE(upper.count(), 1);
        QVERIFY(w.isAboveDockLine());
        w.move(0, 51);
        QVERIFY(!w.isAboveDockLine());
        // A line of -1 means there is none: the widget at y = 51 counts as above again.
        w.setDockLineY(-1);
        QVERIFY(w.isAboveDockLine());
    }

    // The tile starts at y = 30 with the line at 60. The signals count steps during the drag,
    // while outs and ins count the single hand-over at its end.
    void dockSignalsAndHandOver_data()
    {
        QTest::addColumn<int>("disabled");
        QTest::addColumn<QList<QPoint>>("steps");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("outs");
        QTest::addColumn<int>("ins");

        // The tile passes y = 50, 70 and 90. The first step is above the line but heading down and
        // emits nothing, the other two emit lower, and the end at 90 gives one move out.
        QTest::newRow("down across the line") << 0 << QList<QPoint>{{0, 20}, {0, 20}, {0, 20}}
                                              << 2 << 0 << 1 << 0;
        QTest::newRow("down then back up") << 0 << QList<QPoint>{{0, 40}, {0, -30}, {5, 0}}
                                           << 1 << 2 << 0 << 1;
        QTest::newRow("sideways above the line") << 0 << QList<QPoint>{{10, 0}, {10, 0}} << 0 << 2
                                                 << 0 << 1;
        QTest::newRow("disabled") << 1 << QList<QPoint>{{0, 40}, {0, 40}} << 0 << 0 << 0 << 0;
        // A step of zero still counts as upper, but no hand-over follows because the tile is where
        // it started.
        QTest::newRow("did not move") << 0 << QList<QPoint>{{0, 0}} << 0 << 1 << 0 << 0;
    }

    void dockSignalsAndHandOver()
    {
        QFETCH(int, disabled);
        QFETCH(QList<QPoint>, steps);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, outs);
        QFETCH(int, ins);

        QWidget parent;
        parent.resize(800, 600);
        Tile tile(&parent);
        tile.setGeometry(200, 30, 160, 120);
        tile.setDockLineY(60);
        tile.setDockDisabled(disabled);
        QSignalSpy lowerSpy(&tile, &VX::MoveableWidget::moveToBoudingLower);
        QSignalSpy upperSpy(&tile, &VX::MoveableWidget::moveToBoudingUpper);
        QSignalSpy moved(&tile, &VX::MoveableWidget::moved);
        // The cursor's global position equals the widget's position here, which must not
        // stop the hand-over of a drag that moved the widget.
        Dragger drag(&tile, QPoint(200, 30));
        for (const QPoint& s : steps)
            drag.step(s.x(), s.y());
        drag.release();
        QCOMPARE(lowerSpy.count(), lower);
        QCOMPARE(upperSpy.count(), upper);
        QCOMPARE(tile.moveOuts, outs);
        QCOMPARE(tile.moveIns, ins);
        QCOMPARE(moved.count(), 1);
    }

    // Losing the pointer has to end a drag just as a release does, with hand-over and signal. The
    // tile goes from y = 30 to 80, past the line at 60, so it moves out; the late release must not
    // report the same drag again.
    void leaveEndsDrag()
    {
        QWidget parent;
        parent.resize(800, 600);
        Tile tile(&parent);
        tile.setGeometry(100, 30, 160, 120);
        tile.setDockLineY(60);
        QSignalSpy moved(&tile, &VX::MoveableWidget::moved);
        Dragger drag(&tile, QPoint(0, 0));
        drag.step(0, 50);
        QVERIFY(tile.isDragging());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tile, &leave);
        QVERIFY(!tile.isDragging());
        QCOMPARE(tile.moveOuts, 1);
        QCOMPARE(moved.count(), 1);
        drag.release();
        QCOMPARE(moved.count(), 1);
    }

    void refusedMoves()
    {
        QWidget parent;
        parent.resize(800, 600);
        Tile tile(&parent);
        tile.setGeometry(100, 100, 160, 120);
        tile.allowMove = false;
        Dragger blocked(&tile, QPoint(0, 0));
        blocked.step(10, 10);
        blocked.release();
        QCOMPARE(tile.pos(), QPoint(100, 100));

        tile.allowMove = true;
        // Unlike a refusal through canMove, this setting also keeps the release from emitting
        // moved.
        tile.setMovable(false);
        QSignalSpy moved(&tile, &VX::MoveableWidget::moved);
        Dragger fixed(&tile, QPoint(0, 0));
        fixed.step(10, 10);
        fixed.release();
        QCOMPARE(tile.pos(), QPoint(100, 100));
        QCOMPARE(moved.count(), 0);

        tile.setMovable(true);
        // A right-button drag moves nothing.
        send(&tile, QEvent::MouseButtonPress, QPoint(30, 30), QPoint(0, 0), Qt::RightButton,
             Qt::RightButton);
        send(&tile, QEvent::MouseMove, QPoint(30, 30), QPoint(10, 10), Qt::NoButton,
             Qt::RightButton);
        QCOMPARE(tile.pos(), QPoint(100, 100));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
VX_TEST_MAIN(TestScalableWidget)
#include "tst_scalablewidget.moc"
