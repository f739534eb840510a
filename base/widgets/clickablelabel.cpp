/*
 * Emits clicked() on a left-button release, without checking its position, before QLabel handles
 * the event.
 */
#include "base/widgets/clickablelabel.h"

#include <QMouseEvent>

namespace VX {

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent)
{
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace VX
