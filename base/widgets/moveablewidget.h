#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>

namespace VX {

// A frame that the left mouse button drags inside a bounding area; it reports when it
// crosses a horizontal dock line.
class MoveableWidget : public QFrame {
    Q_OBJECT
public:
    explicit MoveableWidget(QWidget* parent = nullptr);

    virtual void onMoveIn() {}
    virtual void onMoveOut() {}
    virtual void setKeepInsideTop(bool keep) { m_keepInsideTop = keep; }
    virtual bool canMove(const QPoint& pos) const;

    void setMovable(bool movable) { m_movable = movable; }
    bool isMovable() const { return m_movable; }
    void setBoundingRect(const QRect& rect) { m_boundingRect = rect; }
    QRect boundingRect() const { return m_boundingRect; }
    void setDockLineY(int y) { m_dockLineY = y; }
    int dockLineY() const { return m_dockLineY; }
    void setDockDisabled(int disabled) { m_dockDisabled = disabled; }
    int dockDisabled() const { return m_dockDisabled; }
    bool keepInsideTop() const { return m_keepInsideTop; }
    bool isDragging() const { return m_dragging; }

    bool isAboveDockLine() const;
    // The step as the move step uses it: a component that would leave the area is dropped.
    QPoint clampMoveDelta(const QPoint& delta) const;
    // Emits the dock signals for a step that brought the widget to newPos.
    void checkDockLine(const QPoint& newPos, const QPoint& delta);

signals:
    void moved(const QPoint& pos);
    void moveToBoudingLower();
    void moveToBoudingUpper();

protected:
    // Ends a drag without the hand-over and without reporting the position.
    void stopDragging() { m_dragging = false; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void endDrag();

    bool m_dragging = false;
    bool m_movable = true;
    QPoint m_lastGlobalPos;
    QRect m_boundingRect{0, 0, 0, 0};
    int m_dockLineY = -1;
    int m_dockDisabled = 0;
    bool m_keepInsideTop = true;
    // Where the widget stood when the drag began; a drag that leaves it there hands nothing over.
    QPoint m_pressPos;
};

} // namespace VX
