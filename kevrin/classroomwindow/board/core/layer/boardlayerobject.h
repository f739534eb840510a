#pragma once

#include "kevrin/classroomwindow/board/core/boardobject.h"

namespace VX {

class BoardLayer;

// An item that lives on a board layer: strokes, objects, indicators, the writing canvas.
// It maps through its layer and can be dimmed; a viewport-managed item starts hidden and
// is told by the scene when it enters or leaves the visible part of the view.
class BoardLayerObject : public BoardObject {
    Q_OBJECT
public:
    BoardLayerObject(bool viewportManaged, BoardLayer* layer);
    ~BoardLayerObject() override;

    BoardLayer* layer() const { return m_layer; }
    bool isViewportManaged() const { return m_viewportManaged; }
    bool isDimmed() const { return m_dimmed; }
    void setDimmed(bool dimmed);

    // Through the layer; without one a point maps to (0, 0), a size to an invalid size and
    // a rectangle to an empty one.
    QPointF mapPointToScene(const QPointF& point) const;
    QPointF mapPointFromScene(const QPointF& point) const;
    QSizeF mapSizeToScene(const QSizeF& size) const;
    QSizeF mapSizeFromScene(const QSizeF& size) const;
    QRectF mapRectFromScene(const QRectF& rect) const;

    virtual void leaveViewport();
    virtual void enterViewport();
    virtual void removeFromLayer();
    virtual bool isSelectable() const;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    bool m_dimmed = false;
    const bool m_viewportManaged;
    BoardLayer* const m_layer;
};

} // namespace VX
