#pragma once

// The ink records members exchange through the room's graph channel: one per drawn
// segment, one per erased stroke, one per pointer move. Packed, little-endian on the wire.
// Each kind encodes itself and decodes from (bytes, length), refusing input shorter than
// its kind and version need, so no reader depends on what the room relay filtered.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace VX {

enum GraphEventType : quint8 {
    GraphEventPointer = 1,
    GraphEventWrite = 11,
    GraphEventErase = 12,
};

#pragma pack(push, 1)
// A point of an ink record: canvas units relative to its page.
struct GraphEventPoint {
    qint32 x = 0;
    qint32 y = 0;
};

// The head every ink record starts with.
struct GraphEvent {
    static constexpr int Size = 4;

    quint8 type = 0;
    quint8 version = 0;
    qint16 boardId = 0; // stamped by the sending board

    // The head of a record a reader takes (known type, usable version, long enough).
    static std::optional<GraphEvent> decode(const char* data, int length);
};

// One drawn segment of a stroke, as sent. Version 1 records lack the last two bytes.
struct GraphRawWritingWriteEventV2 : GraphEvent {
    static constexpr int Size = 30;
    static constexpr int SizeV1 = 28;

    GraphRawWritingWriteEventV2()
    {
        type = GraphEventWrite;
        version = 2;
    }

    quint8 flag = 0; // bit 0 scaled width codec, bit 1 hover, bit 2 mouse
    qint16 page = 0;
    quint8 color = 0;
    qint32 unitId = 0;
    GraphEventPoint point1;
    GraphEventPoint point2;
    quint8 width = 0;
    quint8 reserved = 0;

    void encodeTo(char* out) const; // Size bytes
    QByteArray encode() const;
    // Version 1 is read with width and reserved 0; later versions keep their version byte.
    static std::optional<GraphRawWritingWriteEventV2> decode(const char* data, int length);
};

// The erasing of one stroke, named by its unique id.
struct GraphWritingEraseEvent : GraphEvent {
    static constexpr int Size = 12;

    GraphWritingEraseEvent()
    {
        type = GraphEventErase;
        version = 1;
    }

    qint64 uniqueId = 0;

    void encodeTo(char* out) const;
    QByteArray encode() const;
    static std::optional<GraphWritingEraseEvent> decode(const char* data, int length);
};

// A member's pointer: a position, or -1/-1 (show) and -2/-2 (hide).
struct GraphPointerEvent : GraphEvent {
    static constexpr int Size = 14;
    static constexpr qint32 Show = -1;
    static constexpr qint32 Hide = -2;

    GraphPointerEvent()
    {
        type = GraphEventPointer;
        version = 1;
    }

    qint16 page = 0;
    qint32 x = 0;
    qint32 y = 0;

    void encodeTo(char* out) const;
    QByteArray encode() const;
    static std::optional<GraphPointerEvent> decode(const char* data, int length);
};
#pragma pack(pop)

static_assert(sizeof(GraphEvent) == GraphEvent::Size, "the ink record head is 4 bytes");
static_assert(sizeof(GraphRawWritingWriteEventV2) == GraphRawWritingWriteEventV2::Size, "a segment is 30 bytes");
static_assert(sizeof(GraphWritingEraseEvent) == GraphWritingEraseEvent::Size, "an erase is 12 bytes");
static_assert(sizeof(GraphPointerEvent) == GraphPointerEvent::Size, "a pointer record is 14 bytes");

// Bytes a reader needs for a record of this type and version byte; 0 when no reader takes
// it (an unknown type, or a version of 0 or 128-255 read as a signed byte).
int graphRecordLength(quint8 type, quint8 version);

// One log line, at most every few seconds, for ink records dropped as unreadable.
void reportDroppedGraphRecord(const char* where, const char* data, int length);

} // namespace VX
