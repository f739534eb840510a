#pragma once

#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include <QLineF>
#include <QPainterPathStroker>

namespace VX {

class BoardLineShapeObject;

// A band along a line or an arrow with a handle on each end; dragging an end keeps the
// object's origin at the line's top-left, so its coordinates stay non-negative.
class BoardLinearBoundingBox : public BoardBoundingBox {
    Q_OBJECT
public:
    explicit BoardLinearBoundingBox(BoardLineShapeObject* target);

    void refreshHandles() override;
    void syncPosition() override;
    QRectF frameRect() const override { return m_outline.boundingRect(); }
    QPainterPath outlinePath() const override { return m_outline; }
    void layoutHandles(QVector<QRectF>& handles) override;
    void setHandleCursor(int handle) override;
    void dragHandle(int handle, const QPointF& point) override;
    QPainterPath shape() const override { return m_hitShape; }

    QLineF line() const { return m_line; }

private:
    void takeLineFromTarget();
    void rebuildPaths();

    QPainterPath m_outline;
    QPainterPath m_hitShape;
    QPainterPathStroker m_outlineStroker;
    QPainterPathStroker m_hitStroker;
    QLineF m_line;
    BoardLineShapeObject* m_lineTarget = nullptr;
};

} // namespace VX
