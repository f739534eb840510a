#pragma once

#include <QLabel>

namespace VX {

// A label whose animation runs only while the label is visible.
class MovieLabel : public QLabel {
public:
    explicit MovieLabel(QWidget* parent = nullptr);

    void disableAutoStart();
    void startMovie();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_autoStart = true;
};

} // namespace VX
