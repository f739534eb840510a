/*
 * Shows one raised hand as a row that fades in, stays for a while, folds away and deletes itself.
 * Being shown makes the row emit a request to animate; it doesn't start the animation itself but
 * waits until the receiver calls playAnimation(). The end of the fade-in starts the display timer,
 * whose timeout asks for the fold-away in the same manner, and the end of that closes the row. A
 * click on the button hides the row and hands the member's uid to the manager singletons, while
 * state bits set from outside decide the button's caption.
 */
#include "kevrin/classroomwindow/canvas/handupview/handupitem.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/model/others/pstagemanager.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace VX {

namespace {

// The #HandupItem selector keeps the background to the row itself: QLabel is a QFrame too, so a
// bare QFrame rule would also paint the name and icon labels.
const char* const kRowStyle = "QFrame#HandupItem{background-color:rgba(0,0,0,0.7);border:none;border-radius:4px;}";
const char* const kRowHoverStyle =
    "QFrame#HandupItem{background-color:rgba(0,0,0,0.8);border:none;border-radius:4px;}";

} // namespace

HandupItemAnimations::HandupItemAnimations(HandupItem* item, QGraphicsOpacityEffect* effect)
    : QObject(item)
    , m_group(new QParallelAnimationGroup(this))
    , m_heightAnimation(new QPropertyAnimation(item, "maximumHeight", this))
    , m_opacityAnimation(new QPropertyAnimation(effect, "opacity", this))
    , m_item(item)
{
    m_heightAnimation->setDuration(200);
    m_opacityAnimation->setDuration(200);
    m_group->addAnimation(m_heightAnimation);
    m_group->addAnimation(m_opacityAnimation);
}

void HandupItemAnimations::setDuration(int ms)
{
    m_heightAnimation->setDuration(ms);
    m_opacityAnimation->setDuration(ms);
}

void HandupItemAnimations::startShowAnimation()
{
    if (m_group->state() == QAbstractAnimation::Running)
        m_group->stop();
    // Each start replaces the one link on the group's finished signal. If the old one stayed, a
    // finished hide would also report a finished show and start the display timer again.
    disconnect(m_finished);
    m_finished = connect(m_group, &QParallelAnimationGroup::finished, this, &HandupItemAnimations::showAnimationFinished);
    m_item->setMaximumHeight(HandupItem::kRowHeight);
    m_item->setMinimumHeight(0);
    m_opacityAnimation->setStartValue(0.0);
    m_opacityAnimation->setEndValue(1.0);
    // A show only fades in.
    m_group->removeAnimation(m_heightAnimation);
    // removeAnimation ends the group's ownership, so the animation gets this parent back and stays
    // available for the next hide.
    m_heightAnimation->setParent(this);
    m_group->start();
}

void HandupItemAnimations::startHideAnimation()
{
    if (m_group->state() == QAbstractAnimation::Running)
        m_group->stop();
    disconnect(m_finished);
    m_finished = connect(m_group, &QParallelAnimationGroup::finished, this, &HandupItemAnimations::hideAnimationFinished);
    m_item->setMaximumHeight(HandupItem::kRowHeight);
    // With no minimum height in the way, the falling maximum can squeeze the row from 32 pixels
    // down to 0.
    m_item->setMinimumHeight(0);
    m_heightAnimation->setStartValue(HandupItem::kRowHeight);
    m_heightAnimation->setEndValue(0);
    m_opacityAnimation->setStartValue(1.0);
    m_opacityAnimation->setEndValue(0.0);
    // An earlier show has taken the height animation out of the group. The index check keeps it
    // from being added twice when no show came before.
    if (m_group->indexOfAnimation(m_heightAnimation) < 0)
        m_group->addAnimation(m_heightAnimation);
    m_group->start();
}

