#pragma once

#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <deque>

namespace VX {

class BoardView;

// Where received ink goes: one registry of the board views by board id. A record for a
// ready view is handed to it at once; segments and erases for a board whose view is not
// there or not ready wait, per board and bounded, until the view says it is ready. Also
// spreads the board tool mode to every view. GUI thread only.
class BoardViewManager : public QObject {
    Q_OBJECT
public:
    static BoardViewManager* getInstance();

    // Segments (and erases) one board may hold waiting; beyond it the oldest go.
    static constexpr int DefaultPendingLimit = 300000;

    void registerView(BoardView* view);
    // Forgets the view only where it is the one registered, and what waited for it.
    void unregisterView(BoardView* view);
    BoardView* view(quint16 boardId) const;

    int toolMode() const { return m_toolMode; }
    void setToolMode(int mode);

    // One record as the room delivered it live: a segment widened with its sender (34
    // bytes), an erase or a pointer record as received. Unreadable records are dropped.
    void handleGraphEvent(const QByteArray& record);
    // An ink record of the local member (`localUid`) that the room refused, as it was sent: a
    // refused segment takes its whole stroke off the local board, as nobody else has it.
    void handleRefusedGraphEvent(const QByteArray& record, quint32 localUid);
    // The room's ink history by drawer: segments in drawing order for each, erases.
    void synchronizeGraphEvent(const QMultiMap<qint32, QByteArray>& history);
    // The segments, stroke by stroke in the order their strokes first appear, to the view,
    // leaving out the strokes named in `erased`.
    void handWriteEvents(BoardView* view, const QList<GraphWritingWriteEvent>& events, const QSet<qint64>& erased);

    void clear();

    int pendingWriteCount(quint16 boardId) const;
    int pendingEraseCount(quint16 boardId) const;
    void setPendingLimit(int limit) { m_pendingLimit = limit; }

public slots:
    // The sender is the view that became ready: it gets what waited for it, which then
    // leaves the queues.
    void processPendingGraphEvents();

private:
    BoardViewManager() = default;

    BoardView* readyView(quint16 boardId) const;
    void queueWrite(quint16 boardId, const GraphWritingWriteEvent& event);
    void queueErase(quint16 boardId, const GraphWritingEraseEvent& event);
    void dropPending(quint16 boardId);

    int m_toolMode = 0;
    int m_pendingLimit = DefaultPendingLimit;
    QHash<quint16, QPointer<BoardView>> m_views;
    // In order of arrival.
    QHash<quint16, std::deque<GraphWritingWriteEvent>> m_pendingWrites;
    QHash<quint16, std::deque<GraphWritingEraseEvent>> m_pendingErases;
};

} // namespace VX
