/*
 * Makes a checkable push button whose clicks still fire but leave its state alone while toggling
 * is off.
 */
#include "base/widgets/customcheckablebtn.h"

namespace VX {

CustomCheckableBtn::CustomCheckableBtn(QWidget* parent)
    : QPushButton(parent)
{
    setCheckable(true);
}

void CustomCheckableBtn::setClickToggles(bool toggles)
{
    m_clickToggles = toggles;
}

void CustomCheckableBtn::nextCheckState()
{
    if (m_clickToggles)
        QPushButton::nextCheckState();
}

} // namespace VX
