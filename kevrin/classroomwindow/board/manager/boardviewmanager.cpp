/*
 * Routes ink from the room to the board view it belongs to, by board id. A view that is registered
 * and ready gets records at once; otherwise segments and erases wait in two bounded queues per
 * board until the view's ready signal replays them. Stored history takes the same route, once
 * GraphHistory has sorted it by board. Views are held by guarded pointers and not owned, so one
 * may be destroyed while still registered.
 */
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"

#include "base/logfront.h"
#include "base/logratelimiter.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/classroomwindow/board/ink/graphhistory.h"
#include "kevrin/room/zoneframewrapper.h"


namespace VX {

namespace {

// One line at most every few seconds when a full queue lets go of its oldest entries.
void reportPendingOverflow(quint16 boardId, int limit)
{
    static LogRateLimiter limiter;
    int dropped = 0;
    if (limiter.tick(&dropped))
        VXLOG_WARNING("waiting ink of a board beyond its limit, oldest dropped", boardId, limit, dropped);
}

// Keeps the newest entries: with a limit of 3, a fourth event pushes out the first.
template <typename Event>
void appendBounded(std::deque<Event>& queue, const Event& event, quint16 boardId, int limit)
{
    // With a limit of 0 the loop below would pop from an empty queue, so nothing is kept at all.
    if (limit <= 0)
        return;
    // A loop, so that a queue already longer than the limit is also brought down to it.
    while (int(queue.size()) >= limit) {
        queue.pop_front();
        reportPendingOverflow(boardId, limit);
    }
    queue.push_back(event);
}

} // namespace

BoardViewManager* BoardViewManager::getInstance()
{
    static BoardViewManager instance;
    return &instance;
}

void BoardViewManager::handleRefusedGraphEvent(const QByteArray& record, quint32 localUid)
{
    // Decoded in the sent form, which has no drawer; the local uid supplies that half of the
    // stroke id, and without it the stroke cannot be named.
    const std::optional<GraphRawWritingWriteEventV2> segment =
        GraphRawWritingWriteEventV2::decode(record.constData(), record.size());
    if (!segment || localUid == 0)
        return;
    // Handled as an erase the room sent: the stroke goes without a word to the room, and a
    // board not ready yet drops it as it replays what waited.
    GraphWritingEraseEvent erase;
    erase.boardId = segment->boardId;
    erase.uniqueId = strokeUniqueId(segment->unitId, localUid);
    VXLOG_INFO("a stroke the room refused leaves the board", int(erase.boardId), qlonglong(erase.uniqueId));
    handleGraphEvent(erase.encode());
}

void BoardViewManager::registerView(BoardView* view)
{
    if (!view)
        return;
    // A view registered after the tool was chosen still gets the current mode.
    view->setToolMode(m_toolMode);
    const quint16 id = view->boardId();
    BoardView* before = m_views.value(id).data();
    // The replaced view must no longer trigger a replay. What waits for the board stays queued for
    // its successor.
    if (before && before != view)
        disconnect(before, &BoardView::ready, this, &BoardViewManager::processPendingGraphEvents);
    m_views.insert(id, view);
    // The unique connection keeps a view registered twice from replaying twice for one signal.
    connect(view, &BoardView::ready, this, &BoardViewManager::processPendingGraphEvents, Qt::UniqueConnection);
}

void BoardViewManager::unregisterView(BoardView* view)
{
    if (!view)
        return;
    disconnect(view, &BoardView::ready, this, &BoardViewManager::processPendingGraphEvents);
    const quint16 id = view->boardId();
    const auto it = m_views.constFind(id);
    // If another view has taken this id meanwhile, its registration and waiting ink must survive
    // the old view's departure.
    if (it == m_views.constEnd() || it.value().data() != view)
        return;
    m_views.remove(id);
    dropPending(id);
}

BoardView* BoardViewManager::view(quint16 boardId) const { return m_views.value(boardId).data(); }

BoardView* BoardViewManager::readyView(quint16 boardId) const
{
    BoardView* view = m_views.value(boardId).data();
    return view && view->isReady() ? view : nullptr;
}

void BoardViewManager::setToolMode(int mode)
{
    m_toolMode = mode;
    for (const QPointer<BoardView>& view : qAsConst(m_views)) {
        if (view)
            view->setToolMode(mode);
    }
}

void BoardViewManager::handleGraphEvent(const QByteArray& record)
{
    const char* data = record.constData();
    const int length = record.size();
    const std::optional<GraphEvent> head = GraphEvent::decode(data, length);
    // A segment reaches the manager widened with its drawer.
    const bool widened = head && (head->type != GraphEventWrite || length >= GraphWritingWriteEvent::Size);
    if (!widened) {
        reportDroppedGraphRecord("board view manager", data, length);
        return;
    }
    // Ids are signed in records and unsigned in the maps; -1 in a record means board 65535 here.
    if (BoardView* view = readyView(quint16(head->boardId))) {
        view->handleGraphEvent(record);
        return;
    }
    switch (head->type) {
    case GraphEventWrite:
        // Dereferenced without a test because type, version and the 34 bytes were checked above.
        queueWrite(quint16(head->boardId), *GraphWritingWriteEvent::decode(data, length));
        break;
    case GraphEventErase:
        queueErase(quint16(head->boardId), *GraphWritingEraseEvent::decode(data, length));
        break;
    default:
        // Pointer moves are of the moment: nothing to replay.
        break;
    }
}

void BoardViewManager::queueWrite(quint16 boardId, const GraphWritingWriteEvent& event)
{
    appendBounded(m_pendingWrites[boardId], event, boardId, m_pendingLimit);
}

void BoardViewManager::queueErase(quint16 boardId, const GraphWritingEraseEvent& event)
{
    appendBounded(m_pendingErases[boardId], event, boardId, m_pendingLimit);
}

void BoardViewManager::dropPending(quint16 boardId)
{
    m_pendingWrites.remove(boardId);
    m_pendingErases.remove(boardId);
}

int BoardViewManager::pendingWriteCount(quint16 boardId) const
{
    // Looked up without operator[], so that counting does not create an empty queue.
    const auto it = m_pendingWrites.constFind(boardId);
    return it == m_pendingWrites.constEnd() ? 0 : int(it.value().size());
}

int BoardViewManager::pendingEraseCount(quint16 boardId) const
{
    const auto it = m_pendingErases.constFind(boardId);
    return it == m_pendingErases.constEnd() ? 0 : int(it.value().size());
}

void BoardViewManager::processPendingGraphEvents()
{
    // sender() is set only while a signal is being delivered, so calling this directly does
    // nothing.
    auto* view = qobject_cast<BoardView*>(sender());
    if (!view)
        return;
    const quint16 id = view->boardId();
    // Only the view registered for the board takes what waited for it.
    if (m_views.value(id).data() != view)
        return;
    // take() empties both queues before anything is drawn, so a second ready signal does not draw
    // the same ink again.
    const std::deque<GraphWritingWriteEvent> writes = m_pendingWrites.take(id);
    const std::deque<GraphWritingEraseEvent> erases = m_pendingErases.take(id);
    QSet<qint64> erased;
    for (const GraphWritingEraseEvent& erase : erases)
        erased.insert(qint64(erase.uniqueId));  // a copy: the record is packed
    VXLOG_INFO(QStringLiteral("handWriteEvents:boardViewId=%1").arg(id));
    // The erases act as a filter: a stroke named in them is left out whole, wherever its erase
    // came among its segments.
    handWriteEvents(view, QList<GraphWritingWriteEvent>(writes.begin(), writes.end()), erased);
}

void BoardViewManager::handWriteEvents(BoardView* view, const QList<GraphWritingWriteEvent>& events,
                                       const QSet<qint64>& erased)
{
    VXLOG_TRACE_FUNC();
    if (!view || events.isEmpty())
        return;
    // Handing over a stroke may end in the view's destruction, so the guard is asked again before
    // each one.
    const QPointer<BoardView> guard(view);
    for (const QList<GraphWritingWriteEvent>& evList : GraphHistory::strokes(events, erased)) {
        if (!guard)
            return;
        // Building this text for each stroke is wasted work when the level is off.
        if (logEnabled(LOG_LEVEL_INFO)) {
            VXLOG_INFO(QStringLiteral("id=%1,evList.first().unitId=%2,evList.count()=%3,evList.first().point1.x=%4,"
                                      "evList.last().point1.x=%5")
                           .arg(evList.first().uniqueId())
                           .arg(evList.first().unitId)
                           .arg(evList.count())
                           .arg(evList.first().point1.x)
                           .arg(evList.last().point1.x));
        }
        view->handleWritingWriteEvents(evList);
    }
}

void BoardViewManager::synchronizeGraphEvent(const QMultiMap<qint32, QByteArray>& history)
{
    const GraphHistory read = GraphHistory::read(history, BoardGlobalData::getInstance()->localUserId());
    if (read.dropped > 0)
        VXLOG_WARNING("unreadable ink records of the history dropped", read.dropped);
    // The highest unit the local member has in the history, erased strokes included, or 0 when
    // there is none.
    BoardGlobalData::getInstance()->setUnitCounter(read.highestOwnUnit);
    const QList<qint16> boards = read.boards.keys();
    VXLOG_INFO(QStringLiteral("handWriteEvents:boardEventMap.uniqueKeys()=%1").arg(listToString(boards)));
    for (auto board = read.boards.constBegin(); board != read.boards.constEnd(); ++board) {
        if (BoardView* view = readyView(quint16(board.key()))) {
            VXLOG_INFO(QStringLiteral("handWriteEvents:key=%1").arg(board.key()));
            // No erase set is needed, as reading the history has already removed erased strokes.
            handWriteEvents(view, board.value(), {});
        } else {
            // The queue limit applies to history too: of a longer one, the latest segments remain.
            for (const GraphWritingWriteEvent& event : board.value())
                queueWrite(quint16(board.key()), event);
        }
    }
}

void BoardViewManager::clear()
{
    // Views outlive this call, so their signals are disconnected first; the tool mode is kept for
    // views registered later.
    for (const QPointer<BoardView>& view : qAsConst(m_views)) {
        if (view)
            disconnect(view, &BoardView::ready, this, &BoardViewManager::processPendingGraphEvents);
    }
    m_views.clear();
    m_pendingWrites.clear();
    m_pendingErases.clear();
}

} // namespace VX
