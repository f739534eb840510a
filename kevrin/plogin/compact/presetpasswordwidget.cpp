/*
 * Collects a phone, a text-message code and a new password typed twice, and sends them to the
 * server as a reset request. The constructor builds the layout first and then wires it: text
 * changes switch the two buttons, the code field asks for a message, and the reset button checks
 * the passwords before sending. Replies come back from the page's own LoginHttpHelper. A success
 * leaves through sigBack2Login with the phone, while local problems, network errors and server
 * refusals end in showTip.
 */
#include "kevrin/plogin/compact/presetpasswordwidget.h"

#include "base/logfront.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/ploginpageparts.h"
#include "kevrin/plogin/compact/plogintabwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Both helpers are children of the page and are deleted with it. As the page has a LoginHttpHelper
// of its own, the reset signals it hears belong to requests it sent itself.
PResetPasswordWidget::PResetPasswordWidget(QWidget* parent)
    : QWidget(parent)
    , m_loginHelper(new VX::LoginHttpHelper(this))
    , m_verifyHelper(new VX::VerifyHttpHelper(this))
{
    // Must come first: the field, label and button pointers used below are null until setupUi has
    // created the widgets.
    setupUi();

    m_tab->setTabType(PLoginTabWidget::ResetPwdTab);
    m_code->setObjectName(QStringLiteral("PLoginVerifyEditWidget"));
    m_newPwdLabel->setText(VX::loginText("IDS_NEW_PASSWORD"));
    m_phone->setType(PLoginEditWidget::PhoneType);
    m_newPwd->setType(PLoginEditWidget::PlainPasswordType);
    m_repeatPwd->setType(PLoginEditWidget::PlainPasswordType);
    m_newPwd->lineEdit()->setPlaceholderText(VX::loginText("IDS_INPUT_NEW_PASSWORD"));
    m_repeatPwd->lineEdit()->setPlaceholderText(VX::loginText("IDS_CONFIRM_NEW_PASSWORD"));
    m_visibleBtn->setCheckable(true);
    m_visibleBtn->setCursor(Qt::PointingHandCursor);
    m_tip->setText(VX::newPasswordTip());
    // Stays hidden until showTip reports an error.
    m_errIcon->hide();
    m_errIcon->setFixedSize(12, 12);
    // QLineEdit cuts typed or pasted text at this length, so a user meets the upper limit while
    // typing. Too short a text can only be caught later, by passwordProblem.
    m_newPwd->lineEdit()->setMaxLength(kMaxPasswordLength);
    m_repeatPwd->lineEdit()->setMaxLength(kMaxPasswordLength);
    m_resetBtn->setObjectName(QStringLiteral("PBtnResetPwd"));
    m_resetBtn->setText(VX::loginText("IDS_RESET"));
    // The fields start empty, so the button starts disabled. slotTextChanged enables it once the
    // input is complete.
    m_resetBtn->setEnabled(false);
    // setupUi fixed the width at 375 by giving it equal minimum and maximum. These two calls lift
    // that limit so the page can follow the width of its container; the height stays between 434
    // and 494.
    setMinimumWidth(0);
    setMaximumWidth(65535);

    connect(m_resetBtn, &QPushButton::clicked, this, &PResetPasswordWidget::slotResetPwdBtnClicked);
    connect(m_loginHelper, &VX::LoginHttpHelper::signalResetPwdNetworkError, this,
            &PResetPasswordWidget::slotResetPwdNetError);
    connect(m_loginHelper, &VX::LoginHttpHelper::signalResetPwdResponse, this,
            &PResetPasswordWidget::slotResetPwdResponse);
    // When a code request fails, the first callback stops the countdown in the code field and the
    // second puts the reason in the tip row as an error.
    VX::routeCodeRequestFailures(
        m_verifyHelper, this, [this]() { m_code->stopCountdown(); },
        [this](const QString& text) { showTip(text, true); }, false);
    // A checkable button has already changed state when clicked arrives, so isChecked gives the
    // new state: checked shows plain text, unchecked hides it. Both password fields switch
    // together, so that they can be compared by eye.
    connect(m_visibleBtn, &QPushButton::clicked, this, [this]() {
        const QLineEdit::EchoMode mode = m_visibleBtn->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
        m_newPwd->lineEdit()->setEchoMode(mode);
        m_repeatPwd->lineEdit()->setEchoMode(mode);
    });
    connect(m_code, &PLoginVerifyEditWidget::sigFetchMsgCode, this, &PResetPasswordWidget::slotFetchMsgCode);
    // The phone has a slot of its own because it decides whether a code may be requested. The
    // other three fields share one slot that works on the reset button.
    connect(m_phone, &PLoginEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotAccountTextChanged);
    connect(m_code, &PLoginVerifyEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotTextChanged);
    connect(m_newPwd, &PLoginEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotTextChanged);
    connect(m_repeatPwd, &PLoginEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotTextChanged);
}

