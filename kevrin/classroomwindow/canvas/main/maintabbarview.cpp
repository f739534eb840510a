/*
 * Keeps the tabs by id in a hash and in a row layout, and recomputes the bar's fixed width
 * whenever one comes or goes. Clicks and close requests are only passed on as signals; a tab
 * leaves through closeTabAnimated(), whose animation ends in removeTab(), or through clearTabs().
 * Separately, a timer started on show or on leaving the bar fades it, and entering or pressing it
 * brings it back. The bar's opacity effect and the shadows of its children are never set together,
 * so each fade or unfade swaps one for the other.
 */
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/main/maintabanimation.h"
#include "kevrin/classroomwindow/canvas/main/maintabview.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace VX {

namespace {

constexpr int kBarHeight = 35;
constexpr int kAddButtonSize = 26;
constexpr int kTabSpacing = 10;
constexpr int kLeftMargin = 6;
// Compared with <=, so the add button still shows at 9 tabs and a tenth can be added; at 10 it
// hides.
constexpr int kMaxTabsForAdd = 9;
constexpr int kFadeDelayMs = 1000;
constexpr int kFadeMs = 150;
constexpr qreal kFadedOpacity = 0.3;

} // namespace

MainTabbarView::MainTabbarView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TabbarView"));
    setFixedHeight(kBarHeight);

    m_addButton = new QPushButton(this);
    m_addButton->hide();
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_addButton->setFixedSize(kAddButtonSize, kAddButtonSize);
    m_addButton->setObjectName(QStringLiteral("TabbarAddButton"));
    m_addButton->installEventFilter(this);
    applyTabBarShadow(m_addButton);
    connect(m_addButton, &QPushButton::clicked, this, &MainTabbarView::added);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabLayout = new QHBoxLayout;
    m_tabLayout->setSpacing(kTabSpacing);
    m_tabLayout->setContentsMargins(kLeftMargin, 0, 0, 0);
    layout->addLayout(m_tabLayout);
    layout->addSpacing(kTabSpacing);
    layout->addWidget(m_addButton, 0, Qt::AlignVCenter);
    layout->addStretch();

    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setSingleShot(true);
    m_fadeTimer->setInterval(kFadeDelayMs);
    connect(m_fadeTimer, &QTimer::timeout, this, &MainTabbarView::fade);
    // With no tabs this gives a width of 6 + 26 + 6 = 38 and leaves the add button hidden.
    layoutBar();
}

void MainTabbarView::insertTab(quint16 id, const QString& title, int flags)
{
    if (MainTabView* existing = m_tabs.value(id)) {
        if (!m_closingIds.contains(id)) {
            VXLOG_INFO("MainTabbarView::insertTab already contains id", id);
            return;
        }
        // A tab shrinking out gives way to the new one at once.
        existing->animation()->stop();
        // The animation has to be stopped first: if the old tab could still finish shrinking, its
        // handler would call removeTab() with this id and take out the new tab.
        removeTab(id);
    }

    // Flags 0 give a normal tab with a close button, 2 a normal tab without one, and 1 a compact
    // tab, also without one.
    const bool closable = (flags & (CompactFlag | UnclosableFlag)) == 0;
    auto* tab = new MainTabView((flags & CompactFlag) ? MainTabView::Compact : MainTabView::Normal, closable, this);
    tab->setTitle(title);
    tab->setEditable(m_editable);
    // A button accepts its own press, so the bar's mousePressEvent() would not see it; the filter
    // does.
    tab->tabButton()->installEventFilter(this);
    // Only reported: the tab stays until the owner calls closeTabAnimated() or clearTabs().
    connect(tab, &MainTabView::closed, this, [this, id] { emit tabClosed(id); });
    connect(tab, &MainTabView::clicked, this, [this, id] { selectTab(id, true); });
    connect(tab, &MainTabView::hideAnimationFinished, this, [this, id] { removeTab(id); });

    m_tabs.insert(id, tab);
    m_tabLayout->addWidget(tab);
    tab->animation()->startShow();
    layoutBar();
}

void MainTabbarView::closeTab(quint16 id)
{
    // Works for tabs without a close button too, since the signal is emitted directly.
    if (MainTabView* tab = m_tabs.value(id))
        emit tab->closed();
}

void MainTabbarView::closeTabAnimated(quint16 id)
{
    MainTabView* tab = m_tabs.value(id);
    if (!tab)
        return;
    // Until the animation ends the tab stays in m_tabs, so tab() still finds it and tabCount()
    // still counts it.
    tab->animation()->startHide();
    m_closingIds.append(id);
}

void MainTabbarView::removeTab(quint16 id)
{
    MainTabView* tab = m_tabs.take(id);
    if (!tab)
        return;
    m_tabLayout->removeWidget(tab);
    tab->hide();
    // Deleted later because this can run inside a signal of the tab itself, at the end of its hide
    // animation.
    tab->deleteLater();
    layoutBar();
}

