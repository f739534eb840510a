/*
 * Turns combo box popups into drop-down lists by answering one style hint with 0 and replacing the
 * origin of one sub-control rectangle, while every other query goes on to QProxyStyle.
 */
#include "pproxystyle.h"

PProxyStyle::PProxyStyle(int plain)
    : QProxyStyle()
    , m_plain(plain)
{
}

int PProxyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    if (m_plain == 0 && hint == QStyle::SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect PProxyStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl subControl, const QWidget* widget) const
{
    const QRect base = QProxyStyle::subControlRect(control, option, subControl, widget);
    // The width and height stay those of the base style. Without a widget the base rectangle is
    // returned as it is.
    if (m_plain == 0 && control == QStyle::CC_ComboBox
        && subControl == QStyle::SC_ComboBoxListBoxPopup && widget)
        return QRect(0, 3, base.width(), base.height());
    return base;
}
