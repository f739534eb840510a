/*
 * Works out how large the main window and the things inside it should be. The sizes it returns
 * stay at the design values until manual scaling is switched on; after that the DPI factor
 * enlarges them and the available screen area caps the window. The fit test applies the factor
 * whatever the switch says, so it can be asked before the switch is set.
 */
#include "kevrin/mainwindow/mainwindowsize.h"

#include "base/widgets/roundimglabel.h"
#include "kevrin/platform/dpiscalingsupport.h"

#include <QGuiApplication>
#include <QScreen>

namespace VX {

namespace {

float g_dpiFactor = 0.0f;
bool g_manualScaling = false;
QSize g_availableOverride;

float dpiFactor()
{
    // Written as a negation so that a NaN also counts as not yet read.
    if (!(g_dpiFactor > 0.0f))
        g_dpiFactor = DpiScalingSupport::dpiScaleFactor();
    return g_dpiFactor;
}

QSize availableSize()
{
    if (!g_availableOverride.isEmpty())
        return g_availableOverride;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : kMainWindowSize;
}

QSize scaledDesignSize()
{
    return RoundImgLabel::scaledSize(kMainWindowSize, dpiFactor());
}

} // namespace

void setManualDpiScaling(bool on)
{
    g_manualScaling = on;
}

bool isManualDpiScaling()
{
    return g_manualScaling;
}

bool screenFitsScaledMainWindow()
{
    const QSize scaled = scaledDesignSize();
    const QSize available = availableSize();
    return available.width() >= scaled.width() && available.height() >= scaled.height();
}

QSize scaledMainWindowSize()
{
    if (!g_manualScaling)
        return kMainWindowSize;
    return scaledDesignSize().boundedTo(availableSize());
}

int scaleByMainWindowHeight(int pixels)
{
    if (!g_manualScaling)
        return pixels;
    // Follows the capped height, not the DPI factor: a window cut to 1000 pixels gives 1000 / 680,
    // about 1.47, so 30 pixels become 44.
    const float ratio = float(scaledMainWindowSize().height()) / float(kMainWindowSize.height());
    return int(float(pixels) * ratio);
}

int dpiScaled(int pixels)
{
    if (!g_manualScaling)
        return pixels;
    return int(float(pixels) * dpiFactor());
}

void setMainWindowDpiFactor(float factor)
{
    g_dpiFactor = factor;
}

void setMainWindowAvailableSize(const QSize& size)
{
    g_availableOverride = size;
}

} // namespace VX
