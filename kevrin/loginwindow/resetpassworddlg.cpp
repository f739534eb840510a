/*
 * Runs the password reset as a form with two server requests: one for a text-message code, one
 * that sends phone, code and password digest. Each edit re-evaluates which buttons are usable,
 * while the stricter checks wait for the click. The dialog never closes itself; it reports through
 * signalBack2Login, with true only after the server answered with code 0. Failures show a toast
 * and leave the form as it is, so the user can try again.
 */
#include "kevrin/loginwindow/resetpassworddlg.h"

#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QVBoxLayout>

namespace VX {

ResetPasswordDlg::ResetPasswordDlg(QWidget* parent)
    : ShadowDlg(parent)
    , m_loginHelper(new LoginHttpHelper(this))
    , m_verifyHelper(new VerifyHttpHelper(this))
{
    setObjectName(QStringLiteral("ResetPasswordDlg"));
    setUpLoginDialog(this, 332, 458);
    initUi();
}

QString ResetPasswordDlg::passwordTip() const
{
    return newPasswordTip();
}

void ResetPasswordDlg::initUi()
{
    m_backBtn = new QPushButton(this);
    m_backBtn->setObjectName(QStringLiteral("BackBtn"));
    m_backBtn->setFixedSize(20, 20);
    m_backBtn->setCursor(Qt::PointingHandCursor);

    m_titleLabel = new QLabel(loginText("IDS_RESET_PASSWORD"), this);
    m_titleLabel->setObjectName(QStringLiteral("ResetPwdLabel"));
    m_titleLabel->setFixedSize(96, 24);

    m_phoneEdit = new LoginEditWidget(LoginEditWidget::PhoneKind, this);
    m_phoneEdit->edit()->setValidator(LoginBodyWidget::makePhoneValidator(m_phoneEdit));

    m_codeEdit = new LoginVerifyEditWidget(this);
    m_codeEdit->edit()->setValidator(LoginBodyWidget::makeCodeValidator(m_codeEdit));

    m_newPwdLabel = new QLabel(loginText("IDS_NEW_PASSWORD"), this);
    m_newPwdLabel->setObjectName(QStringLiteral("NewPwdLabel"));
    m_newPwdLabel->setFixedSize(42, 20);

    // The two length limits are filled into the braces of the pattern. A validator treats input
    // that is still too short as intermediate, so typing is possible from the first character;
    // only other characters and excess length are refused.
    const QRegExp pwdPattern(QStringLiteral("^[A-Za-z0-9]{%1,%2}$").arg(kMinPasswordLength).arg(kMaxPasswordLength),
                             Qt::CaseSensitive);
    m_newPwdEdit = new LoginEditWidget(LoginEditWidget::PasswordKind, this);
    m_newPwdEdit->edit()->setPlaceholderText(loginText("IDS_INPUT_NEW_PASSWORD"));
    m_newPwdEdit->edit()->setValidator(new QRegExpValidator(pwdPattern, m_newPwdEdit));

    // Built as a phone field, so the password behaviour is added by hand below: length limit,
    // hidden text and no context menu. Its side button is hidden because visibility follows the
    // first password field.
    m_repeatPwdEdit = new LoginEditWidget(LoginEditWidget::PhoneKind, this);
    m_repeatPwdEdit->edit()->setPlaceholderText(loginText("IDS_INPUT_NEW_PASSWORD"));
    m_repeatPwdEdit->edit()->setValidator(new QRegExpValidator(pwdPattern, m_repeatPwdEdit));
    m_repeatPwdEdit->edit()->setMaxLength(kMaxPasswordLength);
    m_repeatPwdEdit->edit()->setEchoMode(QLineEdit::Password);
    m_repeatPwdEdit->edit()->setContextMenuPolicy(Qt::NoContextMenu);
    m_repeatPwdEdit->sideButton()->hide();

    m_tipLabel = new QLabel(passwordTip(), this);
    m_tipLabel->setObjectName(QStringLiteral("PwdTipLabel"));
    m_tipLabel->setFixedSize(197, 17);

    m_resetBtn = new QPushButton(loginText("IDS_RESET"), this);
    m_resetBtn->setObjectName(QStringLiteral("ResetBtn"));
    m_resetBtn->setFixedSize(222, 36);
    // Starts disabled, as the fields are empty; slotTextChanged enables it.
    m_resetBtn->setEnabled(false);

    auto* backRow = new QVBoxLayout;
    backRow->setContentsMargins(20, 0, 50, 0);
    backRow->addWidget(m_backBtn, 0, Qt::AlignLeft);

    auto* form = new QVBoxLayout;
    form->setContentsMargins(50, 0, 50, 0);
    form->setSpacing(0);
    form->addWidget(m_titleLabel, 0, Qt::AlignLeft);
    form->addWidget(m_phoneEdit);
    form->addWidget(m_codeEdit);
    form->addSpacing(15);
    form->addWidget(m_newPwdLabel, 0, Qt::AlignLeft);
    form->addWidget(m_newPwdEdit);
    form->addWidget(m_repeatPwdEdit);
    form->addWidget(m_tipLabel, 0, Qt::AlignLeft);
    form->addSpacing(15);
    form->addWidget(m_resetBtn);

    auto* outer = new QVBoxLayout(contentFrame());
    outer->setContentsMargins(0, 0, 0, 0);
    // The stretches of 2 and 3 put the form a little above the middle: of 50 spare pixels, 20 go
    // above and 30 below.
    outer->addStretch(2);
    outer->addLayout(backRow);
    outer->addLayout(form);
    outer->addStretch(3);

    connect(m_backBtn, &QPushButton::clicked, this, &ResetPasswordDlg::onBackBtnClicked);
    connect(m_resetBtn, &QPushButton::clicked, this, &ResetPasswordDlg::onResetPwdBtnClicked);
    connect(m_loginHelper, &LoginHttpHelper::signalResetPwdNetworkError, this, &ResetPasswordDlg::slotResetPwdNetError);
    connect(m_loginHelper, &LoginHttpHelper::signalResetPwdResponse, this, &ResetPasswordDlg::slotResetPwdResponse);
    // slotFetchMsgCode starts the countdown before any answer is known, so the failure path gets a
    // callback that stops it, and another that shows the text in this dialog.
    routeCodeRequestFailures(
        m_verifyHelper, this, [this]() { m_codeEdit->stopCountdown(); },
        [this](const QString& text) { ToastWidget::showToast(this, text, kLoginToastMs); }, false);
    // One button drives both password fields. clicked arrives after the checked state has changed,
    // so isChecked() already gives the new state.
    connect(m_newPwdEdit->sideButton(), &QPushButton::clicked, this, [this]() {
        m_repeatPwdEdit->edit()->setEchoMode(m_newPwdEdit->sideButton()->isChecked() ? QLineEdit::Normal
                                                                                    : QLineEdit::Password);
    });
    connect(m_codeEdit, &LoginVerifyEditWidget::fetchMsgCode, this, &ResetPasswordDlg::slotFetchMsgCode);
    // The phone text feeds two slots: this one for the code button, the next for the reset button.
    connect(m_phoneEdit, &LoginEditWidget::textChanged, this, &ResetPasswordDlg::slotAccountTextChanged);
    connect(m_phoneEdit, &LoginEditWidget::textChanged, this, &ResetPasswordDlg::slotTextChanged);
    connect(m_codeEdit, &LoginEditWidget::textChanged, this, &ResetPasswordDlg::slotTextChanged);
    connect(m_newPwdEdit, &LoginEditWidget::textChanged, this, &ResetPasswordDlg::slotTextChanged);
    connect(m_repeatPwdEdit, &LoginEditWidget::textChanged, this, &ResetPasswordDlg::slotTextChanged);
}

// Puts the text in as given; blanks are removed only when account() reads it.
void ResetPasswordDlg::setAccount(const QString& account)
{
    m_phoneEdit->setText(account);
}

QString ResetPasswordDlg::account() const
{
    return LoginBodyWidget::stripBlanks(m_phoneEdit->text());
}

// Hands back the phone text as typed, blanks included, so the login window receives what the user
// saw. False means that no password was changed.
void ResetPasswordDlg::onBackBtnClicked()
{
    emit signalBack2Login(m_phoneEdit->text(), false);
}

// Compares the two entries first, so a mismatch is reported even if the password also breaks the
// length or character rules. Those rules are tested again here because the validator lets a
// password that is too short stand in the field. Only the digest is passed on, not the typed
// password.
void ResetPasswordDlg::onResetPwdBtnClicked()
{
    const QString newPwd = m_newPwdEdit->text();
    if (newPwd != m_repeatPwdEdit->text()) {
        ToastWidget::showToast(this, loginText("IDS_NEW_PASSWORD_NOT_SAME"), kTipToastMs);
        return;
    }
    if (!newPasswordAcceptable(newPwd)) {
        ToastWidget::showToast(this, passwordTip(), kTipToastMs);
        return;
    }
    // The phone goes out trimmed, as with the code request.
    m_loginHelper->resetPassword(account(), m_codeEdit->text(), passwordDigest(newPwd));
}

// Any code other than 0 is a refusal and keeps the dialog open. With code 7 and an empty message
// the text comes from serverErrorText; with a message, that message is shown unchanged.
void ResetPasswordDlg::slotResetPwdResponse(const CommonResponse& response)
{
    if (response.code != 0) {
        // A refusal without a message still says something.
        ToastWidget::showToast(this, response.msg.isEmpty() ? serverErrorText(response.code, response.msg)
                                                            : response.msg,
                               kLoginToastMs);
        return;
    }
    emit signalBack2Login(m_phoneEdit->text(), true);
}

// The code and message go only to the log; the user sees one general network text.
void ResetPasswordDlg::slotResetPwdNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    ToastWidget::showToast(this, loginText("IDS_NET_ERROR"), kLoginToastMs);
}

