/*
 * Keeps one score state current from three inputs (the HTTP score reply, the pushed score card
 * notice and the chosen gift) and updates the summary card from it after each. The card starts
 * without a window. setAnchor moves it into the avatar's window and starts watching the avatar,
 * whose Enter and Leave events then show and hide the card. Card and avatar can both be destroyed
 * along with their window, so both are held in QPointers that turn null.
 */
#include "kevrin/mainwindow/score/navscorehelper.h"

#include "base/logfront.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/mainwindow/score/scoresummarywidget.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/scorenotifier.h"

#include <QCursor>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace VX {

NavScoreHelper::NavScoreHelper(QObject* parent)
    : QObject(parent), m_notifier(new ScoreNotifier(this)), m_http(new ScoreHttpHelper(this))
{
    m_card = new ScoreSummaryWidget(&m_state);
    m_card->hide();
    // The card is watched as well as the avatar, because leaving the card must also be able to
    // hide it.
    m_card->installEventFilter(this);
    connect(m_notifier, &ScoreNotifier::studentGetScoreCard, this, &NavScoreHelper::onGetScoreCardNotify);
    connect(m_http, &ScoreHttpHelper::getUserScoreInfoResp, this, &NavScoreHelper::onGetUserScoreInfoResp);
    connect(m_http, &ScoreHttpHelper::getUserScoreInfoNetError, this,
            [] { VXLOG_WARNING("user score not fetched"); });
    // Asked last, when the reply and error slots are already connected.
    requestUserScore();
}

NavScoreHelper::~NavScoreHelper()
{
    // A card still without a window is ours to delete. It is let go first: its end still
    // passes events through this filter, which must not reach the half-deleted card.
    if (m_card && !m_card->parent()) {
        ScoreSummaryWidget* card = m_card;
        m_card = nullptr;
        card->removeEventFilter(this);
        delete card;
    }
}

void NavScoreHelper::requestUserScore()
{
    if (const UserConfig* user = UserConfig::GetInstance())
        m_http->getUserScoreInfo(user->GetUid());
}

void NavScoreHelper::setAnchor(QWidget* avatar)
{
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    m_anchor = avatar;
    if (!avatar || !m_card)
        return;
    // The avatar's window becomes the card's parent and so its owner, which is why the destructor
    // leaves such a card alone.
    m_card->setParent(avatar->window());
    m_card->hide();
    avatar->installEventFilter(this);
}

void NavScoreHelper::onGetUserScoreInfoResp(GetUserScoreInfoResponse& resp)
{
    m_state.assign(resp);
    if (!m_card)
        return;
    if (!m_state.hasTarget())
        m_card->hide();
    else
        m_card->updateContent(m_state);
}

void NavScoreHelper::onGetScoreCardNotify(GetScoreCardNotifyResp resp)
{
    m_state.applyScoreCard(resp);
    if (m_card)
        m_card->updateContent(m_state);
}

void NavScoreHelper::onFinishedChooseGiftNotifier(AvailableGiftInfo choosedGift)
{
    m_state.applyChosenGift(choosedGift);
    if (m_card)
        m_card->updateContent(m_state);
}

void NavScoreHelper::popUpCard()
{
    // The card is placed in its parent's coordinates, so nothing pops up if the avatar has moved
    // to another window since setAnchor.
    if (!m_card || !m_anchor || !m_state.hasTarget() || m_card->parentWidget() != m_anchor->window())
        return;
    QWidget* window = m_anchor->window();
    const QPoint beside = m_anchor->mapTo(window, QPoint(m_anchor->width() + kCardGap, 0));
    // Kept inside the window, which draws it.
    const int x = std::max(0, std::min(beside.x(), window->width() - m_card->width()));
    // In a window 600 high, a card 126 high can start at 474 at the lowest, so 550 becomes 474. In
    // a window lower than the card the limit is negative, and the outer max puts the card at 0.
    const int y = std::max(0, std::min(beside.y(), window->height() - m_card->height()));
    m_card->move(x, y);
    m_card->show();
    m_card->raise();
}

bool NavScoreHelper::eventFilter(QObject* watched, QEvent* event)
{
    const bool fromAnchor = m_anchor && watched == m_anchor;
    const bool fromCard = m_card && watched == m_card;
    if (fromAnchor && event->type() == QEvent::Enter) {
        popUpCard();
    } else if ((fromAnchor || fromCard) && event->type() == QEvent::Leave && m_card) {
        // Moving from the avatar onto the card keeps it up, and back.
        QWidget* other = fromAnchor ? static_cast<QWidget*>(m_card) : m_anchor.data();
        // The pointer position is tested directly because the other widget's Enter event arrives
        // only after this Leave.
        const bool overOther = other && other->isVisible() && other->rect().contains(other->mapFromGlobal(QCursor::pos()));
        if (!overOther)
            m_card->hide();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace VX
