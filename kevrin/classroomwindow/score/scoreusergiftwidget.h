/*
 * Declares the reward panel and the signals that tie it to its owner. The owner hands in the items
 * through onUserGiftInfoLoaded, carries out distributeTips and reports the result back, while card
 * sending, reminders and the permission request are handled by the panel itself. The remaining
 * accessors expose its widgets and state for reading.
 */
#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/http/scorerecords.h"

#include <QVector>

class QLabel;
class QPushButton;
class QTimer;

namespace VX {

class ScoreHttpHelper;
class ScoreUserGiftInfoItem;
class ScoreUserGiftTableView;

// The teacher's reward panel: the in-class members with their gift state, one main button
// that opens rewards or sends the score cards, and a countdown while cards may not be sent.
class ScoreUserGiftWidget : public ShadowDlg {
    Q_OBJECT
public:
    explicit ScoreUserGiftWidget(QWidget* parent = nullptr);

    void onUserGiftInfoLoaded(const QVector<ScoreUserGiftInfoItem*>& items, bool noneChosen, qint64 leftTime);

    Q_INVOKABLE bool isSendCardMode() const;
    Q_INVOKABLE bool isDitributeTipsMode() const;

    ScoreUserGiftTableView* tableView() const { return m_table; }
    QPushButton* mainButton() const { return m_button; }
    QLabel* messageLabel() const { return m_msg; }
    QLabel* countdownLabel() const { return m_leftTimeLabel; }
    QLabel* emptyPicture() const { return m_emptyBg; }
    QLabel* emptyText() const { return m_emptyTxt; }
    QTimer* countdownTimer() const { return m_timer; }
    qint64 leftTime() const { return m_leftTime; }
    bool canSendScore() const { return m_permission.can_send_score; }
    // Reminders sent and not answered yet.
    int pendingReminders() const;

signals:
    // The button stays disabled after this, so the receiver should answer with
    // onDistributeTipsFinished or onDistributeTipsNetError.
    void distributeTips();
    void remindRewardFinished(quint32 uid);
    // Comes right after a reminder has been sent; its reply then leads to either
    // remindRewardFinished or remindNetError for the same uid.
    void waitRemindResponse(quint32 uid);
    void remindNetError(quint32 uid);

public slots:
    void onDistributeTipsFinished();
    void onDistributeTipsNetError();
    void onBtnClicked();
    void onDistributeCardFinished();
    void onDistributeCardNetError();
    void onGetSendCardPermitionResp(VX::GetUserGiftInfoResponse& resp);
    void onGetSendCardPermitionNetError();
    void onRemindChooseGift(quint32 uid);
    void onUserCountChanged(int currentCount);
    void onLeftTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setDistributeTipsMode();
    void setSendCardMode();
    void setLeftTime(qint64 seconds);
    void updateLeftTimeText();
    void applyCountdownVisibility();
    void updateBtnEnabled();
    void updateEmptyHint();
    void requestPermission();

    ScoreUserGiftTableView* m_table = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_msg = nullptr;
    QLabel* m_leftTimeLabel = nullptr;
    // Serves the card and permission requests; each reminder gets a helper of its own.
    ScoreHttpHelper* m_http = nullptr;
    QTimer* m_timer = nullptr;
    QLabel* m_emptyBg = nullptr;
    QLabel* m_emptyTxt = nullptr;
    // The last permission reply; its can_send_score is also cleared here after cards have been
    // sent in production.
    GetUserGiftInfoResponse m_permission;
    // Seconds still to wait, counted down by m_timer; zero or less means there is no countdown to
    // show.
    qint64 m_leftTime = 0;
};

} // namespace VX
