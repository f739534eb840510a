#pragma once

#include <QtGlobal>

namespace VX {

#pragma pack(push, 1)
// A point of an ink record: canvas units relative to its page.
struct GraphEventPoint {
    qint32 x = 0;
    qint32 y = 0;
};

// A received ink segment: the 30-byte segment record followed by the id of the member who
// drew it, attached on receipt.
struct GraphWritingWriteEvent {
    quint8 type = 11;
    quint8 version = 2;
    qint16 boardId = 0;
    quint8 flag = 0;
    qint16 page = 0;
    quint8 color = 0;
    qint32 unitId = 0;
    GraphEventPoint point1;
    GraphEventPoint point2;
    quint8 width = 0;
    quint8 reserved = 0;
    quint32 creatorId = 0;
};
#pragma pack(pop)

static_assert(sizeof(GraphWritingWriteEvent) == 34, "the received segment is 34 bytes");

} // namespace VX
