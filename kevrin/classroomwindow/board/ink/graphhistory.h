#pragma once

#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QSet>

namespace VX {

// The room's ink history read into what boards draw: each board's segments in drawing
// order, erased strokes left out, and the highest unit the local member drew.
struct GraphHistory {
    QMap<qint16, QList<GraphWritingWriteEvent>> boards;
    qint32 highestOwnUnit = 0;
    int dropped = 0; // unreadable records

    // `records` as the room delivers them: by drawer (the key, an unsigned uid), each
    // drawer's records newest first.
    static GraphHistory read(const QMultiMap<qint32, QByteArray>& records, quint32 localUid);

    // Segments grouped by stroke: strokes in the order they first appear, each stroke's
    // segments in order; strokes named in `erased` left out.
    static QList<QList<GraphWritingWriteEvent>> strokes(const QList<GraphWritingWriteEvent>& events,
                                                        const QSet<qint64>& erased);
};

} // namespace VX
