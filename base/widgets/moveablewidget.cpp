/*
 * Moves a frame with the mouse and reports where it stands against a dock line. Each move step is
 * clamped to the bounding area, applied, then checked against the line; when the drag ends,
 * endDrag() calls onMoveIn() or onMoveOut() if the frame has moved, and emits moved(). A negative
 * line, as by default, or a set disabled flag turns the dock part off.
 */
#include "moveablewidget.h"

#include <QMouseEvent>

namespace VX {

MoveableWidget::MoveableWidget(QWidget* parent)
    : QFrame(parent)
{
}

bool MoveableWidget::canMove(const QPoint& pos) const
{
    Q_UNUSED(pos);
    return true;
}

bool MoveableWidget::isAboveDockLine() const
{
    return m_dockLineY < 0 || y() <= m_dockLineY;
}

QPoint MoveableWidget::clampMoveDelta(const QPoint& delta) const
{
    QPoint step = delta;
    const int bw = m_boundingRect.width();
    const int bh = m_boundingRect.height();
    // An empty area means no limit.
    if (bw <= 0 || bh <= 0)
        return step;
    const int nx = x() + step.x();
    // Only the area's size is used. In an area 800 wide, a 200 px frame at x 595 with a step of 10
    // would reach 605, past the limit of 600, so the step is dropped and it stays at 595.
    if (nx < 0 || nx >= bw - width())
        step.setX(0);
    const int ny = y() + step.y();
    if ((ny < 0 && m_keepInsideTop) || ny >= bh - height())
        step.setY(0);
    return step;
}

void MoveableWidget::checkDockLine(const QPoint& newPos, const QPoint& delta)
{
    if (m_dockLineY < 0 || m_dockDisabled)
        return;
    if (delta.y() > 0 && newPos.y() > m_dockLineY)
        emit moveToBoudingLower();
    else if (delta.y() <= 0 && newPos.y() <= m_dockLineY)
        emit moveToBoudingUpper();
}

void MoveableWidget::mousePressEvent(QMouseEvent* event)
{
    if (!m_movable || !(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_lastGlobalPos = event->globalPos();
        m_pressPos = pos();
    }
    QFrame::mousePressEvent(event);
}

void MoveableWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_movable && (event->buttons() & Qt::LeftButton) && canMove(event->pos())) {
        m_dragging = true;
        const QPoint delta = event->globalPos() - m_lastGlobalPos;
        m_lastGlobalPos = event->globalPos();
        const QPoint newPos = pos() + clampMoveDelta(delta);
        move(newPos);
        checkDockLine(newPos, delta);
    }
    QFrame::mouseMoveEvent(event);
}

void MoveableWidget::endDrag()
{
    if (m_dockLineY >= 0 && !m_dockDisabled && pos() != m_pressPos) {
        if (y() > m_dockLineY)
            onMoveOut();
        else
            onMoveIn();
    }
    emit moved(pos());
}

void MoveableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // m_dragging is set by the first move step, so a plain click reports nothing.
    if (m_movable && m_dragging)
        endDrag();
    m_dragging = false;
    QFrame::mouseReleaseEvent(event);
}

void MoveableWidget::leaveEvent(QEvent* event)
{
    if (m_dragging)
        endDrag();
    m_dragging = false;
    QFrame::leaveEvent(event);
}

} // namespace VX
