#pragma once

#include <QPushButton>

namespace VX {

// A checkable push button whose clicks toggle it only while toggling is allowed.
class CustomCheckableBtn : public QPushButton {
    Q_OBJECT
public:
    explicit CustomCheckableBtn(QWidget* parent = nullptr);

    void setClickToggles(bool toggles);
    bool clickToggles() const { return m_clickToggles; }

protected:
    void nextCheckState() override;

private:
    bool m_clickToggles = true;
};

} // namespace VX
