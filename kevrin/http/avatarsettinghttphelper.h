#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

class HttpReply;

struct UploadAvatarResponse {
    int code = -1;
    QString msg;
    QString errorText;
    // Where the service stored the picture.
    QString url;
};

struct UpdateNickResponse {
    int code = -1;
    QString msg;
    QString errorText;
};

struct UserProfileInfo {
    quint32 uid = 0;
    QString photo_url;
    QString nick_name;
};

struct UserInfoResponse {
    int code = -1;
    QList<UserProfileInfo> infos;
};

struct UserGroupInfo {
    quint32 uid = 0;
    int group_id = 0;
    QString group_name;
};

struct UserGroupInfoResponse {
    int code = -1;
    QList<UserGroupInfo> infos;
};

// The profile endpoints: avatar upload, nick name change, and the avatar, nick name and
// group of a list of users. One answer signal per request, on the owner's thread.
class AvatarSettingHttpHelper : public QObject {
    Q_OBJECT
public:
    explicit AvatarSettingHttpHelper(QObject* parent = nullptr);

    // picture goes out unchanged; filePath names its suffix in the file-key header.
    void UploadAvatar(const QString& filePath, const QByteArray& data);
    void UpdateNickName(const QString& nickName);
    void fetchUserInfo(const QVector<quint32>& uids);
    void fetchUserGroupInfo(const QVector<quint32>& uids, const QString& courseId);

    // "avatar_" + lower-case hex MD5 of data + "." + suffix of the file name.
    static QString avatarFileKey(const QString& filePath, const QByteArray& data);
    // A suffix that may travel in a header line: printable ASCII without blanks.
    static bool isSafeSuffix(const QString& suffix);

    // Body readers, also for tests. A body that is not a JSON object reads as {}.
    static QSharedPointer<UploadAvatarResponse> parseUploadAvatarResponse(const QByteArray& body);
    static QSharedPointer<UpdateNickResponse> parseUpdateNickResponse(const QByteArray& body);
    static QSharedPointer<UserInfoResponse> parseUserInfoResponse(const QByteArray& body);
    static QSharedPointer<UserGroupInfoResponse> parseUserGroupInfoResponse(const QByteArray& body);

signals:
    void signal_uploadAvatarResponse(QSharedPointer<VX::UploadAvatarResponse> resp, QString filePath);
    void signal_uploadAvatarNetError(int code, QString msg);
    void signal_updateNicknameResponse(QSharedPointer<VX::UpdateNickResponse> resp, QString nickName);
    void signal_updateNicknameNetError(int code, QString msg);
    void signal_fetchUserInfoResponse(QSharedPointer<VX::UserInfoResponse> resp);
    void signal_fetchUserInfoNetError(int code, QString msg);
    void signal_fetchUserGroupInfoResponse(QSharedPointer<VX::UserGroupInfoResponse> resp);
    // Transport failure or refusal of the group request, so callers never wait for ever.
    void signal_fetchUserGroupInfoNetError(int code, QString msg);

private slots:
    void slotFetchUserInfoResponse();
    void slotFetchUserGroupInfoResponse();

private:
    void onUploadAvatarReply(HttpReply* reply, const QString& filePath);
    void onUpdateNickReply(HttpReply* reply, const QString& nickName);
};

} // namespace VX

Q_DECLARE_METATYPE(QSharedPointer<VX::UploadAvatarResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::UpdateNickResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::UserInfoResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::UserGroupInfoResponse>)
