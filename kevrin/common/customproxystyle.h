#pragma once

#include <QProxyStyle>

namespace VX {

// The application style: the platform style without focus rectangles and with short
// tooltip delays.
class CustomProxyStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Tooltip wake-up and fall-asleep delay in milliseconds.
    static constexpr int kToolTipDelayMs = 50;

    CustomProxyStyle();
    ~CustomProxyStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace VX
