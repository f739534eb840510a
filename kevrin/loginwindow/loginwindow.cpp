/*
 * Drives sign-in from the update check to the main window. checkUpdate() runs the update check,
 * then the hotfix check; a needed update closes the window, otherwise it is shown and the
 * remembered login is tried. When that does not take over, the user signs in on one of two stacked
 * pages: the page is locked and the shared LoginHttpHelper sends the request. A refusal unlocks
 * the page and forgets the password, while a success stores the login and opens the main window.
 */
#include "kevrin/loginwindow/loginwindow.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/singleapplication.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/loginwindow/autologinwindow.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginverifywidget.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/loginwindow/resetpassworddlg.h"
#include "kevrin/loginshared/updatecheckadapter.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/storedlogin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace VX {

namespace {

// A code login needs more than this many phone characters.
constexpr int kMinCodeLoginPhoneLength = 10;

} // namespace

LoginWindow::LoginWindow(QWidget* parent)
    : ShadowDlg(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    setUpLoginDialog(this, 332, 458);

    m_loginHelper = new LoginHttpHelper(this);
    initUi();
    createConnections();

    if (SingleApplication* single = SingleApplication::instance())
        connect(single, &SingleApplication::messageAvailable, this, &LoginWindow::onAppMessage);

    // A real click rather than setChecked(): it runs the tab's own widening and
    // onVerifyTabClicked(), so it has to follow createConnections().
    m_verifyTab->click();
}

LoginWindow::~LoginWindow()
{
    // The reset dialog is a window of its own, kept only for this window: it goes with it,
    // also when "app_show" brought this window up beside it.
    if (m_resetDlg) {
        m_resetDlg->hide();
        m_resetDlg->deleteLater();
    }
}

ResetPasswordDlg* LoginWindow::resetDialog() const
{
    return m_resetDlg.data();
}

void LoginWindow::initUi()
{
    m_simpleTab = new LoginTabButton(LoginTabButton::SimpleTab, this);
    m_verifyTab = new LoginTabButton(LoginTabButton::VerifyTab, this);

    // Pages start without a parent; insertWidget() hands them to the stack. initUi() is called
    // from outside their constructors since it reaches the virtual createSecondEdit().
    m_loginBodyWidget = new LoginBodyWidget;
    m_loginBodyWidget->initUi();
    m_loginVerifyWidget = new LoginVerifyWidget;
    m_loginVerifyWidget->initUi();

    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->insertWidget(kCodePageIndex, m_loginVerifyWidget);
    m_stackedWidget->insertWidget(kPasswordPageIndex, m_loginBodyWidget);

    auto* splitter = new QLabel(this);
    splitter->setObjectName(QStringLiteral("LoginTabButton_splitter"));

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    tabRow->addSpacing(50);
    tabRow->addWidget(m_verifyTab);
    tabRow->addSpacing(8);
    tabRow->addWidget(splitter);
    tabRow->addSpacing(8);
    tabRow->addWidget(m_simpleTab);
    tabRow->addStretch();

    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(75);
    layout->addLayout(tabRow);
    layout->addSpacing(90);
    layout->addWidget(m_stackedWidget, 0, Qt::AlignHCenter);
}

void LoginWindow::createConnections()
{
    connect(m_loginBodyWidget, &LoginBodyWidget::loginStart, this, &LoginWindow::simpleLogin);
    connect(m_loginVerifyWidget, &LoginBodyWidget::loginStart, this, &LoginWindow::verifyLogin);
    connect(m_loginHelper, &LoginHttpHelper::signal_loginResponse, this, &LoginWindow::slotLoginResponse);
    connect(m_loginHelper, &LoginHttpHelper::signal_loginNetworkError, this, &LoginWindow::slotLoginNetError);
    connect(m_loginHelper, &LoginHttpHelper::signal_verifyCodeLoginResponse, this,
            &LoginWindow::slotVerifyLoginResponse);
    connect(m_loginHelper, &LoginHttpHelper::signal_verifyCodeLoginNetError, this,
            &LoginWindow::slotVerifyLoginNetError);
    connect(m_verifyTab, &QPushButton::clicked, this, &LoginWindow::onVerifyTabClicked);
    connect(m_simpleTab, &QPushButton::clicked, this, &LoginWindow::onSimpleTabClicked);
    connect(m_loginBodyWidget, &LoginBodyWidget::signalResetPwd, this, &LoginWindow::slotResetPassword);
}

