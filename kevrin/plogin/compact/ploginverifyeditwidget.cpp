/*
 * Runs the code field and the wait between two code requests. A click on the fetch button merely
 * emits sigFetchMsgCode; the owner decides whether to ask for a code and then calls
 * startCountdown. From there the timer drives slotTimeout, which lowers the number on the button
 * until it can be clicked again. While no countdown runs, m_countdown stands at kCountdownSeconds,
 * and each way of ending one must restore that.
 */
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"

#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/ploginedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>

PLoginVerifyEditWidget::PLoginVerifyEditWidget(QWidget* parent)
    : QFrame(parent)
{
    setupUi();
    setObjectName(QStringLiteral("PLoginVerifyEditWidget"));

    m_lineEdit->setPlaceholderText(VX::loginText("IDS_PLEASE_INPUT_MESSAGING"));
    // The edit is handed over as the validator's parent, so the two can share one lifetime.
    m_lineEdit->setValidator(VX::makeLoginCodeValidator(m_lineEdit));

    m_clearBtn->setObjectName(QStringLiteral("PLoginEditClearBtn"));
    m_clearBtn->hide();
    m_clearBtn->setCursor(Qt::PointingHandCursor);

    m_fetchBtn->setCursor(Qt::PointingHandCursor);
    m_fetchBtn->setObjectName(QStringLiteral("PBtnGetCode"));
    m_fetchBtn->setFlat(true);
    m_fetchBtn->show();
    m_fetchBtn->setEnabled(true);
    m_fetchBtn->setText(VX::loginText("IDS_FETCH_MSG_CODE"));
    m_fetchBtn->setMinimumWidth(110);

    m_countdown = kCountdownSeconds;
    m_splitter->setObjectName(QStringLiteral("PLabelSpliter"));

    connect(m_lineEdit, &QLineEdit::textChanged, this, &PLoginVerifyEditWidget::slotTextChanged);
    connect(m_lineEdit, &QLineEdit::textEdited, this, &PLoginVerifyEditWidget::slotTextEdited);
    connect(m_fetchBtn, &QPushButton::clicked, this, &PLoginVerifyEditWidget::slotFetchMsgCode);
    connect(m_clearBtn, &QPushButton::clicked, this, &PLoginVerifyEditWidget::slotClearBtnClicked);
    connect(m_lineEdit, &VX::CustomLineEdit::signal_focusInEvent, this, &PLoginVerifyEditWidget::slotLineEditFocusIn);
    connect(m_lineEdit, &VX::CustomLineEdit::signal_focusOutEvent, this,
            &PLoginVerifyEditWidget::slotLineEditFocusOut);
}

void PLoginVerifyEditWidget::setupUi()
{
    setObjectName(QStringLiteral("PLoginVerifyEditWidget"));
    resize(375, 58);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumHeight(58);
    setMaximumHeight(58);
    setWindowTitle(QStringLiteral("PLoginVerifyEditWidget"));
    setStyleSheet(QStringLiteral("QFrame#PLoginVerifyEditWidget\n{\n    border : none;\n    border-bottom: 1px;\n"
                                 "    border-style : solid;\n    border-color : #CCCCCC; \n}"));

    m_rowLayout = new QHBoxLayout(this);
    m_rowLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_rowLayout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);

    m_lineEdit = new PLoginEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEditVerifyCode"));
    m_lineEdit->setStyleSheet(QString());
    m_rowLayout->addWidget(m_lineEdit);

    m_clearBtn = new QPushButton(this);
    m_clearBtn->setObjectName(QStringLiteral("pushButtonClear"));
    m_clearBtn->setFixedSize(20, 20);
    m_rowLayout->addWidget(m_clearBtn);

    m_splitter = new QLabel(QStringLiteral("TextLabel"), this);
    m_splitter->setObjectName(QStringLiteral("labelSpliter"));
    m_splitter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_splitter->setMinimumWidth(1);
    m_splitter->setMaximumWidth(1);
    m_rowLayout->addWidget(m_splitter);

    m_rowLayout->addItem(new QSpacerItem(2, 2, QSizePolicy::Fixed, QSizePolicy::Fixed));

    m_fetchBtn = new QPushButton(this);
    m_fetchBtn->setObjectName(QStringLiteral("pushButtonVerify"));
    m_fetchBtn->setMinimumWidth(90);
    m_rowLayout->addWidget(m_fetchBtn);
}

