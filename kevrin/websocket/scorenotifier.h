#pragma once

#include "kevrin/http/scorerecords.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QObject>
#include <QString>

namespace VX {

// Turns the score and gift notices (121-124) into signals with decoded records. Each user
// makes its own; it keeps nothing between notices. A body that does not decode is dropped
// with a log line rather than passed on as a record of defaults. GUI thread only.
class ScoreNotifier : public QObject {
    Q_OBJECT
public:
    explicit ScoreNotifier(QObject* parent = nullptr);

public slots:
    void onScoreNotify(VX::WebSocketMsgId id, QString msgData);

signals:
    void studentGetScoreCard(VX::GetScoreCardNotifyResp resp);
    void getGiftItem(VX::GetGiftItemNotifyResp resp);
    void studentNeedChooseGift(VX::GetAvailableGiftListResponse resp);
    void teacherWhenStudentFinishChooseGift(VX::FinishedChooseGiftNotifyResp resp);
    // Declared for listeners; no notice raises them.
    void teacherShouldSendCard();
    void studentNotChooseGift();

private:
    // Decodes a body that is a JSON object whose fields all convert; else logs and says no.
    template <typename R>
    bool decode(int id, const QByteArray& bytes, R* record);
};

} // namespace VX
