/*
 * Shows the signed-in user's avatar, nick name and account in a popup, and lets the user change
 * the first two. A nick name goes from the dialog through commitNick to the HTTP helper; an avatar
 * goes from the file dialog through uploadAvatar, which checks size and format first. The helper's
 * answers come back to onNickNameUpdated and onAvatarUpdated. Only an answer with code 0 changes
 * the display and the stored user data; a refusal or network error ends in a failure signal and
 * leaves both as they were.
 */
#include "kevrin/mainwindow/usersetting/usersettingwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/roundimglabel.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/mainwindow/usersetting/nicksettingdialog.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
const QString kDefaultAvatar = QStringLiteral(":/Image/Content/Nav/default_avatar.png");

QString uiText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

UserSettingWidget::UserSettingWidget(QWidget* parent)
    : QFrame(parent)
{
    // These three are created before the user check below, so they exist even when the constructor
    // returns early.
    m_avatar = new RoundImgLabel(this);
    m_nickNameLabel = new QLabel(this);
    m_helper = new AvatarSettingHttpHelper(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // With no user signed in, the popup stays an empty frame: no buttons are created and nothing
    // is connected.
    if (!UserConfig::GetInstance())
        return;

    const PLoginManager::LoginInfo& info = PLoginManager::getInstance()->getLoginInfo();

    auto* background = new QFrame(this);
    background->setObjectName(QStringLiteral("UserSettingWidget"));
    background->setFixedSize(260, 180);
    background->move(0, 0);
    setFixedSize(260, 180);

    initAvatar();

    m_nickNameLabel->setObjectName(QStringLiteral("UserSettingNickName"));
    m_nickNameLabel->setText(info.nick_name);

    m_accountLabel = new QLabel(info.phoneno, this);
    m_accountLabel->setObjectName(QStringLiteral("UserSettingAccount"));
    m_accountLabel->move(100, 53);

    m_uploadBtn = new QPushButton(uiText("IDS_CLICK_TO_MODIFY"), this);
    m_uploadBtn->setObjectName(QStringLiteral("UserSettingUploadBtn"));
    m_uploadBtn->setFlat(true);
    m_uploadBtn->setCursor(Qt::PointingHandCursor);
    m_uploadBtn->move(26, 82);

    m_editBtn = new QPushButton(this);
    m_editBtn->setObjectName(QStringLiteral("UserSetting_editBtn"));
    m_editBtn->setCursor(Qt::PointingHandCursor);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("UserSettingWidgetSpliter"));
    divider->setFixedSize(220, 1);
    divider->move(20, 118);

    auto* nickRow = new QHBoxLayout;
    nickRow->setContentsMargins(0, 0, 0, 0);
    nickRow->setSpacing(0);
    // Lines the nick name up with the account label, which is placed at x = 100.
    nickRow->addSpacing(100);
    nickRow->addWidget(m_nickNameLabel);
    nickRow->addSpacing(5);
    nickRow->addWidget(m_editBtn);
    nickRow->addStretch();

    // Adding the row to this layout makes the background frame the parent of the nick name label
    // and the edit button. The other widgets stay children of the popup and keep their fixed
    // positions.
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(27);
    layout->addLayout(nickRow);
    layout->addStretch();
    layout->addSpacing(20);
    // The avatar was created before the background and would be covered by it, so the background
    // goes to the bottom of the stack.
    background->lower();

    connect(m_editBtn, &QPushButton::clicked, this, &UserSettingWidget::onChangeNickClicked);
    connect(m_uploadBtn, &QPushButton::clicked, this, &UserSettingWidget::onChangeAvatarClicked);
    connect(m_helper, &AvatarSettingHttpHelper::signal_updateNicknameResponse, this,
            &UserSettingWidget::onNickNameUpdated);
    // Connects signal to signal: a network error is passed on to listeners as the same failure
    // that a refused change emits.
    connect(m_helper, &AvatarSettingHttpHelper::signal_updateNicknameNetError, this,
            &UserSettingWidget::updateNickNameFailed);
    connect(m_helper, &AvatarSettingHttpHelper::signal_uploadAvatarResponse, this,
            &UserSettingWidget::onAvatarUpdated);
    connect(m_helper, &AvatarSettingHttpHelper::signal_uploadAvatarNetError, this,
            &UserSettingWidget::updateAvatarFailed);
}

void UserSettingWidget::showAvatar(const QString& path)
{
    m_avatarPath = path;
    m_avatar->setImage(path);
}

// Gives the file in the user's folder that belongs to a photo address. An empty result means there
// is nothing to cache, as with no user or no address, and callers must test for it.
QString UserSettingWidget::avatarCachePath(const QString& photoUrl)
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user || photoUrl.isEmpty())
        return QString();
    // The name comes from the server: it must stay one entry of the user's folder.
    return UserConfig::CachePathIn(user->GetUserDir(), QUrl(photoUrl));
}

// Prefers the cached file. Otherwise the default picture is shown at once and, if there is a cache
// path, the photo is downloaded to it; onDownloadSucceed then replaces the default. If the
// download fails, the default stays.
void UserSettingWidget::initAvatar()
{
    m_avatar->setFixedSize(60, 60);
    m_avatar->setRadius(40, 40);
    const QString url = PLoginManager::getInstance()->getLoginInfo().photo_url;
    const QString localPath = avatarCachePath(url);
    if (!localPath.isEmpty() && QFile::exists(localPath)) {
        showAvatar(localPath);
    } else {
        showAvatar(kDefaultAvatar);
        if (!localPath.isEmpty()) {
            // Created on first need and connected only then, so a repeated call would not connect
            // the slot twice.
            if (!m_downloader) {
                m_downloader = new DownloadHelper(this);
                connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this,
                        &UserSettingWidget::onDownloadSucceed);
            }
            // The user's folder may not exist yet, and the download needs it to write into.
            QDir().mkpath(QFileInfo(localPath).absolutePath());
            m_downloader->DownloadFile(url, localPath);
        }
    }
    m_avatar->move(20, 20);
}

