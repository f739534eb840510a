/*
 * Shows the avatar and a progress animation while it signs in with stored credentials. startLogin
 * remembers the credentials, picks the avatar and sends the request through one helper; the reply
 * or network error comes back to a slot. A network error offers a retry with the same credentials,
 * while a server refusal leaves the page through sigAutoLoginFailed. Success ends in onLoginDone.
 */
#include "kevrin/plogin/compact/pautologinwidget.h"

#include "base/logfront.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/common/lottieview.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDefaultAvatar = QStringLiteral(":/Image/Login/icon_login_avatar.png");
const QString kAnimationFile = QStringLiteral(":/Image/Login/logining.json");
constexpr int kAnimationOptions = 4;

} // namespace

PAutoLoginWidget::PAutoLoginWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUi();
}

void PAutoLoginWidget::setupUi()
{
    setObjectName(QStringLiteral("PAutoLoginWidget"));
    resize(375, 434);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->addSpacing(115);

    auto* avatarRow = new QHBoxLayout;
    avatarRow->setObjectName(QStringLiteral("horizontalLayoutAvator"));
    // Has no parent yet; it gets one when avatarRow is added to the page's layout below.
    m_avatar = new VX::RoundImgLabel(nullptr);
    // Half the side of 100, which rounds the square to a circle; change the two together.
    m_avatar->setRadius(50, 50);
    m_avatar->setFixedSize(100, 100);
    m_avatar->setBorder(QColor(QStringLiteral("#CCCCCC")), 1);
    avatarRow->addStretch();
    avatarRow->addSpacing(40);
    avatarRow->addWidget(m_avatar, 0, Qt::AlignCenter);
    avatarRow->addSpacing(40);
    avatarRow->addStretch();
    layout->addLayout(avatarRow);
    // The stored avatar is looked up once the account is known (startLogin).
    m_avatarPath = kDefaultAvatar;
    // Keeps the shown image and m_avatarPath in step, as loadAvatar compares against that path.
    m_avatar->setImage(m_avatarPath);
    layout->addSpacing(13);

    auto* stateRow = new QHBoxLayout;
    stateRow->setObjectName(QStringLiteral("horizontalLayoutLoginState"));
    stateRow->addSpacing(150);
    m_animation = new VX::LottieView(kAnimationFile, kAnimationOptions, this);
    m_animation->setFixedSize(20, 20);
    stateRow->addWidget(m_animation, 0, Qt::AlignCenter);
    stateRow->addSpacing(10);
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName(QStringLiteral("AutoLoginWindow_msg"));
    m_stateLabel->setProperty("state", QStringLiteral("logining"));
    m_stateLabel->setText(VX::loginText("IDS_LOGINNING_V2"));
    m_stateLabel->setFixedSize(42, 20);
    m_stateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stateRow->addWidget(m_stateLabel, 0, Qt::AlignCenter);
    stateRow->addSpacing(150);
    layout->addLayout(stateRow);
    layout->addSpacing(60);

    auto* retryRow = new QHBoxLayout;
    retryRow->addStretch();
    m_retryBtn = new QPushButton(this);
    m_retryBtn->setObjectName(QStringLiteral("CommonBtn1"));
    m_retryBtn->setText(VX::loginText("IDS_RETRY"));
    m_retryBtn->setFixedSize(100, 32);
    // Shown only by the NetError state.
    m_retryBtn->hide();
    retryRow->addWidget(m_retryBtn);
    retryRow->addStretch();
    layout->addLayout(retryRow);
    layout->addStretch();

    connect(m_retryBtn, &QPushButton::clicked, this, [this]() {
        // startLogin takes references and assigns these same members, so it is given copies rather
        // than the members themselves.
        const QString account = m_account;
        const QString password = m_password;
        startLogin(account, password, m_flag);
    });
}

void PAutoLoginWidget::loadAvatar()
{
    // Each lookup below can fail, and the default avatar then stays in place.
    QString path = kDefaultAvatar;
    const QString name = VX::storedLoginConfig()->GetAvatar();
    // No settings object for an empty account, nor a look into another user's folder.
    if (!name.isEmpty() && !m_account.isEmpty() && VX::UserConfig::CreateInstance(m_account)) {
        VX::UserConfig* config = VX::UserConfig::GetInstance();
        if (config && config->GetAccount() == m_account) {
            const QString found = VX::findLoginAvatarFile(config->GetUserDir(), name);
            if (!found.isEmpty())
                path = found;
        }
    }
    // Skips setting the image again when a retry finds the same file.
    if (path != m_avatarPath) {
        m_avatarPath = path;
        m_avatar->setImage(m_avatarPath);
    }
}

void PAutoLoginWidget::startLogin(const QString& account, const QString& password, int flag)
{
    // Comes first so that a retry hides its button and brings the animation back before the
    // request goes out.
    setOnState(Logining);
    m_account = account;
    m_password = password;
    m_flag = flag;
    // Needs m_account, so it must follow the assignments above.
    loadAvatar();
    // Created and connected once, then reused; connecting again on each retry would deliver every
    // reply several times.
    if (!m_loginHelper) {
        m_loginHelper = new VX::LoginHttpHelper(this);
        connect(m_loginHelper, &VX::LoginHttpHelper::signal_loginResponse, this, &PAutoLoginWidget::slotLoginFinished);
        connect(m_loginHelper, &VX::LoginHttpHelper::signal_loginNetworkError, this,
                &PAutoLoginWidget::slotLoginNetError);
    }
    // The last argument tells whether the password is already a digest: true for
    // StoredLoginDigest, false for other flags.
    m_loginHelper->Login(VX::LoginData(account, password, flag == VX::StoredLoginDigest));
}

void PAutoLoginWidget::setOnState(LoginState state)
{
    VXLOG_INFO("", m_status, state);
    m_status = state;
    switch (state) {
    case Logining:
        m_retryBtn->hide();
        m_stateLabel->setText(VX::loginText("IDS_LOGINNING_V2"));
        // The label has a fixed size, so each state sets a width for its own text: 42 here, 84 for
        // the network error.
        m_stateLabel->setFixedSize(42, 20);
        m_animation->show();
        break;
    case NetError:
        m_retryBtn->show();
        m_stateLabel->setText(VX::loginText("IDS_NET_ERROR_V2"));
        m_stateLabel->setFixedSize(84, 20);
        m_animation->hide();
        break;
    case Done:
        // Leaves the page as it looks; the receiver of the success signal moves on from here.
        break;
    }
}

void PAutoLoginWidget::onLoginDone(const VX::LoginResponse& response)
{
    VXLOG_TRACE_FUNC();
    // Set before the signal, so receivers already read Done from status().
    setOnState(Done);
    emit sigAutoLoginSucc(response);
}

void PAutoLoginWidget::slotLoginFinished(VX::LoginResponse resp)
{
    if (resp.code != 0) {
        // loadAvatar may have created the settings object for this account, and a refused login
        // must not leave it behind.
        if (VX::UserConfig::GetInstance())
            VX::UserConfig::DestroyInstance();
        // The state stays Logining and no retry is offered; the receiver of this signal decides
        // what follows.
        emit sigAutoLoginFailed(VX::serverErrorText(resp.code, resp.msg));
        return;
    }
    onLoginDone(resp);
}

void PAutoLoginWidget::slotLoginNetError()
{
    // The credentials and settings object are kept, so the retry button can start again from them.
    setOnState(NetError);
}
