/*
 * Ties an item to the layer it was built with, which converts its coordinates for as long as it
 * lives. Viewport-managed items also report to the board scene when they become visible, and the
 * scene then checks them against the viewport. The hooks for entering and leaving it do nothing
 * here and are left to subclasses.
 */
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

namespace VX {

BoardLayerObject::BoardLayerObject(bool viewportManaged, BoardLayer* layer)
    : BoardObject(layer), m_viewportManaged(viewportManaged), m_layer(layer)
{
    // A later show() is what brings the item to the scene's check in itemChange.
    if (viewportManaged)
        hide();
}

BoardLayerObject::~BoardLayerObject() = default;

void BoardLayerObject::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    setOpacity(dimmed ? 0.4 : 1.0);
}

QPointF BoardLayerObject::mapPointToScene(const QPointF& point) const
{
    return m_layer ? m_layer->mapToScene(point) : QPointF();
}

QPointF BoardLayerObject::mapPointFromScene(const QPointF& point) const
{
    return m_layer ? m_layer->mapFromScene(point) : QPointF();
}

QSizeF BoardLayerObject::mapSizeToScene(const QSizeF& size) const
{
    return m_layer ? m_layer->mapSizeToScene(size) : QSizeF();
}

QSizeF BoardLayerObject::mapSizeFromScene(const QSizeF& size) const
{
    return m_layer ? m_layer->mapSizeFromScene(size) : QSizeF();
}

QRectF BoardLayerObject::mapRectFromScene(const QRectF& rect) const
{
    return m_layer ? m_layer->mapRectFromScene(rect) : QRectF();
}

void BoardLayerObject::leaveViewport() {}

void BoardLayerObject::enterViewport() {}

void BoardLayerObject::removeFromLayer() {}

bool BoardLayerObject::isSelectable() const { return false; }

QVariant BoardLayerObject::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Qt sends this after the change, so the item already counts as visible; hiding it asks for no
    // check.
    if (change == ItemVisibleHasChanged && value.toBool() && m_viewportManaged) {
        if (BoardScene* board = boardScene())
            board->checkObjectInViewport(this);
    }
    return BoardObject::itemChange(change, value);
}

} // namespace VX
