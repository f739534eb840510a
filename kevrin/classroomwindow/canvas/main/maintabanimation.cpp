/*
 * Animates a tab's minimum width to open or close it. One width animation is shared by a show
 * group and a hide group, and whichever group ends tells finish() which way the tab went.
 * prepare() hides the tab's buttons for the run, and finish() brings them back, fixes the width
 * and emits the matching signal.
 */
#include "kevrin/classroomwindow/canvas/main/maintabanimation.h"

#include "kevrin/classroomwindow/canvas/main/maintabview.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>

namespace VX {

namespace {

constexpr int kDurationMs = 250;
constexpr int kCollapsedWidth = 30;

} // namespace

MainTabAnimation::MainTabAnimation(MainTabView* tab) : QObject(tab), m_tab(tab)
{
    m_showGroup = new QSequentialAnimationGroup(this);
    m_hideGroup = new QSequentialAnimationGroup(this);
    m_width = new QPropertyAnimation(tab, "minimumWidth", this);
    m_width->setDuration(kDurationMs);
    m_width->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_showGroup, &QSequentialAnimationGroup::finished, this, [this] { finish(false); });
    connect(m_hideGroup, &QSequentialAnimationGroup::finished, this, [this] { finish(true); });
}

void MainTabAnimation::prepare()
{
    m_tab->applyShadow();
    // The maximum holds the full width for the run and the height stays fixed, so only the minimum
    // width changes.
    m_tab->setMaximumSize(m_tab->size());
    m_tab->setMinimumSize(0, m_tab->height());
    m_tab->tabButton()->hide();
    if (m_tab->closeButton())
        m_tab->closeButton()->hide();
}

void MainTabAnimation::startShow()
{
    prepare();
    // Adding moves the animation out of the other group.
    if (m_width->group() != m_showGroup)
        m_showGroup->addAnimation(m_width);
    m_width->setStartValue(kCollapsedWidth);
    // prepare() has just set this maximum from the tab's current size: a new normal tab runs from
    // 30 to 142, a compact one from 30 to 60.
    m_width->setEndValue(m_tab->maximumWidth());
    m_showGroup->start();
}

void MainTabAnimation::startHide()
{
    prepare();
    if (m_width->group() != m_hideGroup)
        m_hideGroup->addAnimation(m_width);
    m_width->setStartValue(m_tab->maximumWidth());
    m_width->setEndValue(kCollapsedWidth);
    m_hideGroup->start();
}

void MainTabAnimation::stop()
{
    // A group stopped before its end emits no finished(), so finish() does not run and no signal
    // goes out. insertTab() relies on this when it replaces a closing tab.
    m_showGroup->stop();
    m_hideGroup->stop();
}

bool MainTabAnimation::isRunning() const
{
    return m_showGroup->state() == QAbstractAnimation::Running || m_hideGroup->state() == QAbstractAnimation::Running;
}

void MainTabAnimation::finish(bool hidden)
{
    // The minimum is where the animation ended; fixing it drops the limits that prepare() set.
    m_tab->setFixedWidth(m_tab->minimumWidth());
    m_tab->tabButton()->show();
    if (m_tab->closeButton())
        m_tab->closeButton()->setVisible(m_tab->isEditable());
    if (!hidden) {
        emit showAniFinished();
        return;
    }
    // Hidden before the signal, since the bar removes the tab in answer to it.
    m_tab->hide();
    emit hideAniFinished();
}

} // namespace VX
