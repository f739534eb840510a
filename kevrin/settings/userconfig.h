#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtGlobal>

namespace VX {

struct LoginResponse;

// The signed-in user: identity, token, profile and per-user folders. GUI thread only.
class UserConfig {
public:
    static UserConfig* GetInstance();
    // Makes the object for the account unless one exists; false when the account
    // cannot name a folder (then nothing is made).
    static bool CreateInstance(const QString& account);
    // Makes the object when missing, then copies the reply; false when refused.
    static bool InitFromLogin(const LoginResponse& reply);
    static void DestroyInstance();

    // A single file or folder name: no separators, not "." or "..", no control characters.
    static bool IsSafePathComponent(const QString& name);

    QString GetAccount() const { return m_account; }
    quint32 GetUid() const { return m_uid; }
    QString GetToken() const { return m_token; }
    QString GetPhotoUrl() const { return m_photoUrl; }
    QString GetNickName() const { return m_nickName; }
    int GetBizRole() const { return m_bizRole; }
    int GetBizType() const { return m_bizType; }
    int GetMonitor() const { return m_monitor; }
    int GetGroupFlag() const { return m_groupFlag; }
    int GetGroupId() const { return m_groupId; }
    QString GetGroupName() const { return m_groupName; }
    QString GetUserDir() const { return m_userDir; }
    QString GetCoursewareDir() const;
    QString GetReplayDir() const { return m_replayDir; }
    QString GetTempDir() const { return m_tempDir; }

    void SetAccount(const QString& account) { m_account = account; }
    void SetUid(quint32 uid) { m_uid = uid; }
    void SetToken(const QString& token) { m_token = token; }
    void SetPhotoUrl(const QString& url) { m_photoUrl = url; }
    void SetNickName(const QString& nickName) { m_nickName = nickName; }
    void SetBizRole(int bizRole) { m_bizRole = bizRole; }
    void SetBizType(int bizType) { m_bizType = bizType; }
    void SetMonitor(int monitor) { m_monitor = monitor; }
    void SetGroupFlag(int flag);
    void SetGroupId(int groupId) { m_groupId = groupId; }
    void SetGroupName(const QString& groupName) { m_groupName = groupName; }

    // Single keys of the per-user "configIni" file in the account's data folder.
    QVariant GetConfigValue(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void SetConfigValue(const QString& key, const QVariant& value);

    // The one cache name of every downloaded file: the first 16 hex digits of the URL's
    // SHA-1, "_" and the URL's file name; empty when that name is not a safe single component.
    static QString CacheFileName(const QUrl& url);
    // Where a downloaded file of this URL goes: the signed-in user's tempDir + its cache
    // name; empty when nobody is signed in or the name is refused.
    static QString LocalPathForUrl(const QUrl& url);

private:
    explicit UserConfig(const QString& account);
    UserConfig(const UserConfig&) = delete;
    UserConfig& operator=(const UserConfig&) = delete;

    QString m_userDir;
    QString m_account;
    quint32 m_uid = 0;
    QString m_token;
    QString m_photoUrl;
    QString m_nickName;
    int m_bizRole = 0;
    int m_bizType = 0;
    QString m_coursewareDir;
    QString m_replayDir;
    QString m_tempDir;
    int m_monitor = 0;
    int m_groupFlag = 0;
    int m_groupId = 0;
    QString m_groupName;
    QString m_configIniPath;
};

} // namespace VX
