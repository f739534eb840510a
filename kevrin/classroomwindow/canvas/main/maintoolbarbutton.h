#pragma once

#include <QPushButton>

namespace VX {

// A button of the main tool bar. A dimmed button is half transparent and lets the mouse
// through, but stays enabled so that a click from code still works.
class MainToolbarButton : public QPushButton {
    Q_OBJECT
public:
    explicit MainToolbarButton(QWidget* parent = nullptr);

    void setDimmed(bool dimmed);
    bool isDimmed() const;
};

} // namespace VX