// Created on first use, so m_timer is null until a countdown has been started; code that must not
// create it tests the pointer instead.
QTimer* PLoginVerifyEditWidget::countdownTimer()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(m_intervalMs);
        connect(m_timer, &QTimer::timeout, this, &PLoginVerifyEditWidget::slotTimeout);
    }
    return m_timer;
}

void PLoginVerifyEditWidget::setCountdownIntervalMs(int ms)
{
    // At least 1 ms, because a QTimer with interval 0 fires on every pass of the event loop.
    m_intervalMs = qMax(1, ms);
    if (m_timer)
        m_timer->setInterval(m_intervalMs);
}

bool PLoginVerifyEditWidget::isCounting() const
{
    return m_timer && m_timer->isActive();
}

void PLoginVerifyEditWidget::setFetchEnabled(bool enabled)
{
    // A call during the countdown is dropped, not remembered: the button is enabled at the end
    // whatever was asked meanwhile.
    if (isCounting())
        return;
    m_fetchBtn->setEnabled(enabled);
}

// More than a setter: passing false also uses up one step of the countdown, so call it with false
// once per step.
void PLoginVerifyEditWidget::updateFetchButton(bool enabled)
{
    m_fetchBtn->setEnabled(enabled);
    if (enabled) {
        m_fetchBtn->setText(VX::loginText("IDS_FETCH_MSG_CODE"));
        return;
    }
    --m_countdown;
    m_fetchBtn->setText(VX::loginText("IDS_REFETCH") + QLatin1Char('(') + QString::number(m_countdown) + QLatin1Char(')'));
}

// Takes the first step at once, so the button shows 59 straight after the click. The count is not
// reset here; it relies on the previous countdown having put it back to 60.
void PLoginVerifyEditWidget::startCountdown()
{
    updateFetchButton(false);
    countdownTimer()->start();
    m_lineEdit->setFocus();
}

// Ends the wait early and frees the button; it does no harm when no countdown was ever started.
void PLoginVerifyEditWidget::stopCountdown()
{
    m_countdown = kCountdownSeconds;
    updateFetchButton(true);
    if (m_timer)
        m_timer->stop();
}

void PLoginVerifyEditWidget::slotTimeout()
{
    // The start shows 59 and 59 ticks bring it to 0, which stays on show for one interval. The
    // 60th tick lands here, so at 1000 ms a step the button is blocked for 60 seconds.
    if (m_countdown <= 0) {
        m_countdown = kCountdownSeconds;
        countdownTimer()->stop();
        updateFetchButton(true);
        return;
    }
    updateFetchButton(false);
}

// No countdown starts here, so an owner that refuses the request does not cost the user the wait.
void PLoginVerifyEditWidget::slotFetchMsgCode()
{
    emit sigFetchMsgCode();
}

// Shared by both text slots. Typing fires both signals of the edit, so sigTextChanged goes out
// twice for one keystroke.
void PLoginVerifyEditWidget::showTextState()
{
    m_clearBtn->setVisible(!m_lineEdit->text().isEmpty());
    emit sigTextChanged(m_lineEdit->text());
}

void PLoginVerifyEditWidget::slotTextChanged(QString txt)
{
    Q_UNUSED(txt)
    showTextState();
}

void PLoginVerifyEditWidget::slotTextEdited(QString txt)
{
    Q_UNUSED(txt)
    showTextState();
}

void PLoginVerifyEditWidget::slotClearBtnClicked()
{
    m_lineEdit->clear();
    emit sigTextChanged(m_lineEdit->text());
}

void PLoginVerifyEditWidget::setFocusState(const QString& state)
{
    m_lineEdit->setProperty("state", state);
    setProperty("state", state);
    // A changed dynamic property does not restyle a widget by itself; style rules on "state" are
    // looked up again when it is polished.
    m_lineEdit->style()->unpolish(m_lineEdit);
    m_lineEdit->style()->polish(m_lineEdit);
}

void PLoginVerifyEditWidget::slotLineEditFocusIn()
{
    setFocusState(QStringLiteral("active"));
    emit sigFocusIn();
}

void PLoginVerifyEditWidget::slotLineEditFocusOut()
{
    // Focus that moves to the clear button still counts as being in the field: the state stays
    // "active" and no sigFocusOut is sent.
    if (m_clearBtn->hasFocus())
        return;
    setFocusState(QStringLiteral("normal"));
    emit sigFocusOut();
}
