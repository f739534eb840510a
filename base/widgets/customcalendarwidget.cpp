/*
 * A pop-up calendar that turns double clicks and focus changes into signals, each emitted before
 * QCalendarWidget handles the event.
 */
#include "base/widgets/customcalendarwidget.h"

#include <QDate>

namespace VX {

CustomCalendarWidget::CustomCalendarWidget(QWidget* parent)
    : QCalendarWidget(parent)
{
    setObjectName(QStringLiteral("CustomCalendarWidget"));
    // Earlier days cannot be selected; the current date is read once, at construction.
    setMinimumDate(QDate::currentDate());
    // Qt::Popup makes it a top-level window, even with a parent, that closes on a click outside.
    setWindowFlags(Qt::Popup | Qt::NoDropShadowWindowHint);
}

void CustomCalendarWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit signal_mouseDoubleClickEvent();
    QCalendarWidget::mouseDoubleClickEvent(event);
}

void CustomCalendarWidget::focusInEvent(QFocusEvent* event)
{
    emit signal_focusInEvent();
    QCalendarWidget::focusInEvent(event);
}

void CustomCalendarWidget::focusOutEvent(QFocusEvent* event)
{
    emit signal_focusOutEvent();
    QCalendarWidget::focusOutEvent(event);
}

} // namespace VX
