#pragma once

#include <QString>

namespace VX {

class GlobalConfig;
struct LoginResponse;

// What "flag" of the remembered login says about its secret.
enum StoredLoginFlag {
    StoredLoginNone = 0,      // nothing remembered
    StoredLoginScrambled = 1, // the typed password, scrambled with the account (old files)
    StoredLoginDigest = 2,    // the password digest, sent unchanged
};

// The remembered login as the sign-in paths use it.
struct StoredLogin {
    QString account;
    // With flag StoredLoginDigest this is the digest, else the password itself.
    QString password;
    int flag = StoredLoginNone;

    bool isDigest() const { return flag == StoredLoginDigest; }
};

// The settings the remembered login lives in; null (the default) means the process-wide
// GlobalConfig. GUI thread only, like every call below.
void setStoredLoginConfig(GlobalConfig* config);
GlobalConfig* storedLoginConfig();

// 32 hexadecimal digits.
bool isPasswordDigest(const QString& text);

// Reads the remembered login. A secret that an older version kept in the settings file is
// moved into the secret store first (as its digest) and removed from the file.
StoredLogin loadStoredLogin();
// Keeps the account, drops the secret.
void forgetPassword(const QString& account);
// Remembers the account with the digest of the password; nothing when either is empty.
void rememberLogin(const QString& account, const QString& password);
// Remembers the account with a digest the service returned. Without a usable digest the
// account is remembered with no secret; an empty account writes nothing.
void rememberLoginDigest(const QString& account, const QString& digest);

// The steps every successful sign-in runs before the main window opens.
void applyLogin(const LoginResponse& reply);

} // namespace VX
