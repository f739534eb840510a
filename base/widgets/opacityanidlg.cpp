/*
 * Fades a dialog by animating the opacity of a single graphics effect. The show and close
 * animations are made on first use and kept, so each run stops, sets up again and restarts the
 * same object. close() plays its fade to the end before the base class closes the dialog.
 */
#include "base/widgets/opacityanidlg.h"

#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QShowEvent>

namespace VX {

OpacityAniDlg::OpacityAniDlg(QWidget* parent)
    : ShadowDlg(parent)
{
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
}

void OpacityAniDlg::setShowAnimationEnabled(bool enabled)
{
    m_showAnimationEnabled = enabled;
}

void OpacityAniDlg::showEvent(QShowEvent* event)
{
    if (!m_showAnimationEnabled) {
        event->ignore();
        return;
    }
    if (!m_showAnimation) {
        m_showAnimation = new QPropertyAnimation(m_effect, "opacity", this);
        connect(m_showAnimation, &QPropertyAnimation::finished, this,
                &OpacityAniDlg::showAniFinished);
    }
    m_showAnimation->stop();
    m_showAnimation->setDuration(m_fadeDuration);
    m_showAnimation->setStartValue(0.1);
    m_showAnimation->setEndValue(1.0);
    m_showAnimation->start();
    ShadowDlg::showEvent(event);
}

void OpacityAniDlg::close()
{
    if (!m_closeAnimation)
        m_closeAnimation = new QPropertyAnimation(m_effect, "opacity", this);
    m_closeAnimation->stop();
    m_closeAnimation->setDuration(m_fadeDuration);
    m_closeAnimation->setStartValue(1.0);
    m_closeAnimation->setEndValue(0.1);
    // The nested loop holds close() here while events, and so the animation, keep running. Being a
    // local, it also drops its connection on return, so repeated closes do not pile them up.
    QEventLoop loop;
    connect(m_closeAnimation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    m_closeAnimation->start();
    loop.exec();
    ShadowDlg::close();
}

} // namespace VX
