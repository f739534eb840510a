#pragma once

#include "kevrin/classroomwindow/board/object/boardshapeobject.h"

#include <QPolygonF>

namespace VX {

// A closed or open polyline, from the recogniser or a record; it draws itself and is
// reshaped at one handle per vertex. The tool never draws one.
class BoardPolylineShapeObject : public BoardShapeObject {
    Q_OBJECT
public:
    BoardPolylineShapeObject(bool closed, BoardLayer* layer);

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    QPainterPath shape() const override;

    QVector<QPointF> points() const override;
    // Any number of points.
    void setPoints(const QVector<QPointF>& points) override;
    void setPen(const QPen& pen) override;

    bool isClosed() const { return m_closed; }
    QPolygonF vertices() const { return m_vertices; }
    // Vertex `index` to a point in item coordinates; an index out of range changes nothing.
    void moveVertex(int index, const QPointF& point);

    BoardBoundingBox* createBoundingBox() override;

private:
    const bool m_closed;
    QPen m_ownPen;
    QPolygonF m_vertices;
};

} // namespace VX
