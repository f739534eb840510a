#pragma once

#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"

namespace CanvasTest {

// The process-wide board and canvas state as a fresh class has it: no board data, no board
// views, a canvas of that pixel size and the room's depth counter at zorder.
inline void resetBoardState(int width, int height, int zorder)
{
    VX::BoardGlobalData::getInstance()->reset();
    VX::BoardViewManager::getInstance()->clear();
    VX::setCanvasPixelSize(width, height);
    VX::setCurrentZOrder(zorder);
}

} // namespace CanvasTest
