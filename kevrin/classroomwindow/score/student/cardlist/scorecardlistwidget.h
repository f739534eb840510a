/*
 * Declares the dialog that ScoreStudentObject opens for one score card notice at a time. Two
 * signals steer that owner: allCardFlipped starts the short wait before the next queued notice,
 * and targetScoreReached makes the owner send the news to the room. The dialog's destruction is
 * what lets the owner open the next list.
 */
#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/http/scorerecords.h"

class QLabel;
class QFrame;

namespace VX {

class AnimatedProgressBar;
class DownloadHelper;
class RoundImgLabel;
class ScoreCardListQmlView;

// The score cards of one notice: the student flips them, the summary moves towards the
// target gift's score, and a reached target replaces the cards with the gift.
class ScoreCardListWidget : public ShadowDlg {
    Q_OBJECT
public:
    ScoreCardListWidget(const GetScoreCardNotifyResp& info, QWidget* parent = nullptr);

    // Goes into the message to the room when ScoreStudentObject handles targetScoreReached.
    QString itemUrl() const { return m_info.item_url; }

    ScoreCardListQmlView* cardRow() const { return m_cardRow; }
    RoundImgLabel* giftPicture() const { return m_giftPicture; }
    AnimatedProgressBar* progressBar() const { return m_progress; }
    QLabel* currentScoreLabel() const { return m_currentScore; }
    QLabel* remainingScoreLabel() const { return m_remainingScore; }
    QFrame* targetReachedView() const { return m_targetView; }
    int flippedCount() const { return m_flippedCount; }

signals:
    void targetScoreReached();
    void allCardFlipped();

public slots:
    void onCardFlipped(int score);
    void onPlayMusic();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTargetReachedView();
    void placeSummary();

    ScoreCardListQmlView* m_cardRow = nullptr;
    RoundImgLabel* m_giftPicture = nullptr;
    AnimatedProgressBar* m_progress = nullptr;
    QLabel* m_currentScore = nullptr;
    QLabel* m_remainingScore = nullptr;
    // A copy, so the notice given to the constructor may go away while the dialog is open.
    GetScoreCardNotifyResp m_info;
    DownloadHelper* m_download = nullptr;
    int m_flippedCount = 0;
    QFrame* m_summary = nullptr;
    QFrame* m_targetView = nullptr;
};

} // namespace VX