void UserSettingWidget::onDownloadSucceed(const QString& path)
{
    showAvatar(path);
}

// The dialog belongs to the main window, not to this popup, so it stays visible when the popup
// hides. The popup object lives on while hidden and receives the ok signal. Without a main window,
// the click just hides the popup.
void UserSettingWidget::onChangeNickClicked()
{
    if (QWidget* mainWindow = MainWindowHost::currentMainWindow()) {
        auto* dialog = new NickSettingDialog(mainWindow);
        dialog->setNick(m_nickNameLabel->text());
        connect(dialog, &NickSettingDialog::ok, this, &UserSettingWidget::commitNick);
        connect(dialog, &QObject::destroyed, this, &QWidget::hide);
        dialog->show();
    }
    hide();
}

// Checks the name again right before sending, so a name from any caller meets the same rule as in
// the dialog. A refusal here emits the same signal as one from the server.
void UserSettingWidget::commitNick(const QString& nick)
{
    if (!NickNameValidator::isValidNickName(nick, false)) {
        VXLOG_WARNING("nick name refused before sending", nick);
        emit updateNickNameFailed();
        return;
    }
    m_helper->UpdateNickName(nick);
}

void UserSettingWidget::onNickNameUpdated(QSharedPointer<UpdateNickResponse> reply, const QString& nickName)
{
    // A missing reply counts as a refusal and is logged with code -1.
    if (!reply || reply->code != 0) {
        // A refused change is a failure and changes nothing here.
        VXLOG_WARNING("nick name change refused", reply ? reply->code : -1, reply ? reply->errorText : QString());
        emit updateNickNameFailed();
        return;
    }
    m_nickNameLabel->setText(nickName);
    if (UserConfig* user = UserConfig::GetInstance())
        user->SetNickName(nickName);
    // The login info is updated too, because the constructor takes the displayed name from there.
    // The signal comes last, so listeners find the new name in place.
    PLoginManager::getInstance()->getLoginInfo().nick_name = nickName;
    emit nickNameUpdated();
}

void UserSettingWidget::onChangeAvatarClicked()
{
    QString folder = storedLoginConfig()->GetUploadOpenDir();
    // Falls back to the documents folder while no upload folder is stored.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QWidget* mainWindow = MainWindowHost::currentMainWindow();
    if (!mainWindow)
        return;
    auto* dialog = new QFileDialog(mainWindow, uiText("IDS_CHOOSE_FILE"), folder);
    dialog->setObjectName(QStringLiteral("UserSettingAvatarFileDialog"));
    // The dialog is shown without blocking: it locks only its own window, and this method returns
    // at once. The chosen file arrives later through fileSelected.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    connect(dialog, &QFileDialog::fileSelected, this, &UserSettingWidget::uploadAvatar);
    // Brings the popup back when the dialog is gone, whether a file was chosen or not.
    connect(dialog, &QObject::destroyed, this, &QWidget::show);
    dialog->show();
}

// Runs the checks from cheap to costly: open, size on disk, size read, then decoding. Each failure
// shows its own toast and sends nothing.
void UserSettingWidget::uploadAvatar(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ToastWidget::showToast(this, uiText("IDS_OPEN_FILE_FAILED"), kToastMs);
        return;
    }
    // Tested before reading, so a huge file is never loaded into memory. A file of exactly
    // kMaxAvatarBytes passes; one byte more is refused.
    if (file.size() > kMaxAvatarBytes) {
        ToastWidget::showToast(this, uiText("IDS_FILE_TOO_BIG"), kToastMs);
        return;
    }
    // Read one byte past the limit, in case the file grew since its size was taken.
    const QByteArray data = file.read(kMaxAvatarBytes + 1);
    if (data.size() > kMaxAvatarBytes) {
        ToastWidget::showToast(this, uiText("IDS_FILE_TOO_BIG"), kToastMs);
        return;
    }
    // Decoding the bytes judges the format by content, so a text file renamed to .png is refused
    // here.
    if (QImage::fromData(data).isNull()) {
        ToastWidget::showToast(this, uiText("IDS_INVALID_FORMAT"), kToastMs);
        return;
    }
    // Sends the very bytes that were checked, not a second read of the file, which could have
    // changed meanwhile.
    m_helper->UploadAvatar(filePath, data);
}

void UserSettingWidget::onAvatarUpdated(QSharedPointer<UploadAvatarResponse> reply, const QString& filePath)
{
    if (!reply || reply->code != 0) {
        VXLOG_WARNING("avatar change refused", reply ? reply->code : -1, reply ? reply->errorText : QString());
        emit updateAvatarFailed();
        return;
    }
    UserConfig* user = UserConfig::GetInstance();
    // The user may have signed out during the upload; the answer is then dropped without a signal.
    if (!user)
        return;
    // The local file is shown directly, so the new avatar appears without downloading it again.
    // The server's address is what gets stored, and listeners receive both.
    showAvatar(filePath);
    user->SetPhotoUrl(reply->url);
    emit avatarUpdated(reply->url, filePath);
}

} // namespace VX
