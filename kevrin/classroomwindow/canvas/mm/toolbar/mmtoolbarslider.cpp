#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarslider.h"

#include <QMouseEvent>

namespace VX {

MMToolbarSlider::MMToolbarSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void MMToolbarSlider::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    if (!isEnabled())
        return;
    // The click point, not a page step; a held button must not keep paging either.
    setRepeatAction(SliderNoAction);
    if (width() > 0)
        setValue(minimum() + int((maximum() - minimum()) * (double(event->pos().x()) / width())));
    emit signal_mousePress(value());
}

void MMToolbarSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (isEnabled())
        emit signal_mouseRelease(value());
}

} // namespace VX