// The length is measured without blanks, so "12 34" counts as 4 characters. A wrong length returns
// before the countdown starts, which leaves the user free to correct the number and ask again at
// once.
void ResetPasswordDlg::slotFetchMsgCode()
{
    const QString phone = account();
    if (phone.size() != kLoginPhoneLength) {
        ToastWidget::showToast(this, loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"), kLoginToastMs);
        return;
    }
    m_codeEdit->startCountdown();
    m_codeEdit->edit()->setFocus();
    m_verifyHelper->fetchMsgCode(phone, MsgCodeForResetPassword);
}

// One non-blank character is enough to enable the code button; the exact length is checked on the
// click.
void ResetPasswordDlg::slotAccountTextChanged()
{
    m_codeEdit->setFetchEnabled(!account().isEmpty());
}

// Tests only that all four fields hold something. The phone is read through account(), so blanks
// alone count as empty. Whether the passwords match and are acceptable is left to
// onResetPwdBtnClicked, which can explain the problem in a toast.
void ResetPasswordDlg::slotTextChanged()
{
    m_resetBtn->setEnabled(!account().isEmpty() && !m_codeEdit->text().isEmpty()
                           && !m_newPwdEdit->text().isEmpty() && !m_repeatPwdEdit->text().isEmpty());
}

} // namespace VX
