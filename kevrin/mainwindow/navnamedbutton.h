#pragma once

#include <QPushButton>

namespace VX {

// A checkable button of the navigation bar that knows its navigation type.
class NavNamedButton : public QPushButton {
    Q_OBJECT
public:
    explicit NavNamedButton(int type, QWidget* parent = nullptr);

    int type() const { return m_type; }

signals:
    void clicked(VX::NavNamedButton* self);

private:
    int m_type = 0;
};

} // namespace VX
