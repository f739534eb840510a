/*
 * Keeps one object per process for the signed-in user, held in a file-local pointer that the
 * static methods create, fill and delete. An account name has to pass the path check before an
 * object is built, because the constructor puts it into folder paths and creates those folders at
 * once. Single settings go through an ini file in the account's folder, while profile values live
 * only in memory. The URL helpers turn a download address into a file name and then into a path in
 * the temp folder.
 */
#include "kevrin/settings/userconfig.h"

#include "base/logfront.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/loginresponse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace VX {

namespace {

UserConfig* g_userConfig = nullptr;

// Longest name most file systems take, in UTF-8 bytes.
constexpr int kMaxNameBytes = 255;

QString separator() { return QString(QDir::separator()); }

// Missing parent folders are made too. A failure is only logged, so the caller goes on with a path
// that may not exist.
void ensureDir(const QString& path)
{
    if (!path.isEmpty() && !QDir(path).exists() && !QDir().mkpath(path))
        VXLOG_WARNING("cannot create folder", path);
}

} // namespace

UserConfig* UserConfig::GetInstance() { return g_userConfig; }

bool UserConfig::IsSafePathComponent(const QString& name)
{
    // "." and ".." hold no separator, yet joined to a parent they would name that folder itself or
    // the one above it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The limit counts bytes, not characters: 100 characters of three bytes each make 300 and are
    // refused.
    if (name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool UserConfig::CreateInstance(const QString& account)
{
    // An existing object is kept whichever account is passed, so true does not prove that it was
    // built for this one.
    if (g_userConfig)
        return true;
    if (!IsSafePathComponent(account)) {
        VXLOG_WARNING("account refused, not a single folder name", account.size());
        return false;
    }
    g_userConfig = new UserConfig(account);
    return true;
}

bool UserConfig::InitFromLogin(const LoginResponse& reply)
{
    // Checked before any field is written, so a refused reply leaves an existing object as it was.
    if (!IsSafePathComponent(reply.phoneno)) {
        VXLOG_WARNING("sign-in reply refused, account is not a single folder name", reply.phoneno.size());
        return false;
    }
    if (!g_userConfig)
        g_userConfig = new UserConfig(reply.phoneno);
    UserConfig* config = g_userConfig;
    config->m_uid = reply.uid;
    config->m_account = reply.phoneno;
    config->m_token = reply.token;
    config->m_photoUrl = reply.photo_url;
    config->m_nickName = reply.nick_name;
    config->m_bizRole = reply.biz_role;
    config->m_bizType = reply.biz_type;
    config->m_monitor = reply.monitor;
    return true;
}

void UserConfig::DestroyInstance()
{
    // Pointers taken earlier from GetInstance dangle after this. Clearing the global lets a later
    // sign-in build a new object.
    delete g_userConfig;
    g_userConfig = nullptr;
}

UserConfig::UserConfig(const QString& account) : m_account(account)
{
    m_userDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + separator() + account;
    ensureDir(m_userDir);
    const QString dataDir = GlobalConfig::GetInstance()->GetDataCacheDir();
    // The account follows dataDir directly, so dataDir has to end with a separator itself.
    const QString accountDir = dataDir + account + separator();
    m_coursewareDir = accountDir + QStringLiteral("coursewares");
    m_replayDir = accountDir + QStringLiteral("replays");
    m_tempDir = accountDir + QStringLiteral("temp");
    m_configIniPath = accountDir + QStringLiteral("configIni");
    ensureDir(m_coursewareDir);
    ensureDir(m_replayDir);
    ensureDir(m_tempDir);
}

// The stored path has no trailing separator; this getter adds one, while GetReplayDir and
// GetTempDir return theirs without.
QString UserConfig::GetCoursewareDir() const { return m_coursewareDir + separator(); }

void UserConfig::SetGroupFlag(int flag)
{
    VXLOG_INFO("PCourse", flag);
    m_groupFlag = flag;
}

QVariant UserConfig::GetConfigValue(const QString& key, const QVariant& defaultValue) const
{
    QSettings settings(m_configIniPath, QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

void UserConfig::SetConfigValue(const QString& key, const QVariant& value)
{
    // The local QSettings writes its pending change when it is destroyed at the end of the call.
    QSettings settings(m_configIniPath, QSettings::IniFormat);
    settings.setValue(key, value);
}

QString UserConfig::CacheFileName(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    const QString fileName = url.fileName(QUrl::FullyDecoded);
    // The digest keeps two addresses with one file name apart.
    const QByteArray digest =
        QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString name = QString::fromLatin1(digest) + QLatin1Char('_') + fileName;
    // The bare name needs its own check, since ".." behind the digest would pass as part of a
    // longer name. The joined name is checked for length: the prefix takes 17 bytes, so a file
    // name of 240 bytes gives 257 and is refused.
    if (fileName.isEmpty() || !IsSafePathComponent(fileName) || !IsSafePathComponent(name)) {
        VXLOG_WARNING("file name of url refused", fileName.size());
        return QString();
    }
    return name;
}

QString UserConfig::LocalPathForUrl(const QUrl& url)
{
    if (url.toString().isEmpty() || !g_userConfig)
        return QString();
    const QString name = CacheFileName(url);
    if (name.isEmpty())
        return QString();
    return g_userConfig->m_tempDir + separator() + name;
}

} // namespace VX
