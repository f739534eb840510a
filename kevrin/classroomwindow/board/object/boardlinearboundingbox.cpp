/*
 * Keeps a copy of the target's line and strokes it into a visible band and a slightly wider hit
 * area. Refreshing or syncing copies the line from the target, while a handle drag edits the copy
 * and the target reads it back through line(). Both paths must be rebuilt whenever the copy
 * changes.
 */
#include "kevrin/classroomwindow/board/object/boardlinearboundingbox.h"

#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"

#include <QCursor>

namespace VX {

BoardLinearBoundingBox::BoardLinearBoundingBox(BoardLineShapeObject* target)
    : BoardBoundingBox(2, target), m_lineTarget(target)
{
    // The band's width is read once, when the box is made.
    const int width = target ? target->boxWidth() : 0;
    m_outlineStroker.setWidth(width);
    // Two units wider means one more unit on either side of the band.
    m_hitStroker.setWidth(width + 2);
    setFlag(ItemClipsToShape);
    setFlag(ItemClipsChildrenToShape);
    takeLineFromTarget();
}

void BoardLinearBoundingBox::takeLineFromTarget()
{
    prepareGeometryChange();
    // target() is tested before m_lineTarget is used; with no target the line is empty.
    m_line = target() && m_lineTarget ? m_lineTarget->line() : QLineF();
    rebuildPaths();
}

void BoardLinearBoundingBox::rebuildPaths()
{
    QPainterPath path(m_line.p1());
    path.lineTo(m_line.p2());
    m_outline = m_outlineStroker.createStroke(path);
    m_hitShape = m_hitStroker.createStroke(path);
}

void BoardLinearBoundingBox::refreshHandles()
{
    takeLineFromTarget();
    BoardBoundingBox::refreshHandles();
}

void BoardLinearBoundingBox::syncPosition()
{
    takeLineFromTarget();
    BoardBoundingBox::syncPosition();
}

void BoardLinearBoundingBox::layoutHandles(QVector<QRectF>& handles)
{
    if (handles.size() < 2)
        return;
    // Handle 0 belongs to the start and handle 1 to the end, as dragHandle() expects.
    handles[1].moveCenter(m_line.p2());
    handles[0].moveCenter(m_line.p1());
}

void BoardLinearBoundingBox::setHandleCursor(int) { setCursor(Qt::SizeAllCursor); }

void BoardLinearBoundingBox::dragHandle(int handle, const QPointF& point)
{
    if (handle == 0)
        m_line.setP1(point);
    else if (handle == 1)
        m_line.setP2(point);
    // Dragging the start of (0, 0)-(100, 50) to (20, -10) gives a shift of (20, -10): the object
    // moves by that much and the line becomes (0, 0)-(80, 60), so the far end stays put on screen.
    const QPointF shift(qMin(m_line.x1(), m_line.x2()), qMin(m_line.y1(), m_line.y2()));
    if (BoardStandardObject* object = target()) {
        object->setPos(object->pos() + shift);
        setPos(object->pos());
    }
    m_line.translate(-shift);
    rebuildPaths();
}

} // namespace VX
