/*
 * Sorts the room's stored records into segments per board, then drops the erased strokes in a
 * second pass. The two passes are needed because an erase may come from another drawer, or be met
 * before or after the segments it names. strokes() is the next step for a caller that draws: it
 * gathers one board's segments into whole strokes.
 */
#include "kevrin/classroomwindow/board/ink/graphhistory.h"

#include <QHash>
#include <QVector>

#include <algorithm>

namespace VX {

GraphHistory GraphHistory::read(const QMultiMap<qint32, QByteArray>& records, quint32 localUid)
{
    GraphHistory history;
    QSet<qint64> erased;
    auto it = records.constBegin();
    while (it != records.constEnd()) {
        const qint32 key = it.key();
        // The map is sorted by key, so one drawer's records form a single run from it to end.
        auto end = it;
        while (end != records.constEnd() && end.key() == key)
            ++end;
        // The key is the uid's 32 bits read as signed: -1294967296 is uid 3000000000.
        const quint32 drawer = quint32(key);
        // Newest first in the map: walk the drawer's run backwards.
        for (auto record = end; record != it;) {
            // end points past the run, so the step back comes before the first read.
            --record;
            const char* data = record.value().constData();
            const int length = record.value().size();
            const std::optional<GraphEvent> head = GraphEvent::decode(data, length);
            if (!head) {
                ++history.dropped;
                continue;
            }
            if (head->type == GraphEventErase) {
                erased.insert(qint64(GraphWritingEraseEvent::decode(data, length)->uniqueId));  // a copy: packed
            } else if (head->type == GraphEventWrite) {
                // The head was decoded from the same bytes, which already proved the length, so
                // the result can be dereferenced.
                const GraphWritingWriteEvent event = *GraphWritingWriteEvent::widen(data, length, drawer);
                // Counted before the erased strokes are removed, so units of erased strokes count
                // too.
                if (drawer == localUid && event.unitId > history.highestOwnUnit)
                    history.highestOwnUnit = event.unitId;
                history.boards[event.boardId].append(event);
            }
        }
        it = end;
    }
    // Erased strokes leave the history wherever their erase stood in it.
    for (auto board = history.boards.begin(); board != history.boards.end();) {
        QList<GraphWritingWriteEvent>& events = board.value();
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&erased](const GraphWritingWriteEvent& e) { return erased.contains(e.uniqueId()); }),
                     events.end());
        // Either branch yields the next board, as erasing invalidates the current iterator.
        board = events.isEmpty() ? history.boards.erase(board) : std::next(board);
    }
    return history;
}

QList<QList<GraphWritingWriteEvent>> GraphHistory::strokes(const QList<GraphWritingWriteEvent>& events,
                                                           const QSet<qint64>& erased)
{
    QList<QList<GraphWritingWriteEvent>> strokes;
    QHash<qint64, int> indexOf;
    for (const GraphWritingWriteEvent& event : events) {
        const qint64 id = event.uniqueId();
        if (erased.contains(id))
            continue;
        auto it = indexOf.constFind(id);
        if (it == indexOf.constEnd()) {
            // The index is the list's size before the append. Segments of strokes A, B, A give A
            // index 0 and B index 1, and the result is [A, A], [B].
            it = indexOf.insert(id, strokes.size());
            strokes.append(QList<GraphWritingWriteEvent>());
        }
        strokes[it.value()].append(event);
    }
    return strokes;
}

} // namespace VX
