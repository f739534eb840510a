#pragma once

#include "kevrin/classroomwindow/score/scorebaseobject.h"
#include "kevrin/http/scorerecords.h"

namespace VX {

class ScoreUserGiftInfoManager;
class ScoreUserGiftWidget;

// The teacher's side of the reward flow: the member gift list and the reward panel.
class ScoreTeacherObject : public ScoreBaseObject {
    Q_OBJECT
public:
    explicit ScoreTeacherObject(QObject* parent = nullptr);

    ScoreUserGiftWidget* giftWidget() const;
    ScoreUserGiftInfoManager* manager() const { return m_manager; }
    // Whether the member list arrived for the panel; until then each opening asks again.
    bool hasUserGiftInfo() const { return m_userGiftInfoLoaded; }

public slots:
    void openGiftPanel() override;
    void onGetUserGiftInfoFinished(VX::GetUserGiftInfoResponse& resp);
    void onStudentFinishedChooseGift(VX::FinishedChooseGiftNotifyResp resp);
    void onDistributeTips();
    void onDistributeTipsFinished();
    void onRemindFinshed(quint32 uid);

private:
    void createGiftWidget();
    void onGetUserGiftInfoNetError();

    QPointer<ScoreUserGiftWidget> m_giftWidget;
    ScoreUserGiftInfoManager* m_manager = nullptr;
    bool m_userGiftInfoLoaded = false;
    bool m_userGiftInfoAsked = false;
};

} // namespace VX