// The first check set stays, and the window becomes its parent. It has to come before
// checkUpdate(), which makes an UpdateCheckAdapter when none is set and so takes the place.
void LoginWindow::setUpdateCheck(IUpdateCheck* check)
{
    if (m_updateChecker) {
        VXLOG_WARNING("update check already set, new one refused");
        // A refused check without a parent would have no owner to free it. The one already in use,
        // passed again, must survive.
        if (check && check != m_updateChecker && !check->parent())
            check->deleteLater();
        return;
    }
    m_updateChecker = check;
    if (m_updateChecker)
        m_updateChecker->setParent(this);
}

void LoginWindow::checkUpdate()
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO("", m_updateChecker);
    if (!m_updateChecker)
        m_updateChecker = new UpdateCheckAdapter(this);
    // Unique: a second check must not answer twice.
    connect(m_updateChecker, &IUpdateCheck::sig_checkUpdateSucceed, this, &LoginWindow::slotCheckUpdateSucceed,
            Qt::UniqueConnection);
    connect(m_updateChecker, &IUpdateCheck::sig_checkUpdateFailed, this, &LoginWindow::slotCheckUpdateFailed,
            Qt::UniqueConnection);
    const int env = ServerUrlTable::GetInstance()->GetEnv();
    VXLOG_INFO("", env);
    m_updateChecker->CheckUpdate(env);
}

void LoginWindow::slotCheckUpdateSucceed(bool need_update)
{
    VXLOG_INFO("", need_update);
    if (need_update) {
        // The updater runs; the program ends with this window.
        close();
        return;
    }
    connect(m_updateChecker, &IUpdateCheck::checkHotfixSucceed, this, &LoginWindow::onCheckHotfixSucceed,
            Qt::UniqueConnection);
    connect(m_updateChecker, &IUpdateCheck::checkHotfixFailed, this, &LoginWindow::onCheckHotfixFailed,
            Qt::UniqueConnection);
    m_updateChecker->CheckHotfix();
}

// A failed check does not keep the user out: sign-in goes on without the hotfix check.
void LoginWindow::slotCheckUpdateFailed(int code, const QString& errMsg)
{
    logUpdateCheckFailure(code, errMsg);
    showAndTryAutoLogin();
}

void LoginWindow::onCheckHotfixSucceed(bool needUpdate)
{
    VXLOG_INFO("", needUpdate);
    if (needUpdate) {
        close();
        return;
    }
    showAndTryAutoLogin();
}

void LoginWindow::onCheckHotfixFailed()
{
    VXLOG_INFO("hotfix check failed");
    showAndTryAutoLogin();
}

void LoginWindow::showAndTryAutoLogin()
{
    show();
    activateWindow();
    tryAutoLogin();
}

// Goes as far as the stored login allows: no account leaves the pages untouched, an account alone
// fills the phone on both, and an account with a password hands over to an AutoLoginWindow.
void LoginWindow::tryAutoLogin()
{
    VXLOG_TRACE_FUNC();
    const StoredLogin stored = loadStoredLogin();
    if (stored.account.isEmpty())
        return;
    m_loginBodyWidget->setAccount(stored.account);
    m_loginVerifyWidget->setAccount(stored.account);
    if (stored.password.isEmpty())
        return;
    // No parent, so closing this window leaves it alive; shown before close() so that a window
    // stays on screen.
    auto* autoLogin = new AutoLoginWindow(stored.account, stored.password, stored.flag);
    autoLogin->show();
    autoLogin->startLogin();
    close();
}

