#pragma once

#include "kevrin/classroomwindow/score/scorebaseobject.h"
#include "kevrin/http/scorerecords.h"

#include <functional>

class QTimer;

namespace VX {

class ScoreCardListWidget;
class ScoreChooseGiftWidget;

// The student's side of the reward flow: the score cards the teacher sends, one notice at a
// time; the gift chooser; and the announcement to the room when the target is reached.
class ScoreStudentObject : public ScoreBaseObject {
    Q_OBJECT
public:
    explicit ScoreStudentObject(QObject* parent = nullptr);

    // When the service accepted a choice, the chosen gift is announced through this.
    static std::function<void(const VX::AvailableGiftInfo&)>& giftChosenAnnouncer();
    // Intervals that tests shorten: from the last flip to the next card list, and the longest
    // a contest card notice waits for the contest's result card.
    static int& showNextIntervalMs();
    static int& contestWaitMs();

    static GetScoreCardNotifyResp prepareCardInfo(const GetScoreCardNotifyResp& resp);

    ScoreCardListWidget* cardListWidget() const;
    ScoreChooseGiftWidget* chooseGiftWidget() const;
    int pendingCardCount() const { return m_cardQueue.size(); }
    bool shouldShowGiftWidget() const { return m_shouldShowGiftWidget; }
    QTimer* showNextTimer() const { return m_showNextTimer; }

signals:
    void showNotChooseGiftToast();

public slots:
    void onPKResultWidgetDestroyed() override;
    void onStudentGetCard(VX::GetScoreCardNotifyResp resp);
    void onNeedChooseGift(const VX::GetAvailableGiftListResponse& list);
    void onSetTargetRewardResp(VX::SetTargetRewardResp& resp);
    void onSetTargetRewardNetError();
    void onTargetScoreReached();
    void shouldShowNextCardList();
    void onGiftChooseDone(qint64 itemId);
    void onAllCardFlipped();
    void onShowNextTimout();

private:
    void createCardListWidget(const GetScoreCardNotifyResp& info);
    void createChooseGiftWidget(const GetAvailableGiftListResponse& list);
    void showNextPending();
    bool contestResultShown() const;

    GetAvailableGiftListResponse m_giftList;
    QList<GetScoreCardNotifyResp> m_cardQueue;
    QPointer<ScoreCardListWidget> m_cardList;
    QPointer<ScoreChooseGiftWidget> m_chooser;
    QTimer* m_showNextTimer = nullptr;
    bool m_shouldShowGiftWidget = false;
    // The list the open chooser was built with: a confirmed item is looked up there.
    GetAvailableGiftListResponse m_chooserList;
    QTimer* m_contestWait = nullptr;
};

} // namespace VX
