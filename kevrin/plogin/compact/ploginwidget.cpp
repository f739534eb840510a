/*
 * Holds the login pages in one stack and runs the two manual sign-ins, by password and by
 * text-message code. A page emits sigLoginStart, the matching slot locks the pages and sends the
 * request through m_loginHelper, and the reply comes back to a response or network-error slot.
 * Failures unlock the pages and show their text on the page concerned; successes, the automatic
 * login's included, meet in finishLogin, which emits sigLoginSucc. The account typed on one page
 * is carried along whenever the user moves to another.
 */
#include "kevrin/plogin/compact/ploginwidget.h"

#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/paccountloginwidget.h"
#include "kevrin/plogin/compact/pautologinwidget.h"
#include "kevrin/plogin/compact/presetpasswordwidget.h"
#include "kevrin/plogin/compact/pverifyloginwidget.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/storedlogin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>

PLoginWidget::PLoginWidget(QWidget* parent)
    : QWidget(parent)
    , m_loginHelper(new VX::LoginHttpHelper(this))
{
    // Creates m_stack, which the pages below take as their parent.
    setupUi();

    m_autoPage = new PAutoLoginWidget(m_stack);
    m_verifyPage = new PVerifyLoginWidget(m_stack);
    m_accountPage = new PAccountLoginWidget(m_stack);
    m_resetPage = new PResetPasswordWidget(m_stack);

    m_backBtn->hide();
    m_backBtn->setCursor(Qt::PointingHandCursor);
    m_versionLabel->setText(QLatin1Char('V') + VX::clientVersion());
    // Being a child of the stack does not make a widget one of its pages; addWidget does. These
    // four follow the two empty pages from setupUi and so start at index 2, which is why pages are
    // picked by pointer and not by number.
    m_stack->addWidget(m_autoPage);
    m_stack->addWidget(m_verifyPage);
    m_stack->addWidget(m_accountPage);
    m_stack->addWidget(m_resetPage);

    connect(m_verifyPage, &PVerifyLoginWidget::sigChange2AccLogin, this, &PLoginWidget::slotVerify2AccLogin);
    connect(m_accountPage, &PAccountLoginWidget::sigChange2VerifyLogin, this, &PLoginWidget::slotAcc2VerifyLogin);
    connect(m_accountPage, &PAccountLoginWidget::sigResetPwd, this, &PLoginWidget::slotResetPwd);
    connect(m_backBtn, &QPushButton::clicked, this, &PLoginWidget::slotBack2AccLogin);
    connect(m_resetPage, &PResetPasswordWidget::sigBack2Login, this, &PLoginWidget::slotReset2AccLogin);
    connect(m_autoPage, &PAutoLoginWidget::sigAutoLoginSucc, this, &PLoginWidget::slotLoginDone);
    connect(m_autoPage, &PAutoLoginWidget::sigAutoLoginFailed, this, &PLoginWidget::slotAutoLoginFailed);
    connect(m_accountPage, &PAccountLoginWidget::sigLoginStart, this, &PLoginWidget::slotAccLogin);
    connect(m_verifyPage, &PVerifyLoginWidget::sigLoginStart, this, &PLoginWidget::slotVerifyLogin);
    connect(m_loginHelper, &VX::LoginHttpHelper::signal_loginNetworkError, this, &PLoginWidget::slotLoginNetError);
    connect(m_loginHelper, &VX::LoginHttpHelper::signal_loginResponse, this, &PLoginWidget::slotLoginResponse);
    connect(m_loginHelper, &VX::LoginHttpHelper::signal_verifyCodeLoginResponse, this,
            &PLoginWidget::slotVerifyLoginResponse);
    connect(m_loginHelper, &VX::LoginHttpHelper::signal_verifyCodeLoginNetError, this,
            &PLoginWidget::slotVerifyLoginNetError);
}