// Fills in the stored phone but drops its password, so a later tryAutoLogin() stops at the filled
// pages.
void LoginWindow::showLogoutMessage(const QString& message)
{
    const StoredLogin stored = loadStoredLogin();
    if (!stored.account.isEmpty()) {
        m_loginBodyWidget->setAccount(stored.account);
        m_loginVerifyWidget->setAccount(stored.account);
        forgetPassword(stored.account);
    }
    if (!message.isEmpty())
        ToastWidget::showToast(this, message, kLoginToastMs);
}

LoginBodyWidget* LoginWindow::currentPage() const
{
    return qobject_cast<LoginBodyWidget*>(m_stackedWidget->currentWidget());
}

// Locks the tabs along with the page: unlockPage() works on whatever page is current, so a switch
// during the request would leave the sending page disabled.
void LoginWindow::lockPage()
{
    if (LoginBodyWidget* page = currentPage())
        page->setLoggingIn();
    m_verifyTab->setEnabled(false);
    m_simpleTab->setEnabled(false);
}

void LoginWindow::unlockPage()
{
    if (LoginBodyWidget* page = currentPage())
        page->resetLoginButton();
    m_verifyTab->setEnabled(true);
    m_simpleTab->setEnabled(true);
}

void LoginWindow::onVerifyTabClicked()
{
    // Clicking the open tab has just unchecked it, so both states are set outright.
    m_verifyTab->setChecked(true);
    m_simpleTab->setChecked(false);
    m_stackedWidget->setCurrentWidget(m_loginVerifyWidget);
    m_loginVerifyWidget->focusFirstEdit();
    m_loginVerifyWidget->setAccount(m_loginBodyWidget->account());
    m_simpleTab->setFixedSize(LoginTabButton::kNormalWidth, LoginTabButton::kHeight);
}

void LoginWindow::onSimpleTabClicked()
{
    m_simpleTab->setChecked(true);
    m_verifyTab->setChecked(false);
    m_stackedWidget->setCurrentWidget(m_loginBodyWidget);
    m_loginBodyWidget->focusFirstEdit();
    m_loginBodyWidget->setAccount(m_loginVerifyWidget->account());
    m_verifyTab->setFixedSize(LoginTabButton::kNormalWidth, LoginTabButton::kHeight);
}

// Selects a tab without a click, so it sets the width that a click would have set. A type that is
// neither tab unchecks both and leaves the shown page as it is.
void LoginWindow::onTabClicked(int type)
{
    if (type == LoginTabButton::VerifyTab) {
        m_verifyTab->setFixedSize(LoginTabButton::kCheckedWidth, LoginTabButton::kHeight);
        onVerifyTabClicked();
    } else if (type == LoginTabButton::SimpleTab) {
        m_simpleTab->setFixedSize(LoginTabButton::kCheckedWidth, LoginTabButton::kHeight);
        onSimpleTabClicked();
    } else {
        m_verifyTab->setChecked(false);
        m_simpleTab->setChecked(false);
    }
}

void LoginWindow::slotMinimize()
{
    showMinimized();
}

// Enter also leads here, even with an empty field, hence the button check. A locked page reports
// its button as disabled too, so a second request cannot start while one runs.
void LoginWindow::simpleLogin()
{
    if (!m_loginBodyWidget->loginButton()->isEnabled())
        return;
    lockPage();
    m_loginHelper->Login(LoginData(m_loginBodyWidget->account(), m_loginBodyWidget->password(), false));
}

