/*
 * Checks a draggable panel: how it is set up, which part of it starts a drag, how far a drag moves
 * it, and where it and its close button land when shown. Mouse input for the drag is built by
 * hand, so that local and global positions can be chosen independently. The local position decides
 * whether a drag may begin, and the change in global position decides how far the widget goes.
 */
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/draggablewidget.h"

#include "testenvironment.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Delivers one mouse event synchronously, so its effect can be checked on the next line. The local
// point also serves as the window position. For a move, button is NoButton while buttons still
// holds the pressed one, as Qt itself reports it.
void send(QWidget* w, QEvent::Type type, const QPoint& local, const QPoint& global,
          Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestDraggableWidget : public QObject {
    Q_OBJECT
private slots:
    void construction()
    {
        VX::DraggableWidget w;
        QCOMPARE(w.objectName(), QString("DraggableWidget"));
        QPushButton* close = w.closeButton();
        QCOMPARE(close->objectName(), QString("CommonWndCloseBtn"));
        QCOMPARE(close->size(), QSize(12, 12));
        QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(close->focusPolicy(), Qt::NoFocus);
        auto* shadow = qobject_cast<VX::CustomAroundShadowEffect*>(w.graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 10.0);
        QCOMPARE(shadow->distance(), 0.5);
    }

    void dragStrip_data()
    {
        QTest::addColumn<int>("strip");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("inside") << 36 << 20 << true;
        // The edge belongs to the strip: with a height of 36, y = 36 is accepted and 37 is not. A
        // height of 0 turns dragging off altogether, even at y = 0.
        QTest::newRow("on the edge") << 36 << 36 << true;
        QTest::newRow("below") << 36 << 37 << false;
        QTest::newRow("no strip") << 0 << 0 << false;
    }

    void dragStrip()
    {
        QFETCH(int, strip);
        QFETCH(int, y);
        QFETCH(bool, accepted);
        VX::DraggableWidget w;
        QCOMPARE(w.dragStripHeight(), 36);
        w.setDragStripHeight(strip);
        QCOMPARE(w.canMove(QPoint(5, y)), accepted);
    }

    void dragEndsWithoutHandOver()
    {
        QWidget parent;
        parent.resize(600, 400);
        auto* w = new VX::DraggableWidget(&parent);
        w->setGeometry(50, 50, 200, 150);
        w->setDockLineY(10);
        QSignalSpy moved(w, &VX::MoveableWidget::moved);
        send(w, QEvent::MouseButtonPress, QPoint(20, 10), QPoint(100, 100), Qt::LeftButton,
             Qt::LeftButton);
        send(w, QEvent::MouseMove, QPoint(20, 10), QPoint(130, 140), Qt::NoButton, Qt::LeftButton);
        // The pointer went from (100, 100) to (130, 140), a step of (30, 40), which takes the
        // widget from (50, 50) to (80, 90).
        QCOMPARE(w->pos(), QPoint(80, 90));
        QVERIFY(w->isDragging());
        send(w, QEvent::MouseButtonRelease, QPoint(20, 10), QPoint(130, 140), Qt::LeftButton,
             Qt::NoButton);
        QVERIFY(!w->isDragging());
        QCOMPARE(moved.count(), 0);
        // Below the strip the widget does not move.
        send(w, QEvent::MouseButtonPress, QPoint(20, 100), QPoint(100, 100), Qt::LeftButton,
             Qt::LeftButton);
        // The press was at local y 100, below the 36 pixel strip, so this move of (50, 50) must
        // leave the widget where it is.
        send(w, QEvent::MouseMove, QPoint(20, 100), QPoint(150, 150), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w->pos(), QPoint(80, 90));
    }

    void showPlacesCloseButtonAndCentres()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* w = new VX::DraggableWidget(&window);
        w->resize(200, 100);
        w->move(0, 0);
        w->show();
        // The 12 pixel button at x 175 ends at 187 and leaves 13 pixels to the right edge of the
        // 200 wide widget.
        QCOMPARE(w->closeButton()->pos(), QPoint(175, 10));
        QVERIFY(w->closeButton()->isVisible());
        // Centred on the window, in the window's own coordinates.
        const QRect g = window.geometry();
        // Showing the widget overrides the move to (0, 0) above. The centre is computed in global
        // coordinates and mapped back: (600 - 200) / 2 = 200 and (400 - 100) / 2 = 150.
        const QPoint expected = window.mapFromGlobal(
            QPoint(g.x() + (600 - 200) / 2, g.y() + (400 - 100) / 2));
        QCOMPARE(w->pos(), expected);
        QCOMPARE(w->pos(), QPoint(200, 150) + (g.topLeft() - window.mapToGlobal(QPoint(0, 0))));

        QTest::mouseClick(w->closeButton(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
    }
};

VX_TEST_MAIN(TestDraggableWidget)
#include "tst_draggablewidget.moc"
