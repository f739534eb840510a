/*
 * Sets up what depends on the local member's role: scoring is attempted for everyone, with
 * createScoreObject deciding who gets a controller, while the contest button is created only for a
 * teacher in a live class.
 */
#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/logfront.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"

namespace VX {

// Renumbering either enum alone stops the build here.
static_assert(int(ClassRole::SheetTeacher) == int(AnswerSheetView::RoleTeacher)
                  && int(ClassRole::SheetParticipant) == int(AnswerSheetView::RoleParticipant)
                  && int(ClassRole::SheetOther) == int(AnswerSheetView::RoleOther),
              "the role table speaks the answer sheet's roles");

void CanvasView::setupRoleObjects()
{
    const bool teacher = mode_ == ClassModeLive && localClassRole().teacherOnly;
    VXLOG_INFO("role objects", teacher);
    createScoreObject();
    if (teacher)
        createPKButton();
}

} // namespace VX
