#pragma once

#include <QProxyStyle>

// With plain 0, combo boxes open their list as a drop-down 3 pixels below the box.
class PProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit PProxyStyle(int plain = 0);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr, QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget = nullptr) const override;

private:
    int m_plain = 0;
};
