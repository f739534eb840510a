/*
 * Declares the selection box of a polyline, which reads the vertices from its target whenever it
 * rebuilds its paths.
 */
#pragma once

#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include <QPainterPathStroker>

namespace VX {

class BoardPolylineShapeObject;

// A band along a polyline with one handle per vertex it had when the box was made.
class BoardPolylineBoundingBox : public BoardBoundingBox {
    Q_OBJECT
public:
    explicit BoardPolylineBoundingBox(BoardPolylineShapeObject* target);

    void refreshHandles() override;
    void syncPosition() override;
    QRectF frameRect() const override { return m_outline.boundingRect(); }
    QPainterPath outlinePath() const override { return m_outline; }
    void layoutHandles(QVector<QRectF>& handles) override;
    void setHandleCursor(int handle) override;
    void dragHandle(int handle, const QPointF& point) override;
    QPainterPath shape() const override { return m_hitShape; }

private:
    // Must run after any change to the target's vertices, since frameRect(), outlinePath() and
    // shape() return the stored paths.
    void rebuildPaths();

    QPainterPath m_outline;
    QPainterPath m_hitShape;
    QPainterPathStroker m_outlineStroker;
    QPainterPathStroker m_hitStroker;
    // Not owned; used only after target() has been found non-null.
    BoardPolylineShapeObject* m_polylineTarget = nullptr;
};

} // namespace VX
