#pragma once

// Set-up shared by the tests that drive the client against a local HTTP server. Header
// only: a test that includes it links the client libraries it names.

#include "httpserver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

namespace VX::Test {

// The client's texts loaded and its requests sent to `authority` ("host:port") on its
// network thread; the push channel to `pushAuthority` when one is given. Before the first
// use of the server URL table; stopClient() at the end.
inline void startClientAgainst(const QString& authority, const QString& pushAuthority = QString())
{
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    qputenv("VX_SERVER_OVERRIDE", authority.toLatin1());
    if (!pushAuthority.isEmpty())
        qputenv("VX_PUSH_OVERRIDE", pushAuthority.toLatin1());
    VX::GlobalNetworkManager::instance()->startThread();
}

inline void stopClient()
{
    VX::GlobalNetworkManager::instance()->exitThread();
}

// The client against a local server of its own (tests/support/httpserver).
// start() from initTestCase, stop() from cleanupTestCase.
class LocalService {
public:
    HttpServer& server() { return m_server; }

    bool start()
    {
        if (!m_server.start())
            return false;
        startClientAgainst(m_server.authority());
        return true;
    }

    void stop()
    {
        stopClient();
        m_server.stop();
    }

private:
    HttpServer m_server;
};

// Stands in for the main window where a refusal signs the user out.
class MainWindowStandIn : public QWidget, public VX::ResponseErrorLogoutTarget {
public:
    QStringList logouts;
    void doLogout(const QString& detail) override { logouts << detail; }
};

// Texts of the toasts shown over a widget right now.
inline QStringList toastTexts(const QWidget* widget)
{
    QStringList texts;
    const auto toasts = widget->findChildren<VX::ToastWidget*>();
    for (const VX::ToastWidget* toast : toasts) {
        if (!toast->isHidden())
            texts << toast->text();
    }
    return texts;
}

// Texts of every toast still alive over a widget, shown or already faded.
inline QStringList allToastTexts(const QWidget* widget)
{
    QStringList texts;
    const auto toasts = widget->findChildren<VX::ToastWidget*>();
    for (const VX::ToastWidget* toast : toasts)
        texts << toast->text();
    return texts;
}

// The requests the server got for one path, oldest first.
inline QList<RecordedRequest> requestsTo(const HttpServer& server, const QByteArray& path)
{
    QList<RecordedRequest> found;
    const auto requests = server.requests();
    for (const auto& request : requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

// Deletes every top-level window now.
inline void deleteTopLevels()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        window->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace VX::Test
