/*
 * Merges score replies, score card notices and gift choices into one record, and answers the
 * card's questions from either the current target or the one just reached. showReachedTarget makes
 * that choice in every getter, so each method that changes the record must leave the flag matching
 * its fields.
 */
#include "kevrin/mainwindow/score/userscorestate.h"

#include <algorithm>
#include <limits>

namespace VX {

void UserScoreState::assign(const GetUserScoreInfoResponse& resp)
{
    static_cast<GetUserScoreInfoResponse&>(*this) = resp;
    // Derived from the fields just copied: with no target set and a previous maximum of 100, the
    // card shows 100 of 100 as reached.
    showReachedTarget = (!target_item_is_set && prev_max_score > 0) ? 1 : 0;
}

void UserScoreState::applyScoreCard(const GetScoreCardNotifyResp& notice)
{
    score = notice.curr_score;
    max_score = notice.max_score;
    item_url = notice.item_url;
    // The target just met is copied to the prev fields, which the getters read while the flag is
    // set.
    if (score == max_score) {
        prev_item_url = item_url;
        prev_max_score = max_score;
        showReachedTarget = 1;
    }
}

void UserScoreState::applyChosenGift(const AvailableGiftInfo& gift)
{
    target_item_is_set = true;
    item_url = gift.item_url;
    showReachedTarget = 0;
}

int UserScoreState::currentScore() const
{
    return showReachedTarget ? prev_max_score : score;
}

int UserScoreState::targetScore() const
{
    return showReachedTarget ? prev_max_score : max_score;
}

int UserScoreState::scoreToGo() const
{
    if (showReachedTarget)
        return 0;
    // Subtracted in 64 bits so that extreme values cannot overflow. A score of 130 against 100
    // gives -30, which becomes 0.
    const qint64 missing = qint64(max_score) - qint64(score);
    return int(std::clamp<qint64>(missing, 0, std::numeric_limits<int>::max()));
}

QString UserScoreState::targetItemUrl() const
{
    return showReachedTarget ? prev_item_url : item_url;
}

bool UserScoreState::hasTarget() const
{
    return showReachedTarget ? prev_max_score > 0 : target_item_is_set;
}

} // namespace VX
