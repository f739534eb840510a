/*
 * Builds the phone-and-password form and decides when its login button may be pressed. The
 * constructor leaves the fields null, so initUi() has to run once before the other non-static
 * members are used. It takes the second field from the virtual createSecondEdit(), which lets a
 * subclass swap that field while layout and wiring stay here. Typing passes through
 * slotTextChanged() to the button; a click or Enter leaves as loginStart, and the owner brackets
 * its request with setLoggingIn() and resetLoginButton().
 */
#include "kevrin/loginwindow/loginbodywidget.h"

#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginshared/loginshared.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QVBoxLayout>

namespace VX {

LoginBodyWidget::LoginBodyWidget(QWidget* parent)
    : QFrame(parent)
{
}

QString LoginBodyWidget::stripBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Blanks inside the text go too, not just those at the ends: " 12 3" gives "123".
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            out.append(c);
    }
    return out;
}

QRegExpValidator* LoginBodyWidget::makePhoneValidator(QObject* parent)
{
    // Blanks and tabs may surround the digits but not split them; account() removes them later.
    return new QRegExpValidator(QRegExp(QStringLiteral("^[ \t]*[0-9]+[ \t]*$"), Qt::CaseSensitive), parent);
}

QRegExpValidator* LoginBodyWidget::makeCodeValidator(QObject* parent)
{
    return makeLoginCodeValidator(parent);
}

LoginEditWidget* LoginBodyWidget::createSecondEdit()
{
    return new LoginEditWidget(LoginEditWidget::PasswordKind, this);
}

void LoginBodyWidget::initUi()
{
    setObjectName(QStringLiteral("LoginBodyWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 0, 50, 0);
    layout->setSpacing(0);

    m_phoneEdit = new LoginEditWidget(LoginEditWidget::PhoneKind, this);
    m_phoneEdit->edit()->setValidator(makePhoneValidator(m_phoneEdit));

    // Called here and not in the constructor, where a virtual call would not reach the subclass.
    m_secondEdit = createSecondEdit();

    m_tipLabel = new QLabel(loginText("IDS_SIGN_IN_TIP"), this);
    m_tipLabel->setObjectName(QStringLiteral("SignInTipLabel"));
    m_tipLabel->setFixedSize(120, 17);
    m_tipLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stays hidden on the password page; the code page shows it and hides the reset button.
    m_tipLabel->hide();
    auto* tipRow = new QHBoxLayout;
    tipRow->setContentsMargins(0, 0, 0, 0);
    tipRow->addStretch();
    tipRow->addWidget(m_tipLabel);

    m_resetPwdBtn = new QPushButton(loginText("IDS_RESET_PASSWORD"), this);
    m_resetPwdBtn->setFixedSize(63, 17);
    m_resetPwdBtn->setObjectName(QStringLiteral("ResetPwdBtn"));
    m_resetPwdBtn->setCursor(Qt::PointingHandCursor);
    m_resetLayout = new QHBoxLayout;
    m_resetLayout->setContentsMargins(0, 0, 0, 0);
    m_resetLayout->addStretch();
    m_resetLayout->addWidget(m_resetPwdBtn);

    m_loginBtn = new QPushButton(loginText("IDS_LOGIN"), this);
    m_loginBtn->setObjectName(QStringLiteral("CommonBtn1"));
    m_loginBtn->setFixedSize(222, 36);
    m_loginBtn->setEnabled(false);

    layout->addWidget(m_phoneEdit);
    layout->addWidget(m_secondEdit);
    layout->addSpacing(4);
    layout->addLayout(tipRow);
    layout->addLayout(m_resetLayout);
    layout->addSpacing(41);
    layout->addWidget(m_loginBtn);
    layout->addStretch();

    connect(m_phoneEdit->edit(), &QLineEdit::textChanged, this, &LoginBodyWidget::slotTextChanged);
    connect(m_secondEdit->edit(), &QLineEdit::textChanged, this, &LoginBodyWidget::slotTextChanged);
    connect(m_loginBtn, &QPushButton::clicked, this, &LoginBodyWidget::loginStart);
    // Enter raises loginStart even while the button is disabled, so receivers check the button
    // themselves.
    connect(m_phoneEdit->edit(), &LoginEdit::enterKeyPress, this, &LoginBodyWidget::loginStart);
    connect(m_secondEdit->edit(), &LoginEdit::enterKeyPress, this, &LoginBodyWidget::loginStart);
    connect(m_resetPwdBtn, &QPushButton::clicked, this, &LoginBodyWidget::slotResetPassword);
}

// Serves both fields, so txt is whichever one changed. If it is empty the button goes off at once;
// otherwise both must hold text: a phone with no password yet leaves it disabled.
void LoginBodyWidget::slotTextChanged(const QString& txt)
{
    if (txt.isEmpty()) {
        m_loginBtn->setEnabled(false);
        return;
    }
    if (!m_phoneEdit->text().isEmpty() && !m_secondEdit->text().isEmpty())
        m_loginBtn->setEnabled(true);
}

QString LoginBodyWidget::account() const
{
    return stripBlanks(m_phoneEdit->text());
}

QString LoginBodyWidget::password() const
{
    return m_secondEdit->text();
}

void LoginBodyWidget::setAccount(const QString& account)
{
    m_phoneEdit->setText(account);
}

void LoginBodyWidget::setSecondText(const QString& text)
{
    m_secondEdit->setText(text);
}

void LoginBodyWidget::focusFirstEdit()
{
    m_phoneEdit->edit()->setFocus();
    m_loginBtn->setDefault(true);
}

void LoginBodyWidget::setLoggingIn()
{
    m_loginBtn->setText(loginText("IDS_LOGINNING"));
    // Disables the whole page, so loginButton()->isEnabled() is false as well until
    // resetLoginButton().
    setEnabled(false);
}

void LoginBodyWidget::resetLoginButton()
{
    m_loginBtn->setText(loginText("IDS_LOGIN"));
    setEnabled(true);
}

void LoginBodyWidget::slotResetPassword()
{
    // Sent as typed, blanks included, unlike account().
    emit signalResetPwd(m_phoneEdit->text());
}

} // namespace VX
