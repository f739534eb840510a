#pragma once

#include "kevrin/http/scorerecords.h"

#include <QString>
#include <QtGlobal>

namespace VX {

// The user's task score and target gift as the card shows them. While showReachedTarget is
// set, the card shows the target just reached instead of the current one.
struct UserScoreState {
    qint32 code = -1;
    QString msg;
    qint32 period = 0;
    qint64 reward_item_id = 0;
    QString reward_item_name;
    qint32 reward_status = 0;
    qint32 score = 0;
    bool target_item_is_set = false;
    quint32 uid = 0;
    qint32 max_score = 0;
    QString item_url;
    qint32 prev_max_score = 0;
    QString prev_item_url;
    int showReachedTarget = 0;

    void assign(const GetUserScoreInfoResponse& resp);
    void applyScoreCard(const GetScoreCardNotifyResp& notice);
    void applyChosenGift(const AvailableGiftInfo& gift);

    int currentScore() const;
    int targetScore() const;
    // What is still missing; never below 0, also when the score passed the target.
    int scoreToGo() const;
    QString targetItemUrl() const;
    bool hasTarget() const;
};

} // namespace VX
