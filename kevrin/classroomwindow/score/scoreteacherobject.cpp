/*
 * Connects the teacher's reward panel, the service requests and the push notices with the manager
 * that holds the members' states. Opening the panel creates it if needed and requests the member
 * list; the answer goes into the manager first and from there to the panel. Later events, such as
 * a chosen gift, sent tips or a reminder, change the state of single items. The panel can go away
 * at any time, so it is held by a QPointer and checked before use.
 */
#include "kevrin/classroomwindow/score/scoreteacherobject.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfomanager.h"
#include "kevrin/classroomwindow/score/scoreusergiftwidget.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/websocket/scorenotifier.h"

#include <QWidget>

namespace VX {

ScoreTeacherObject::ScoreTeacherObject(QObject* parent)
    : ScoreBaseObject(parent), m_manager(new ScoreUserGiftInfoManager(this))
{
    connect(m_http, &ScoreHttpHelper::getUserGiftInfoResp, this, &ScoreTeacherObject::onGetUserGiftInfoFinished);
    connect(m_http, &ScoreHttpHelper::getUserGiftInfoNetError, this, &ScoreTeacherObject::onGetUserGiftInfoNetError);
    connect(m_notifier, &ScoreNotifier::teacherWhenStudentFinishChooseGift, this,
            &ScoreTeacherObject::onStudentFinishedChooseGift);
    connect(m_http, &ScoreHttpHelper::distributeScoreTipsResp, this, &ScoreTeacherObject::onDistributeTipsFinished);
    connect(m_notifier, &ScoreNotifier::getGiftItem, m_manager, &ScoreUserGiftInfoManager::onGiftItemReceived);
}

ScoreUserGiftWidget* ScoreTeacherObject::giftWidget() const
{
    return m_giftWidget;
}

void ScoreTeacherObject::createGiftWidget()
{
    m_giftWidget = new ScoreUserGiftWidget(parentWidget());
    // With the panel gone both flags fall back, so that the next panel asks for a fresh member
    // list.
    connect(m_giftWidget, &QObject::destroyed, this, [this] {
        m_giftWidget = nullptr;
        m_userGiftInfoLoaded = false;
        m_userGiftInfoAsked = false;
    });
    connect(m_giftWidget, &ScoreUserGiftWidget::remindRewardFinished, this, &ScoreTeacherObject::onRemindFinshed);
    // Reminder results reach the items by two ways: waiting and failure go straight to the
    // manager, success through onRemindFinshed.
    connect(m_giftWidget, &ScoreUserGiftWidget::waitRemindResponse, m_manager, &ScoreUserGiftInfoManager::setRemindPending);
    connect(m_giftWidget, &ScoreUserGiftWidget::remindNetError, m_manager, &ScoreUserGiftInfoManager::setRemindFailed);
    connect(m_giftWidget, &ScoreUserGiftWidget::distributeTips, this, &ScoreTeacherObject::onDistributeTips);
    connect(m_http, &ScoreHttpHelper::distributeScoreTipsNetError, m_giftWidget,
            &ScoreUserGiftWidget::onDistributeTipsNetError);
}

void ScoreTeacherObject::openGiftPanel()
{
    if (!m_giftWidget)
        createGiftWidget();
    // The member list is asked for once per panel; after a failure the next opening asks again.
    if (!m_userGiftInfoLoaded && !m_userGiftInfoAsked) {
        // Set from the request until its answer or failure, so that opening the panel again
        // meanwhile sends no second request.
        m_userGiftInfoAsked = true;
        m_http->getUserGiftInfo(courseId());
    }
    m_giftWidget->show();
}

void ScoreTeacherObject::onGetUserGiftInfoFinished(GetUserGiftInfoResponse& resp)
{
    m_userGiftInfoAsked = false;
    m_userGiftInfoLoaded = true;
    // Must come before the panel is filled, since items() and isNoneChosen() read what this call
    // stores.
    m_manager->updateInfos(resp);
    if (m_giftWidget)
        m_giftWidget->onUserGiftInfoLoaded(m_manager->items(), m_manager->isNoneChosen(), resp.left_time);
}

void ScoreTeacherObject::onGetUserGiftInfoNetError()
{
    m_userGiftInfoAsked = false;
    // The toast lies over the panel, or over the parent widget when there is no panel; with
    // neither, nothing is shown.
    QWidget* over = m_giftWidget ? static_cast<QWidget*>(m_giftWidget.data()) : parentWidget();
    if (over)
        ToastWidget::showToast(
            over, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_GET_SEND_CARD_PERMITION_NET_ERROR")), 3000);
}

void ScoreTeacherObject::onDistributeTips()
{
    // Worked out at the moment of sending, so members who came, left or chose since the list was
    // loaded count as they are now. The named vector also gives both iterators below the same
    // source.
    const QVector<quint32> uids = m_manager->tipsReceiverUids();
    m_http->distributeScoreTips(courseId(), QList<quint32>(uids.begin(), uids.end()));
}

void ScoreTeacherObject::onDistributeTipsFinished()
{
    if (m_giftWidget)
        m_giftWidget->onDistributeTipsFinished();
    // Presence is not looked at here, so absent members move to GiftChoosing too;
    // onRemoteUserAdded turns that into RemindAvailable when they come in. Items in another state,
    // such as RemindAvailable, stay as they are.
    for (ScoreUserGiftInfoItem* item : m_manager->items()) {
        if (!item->hasGift() && item->state() == ScoreUserGiftInfoItem::GiftNone)
            item->setState(ScoreUserGiftInfoItem::GiftChoosing);
    }
}

void ScoreTeacherObject::onRemindFinshed(quint32 uid)
{
    ScoreUserGiftInfoItem* item = m_manager->item(uid);
    // Only a reminder still pending moves on; a state set by another event in the meantime is
    // kept.
    if (item && item->state() == ScoreUserGiftInfoItem::RemindPending)
        item->setState(ScoreUserGiftInfoItem::GiftChoosing);
}

void ScoreTeacherObject::onStudentFinishedChooseGift(FinishedChooseGiftNotifyResp resp)
{
    m_manager->onGiftChosen(resp.uid, resp.gift_name);
}

} // namespace VX
