/*
 * Turns the base form into the code page by supplying a code field and requesting codes through
 * its own helper. A click on the fetch button leads to slotFetchMsgCode(), which checks the phone,
 * starts the countdown and sends the request. initUi() must run before that, since it creates the
 * fields.
 */
#include "kevrin/loginwindow/loginverifywidget.h"

#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QLabel>
#include <QRegExpValidator>
#include <QPushButton>

namespace VX {

LoginVerifyWidget::LoginVerifyWidget(QWidget* parent)
    : LoginBodyWidget(parent)
    , m_verifyHelper(new VerifyHttpHelper(this))
{
    connect(m_verifyHelper, &VerifyHttpHelper::fetchMsgCodeSucceed, this, &LoginVerifyWidget::fetchMsgCodeSucceed);
    // The callbacks look the field up when they run; here m_secondEdit is still null.
    routeCodeRequestFailures(
        m_verifyHelper, this, [this]() { codeField()->stopCountdown(); },
        [this](const QString& text) { ToastWidget::showToast(this, text, kLoginToastMs); }, true);
}

LoginEditWidget* LoginVerifyWidget::createSecondEdit()
{
    auto* field = new LoginVerifyEditWidget(this);
    connect(field, &LoginVerifyEditWidget::fetchMsgCode, this, &LoginVerifyWidget::slotFetchMsgCode);
    return field;
}

LoginVerifyEditWidget* LoginVerifyWidget::codeField() const
{
    // The cast holds because createSecondEdit() supplies this type.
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
    if (phone.size() != kLoginPhoneLength) {
        ToastWidget::showToast(this, loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"), kLoginToastMs);
        return;
    }
    // Started before the request, so a failure finds a running countdown to stop.
    codeField()->startCountdown();
    codeField()->edit()->setFocus();
    m_verifyHelper->fetchMsgCode(phone, MsgCodeForLogin);
}

void LoginVerifyWidget::slotAccountTextChanged(const QString& txt)
{
    // A phone of nothing but blanks counts as empty.
    codeField()->setFetchEnabled(!stripBlanks(txt).isEmpty());
}

} // namespace VX
