#pragma once

#include "kevrin/http/scorerecords.h"

#include <QString>

namespace VX {

// The user's task score and target gift as the card shows them: the fields of the score
// reply, then a flag. While showReachedTarget is set, the card shows the target just
// reached instead of the current one.
struct UserScoreState : GetUserScoreInfoResponse {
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
