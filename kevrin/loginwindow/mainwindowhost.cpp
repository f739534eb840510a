/*
 * Keeps a replaceable factory for the main window and a guarded pointer to the last window it
 * made. setFactory has to run before openMainWindow, which otherwise logs and returns null.
 */
#include "kevrin/loginwindow/mainwindowhost.h"

#include "base/logfront.h"

#include <QPointer>

namespace VX {

namespace {

MainWindowHost::Factory& factory()
{
    static MainWindowHost::Factory f;
    return f;
}

QPointer<QWidget>& current()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void MainWindowHost::setFactory(Factory f)
{
    factory() = std::move(f);
}

bool MainWindowHost::hasFactory()
{
    return bool(factory());
}

QWidget* MainWindowHost::openMainWindow()
{
    if (!factory()) {
        VXLOG_CRITICAL("no main window registered");
        return nullptr;
    }
    QWidget* window = factory()();
    if (!window) {
        VXLOG_CRITICAL("main window factory made nothing");
        return nullptr;
    }
    // Closing the window deletes it; the QPointer in current() then reads null instead of
    // dangling.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->activateWindow();
    current() = window;
    return window;
}

QWidget* MainWindowHost::currentMainWindow()
{
    return current().data();
}

} // namespace VX
