#include "kevrin/loginwindow/loginverifywidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/verifyhttphelper.h"
#include "kevrin/loginwindow/loginedit.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"

#include <QLabel>
#include <QRegExpValidator>
#include <QPushButton>

namespace VX {

namespace {

constexpr int kPhoneLength = 11;
constexpr int kToastMs = 3000;

QString uiText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

LoginVerifyWidget::LoginVerifyWidget(QWidget* parent)
    : LoginBodyWidget(parent)
    , m_verifyHelper(new VerifyHttpHelper(this))
{
    connect(m_verifyHelper, &VerifyHttpHelper::fetchMsgCodeSucceed, this, &LoginVerifyWidget::fetchMsgCodeSucceed);
    connect(m_verifyHelper, &VerifyHttpHelper::fetchMsgCodeRejected, this, &LoginVerifyWidget::onCodeRejected);
    connect(m_verifyHelper, &VerifyHttpHelper::fetchMsgCodeWaitAmonment, this, &LoginVerifyWidget::onCodeWait);
    connect(m_verifyHelper, &VerifyHttpHelper::fetchMsgCodeNetError, this, &LoginVerifyWidget::onCodeNetError);
}

LoginEditWidget* LoginVerifyWidget::createSecondEdit()
{
    auto* field = new LoginVerifyEditWidget(this);
    connect(field, &LoginVerifyEditWidget::fetchMsgCode, this, &LoginVerifyWidget::slotFetchMsgCode);
    return field;
}

LoginVerifyEditWidget* LoginVerifyWidget::codeField() const
{
    return static_cast<LoginVerifyEditWidget*>(m_secondEdit);
}

void LoginVerifyWidget::initUi()
{
    LoginBodyWidget::initUi();
    connect(m_phoneEdit, &LoginEditWidget::textChanged, this, &LoginVerifyWidget::slotAccountTextChanged);
    m_secondEdit->edit()->setValidator(makeCodeValidator(m_secondEdit));
    m_tipLabel->show();
    m_resetPwdBtn->hide();
}

void LoginVerifyWidget::slotFetchMsgCode()
{
    const QString phone = account();
    if (phone.size() != kPhoneLength) {
        ToastWidget::showToast(this, uiText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"), kToastMs);
        return;
    }
    codeField()->startCountdown();
    codeField()->edit()->setFocus();
    m_verifyHelper->fetchMsgCode(phone, MsgCodeForLogin);
}

void LoginVerifyWidget::slotAccountTextChanged(const QString& txt)
{
    codeField()->setFetchEnabled(!stripBlanks(txt).isEmpty());
}

void LoginVerifyWidget::onCodeRejected(const QString& detail)
{
    codeField()->stopCountdown();
    ToastWidget::showToast(this, detail + QLatin1Char(',') + uiText("IDS_PLEASE_CHECK_PHONE_NUMBER"), kToastMs);
}

void LoginVerifyWidget::onCodeWait(const QString& detail)
{
    codeField()->stopCountdown();
    ToastWidget::showToast(this, detail, kToastMs);
}

void LoginVerifyWidget::onCodeNetError(int code, const QString& msg)
{
    VXLOG_INFO("code request failed", code, msg);
    ToastWidget::showToast(this, uiText("IDS_FETCH_MSG_CODE_NET_ERROR"), kToastMs);
}

} // namespace VX
