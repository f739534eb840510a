#pragma once

#include "kevrin/http/scorerecords.h"
#include "kevrin/mainwindow/score/scoresummarywidget.h"
#include "kevrin/mainwindow/score/userscorestate.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace VX {

class ScoreHttpHelper;
class ScoreNotifier;

// The navigation bar's score keeper: asks for the signed-in user's score, follows the score
// card notices and keeps the one state the summary card shows. The card pops up beside the
// bar's avatar while the pointer rests on it. GUI thread only.
class NavScoreHelper : public QObject {
    Q_OBJECT
public:
    // Space between the avatar and the card.
    static constexpr int kCardGap = 12;

    // Asks for the score at once when a user is signed in.
    explicit NavScoreHelper(QObject* parent = nullptr);
    ~NavScoreHelper() override;

    // The avatar the card pops up beside; the card lives in the avatar's window.
    void setAnchor(QWidget* avatar);
    void requestUserScore();

    const UserScoreState& state() const { return m_state; }
    ScoreSummaryWidget* card() const { return m_card; }
    ScoreNotifier* notifier() const { return m_notifier; }

public slots:
    void onGetUserScoreInfoResp(VX::GetUserScoreInfoResponse& resp);
    void onGetScoreCardNotify(VX::GetScoreCardNotifyResp resp);
    void onFinishedChooseGiftNotifier(VX::AvailableGiftInfo choosedGift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void popUpCard();

    ScoreNotifier* m_notifier = nullptr;
    ScoreHttpHelper* m_http = nullptr;
    UserScoreState m_state;
    QPointer<ScoreSummaryWidget> m_card;
    QPointer<QWidget> m_anchor;
};

} // namespace VX