void MainTabbarView::clearTabs()
{
    m_currentId = 0;
    const QList<MainTabView*> tabs = m_tabs.values();
    m_tabs.clear();
    for (MainTabView* tab : tabs) {
        m_tabLayout->removeWidget(tab);
        // Deleted at once, unlike in removeTab(), so clearTabs() must not be called while one of
        // the tabs is emitting a signal, as in a direct handler of tabClosed().
        delete tab;
    }
    layoutBar();
}

void MainTabbarView::setCurrentTab(quint16 id) { selectTab(id, false); }

void MainTabbarView::selectTab(quint16 id, bool notify)
{
    // Choosing the current tab again changes no button, but a notifying call still emits. An id
    // without a tab is stored as current all the same.
    if (id != m_currentId) {
        if (MainTabView* current = m_tabs.value(m_currentId))
            current->tabButton()->setEnabled(true);
        m_currentId = id;
        // The skin colours the disabled button as the front tab.
        if (MainTabView* front = m_tabs.value(id))
            front->tabButton()->setEnabled(false);
    }
    if (notify)
        emit tabClicked(id);
}

void MainTabbarView::setEditable(bool editable)
{
    m_editable = editable;
    m_addButton->setVisible(editable && m_tabs.size() <= kMaxTabsForAdd);
    for (MainTabView* tab : qAsConst(m_tabs))
        tab->setEditable(editable);
    // While not editable, the bar and its children let the mouse through to what lies below, so
    // tabs cannot be clicked and the pointer does not unfade the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
}

void MainTabbarView::layoutBar()
{
    // Uses nominal widths, so the bar has its final width while a tab is still growing, and keeps
    // room for one shrinking out. Two normal tabs give 6 + 2 * (142 + 10) + 26 + 6 = 342.
    int width = kLeftMargin;
    for (const MainTabView* tab : qAsConst(m_tabs))
        width += tab->nominalWidth() + kTabSpacing;
    width += kAddButtonSize + kLeftMargin;
    setFixedWidth(width);
    m_addButton->setVisible(m_editable && !m_tabs.isEmpty() && m_tabs.size() <= kMaxTabsForAdd);
}

bool MainTabbarView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A press shows the bar in full whether or not the pointer's entry was seen; the
        // press itself goes on to its button.
        unfade();
        emit clicked();
    }
    return QFrame::eventFilter(watched, event);
}

void MainTabbarView::mousePressEvent(QMouseEvent* event)
{
    unfade();
    QFrame::mousePressEvent(event);
}

void MainTabbarView::unfade()
{
    // Stopped even when the bar is not faded, so that a pending fade does not set in under the
    // pointer.
    m_fadeTimer->stop();
    if (!isFaded())
        return;
    // The effect must go before the shadows return: applyTabBarShadow() sets none while the parent
    // has an effect. Dropping the effect also deletes it.
    setGraphicsEffect(nullptr);
    for (QWidget* widget : shadowed())
        applyTabBarShadow(widget);
}

QList<QWidget*> MainTabbarView::shadowed() const
{
    QList<QWidget*> widgets{m_addButton};
    for (MainTabView* tab : m_tabs)
        widgets.append(tab);
    return widgets;
}

// The effect itself is the state: it is set as the fade starts and removed by unfade().
bool MainTabbarView::isFaded() const { return graphicsEffect() != nullptr; }

void MainTabbarView::startFadeTimer()
{
    // A running countdown is left alone, so repeated calls do not put the fade off.
    if (!m_fadeTimer->isActive() && !m_fadeSuspended)
        m_fadeTimer->start();
}

void MainTabbarView::fade()
{
    // Never under the pointer: the bar in use stays in full; leaving it starts the timer again.
    if (underMouse() || isFaded())
        return;
    // Their shadows cannot be painted through the bar's opacity.
    for (QWidget* widget : shadowed())
        widget->setGraphicsEffect(nullptr);
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    // Owned by the effect, so if unfade() removes the effect during the fade, the animation goes
    // with it.
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(kFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(kFadedOpacity);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainTabbarView::enterEvent(QEvent* event)
{
    unfade();
    QFrame::enterEvent(event);
}

void MainTabbarView::leaveEvent(QEvent* event)
{
    startFadeTimer();
    QFrame::leaveEvent(event);
}

void MainTabbarView::showEvent(QShowEvent* event)
{
    // Lets a bar that the pointer never enters fade as well.
    startFadeTimer();
    QFrame::showEvent(event);
}

void MainTabbarView::suspendFade()
{
    m_fadeSuspended = true;
    // Stops a pending fade only; a bar already faded stays so.
    m_fadeTimer->stop();
}

void MainTabbarView::resumeFade()
{
    m_fadeSuspended = false;
    // May start the timer under the pointer; fade() then does nothing, and leaving the bar starts
    // it again.
    if (!isFaded() && !m_fadeTimer->isActive())
        m_fadeTimer->start();
}

} // namespace VX
