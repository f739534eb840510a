/*
 * Signs in with stored credentials while showing an avatar and an animation. Construction builds
 * the widgets but leaves the layout empty; startLogin fills it through setOnState and sends the
 * request. Success applies the login and, after a short delay, opens the main window; a refusal
 * leads to the ordinary login window with the reason. A network fault keeps this window open with
 * a retry button that runs startLogin again.
 */
#include "kevrin/loginwindow/autologinwindow.h"

#include "base/logfront.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/common/lottieview.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

namespace {

const QString kDefaultAvatar = QStringLiteral(":/Image/Login/icon_login_avatar.png");
const QString kAnimationFile = QStringLiteral(":/Image/Login/logining.json");
constexpr int kCloseDelayMs = 500;
constexpr int kAnimationFlags = LottieView::AutoPlay | LottieView::NativeSize;

} // namespace

AutoLoginWindow::AutoLoginWindow(const QString& account, const QString& password, int flag, QWidget* parent)
    : ShadowDlg(parent)
    , m_account(account)
    , m_password(password)
    , m_flag(flag)
{
    m_loginHelper = new LoginHttpHelper(this);
    m_closeTimer = new QTimer(this);
    // The timer repeats, as it is not made single-shot; slotCloseDelayTimeout has to stop it.
    m_closeTimer->setInterval(kCloseDelayMs);
    // close() also deletes the window, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    addTitleButtons(CloseButton);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    setFixedSize(332, 458);
    m_layout = new QVBoxLayout(contentFrame());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_avatar = new RoundImgLabel(contentFrame());
    m_avatar->setRadius(6, 6);
    m_avatar->setFixedSize(100, 100);
    m_avatarPath = kDefaultAvatar;
    const QString avatarName = storedLoginConfig()->GetAvatar();
    // The avatar folder belongs to the account's user config, so that is created here, before the
    // login is confirmed. slotLoginFinished destroys it again if the server refuses.
    if (!avatarName.isEmpty() && UserConfig::CreateInstance(account) && UserConfig::GetInstance()) {
        const QString found = findAvatarFile(UserConfig::GetInstance()->GetUserDir(), avatarName);
        // Without a matching file the built-in picture stays.
        if (!found.isEmpty())
            m_avatarPath = found;
    }
    m_avatar->setImage(m_avatarPath);

    m_msgLabel = new QLabel(contentFrame());
    m_msgLabel->setObjectName(QStringLiteral("AutoLoginWindow_msg"));
    m_msgLabel->setProperty("state", QStringLiteral("logining"));
    m_msgLabel->setText(loginText("IDS_LOGINNING_V2"));
    // Label and animation stay hidden until setOnState places them; shown earlier they would sit
    // unplaced in the corner of the frame.
    m_msgLabel->hide();

    m_animation = new LottieView(kAnimationFile, kAnimationFlags, contentFrame());
    m_animation->hide();

    connect(m_loginHelper, &LoginHttpHelper::signal_loginResponse, this, &AutoLoginWindow::slotLoginFinished);
    connect(m_loginHelper, &LoginHttpHelper::signal_loginNetworkError, this, &AutoLoginWindow::slotLoginNetError);
    connect(m_closeTimer, &QTimer::timeout, this, &AutoLoginWindow::slotCloseDelayTimeout);
}

QString AutoLoginWindow::findAvatarFile(const QString& folder, const QString& namePart)
{
    return findLoginAvatarFile(folder, namePart);
}

void AutoLoginWindow::startLogin()
{
    setOnState(Logining);
    // The last argument tells whether the stored password is a digest. The credentials stay in the
    // members so that a retry can send them again.
    m_loginHelper->Login(LoginData(m_account, m_password, m_flag == StoredLoginDigest));
}

QPushButton* AutoLoginWindow::retryButton()
{
    // The button is made at the first network fault, so m_retryBtn is null until then. Other code
    // must test it or call this method.
    if (!m_retryBtn) {
        m_retryBtn = new QPushButton(loginText("IDS_RETRY"), contentFrame());
        m_retryBtn->setFixedSize(98, 36);
        m_retryBtn->setObjectName(QStringLiteral("CommonBtn1"));
        m_retryBtn->hide();
        connect(m_retryBtn, &QPushButton::clicked, this, &AutoLoginWindow::startLogin);
    }
    return m_retryBtn;
}

