#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/logfront.h"

namespace VX {

void CanvasView::setupRoleObjects()
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo local;
    const bool teacher = mode_ == ClassModeLive && frame && frame->GetLocalUserInfo(&local) == OrvixSdk::RESULT_OK
                         && local.identity == OrvixSdk::IDENTITY_TEACHER;
    VXLOG_INFO("role objects", teacher);
    createScoreObject();
    if (teacher)
        createPKButton();
}

} // namespace VX
