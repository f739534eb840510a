/*
 * Shows a line through a child item and lets the selection box reshape it. Press and move record
 * two end points in item coordinates; release, like setPoints(), moves the item to their top-left
 * and makes the line relative to it. Other code goes through the virtual line() and setLine(),
 * which lets the arrow report its full length while the child item draws a shorter shaft.
 */
#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"

#include "kevrin/classroomwindow/board/object/boardlinearboundingbox.h"

#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsSceneMouseEvent>

#include <cmath>

namespace VX {

namespace {

bool isFinite(const QPointF& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

} // namespace

BoardLineShapeObject::BoardLineShapeObject(BoardLayer* layer) : BoardShapeObject(layer)
{
    // The child item does the drawing, so Qt need not call paint for this one.
    setFlag(ItemHasNoContents);
    m_lineItem = new QGraphicsLineItem(this);
}

BoardLineShapeObject::~BoardLineShapeObject() = default;

QRectF BoardLineShapeObject::objectRect() const { return m_lineItem->boundingRect(); }

QPainterPath BoardLineShapeObject::shape() const
{
    // Once a box exists its band is the shape, which makes a thin line easier to pick and gives
    // the clipping flags their outline.
    if (const BoardBoundingBox* box = boundingBox())
        return box->outlinePath();
    return m_lineItem->shape();
}

QLineF BoardLineShapeObject::line() const { return m_lineItem->line(); }

void BoardLineShapeObject::setLine(const QLineF& line) { m_lineItem->setLine(line); }

QVector<QPointF> BoardLineShapeObject::points() const { return {p1() + pos(), p2() + pos()}; }

void BoardLineShapeObject::setPoints(const QVector<QPointF>& points)
{
    if (points.size() != 2 || !isFinite(points.at(0)) || !isFinite(points.at(1)))
        return;
    // The points (30, 80) and (90, 20) give the origin (30, 20) and the line (0, 60)-(60, 0); the
    // direction is kept, which matters to an arrow.
    const QPointF origin(qMin(points.at(0).x(), points.at(1).x()), qMin(points.at(0).y(), points.at(1).y()));
    prepareGeometryChange();
    setPos(origin);
    setLine(QLineF(points.at(0) - origin, points.at(1) - origin));
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
    else
        buildBoundingBox();
}

void BoardLineShapeObject::setPen(const QPen& pen) { m_lineItem->setPen(pen); }

BoardBoundingBox* BoardLineShapeObject::createBoundingBox()
{
    setFlag(ItemClipsToShape);
    setFlag(ItemClipsChildrenToShape);
    auto* box = new BoardLinearBoundingBox(this);
    connectBox(box);
    return box;
}

void BoardLineShapeObject::onBoundingBoxResizing()
{
    const auto* box = dynamic_cast<const BoardLinearBoundingBox*>(boundingBox());
    if (!box)
        return;
    prepareGeometryChange();
    setLine(box->line());
}

void BoardLineShapeObject::mousePress(QGraphicsSceneMouseEvent* event)
{
    m_start = mapSceneToItem(event->scenePos());
    m_end.reset();
}

void BoardLineShapeObject::mouseMove(QGraphicsSceneMouseEvent* event)
{
    if (!m_start)
        return;
    // Setting the end also tells mouseRelease() that a drag took place.
    m_end = mapSceneToItem(event->scenePos());
    prepareGeometryChange();
    setLine(QLineF(*m_start, *m_end));
}

void BoardLineShapeObject::mouseRelease(QGraphicsSceneMouseEvent*)
{
    // A click without a drag leaves nothing behind.
    if (!m_start || !m_end) {
        m_start.reset();
        m_end.reset();
        discard();
        return;
    }
    // Copied out first, since the resets clear the members for the next press.
    const QPointF start = *m_start;
    const QPointF end = *m_end;
    m_start.reset();
    m_end.reset();
    const QPointF origin(qMin(start.x(), end.x()), qMin(start.y(), end.y()));
    prepareGeometryChange();
    setPos(pos() + origin);
    setLine(QLineF(start - origin, end - origin));
    buildBoundingBox();
    // Sent last, when position, line and box are all in place.
    emit created();
}

BoardArrowShapeObject::BoardArrowShapeObject(BoardLayer* layer) : BoardLineShapeObject(layer)
{
    m_headItem = new QGraphicsPolygonItem(this);
}

void BoardArrowShapeObject::setStyle(int width, int lineStyle, const QColor& color)
{
    BoardLineShapeObject::setStyle(width, lineStyle, color);
    // The head is sized in setLine(), so one already drawn keeps its old size until the next call.
    m_headLength = arrowHeadSize(width);
    m_headItem->setPen(QPen(color));
    m_headItem->setBrush(color);
}

QPolygonF BoardArrowShapeObject::head() const { return m_headItem->polygon(); }

QLineF BoardArrowShapeObject::shaft() const { return lineItem()->line(); }

void BoardArrowShapeObject::setLine(const QLineF& line)
{
    // Keeps the full line for line(), because the child item holds just the shaft.
    m_line = line;
    const qreal length = line.length();
    // Written as a negation so that a NaN length also ends here, before the division below.
    if (!(length > 0)) {
        m_headItem->setPolygon(QPolygonF());
        BoardLineShapeObject::setLine(line);
        return;
    }
    const QPointF tip = line.p2();
    // The bound keeps a rounding error from leaving the range of acos, which would give NaN.
    qreal theta = std::acos(qBound(-1.0, (line.x2() - line.x1()) / length, 1.0));
    // acos covers only half a turn, so lines that run level or down the screen, where y grows,
    // take the other half.
    if (line.y2() - line.y1() >= 0)
        theta = 2 * M_PI - theta;
    const qreal s = m_headLength;
    // Both base corners lie one head length from the tip, 30 degrees either side of the shaft, so
    // the head is equilateral. For (0, 0)-(100, 0) and a length of 20 they are about (82.7, 10)
    // and (82.7, -10), and the shaft ends at (82.7, 0).
    const QPointF a = tip + QPointF(std::sin(theta - M_PI / 3) * s, std::cos(theta - M_PI / 3) * s);
    const QPointF b = tip + QPointF(std::sin(theta - M_PI + M_PI / 3) * s, std::cos(theta - M_PI + M_PI / 3) * s);
    m_headItem->setPolygon(QPolygonF({tip, a, b}));
    BoardLineShapeObject::setLine(QLineF(line.p1(), (a + b) / 2));
}

} // namespace VX
