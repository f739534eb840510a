/*
 * Turns a left press and the release after it into one signal with the widget's id and uuid.
 */
#include "pclickedwidget.h"

#include <QMouseEvent>

PClickedWidget::PClickedWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_uuid(QUuid::createUuid())
{
    // Lets a style sheet paint the background, which a QWidget subclass otherwise leaves undrawn.
    setAttribute(Qt::WA_StyledBackground);
}

void PClickedWidget::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void PClickedWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed)
        emit sigCliked(m_id, m_uuid);
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}