void AutoLoginWindow::setMessageState(const QString& state)
{
    m_msgLabel->setProperty("state", state);
    // Qt does not re-evaluate style sheet rules when a property changes; taking the style off and
    // putting it on again makes the new state visible.
    m_msgLabel->style()->unpolish(m_msgLabel);
    m_msgLabel->style()->polish(m_msgLabel);
    m_msgLabel->show();
}

void AutoLoginWindow::clearLayout()
{
    // takeAt returns null once the layout is empty, which ends the loop. Deleting an item frees
    // the spacer or the wrapper around a widget; the widgets belong to contentFrame() and survive
    // for the next arrangement.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
}

void AutoLoginWindow::setOnState(LoginState state)
{
    VXLOG_INFO("", m_status, state);
    m_status = state;
    // Other states, such as Done, are just recorded, so the signing-in view stays up during the
    // closing delay.
    if (state != Logining && state != NetError)
        return;
    if (state == Logining) {
        m_msgLabel->setText(loginText("IDS_LOGINNING_V2"));
        setMessageState(QStringLiteral("logining"));
    } else {
        m_msgLabel->setText(loginText("IDS_NET_ERROR_V2"));
        setMessageState(QStringLiteral("neterror"));
    }

    // The arrangement is rebuilt from nothing, or the spacers of earlier attempts would pile up
    // with each retry.
    clearLayout();
    // Margins and spacing are 0, so these numbers place everything: 100 above the avatar, 100 for
    // it and 40 below put the label at 240. The retry button follows at 300 plus the label's
    // height, the animation at 280 plus that height.
    m_layout->addSpacing(100);
    m_layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_layout->addSpacing(40);
    m_layout->addWidget(m_msgLabel, 0, Qt::AlignHCenter);
    if (state == Logining) {
        m_layout->addSpacing(40);
        m_layout->addWidget(m_animation, 0, Qt::AlignHCenter);
        if (m_retryBtn)
            m_retryBtn->hide();
        m_animation->show();
    } else {
        m_layout->addSpacing(60);
        // retryButton() creates the button if needed, which is why m_retryBtn can be used without
        // a test two lines below.
        m_layout->addWidget(retryButton(), 0, Qt::AlignHCenter);
        m_animation->hide();
        m_retryBtn->show();
    }
    m_layout->addStretch();
}

void AutoLoginWindow::slotLoginFinished(const LoginResponse& response)
{
    if (response.code == 0) {
        onLoginDone(response);
        return;
    }
    VXLOG_INFO("automatic login refused", response.code, response.msg);
    // Drops the config made for the avatar lookup, so the login window does not start with the
    // refused account's settings.
    if (UserConfig::GetInstance())
        UserConfig::DestroyInstance();
    const QString message = serverErrorText(response.code, response.msg);
    // It gets no parent, since this window is about to delete itself and would take a child with
    // it.
    auto* loginWindow = new LoginWindow;
    loginWindow->showLogoutMessage(message);
    loginWindow->show();
    loginWindow->activateWindow();
    // Closing comes after the new window is shown: by default Qt quits when the last visible
    // window closes.
    close();
}

void AutoLoginWindow::onLoginDone(const LoginResponse& response)
{
    VXLOG_TRACE_FUNC();
    // The login is applied before the timer starts, so it is in place when the main window is
    // made.
    applyLogin(response);
    setOnState(Done);
    m_closeTimer->start();
}

void AutoLoginWindow::slotLoginNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    // There is no automatic retry; the next attempt waits for the user's click.
    setOnState(NetError);
}

void AutoLoginWindow::slotCloseDelayTimeout()
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO("", m_status);
    m_closeTimer->stop();
    // The order of the test matters: the main window is opened as part of the condition, and just
    // in the state Done. In another state this window simply closes.
    if (m_status == Done && !MainWindowHost::openMainWindow()) {
        // Without a main window the user would be left with nothing on screen.
        auto* loginWindow = new LoginWindow;
        loginWindow->show();
        loginWindow->activateWindow();
    }
    close();
}

} // namespace VX
