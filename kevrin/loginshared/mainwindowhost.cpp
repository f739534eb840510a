/*
 * Creates the main window through a registered factory and remembers it, so the sign-in code need
 * not know its class. The factory has to be set before openMainWindow is called. Both pieces of
 * shared state live in function-local statics.
 */
#include "kevrin/loginshared/mainwindowhost.h"

#include "base/logfront.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/settings/globalconfig.h"

#include <QPointer>

namespace VX {

namespace {

MainWindowHost::Factory& factory()
{
    // Built on first use, so registering from another static initialiser works whatever the
    // initialisation order.
    static MainWindowHost::Factory f;
    return f;
}

QPointer<QWidget>& current()
{
    // The window deletes itself on closing; QPointer then turns null instead of dangling.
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

void MainWindowHost::adaptToScreen()
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    // Nothing changes when the screen is large enough or automatic scaling is already off.
    if (screenFitsScaledMainWindow() || !config->GetHighDpiScaling())
        return;
    VXLOG_INFO("screen too small for the scaled main window, scaling by hand");
    setManualDpiScaling(true);
    config->SetHighDpiScaling(false);
}

} // namespace VX
