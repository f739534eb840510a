#pragma once

#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"

#include <QMarginsF>
#include <QPainterPath>
#include <QPen>

namespace VX {

// A finished stroke on the writing layer, known across the room by its unique id. It may
// be selected only by its writer and by the teacher.
class BoardAbstractWritingUnit : public BoardLayerObject {
    Q_OBJECT
public:
    BoardAbstractWritingUnit(double width, const QColor& color, int unitId, quint32 creatorId,
                             BoardLayer* writingLayer);
    ~BoardAbstractWritingUnit() override;

    virtual QPainterPath strokePath() const = 0;
    // One segment in layer coordinates.
    virtual void addSegment(const QPointF& from, const QPointF& to) = 0;

    void setPenWidth(double width);
    QPen pen() const { return m_pen; }
    QColor penColor() const { return m_pen.color(); }
    double penWidth() const { return m_pen.widthF(); }
    qint64 uniqueId() const;
    int unitId() const { return m_unitId; }
    quint32 creatorId() const { return m_creatorId; }
    // Takes a whole path, as the canvas hands a finished mouse stroke over.
    void setStrokePath(const QPainterPath& path);

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    QPainterPath shape() const override;
    void leaveViewport() override;
    void enterViewport() override;
    void removeFromLayer() override;
    bool isSelectable() const override;

protected:
    QPainterPath m_path;

private:
    QPen m_pen;
    QMarginsF m_margins;
    const int m_unitId;
    const quint32 m_creatorId;
};

// A stroke of straight pieces, each its own sub-path: pen input and received plain ink.
class BoardPlainWritingUnit : public BoardAbstractWritingUnit {
    Q_OBJECT
public:
    using BoardAbstractWritingUnit::BoardAbstractWritingUnit;
    QPainterPath strokePath() const override { return m_path; }
    void addSegment(const QPointF& from, const QPointF& to) override;
};

// A stroke smoothed through the midpoints of its points, as the canvas draws it: fed the
// segments of a stroke in order it gives the canvas's path.
class BoardSmoothWritingUnit : public BoardAbstractWritingUnit {
    Q_OBJECT
public:
    using BoardAbstractWritingUnit::BoardAbstractWritingUnit;
    QPainterPath strokePath() const override { return m_path; }
    void addSegment(const QPointF& from, const QPointF& to) override;
};

} // namespace VX
