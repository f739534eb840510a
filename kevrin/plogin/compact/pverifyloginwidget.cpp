#include "kevrin/plogin/compact/pverifyloginwidget.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/verifyhttphelper.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/plogintabwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPhoneLength = 11;
constexpr int kToastMs = 3000;

QString uiText(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

PVerifyLoginWidget::PVerifyLoginWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUi();

    m_loginBtn->setObjectName(QStringLiteral("PBtnVerifyLogin"));
    m_code->setObjectName(QStringLiteral("PLoginVerifyEditWidget"));
    m_tab->setTabType(PLoginTabWidget::VerifyTab);
    m_tip->setText(uiText("IDS_SIGN_IN_TIP"));
    m_phone->setType(PLoginEditWidget::PhoneType);
    if (m_phone->textWithoutWhitespace().isEmpty())
        m_code->setFetchEnabled(false);
    m_errDetail->hide();
    m_errIcon->hide();
    m_errIcon->setFixedSize(12, 12);
    m_loginBtn->setText(uiText("IDS_LOGIN"));
    m_loginBtn->setEnabled(false);

    connect(m_phone, &PLoginEditWidget::sigTextChanged, this, &PVerifyLoginWidget::slotAccountTextChanged);
    connect(m_code, &PLoginVerifyEditWidget::sigFetchMsgCode, this, &PVerifyLoginWidget::slotFetchMsgCode);
    connect(m_code, &PLoginVerifyEditWidget::sigFocusIn, this, &PVerifyLoginWidget::slotWidgetVerifyFocusIn);
    connect(m_code, &PLoginVerifyEditWidget::sigFocusOut, this, &PVerifyLoginWidget::slotWidgetVerifyFocusOut);
    connect(m_code, &PLoginVerifyEditWidget::sigTextChanged, this, &PVerifyLoginWidget::slotVerifyTextChanged);
    connect(m_tab, &PLoginTabWidget::sigChangeLoginTab, this, &PVerifyLoginWidget::sigChange2AccLogin);
    connect(m_loginBtn, &QPushButton::clicked, this, &PVerifyLoginWidget::slotStartLogin);
    connect(m_phone->lineEdit(), &PLoginEdit::enterKeyPress, this, &PVerifyLoginWidget::slotStartLogin);
    connect(m_code->lineEdit(), &PLoginEdit::enterKeyPress, this, &PVerifyLoginWidget::slotStartLogin);
}

void PVerifyLoginWidget::setupUi()
{
    setObjectName(QStringLiteral("PVerifyLoginWidget"));
    resize(375, 454);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(30, 0, 30, 0);

    layout->addSpacing(36);
    m_tab = new PLoginTabWidget(this);
    m_tab->setObjectName(QStringLiteral("widgetTab"));
    m_tab->setFixedHeight(28);
    layout->addWidget(m_tab);
    layout->addSpacing(10);

    m_tip = new QLabel(this);
    m_tip->setObjectName(QStringLiteral("labelSignInTip"));
    m_tip->setFixedHeight(12);
    layout->addWidget(m_tip);
    layout->addSpacing(26);

    m_phone = new PLoginEditWidget(this);
    m_phone->setObjectName(QStringLiteral("widgetPhone"));
    m_phone->setFixedHeight(58);
    layout->addWidget(m_phone);

    m_code = new PLoginVerifyEditWidget(this);
    m_code->setObjectName(QStringLiteral("widgetVerify"));
    m_code->setFixedHeight(58);
    layout->addWidget(m_code);
    layout->addSpacing(10);

    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(2);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addStretch();
    m_errIcon = new QLabel(this);
    m_errIcon->setObjectName(QStringLiteral("labelErrIcon"));
    errorRow->addWidget(m_errIcon);
    m_errDetail = new QLabel(this);
    m_errDetail->setObjectName(QStringLiteral("labelErrorDetail"));
    errorRow->addWidget(m_errDetail);
    layout->addLayout(errorRow);
    layout->addSpacing(80);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_loginBtn = new QPushButton(this);
    m_loginBtn->setObjectName(QStringLiteral("btnVerifyLogin"));
    m_loginBtn->setFixedHeight(44);
    buttonRow->addWidget(m_loginBtn);
    layout->addLayout(buttonRow);
    layout->addStretch();
}

QString PVerifyLoginWidget::account() const
{
    return m_phone->textWithoutWhitespace();
}

QString PVerifyLoginWidget::code() const
{
    return m_code->lineEdit()->text();
}

void PVerifyLoginWidget::setAccount(const QString& account)
{
    m_phone->setAccount(account);
}

void PVerifyLoginWidget::setLoggingIn()
{
    m_loginBtn->setText(uiText("IDS_LOGINNING"));
    setEnabled(false);
}

void PVerifyLoginWidget::resetLoginButton()
{
    m_loginBtn->setText(uiText("IDS_LOGIN"));
    setEnabled(true);
}

void PVerifyLoginWidget::showError(const QString& text)
{
    m_errDetail->setText(text);
    m_errDetail->show();
    m_errIcon->show();
}

bool PVerifyLoginWidget::bothFieldsFilled() const
{
    return !m_phone->textWithoutBlanks().isEmpty() && !code().isEmpty();
}

void PVerifyLoginWidget::slotAccountTextChanged(QString txt)
{
    m_code->setFetchEnabled(!m_phone->textWithoutBlanks().isEmpty());
    slotVerifyTextChanged(txt);
}

void PVerifyLoginWidget::slotVerifyTextChanged(QString txt)
{
    if (txt.isEmpty()) {
        m_loginBtn->setEnabled(false);
        return;
    }
    if (bothFieldsFilled())
        m_loginBtn->setEnabled(true);
}

void PVerifyLoginWidget::slotWidgetVerifyFocusIn()
{
    m_code->setStyleSheet(QStringLiteral("QFrame#PLoginVerifyEditWidget{border-bottom : 1px solid #03B5AD;}"));
}

void PVerifyLoginWidget::slotWidgetVerifyFocusOut()
{
    m_code->setStyleSheet(QStringLiteral("QFrame#PLoginVerifyEditWidget{border-bottom : 1px solid #CCCCCC;}"));
}

void PVerifyLoginWidget::slotStartLogin()
{
    if (bothFieldsFilled())
        emit sigLoginStart();
}

void PVerifyLoginWidget::slotFetchMsgCode()
{
    const QString phone = m_phone->textWithoutBlanks();
    if (phone.size() != kPhoneLength) {
        showError(uiText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"));
        return;
    }
    m_code->startCountdown();
    if (!m_verifyHelper) {
        m_verifyHelper = new VX::VerifyHttpHelper(this);
        connect(m_verifyHelper, &VX::VerifyHttpHelper::fetchMsgCodeRejected, this, [this](const QString& detail) {
            m_code->stopCountdown();
            showError(detail + QLatin1Char(',') + uiText("IDS_PLEASE_CHECK_PHONE_NUMBER"));
        });
        connect(m_verifyHelper, &VX::VerifyHttpHelper::fetchMsgCodeWaitAmonment, this, [this](const QString& detail) {
            m_code->stopCountdown();
            showError(detail);
        });
        connect(m_verifyHelper, &VX::VerifyHttpHelper::fetchMsgCodeNetError, this,
                [this](int, const QString&) { showError(uiText("IDS_FETCH_MSG_CODE_NET_ERROR")); });
    }
    m_verifyHelper->fetchMsgCode(phone, VX::MsgCodeForLogin);
    VX::ToastWidget::showToast(this, uiText("IDS_FETCHING_MSG_CODE"), kToastMs);
}
