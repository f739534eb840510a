#pragma once

#include "kevrin/classroomwindow/board/core/boardobject.h"

#include <QVector>

namespace VX {

class BoardLayerObject;

// A frame with eight resize handles around one board object, its target (the parent
// item). Dragging an edge resizes between 50 units and the view's size; the bottom-right
// corner keeps the frame's proportions. Each step moves the target by the frame's new
// top-left corner (resizing); the end of a drag says resized.
class BoardControlBox : public BoardObject {
    Q_OBJECT
public:
    static constexpr qreal Margin = 5;
    static constexpr qreal HandleSide = 10;
    static constexpr qreal MinimumSide = 50;

    enum Handle {
        NoHandle = -1,
        Top = 0,
        Left = 1,
        Right = 2,
        Bottom = 3,
        TopLeft = 4,
        TopRight = 5,
        BottomLeft = 6,
        BottomRight = 7,
    };

    explicit BoardControlBox(QGraphicsItem* target);
    ~BoardControlBox() override;

    QRectF rect() const { return m_rect; }
    QRectF innerRect() const;
    double aspectRatio() const { return m_aspectRatio; }
    const QVector<QRectF>& handles() const { return m_handles; }
    int activeHandle() const { return m_activeHandle; }

    void updateHandles();
    // The first handle, by index, holding the point; -1 for none.
    int handleAt(const QPointF& point) const;
    bool hitTest(const QPointF& point) const;
    void createHandles();
    bool showsHandles() const;
    void updateCursor(const QPointF& point);
    bool isHovered() const { return m_hovered; }
    bool isSolid() const { return m_solid; }
    void setSolid(bool solid);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    // One step of a handle drag towards the scene point.
    void resizeTo(const QPointF& scenePoint);

    QRectF objectRect() const override { return m_rect; }
    void paintObject(QPainter* painter) override;

signals:
    void resized();
    void resizing();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // Hover and drags need the target on a layer of a board shown by a view.
    bool canTrack() const;

    QRectF m_rect;
    double m_aspectRatio = 0.0;
    BoardLayerObject* m_target = nullptr;
    QVector<QRectF> m_handles;
    int m_activeHandle = NoHandle;
    bool m_solid = false;
    bool m_hovered = false;
    bool m_highlighted = false;
};

} // namespace VX
