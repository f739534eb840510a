#pragma once

#include "kevrin/classroomwindow/board/object/boardshapeobject.h"

#include <QLineF>

#include <optional>

class QGraphicsLineItem;
class QGraphicsPolygonItem;

namespace VX {

// A straight line from the press to the release; its end points are reshaped at two
// handles, and the object's origin stays at the line's top-left.
class BoardLineShapeObject : public BoardShapeObject {
    Q_OBJECT
public:
    explicit BoardLineShapeObject(BoardLayer* layer);
    ~BoardLineShapeObject() override;

    QRectF objectRect() const override;
    void paintObject(QPainter*) override {}
    QPainterPath shape() const override;

    QVector<QPointF> points() const override;
    void setPoints(const QVector<QPointF>& points) override;
    void setPen(const QPen& pen) override;

    virtual QLineF line() const;
    QPointF p2() const { return line().p2(); }
    QPointF p1() const { return line().p1(); }
    // Width of the band the linear box draws round the line.
    virtual int boxWidth() const { return penWidth() + 20; }
    virtual void setLine(const QLineF& line);

    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;

    BoardBoundingBox* createBoundingBox() override;

public slots:
    void onBoundingBoxResizing() override;

protected:
    QGraphicsLineItem* lineItem() const { return m_lineItem; }

private:
    std::optional<QPointF> m_start;
    std::optional<QPointF> m_end;
    QGraphicsLineItem* m_lineItem = nullptr;
};

// A line with a filled head at its tip. The shaft stops at the head's base.
class BoardArrowShapeObject : public BoardLineShapeObject {
    Q_OBJECT
public:
    explicit BoardArrowShapeObject(BoardLayer* layer);

    void setStyle(int width, int lineStyle, const QColor& color) override;
    // From tail to tip, as drawn, not the shortened shaft.
    QLineF line() const override { return m_line; }
    int boxWidth() const override { return m_headLength + 10; }
    // A tail on the tip has no direction and no head.
    void setLine(const QLineF& line) override;
    int headLength() const { return m_headLength; }
    QPolygonF head() const;
    QLineF shaft() const;

private:
    int m_headLength = 0;
    QLineF m_line;
    QGraphicsPolygonItem* m_headItem = nullptr;
};

} // namespace VX
