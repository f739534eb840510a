#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"

#include "base/boardpalette.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/boardobject.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"
#include "kevrin/classroomwindow/board/undo/pundowbpencmd.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QDataStream>
#include <QMetaObject>
#include <QSaveFile>
#include <QSet>

#include <optional>
#include <utility>

namespace VX {

namespace {

bool s_mediaSyncEnabled = false;

// Board objects bring their own classes with later work; until then an object's id is
// reached by name, as the scene reaches their other operations.
std::optional<quint16> objectIdOf(QObject* object)
{
    quint16 id = 0;
    if (!object || !QMetaObject::invokeMethod(object, "getObjectId", Qt::DirectConnection, Q_RETURN_ARG(quint16, id)))
        return std::nullopt;
    return id;
}

using ItemKey = std::pair<int, qint64>; // item type, unique id

ItemKey keyOf(const PUndoWbCmd::ItemId& id) { return {int(id.type), id.uniqueId}; }

PUndoWbCmd* commandAt(const QUndoStack& stack, int index)
{
    return dynamic_cast<PUndoWbCmd*>(const_cast<QUndoCommand*>(stack.command(index)));
}

// The unique ids of the removing commands among the first `count` of the stack.
QSet<ItemKey> removedItems(const QUndoStack& stack, int count)
{
    QSet<ItemKey> removed;
    for (int i = 0; i < count; ++i) {
        const PUndoWbCmd* cmd = commandAt(stack, i);
        if (cmd && !cmd->getItemId().isAdd)
            removed.insert(keyOf(cmd->getItemId()));
    }
    return removed;
}

// What the canvas shows the member when a board file is refused.
QString loadFailureText(BoardDataFile::Error error)
{
    const char* key = "IDS_BOARD_FILE_INVALID";
    if (error == BoardDataFile::Error::CannotOpen)
        key = "IDS_OPEN_FILE_FAILED";
    else if (error == BoardDataFile::Error::TooLarge)
        key = "IDS_BOARD_FILE_TOO_LARGE";
    else if (error == BoardDataFile::Error::HoldsObjects)
        key = "IDS_BOARD_FILE_OBJECTS_UNSUPPORTED";
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

QString itemKeysText(const QSet<ItemKey>& keys)
{
    QList<qint64> ids;
    for (const ItemKey& key : keys)
        ids << key.second;
    return listToString(ids);
}

} // namespace

BoardEventHandler::BoardEventHandler(BoardScene* scene, BoardView* view)
    : BoardEventSender(view), m_view(view), m_scene(scene)
{
    if (!scene)
        return;
    connect(scene, &BoardScene::elementAdded, this, &BoardEventHandler::onElementAdded, Qt::DirectConnection);
    connect(scene, &BoardScene::elementRemoved, this, &BoardEventHandler::onElementRemoved, Qt::DirectConnection);
    connect(scene, &BoardScene::pointerShow, this, [this] {
        GraphPointerEvent record;
        record.x = record.y = GraphPointerEvent::Show;
        sendPointer(record);
    }, Qt::DirectConnection);
    connect(scene, &BoardScene::pointerHide, this, [this] {
        GraphPointerEvent record;
        record.x = record.y = GraphPointerEvent::Hide;
        sendPointer(record);
    }, Qt::DirectConnection);
    connect(scene, &BoardScene::pointerMove, this, &BoardEventHandler::sendPointerMove, Qt::DirectConnection);
    connect(scene, &BoardScene::writingErased, this, &BoardEventHandler::onWritingErased, Qt::DirectConnection);
    connect(scene, &BoardScene::writingWrited, this, &BoardEventHandler::onWritingWrited, Qt::DirectConnection);
    connect(scene, &BoardScene::sigWriteFinished, this, &BoardEventHandler::onWriteFinished, Qt::DirectConnection);
    connect(scene, &BoardScene::sigUndoRequested, this, &BoardEventHandler::onUndoRequested, Qt::DirectConnection);
}

BoardEventHandler::~BoardEventHandler()
{
    // The commands go with the stack; nothing may call back into a handler on its way out.
    m_itemCmds.clear();
    m_undoStack.clear();
}

void BoardEventHandler::setMediaSyncEnabled(bool enabled) { s_mediaSyncEnabled = enabled; }

bool BoardEventHandler::isMediaSyncEnabled() { return s_mediaSyncEnabled; }

BoardObject* BoardEventHandler::object(quint16 objectId) const { return m_objects.value(objectId).data(); }

// ---------------------------------------------------------------------------
// Local ink

void BoardEventHandler::onWritingWrited(const BoardWritingData& data)
{
    GraphRawWritingWriteEventV2 record;
    BoardPagePoint from{0, data.from.x(), data.from.y()};
    BoardPagePoint to{0, data.to.x(), data.to.y()};
    if (m_view) {
        from = m_view->sceneToPage(data.from, -1);
        // Both ends on the page of the first, even across a page edge.
        to = m_view->sceneToPage(data.to, from.page);
    }
    record.flag = data.flags;
    record.page = from.page;
    record.color = quint8(castFromColor(data.color));
    record.unitId = data.unitId;
    const QPoint p1 = pagePointToCanvas(QPointF(from.x, from.y));
    const QPoint p2 = pagePointToCanvas(QPointF(to.x, to.y));
    record.point1 = {p1.x(), p1.y()};
    record.point2 = {p2.x(), p2.y()};
    record.width = (data.flags & BoardWritingData::PenWidth) ? quint8(pixelsToWidthCode(data.width))
                                                               : quint8(castFromWritingWidth(int(data.width)));
    char bytes[GraphRawWritingWriteEventV2::Size];
    record.encodeTo(bytes);
    sendGraphEvent(bytes, GraphRawWritingWriteEventV2::Size, true);
    record.boardId = boardId();

    const PUndoWbCmd::ItemId id(data.unitId, data.userId, PUndoWbCmd::Stroke, true);
    if (id.uniqueId != m_curPenWriateId.uniqueId) {
        m_curPenWriateId = id;
        m_curPenWriateEvents.clear();
    }
    m_curPenWriateEvents.append(record);
}

void BoardEventHandler::onWriteFinished(qlonglong uniqueId)
{
    VXLOG_INFO(QStringLiteral("sigWriteFinished:m_curPenWriateEvents.size()=%1,m_curPenWriateId=%2,uniqueId=%3")
                   .arg(m_curPenWriateEvents.size())
                   .arg(m_curPenWriateId.toString())
                   .arg(uniqueId));
    if (uniqueId != m_curPenWriateId.uniqueId || m_curPenWriateEvents.isEmpty())
        return;
    addUndoWbCmd(new PUndoWbPenCmd(m_curPenWriateId.unitId, m_curPenWriateId.userId, m_curPenWriateEvents, this),
                 false);
    m_curPenWriateId = PUndoWbCmd::ItemId(0, 0, PUndoWbCmd::Stroke, true);
    m_curPenWriateEvents.clear();
}

void BoardEventHandler::onWritingErased(qlonglong uniqueId)
{
    sendErase(uniqueId);
    VXLOG_INFO(QStringLiteral("uniqueId=%1").arg(uniqueId));
    if (m_scene)
        m_scene->doRemoveItem(BoardScene::ItemInfo(uniqueId, PUndoWbCmd::Stroke));
    const PUndoWbCmd::ItemId id(uniqueId, PUndoWbCmd::Stroke, true);
    const auto it = m_itemCmds.constFind(id);
    if (it == m_itemCmds.constEnd()) {
        QList<qint64> keys;
        for (auto key = m_itemCmds.constBegin(); key != m_itemCmds.constEnd(); ++key)
            keys << key.key().uniqueId;
        VXLOG_WARNING(QStringLiteral("keys=%1,itemId=%2,itemid cmd is not found").arg(listToString(keys), id.toString()));
        return;
    }
    addUndoWbCmd(it.value().data(), true);
}

void BoardEventHandler::sendErase(qint64 uniqueId)
{
    GraphWritingEraseEvent record;
    record.uniqueId = uniqueId;
    char bytes[GraphWritingEraseEvent::Size];
    record.encodeTo(bytes);
    sendGraphEvent(bytes, GraphWritingEraseEvent::Size, true);
}

void BoardEventHandler::sendPointer(const GraphPointerEvent& record)
{
    char bytes[GraphPointerEvent::Size];
    record.encodeTo(bytes);
    sendGraphEvent(bytes, GraphPointerEvent::Size, false);
}

void BoardEventHandler::sendPointerMove(const QPointF& scenePoint)
{
    GraphPointerEvent record;
    if (m_view) {
        const BoardPagePoint point = m_view->sceneToPage(scenePoint, -1);
        const QPoint canvas = pagePointToCanvas(QPointF(point.x, point.y));
        record.page = point.page;
        record.x = canvas.x();
        record.y = canvas.y();
    }
    sendPointer(record);
}

// ---------------------------------------------------------------------------
// Received ink

void BoardEventHandler::handleGraphEvent(const QByteArray& record)
{
    const char* data = record.constData();
    const int length = record.size();
    const std::optional<GraphEvent> head = GraphEvent::decode(data, length);
    if (!head) {
        reportDroppedGraphRecord("board", data, length);
        return;
    }
    switch (head->type) {
    case GraphEventPointer:
        applyPointer(*GraphPointerEvent::decode(data, length));
        break;
    case GraphEventWrite:
        if (const std::optional<GraphWritingWriteEvent> segment = GraphWritingWriteEvent::decode(data, length))
            handleWritingWriteEvent(*segment, true);
        else
            reportDroppedGraphRecord("board", data, length);
        break;
    case GraphEventErase:
        applyErase(GraphWritingEraseEvent::decode(data, length)->uniqueId);
        break;
    default:
        break;
    }
}

void BoardEventHandler::applyPointer(const GraphPointerEvent& record)
{
    VXLOG_DEBUG("sync", record.page, record.x, record.y);
    if (!m_scene)
        return;
    if (record.x == GraphPointerEvent::Show && record.y == GraphPointerEvent::Show) {
        m_scene->showMouseIndicator();
    } else if (record.x == GraphPointerEvent::Hide && record.y == GraphPointerEvent::Hide) {
        m_scene->hideMouseIndicator();
    } else if (m_view) {
        const QPointF pixels = canvasPointToPage(record.x, record.y);
        m_scene->showMouseIndicator();
        m_scene->moveMouseIndicator(m_view->pageToScene(BoardPagePoint{record.page, pixels.x(), pixels.y()}));
    }
}

void BoardEventHandler::applyErase(qint64 uniqueId)
{
    VXLOG_INFO(QStringLiteral("sync:event->type=%1,uniqueId=%2").arg(int(GraphEventErase)).arg(uniqueId));
    if (m_scene)
        m_scene->eraseWriting(uniqueId, true);
}

void BoardEventHandler::handleWritingWriteEvent(const GraphWritingWriteEvent& event, bool realtime)
{
    VXLOG_DEBUG("", event.type, event.uniqueId(), event.creatorId, event.flag, event.unitId, realtime);
    if (m_scene)
        m_scene->drawRemoteSegment(event, realtime);
}

void BoardEventHandler::handleWritingWriteEvents(const QList<GraphWritingWriteEvent>& events, bool realtime)
{
    VXLOG_INFO(QStringLiteral("realtime=%1,events.size()=%2").arg(logValueToString(realtime)).arg(events.size()));
    const quint32 localUid = BoardGlobalData::getInstance()->localUserId();
    QList<GraphRawWritingWriteEventV2> own;
    for (const GraphWritingWriteEvent& event : events) {
        handleWritingWriteEvent(event, realtime);
        if (event.creatorId == localUid)
            own.append(event);
    }
    // The member's own strokes from the history can be undone like fresh ones.
    if (!own.isEmpty())
        addUndoWbCmd(new PUndoWbPenCmd(own.first().unitId, localUid, own, this), false);
}

// ---------------------------------------------------------------------------
// Objects

void BoardEventHandler::onElementAdded(BoardObject* element)
{
    const std::optional<quint16> id = objectIdOf(element);
    if (!id)
        return;
    VXLOG_INFO(QStringLiteral("====wb:objectId=%1").arg(*id));
    m_objects.insert(*id, element);
}

void BoardEventHandler::onElementRemoved(BoardObject* element)
{
    const std::optional<quint16> id = objectIdOf(element);
    if (!id)
        return;
    VXLOG_INFO(QStringLiteral("====wb:objectId=%1").arg(*id));
    const auto it = m_itemCmds.constFind(PUndoWbCmd::ItemId(*id, PUndoWbCmd::Object, true));
    if (it != m_itemCmds.constEnd()) {
        if (m_scene)
            m_scene->doRemoveItem(BoardScene::ItemInfo(*id, PUndoWbCmd::Object));
        addUndoWbCmd(it.value().data(), true);
    }
    if (m_objects.remove(*id) > 0)
        kvDelete(qint16(*id));
}

bool BoardEventHandler::removeObjectSilently(quint16 objectId)
{
    const QPointer<BoardObject> object = m_objects.take(objectId);
    if (!object)
        return false;
    if (m_scene)
        m_scene->destroyObject(object);
    return true;
}

void BoardEventHandler::handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event)
{
    switch (type) {
    case BoardSyncRemoveAll:
        for (auto it = m_objects.constBegin(); it != m_objects.constEnd(); ++it)
            kvDelete(qint16(it.key()));
        return;
    case BoardSyncRemoveOne:
        removeObjectSilently(quint16(key & 0xFFFFu));
        return;
    case BoardSyncApply:
        break;
    default:
        return;
    }
    if (!event)
        return;
    VXLOG_INFO("sync", int(event->object_type), quint16(event->object_id), event->creator_id);
    const BoardRecordCheck check = checkBoardRecord(*event);
    if (check != BoardRecordCheck::Accepted) {
        if (check != BoardRecordCheck::TagRecord)
            VXLOG_WARNING("board record ignored", boardRecordCheckText(check), int(event->object_type),
                          quint16(event->object_id), event->creator_id);
        return;
    }
    // No object of these kinds is made on this board yet.
    VXLOG_INFO("board record ignored, its kind is not drawn on this board", int(event->object_type),
               quint16(event->object_id));
}

// ---------------------------------------------------------------------------
// Undo

void BoardEventHandler::onUndoRequested(bool on)
{
    VXLOG_INFO(QStringLiteral("on=%1,index=%2").arg(logValueToString(on)).arg(m_undoStack.index()));
    if (on)
        m_undoStack.undo();
    else
        m_undoStack.redo();
}

void BoardEventHandler::addUndoWbCmd(PUndoWbCmd* cmd, bool reverse)
{
    if (!cmd) {
        VXLOG_WARNING("cmd is null");
        return;
    }
    if (reverse)
        cmd = cmd->clone(false);
    const int before = m_undoStack.count();
    m_itemCmds.insert(cmd->getItemId(), cmd);
    // Not started yet: the push's own redo does nothing.
    m_undoStack.push(cmd);
    cmd->setStarted(true);
    VXLOG_INFO(QStringLiteral("index=%1,count=%2,before=%3").arg(m_undoStack.index()).arg(m_undoStack.count()).arg(before));
    if (m_undoStack.count() == before + 1)
        return;
    // The push dropped the undone commands: forget them.
    for (auto it = m_itemCmds.begin(); it != m_itemCmds.end();) {
        if (it.value()) {
            ++it;
            continue;
        }
        VXLOG_INFO(QStringLiteral("key=%1").arg(it.key().toString()));
        it = m_itemCmds.erase(it);
    }
}

void BoardEventHandler::updateIdMap(qint64 unitId, qint64 userId, qint64 newUnitId, PUndoWbCmd::ItemType type)
{
    for (bool add : {true, false}) {
        const PUndoWbCmd::ItemId from(unitId, userId, type, add);
        const QPointer<PUndoWbCmd> cmd = m_itemCmds.take(from);
        if (!cmd)
            continue;
        const PUndoWbCmd::ItemId to(newUnitId, userId, type, add);
        cmd->setItemId(to);
        m_itemCmds.insert(to, cmd);
    }
}

void BoardEventHandler::updateIdMap(qint64 objectId, qint64 newObjectId, PUndoWbCmd::ItemType type)
{
    for (bool add : {true, false}) {
        const PUndoWbCmd::ItemId from(objectId, type, add);
        const QPointer<PUndoWbCmd> cmd = m_itemCmds.take(from);
        if (!cmd)
            continue;
        const PUndoWbCmd::ItemId to(newObjectId, type, add);
        cmd->setItemId(to);
        m_itemCmds.insert(to, cmd);
    }
}

void BoardEventHandler::doDeleteObj(BoardSyncEvent* event, GraphEvent* graphEvent)
{
    if (event) {
        const quint16 objectId = quint16(event->object_id);
        VXLOG_INFO(QStringLiteral("objectId=%1").arg(objectId));
        removeObjectSilently(objectId);
        kvDelete(qint16(objectId));
        return;
    }
    if (!graphEvent)
        return;
    VXLOG_INFO(QStringLiteral("grapEvent->type=%1").arg(int(graphEvent->type)));
    if (graphEvent->type != GraphEventErase)
        return;
    const auto* erase = static_cast<const GraphWritingEraseEvent*>(graphEvent);
    applyErase(erase->uniqueId);
    char bytes[GraphWritingEraseEvent::Size];
    erase->encodeTo(bytes);
    sendGraphEvent(bytes, GraphWritingEraseEvent::Size, true);
}

void BoardEventHandler::doAddObj(BoardSyncEvent* event, const QList<GraphEvent*>& graphEvents,
                                 const PUndoWbCmd::ItemId& itemIdRef, qint64& newUnitId)
{
    // The id map may re-key the very command that holds `itemIdRef`.
    const PUndoWbCmd::ItemId itemId = itemIdRef;
    VXLOG_INFO(QStringLiteral("itemId=%1,newUnitId=%2,event=%3,graphEvents.size()=%4")
                   .arg(itemId.toString())
                   .arg(newUnitId)
                   .arg(event ? int(event->object_type) : -1)
                   .arg(graphEvents.size()));
    if (event) {
        const int newId = BoardGlobalData::getInstance()->nextObjectId();
        if (newId == 0) {
            VXLOG_WARNING("no object id left, the object is not made again", itemId.uniqueId);
            return;
        }
        updateIdMap(itemId.uniqueId, newId, PUndoWbCmd::Object);
        event->object_id = qint16(quint16(newId));
        handleBoardSyncEvent(BoardSyncApply, 0, event);
        kvSet(event->object_id, event);
        return;
    }
    bool first = true;
    for (GraphEvent* graphEvent : graphEvents) {
        if (!graphEvent || graphEvent->type != GraphEventWrite)
            continue;
        if (first) {
            first = false;
            newUnitId = BoardGlobalData::getInstance()->nextUnitId();
            updateIdMap(itemId.unitId, itemId.userId, newUnitId, PUndoWbCmd::Stroke);
        }
        auto* record = static_cast<GraphRawWritingWriteEventV2*>(graphEvent);
        record->unitId = qint32(newUnitId);
        GraphWritingWriteEvent segment;
        static_cast<GraphRawWritingWriteEventV2&>(segment) = *record;
        segment.creatorId = quint32(itemId.userId);
        handleWritingWriteEvent(segment, false);
        char bytes[GraphRawWritingWriteEventV2::Size];
        record->encodeTo(bytes);
        sendGraphEvent(bytes, GraphRawWritingWriteEventV2::Size, true);
    }
}

// ---------------------------------------------------------------------------
// Board data file

bool BoardEventHandler::doSaveDataToFile(const QString& filePath, QString* failure)
{
    const int index = m_undoStack.index();
    VXLOG_INFO(QStringLiteral("filePath=%1,index=%2").arg(filePath).arg(index));
    QSaveFile file(filePath);
    if (file.open(QIODevice::WriteOnly)) {
        QDataStream stream(&file);
        BoardDataFile::prepare(stream);
        BoardDataFile::writeHeader(stream);
        const QSet<ItemKey> removed = removedItems(m_undoStack, index);
        for (int i = 0; i < index; ++i) {
            const PUndoWbCmd* cmd = commandAt(m_undoStack, i);
            if (cmd && cmd->getItemId().isAdd && !removed.contains(keyOf(cmd->getItemId())))
                cmd->writeTo(stream);
        }
        // QSaveFile's commit misses a failure of its own last flush: flush here first.
        if (stream.status() == QDataStream::Ok && file.flush() && file.commit())
            return true;
    }
    VXLOG_WARNING("board file not saved, the old one is kept", filePath, file.errorString());
    if (failure)
        *failure = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_BOARD_FILE_SAVE_FAILED"));
    return false;
}

bool BoardEventHandler::doLoadDataFromFile(const QString& filePath, QString* failure)
{
    VXLOG_INFO(QStringLiteral("filePath=%1,index=%2").arg(filePath).arg(m_undoStack.index()));
    BoardDataFile::Content content;
    const BoardDataFile::Error error = BoardDataFile::read(filePath, &content);
    if (error != BoardDataFile::Error::None) {
        VXLOG_WARNING("board file refused, the board is left as it was", filePath, BoardDataFile::errorText(error));
        if (failure)
            *failure = loadFailureText(error);
        return false;
    }
    VXLOG_INFO(QStringLiteral("dataVersion=%1").arg(BoardDataFile::DataVersion));

    clearByHistory();
    m_undoStack.clear();
    m_itemCmds.clear();

    BoardGlobalData* global = BoardGlobalData::getInstance();
    const quint32 localUid = global->localUserId();
    for (const QList<GraphRawWritingWriteEventV2>& stroke : qAsConst(content.strokes)) {
        VXLOG_INFO(QStringLiteral("type=%1,newObjectId=%2").arg(int(BoardDataFile::StrokeItem)).arg(0));
        if (stroke.isEmpty())
            continue;
        const int unitId = global->nextUnitId();
        QList<GraphRawWritingWriteEventV2> records;
        records.reserve(stroke.size());
        for (GraphRawWritingWriteEventV2 record : stroke) {
            record.boardId = boardId();
            record.unitId = unitId;
            records.append(record);
            GraphWritingWriteEvent segment;
            static_cast<GraphRawWritingWriteEventV2&>(segment) = record;
            segment.creatorId = localUid;
            handleWritingWriteEvent(segment, false);
            char bytes[GraphRawWritingWriteEventV2::Size];
            record.encodeTo(bytes);
            sendGraphEvent(bytes, GraphRawWritingWriteEventV2::Size, true);
        }
        addUndoWbCmd(new PUndoWbPenCmd(unitId, localUid, records, this), false);
    }
    VXLOG_INFO(QStringLiteral("m_undoStack.count()=%1").arg(m_undoStack.count()));
    return true;
}

void BoardEventHandler::clearByHistory()
{
    const int index = m_undoStack.index();
    const int count = m_undoStack.count();
    QSet<ItemKey> delIds = removedItems(m_undoStack, index);
    for (int i = 0; i < index; ++i) {
        PUndoWbCmd* cmd = commandAt(m_undoStack, i);
        if (!cmd)
            continue;
        const PUndoWbCmd::ItemId id = cmd->getItemId();
        VXLOG_INFO(QStringLiteral("itemId=%1,delIds=%2").arg(id.toString(), itemKeysText(delIds)));
        if (id.isAdd && !delIds.contains(keyOf(id))) {
            delIds.insert(keyOf(id));
            VXLOG_INFO(QStringLiteral("itemId.uniqueId=%1").arg(id.uniqueId));
            cmd->undo();
        }
    }
    for (int i = index; i < count; ++i) {
        PUndoWbCmd* cmd = commandAt(m_undoStack, i);
        if (!cmd)
            continue;
        const PUndoWbCmd::ItemId id = cmd->getItemId();
        VXLOG_INFO(QStringLiteral("itemId=%1,delIds=%2").arg(id.toString(), itemKeysText(delIds)));
        if (!id.isAdd)
            cmd->redo();
    }
}

} // namespace VX
