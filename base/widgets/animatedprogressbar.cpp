#include "base/widgets/animatedprogressbar.h"

#include <QPropertyAnimation>

namespace VX {

AnimatedProgressBar::AnimatedProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    m_animation = new QPropertyAnimation(this, "value", this);
}

void AnimatedProgressBar::setValueAnimated(int value)
{
    // A running animation is not restarted: it carries on toward the new end value.
    if (m_animation->state() == QAbstractAnimation::Running) {
        m_animation->setEndValue(value);
        return;
    }
    m_animation->setStartValue(this->value());
    m_animation->setEndValue(value);
    m_animation->setDuration(300);
    m_animation->start();
}

} // namespace VX