void PLoginWidget::setupUi()
{
    setObjectName(QStringLiteral("PLoginWidget"));
    resize(377, 637);
    m_layout = new QGridLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0);

    auto* backRow = new QHBoxLayout;
    backRow->setSpacing(0);
    backRow->addSpacing(20);
    m_backBtn = new QPushButton(this);
    m_backBtn->setObjectName(QStringLiteral("btnBack2Login"));
    m_backBtn->setFixedSize(24, 24);
    backRow->addWidget(m_backBtn);
    backRow->addStretch();
    m_layout->addLayout(backRow, 1, 0);

    m_layout->addItem(new QSpacerItem(20, 26, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0);

    auto* logoRow = new QHBoxLayout;
    logoRow->addStretch();
    m_logoLabel = new QLabel(this);
    m_logoLabel->setObjectName(QStringLiteral("labelLogo"));
    m_logoLabel->setFixedSize(133, 44);
    m_logoLabel->setAlignment(Qt::AlignCenter);
    logoRow->addWidget(m_logoLabel);
    logoRow->addStretch();
    m_layout->addLayout(logoRow, 3, 0);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    // As the first page added, this empty one is what the stack shows until a page is chosen.
    auto* firstPage = new QWidget(m_stack);
    firstPage->setObjectName(QStringLiteral("autoLogin"));
    m_stack->addWidget(firstPage);
    auto* secondPage = new QWidget(m_stack);
    secondPage->setObjectName(QStringLiteral("page_2"));
    m_stack->addWidget(secondPage);
    m_layout->addWidget(m_stack, 4, 0);

    // Takes up the spare height, which keeps the version at the bottom.
    m_layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);

    auto* versionBox = new QVBoxLayout;
    versionBox->setSpacing(0);
    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("labelVersion"));
    m_versionLabel->setFixedSize(375, 20);
    m_versionLabel->setAlignment(Qt::AlignCenter);
    versionBox->addWidget(m_versionLabel, 0, Qt::AlignHCenter);
    versionBox->addSpacing(30);
    m_layout->addLayout(versionBox, 6, 0);
}

void PLoginWidget::showPage(QWidget* page, bool backVisible)
{
    m_stack->setCurrentWidget(page);
    m_backBtn->setVisible(backVisible);
}

// Logs in by itself when both account and password are given. Otherwise it opens the code page,
// filled with the account; an empty account leaves the one remembered earlier in m_account in use.
void PLoginWidget::startAutoLogin(const QString& account, const QString& password, int flag)
{
    if (!account.isEmpty())
        m_account = account;
    if (!account.isEmpty() && !password.isEmpty()) {
        m_stack->setCurrentWidget(m_autoPage);
        m_autoPage->startLogin(account, password, flag);
        return;
    }
    m_verifyPage->setAccount(m_account);
    m_stack->setCurrentWidget(m_verifyPage);
}

// Without an account the current page stays and just the message is shown. With one, both login
// pages are filled in, so a switch between them keeps the number.
void PLoginWidget::showLogoutMessage(const QString& account, const QString& message)
{
    if (!account.isEmpty()) {
        m_account = account;
        m_accountPage->setAccount(account);
        m_verifyPage->setAccount(account);
        showPage(m_verifyPage, false);
        VX::forgetPassword(account);
    }
    if (!message.isEmpty())
        VX::ToastWidget::showToast(this, message, VX::kLoginToastMs);
}

// Reads the page on show, so it is valid for a reply just as long as the page has not changed
// since the request. On the automatic and the reset page it is empty.
QString PLoginWidget::currentAccount() const
{
    if (m_stack->currentWidget() == m_accountPage)
        return m_accountPage->account();
    if (m_stack->currentWidget() == m_verifyPage)
        return m_verifyPage->account();
    return QString();
}

QString PLoginWidget::currentPassword() const
{
    if (m_stack->currentWidget() == m_accountPage)
        return m_accountPage->password();
    // On this page the text-message code stands in for the password.
    if (m_stack->currentWidget() == m_verifyPage)
        return m_verifyPage->code();
    return QString();
}

// Disabling the whole widget also blocks the back button and the page switches. The user therefore
// cannot leave the page before the reply, and slotLoginResponse depends on that when it reads
// account and password from the current page.
void PLoginWidget::lockPages()
{
    setEnabled(false);
    m_verifyPage->setLoggingIn();
    m_accountPage->setLoggingIn();
    m_verifyPage->setEnabled(false);
    m_accountPage->setEnabled(false);
}

// Must be reached on every way out of a login, or the window stays dead. The pages need their own
// setEnabled(true), since Qt keeps a widget that was disabled explicitly disabled when its parent
// is enabled again.
void PLoginWidget::unlockPages()
{
    setEnabled(true);
    m_verifyPage->resetLoginButton();
    m_accountPage->resetLoginButton();
    m_verifyPage->setEnabled(true);
    m_accountPage->setEnabled(true);
}

