/*
 * Owns the gift items of the class members, keyed by uid, and moves them between states.
 * updateInfos builds them from the service's answer; afterwards notices about gifts, results of
 * reminders and members entering or leaving the room change them one at a time. Events for a uid
 * without an item are ignored. State and presence are kept apart: a member who leaves keeps his
 * gift state.
 */
#include "kevrin/classroomwindow/score/scoreusergiftinfomanager.h"

#include "base/logfront.h"

namespace VX {

namespace {
// The order of the conditions matters: the frame is checked before it is asked, and user is read
// only after the lookup succeeded.
bool inClassAsStudent(quint32 uid)
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo user;
    return frame && frame->GetUserInfo(uid, &user) == OrvixSdk::RESULT_OK && user.identity == OrvixSdk::IDENTITY_STUDENT;
}
} // namespace

ScoreUserGiftInfoManager::ScoreUserGiftInfoManager(QObject* parent) : QObject(parent)
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    connect(room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &ScoreUserGiftInfoManager::onRemoteUserAdded);
    connect(room, &ZoneFrameWrapper::signal_on_del_user, this, &ScoreUserGiftInfoManager::onUserRemoved);
}

void ScoreUserGiftInfoManager::updateInfos(const GetUserGiftInfoResponse& resp)
{
    // Needs a pass of its own, since the state of a member without a gift depends on the whole
    // list. If one of three has a gift, the other two become RemindAvailable; if none has, all
    // three become GiftNone.
    bool noneChosen = true;
    for (const UserGiftInfo& info : resp.infos) {
        if (!info.gift_name.isEmpty())
            noneChosen = false;
    }
    for (const UserGiftInfo& info : resp.infos) {
        auto* item = new ScoreUserGiftInfoItem(info, this);
        item->setInClass(inClassAsStudent(info.uid));
        if (!info.gift_name.isEmpty())
            item->setState(info.is_get_max_period_gift ? ScoreUserGiftInfoItem::MaxPeriodGift
                                                       : ScoreUserGiftInfoItem::GiftChosen);
        else
            item->setState(noneChosen ? ScoreUserGiftInfoItem::GiftNone : ScoreUserGiftInfoItem::RemindAvailable);
        if (ScoreUserGiftInfoItem* old = m_items.value(info.uid)) {
            // A repeated uid: the earlier item leaves any table before it goes.
            old->setInClass(false);
            // Deferred, because a slot that is still running may hold the old pointer; the insert
            // below then replaces it in the map.
            old->deleteLater();
        }
        m_items.insert(info.uid, item);
    }
}

QVector<ScoreUserGiftInfoItem*> ScoreUserGiftInfoManager::items() const
{
    return QVector<ScoreUserGiftInfoItem*>(m_items.begin(), m_items.end());
}

// Goes by the gift name, not the state, so it turns true again once the gifts have been handed
// over. An empty list also counts as none chosen.
bool ScoreUserGiftInfoManager::isNoneChosen() const
{
    for (const ScoreUserGiftInfoItem* item : m_items) {
        if (item->hasGift())
            return false;
    }
    return true;
}

// Students now in the room who have no gift; the result may be empty.
QVector<quint32> ScoreUserGiftInfoManager::tipsReceiverUids() const
{
    QVector<quint32> uids;
    for (const ScoreUserGiftInfoItem* item : m_items) {
        if (item->isInClass() && !item->hasGift())
            uids << item->uid();
    }
    return uids;
}

void ScoreUserGiftInfoManager::onGiftChosen(quint32 uid, const QString& giftName)
{
    ScoreUserGiftInfoItem* item = m_items.value(uid);
    if (!item)
        return;
    // A choice counts only from these two states; a repeated notice, for instance, finds
    // GiftChosen and changes nothing.
    if (item->state() != ScoreUserGiftInfoItem::GiftNone && item->state() != ScoreUserGiftInfoItem::GiftChoosing)
        return;
    // Only the name is passed in, so id and URL keep their earlier values. The name has to be set
    // before setState, whose signal makes views read it through stateText().
    item->setGift(item->giftId(), giftName, item->giftUrl());
    item->setState(ScoreUserGiftInfoItem::GiftChosen);
}

void ScoreUserGiftInfoManager::onGiftItemReceived(const GetGiftItemNotifyResp& notice)
{
    ScoreUserGiftInfoItem* item = m_items.value(notice.uid);
    if (!item)
        return;
    // The gift is cleared before the state is signalled, since canRemind() needs an empty name as
    // well as RemindAvailable.
    item->setGift(0, QString(), QString());
    item->setState(notice.is_get_max_period_gift ? ScoreUserGiftInfoItem::MaxPeriodGift
                                                 : ScoreUserGiftInfoItem::RemindAvailable);
}

void ScoreUserGiftInfoManager::setRemindPending(quint32 uid)
{
    if (ScoreUserGiftInfoItem* item = m_items.value(uid))
        item->setState(ScoreUserGiftInfoItem::RemindPending);
}

void ScoreUserGiftInfoManager::setRemindFailed(quint32 uid)
{
    // Back to RemindAvailable, so that a member without a gift can be reminded again.
    if (ScoreUserGiftInfoItem* item = m_items.value(uid))
        item->setState(ScoreUserGiftInfoItem::RemindAvailable);
}

void ScoreUserGiftInfoManager::onRemoteUserAdded(UserInfo user)
{
    ScoreUserGiftInfoItem* item = m_items.value(user.uid);
    if (!item)
        return;
    // A member who comes in while marked as choosing can be reminded again. This happens for any
    // identity, while presence below is set for students only.
    if (item->state() == ScoreUserGiftInfoItem::GiftChoosing)
        item->setState(ScoreUserGiftInfoItem::RemindAvailable);
    if (user.identity == OrvixSdk::IDENTITY_STUDENT)
        item->setInClass(true);
}

void ScoreUserGiftInfoManager::onUserRemoved(UserInfo user)
{
    // Only presence changes, which takes him off the tips receivers but leaves his gift and state
    // for his return.
    if (ScoreUserGiftInfoItem* item = m_items.value(user.uid))
        item->setInClass(false);
}

} // namespace VX
