/*
 * Moves an event's current and last scene positions into the visible rectangle of the view it came
 * from. That rectangle is built from scroll bar values and the view's size, taken directly as
 * scene coordinates with no transform applied.
 */
#include "kevrin/classroomwindow/board/data/clampmouseeventtoview.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QScrollBar>

namespace VX {

namespace {

QPointF clampInto(const QRectF& rect, QPointF point)
{
    // Right and bottom are applied last, so they win when the rectangle is inverted: a view 15
    // wide gives left 10 and right 5, and x becomes 5.
    if (point.y() < rect.top())
        point.setY(rect.top());
    if (point.x() < rect.left())
        point.setX(rect.left());
    if (point.x() > rect.right())
        point.setX(rect.right());
    if (point.y() > rect.bottom())
        point.setY(rect.bottom());
    return point;
}

} // namespace

QGraphicsSceneMouseEvent* clampMouseEventToView(QGraphicsSceneMouseEvent* event)
{
    if (!event)
        return event;
    QRectF visible;
    QWidget* viewport = event->widget();
    // The event names the viewport as its widget; the view itself is the viewport's parent.
    if (auto* view = viewport ? qobject_cast<QGraphicsView*>(viewport->parentWidget()) : nullptr) {
        const int x = view->horizontalScrollBar() ? view->horizontalScrollBar()->value() : 0;
        const int y = view->verticalScrollBar() ? view->verticalScrollBar()->value() : 0;
        // An 800 by 600 view scrolled down to 1200 gives x from 10 to 790 and y from 1210 to 1790.
        visible = QRectF(x, y, view->width(), view->height()).adjusted(10, 10, -10, -10);
    }
    event->setScenePos(clampInto(visible, event->scenePos()));
    event->setLastScenePos(clampInto(visible, event->lastScenePos()));
    return event;
}

} // namespace VX
