// Loaded by tst_latewebengine once its application object exists, as the client loads its
// class parts: prepares the engine's sandbox and registers the package scheme then, and shows
// a package page.

#include "base/webenginesandbox.h"
#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

// Shows the folder's index page through the package scheme; its text, or nothing when it did
// not load within the time.
extern "C" Q_DECL_EXPORT void vxShowPackagePage(const QString& folder, QString* text)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        VX::WebEngineSandbox::prepare();
        VX::PackageSchemeHandler::registerScheme();
    }
    QWebEngineView view;
    QEventLoop loop;
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    view.resize(320, 240);
    view.show();
    view.load(VX::PackageSchemeHandler::instance()->indexUrl(folder));
    loop.exec();
    if (!loaded)
        return;
    bool read = false;
    view.page()->toPlainText([&](const QString& plain) {
        *text = plain;
        read = true;
        loop.quit();
    });
    if (!read)
        loop.exec();
}
