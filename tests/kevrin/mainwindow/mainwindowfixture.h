#pragma once

// A main window as a sign-in opens it, against the loopback API server and the fake push
// peer of tests/support, with a stand-in classroom launcher. Header only.

// Before the client fixture: its LocalService would hide the service's namespace.
#include "fakepushpeer.h"

#include "clientfixture.h"
#include "httpserver.h"
#include "mainwindowtestsupport.h"

#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QPointer>

#include <memory>

namespace VX::Test {

class MainWindowFixture {
public:
    VX::Test::LocalService service;
    FakePushPeer peer;
    std::unique_ptr<VX::GlobalWebSocketManager> push;
    QPointer<LauncherStandIn> launcher;

    HttpServer& server() { return service.server(); }

    // From initTestCase.
    bool start()
    {
        if (!service.start() || !peer.listen())
            return false;
        push = std::make_unique<VX::GlobalWebSocketManager>(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        push->setConnectRetryIntervalMs(100);
        server().setReply("/user/auth/keepalive", HttpScript::text(200, "{\"code\":0}"));
        return true;
    }

    // From cleanupTestCase.
    void stop()
    {
        push.reset();
        service.stop();
    }

    // A new main window with a new stand-in launcher.
    VX::MainWindow* open()
    {
        VX::MainWindow::setClassroomLauncherFactory([this](QObject* parent) {
            launcher = new LauncherStandIn(parent);
            return launcher.data();
        });
        auto* window = new VX::MainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        VX::MainWindow::setClassroomLauncherFactory(nullptr);
        return window;
    }
};

} // namespace VX::Test
