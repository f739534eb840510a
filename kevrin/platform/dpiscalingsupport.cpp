/*
 * Divides the primary screen's horizontal logical DPI by 96, so 144 gives 1.5; without a screen
 * the factor is 1.0.
 */
#include "kevrin/platform/dpiscalingsupport.h"

#include "base/logfront.h"

#include <QGuiApplication>
#include <QScreen>

namespace VX {

float DpiScalingSupport::dpiScaleFactor()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const float factor = screen ? float(screen->logicalDotsPerInchX() / 96.0) : 1.0f;
    VXLOG_INFO(QStringLiteral("dpiScaleFactor=%1").arg(factor));
    return factor;
}

} // namespace VX
