/*
 * Resizes a widget from its corners and edges at a fixed aspect ratio. hitScaleHandle has to come
 * first, as it saves the geometry and lets the helper note the grabbed handle. While a handle is
 * held, moves go through scaleTo, which takes the helper's proposal, constrains it and applies it;
 * other moves go to the base class. finishScale reports a change and lets go of the handle.
 */
#include "scalablewidget.h"

#include "scalehelper.h"

#include <QMouseEvent>

namespace VX {

ScalableWidget::ScalableWidget(const QSize& minimumScaleSize, QWidget* parent)
    : MoveableWidget(parent)
    , m_scaleHelper(new ScaleHelper(this))
    , m_minimumScaleSize(minimumScaleSize)
{
    // Moves must arrive with no button held, since updateCornerCursor ignores events with a button
    // down.
    setAttribute(Qt::WA_MouseTracking);
}

bool ScalableWidget::isScaling() const
{
    return m_scaleHelper->isActive();
}

bool ScalableWidget::hitScaleHandle(QMouseEvent* event)
{
    m_pressGeometry = geometry();
    return m_scaleHelper->hitTest(event->pos());
}

void ScalableWidget::finishScale(QMouseEvent* event)
{
    Q_UNUSED(event);
    // Tested before the reset below, which makes isScaling() false and would suppress the signal.
    if (geometry() != m_pressGeometry && isScaling())
        emit geometryChanged();
    m_scaleHelper->reset();
}

QRect ScalableWidget::topLeftHandleRect() const
{
    return QRect(0, 0, 10, 10);
}

QRect ScalableWidget::topRightHandleRect() const
{
    return QRect(width() - 10, 0, 10, 10);
}

QRect ScalableWidget::bottomRightHandleRect() const
{
    return QRect(width() - 10, height() - 10, 10, 10);
}

QRect ScalableWidget::bottomLeftHandleRect() const
{
    return QRect(0, height() - 10, 10, 10);
}

bool ScalableWidget::inHorizontalBand(const QPoint& p) const
{
    return p.y() < 10 || p.y() > height() - 10;
}

bool ScalableWidget::inVerticalBand(const QPoint& p) const
{
    return p.x() < 10 || p.x() > width() - 10;
}

void ScalableWidget::updateCornerCursor(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton)
        return;
    const QPoint p = event->pos();
    // Corners come before the bands because each corner lies in both a horizontal and a vertical
    // band.
    if (topRightHandleRect().contains(p) || bottomLeftHandleRect().contains(p))
        setCursor(Qt::SizeBDiagCursor);
    else if (topLeftHandleRect().contains(p) || bottomRightHandleRect().contains(p))
        setCursor(Qt::SizeFDiagCursor);
    else if (inHorizontalBand(p))
        setCursor(Qt::SizeVerCursor);
    else if (inVerticalBand(p))
        setCursor(Qt::SizeHorCursor);
    else
        setCursor(Qt::SizeAllCursor);
}

QSize ScalableWidget::scaledMinimumSize(const QSize& size, Qt::AspectRatioMode mode) const
{
    // With a minimum of 160x90 and a size of 400x400, KeepAspectRatio gives 400x225 and
    // KeepAspectRatioByExpanding gives 711x400.
    return m_minimumScaleSize.scaled(size, mode);
}

QRect ScalableWidget::fitScaleRectIntoParent(const QRect& rect) const
{
    const QWidget* parent = parentWidget();
    if (parent && !parent->rect().contains(rect))
        return m_scaleHelper->fitInto(rect, parent->rect());
    return rect;
}

QRect ScalableWidget::constrainScaleRect(const QRect& rect) const
{
    // One side below the minimum is enough to snap the whole rectangle to the minimum size,
    // anchored at the corner opposite the handle.
    if (rect.width() < m_minimumScaleSize.width() || rect.height() < m_minimumScaleSize.height())
        return m_scaleHelper->snapToMinimum();
    return fitScaleRectIntoParent(rect);
}

void ScalableWidget::raiseMaximumSize(const QSize& size)
{
    if (size.width() > width())
        setMaximumWidth(size.width());
    if (size.height() > height())
        setMaximumHeight(size.height());
}

void ScalableWidget::scaleTo(const QPoint& parentPos)
{
    const QRect r = constrainScaleRect(m_scaleHelper->proposeRect(parentPos));
    // Qt bounds setGeometry by the maximum size, so the limit has to be raised first or the widget
    // could not grow past it.
    raiseMaximumSize(r.size());
    setGeometry(r);
}

void ScalableWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!isScaling()) {
        MoveableWidget::mouseMoveEvent(event);
        return;
    }
    // The helper computes in parent coordinates, while the event position is relative to the
    // widget.
    scaleTo(mapToParent(event->pos()));
}

} // namespace VX
