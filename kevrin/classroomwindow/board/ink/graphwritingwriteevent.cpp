/*
 * Adds the drawer's id to a segment, which on the wire does not say who drew it. Live records
 * enter through widenReceivedGraphRecord() and leave as 34 bytes; decode() splits those again and
 * goes through the same widen() as history records.
 */
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"

#include <QtEndian>

namespace VX {

void GraphWritingWriteEvent::encodeTo(char* out) const
{
    GraphRawWritingWriteEventV2::encodeTo(out);
    qToLittleEndian(creatorId, out + GraphRawWritingWriteEventV2::Size);
}

QByteArray GraphWritingWriteEvent::encode() const
{
    QByteArray out(Size, Qt::Uninitialized);
    encodeTo(out.data());
    return out;
}

std::optional<GraphWritingWriteEvent> GraphWritingWriteEvent::decode(const char* data, int length)
{
    if (!data || length < Size)
        return std::nullopt;
    const quint32 creator = qFromLittleEndian<quint32>(data + GraphRawWritingWriteEventV2::Size);
    // Only the first 30 bytes are passed on; the creator behind them is handed over separately.
    return widen(data, GraphRawWritingWriteEventV2::Size, creator);
}

std::optional<GraphWritingWriteEvent> GraphWritingWriteEvent::widen(const char* data, int length, quint32 creatorId)
{
    const std::optional<GraphRawWritingWriteEventV2> record = GraphRawWritingWriteEventV2::decode(data, length);
    if (!record)
        return std::nullopt;
    GraphWritingWriteEvent event;
    // Assigns just the base part, so creatorId has to be set afterwards.
    static_cast<GraphRawWritingWriteEventV2&>(event) = *record;
    event.creatorId = creatorId;
    return event;
}

QByteArray widenReceivedGraphRecord(quint32 senderId, const QByteArray& record)
{
    const char* data = record.constData();
    const int length = record.size();
    const std::optional<GraphEvent> head = GraphEvent::decode(data, length);
    if (head && head->type != GraphEventWrite)
        return record;
    // Encoding anew fills the two bytes a version 1 record lacks with 0, so the creator stands at
    // byte 30 for all versions.
    if (const std::optional<GraphWritingWriteEvent> segment = head ? GraphWritingWriteEvent::widen(data, length, senderId) : std::nullopt)
        return segment->encode();
    reportDroppedGraphRecord("live", data, length);
    return QByteArray();
}

} // namespace VX
