#pragma once

#include "kevrin/http/avatarsettinghttphelper.h"

#include <QFrame>
#include <QSharedPointer>

class QLabel;
class QPushButton;

namespace VX {

class DownloadHelper;
class RoundImgLabel;

// The signed-in user's card: avatar, nick name with its edit button, the account and the
// avatar upload link.
class UserSettingWidget : public QFrame {
    Q_OBJECT
public:
    explicit UserSettingWidget(QWidget* parent = nullptr);

    static constexpr qint64 kMaxAvatarBytes = 2 * 1024 * 1024;

    RoundImgLabel* avatar() const { return m_avatar; }
    QLabel* nickNameLabel() const { return m_nickNameLabel; }
    QLabel* accountLabel() const { return m_accountLabel; }
    QPushButton* editButton() const { return m_editBtn; }
    QPushButton* uploadButton() const { return m_uploadBtn; }
    AvatarSettingHttpHelper* profileHelper() const { return m_helper; }
    // The picture the avatar shows now.
    QString avatarPath() const { return m_avatarPath; }
    // Where the avatar of the current photo URL is cached; empty when it cannot be.
    static QString avatarCachePath(const QString& photoUrl);

signals:
    void nickNameUpdated();
    void updateNickNameFailed();
    void avatarUpdated(QString url, QString path);
    void updateAvatarFailed();

public slots:
    void onDownloadSucceed(const QString& path);
    void onChangeNickClicked();
    void commitNick(const QString& nick);
    void onNickNameUpdated(QSharedPointer<VX::UpdateNickResponse> reply, const QString& nickName);
    void onChangeAvatarClicked();
    void uploadAvatar(const QString& filePath);
    void onAvatarUpdated(QSharedPointer<VX::UploadAvatarResponse> reply, const QString& filePath);

private:
    void initAvatar();
    void showAvatar(const QString& path);

    RoundImgLabel* m_avatar = nullptr;
    QLabel* m_nickNameLabel = nullptr;
    AvatarSettingHttpHelper* m_helper = nullptr;
    DownloadHelper* m_downloader = nullptr;
    QLabel* m_accountLabel = nullptr;
    QPushButton* m_editBtn = nullptr;
    QPushButton* m_uploadBtn = nullptr;
    QString m_avatarPath;
};

} // namespace VX
