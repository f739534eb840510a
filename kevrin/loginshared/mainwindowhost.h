#pragma once

#include <QWidget>

#include <functional>

namespace VX {

// Where the sign-in paths get the main window from. The main window's code registers the
// factory; the window it makes is shown and tracked here.
class MainWindowHost {
public:
    // Makes a main window with no parent.
    using Factory = std::function<QWidget*()>;

    static void setFactory(Factory factory);
    static bool hasFactory();
    // Makes the window, marks it deleted-on-close, shows and activates it. Null (and a
    // log line) when no factory is registered or it made nothing.
    static QWidget* openMainWindow();
    // The window made last, while it lives.
    static QWidget* currentMainWindow();
    // At start-up, before any window: when the screen cannot hold the main window scaled by
    // the DPI factor, it is scaled by hand and the automatic scaling is off from the next start.
    static void adaptToScreen();
};

} // namespace VX
