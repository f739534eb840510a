// The canvas side of scores and rewards: the controller of the local member's role, the
// reward button, and the contest's result card handing over to it.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/score/scoreteacherobject.h"
#include "kevrin/classroomwindow/score/student/scorestudentobject.h"

namespace VX {

ScoreBaseObject* CanvasView::scoreObject() const
{
    return score_object_;
}

// Creates at most one controller, and none if the course gives no scores or the role has neither
// score kind. score_object_ can therefore stay null, and its users must check it.
void CanvasView::createScoreObject()
{
    if (course_info_.can_give_score <= 0) {
        VXLOG_INFO(QStringLiteral("can't create score object:course_info_.can_give_score=%1").arg(course_info_.can_give_score));
        return;
    }
    if (score_object_)
        return;
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo local;
    // localClassRole() would fall back to the role of identity 0 when the query fails; asking the
    // frame directly means an unknown member gets no controller.
    if (!frame || frame->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK)
        return;
    const ClassRole::ScoreKind kind = classRoleOf(local.identity).score;
    if (kind == ClassRole::StudentScore) {
        auto* student = new ScoreStudentObject(this);
        connect(student, &ScoreStudentObject::showNotChooseGiftToast, this, [this] {
            ToastWidget::showToast(this, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_STUDENT_NOT_CHOOSE_GIFT")),
                                   4000);
        });
        score_object_ = student;
    } else if (kind == ClassRole::TeacherScore) {
        score_object_ = new ScoreTeacherObject(this);
    }
}

// Does nothing for a member without a score controller, so the tool bar command needs no role
// check of its own.
void CanvasView::openScorePanel()
{
    if (score_object_)
        score_object_->openGiftPanel();
}

} // namespace VX
