/*
 * Stamps the current board id on outgoing records and passes them to the room, so setBoardId() has
 * to come before the first send.
 */
#include "kevrin/classroomwindow/board/manager/boardeventsender.h"

#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QtEndian>

namespace VX {

BoardEventSender::BoardEventSender(QObject* parent) : QObject(parent) {}

// The 16-bit cast prevents sign extension: object id -1 gives 65535.
quint32 BoardEventSender::boardKey(qint16 objectId) { return KVKeyPlan::boardObjectKey(quint16(objectId)); }

void BoardEventSender::sendGraphEvent(char* record, int length, bool flag)
{
    if (!record || length < GraphEvent::Size)
        return;
    // Written into the caller's own buffer, replacing whatever board id it held; the length check
    // above guarantees these bytes exist.
    qToLittleEndian(m_boardId, record + 2);
    // Asked of the wrapper each time: the room object comes and goes with the room library.
    if (OrvixSdk::IZoneFrame* room = ZoneFrameWrapper::getInstance()->getZoneFrame())
        room->SendGraphData(flag, reinterpret_cast<const unsigned char*>(record), length);
}

int BoardEventSender::kvSet(qint16 objectId, BoardSyncEvent* record)
{
    if (record)
        record->cw_id = m_boardId;
    return ZoneFrameWrapper::getInstance()->KVSet(boardKey(objectId), record);
}

int BoardEventSender::kvDelete(qint16 objectId) { return ZoneFrameWrapper::getInstance()->KVDelete(boardKey(objectId)); }

} // namespace VX
