#pragma once

#include "kevrin/classroomwindow/board/object/boardshapeobject.h"

#include <optional>

class QAbstractGraphicsShapeItem;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsPolygonItem;
class QGraphicsRectItem;

namespace VX {

// A figure inside a box: circle, rectangle, triangle or diamond. A child item draws it; the
// shape is picked near its outline and resized at 8 handles. Drawn with the tool from the
// press to the pointer, it snaps to a square bound near the 45-degree guide.
class BoardBoxShapeObject : public BoardShapeObject {
    Q_OBJECT
public:
    // Within this Manhattan distance of the guide the guide shows, within the second the
    // figure snaps to it.
    static constexpr qreal GuideDistance = 50;
    static constexpr qreal SnapDistance = 15;

    explicit BoardBoxShapeObject(BoardLayer* layer);
    ~BoardBoxShapeObject() override;

    // The figure's rectangle grown by half the pen.
    QRectF objectRect() const override;
    void paintObject(QPainter*) override {}
    QPainterPath shape() const override;

    // The top-left and bottom-right of the figure, on the middle of its outline.
    QVector<QPointF> points() const override;
    void setPoints(const QVector<QPointF>& points) override;
    void setPen(const QPen& pen) override;
    // The figure's rectangle in item coordinates.
    virtual void setRect(const QRectF& rect) = 0;
    QRectF figureRect() const { return m_figureRect; }

    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;
    QGraphicsLineItem* guideLine() const { return m_guideLine; }
    QGraphicsEllipseItem* snapDot() const { return m_snapDot; }

    BoardBoundingBox* createBoundingBox() override;

public slots:
    void onBoundingBoxResizing() override;

protected:
    void setFigure(QAbstractGraphicsShapeItem* figure);
    // Subclasses keep the rectangle the figure was last given.
    QRectF m_figureRect;

private:
    QAbstractGraphicsShapeItem* m_figure = nullptr;
    std::optional<QPointF> m_dragStart;
    bool m_dragged = false;
    QGraphicsLineItem* m_guideLine = nullptr;
    QGraphicsEllipseItem* m_snapDot = nullptr;
};

class BoardCircleShapeObject : public BoardBoxShapeObject {
    Q_OBJECT
public:
    explicit BoardCircleShapeObject(BoardLayer* layer);
    void setRect(const QRectF& rect) override;

private:
    QGraphicsEllipseItem* m_ellipse = nullptr;
};

class BoardRectangleShapeObject : public BoardBoxShapeObject {
    Q_OBJECT
public:
    explicit BoardRectangleShapeObject(BoardLayer* layer);
    void setRect(const QRectF& rect) override;

private:
    QGraphicsRectItem* m_rect = nullptr;
};

// A figure of corners placed within the rectangle.
class BoardPolygonShapeObject : public BoardBoxShapeObject {
    Q_OBJECT
public:
    explicit BoardPolygonShapeObject(BoardLayer* layer);
    void setRect(const QRectF& rect) override;
    virtual QVector<QPointF> polygonFromRect(const QRectF& rect) const = 0;

private:
    QGraphicsPolygonItem* m_polygon = nullptr;
};

class BoardTriangleShapeObject : public BoardPolygonShapeObject {
    Q_OBJECT
public:
    explicit BoardTriangleShapeObject(BoardLayer* layer) : BoardPolygonShapeObject(layer) {}
    QVector<QPointF> polygonFromRect(const QRectF& rect) const override;
};

class BoardDiamondShapeObject : public BoardPolygonShapeObject {
    Q_OBJECT
public:
    explicit BoardDiamondShapeObject(BoardLayer* layer) : BoardPolygonShapeObject(layer) {}
    QVector<QPointF> polygonFromRect(const QRectF& rect) const override;
};

} // namespace VX
