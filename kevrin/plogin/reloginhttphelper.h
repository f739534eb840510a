#pragma once

#include "kevrin/plogin/loginhttphelper.h"

namespace VX {

// Signs the user in again from the remembered login, without a window.
class ReloginHttpHelper : public LoginHttpHelper {
    Q_OBJECT
public:
    explicit ReloginHttpHelper(QObject* parent = nullptr);

    // Does nothing while a relogin is under way.
    void relogin();
    bool isRelogging() const { return m_relogging; }

signals:
    void reloginSucceed();
    void reloginFailed();

private slots:
    void onLoginResponse(const VX::LoginResponse& response);
    void onLoginNetworkError();

private:
    bool m_relogging = false;
};

} // namespace VX
