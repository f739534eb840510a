/*
 * Runs the wait between two code requests on the field's side button. A click only emits
 * fetchMsgCode; the owner calls startCountdown(), after which each tick rewrites the label until
 * stopCountdown() restores the button and the full count. The timer is made on first use, and a
 * countdown counts as running while it is active.
 */
#include "kevrin/loginwindow/loginverifyeditwidget.h"

#include "base/locale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace VX {

LoginVerifyEditWidget::LoginVerifyEditWidget(QWidget* parent)
    : LoginEditWidget(CodeKind, parent)
{
    QPushButton* button = sideButton();
    button->setObjectName(QStringLiteral("LoginEditWidget_verify"));
    button->setFlat(true);
    button->setEnabled(true);
    button->setText(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_FETCH_MSG_CODE")));
    button->setCursor(Qt::PointingHandCursor);
    button->show();
    connect(button, &QPushButton::clicked, this, &LoginVerifyEditWidget::onFetchMsgCode);

    auto* splitter = new QLabel(this);
    splitter->setObjectName(QStringLiteral("LoginVerifyEditWidget_splitter"));
    splitter->setFixedSize(1, 12);
    // Index 1 lies between the edit and the button.
    rowLayout()->insertWidget(1, splitter, 0, Qt::AlignVCenter);
}

QTimer* LoginVerifyEditWidget::countdownTimer()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(m_intervalMs);
        connect(m_timer, &QTimer::timeout, this, &LoginVerifyEditWidget::onTimeout);
    }
    return m_timer;
}

void LoginVerifyEditWidget::setCountdownIntervalMs(int ms)
{
    // At least 1, as a zero interval would fire on every pass of the event loop.
    m_intervalMs = qMax(1, ms);
    if (m_timer)
        m_timer->setInterval(m_intervalMs);
}

bool LoginVerifyEditWidget::isCounting() const
{
    return m_timer && m_timer->isActive();
}

void LoginVerifyEditWidget::showCount()
{
    sideButton()->setText(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_REFETCH"))
                          + QLatin1Char('(') + QString::number(m_count) + QLatin1Char(')'));
}

// Expects the full count, which stopCountdown() restores. The label starts at 59, the 59th tick
// shows 0 and the 60th ends the wait, so 60 steps pass in all.
void LoginVerifyEditWidget::startCountdown()
{
    sideButton()->setEnabled(false);
    --m_count;
    showCount();
    countdownTimer()->start();
}

void LoginVerifyEditWidget::onTimeout()
{
    if (m_count > 0) {
        --m_count;
        showCount();
        return;
    }
    stopCountdown();
}

void LoginVerifyEditWidget::stopCountdown()
{
    m_count = kCountdownSeconds;
    if (m_timer)
        m_timer->stop();
    sideButton()->setEnabled(true);
    sideButton()->setText(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_FETCH_MSG_CODE")));
}

void LoginVerifyEditWidget::setFetchEnabled(bool enable)
{
    // Editing the phone during the countdown must not free the button early.
    if (isCounting())
        return;
    sideButton()->setEnabled(enable);
}

void LoginVerifyEditWidget::onFetchMsgCode()
{
    emit fetchMsgCode();
}

} // namespace VX
