#pragma once

#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include <QPainterPathStroker>

namespace VX {

// An outline of the object's rectangle without handles: the frame of a text.
class BoardStaticBoundingBox : public BoardBoundingBox {
    Q_OBJECT
public:
    explicit BoardStaticBoundingBox(BoardStandardObject* target);

    // The text's rectangle may have grown: told before it is read again.
    void syncPosition() override;
    QRectF frameRect() const override;
    QPainterPath outlinePath() const override { return QPainterPath(); }
    void layoutHandles(QVector<QRectF>&) override {}
    void setHandleCursor(int) override {}
    void dragHandle(int, const QPointF&) override {}
    QPainterPath shape() const override;

private:
    QPainterPathStroker m_stroker;
};

} // namespace VX