void PLoginWidget::slotAcc2VerifyLogin()
{
    m_verifyPage->setAccount(m_accountPage->account());
    showPage(m_verifyPage, false);
}

void PLoginWidget::slotVerify2AccLogin()
{
    m_accountPage->setAccount(m_verifyPage->account());
    showPage(m_accountPage, false);
}

void PLoginWidget::slotResetPwd(QString acc)
{
    Q_UNUSED(acc)
    m_resetPage->setAccount(m_accountPage->account());
    showPage(m_resetPage, true);
}

void PLoginWidget::slotBack2AccLogin()
{
    m_accountPage->setAccount(m_resetPage->account());
    showPage(m_accountPage, false);
}

// Returns to the password page whether or not the reset worked; a success adds the toast.
void PLoginWidget::slotReset2AccLogin(QString account, bool succ)
{
    Q_UNUSED(account)
    m_accountPage->setAccount(m_resetPage->account());
    showPage(m_accountPage, false);
    if (succ)
        VX::ToastWidget::showToast(this, VX::loginText("IDS_RESET_PASSWORD_SUCC"), VX::kLoginToastMs);
}

void PLoginWidget::slotAccLogin()
{
    lockPages();
    m_loginHelper->Login(VX::LoginData(m_accountPage->account(), m_accountPage->password(), false));
}

void PLoginWidget::slotVerifyLogin()
{
    // Tested before lockPages, so a number that is too short leaves the page usable.
    if (m_verifyPage->account().size() < VX::kLoginPhoneLength) {
        m_verifyPage->showError(VX::loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"));
        return;
    }
    lockPages();
    m_loginHelper->LoginWithVerifyCode(VX::LoginVerifyData(m_verifyPage->account(), m_verifyPage->code()));
}

void PLoginWidget::slotLoginResponse(VX::LoginResponse response)
{
    if (response.code != 0) {
        unlockPages();
        // A refused password is not kept for later logins.
        VX::forgetPassword(currentAccount());
        m_accountPage->showError(VX::serverErrorText(response.code, response.msg));
        return;
    }
    // Taken from the field because the reply is not asked for it. It is stored under the phone
    // number the server returned, and nothing is stored if either is empty.
    const QString password = currentPassword();
    if (!password.isEmpty() && !response.phoneno.isEmpty())
        VX::rememberLogin(response.phoneno, password);
    finishLogin(response);
}

void PLoginWidget::slotVerifyLoginResponse(VX::VerifyCodeLoginResponse resp)
{
    if (resp.code != 0) {
        unlockPages();
        // A refusal seldom names the phone; the typed one is kept rather than none.
        VX::forgetPassword(resp.phoneno.isEmpty() ? m_verifyPage->account() : resp.phoneno);
        m_verifyPage->showError(VX::serverErrorText(resp.code, resp.msg));
        return;
    }
    // A code login has no typed password, so the pwd value of the reply is stored instead.
    VX::rememberLoginDigest(resp.phoneno, resp.pwd);
    finishLogin(resp);
}

// A network error says nothing about the password, so unlike a refusal it leaves the stored one
// alone.
void PLoginWidget::slotLoginNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    unlockPages();
    m_accountPage->showError(VX::loginText("IDS_NET_ERROR"));
}

void PLoginWidget::slotVerifyLoginNetError()
{
    m_verifyPage->showError(VX::loginText("IDS_MSG_CODE_LOGIN_NET_ERROR"));
    unlockPages();
}

// The common end of all three logins. The login is applied before the signal goes out, so
// listeners already find it in place.
void PLoginWidget::finishLogin(const VX::LoginResponse& reply)
{
    unlockPages();
    VX::applyLogin(reply);
    emit sigLoginSucc();
}

// Stores no password, unlike the two manual logins.
void PLoginWidget::slotLoginDone(const VX::LoginResponse& response)
{
    finishLogin(response);
}

// Falls back to the code page with the account that startAutoLogin noted. Nothing needs unlocking,
// because the automatic login does not call lockPages.
void PLoginWidget::slotAutoLoginFailed(QString details)
{
    m_verifyPage->setAccount(m_account);
    m_stack->setCurrentWidget(m_verifyPage);
    VX::ToastWidget::showToast(this, details, VX::kLoginToastMs);
}
