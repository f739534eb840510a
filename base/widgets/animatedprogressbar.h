#pragma once

#include <QProgressBar>

class QPropertyAnimation;

namespace VX {

// A text-less progress bar whose value glides to a new value.
class AnimatedProgressBar : public QProgressBar {
public:
    explicit AnimatedProgressBar(QWidget* parent = nullptr);

    void setValueAnimated(int value);
    QPropertyAnimation* animation() const { return m_animation; }

private:
    QPropertyAnimation* m_animation = nullptr;
};

} // namespace VX
