#pragma once

#include "kevrin/http/fieldconverter.h"

#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

// Result part of every score reply; the whole reply of the distribution, tips and
// contest requests.
struct ScoreCommonResponse {
    qint32 code = -1;
    QString msg;
    static void fieldConverters(FieldTable<ScoreCommonResponse>& table);
};

struct UserGiftInfo {
    qint64 gift_id = 0;
    QString gift_name;
    QString gift_url;
    QString mem_name;
    QString photo_url;
    quint32 uid = 0;
    bool is_get_max_period_gift = false;
    static void fieldConverters(FieldTable<UserGiftInfo>& table);
};

// The class members' gift state. code and msg come from the ScoreCommonResponse table.
struct GetUserGiftInfoResponse : ScoreCommonResponse {
    QVector<UserGiftInfo> infos;
    bool can_send_score = false;
    // Seconds until score cards may be given.
    qint64 left_time = 0;
    static void fieldConverters(FieldTable<GetUserGiftInfoResponse>& table);
};

struct AvailableGiftInfo {
    qint64 item_id = 0;
    QString item_name;
    QString item_url;
    qint32 period = 0;
    static void fieldConverters(FieldTable<AvailableGiftInfo>& table);
};

// The gifts to choose from; also the body of the choose-a-gift notice.
struct GetAvailableGiftListResponse : ScoreCommonResponse {
    QVector<AvailableGiftInfo> items;
    static void fieldConverters(FieldTable<GetAvailableGiftListResponse>& table);
};

struct GetUserScoreInfoResponse : ScoreCommonResponse {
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
    static void fieldConverters(FieldTable<GetUserScoreInfoResponse>& table);
};

struct SetTargetRewardResp : ScoreCommonResponse {
    qint64 item_id = 0;
    static void fieldConverters(FieldTable<SetTargetRewardResp>& table);
};

// Notice: a student received score cards.
struct GetScoreCardNotifyResp {
    QVector<quint32> score_list;
    QString item_url;
    qint32 curr_score = 0;
    qint32 max_score = 0;
    QString item_name;
    qint32 send_card_reason = 0;
    static void fieldConverters(FieldTable<GetScoreCardNotifyResp>& table);
};

// Notice: a user received a gift item.
struct GetGiftItemNotifyResp {
    quint32 uid = 0;
    QString user_name;
    QString item_url;
    bool is_get_max_period_gift = false;
    static void fieldConverters(FieldTable<GetGiftItemNotifyResp>& table);
};

// Notice to the teacher: a student chose a gift.
struct FinishedChooseGiftNotifyResp {
    quint32 uid = 0;
    QString gift_name;
    static void fieldConverters(FieldTable<FinishedChooseGiftNotifyResp>& table);
};

// Runs a record's own table over a body; false when the body is no JSON or a field failed.
template <typename S>
bool parseRecord(const QByteArray& body, S* record)
{
    FieldTable<S> table;
    S::fieldConverters(table);
    return parseFields(body, table, record);
}

} // namespace VX

Q_DECLARE_METATYPE(VX::GetUserGiftInfoResponse)
Q_DECLARE_METATYPE(VX::GetAvailableGiftListResponse)
Q_DECLARE_METATYPE(VX::GetUserScoreInfoResponse)
Q_DECLARE_METATYPE(VX::SetTargetRewardResp)
Q_DECLARE_METATYPE(VX::AvailableGiftInfo)
Q_DECLARE_METATYPE(VX::GetScoreCardNotifyResp)
Q_DECLARE_METATYPE(VX::GetGiftItemNotifyResp)
Q_DECLARE_METATYPE(VX::FinishedChooseGiftNotifyResp)
