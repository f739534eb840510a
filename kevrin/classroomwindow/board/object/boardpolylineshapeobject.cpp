/*
 * Stores the vertices relative to the item's position and paints them itself. setPoints() and
 * moveVertex() both shift the vertices so that their bounds start at (0, 0) and move the item by
 * the same amount. Once a box exists, bounds and shape come from its band, so the box must be
 * synced after the vertices change.
 */
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"

#include "kevrin/classroomwindow/board/object/boardpolylineboundingbox.h"

#include <QPainter>

#include <cmath>

namespace VX {

BoardPolylineShapeObject::BoardPolylineShapeObject(bool closed, BoardLayer* layer)
    : BoardShapeObject(layer), m_closed(closed)
{
}

QRectF BoardPolylineShapeObject::objectRect() const
{
    if (const BoardBoundingBox* box = boundingBox())
        return box->frameRect();
    return m_vertices.boundingRect();
}

void BoardPolylineShapeObject::paintObject(QPainter* painter)
{
    painter->setPen(m_ownPen);
    painter->setBrush(Qt::NoBrush);
    if (m_closed)
        painter->drawPolygon(m_vertices, Qt::OddEvenFill);
    else
        painter->drawPolyline(m_vertices);
}

QPainterPath BoardPolylineShapeObject::shape() const
{
    if (const BoardBoundingBox* box = boundingBox())
        return box->outlinePath();
    return BoardShapeObject::shape();
}

QVector<QPointF> BoardPolylineShapeObject::points() const { return m_vertices.translated(pos()); }

void BoardPolylineShapeObject::setPoints(const QVector<QPointF>& points)
{
    // Checks all the points before touching anything, so one bad coordinate leaves the old
    // polyline whole.
    for (const QPointF& point : points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return;
    }
    prepareGeometryChange();
    m_vertices = QPolygonF(points);
    // The points (10, 40), (30, 20) and (50, 60) give the origin (10, 20) and the vertices (0,
    // 20), (20, 0) and (40, 40).
    const QPointF origin = m_vertices.boundingRect().topLeft();
    setPos(origin);
    m_vertices.translate(-origin);
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
    else
        buildBoundingBox();
}

void BoardPolylineShapeObject::setPen(const QPen& pen)
{
    m_ownPen = pen;
    update();
}

void BoardPolylineShapeObject::moveVertex(int index, const QPointF& point)
{
    prepareGeometryChange();
    if (index < 0 || index >= m_vertices.size())
        return;
    m_vertices[index] = point;
    // Moving vertex 0 of (0, 0), (40, 30) to (-5, 10) gives a shift of (-5, 10): the item moves by
    // it and the vertices become (0, 0), (45, 20), so the other vertex stays put on screen.
    const QPointF shift = m_vertices.boundingRect().topLeft();
    setPos(pos() + shift);
    m_vertices.translate(-shift);
    update();
}

BoardBoundingBox* BoardPolylineShapeObject::createBoundingBox()
{
    setFlag(ItemClipsToShape);
    setFlag(ItemClipsChildrenToShape);
    return new BoardPolylineBoundingBox(this);
}

} // namespace VX
