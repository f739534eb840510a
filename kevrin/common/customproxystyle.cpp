/*
 * Intercepts two kinds of style request and passes everything else to QProxyStyle. Focus
 * rectangles are dropped by returning without drawing, and both tooltip delays get the same
 * constant.
 */
#include "kevrin/common/customproxystyle.h"

namespace VX {

CustomProxyStyle::CustomProxyStyle() = default;

CustomProxyStyle::~CustomProxyStyle() = default;

void CustomProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const
{
    if (element == QStyle::PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int CustomProxyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_ToolTip_WakeUpDelay || hint == QStyle::SH_ToolTip_FallAsleepDelay)
        return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace VX