// Builds the rows from top to bottom, with fixed heights and explicit gaps between them. Texts,
// field types and connections are left to the constructor, which relies on each widget made here.
void PResetPasswordWidget::setupUi()
{
    setObjectName(QStringLiteral("PResetPasswordWidget"));
    resize(375, 470);
    setMinimumSize(375, 434);
    setMaximumSize(375, 494);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QVBoxLayout* layout = PLoginPage::createColumn(this);

    layout->addSpacing(32);
    m_tab = new PLoginTabWidget(this);
    PLoginPage::addFixedRow(layout, m_tab, QStringLiteral("widgetTab"), 28);
    layout->addSpacing(20);

    m_phone = new PLoginEditWidget(this);
    PLoginPage::addFixedRow(layout, m_phone, QStringLiteral("widgetPhone"), 58);

    m_code = new PLoginVerifyEditWidget(this);
    PLoginPage::addFixedRow(layout, m_code, QStringLiteral("widgetVerify"), 58);
    layout->addSpacing(26);

    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(0);
    m_newPwdLabel = new QLabel(this);
    m_newPwdLabel->setObjectName(QStringLiteral("labelNewPwd"));
    m_newPwdLabel->setFixedWidth(48);
    labelRow->addWidget(m_newPwdLabel);
    labelRow->addStretch();
    m_visibleBtn = new QPushButton(this);
    m_visibleBtn->setObjectName(QStringLiteral("pushButtonVisible"));
    m_visibleBtn->setFixedSize(20, 20);
    labelRow->addWidget(m_visibleBtn);
    layout->addLayout(labelRow);

    m_newPwd = new PLoginEditWidget(this);
    PLoginPage::addFixedRow(layout, m_newPwd, QStringLiteral("widgetPwdNew"), 58);

    m_repeatPwd = new PLoginEditWidget(this);
    PLoginPage::addFixedRow(layout, m_repeatPwd, QStringLiteral("widgetPwdNew2"), 58);
    layout->addSpacing(6);

    // The stretch comes before the icon and the text, so both are pushed to the right edge and the
    // text grows to the left.
    auto* tipRow = new QHBoxLayout;
    tipRow->setSpacing(2);
    tipRow->addStretch();
    m_errIcon = new QLabel(this);
    m_errIcon->setObjectName(QStringLiteral("labelErrIcon"));
    tipRow->addWidget(m_errIcon);
    m_tip = new QLabel(this);
    m_tip->setObjectName(QStringLiteral("labelPwdTip"));
    tipRow->addWidget(m_tip);
    layout->addLayout(tipRow);
    layout->addSpacing(24);

    m_resetBtn = new QPushButton(this);
    PLoginPage::addFixedRow(layout, m_resetBtn, QStringLiteral("btnResetPwd"), 44);
    layout->addStretch();
}

QString PResetPasswordWidget::account() const
{
    return m_phone->textWithoutWhitespace();
}

void PResetPasswordWidget::setAccount(const QString& account)
{
    m_phone->setAccount(account);
}

// Only an error turns on the icon and the red colour; the text is replaced in both cases.
void PResetPasswordWidget::showTip(const QString& text, bool isError)
{
    if (isError) {
        m_errIcon->show();
        m_tip->setStyleSheet(QStringLiteral("color:#F14242"));
    }
    m_tip->setText(text);
}

// Compares the two entries first, so a mismatch is reported even when the password would also be
// refused for its content. With "abc" and "abd" the user reads that they differ, not that they are
// too short. The second text has the minimum and maximum length filled in, in that order.
QString PResetPasswordWidget::passwordProblem(const QString& newPwd, const QString& again)
{
    if (newPwd != again)
        return VX::loginText("IDS_NEW_PASSWORD_NOT_SAME");
    if (!VX::newPasswordAcceptable(newPwd))
        return VX::loginText("IDS_PASSWORD_ERR_TIP").arg(kMinPasswordLength).arg(kMaxPasswordLength);
    return QString();
}

// The argument is ignored and the field is read again through account(), which strips whitespace.
// A phone field holding only blanks therefore counts as empty and code requests stay off.
void PResetPasswordWidget::slotAccountTextChanged(QString txt)
{
    Q_UNUSED(txt)
    m_code->setFetchEnabled(!account().isEmpty());
}

// Enables the button only when all four inputs have content. Phone and passwords are tested with
// blanks removed, the code as it was typed.
void PResetPasswordWidget::slotTextChanged(QString txt)
{
    Q_UNUSED(txt)
    m_resetBtn->setEnabled(!account().isEmpty() && !m_code->lineEdit()->text().isEmpty()
                           && !m_newPwd->textWithoutBlanks().isEmpty()
                           && !m_repeatPwd->textWithoutBlanks().isEmpty());
}

// Checks the phone locally first, so a malformed one costs no request and starts no countdown. The
// last argument marks the message as one for a password reset, where the login page uses
// MsgCodeForLogin.
void PResetPasswordWidget::slotFetchMsgCode()
{
    const QString phone = account();
    const QString problem = PLoginPage::phoneProblem(phone);
    if (!problem.isEmpty()) {
        showTip(problem, true);
        return;
    }
    PLoginPage::requestCode(m_verifyHelper, this, m_code, phone, VX::MsgCodeForResetPassword);
}

// Blanks are removed before the check, and the same cleaned text is then digested. "ab c" and
// "abc" thus count as equal, and the digest sent is that of "abc".
void PResetPasswordWidget::slotResetPwdBtnClicked()
{
    const QString newPwd = m_newPwd->textWithoutBlanks();
    const QString again = m_repeatPwd->textWithoutBlanks();
    const QString problem = passwordProblem(newPwd, again);
    if (!problem.isEmpty()) {
        showTip(problem, true);
        return;
    }
    // The helper sends this argument unchanged, so the digest has to be made here; the plain
    // password does not go into the request.
    m_loginHelper->resetPassword(account(), m_code->lineEdit()->text(), VX::passwordDigest(newPwd));
}

// The transport's code and message go to the log only; the user gets one general network text.
void PResetPasswordWidget::slotResetPwdNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    showTip(VX::loginText("IDS_NET_ERROR"), true);
}

// Reached for each answered request, refused ones included. Only code 0 counts as success and
// leaves the page; for other codes the user stays here with the server's reason and can correct
// the input.
void PResetPasswordWidget::slotResetPwdResponse(VX::CommonResponse commonRsp)
{
    if (commonRsp.code == 0) {
        emit sigBack2Login(account(), true);
        return;
    }
    showTip(VX::serverErrorText(commonRsp.code, commonRsp.msg), true);
}
