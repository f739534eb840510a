/*
 * Draws a figure in a rectangle as a child item and keeps that rectangle, the item's position and
 * the selection box in step. A drag runs from press through move to release, with coordinates
 * relative to an item position that stays put until release; release then moves the item to the
 * figure's top-left and builds the box. From then on the box leads: handle drags come back through
 * onBoundingBoxResizing(), and points() is read from it. The box measures the outline's outer edge
 * while the figure's rectangle runs along its middle, so half a pen is added or taken off at each
 * crossing between them. Subclasses supply the child item and turn a rectangle into its geometry.
 */
#include "kevrin/classroomwindow/board/object/boardboxshapeobject.h"

#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"

#include <QAbstractGraphicsShapeItem>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainterPathStroker>

#include <cmath>

namespace VX {

namespace {

bool isFinite(const QPointF& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

// The point of the 45-degree line through `start` nearest to `point`.
QPointF projectOnGuide(const QPointF& start, const QPointF& point)
{
    // The nearest point has the mean of both offsets on each axis: an offset of (30, 10) gives 20,
    // so the result is start + (20, 20).
    const QPointF offset = point - start;
    const qreal along = (offset.x() + offset.y()) / 2;
    return start + QPointF(along, along);
}

} // namespace

BoardBoxShapeObject::BoardBoxShapeObject(BoardLayer* layer) : BoardShapeObject(layer) {}

BoardBoxShapeObject::~BoardBoxShapeObject() = default;

void BoardBoxShapeObject::setFigure(QAbstractGraphicsShapeItem* figure) { m_figure = figure; }

QRectF BoardBoxShapeObject::objectRect() const
{
    // The outline's outer edge, half a pen round the figure's rectangle: exact for every
    // figure, where a polygon's own bounds would add the control points of its round joins.
    const qreal half = m_pen.widthF() / 2;
    return m_figureRect.normalized().adjusted(-half, -half, half, half);
}

QPainterPath BoardBoxShapeObject::shape() const
{
    // Until a subclass has called setFigure() there is no outline to stroke.
    if (!m_figure)
        return BoardShapeObject::shape();
    QPainterPath outline = m_figure->shape();
    outline.closeSubpath();
    QPainterPathStroker stroker;
    // Half the width falls on either side of the stroked path, so a pen of 4 gives a band of 54
    // that reaches 27 each way. Only this band is hit, which leaves the middle of a large figure
    // open to clicks on what lies beneath.
    stroker.setWidth(m_pen.width() + 50);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(Qt::BevelJoin);
    return stroker.createStroke(outline);
}

QVector<QPointF> BoardBoxShapeObject::points() const
{
    // Without a box there are no points: the result is empty until buildBoundingBox() has run, for
    // instance during the first drag.
    const auto* box = dynamic_cast<const BoardRectangularBoundingBox*>(boundingBox());
    if (!box)
        return {};
    const QRectF inner = box->innerRect();
    // Moves both corners from the outer edge back to the middle of the outline, so the result
    // matches what setPoints() takes. With a half pen of 2 and the item at (10, 10), an inner
    // corner of (-2, -2) gives (10, 10).
    const QPointF half(halfPenWidth(), halfPenWidth());
    return {inner.topLeft() + pos() + half, inner.bottomRight() + pos() - half};
}

void BoardBoxShapeObject::setPoints(const QVector<QPointF>& points)
{
    // A wrong count or a NaN or infinite coordinate leaves the object as it was.
    if (points.size() != 2 || !isFinite(points.at(0)) || !isFinite(points.at(1)))
        return;
    // The points lie on the middle of the outline: they are the figure's own rectangle.
    const QRectF rect = QRectF(points.at(0), points.at(1)).normalized();
    // Qt must be told before an item's bounds change, and setRect() changes what objectRect()
    // returns.
    prepareGeometryChange();
    setPos(rect.topLeft());
    setRect(QRectF(QPointF(0, 0), rect.size()));
    // The box reads objectRect(), so it is synced or built after the new rectangle is in place.
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
    else
        buildBoundingBox();
}

void BoardBoxShapeObject::setPen(const QPen& pen)
{
    if (m_figure)
        m_figure->setPen(pen);
}

BoardBoundingBox* BoardBoxShapeObject::createBoundingBox()
{
    auto* box = new BoardRectangularBoundingBox(8, this);
    connectBox(box);
    return box;
}

void BoardBoxShapeObject::onBoundingBoxResizing()
{
    const auto* box = dynamic_cast<const BoardRectangularBoundingBox*>(boundingBox());
    if (!box)
        return;
    prepareGeometryChange();
    // The box holds the outline's outer edge; the figure's rectangle runs half a pen inside.
    const qreal half = halfPenWidth();
    // setRect() is virtual, so the same step resizes an ellipse or recomputes a polygon's corners.
    setRect(box->innerRect().adjusted(half, half, -half, -half));
}

void BoardBoxShapeObject::mousePress(QGraphicsSceneMouseEvent* event)
{
    const QPointF start = mapSceneToItem(event->scenePos());
    m_dragStart = start;
    m_dragged = false;
    // Without a view the guide is one unit long.
    qreal right = start.x() + 1;
    if (const BoardView* view = boardView())
        right = mapPointFromScene(QPointF(view->rect().right(), 0)).x() - pos().x();
    // Clears the items of an earlier press that got no release; deleting null does nothing.
    delete m_guideLine;
    delete m_snapDot;
    // The end lies equally far across and down, which makes 45 degrees: from (100, 40) with right
    // at 500 it ends at (500, 440).
    m_guideLine = new QGraphicsLineItem(start.x(), start.y(), right, start.y() + right - start.x(), this);
    m_guideLine->setPen(QPen(QColor(0xF3, 0xA7, 0xA7), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    m_guideLine->hide();
    m_snapDot = new QGraphicsEllipseItem(this);
    const QColor dot(0xE8, 0x4F, 0x4F);
    m_snapDot->setPen(QPen(dot));
    m_snapDot->setBrush(dot);
    m_snapDot->hide();
}

void BoardBoxShapeObject::mouseMove(QGraphicsSceneMouseEvent* event)
{
    // The drag start is set from press to release, the same span in which the guide and dot exist,
    // so this check also guards their use below.
    if (!m_dragStart)
        return;
    prepareGeometryChange();
    const QPointF start = *m_dragStart;
    const QPointF current = mapSceneToItem(event->scenePos());
    const QPointF topLeft(qMin(start.x(), current.x()), qMin(start.y(), current.y()));
    QPointF bottomRight(qMax(start.x(), current.x()), qMax(start.y(), current.y()));
    const QPointF projection = projectOnGuide(start, bottomRight);
    // For a drag right and down from (0, 0) to (100, 90) the projection is (95, 95) and the
    // distance 5 + 5 = 10. That is under both limits, so the guide shows and the figure becomes a
    // 95 by 95 square.
    const qreal distance = (bottomRight - projection).manhattanLength();
    m_guideLine->setVisible(distance < GuideDistance);
    m_snapDot->setVisible(distance < SnapDistance);
    if (m_snapDot->isVisible()) {
        m_snapDot->setRect(QRectF(projection - QPointF(8, 8), QSizeF(16, 16)));
        bottomRight = projection;
    }
    setRect(QRectF(topLeft, bottomRight));
    m_dragged = true;
}

void BoardBoxShapeObject::mouseRelease(QGraphicsSceneMouseEvent*)
{
    delete m_guideLine;
    m_guideLine = nullptr;
    delete m_snapDot;
    m_snapDot = nullptr;
    // Read before the reset below clears both values.
    const bool dragged = m_dragStart && m_dragged;
    m_dragStart.reset();
    m_dragged = false;
    // A click without a drag leaves nothing behind.
    if (!dragged) {
        discard();
        return;
    }
    prepareGeometryChange();
    const qreal half = halfPenWidth();
    // Taking the half pen off again gives the figure's rectangle in normalized form.
    const QRectF rect = objectRect().adjusted(half, half, -half, -half);
    // Moves the item to the figure and the figure to the item's origin, so nothing shifts on
    // screen: a rectangle at (50, 50) sized 100 by 70 becomes a move by (50, 50) and a rectangle
    // at (0, 0).
    setPos(pos() + rect.topLeft());
    setRect(QRectF(QPointF(0, 0), rect.size()));
    // The box comes before the signal, because a receiver that reads points() would get an empty
    // list without it.
    buildBoundingBox();
    emit created();
}

BoardCircleShapeObject::BoardCircleShapeObject(BoardLayer* layer) : BoardBoxShapeObject(layer)
{
    // As a child, the item is drawn with this object and deleted with it.
    m_ellipse = new QGraphicsEllipseItem(this);
    setFigure(m_ellipse);
}

void BoardCircleShapeObject::setRect(const QRectF& rect)
{
    // Both are needed: objectRect() reads the stored rectangle, the child draws its own copy.
    m_figureRect = rect;
    m_ellipse->setRect(rect);
}

BoardRectangleShapeObject::BoardRectangleShapeObject(BoardLayer* layer) : BoardBoxShapeObject(layer)
{
    m_rect = new QGraphicsRectItem(this);
    setFigure(m_rect);
}

void BoardRectangleShapeObject::setRect(const QRectF& rect)
{
    m_figureRect = rect;
    m_rect->setRect(rect);
}

BoardPolygonShapeObject::BoardPolygonShapeObject(BoardLayer* layer) : BoardBoxShapeObject(layer)
{
    m_polygon = new QGraphicsPolygonItem(this);
    setFigure(m_polygon);
}

void BoardPolygonShapeObject::setRect(const QRectF& rect)
{
    m_figureRect = rect;
    // The corners are recomputed from the rectangle at each call, so resizing does not build up
    // rounding errors.
    m_polygon->setPolygon(QPolygonF(polygonFromRect(rect)));
}

QVector<QPointF> BoardTriangleShapeObject::polygonFromRect(const QRectF& rect) const
{
    // The apex is over the middle of the base: a 100 by 60 rectangle at the origin gives (50, 0),
    // (0, 60) and (100, 60).
    return {QPointF(rect.left() + rect.width() / 2, rect.top()), rect.bottomLeft(), rect.bottomRight()};
}

QVector<QPointF> BoardDiamondShapeObject::polygonFromRect(const QRectF& rect) const
{
    const QPointF centre = rect.center();
    // The corners are the middles of the sides, clockwise from the top: 100 by 60 gives (50, 0),
    // (100, 30), (50, 60) and (0, 30).
    return {QPointF(centre.x(), rect.top()), QPointF(rect.right(), centre.y()), QPointF(centre.x(), rect.bottom()),
            QPointF(rect.left(), centre.y())};
}

} // namespace VX
