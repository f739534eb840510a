/*
 * Computes the main window's size and scales pixel lengths to match it. The functions share one
 * static state: the screen source, the cached DPI factor and the manual flag. With the flag off,
 * sizes and lengths come back unscaled.
 */
#include "kevrin/platform/mainwindowsize.h"

#include "base/widgets/scaledsize.h"
#include "kevrin/platform/dpiscalingsupport.h"

#include <QGuiApplication>
#include <QScreen>

namespace VX {

namespace {

struct ScalingState {
    MainWindowScreen screen;
    float factor = 0.0f;
    bool manual = false;
};

ScalingState& state()
{
    static ScalingState s;
    return s;
}

float dpiFactor()
{
    ScalingState& s = state();
    // Zero means not read yet; the factor is then kept until setMainWindowScreen clears it.
    if (!(s.factor > 0.0f))
        s.factor = s.screen.dpiScaleFactor ? s.screen.dpiScaleFactor() : DpiScalingSupport::dpiScaleFactor();
    return s.factor;
}

QSize availableSize()
{
    const ScalingState& s = state();
    if (s.screen.availableSize)
        return s.screen.availableSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : kMainWindowSize;
}

QSize dpiScaledDesignSize()
{
    return scaledSize(kMainWindowSize, double(dpiFactor()));
}

} // namespace

void setMainWindowScreen(const MainWindowScreen& screen)
{
    state().screen = screen;
    state().factor = 0.0f;
}

void setManualDpiScaling(bool on)
{
    state().manual = on;
}

bool screenFitsScaledMainWindow()
{
    const QSize needed = dpiScaledDesignSize();
    const QSize available = availableSize();
    return available.width() >= needed.width() && available.height() >= needed.height();
}

QSize scaledMainWindowSize()
{
    if (!state().manual)
        return kMainWindowSize;
    // Width and height are clipped separately, so the result can lose the design's proportions.
    return dpiScaledDesignSize().boundedTo(availableSize());
}

int scaleByMainWindowHeight(int pixels)
{
    if (!state().manual)
        return pixels;
    // The ratio uses the clipped height: with 728 pixels available and a taller scaled size it is
    // 728 / 680, and 100 pixels become 107.
    const float ratio = float(scaledMainWindowSize().height()) / float(kMainWindowSize.height());
    return int(float(pixels) * ratio);
}

int dpiScaled(int pixels)
{
    if (!state().manual)
        return pixels;
    // At a factor of 1.5, 15 pixels become 22.
    return int(float(pixels) * dpiFactor());
}

} // namespace VX
