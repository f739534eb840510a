#pragma once

#include <QPushButton>

namespace VX {

// Checkable tab of the login window; the checked tab is wider.
class LoginTabButton : public QPushButton {
    Q_OBJECT
public:
    enum Kind { VerifyTab = 0, SimpleTab = 1 };

    LoginTabButton(int kind, QWidget* parent = nullptr);

    static constexpr int kNormalWidth = 56;
    static constexpr int kCheckedWidth = 96;
    static constexpr int kHeight = 24;
};

} // namespace VX
