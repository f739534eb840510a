/*
 * Repeats the sign-in with the remembered login through the inherited Login request. Both outcomes
 * of that request come back to slots here, which clear m_relogging and then emit one result
 * signal.
 */
#include "kevrin/plogin/reloginhttphelper.h"

#include "base/logfront.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"

namespace VX {

ReloginHttpHelper::ReloginHttpHelper(QObject* parent) : LoginHttpHelper(parent)
{
    connect(this, &LoginHttpHelper::signal_loginResponse, this, &ReloginHttpHelper::onLoginResponse);
    connect(this, &LoginHttpHelper::signal_loginNetworkError, this, &ReloginHttpHelper::onLoginNetworkError);
}

void ReloginHttpHelper::relogin()
{
    if (m_relogging)
        return;
    VXLOG_INFO("Relogin");
    const StoredLogin stored = loadStoredLogin();
    // isDigest() tells LoginData whether to hash: a stored digest goes out unchanged, a plain
    // password is digested first.
    Login(LoginData(stored.account, stored.password, stored.isDigest()));
    m_relogging = true;
}

void ReloginHttpHelper::onLoginResponse(const LoginResponse& response)
{
    // Cleared before any signal goes out, so a slot connected to the result may call relogin()
    // again at once.
    m_relogging = false;
    if (response.code != 0) {
        // The service no longer takes the remembered login: the token stays dead, say so.
        const int code = response.code;
        VXLOG_WARNING("relogin refused", code);
        emit reloginFailed();
        return;
    }
    storedLoginConfig()->SetNickName(response.nick_name);
    UserConfig::DestroyInstance();
    // The old instance is given up before this call, so a refusal does not fall back to it.
    if (!UserConfig::InitFromLogin(response)) {
        VXLOG_WARNING("relogin reply refused by the user settings");
        emit reloginFailed();
        return;
    }
    emit reloginSucceed();
}

void ReloginHttpHelper::onLoginNetworkError()
{
    // Nothing is under way any more; the owner decides what comes next.
    m_relogging = false;
    emit reloginFailed();
}

} // namespace VX
