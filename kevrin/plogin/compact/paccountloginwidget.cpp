/*
 * Builds the phone and password page, keeps its login button in step with the two fields and turns
 * user actions into signals. A click or the Enter key in either field ends in slotStartLogin,
 * which only announces the login. Whoever handles it reads account and password, and drives the
 * page through setLoggingIn, resetLoginButton and showError.
 */
#include "kevrin/plogin/compact/paccountloginwidget.h"

#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/ploginpageparts.h"
#include "kevrin/plogin/compact/plogintabwidget.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PAccountLoginWidget::PAccountLoginWidget(QWidget* parent)
    : QWidget(parent)
{
    // Creates the child widgets that all the lines below use, so it has to run first.
    setupUi();

    m_tab->setTabType(PLoginTabWidget::AccountTab);
    m_phone->setType(PLoginEditWidget::PhoneType);
    m_password->setType(PLoginEditWidget::PasswordType);
    m_loginBtn->setText(VX::loginText("IDS_LOGIN"));
    m_loginBtn->setObjectName(QStringLiteral("PBtnAccLogin"));
    // Both fields start empty; slotTextChanged hands the button's later state to followFields.
    m_loginBtn->setEnabled(false);
    m_loginBtn->setFlat(true);
    // Replaces the name given in setupUi; style rules and lookups by name must use this one.
    m_resetBtn->setObjectName(QStringLiteral("PBtnToResetPwd"));
    m_resetBtn->setText(VX::loginText("IDS_RESET_PASSWORD"));
    m_resetBtn->setCursor(Qt::PointingHandCursor);
    // Lifts the fixed width of 315 set in setupUi, so the layout can stretch the tab; the fixed
    // height of 28 stays.
    m_tab->setMinimumWidth(0);
    m_tab->setMaximumWidth(65535);

    connect(m_tab, &PLoginTabWidget::sigChangeLoginTab, this, &PAccountLoginWidget::sigChange2VerifyLogin);
    connect(m_phone->lineEdit(), &QLineEdit::textChanged, this, &PAccountLoginWidget::slotTextChanged);
    connect(m_password->lineEdit(), &QLineEdit::textChanged, this, &PAccountLoginWidget::slotTextChanged);
    connect(m_loginBtn, &QPushButton::clicked, this, &PAccountLoginWidget::slotStartLogin);
    connect(m_phone->lineEdit(), &PLoginEdit::enterKeyPress, this, &PAccountLoginWidget::slotStartLogin);
    connect(m_password->lineEdit(), &PLoginEdit::enterKeyPress, this, &PAccountLoginWidget::slotStartLogin);
    connect(m_resetBtn, &QPushButton::clicked, this, &PAccountLoginWidget::slotResetPassword);
}

void PAccountLoginWidget::setupUi()
{
    setObjectName(QStringLiteral("PAccountLoginWidget"));
    resize(375, 455);
    QVBoxLayout* layout = PLoginPage::createColumn(this);

    layout->addSpacing(36);
    m_tab = new PLoginTabWidget(this);
    m_tab->setObjectName(QStringLiteral("widgetTab"));
    m_tab->setFixedSize(315, 28);
    layout->addWidget(m_tab);
    layout->addSpacing(48);

    m_phone = new PLoginEditWidget(this);
    PLoginPage::addFixedRow(layout, m_phone, QStringLiteral("widgetAcc"), 58);

    m_password = new PLoginEditWidget(this);
    PLoginPage::addFixedRow(layout, m_password, QStringLiteral("widgetPwd"), 58);
    layout->addSpacing(10);

    // The error icon and label are handed over here; showError needs both later.
    layout->addLayout(PLoginPage::createErrorRow(this, m_errIcon, m_errDetail));

    layout->addItem(new QSpacerItem(20, 80, QSizePolicy::Minimum, QSizePolicy::Preferred));

    m_loginBtn = new QPushButton(this);
    PLoginPage::addFixedRow(layout, m_loginBtn, QStringLiteral("btnAccLogin"), 44);
    layout->addSpacing(20);

    m_resetBtn = new QPushButton(this);
    m_resetBtn->setObjectName(QStringLiteral("btnResetPwd"));
    layout->addWidget(m_resetBtn);
    layout->addStretch();
}

QString PAccountLoginWidget::account() const
{
    // Whitespace is taken out here, so callers get the cleaned number whatever the field displays.
    return m_phone->textWithoutWhitespace();
}

QString PAccountLoginWidget::password() const
{
    return m_password->lineEdit()->text();
}

void PAccountLoginWidget::setAccount(const QString& account)
{
    m_phone->setAccount(account);
}

void PAccountLoginWidget::setLoggingIn()
{
    // Nothing in this class ends the logging-in look by itself; the caller must call
    // resetLoginButton when the attempt is over.
    PLoginPage::setLoggingIn(this, m_loginBtn, true);
}

void PAccountLoginWidget::resetLoginButton()
{
    PLoginPage::setLoggingIn(this, m_loginBtn, false);
}

void PAccountLoginWidget::showError(const QString& text)
{
    PLoginPage::showError(m_errIcon, m_errDetail, text);
}

bool PAccountLoginWidget::bothFieldsFilled() const
{
    // Blanks are left out for this test only; password still returns them.
    return !m_phone->textWithoutBlanks().isEmpty() && !m_password->textWithoutBlanks().isEmpty();
}

void PAccountLoginWidget::slotTextChanged(QString txt)
{
    PLoginPage::followFields(m_loginBtn, txt, bothFieldsFilled());
}

void PAccountLoginWidget::slotResetPassword()
{
    // Sent even when the phone field is empty, so the receiver must accept an empty account.
    emit sigResetPwd(account());
}

void PAccountLoginWidget::slotStartLogin()
{
    // Enter reaches this slot without going through the button, so a disabled button alone would
    // not stop an incomplete login.
    if (bothFieldsFilled())
        emit sigLoginStart();
}
