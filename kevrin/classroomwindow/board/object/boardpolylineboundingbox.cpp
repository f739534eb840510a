/*
 * Strokes the target's vertices into a band and a wider hit area, and puts a handle on each
 * vertex. No copy of the vertices is kept: a drag changes the target first, then the box takes
 * over its position and rebuilds its paths from it. The handle count is fixed at construction.
 */
#include "kevrin/classroomwindow/board/object/boardpolylineboundingbox.h"

#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"

#include <QCursor>

namespace VX {

namespace {

int vertexCountOf(BoardPolylineShapeObject* target) { return target ? target->vertices().size() : 0; }

} // namespace

BoardPolylineBoundingBox::BoardPolylineBoundingBox(BoardPolylineShapeObject* target)
    : BoardBoundingBox(vertexCountOf(target), target), m_polylineTarget(target)
{
    const int width = target ? target->penWidth() : 0;
    for (QPainterPathStroker* stroker : {&m_outlineStroker, &m_hitStroker}) {
        // Square caps carry the band past the ends of an open polyline, and so round its end
        // handles.
        stroker->setCapStyle(Qt::SquareCap);
        stroker->setJoinStyle(Qt::MiterJoin);
    }
    m_outlineStroker.setWidth(width + 20);
    // One unit more than the visible band on either side.
    m_hitStroker.setWidth(width + 22);
    setFlag(ItemClipsToShape);
    setFlag(ItemClipsChildrenToShape);
    rebuildPaths();
}

void BoardPolylineBoundingBox::rebuildPaths()
{
    prepareGeometryChange();
    QPainterPath path;
    // Without a target the path stays empty, and so do both outlines.
    if (target() && m_polylineTarget) {
        const QPolygonF vertices = m_polylineTarget->vertices();
        if (m_polylineTarget->isClosed()) {
            path.addPolygon(vertices);
            // Adds the edge from the last vertex to the first, so that the band covers it too.
            path.closeSubpath();
        } else {
            path.addPolygon(vertices);
        }
    }
    // Merges the overlaps that appear where the band bends or crosses itself.
    m_outline = m_outlineStroker.createStroke(path).simplified();
    m_hitShape = m_hitStroker.createStroke(path).simplified();
}

void BoardPolylineBoundingBox::refreshHandles()
{
    rebuildPaths();
    BoardBoundingBox::refreshHandles();
}

void BoardPolylineBoundingBox::syncPosition()
{
    rebuildPaths();
    BoardBoundingBox::syncPosition();
}

void BoardPolylineBoundingBox::layoutHandles(QVector<QRectF>& handles)
{
    if (!target() || !m_polylineTarget)
        return;
    const QPolygonF vertices = m_polylineTarget->vertices();
    // A polyline that changed its vertex count keeps its handles where they were.
    if (vertices.isEmpty() || vertices.size() != handles.size())
        return;
    for (int i = 0; i < handles.size(); ++i)
        handles[i].moveCenter(vertices.at(i));
}

void BoardPolylineBoundingBox::setHandleCursor(int) { setCursor(Qt::SizeAllCursor); }

void BoardPolylineBoundingBox::dragHandle(int handle, const QPointF& point)
{
    if (target() && m_polylineTarget) {
        m_polylineTarget->moveVertex(handle, point);
        // moveVertex() may have moved the target's origin; the box must follow before its paths
        // are rebuilt in the new coordinates.
        setPos(m_polylineTarget->pos());
    }
    rebuildPaths();
}

} // namespace VX
