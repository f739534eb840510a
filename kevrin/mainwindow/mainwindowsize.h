#pragma once

#include <QSize>

namespace VX {

// The main window's design size.
inline const QSize kMainWindowSize(1060, 680);

// Turns the manual scaling of the sizes below on; nothing turns it off during a run.
void setManualDpiScaling(bool on);
bool isManualDpiScaling();
// True when the primary screen's available area holds the design size times the DPI factor.
bool screenFitsScaledMainWindow();
// The design size; with manual scaling, times the DPI factor and clipped to the screen.
QSize scaledMainWindowSize();
// With manual scaling, pixels times the scaled window height over 680, truncated.
int scaleByMainWindowHeight(int pixels);
// With manual scaling, pixels times the DPI factor, truncated.
int dpiScaled(int pixels);

// Seams for tests: the DPI factor (0 reads the screen again on next use) and the available
// screen size (an empty size means the primary screen's).
void setMainWindowDpiFactor(float factor);
void setMainWindowAvailableSize(const QSize& size);

} // namespace VX
