#pragma once

#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QByteArray>
#include <QObject>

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

// The canvas's part for one view: records set in the room under key reach the view held by
// holder (a smart pointer that may be empty).
template <class Holder>
QMetaObject::Connection routeRecordsOf(uint key, QObject* context, const Holder& holder)
{
    return QObject::connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_kv_op_notify,
                            context, [key, &holder](uint operation, uint setKey, QByteArray data) {
                                if (holder && setKey == key && operation == OrvixSdk::KV_OPERATION_SET)
                                    holder->HandleSyncCmd(VX::parseSyncCmd(data));
                            });
}

} // namespace CanvasTest
