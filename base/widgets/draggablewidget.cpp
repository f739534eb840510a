/*
 * Adds a close button, a shadow and a drag strip to the moveable frame. The base class asks
 * canMove() on each mouse move and does the moving; this class narrows where a drag works and ends
 * it without the base's end-of-drag steps. Each show places the close button and then centres the
 * panel.
 */
#include "draggablewidget.h"
#include "widgetplacement.h"

#include "customaroundshadoweffect.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace VX {

DraggableWidget::DraggableWidget(QWidget* parent)
    : MoveableWidget(parent)
    , m_closeButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("DraggableWidget"));
    m_closeButton->setObjectName(QStringLiteral("CommonWndCloseBtn"));
    m_closeButton->setFixedSize(12, 12);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* shadow = new CustomAroundShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setDistance(0.5);
    setGraphicsEffect(shadow);
}

bool DraggableWidget::canMove(const QPoint& pos) const
{
    // With the default 36, y from 0 to 36 counts as the strip; a height below 1 turns dragging
    // off.
    return m_dragStripHeight >= 1 && pos.y() <= m_dragStripHeight;
}

void DraggableWidget::CenterToParent()
{
    bool ok = false;
    const QPoint pos = centeredOnParentWindow(this, &ok);
    if (!ok)
        return;
    // The rule gives screen coordinates; a child widget is placed in its parent's.
    move(isWindow() ? pos : parentWidget()->mapFromGlobal(pos));
}

void DraggableWidget::showEvent(QShowEvent* event)
{
    MoveableWidget::showEvent(event);
    m_closeButton->raise();
    m_closeButton->move(width() - 25, 10);
    m_closeButton->show();
    CenterToParent();
}

void DraggableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Clearing the flag and going straight to QFrame skips endDrag(), so no moved signal and no
    // onMoveIn() or onMoveOut() call follows.
    stopDragging();
    QFrame::mouseReleaseEvent(event);
}

void DraggableWidget::leaveEvent(QEvent* event)
{
    stopDragging();
    QFrame::leaveEvent(event);
}

} // namespace VX
