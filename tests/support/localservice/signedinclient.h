#pragma once

// Header only: the tests that include it link the client's settings and push channel.

#include "localservicefixture.h"

#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <memory>

namespace VX::Test {

// Signs this process in as a demo account, over the service's API and on its push peer, as
// the client does after its login: the user settings name the account, and the push channel
// returned has signed in. Null when either failed. A channel of an earlier sign-in is best
// let go first.
inline std::unique_ptr<VX::GlobalWebSocketManager> signInClient(LocalServiceProcess& service, const QString& phone,
                                                                SignedIn* user = nullptr)
{
    const QString password = LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString();
    const SignedIn signedIn = service.signIn(phone, password);
    if (user)
        *user = signedIn;
    VX::UserConfig::DestroyInstance();
    if (signedIn.uid == 0 || !VX::UserConfig::CreateInstance(phone))
        return nullptr;
    VX::UserConfig::GetInstance()->SetUid(signedIn.uid);
    VX::UserConfig::GetInstance()->SetToken(signedIn.token);
    const QByteArray pushedIn = "push sign-in of uid " + QByteArray::number(signedIn.uid);
    const int before = service.log().count(pushedIn);
    auto push = std::make_unique<VX::GlobalWebSocketManager>(service.pushAuthority());
    push->connectServer();
    if (!service.waitForLog(pushedIn, before + 1))
        return nullptr;
    return push;
}

} // namespace VX::Test
