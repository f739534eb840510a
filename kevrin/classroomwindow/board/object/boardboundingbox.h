#pragma once

#include "kevrin/classroomwindow/board/core/boardobject.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVector>

class QGraphicsSceneHoverEvent;

namespace VX {

class BoardStandardObject;

// The selection frame of one standard object: the hover and selection outline, the
// handles that resize or reshape the object, and the hit tests for them. It sits on the
// bounding layer at its object's position, in the object's units, above every object.
class BoardBoundingBox : public BoardObject {
    Q_OBJECT
public:
    static constexpr qreal HandleSize = 10;

    BoardBoundingBox(int handleCount, BoardStandardObject* target);
    ~BoardBoundingBox() override;

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;

    virtual void refreshHandles();
    virtual void syncPosition();
    virtual QRectF frameRect() const = 0;
    virtual QPainterPath outlinePath() const = 0;
    virtual void layoutHandles(QVector<QRectF>& handles) = 0;
    virtual void setHandleCursor(int handle) = 0;
    // A drag of the handle to a point in the target's item coordinates.
    virtual void dragHandle(int handle, const QPointF& point) = 0;

    void setSelected(bool selected);
    void setHovered(bool hovered);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    bool handlesShown() const;
    // The first handle whose rectangle, grown by 5, holds the point (box coordinates); -1 for
    // none, and always -1 when onlyWhenShown is set and the handles are not shown.
    int hitHandle(const QPointF& point, bool onlyWhenShown) const;
    int activeHandle() const { return m_activeHandle; }
    const QVector<QRectF>& handles() const { return m_handles; }
    BoardStandardObject* target() const { return m_target.data(); }

    // The target hands its own hover events here in select mode.
    void hoverEnter(QGraphicsSceneHoverEvent* event);
    void hoverMove(QGraphicsSceneHoverEvent* event);
    void hoverLeave(QGraphicsSceneHoverEvent* event);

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

    // Cursor, hover flag and repaint for a pointer at this scene position.
    void trackHover(const QPointF& scenePos);
    void updateVisibility();

    QVector<QRectF> m_handles;

private:
    bool m_hovered = false;
    bool m_selected = false;
    QPointer<BoardStandardObject> m_target;
    int m_activeHandle = -1;
};

} // namespace VX
