/*
 * Tests for a widget that can be moved by its title area and resized by its edges and corners.
 * Hand-built mouse events go straight to the widget, and the checks read the region under the
 * pointer, the region held since the press, the cursor, the geometry and the signals. A press
 * picks the held region, later moves act on it, and the release lets it go, so the tests send
 * events in that order.
 */
#include "base/widgets/resizablewidget.h"

#include "testenvironment.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

namespace {

void send(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    // A child widget gets made-up global positions: its position in the parent plus a fixed 1000.
    // This stays consistent between events without a parent on the screen, since only differences
    // matter to a drag.
    const QPoint global = w->isWindow() ? w->mapToGlobal(local) : w->mapToParent(local) + QPoint(1000, 1000);
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestResizableWidget : public QObject {
    Q_OBJECT
private slots:
    void sizesApplied()
    {
        VX::ResizableWidget w(5, 30, nullptr, QSize(300, 200), QSize(100, 80), QSize(800, 600));
        QCOMPARE(w.size(), QSize(300, 200));
        QCOMPARE(w.minimumSize(), QSize(100, 80));
        QCOMPARE(w.maximumSize(), QSize(800, 600));
        // Without tracking Qt sends moves only while a button is down, and the cursor could not
        // change as the pointer merely passes over an edge.
        QVERIFY(w.hasMouseTracking());
        VX::ResizableWidget plain(5, 30);
        QCOMPARE(plain.minimumSize(), QSize(0, 0));
    }

    void regions_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("cursor");
        QTest::newRow("title") << QPoint(150, 20) << 1 << int(Qt::ArrowCursor);
        // The border lies over the title: y = 2 is within both the 5 pixel border and the 30 pixel
        // title, and counts as the top edge. Corners in turn win over the edges.
        QTest::newRow("top") << QPoint(150, 2) << 2 << int(Qt::SizeVerCursor);
        QTest::newRow("left") << QPoint(2, 100) << 3 << int(Qt::SizeHorCursor);
        QTest::newRow("right") << QPoint(297, 100) << 4 << int(Qt::SizeHorCursor);
        QTest::newRow("bottom") << QPoint(150, 198) << 5 << int(Qt::SizeVerCursor);
        QTest::newRow("top-left") << QPoint(1, 1) << 6 << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(298, 1) << 7 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left") << QPoint(1, 198) << 8 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-right") << QPoint(298, 198) << 9 << int(Qt::SizeFDiagCursor);
        QTest::newRow("body") << QPoint(150, 100) << 0 << int(Qt::ArrowCursor);
    }

    void regions()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, region);
        QFETCH(int, cursor);
        QWidget parent;
        VX::ResizableWidget w(5, 30, &parent, QSize(300, 200));
        QCOMPARE(w.regionAt(pos), region);
        // Starts from a cursor that no region uses, so the rows expecting an arrow prove that it
        // was really set.
        w.setCursor(Qt::IBeamCursor);
        send(&w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
        QCOMPARE(int(w.cursor().shape()), cursor);
        w.setResizable(false);
        send(&w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void titleDragMoves()
    {
        QWidget parent;
        parent.resize(800, 600);
        VX::ResizableWidget w(5, 30, &parent, QSize(300, 200));
        w.move(50, 60);
        QSignalSpy moved(&w, &VX::ResizableWidget::moved);
        QSignalSpy resized(&w, &VX::ResizableWidget::resized);
        send(&w, QEvent::MouseButtonPress, QPoint(100, 20), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.heldRegion(), 1);
        // Built by hand because the local point stays at (100, 20) while the widget follows the
        // pointer; send() would work out the same global point as for the press. The press was at
        // global (1150, 1080), so adding (40, 25) takes the widget from (50, 60) to (90, 85).
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 20), QPointF(100, 20),
                         QPointF(QPoint(1150, 1080) + QPoint(40, 25)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        QCOMPARE(w.pos(), QPoint(90, 85));
        send(&w, QEvent::MouseButtonRelease, QPoint(100, 20), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(resized.count(), 0);
        QCOMPARE(w.heldRegion(), 0);

        w.setMovable(false);
        send(&w, QEvent::MouseButtonPress, QPoint(100, 20), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.heldRegion(), 0);
    }

    void cornerResize()
    {
        QWidget parent;
        parent.resize(800, 600);
        VX::ResizableWidget w(5, 30, &parent, QSize(300, 200));
        w.move(50, 60);
        // Qt holds back the resize event of a hidden widget until it is shown, so the widget has
        // to be visible for the resize to arrive during the drag.
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy resized(&w, &VX::ResizableWidget::resized);
        send(&w, QEvent::MouseButtonPress, QPoint(298, 198), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.heldRegion(), 9);
        send(&w, QEvent::MouseMove, QPoint(348, 238), Qt::NoButton, Qt::LeftButton);
        // The bottom right corner lands on the pointer, at (50 + 348, 60 + 238) = (398, 298). As
        // QRect counts both corner pixels, the size is 349 by 239, not 300 + 50 by 200 + 40.
        QCOMPARE(w.geometry(), QRect(QPoint(50, 60), QPoint(398, 298)));
        send(&w, QEvent::MouseButtonRelease, QPoint(348, 238), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(resized.count(), 1);
        QCOMPARE(resized.at(0).at(0).toSize(), QSize(349, 239));
        // The regions follow the new size.
        QCOMPARE(w.regionAt(QPoint(346, 236)), 9);

        w.setResizable(false);
        send(&w, QEvent::MouseButtonPress, QPoint(346, 236), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.heldRegion(), 0);
    }

    void childrenResetCursor()
    {
        VX::ResizableWidget w(5, 30, nullptr, QSize(300, 200));
        // The label is added after the widget was constructed, so children that arrive later must
        // be noticed too. A child without its own cursor shows its parent's, and a resize cursor
        // would otherwise stay visible over it.
        auto* label = new QLabel("child", &w);
        label->setGeometry(100, 100, 50, 20);
        w.setCursor(Qt::SizeHorCursor);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(label, &enter);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }
};

VX_TEST_MAIN(TestResizableWidget)
#include "tst_resizablewidget.moc"
