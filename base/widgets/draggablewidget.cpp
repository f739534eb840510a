#include "draggablewidget.h"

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
    return m_dragStripHeight >= 1 && pos.y() <= m_dragStripHeight;
}

void DraggableWidget::CenterToParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QWidget* top = parent->window();
    if (!top)
        return;
    const QRect g = top->geometry();
    int x = g.x() + (g.width() - width()) / 2;
    int y = g.y() + (g.height() - height()) / 2;
    QScreen* screen = top->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect a = screen->availableGeometry();
        if (x < a.left())
            x = a.left();
        if (x + width() > a.right())
            x = a.right() - width();
        if (y < a.top())
            y = a.top();
        if (y + height() > a.bottom())
            y = a.bottom() - height();
    }
    // The rule gives screen coordinates; a child widget is placed in its parent's.
    const QPoint target = isWindow() ? QPoint(x, y) : parent->mapFromGlobal(QPoint(x, y));
    move(target);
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
    stopDragging();
    QFrame::mouseReleaseEvent(event);
}

void DraggableWidget::leaveEvent(QEvent* event)
{
    stopDragging();
    QFrame::leaveEvent(event);
}

} // namespace VX
