/*
 * Converts ink records between structs and their wire bytes, field by field at fixed offsets, so
 * neither the host's byte order nor alignment matters. Decoding first passes through readable(),
 * which asks graphRecordLength() how many bytes the type and version need; only then are fields
 * read. The encode() methods allocate the exact size and let encodeTo() fill it.
 */
#include "kevrin/classroomwindow/board/ink/graphevent.h"

#include "base/logfront.h"
#include "base/logratelimiter.h"

#include <QtEndian>

namespace VX {

namespace {

// The value is passed by copy because fields of a packed struct cannot be bound to ordinary
// references; the offset may be odd.
template <typename T>
void put(char* out, int offset, T value)
{
    qToLittleEndian(value, out + offset);
}

template <typename T>
T get(const char* data, int offset)
{
    return qFromLittleEndian<T>(data + offset);
}

void putHead(char* out, const GraphEvent& head)
{
    out[0] = char(head.type);
    out[1] = char(head.version);
    put<qint16>(out, 2, head.boardId);
}

void getHead(const char* data, GraphEvent* head)
{
    head->type = quint8(data[0]);
    head->version = quint8(data[1]);
    head->boardId = get<qint16>(data, 2);
}

// Long enough for its type and version, and of `type` unless that is 0.
bool readable(const char* data, int length, quint8 type = 0)
{
    // The length test stands before the type test, so data[0] is not read from a record too short
    // for a head.
    if (!data || length < GraphEvent::Size || (type != 0 && quint8(data[0]) != type))
        return false;
    // An unknown type or unusable version needs 0 bytes and is refused here. A segment of 29 bytes
    // passes as version 1, which needs 28, but fails as version 2, which needs 30. Extra bytes at
    // the end are accepted.
    const int needed = graphRecordLength(quint8(data[0]), quint8(data[1]));
    return needed > 0 && length >= needed;
}

template <typename Record>
QByteArray encoded(const Record& record)
{
    // The buffer can start uninitialized because each encodeTo() writes all Size bytes; a new
    // field must keep that true.
    QByteArray out(Record::Size, Qt::Uninitialized);
    record.encodeTo(out.data());
    return out;
}

} // namespace

int graphRecordLength(quint8 type, quint8 version)
{
    // Versions read as a signed byte: 0 and the negative ones have no layout.
    if (qint8(version) <= 0)
        return 0;
    // Later versions are taken to begin with the known layout: a version 5 segment needs 30 bytes,
    // and whatever follows is ignored.
    switch (type) {
    case GraphEventPointer: return GraphPointerEvent::Size;
    case GraphEventWrite: return version == 1 ? GraphRawWritingWriteEventV2::SizeV1 : GraphRawWritingWriteEventV2::Size;
    case GraphEventErase: return GraphWritingEraseEvent::Size;
    default: return 0;
    }
}

void reportDroppedGraphRecord(const char* where, const char* data, int length)
{
    // One limiter serves all callers, so records dropped in different places share the same rate.
    static LogRateLimiter limiter;
    int dropped = 0;
    if (!limiter.tick(&dropped))
        return;
    // -1 stands for a byte the record is too short to have, which keeps it apart from a real 0.
    const int type = data && length > 0 ? int(quint8(data[0])) : -1;
    const int version = data && length > 1 ? int(quint8(data[1])) : -1;
    VXLOG_WARNING("unreadable ink record dropped", where, type, version, length, dropped);
}

std::optional<GraphEvent> GraphEvent::decode(const char* data, int length)
{
    if (!readable(data, length))
        return std::nullopt;
    GraphEvent head;
    getHead(data, &head);
    return head;
}

// Writes 30 bytes whatever the version field says, so the caller's buffer must hold Size bytes
// even for a record decoded as version 1.
void GraphRawWritingWriteEventV2::encodeTo(char* out) const
{
    putHead(out, *this);
    out[4] = char(flag);
    put<qint16>(out, 5, page);
    out[7] = char(color);
    put<qint32>(out, 8, unitId);
    put<qint32>(out, 12, point1.x);
    put<qint32>(out, 16, point1.y);
    put<qint32>(out, 20, point2.x);
    put<qint32>(out, 24, point2.y);
    out[28] = char(width);
    out[29] = char(reserved);
}

QByteArray GraphRawWritingWriteEventV2::encode() const { return encoded(*this); }

std::optional<GraphRawWritingWriteEventV2> GraphRawWritingWriteEventV2::decode(const char* data, int length)
{
    if (!readable(data, length, GraphEventWrite))
        return std::nullopt;
    GraphRawWritingWriteEventV2 record;
    getHead(data, &record);
    record.flag = quint8(data[4]);
    record.page = get<qint16>(data, 5);
    record.color = quint8(data[7]);
    record.unitId = get<qint32>(data, 8);
    record.point1.x = get<qint32>(data, 12);
    record.point1.y = get<qint32>(data, 16);
    record.point2.x = get<qint32>(data, 20);
    record.point2.y = get<qint32>(data, 24);
    // Version 1 ends at byte 27; reading on could pass the end of the input, so both fields keep
    // their 0.
    if (record.version != 1) {
        record.width = quint8(data[28]);
        record.reserved = quint8(data[29]);
    }
    return record;
}

void GraphWritingEraseEvent::encodeTo(char* out) const
{
    putHead(out, *this);
    put<qint64>(out, 4, uniqueId);
}

QByteArray GraphWritingEraseEvent::encode() const { return encoded(*this); }

std::optional<GraphWritingEraseEvent> GraphWritingEraseEvent::decode(const char* data, int length)
{
    if (!readable(data, length, GraphEventErase))
        return std::nullopt;
    GraphWritingEraseEvent record;
    getHead(data, &record);
    record.uniqueId = get<qint64>(data, 4);
    return record;
}

// Page takes bytes 4-5, x 6-9 and y 10-13, with no padding between them.
void GraphPointerEvent::encodeTo(char* out) const
{
    putHead(out, *this);
    put<qint16>(out, 4, page);
    put<qint32>(out, 6, x);
    put<qint32>(out, 10, y);
}

QByteArray GraphPointerEvent::encode() const { return encoded(*this); }

std::optional<GraphPointerEvent> GraphPointerEvent::decode(const char* data, int length)
{
    if (!readable(data, length, GraphEventPointer))
        return std::nullopt;
    GraphPointerEvent record;
    getHead(data, &record);
    record.page = get<qint16>(data, 4);
    record.x = get<qint32>(data, 6);
    record.y = get<qint32>(data, 10);
    return record;
}

} // namespace VX