HandupItem::HandupItem(const OrvixSdk::UserInfo& member, QWidget* parent)
    : QFrame(parent)
    , m_userInfo(member)
    , m_actionButton(new QPushButton(this))
    , m_opacityEffect(new QGraphicsOpacityEffect(this))
    , m_displayTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("HandupItem"));
    // Makes the close() at the end of the hide delete the row as well.
    setAttribute(Qt::WA_DeleteOnClose);
    // The row takes its place in the layout at once but stays invisible until its fade-in gets its
    // turn.
    m_opacityEffect->setOpacity(0);
    setGraphicsEffect(m_opacityEffect);
    m_animations = new HandupItemAnimations(this, m_opacityEffect);
    m_displayTimer->setSingleShot(true);

    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("HandupItemNameLabel"));
    // Nicknames are members' text; QLabel's default format guesses and could render tags in them.
    name->setTextFormat(Qt::PlainText);
    name->setText(QString::fromStdString(member.nick_name));
    name->setFixedWidth(75);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("HandupItemIcon"));
    icon->setFixedSize(16, 16);
    m_actionButton->setObjectName(QStringLiteral("HandupItemActionBtn"));
    m_actionButton->setFixedSize(50, kRowHeight);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(name, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    layout->addWidget(m_actionButton, 0, Qt::AlignCenter);
    // 10 + 75 + 10 + 16 + 10 + 50 makes 171, so the stretch takes up the last 2 pixels of
    // kRowWidth.
    layout->addStretch();
    setFixedWidth(kRowWidth);
    setMinimumHeight(0);
    setStyleSheet(QLatin1String(kRowStyle));

    connect(m_actionButton, &QPushButton::clicked, this, &HandupItem::OnClickSpeak);
    connect(m_animations, &HandupItemAnimations::showAnimationFinished, this, &HandupItem::onShowAnimationFinished);
    connect(m_animations, &HandupItemAnimations::hideAnimationFinished, this, &HandupItem::onHideAnimationFinished);
    connect(m_displayTimer, &QTimer::timeout, this, &HandupItem::applyHideAnimation);
    updateActionButton();
}

void HandupItem::setDurations(int displayMs, int animationMs)
{
    m_displayMs = displayMs;
    m_animations->setDuration(animationMs);
}

void HandupItem::applyShowAnimation()
{
    // Stored before the signal goes out, because the receiver may read it at once through
    // isHiding() and playAnimation().
    m_animations->setAnimationType(0);
    emit applyStartShow(this);
}

void HandupItem::applyHideAnimation()
{
    m_animations->setAnimationType(1);
    emit applyStartHide(this);
}

void HandupItem::playAnimation()
{
    if (m_animations->animationType() == 0)
        m_animations->startShowAnimation();
    else
        m_animations->startHideAnimation();
}

bool HandupItem::isHiding() const
{
    return m_animations->animationType() == 1;
}

void HandupItem::onShowAnimationFinished()
{
    // Reports first, so that the next waiting row can start. The display time then counts from the
    // end of the fade-in, not from the row's arrival.
    emit animationFinished(this);
    m_displayTimer->start(m_displayMs);
}

void HandupItem::onHideAnimationFinished()
{
    // Listeners get the pointer while the row is still whole; close() then schedules its deletion.
    emit animationFinished(this);
    close();
}

void HandupItem::OnClickSpeak()
{
    // The row disappears whatever setUserHeadState answers. Hiding doesn't delete it, so it stays
    // known to its list until it is closed or cleared.
    hide();
    const quint32 uid = m_userInfo.uid;
    if (PStageManager::getInstance()->setUserHeadState(uid, true))
        PeerViewManager::getInstance()->makePeerViewFall(uid);
    else
        VXLOG_INFO("PStageManager::getInstance()->setUserHeadState failed", uid);
}

void HandupItem::OnUserMicStateChange(bool set)
{
    // Sets or clears just the mic bit and keeps the others, then refreshes the caption.
    m_userInfo.state_bits = set ? (m_userInfo.state_bits | OrvixSdk::USER_STATE_MIC)
                                : (m_userInfo.state_bits & ~OrvixSdk::USER_STATE_MIC);
    updateActionButton();
}

void HandupItem::OnUserStageStateChange(bool set)
{
    // The stage bit is kept for stateBits(); the caption depends on the mic bit alone.
    m_userInfo.state_bits = set ? (m_userInfo.state_bits | OrvixSdk::USER_STATE_STAGE)
                                : (m_userInfo.state_bits & ~OrvixSdk::USER_STATE_STAGE);
    updateActionButton();
}

void HandupItem::updateActionButton()
{
    Locale* locale = Locale::GetInstance();
    if (m_userInfo.state_bits & OrvixSdk::USER_STATE_MIC) {
        m_actionButton->setText(locale->GetStringFromID(QStringLiteral("IDS_ALREADY_SPEAK")));
    } else {
        m_actionButton->setText(locale->GetStringFromID(QStringLiteral("IDS_GO_ON_STAGE_AND_SPEAK")));
        m_actionButton->setEnabled(true);
    }
}

void HandupItem::enterEvent(QEvent* event)
{
    setStyleSheet(QLatin1String(kRowHoverStyle));
    QFrame::enterEvent(event);
}

void HandupItem::leaveEvent(QEvent* event)
{
    setStyleSheet(QLatin1String(kRowStyle));
    QFrame::leaveEvent(event);
}

void HandupItem::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Any show event asks for a fade-in, also one that comes because the parent is shown again.
    applyShowAnimation();
}

} // namespace VX