void LoginWindow::slotLoginResponse(const LoginResponse& response)
{
    if (response.code != 0) {
        VXLOG_INFO("password login refused", response.code, response.msg);
        unlockPage();
        // A refused password must not be tried again by the next automatic login.
        forgetPassword(m_loginBodyWidget->account());
        // No main window to sign out through yet: a sign-out code shows nothing here.
        if (!isLogoutErrorCode(response.code))
            handleResponseError(response.code, this, response.msg);
        return;
    }
    // The page has been locked since the request, so the field still holds the password that was
    // sent.
    rememberLogin(response.phoneno, m_loginBodyWidget->password());
    enterMainWindow(response);
}

void LoginWindow::slotLoginNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    // No verdict on the password came back, so unlike a refusal this leaves the stored one alone.
    unlockPage();
    ToastWidget::showToast(this, loginText("IDS_NET_ERROR"), kLoginToastMs);
}

void LoginWindow::verifyLogin()
{
    // Checked before the button, so Enter on a short phone gets a message even when the code is
    // empty: 10 characters are refused, 11 go on.
    if (m_loginVerifyWidget->account().size() <= kMinCodeLoginPhoneLength) {
        ToastWidget::showToast(this, loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"), kLoginToastMs);
        return;
    }
    if (!m_loginVerifyWidget->loginButton()->isEnabled())
        return;
    lockPage();
    m_loginHelper->LoginWithVerifyCode(
        LoginVerifyData(m_loginVerifyWidget->account(), m_loginVerifyWidget->password()));
}

void LoginWindow::slotVerifyLoginResponse(const VerifyCodeLoginResponse& response)
{
    if (response.code != 0) {
        VXLOG_INFO("code login refused", response.code, response.msg);
        unlockPage();
        // A refusal seldom names the phone; keep the typed one rather than none.
        forgetPassword(response.phoneno.isEmpty() ? m_loginVerifyWidget->account() : response.phoneno);
        handleResponseError(response.code, this, response.msg);
        return;
    }
    // No password was typed on this page; the digest in the reply is stored in its place.
    rememberLoginDigest(response.phoneno, response.pwd);
    enterMainWindow(response);
}

void LoginWindow::slotVerifyLoginNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    ToastWidget::showToast(this, loginText("IDS_MSG_CODE_LOGIN_NET_ERROR"), kLoginToastMs);
    unlockPage();
}

void LoginWindow::enterMainWindow(const LoginResponse& reply)
{
    applyLogin(reply);
    if (!MainWindowHost::openMainWindow()) {
        // Closing now would end the program with nothing on screen.
        unlockPage();
        return;
    }
    close();
}

// Makes the dialog on first use and keeps it for later ones; the signal is connected only at
// creation, so reuse does not call slotBack2Login() twice.
void LoginWindow::slotResetPassword(const QString& account)
{
    if (!m_resetDlg) {
        m_resetDlg = new ResetPasswordDlg;
        connect(m_resetDlg.data(), &ResetPasswordDlg::signalBack2Login, this, &LoginWindow::slotBack2Login);
    }
    m_resetDlg->setAccount(account);
    // Takes this window's place on screen, and is shown before hide() so that one of the two stays
    // visible.
    m_resetDlg->move(pos());
    m_resetDlg->show();
    hide();
}

void LoginWindow::slotBack2Login(const QString& account, bool succ)
{
    // Not a click, so the tab's own widening does not run.
    m_simpleTab->setFixedSize(LoginTabButton::kCheckedWidth, LoginTabButton::kHeight);
    onSimpleTabClicked();
    // Has to follow onSimpleTabClicked(), which fills the phone from the code page and would
    // overwrite this one.
    m_loginBodyWidget->setAccount(account);
    show();
    if (m_resetDlg)
        m_resetDlg->hide();
    if (succ)
        ToastWidget::showToast(this, loginText("IDS_RESET_PASSWORD_SUCC"), kLoginToastMs);
}

void LoginWindow::onAppMessage(const QString& message)
{
    raiseOnAppShow(this, message);
}

} // namespace VX
