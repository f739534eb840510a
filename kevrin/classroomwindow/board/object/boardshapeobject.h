#pragma once

#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"
#include "kevrin/classroomwindow/board/style/boardstyle.h"

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QVector>

namespace VX {

class BoardObjectLayer;

// A geometric figure on the board: line, arrow, circle, rectangle, triangle, diamond or
// polyline. It has a pen, a kind, and the defining points it is stored and sent by, in
// layer units. The shape tool's settings are process-wide and shared by every board.
class BoardShapeObject : public BoardStandardObject, public IBoardMouseEventHandler {
    Q_OBJECT
public:
    enum Kind {
        Line = 1,
        Arrow = 2,
        Circle = 3,
        Rectangle = 4,
        Triangle = 5,
        Diamond = 6,
        ClosedPolyline = 51,
        OpenPolyline = 52,
    };

    explicit BoardShapeObject(BoardLayer* layer);
    ~BoardShapeObject() override;

    virtual QVector<QPointF> points() const = 0;
    // Points of the wrong count change nothing.
    virtual void setPoints(const QVector<QPointF>& points) = 0;
    // Width in pixels, line style 1 solid or 2 dashed, colour.
    virtual void setStyle(int width, int lineStyle, const QColor& color);
    virtual void setPen(const QPen& pen) = 0;

    int shapeType() const { return m_kind; }
    void setShapeType(int kind) { m_kind = kind; }
    int penWidth() const { return m_pen.width(); }
    int lineStyle() const { return m_pen.style() == Qt::SolidLine ? 1 : 2; }
    QColor penColor() const { return m_pen.color(); }
    QPen pen() const { return m_pen; }
    // Half the pen width in whole units: how far the defining points lie inside the outline.
    int halfPenWidth() const { return m_pen.width() / 2; }

    bool isSelectable() const override { return isEditable(); }

    void mouseMove(QGraphicsSceneMouseEvent*) override {}
    void mousePress(QGraphicsSceneMouseEvent*) override {}
    void mouseRelease(QGraphicsSceneMouseEvent*) override {}

    // The shape tool: what it makes next and with which pen.
    static BoardShapeStyle& toolStyle();
    static void resetShapeDefaults();
    static void setDefaultShapeType(int kind);
    // Palette code 1 (primary) or 2 as the colour, the rest as at start.
    static void resetShapeColor(bool primary);
    // A shape of the tool's kind and pen on the layer; null for a kind the tool does not draw.
    static BoardShapeObject* createDefaultShape(BoardObjectLayer* layer);
    // Any of the eight kinds, polylines included; null for another kind. Not styled.
    static BoardShapeObject* makeShape(int kind, BoardLayer* layer);

public slots:
    virtual void onBoundingBoxResized();
    virtual void onBoundingBoxResizing();

protected:
    // Resizing through the box reaches the shape's slots.
    void connectBox(BoardBoundingBox* box);

    QPen m_pen;

private:
    int m_kind = 0;
};

} // namespace VX
