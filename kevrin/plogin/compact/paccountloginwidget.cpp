#include "kevrin/plogin/compact/paccountloginwidget.h"

#include "base/locale.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/plogintabwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString uiText(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

PAccountLoginWidget::PAccountLoginWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUi();

    m_tab->setTabType(PLoginTabWidget::AccountTab);
    m_phone->setType(PLoginEditWidget::PhoneType);
    m_password->setType(PLoginEditWidget::PasswordType);
    m_loginBtn->setText(uiText("IDS_LOGIN"));
    m_loginBtn->setObjectName(QStringLiteral("PBtnAccLogin"));
    m_loginBtn->setEnabled(false);
    m_loginBtn->setFlat(true);
    m_resetBtn->setObjectName(QStringLiteral("PBtnToResetPwd"));
    m_resetBtn->setText(uiText("IDS_RESET_PASSWORD"));
    m_resetBtn->setCursor(Qt::PointingHandCursor);
    m_errDetail->hide();
    m_errIcon->hide();
    m_errIcon->setFixedSize(12, 12);
    m_tab->setMinimumWidth(0);
    m_tab->setMaximumWidth(65535);
    m_password->setFixedHeight(58);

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
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(30, 0, 30, 0);

    layout->addSpacing(36);
    m_tab = new PLoginTabWidget(this);
    m_tab->setObjectName(QStringLiteral("widgetTab"));
    m_tab->setFixedSize(315, 28);
    layout->addWidget(m_tab);
    layout->addSpacing(48);

    m_phone = new PLoginEditWidget(this);
    m_phone->setObjectName(QStringLiteral("widgetAcc"));
    m_phone->setMinimumHeight(58);
    m_phone->setMaximumHeight(58);
    layout->addWidget(m_phone);

    m_password = new PLoginEditWidget(this);
    m_password->setObjectName(QStringLiteral("widgetPwd"));
    m_password->setMinimumHeight(58);
    m_password->setMaximumHeight(58);
    layout->addWidget(m_password);
    layout->addSpacing(10);

    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(2);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addStretch();
    m_errIcon = new QLabel(this);
    m_errIcon->setObjectName(QStringLiteral("labelErrIcon"));
    m_errIcon->setFixedSize(12, 12);
    errorRow->addWidget(m_errIcon);
    m_errDetail = new QLabel(this);
    m_errDetail->setObjectName(QStringLiteral("labelErrorDetail"));
    errorRow->addWidget(m_errDetail);
    layout->addLayout(errorRow);

    layout->addItem(new QSpacerItem(20, 80, QSizePolicy::Minimum, QSizePolicy::Preferred));

    m_loginBtn = new QPushButton(this);
    m_loginBtn->setObjectName(QStringLiteral("btnAccLogin"));
    m_loginBtn->setFixedHeight(44);
    layout->addWidget(m_loginBtn);
    layout->addSpacing(20);

    m_resetBtn = new QPushButton(this);
    m_resetBtn->setObjectName(QStringLiteral("btnResetPwd"));
    layout->addWidget(m_resetBtn);
    layout->addStretch();
}

QString PAccountLoginWidget::account() const
{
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
    m_loginBtn->setText(uiText("IDS_LOGINNING"));
    setEnabled(false);
}

void PAccountLoginWidget::resetLoginButton()
{
    m_loginBtn->setText(uiText("IDS_LOGIN"));
    setEnabled(true);
}

void PAccountLoginWidget::showError(const QString& text)
{
    m_errDetail->setText(text);
    m_errDetail->show();
    m_errIcon->show();
}

bool PAccountLoginWidget::bothFieldsFilled() const
{
    return !m_phone->textWithoutBlanks().isEmpty() && !m_password->textWithoutBlanks().isEmpty();
}

void PAccountLoginWidget::slotTextChanged(QString txt)
{
    if (txt.isEmpty()) {
        m_loginBtn->setEnabled(false);
        return;
    }
    if (bothFieldsFilled())
        m_loginBtn->setEnabled(true);
}

void PAccountLoginWidget::slotResetPassword()
{
    emit sigResetPwd(account());
}

void PAccountLoginWidget::slotStartLogin()
{
    if (bothFieldsFilled())
        emit sigLoginStart();
}
