/*
 * Runs the student's side of score cards and gift choice. A notice with cards opens a
 * ScoreCardListWidget at once or joins m_cardQueue. When the open list is destroyed,
 * shouldShowNextCardList takes the next notice, and a gift list that had to wait gets its turn
 * once the queue is empty. A confirmed gift goes to the service, and the chooser stays open until
 * the reply. m_cardList and m_chooser are guarded pointers that also tell whether a dialog is
 * open.
 */
#include "kevrin/classroomwindow/score/student/scorestudentobject.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/scorenotifier.h"

#include <QTimer>
#include <QWidget>

namespace VX {

namespace {
constexpr int kContestReason = 2;
} // namespace

// One function shared by the whole program, empty until it is assigned. Calling an empty
// std::function throws, so onSetTargetRewardResp tests it first.
std::function<void(const AvailableGiftInfo&)>& ScoreStudentObject::giftChosenAnnouncer()
{
    static std::function<void(const AvailableGiftInfo&)> announcer;
    return announcer;
}

int& ScoreStudentObject::showNextIntervalMs()
{
    static int ms = 1000;
    return ms;
}

int& ScoreStudentObject::contestWaitMs()
{
    static int ms = 5000;
    return ms;
}

ScoreStudentObject::ScoreStudentObject(QObject* parent)
    : ScoreBaseObject(parent), m_showNextTimer(new QTimer(this)), m_contestWait(new QTimer(this))
{
    m_showNextTimer->setInterval(showNextIntervalMs());
    m_contestWait->setSingleShot(true);
    connect(m_notifier, &ScoreNotifier::studentGetScoreCard, this, &ScoreStudentObject::onStudentGetCard);
    connect(m_notifier, &ScoreNotifier::studentNeedChooseGift, this, &ScoreStudentObject::onNeedChooseGift);
    // Kept for the day the service sends it; no notice raises it now.
    connect(m_notifier, &ScoreNotifier::studentNotChooseGift, this, &ScoreStudentObject::showNotChooseGiftToast);
    connect(m_http, &ScoreHttpHelper::setTargetRewardResp, this, &ScoreStudentObject::onSetTargetRewardResp);
    connect(m_http, &ScoreHttpHelper::setTargetRewardNetError, this, &ScoreStudentObject::onSetTargetRewardNetError);
    connect(m_showNextTimer, &QTimer::timeout, this, &ScoreStudentObject::onShowNextTimout);
    connect(m_contestWait, &QTimer::timeout, this, &ScoreStudentObject::onPKResultWidgetDestroyed);
}

ScoreCardListWidget* ScoreStudentObject::cardListWidget() const
{
    return m_cardList;
}

ScoreChooseGiftWidget* ScoreStudentObject::chooseGiftWidget() const
{
    return m_chooser;
}

// When curr_score equals max_score the cards are merged into one: {2, 3, 5} becomes {10}. The sum
// runs in 64 bits and is capped at UINT_MAX, so two cards of 4000000000 give 4294967295 instead of
// wrapping round. Otherwise the list stays as it came.
GetScoreCardNotifyResp ScoreStudentObject::prepareCardInfo(const GetScoreCardNotifyResp& resp)
{
    GetScoreCardNotifyResp copy = resp;
    if (resp.curr_score == resp.max_score) {
        qint64 sum = 0;
        for (quint32 score : resp.score_list)
            sum += score;
        copy.score_list = {quint32(qMin<qint64>(sum, UINT_MAX))};
    }
    return copy;
}

// Searches by class name, so the header of that class is not needed, but renaming the class would
// make this return false without any error. It asks whether such a widget exists, not whether it
// is visible. Without a parent widget the answer is false and contest cards do not wait.
bool ScoreStudentObject::contestResultShown() const
{
    if (!parentWidget())
        return false;
    for (const QWidget* widget : parentWidget()->findChildren<QWidget*>()) {
        if (widget->inherits("VX::PKResultWidget"))
            return true;
    }
    return false;
}

void ScoreStudentObject::onStudentGetCard(GetScoreCardNotifyResp resp)
{
    if (resp.score_list.isEmpty()) {
        // A list without cards could never be flipped nor closed.
        VXLOG_INFO("score card notice without cards dropped", resp.send_card_reason);
        return;
    }
    // Contest cards wait for the contest's result card, but never for long.
    if (resp.send_card_reason == kContestReason && contestResultShown()) {
        m_cardQueue.append(resp);
        m_contestWait->start(contestWaitMs());
        return;
    }
    if (m_cardList) {
        m_cardQueue.append(resp);
        return;
    }
    createCardListWidget(prepareCardInfo(resp));
    m_cardList->show();
}

// Call this only while m_cardList is null. Replacing a live list would leave two open, and the end
// of the first would clear the pointer to the second.
void ScoreStudentObject::createCardListWidget(const GetScoreCardNotifyResp& info)
{
    m_cardList = new ScoreCardListWidget(info, parentWidget());
    connect(m_cardList, &ScoreCardListWidget::targetScoreReached, this, &ScoreStudentObject::onTargetScoreReached);
    connect(m_cardList, &QObject::destroyed, this, &ScoreStudentObject::shouldShowNextCardList);
    connect(m_cardList, &ScoreCardListWidget::allCardFlipped, this, &ScoreStudentObject::onAllCardFlipped);
}

void ScoreStudentObject::onAllCardFlipped()
{
    if (!m_cardQueue.isEmpty()) {
        // Read again at each start, so a changed interval counts even after construction.
        m_showNextTimer->setInterval(showNextIntervalMs());
        m_showNextTimer->start();
    }
}

void ScoreStudentObject::onShowNextTimout()
{
    if (m_cardList)
        m_cardList->close();
    // The timer is not single-shot and would fire again. Opening the next list is left to
    // shouldShowNextCardList, which runs when the closed dialog is destroyed.
    m_showNextTimer->stop();
}

void ScoreStudentObject::showNextPending()
{
    if (!m_cardQueue.isEmpty()) {
        createCardListWidget(prepareCardInfo(m_cardQueue.takeFirst()));
        m_cardList->show();
    } else if (m_shouldShowGiftWidget) {
        m_shouldShowGiftWidget = false;
        // No card list is open on either way into this method, so the call goes on to the chooser
        // and does not set the flag again. It passes m_giftList itself, which makes the assignment
        // in there a self-assignment.
        onNeedChooseGift(m_giftList);
    }
}

void ScoreStudentObject::shouldShowNextCardList()
{
    m_cardList = nullptr;
    // The dialog can go away while the timer still runs. If it went 300 ms after the last flip, a
    // 1000 ms timer would close the next list 700 ms after it appeared.
    m_showNextTimer->stop();
    showNextPending();
}

// The timeout of m_contestWait ends here too, so the result card may still exist when this runs.
// If a list is open the queue is left alone, because the destruction of that list continues with
// it.
void ScoreStudentObject::onPKResultWidgetDestroyed()
{
    m_contestWait->stop();
    if (m_cardList)
        return;
    showNextPending();
}

void ScoreStudentObject::onNeedChooseGift(const GetAvailableGiftListResponse& list)
{
    VXLOG_TRACE_FUNC();
    if (list.items.isEmpty()) {
        // Nothing to choose from: a chooser without a gift could never be closed.
        VXLOG_INFO("gift list without gifts dropped");
        return;
    }
    m_giftList = list;
    if (m_cardList) {
        VXLOG_INFO("m_shouldShowGiftWidget = true;");
        m_shouldShowGiftWidget = true;
        return;
    }
    if (!m_chooser) {
        VXLOG_INFO("createChooseGiftWidget");
        createChooseGiftWidget(m_giftList);
    }
    m_chooser->show();
}

void ScoreStudentObject::createChooseGiftWidget(const GetAvailableGiftListResponse& list)
{
    m_chooser = new ScoreChooseGiftWidget(list, parentWidget());
    // A later notice can replace m_giftList while this chooser is open, so the lookup after the
    // reply needs its own copy.
    m_chooserList = list;
    connect(m_chooser, &ScoreChooseGiftWidget::chooseDone, this, &ScoreStudentObject::onGiftChooseDone);
    connect(m_chooser, &QObject::destroyed, this, [this] { m_chooser = nullptr; });
}

void ScoreStudentObject::onGiftChooseDone(qint64 itemId)
{
    UserConfig* user = UserConfig::GetInstance();
    m_http->setTargetReward(itemId, courseId(), user ? user->GetUid() : 0);
}

void ScoreStudentObject::onSetTargetRewardResp(SetTargetRewardResp& resp)
{
    for (const AvailableGiftInfo& gift : m_chooserList.items) {
        if (gift.item_id != resp.item_id)
            continue;
        if (giftChosenAnnouncer())
            giftChosenAnnouncer()(gift);
        break;
    }
    if (m_chooser)
        m_chooser->close();
    m_chooser = nullptr;
}

void ScoreStudentObject::onSetTargetRewardNetError()
{
    QWidget* over = m_chooser ? static_cast<QWidget*>(m_chooser.data()) : parentWidget();
    if (over)
        ToastWidget::showToast(over, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CHOOSE_GIFT_NET_ERROR")),
                               3000);
}

void ScoreStudentObject::onTargetScoreReached()
{
    ScoreSyncCmd cmd;
    cmd.to_uid = 0;
    cmd.ver = 1;
    UserConfig* user = UserConfig::GetInstance();
    cmd.uid = user ? user->GetUid() : 0;
    cmd.user_name = user ? user->GetNickName() : QString();
    // The list may already be gone; the message then carries an empty address.
    cmd.item_url = m_cardList ? m_cardList->itemUrl() : QString();
    const int sent = ZoneFrameWrapper::getInstance()->SendCtrlMsg(0, 0, &cmd);
    VXLOG_INFO("target reached announced", sent);
    // The room does not hand a member his own message back: this client celebrates too.
    if (sent == OrvixSdk::RESULT_OK)
        onScoreSync(cmd);
}

} // namespace VX
