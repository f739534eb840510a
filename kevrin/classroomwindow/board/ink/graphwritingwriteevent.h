#pragma once

#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/classroomwindow/board/ink/graphevent.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace VX {

#pragma pack(push, 1)
// A received ink segment: the 30-byte segment record followed by the id of the member who
// drew it, attached on receipt.
struct GraphWritingWriteEvent : GraphRawWritingWriteEventV2 {
    static constexpr int Size = 34;

    quint32 creatorId = 0;

    qint64 uniqueId() const { return strokeUniqueId(unitId, creatorId); }

    void encodeTo(char* out) const; // Size bytes
    QByteArray encode() const;
    // A widened segment as the board view manager receives it: all 34 bytes.
    static std::optional<GraphWritingWriteEvent> decode(const char* data, int length);
    // A received segment record with its drawer attached: bytes 0-27 of a version 1
    // record (width 0), bytes 0-29 of a later one. Short records and versions 0 and
    // 128-255 give nullopt.
    static std::optional<GraphWritingWriteEvent> widen(const char* data, int length, quint32 creatorId);
};
#pragma pack(pop)

static_assert(sizeof(GraphWritingWriteEvent) == GraphWritingWriteEvent::Size, "the received segment is 34 bytes");

// A record as the room delivers it live, ready for the board view manager: a segment is
// widened with its sender, an erase or pointer record passes as received. Empty, with a
// rate-limited log line, for a record no reader could take.
QByteArray widenReceivedGraphRecord(quint32 senderId, const QByteArray& record);

} // namespace VX
