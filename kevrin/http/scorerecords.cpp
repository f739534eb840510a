/*
 * Defines, for each score record, which JSON key fills which member. Each fieldConverters adds
 * entries to a table the caller supplies, and parseFields then applies that table to a body.
 * Replies derived from ScoreCommonResponse list only their own keys, so reading one completely
 * takes a second run with the base table. The key strings are the names used on the wire; renaming
 * a member is harmless to them, changing a key is not.
 */
#include "kevrin/http/scorerecords.h"

#include "kevrin/http/apivalueconverters.h"

namespace VX {

void ScoreCommonResponse::fieldConverters(FieldTable<ScoreCommonResponse>& table)
{
    // ScoreHttpHelper decides between success and failure by this member alone, so it needs an
    // entry here although the derived tables leave it out.
    addCodeField(table, QStringLiteral("code"), &ScoreCommonResponse::code);
    addBasicField(table, QStringLiteral("msg"), &ScoreCommonResponse::msg);
}

void UserGiftInfo::fieldConverters(FieldTable<UserGiftInfo>& table)
{
    addBasicField(table, QStringLiteral("gift_id"), &UserGiftInfo::gift_id);
    addBasicField(table, QStringLiteral("gift_name"), &UserGiftInfo::gift_name);
    addBasicField(table, QStringLiteral("gift_url"), &UserGiftInfo::gift_url);
    addBasicField(table, QStringLiteral("mem_name"), &UserGiftInfo::mem_name);
    addBasicField(table, QStringLiteral("photo_url"), &UserGiftInfo::photo_url);
    // Single user ids go through addUidField in all these tables, while the signed 64-bit gift_id
    // uses the basic converter.
    addUidField(table, QStringLiteral("uid"), &UserGiftInfo::uid);
    addBasicField(table, QStringLiteral("is_get_max_period_gift"), &UserGiftInfo::is_get_max_period_gift);
}

// Hides the inherited static of the same name, so parseRecord on this type runs only these three
// entries and leaves code and msg as they were. The other derived replies behave the same way.
void GetUserGiftInfoResponse::fieldConverters(FieldTable<GetUserGiftInfoResponse>& table)
{
    // Each entry of the list is a record with a table of its own, UserGiftInfo::fieldConverters
    // above.
    addRecordListField(table, QStringLiteral("infos"), &GetUserGiftInfoResponse::infos);
    addBasicField(table, QStringLiteral("can_send_score"), &GetUserGiftInfoResponse::can_send_score);
    addBasicField(table, QStringLiteral("left_time"), &GetUserGiftInfoResponse::left_time);
}

void AvailableGiftInfo::fieldConverters(FieldTable<AvailableGiftInfo>& table)
{
    addBasicField(table, QStringLiteral("item_id"), &AvailableGiftInfo::item_id);
    addBasicField(table, QStringLiteral("item_name"), &AvailableGiftInfo::item_name);
    addBasicField(table, QStringLiteral("item_url"), &AvailableGiftInfo::item_url);
    addBasicField(table, QStringLiteral("period"), &AvailableGiftInfo::period);
}

void GetAvailableGiftListResponse::fieldConverters(FieldTable<GetAvailableGiftListResponse>& table)
{
    addRecordListField(table, QStringLiteral("items"), &GetAvailableGiftListResponse::items);
}

void GetUserScoreInfoResponse::fieldConverters(FieldTable<GetUserScoreInfoResponse>& table)
{
    using R = GetUserScoreInfoResponse;
    addBasicField(table, QStringLiteral("period"), &R::period);
    addBasicField(table, QStringLiteral("reward_item_id"), &R::reward_item_id);
    addBasicField(table, QStringLiteral("reward_item_name"), &R::reward_item_name);
    addBasicField(table, QStringLiteral("reward_status"), &R::reward_status);
    addBasicField(table, QStringLiteral("score"), &R::score);
    addBasicField(table, QStringLiteral("target_item_is_set"), &R::target_item_is_set);
    addUidField(table, QStringLiteral("uid"), &R::uid);
    addBasicField(table, QStringLiteral("max_score"), &R::max_score);
    addBasicField(table, QStringLiteral("item_url"), &R::item_url);
    addBasicField(table, QStringLiteral("prev_max_score"), &R::prev_max_score);
    addBasicField(table, QStringLiteral("prev_item_url"), &R::prev_item_url);
}

void SetTargetRewardResp::fieldConverters(FieldTable<SetTargetRewardResp>& table)
{
    addBasicField(table, QStringLiteral("item_id"), &SetTargetRewardResp::item_id);
}

// A notice has no base record and no code, so one parseRecord call covers all of its members.
void GetScoreCardNotifyResp::fieldConverters(FieldTable<GetScoreCardNotifyResp>& table)
{
    using R = GetScoreCardNotifyResp;
    // The list holds bare numbers instead of records, so the converter is created here by hand.
    // The cast names the base type ValueConverter<QVector<quint32>>, whose value type is exactly
    // that of score_list.
    addField(table, QStringLiteral("score_list"), &R::score_list,
             static_cast<ValueConverter<QVector<quint32>>*>(new RepeatedValueConverter<quint32>));
    addBasicField(table, QStringLiteral("item_url"), &R::item_url);
    addBasicField(table, QStringLiteral("curr_score"), &R::curr_score);
    addBasicField(table, QStringLiteral("max_score"), &R::max_score);
    addBasicField(table, QStringLiteral("item_name"), &R::item_name);
    addBasicField(table, QStringLiteral("send_card_reason"), &R::send_card_reason);
}

void GetGiftItemNotifyResp::fieldConverters(FieldTable<GetGiftItemNotifyResp>& table)
{
    using R = GetGiftItemNotifyResp;
    addUidField(table, QStringLiteral("uid"), &R::uid);
    addBasicField(table, QStringLiteral("user_name"), &R::user_name);
    addBasicField(table, QStringLiteral("item_url"), &R::item_url);
    // Same key as in UserGiftInfo but a separate entry, so a change to one table does not reach
    // the other.
    addBasicField(table, QStringLiteral("is_get_max_period_gift"), &R::is_get_max_period_gift);
}

void FinishedChooseGiftNotifyResp::fieldConverters(FieldTable<FinishedChooseGiftNotifyResp>& table)
{
    addUidField(table, QStringLiteral("uid"), &FinishedChooseGiftNotifyResp::uid);
    addBasicField(table, QStringLiteral("gift_name"), &FinishedChooseGiftNotifyResp::gift_name);
}

} // namespace VX
