/*
 * Shows a short text in a box of fixed height and hides it when its timer runs out. The static
 * functions create a toast that deletes itself, place it, hide the passing toasts it would cover
 * and only then show it.
 */
#include "base/widgets/toastwidget.h"

#include "base/logfront.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

ToastWidget::ToastWidget(QWidget* parent, const QString& text, int interval, bool autoDelete)
    : QFrame(parent)
    , m_interval(interval)
    , m_autoDelete(autoDelete)
{
    setObjectName(QStringLiteral("ToastWidget"));
    // Server messages and course names: never read as markup.
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(text);
    m_label->setObjectName(QStringLiteral("ToastWidgetLabel"));
    // Toasts carry outside text (names, the service's messages): never markup.
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_label);
    // The label's width plus the layout's 10-pixel margins: a text 80 pixels wide gives a toast of
    // 100 x 37.
    setFixedSize(m_label->sizeHint().width() + 20, 37);

    m_timer = new QTimer(this);
    m_timer->setInterval(interval);
    connect(m_timer, &QTimer::timeout, this, &ToastWidget::OnDisplayTimer);
    // The time runs from construction, not from show().
    m_timer->start();

    if (parent) {
        // In a parent of 300 x 200, a toast of 100 x 37 lands at (100, 81). One wider than its
        // parent starts at 0, which keeps the beginning of the text in view.
        move(qMax(0, (parent->width() - width()) / 2), qMax(0, (parent->height() - height()) / 2));
    } else {
        VXLOG_WARNING("toast without parent", text);
    }
}

ToastWidget::~ToastWidget()
{
    if (m_timer->isActive())
        m_timer->stop();
}

void ToastWidget::showToast(QWidget* parent, const QString& text, int interval)
{
    // Without a parent the toast would float as a window of its own.
    if (!parent) {
        VXLOG_WARNING("toast refused without parent", text);
        return;
    }
    auto* toast = new ToastWidget(parent, text, interval, true);
    toast->replaceOverlapped();
    toast->show();
}

void ToastWidget::showToastAtY(QWidget* parent, const QString& text, int y, int interval)
{
    if (!parent) {
        VXLOG_WARNING("toast refused without parent", text);
        return;
    }
    auto* toast = new ToastWidget(parent, text, interval, true);
    toast->move(toast->x(), y);
    // Comes after the move, because the overlap is measured at the toast's present position.
    toast->replaceOverlapped();
    toast->show();
}

void ToastWidget::replaceOverlapped()
{
    // Toasts in one window may have different parents, so they are compared in screen coordinates.
    const QRect mine(mapToGlobal(QPoint(0, 0)), size());
    const auto others = window()->findChildren<ToastWidget*>();
    for (ToastWidget* other : others) {
        if (other == this || !other->m_autoDelete || !other->isVisible())
            continue;
        if (QRect(other->mapToGlobal(QPoint(0, 0)), other->size()).intersects(mine))
            other->hide();
    }
}

void ToastWidget::setText(const QString& text)
{
    m_label->setText(text);
    setFixedSize(m_label->sizeHint().width() + 20, 37);
}

QString ToastWidget::text() const
{
    return m_label->text();
}

void ToastWidget::OnDisplayTimer()
{
    hide();
    if (m_autoDelete) {
        m_timer->stop();
        // Leaves the window's children at once, so replaceOverlapped no longer finds it. The
        // deletion itself waits for the event loop, since this slot runs inside a signal of the
        // toast's own timer.
        setParent(nullptr);
        deleteLater();
    }
}

} // namespace VX
