/*
 * Sets up a checkable tab that widens when a click checks it.
 */
#include "kevrin/loginwindow/logintabbutton.h"

namespace VX {

LoginTabButton::LoginTabButton(int kind, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(kind == VerifyTab ? QStringLiteral("LoginTabButton_verify")
                                    : QStringLiteral("LoginTabButton_simple"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kNormalWidth, kHeight);
    // Only widens: the window narrows the other tab, and setChecked() alone changes no size.
    connect(this, &QPushButton::clicked, this, [this]() {
        if (isChecked())
            setFixedSize(kCheckedWidth, kHeight);
    });
}

} // namespace VX
