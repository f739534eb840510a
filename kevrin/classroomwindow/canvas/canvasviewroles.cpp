#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/logfront.h"

namespace VX {

void CanvasView::setupRoleObjects() { VXLOG_INFO("role objects: none made on this canvas yet"); }

} // namespace VX
