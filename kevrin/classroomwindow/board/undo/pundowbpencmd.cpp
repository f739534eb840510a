/*
 * Keeps a stroke's segment records together with one erase record and supplies both to the base
 * class for redo and undo. The pointers it hands out refer to its own members, so they are valid
 * no longer than the command and must not be deleted.
 */
#include "kevrin/classroomwindow/board/undo/pundowbpencmd.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

PUndoWbPenCmd::PUndoWbPenCmd(qint64 unitId, qint64 userId, const QList<VX::GraphRawWritingWriteEventV2>& events,
                             CallbackObj* callback, QUndoCommand* parent)
    : PUndoWbCmd(callback, ItemId(unitId, userId, Stroke, true), parent), m_events(events)
{
    // With no segments there is no first record to copy from, and version and boardId keep their
    // initial values.
    if (!m_events.isEmpty()) {
        m_eraseEvent.version = m_events.first().version;
        m_eraseEvent.boardId = m_events.first().boardId;
    }
    m_eraseEvent.uniqueId = getItemId().uniqueId;
    VXLOG_INFO(QStringLiteral("m_events.size()=%1").arg(m_events.size()));
}

PUndoWbCmd* PUndoWbPenCmd::clone(bool isAdd) const
{
    const ItemId id = getItemId();
    auto* copy = new PUndoWbPenCmd(id.unitId, id.userId, m_events, callback());
    // The constructor marks a command as adding, so the direction is set afterwards.
    copy->setIsAdd(isAdd);
    return copy;
}

void PUndoWbPenCmd::writeTo(QDataStream& stream) const { VX::BoardDataFile::writeStroke(stream, m_events); }

QList<VX::GraphEvent*> PUndoWbPenCmd::graphEvents()
{
    QList<VX::GraphEvent*> events;
    events.reserve(m_events.size());
    // Iterates by reference so that the pointers address the stored records, not loop copies.
    for (VX::GraphRawWritingWriteEventV2& event : m_events)
        events.append(&event);
    return events;
}

VX::GraphEvent* PUndoWbPenCmd::getDelGraphEvent()
{
    // Renewed on each call, since a redo may have given the stroke another unit id.
    m_eraseEvent.uniqueId = getItemId().uniqueId;
    VXLOG_INFO(QStringLiteral("m_eraseEvent.uniqueId=%1").arg(m_eraseEvent.uniqueId));
    return &m_eraseEvent;
}
