// The canvas side of the answer card: the card of the local member's role, made from the
// first class-tool status, fed with the room's card messages and the gadget box's button.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/logfront.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/settings/userconfig.h"

namespace VX {

AnswerCard* CanvasView::answerCard() const
{
    return answer_card_;
}

void CanvasView::handleAnswerCardCmd(const AnswerCardGadgetStatus& status)
{
    if (answer_card_)
        return;
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo local;
    if (!UserConfig::GetInstance() || !frame || frame->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK) {
        VXLOG_INFO("answer card status dropped: the local member is unknown");
        return;
    }
    switch (classRoleOf(local.identity).answerCard) {
    case ClassRole::TeacherCard:
        answer_card_ = new AnswerCardTeacher(this);
        break;
    case ClassRole::AdminCard:
        answer_card_ = new AnswerCardAdmin(this);
        break;
    case ClassRole::StudentCard:
        answer_card_ = new AnswerCardStudent(this);
        break;
    case ClassRole::NoCard:
        VXLOG_INFO("no answer card for this identity", local.identity);
        return;
    }
    answer_card_->init(status, this);
}

void CanvasView::OnSyncAnswerCard(VX::AnswerCardSyncCmd cmd)
{
    if (!answer_card_) {
        VXLOG_INFO("answer card command dropped: no answer card", cmd.type);
        return;
    }
    answer_card_->handleSyncCommand(cmd);
}

void CanvasView::dropAnswerCard()
{
    if (!answer_card_)
        return;
    answer_card_->closeWindows();
    delete answer_card_;
}

} // namespace VX
