/*
 * Spans the scene with an invisible item and converts points, sizes and rectangles between layer
 * and scene units. fitToScene derives the two scales from the scene's size and the view's pages,
 * and both Qt's transform and the mapping methods use them. An unscaled layer passes values
 * through unchanged.
 */
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

#include "kevrin/classroomwindow/board/core/view/boardview.h"

#include <QGraphicsScene>
#include <QtMath>

namespace VX {

BoardLayer::BoardLayer(bool scaled, QGraphicsScene* scene) : BoardObject(nullptr), m_scaled(scaled)
{
    setFlag(ItemHasNoContents);
    if (scene)
        scene->addItem(this);
}

BoardLayer::~BoardLayer() = default;

QRectF BoardLayer::objectRect() const
{
    const QRectF rect = sceneRect();
    if (!m_scaled || rect.isEmpty())
        return rect;
    return mapRectFromScene(rect);
}

void BoardLayer::paintObject(QPainter*) {}

void BoardLayer::fitToScene()
{
    if (!m_scaled || !scene())
        return;
    const BoardView* view = boardView();
    if (!view)
        return;
    const int pages = view->pageCount();
    const double ratio = view->pageRatio();
    const double width = scene()->width();
    const double height = scene()->height();
    // Leaving early keeps the previous scales, which start at 1, so the mappings from the scene
    // get no zero to divide by.
    if (pages == 0 || qAbs(ratio) <= 1e-12 || !(width > 0) || !(height > 0))
        return;
    // objectRect depends on the scales, so Qt must hear of the change before they move.
    prepareGeometryChange();
    m_horizontalScale = width / LogicalWidth;
    // Two pages of ratio 16:9 in a scene of 960 by 1080 give 960 / 1920 = 0.5 across and 540 /
    // 1080 = 0.5 down.
    m_verticalScale = (height / pages) / (LogicalWidth / ratio);
    setTransform(QTransform::fromScale(m_horizontalScale, m_verticalScale));
}

void BoardLayer::suspend() {}

void BoardLayer::resume() {}

void BoardLayer::setOperable(bool) {}

void BoardLayer::setPenOperable(bool) {}

bool BoardLayer::removeItem(qint64, bool) { return true; }

// Hides Qt's method of the same name and uses the scales alone, not the item's position.
QPointF BoardLayer::mapToScene(const QPointF& point) const
{
    if (!m_scaled)
        return point;
    return QPointF(point.x() * m_horizontalScale, point.y() * m_verticalScale);
}

QRectF BoardLayer::mapRectToScene(const QRectF& rect) const
{
    return QRectF(mapToScene(rect.topLeft()), mapSizeToScene(rect.size()));
}

QSizeF BoardLayer::mapSizeToScene(const QSizeF& size) const
{
    if (!m_scaled)
        return size;
    return QSizeF(size.width() * m_horizontalScale, size.height() * m_verticalScale);
}

QPointF BoardLayer::mapFromScene(const QPointF& point) const
{
    if (!m_scaled)
        return point;
    return QPointF(point.x() / m_horizontalScale, point.y() / m_verticalScale);
}

QRectF BoardLayer::mapRectFromScene(const QRectF& rect) const
{
    return QRectF(mapFromScene(rect.topLeft()), mapSizeFromScene(rect.size()));
}

QSizeF BoardLayer::mapSizeFromScene(const QSizeF& size) const
{
    if (!m_scaled)
        return size;
    return QSizeF(size.width() / m_horizontalScale, size.height() / m_verticalScale);
}

} // namespace VX
