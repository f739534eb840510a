/*
 * Keeps one member's gift data, state and presence, and derives the state's label from them.
 * Changes of state and presence are signalled, while a changed gift is not, so whoever calls
 * setGift follows it with setState to make views read the new data.
 */
#include "kevrin/classroomwindow/score/scoreusergiftinfoitem.h"

#include "base/locale.h"

namespace VX {

// State and presence keep their defaults, GiftNone and not in class, until the manager sets them.
ScoreUserGiftInfoItem::ScoreUserGiftInfoItem(const UserGiftInfo& info, QObject* parent)
    : QObject(parent)
    , m_giftId(info.gift_id)
    , m_giftName(info.gift_name)
    , m_giftUrl(info.gift_url)
    , m_memberName(info.mem_name)
    , m_photoUrl(info.photo_url)
    , m_uid(info.uid)
    , m_maxPeriodGift(info.is_get_max_period_gift)
{
}

QString ScoreUserGiftInfoItem::stateText() const
{
    const auto ids = [](const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); };
    switch (m_state) {
    case GiftNone:
        return ids("IDS_NONE_GIFT");
    case GiftChosen:
        return m_giftName;
    // Both read the same; canRemind() tells them apart and is true only for RemindAvailable
    // without a gift.
    case RemindPending:
    case RemindAvailable:
        return ids("IDS_REMIND_GIFT");
    case GiftChoosing:
        return ids("IDS_GIFT_CHOICING");
    case MaxPeriodGift:
        return ids("IDS_GET_MAX_PERIOD_GIFT");
    default:
        return QString();
    }
}

// Signals even when the value stays the same. The number is not checked; one outside the enum
// gives an empty label.
void ScoreUserGiftInfoItem::setState(int state)
{
    m_state = state;
    emit itemStateChanged();
}

void ScoreUserGiftInfoItem::setInClass(bool inClass)
{
    m_inClass = inClass;
    emit inClassStateChanged(inClass);
}

void ScoreUserGiftInfoItem::setGift(qint64 id, const QString& name, const QString& url)
{
    m_giftId = id;
    m_giftName = name;
    m_giftUrl = url;
}

} // namespace VX
