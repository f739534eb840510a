#pragma once

#include <QSize>

#include <functional>

namespace VX {

// The size the main window is designed for.
constexpr QSize kMainWindowSize(1060, 680);

// Where the size functions read the screen: the DPI factor and the primary screen's
// available size. Tests put their own; empty members mean the real screen. Setting it
// forgets the cached factor. GUI thread only, like the functions below.
struct MainWindowScreen {
    std::function<float()> dpiScaleFactor;
    std::function<QSize()> availableSize;
};
void setMainWindowScreen(const MainWindowScreen& screen);

// Turned on at start-up when the scaled design size does not fit the screen.
void setManualDpiScaling(bool on);

// True when the screen holds the design size scaled by the DPI factor; ignores the flag.
bool screenFitsScaledMainWindow();
// The design size, or with manual scaling that size scaled and clipped to the screen.
QSize scaledMainWindowSize();
// Pixels scaled by the scaled height over the design height, truncated.
int scaleByMainWindowHeight(int pixels);
// Pixels scaled by the DPI factor, truncated.
int dpiScaled(int pixels);

} // namespace VX
