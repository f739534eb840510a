/*
 * Frames a target's current rectangle without handles, with a shape that is only a thin band along
 * the edge.
 */
#include "kevrin/classroomwindow/board/object/boardstaticboundingbox.h"

#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

namespace VX {

BoardStaticBoundingBox::BoardStaticBoundingBox(BoardStandardObject* target) : BoardBoundingBox(0, target)
{
    m_stroker.setWidth(2);
    m_stroker.setCapStyle(Qt::SquareCap);
    m_stroker.setJoinStyle(Qt::MiterJoin);
    setFlag(ItemClipsToShape);
    setFlag(ItemClipsChildrenToShape);
}

void BoardStaticBoundingBox::syncPosition()
{
    prepareGeometryChange();
    BoardBoundingBox::syncPosition();
}

QRectF BoardStaticBoundingBox::frameRect() const { return target() ? target()->objectRect() : QRectF(); }

QPainterPath BoardStaticBoundingBox::shape() const
{
    // The stroke is 2 wide and centred on the edge, so it reaches 1 unit to either side and leaves
    // the middle out.
    QPainterPath path;
    path.addRect(frameRect());
    return m_stroker.createStroke(path);
}

} // namespace VX
