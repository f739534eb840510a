/*
 * Reads and writes the remembered login through one GlobalConfig and runs the steps that follow a
 * sign-in. Reading first moves a secret left in the settings file, then fetches the record. The
 * functions that remember a login write either a digest or an empty secret, not the typed
 * password.
 */
#include "kevrin/plogin/storedlogin.h"

#include "base/log.h"
#include "base/logfront.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/loginresponse.h"
#include "kevrin/settings/userconfig.h"

#include <QSettings>

namespace VX {

namespace {

// Null until setStoredLoginConfig() gives another one. It is not deleted here, so the caller must
// keep the object alive while it is set.
GlobalConfig* g_config = nullptr;

// Older versions kept the secret itself in the settings file. Moves it into the secret
// store as a digest and takes it out of the file, whatever the store answers.
void moveSecretOutOfFile(GlobalConfig* config)
{
    QString account;
    QByteArray stored;
    int flag = StoredLoginNone;
    bool found = false;
    {
        // The inner block ends this reader before SetLoginInfo runs below.
        QSettings file(config->SettingsPath(), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("user_info"));
        // The presence of the key decides, not its value: an empty "pwd" is still processed and
        // ends as an account without a secret.
        found = file.contains(QStringLiteral("pwd"));
        if (found) {
            account = file.value(QStringLiteral("account")).toString();
            stored = file.value(QStringLiteral("pwd")).toByteArray();
            flag = file.value(QStringLiteral("flag"), 0).toInt();
        }
        file.endGroup();
    }
    if (!found)
        return;

    // The flag tells how to read the old value: 1 is unscrambled with the account and digested, 2
    // is taken as the digest, and another nonzero value such as 3 is digested as a plain password.
    // With 0 the digest stays empty, so nothing is kept.
    QString digest;
    if (!stored.isEmpty() && flag == StoredLoginScrambled)
        digest = passwordDigest(QString::fromUtf8(xorWithKey(account.toUtf8(), stored)));
    else if (!stored.isEmpty() && flag == StoredLoginDigest)
        digest = QString::fromUtf8(stored);
    else if (!stored.isEmpty() && flag != StoredLoginNone)
        digest = passwordDigest(QString::fromUtf8(stored));

    const bool keep = !account.isEmpty() && isPasswordDigest(digest);
    // Only the flag and the decision are logged, not the account or the secret.
    VXLOG_INFO("moving the remembered secret out of the settings file", flag, keep);
    if (keep)
        config->SetLoginInfo(account, digest.toLatin1(), StoredLoginDigest);
    else
        config->SetLoginInfo(account, QByteArray(), StoredLoginNone);
}

} // namespace

void setStoredLoginConfig(GlobalConfig* config)
{
    g_config = config;
}

GlobalConfig* storedLoginConfig()
{
    // Looked up on each call, so a config set later takes effect at once.
    return g_config ? g_config : GlobalConfig::GetInstance();
}

bool isPasswordDigest(const QString& text)
{
    // The length of an MD5 in hex. Digits of either case pass below.
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

StoredLogin loadStoredLogin()
{
    GlobalConfig* config = storedLoginConfig();
    // Must come before GetLoginInfo, so that the read already sees the moved digest. Once the
    // "pwd" key is gone this does nothing.
    moveSecretOutOfFile(config);

    StoredLogin login;
    QByteArray stored;
    config->GetLoginInfo(login.account, stored, login.flag);
    // For this flag the result is the typed password; isDigest() is then false and LoginData
    // hashes it.
    if (login.flag == StoredLoginScrambled)
        login.password = QString::fromUtf8(xorWithKey(login.account.toUtf8(), stored));
    else
        login.password = QString::fromUtf8(stored);
    return login;
}

void forgetPassword(const QString& account)
{
    storedLoginConfig()->SetLoginInfo(account, QByteArray(), StoredLoginNone);
}

void rememberLogin(const QString& account, const QString& password)
{
    // Returning here leaves an earlier remembered login as it was.
    if (account.isEmpty() || password.isEmpty())
        return;
    // Only the digest is kept: it is what a later login sends.
    storedLoginConfig()->SetLoginInfo(account, passwordDigest(password).toLatin1(), StoredLoginDigest);
}

void rememberLoginDigest(const QString& account, const QString& digest)
{
    if (account.isEmpty())
        return;
    if (!isPasswordDigest(digest)) {
        // The account that signed in is still the one to offer next time, and nobody
        // else's secret may stay behind.
        const int digestLength = digest.size();
        // An empty digest is dropped without a warning; for a malformed one just the length is
        // logged.
        if (digestLength > 0)
            VXLOG_WARNING("password digest refused, not remembered", digestLength);
        forgetPassword(account);
        return;
    }
    storedLoginConfig()->SetLoginInfo(account, digest.toLatin1(), StoredLoginDigest);
}

void applyLogin(const LoginResponse& reply)
{
    GlobalConfig* config = storedLoginConfig();
    config->SetNickName(reply.nick_name);
    // A failure is only logged; the steps below still run.
    if (!UserConfig::InitFromLogin(reply))
        VXLOG_WARNING("user settings not made for this sign-in");
    // Without a zone frame the two camera settings are skipped.
    if (OrvixSdk::IZoneFrame* zoneFrame = ZoneFrameWrapper::getInstance()->getZoneFrame()) {
        zoneFrame->SetBeautyEnabled(config->GetFaceBeautyEnabled());
        zoneFrame->SetFaceMirror(config->GetFaceMirror());
    }
    Log::GetInstance()->SetUserInfo(reply.uid, reply.phoneno, reply.nick_name);
}

} // namespace VX
