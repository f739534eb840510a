/*
 * Holds one gift item per member uid, so gift choices, reminder results and room joins or leaves
 * can each be led to the right item by uid alone.
 */
#pragma once

#include "kevrin/classroomwindow/score/scoreusergiftinfoitem.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QMap>
#include <QVector>

namespace VX {

// The teacher's items of the class members by uid, kept in step with the room.
class ScoreUserGiftInfoManager : public QObject {
    Q_OBJECT
public:
    explicit ScoreUserGiftInfoManager(QObject* parent = nullptr);

    void updateInfos(const GetUserGiftInfoResponse& resp);
    QVector<ScoreUserGiftInfoItem*> items() const;
    // An unknown uid gives null and adds no entry, so test the result before use.
    ScoreUserGiftInfoItem* item(quint32 uid) const { return m_items.value(uid); }
    bool isNoneChosen() const;
    QVector<quint32> tipsReceiverUids() const;

public slots:
    void onGiftChosen(quint32 uid, const QString& giftName);
    void onGiftItemReceived(const VX::GetGiftItemNotifyResp& notice);
    void setRemindPending(quint32 uid);
    void setRemindFailed(quint32 uid);
    void onRemoteUserAdded(VX::UserInfo user);
    void onUserRemoved(VX::UserInfo user);

private:
    QMap<quint32, ScoreUserGiftInfoItem*> m_items;
};

} // namespace VX
