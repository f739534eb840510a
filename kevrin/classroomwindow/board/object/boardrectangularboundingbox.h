#pragma once

#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include <QPainterPathStroker>

namespace VX {

// A frame round the object, 5 units out, with 4 corner handles that keep the aspect ratio
// or 8 that add the edge midpoints. Handles: 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right, 4 top, 5 left, 6 right, 7 bottom.
class BoardRectangularBoundingBox : public BoardBoundingBox {
    Q_OBJECT
public:
    static constexpr qreal Margin = 5;

    BoardRectangularBoundingBox(int handleCount, BoardStandardObject* target);

    void syncPosition() override;
    QRectF frameRect() const override { return m_frame; }
    QPainterPath outlinePath() const override;
    void layoutHandles(QVector<QRectF>& handles) override;
    void setHandleCursor(int handle) override;
    void dragHandle(int handle, const QPointF& point) override;
    QPainterPath shape() const override;

    // The frame less its margins: the object's rectangle.
    QRectF innerRect() const;
    void setMinimumSize(double size) { m_minimumSize = size; }
    double minimumSize() const { return m_minimumSize; }
    double aspectRatio() const { return m_aspectRatio; }

    // Width / height, and 1 for a rectangle without area, so nothing divides by zero.
    static double ratioOf(const QSizeF& size);

private:
    void takeFrameFromTarget();

    QRectF m_frame;
    double m_aspectRatio = 1.0;
    double m_minimumSize = 50.0;
    QPainterPathStroker m_stroker;
};

} // namespace VX
