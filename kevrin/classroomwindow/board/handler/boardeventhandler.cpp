/*
 * Turns what the member does on a board into room records and undo commands, and applies the
 * records that come from the room to the same scene. Scene signals enter through the constructor's
 * connections; ink leaves as packed graph events, objects as key-value records. Received records
 * find or make their object by id in m_objects, which onElementAdded fills for local and remote
 * objects alike. Undo commands live in m_undoStack, and m_itemCmds points at them by item.
 * doAddObj and doDeleteObj put items back and take them off, re-keying the commands when an id
 * changes. The performed part of the stack is also what a board file is written from.
 */
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"

#include "base/boardpalette.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/board/undo/pundowbpencmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbshapecmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbstickercmd.h"
#include "kevrin/classroomwindow/board/undo/pundowbtextcmd.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QDataStream>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QSet>

#include <optional>
#include <utility>

namespace VX {

namespace {

// Shared by the handlers of all boards and off until setMediaSyncEnabled turns it on. It gates the
// sending side, in fillMediaRecord; media records that arrive are applied either way.
bool s_mediaSyncEnabled = false;

std::optional<quint16> objectIdOf(const BoardStandardObject* object)
{
    if (!object)
        return std::nullopt;
    return object->getObjectId();
}

// Texts, shapes and stickers are undoable; pictures and media are not.
bool isUndoableObject(const BoardStandardObject* object)
{
    return qobject_cast<const BoardTextObject*>(object) || qobject_cast<const BoardShapeObject*>(object)
        || qobject_cast<const BoardStickerObject*>(object);
}

using ItemKey = std::pair<int, qint64>; // item type, unique id

// The key leaves out isAdd, so the command that adds an item and the one that removes it give the
// same key. The type keeps a stroke and an object with equal ids apart.
ItemKey keyOf(const PUndoWbCmd::ItemId& id) { return {int(id.type), id.uniqueId}; }

// QUndoStack hands out its commands as const, while clearByHistory has to run undo and redo on
// them. The result is null for an index outside the stack and for a command of another class, so
// callers test it.
PUndoWbCmd* commandAt(const QUndoStack& stack, int index)
{
    return dynamic_cast<PUndoWbCmd*>(const_cast<QUndoCommand*>(stack.command(index)));
}

// The unique ids of the removing commands among the first `count` of the stack.
QSet<ItemKey> removedItems(const QUndoStack& stack, int count)
{
    QSet<ItemKey> removed;
    // Callers pass the stack's index, so a removal that has been undone does not count. After add
    // A, add B, erase A the index is 3 and the result holds A; after one undo the index is 2 and
    // the result is empty.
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
    // Stands for the errors not tested below, such as a wrong digest or a truncated item. The
    // member sees one text for them, while the caller's log line names the exact error.
    const char* key = "IDS_BOARD_FILE_INVALID";
    if (error == BoardDataFile::Error::CannotOpen)
        key = "IDS_OPEN_FILE_FAILED";
    else if (error == BoardDataFile::Error::TooLarge)
        key = "IDS_BOARD_FILE_TOO_LARGE";
    else if (error == BoardDataFile::Error::NoObjectIds)
        key = "IDS_BOARD_FILE_NO_OBJECT_IDS";
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Ids without their item types and in no fixed order, as a QSet has none; meant for log lines.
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
    // A handler without a scene connects nothing. The methods below test m_scene before they use
    // it, so records can still arrive.
    if (!scene)
        return;
    // Direct connections run the slots inside the emit. When objectForRecord or
    // mediaObjectForRecord emits elementAdded itself, the object is therefore in m_objects with
    // its signals connected by the time the emit returns.
    connect(scene, &BoardScene::elementAdded, this, &BoardEventHandler::onElementAdded, Qt::DirectConnection);
    connect(scene, &BoardScene::elementRemoved, this, &BoardEventHandler::onElementRemoved, Qt::DirectConnection);
    connect(scene, &BoardScene::pointerShow, this, [this] {
        // Showing and hiding travel as ordinary pointer records: a marker value in both x and y
        // takes the place of a position, and applyPointer tests for the pair before it reads them
        // as coordinates.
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

// Gives null for an id this board does not hold.
BoardStandardObject* BoardEventHandler::object(quint16 objectId) const { return m_objects.value(objectId).data(); }

// ---------------------------------------------------------------------------
// Local ink

void BoardEventHandler::onWritingWrited(const BoardWritingData& data)
{
    GraphRawWritingWriteEventV2 record;
    // These starting values stand when there is no view: the scene position is then taken as a
    // position on page 0.
    BoardPagePoint from{0, data.from.x(), data.from.y()};
    BoardPagePoint to{0, data.to.x(), data.to.y()};
    if (m_view) {
        // The record has one page field for two points, so the second end is expressed on the page
        // found for the first. A segment from the foot of page 2 into page 3 goes out with page 2
        // and an end point beyond that page's edge.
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
    // The flag decides how the width byte is coded: a code made from pixels for pen widths,
    // castFromWritingWidth for the rest. The flag goes out in the same record, so a reader can
    // tell the two apart.
    record.width = (data.flags & BoardWritingData::PenWidth) ? quint8(pixelsToWidthCode(data.width))
                                                               : quint8(castFromWritingWidth(int(data.width)));
    char bytes[GraphRawWritingWriteEventV2::Size];
    record.encodeTo(bytes);
    sendGraphEvent(bytes, GraphRawWritingWriteEventV2::Size, true);
    record.boardId = qint16(boardId());

    // Hover segments are sent like the others but stay out of the collected stroke, so neither
    // undo nor a saved file knows of them.
    if (data.flags & BoardWritingData::Hover)
        return;
    // A new stroke of a kind replaces the last one: one stroke of each kind at a time.
    StrokeRecords& stroke = (data.flags & BoardWritingData::PenWidth) ? m_penStroke : m_mouseStroke;
    const PUndoWbCmd::ItemId id(data.unitId, data.userId, PUndoWbCmd::Stroke, true);
    // Segments are gathered by item: a changed unique id starts a new list. The whole list becomes
    // one command in onWriteFinished, so a stroke is undone in one step.
    if (id.uniqueId != stroke.id.uniqueId) {
        stroke.id = id;
        stroke.records.clear();
    }
    stroke.records.append(record);
}

void BoardEventHandler::onWriteFinished(qlonglong uniqueId)
{
    StrokeRecords* stroke = nullptr;
    // The signal carries the id but not the kind of stroke, so both lists are searched. A stroke
    // that left no records, such as one of hover segments alone, matches nothing and gives no
    // command.
    for (StrokeRecords* candidate : {&m_mouseStroke, &m_penStroke}) {
        if (candidate->id.uniqueId == uniqueId && !candidate->records.isEmpty())
            stroke = candidate;
    }
    VXLOG_INFO(QStringLiteral("sigWriteFinished:records=%1,uniqueId=%2")
                   .arg(stroke ? stroke->records.size() : 0)
                   .arg(uniqueId));
    if (!stroke)
        return;
    // The stroke has been sent segment by segment already, so the command is pushed just to make
    // it undoable. Emptying the list afterwards keeps a second finish signal for the same id from
    // pushing it twice.
    addUndoWbCmd(new PUndoWbPenCmd(stroke->id.unitId, stroke->id.userId, stroke->records, this), false);
    *stroke = StrokeRecords();
}

void BoardEventHandler::onWritingErased(qlonglong uniqueId)
{
    // The erase goes to the room first and does not depend on the history. If the stroke has no
    // adding command here, it is the undo step alone that is left out.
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
    // The adding command serves as the pattern for the removal; both then belong to the same item,
    // under map keys that differ in isAdd.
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
    // The head is decoded first to learn the type, then the whole record again as that type. A
    // write record can still fail at the second step and is reported like an unreadable head.
    // Types not listed below are passed over without a log line.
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
    // The record is packed: its fields are copied before anything binds a reference to them.
    const qint16 page = record.page;
    const qint32 x = record.x;
    const qint32 y = record.y;
    VXLOG_DEBUG("sync", page, x, y);
    if (!m_scene)
        return;
    if (x == GraphPointerEvent::Show && y == GraphPointerEvent::Show) {
        m_scene->showMouseIndicator();
    } else if (x == GraphPointerEvent::Hide && y == GraphPointerEvent::Hide) {
        m_scene->hideMouseIndicator();
    } else if (m_view) {
        const QPointF pixels = canvasPointToPage(x, y);
        // A move shows the indicator too, so a position becomes visible even if no show record
        // came before it.
        m_scene->showMouseIndicator();
        m_scene->moveMouseIndicator(m_view->pageToScene(BoardPagePoint{page, pixels.x(), pixels.y()}));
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
    // The record is packed: the log takes copies of its fields, not references to them.
    const auto type = event.type;
    const auto creator = event.creatorId;
    const auto flag = event.flag;
    const auto unit = event.unitId;
    VXLOG_DEBUG("", type, event.uniqueId(), creator, flag, unit, realtime);
    if (m_scene)
        m_scene->drawRemoteSegment(event, realtime);
}

void BoardEventHandler::handleWritingWriteEvents(const QList<GraphWritingWriteEvent>& events, bool realtime)
{
    VXLOG_INFO(QStringLiteral("realtime=%1,events.size()=%2").arg(logValueToString(realtime)).arg(events.size()));
    const quint32 localUid = BoardGlobalData::getInstance()->localUserId();
    // Collects the member's own segments; those of others are drawn but stay out of the undo
    // history. Appending keeps just the raw part of a segment, without creatorId, which the
    // command gets separately as localUid.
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

void BoardEventHandler::onElementAdded(BoardStandardObject* element)
{
    const std::optional<quint16> id = objectIdOf(element);
    if (!id)
        return;
    // Whether the object asks the room for its place in the stack once it is created.
    bool stacked = true;
    if (auto* media = qobject_cast<BoardMediaObject*>(element)) {
        // The lambdas hold a QPointer, so an object destroyed in the meantime reads as null and
        // sendMediaRecord, whose casts then fail, sends nothing. The number passed on becomes the
        // record's key and tells the receiver what happened: 0 for modified, 1 for seeked, 2 for
        // changed.
        const QPointer<BoardMediaObject> guard = media;
        connect(media, &BoardMediaObject::seeked, this, [this, guard] { sendMediaRecord(1, guard); });
        connect(media, &BoardMediaObject::changed, this, [this, guard] { sendMediaRecord(2, guard); });
        connect(media, &BoardStandardObject::modified, this, [this, guard] { sendMediaRecord(0, guard); });
        if (qobject_cast<BoardPlayerMediaObject*>(media)) {
            connect(media, &BoardStandardObject::created, this, [this, guard] { sendMediaRecord(2, guard); });
            // Its layer stacks a player; it never asks the room for a z value.
            stacked = false;
        }
    } else if (qobject_cast<BoardTextObject*>(element)) {
        connect(element, &BoardStandardObject::modified, this, &BoardEventHandler::sendTextSyncEvent);
    } else if (qobject_cast<BoardPictureObject*>(element)) {
        connect(element, &BoardStandardObject::modified, this, &BoardEventHandler::sendPictureSyncEvent);
    } else if (qobject_cast<BoardShapeObject*>(element)) {
        connect(element, &BoardStandardObject::modified, this, &BoardEventHandler::sendShapeSyncEvent);
    } else if (qobject_cast<BoardStickerObject*>(element)) {
        connect(element, &BoardStandardObject::modified, this, &BoardEventHandler::sendStickerSyncEvent);
    }
    // The unique connection keeps an object that is announced twice from asking for two z values.
    if (stacked)
        connect(element, &BoardStandardObject::created, this, &BoardEventHandler::requestZOrder, Qt::UniqueConnection);
    VXLOG_INFO(QStringLiteral("====wb:objectId=%1").arg(*id));
    // From here on, records for this id reach this object, whether the member made it or a
    // received record did.
    m_objects.insert(*id, element);
}

void BoardEventHandler::onElementRemoved(BoardStandardObject* element)
{
    const std::optional<quint16> id = objectIdOf(element);
    if (!id)
        return;
    VXLOG_INFO(QStringLiteral("====wb:objectId=%1").arg(*id));
    if (isUndoableObject(element)) {
        if (m_scene)
            m_scene->doRemoveItem(BoardScene::ItemInfo(*id, PUndoWbCmd::Object));
        // An object without an adding command in the history gets no undo step for its removal,
        // since there is nothing to clone.
        const auto it = m_itemCmds.constFind(PUndoWbCmd::ItemId(*id, PUndoWbCmd::Object, true));
        if (it != m_itemCmds.constEnd())
            addUndoWbCmd(it.value().data(), true);
    }
    // The room's record is deleted only if the object was still registered. removeObjectSilently
    // takes the id out of the map beforehand, so a removal that came from the room does not go
    // back to it as a second delete.
    if (m_objects.remove(*id) > 0)
        kvDelete(qint16(*id));
}

bool BoardEventHandler::removeObjectSilently(quint16 objectId)
{
    // The entry leaves the map before the object is destroyed; onElementRemoved relies on this
    // order to tell a silent removal from the member's own. An unknown id gives false and changes
    // nothing.
    const QPointer<BoardStandardObject> object = m_objects.take(objectId);
    if (!object)
        return false;
    if (m_scene)
        m_scene->destroyObject(object);
    return true;
}

void BoardEventHandler::requestZOrder()
{
    auto* object = qobject_cast<BoardStandardObject*>(sender());
    if (!object)
        return;
    // The request below names no object, so the object is put in the queue first and one id is
    // asked for per object queued. Without a zone frame the object is still queued, but nothing is
    // asked.
    BoardGlobalData::getInstance()->queueForZOrder(object);
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    if (room->getZoneFrame())
        room->RequestAtomicIds(OrvixSdk::ATOMIC_ID_SINGLE, 1);
}

// ---------------------------------------------------------------------------
// Object records

void BoardEventHandler::toRecordPosition(const BoardStandardObject* object, const QPointF& layerPoint, qint16* page,
                                         qint32* x, qint32* y) const
{
    // Goes from layer to scene to page and then to canvas units, which are what records hold;
    // fromRecordPosition takes the same way back. Without a view the page is 0 and the scene
    // position is used as it stands.
    const QPointF scene = object->mapPointToScene(layerPoint);
    BoardPagePoint point{0, scene.x(), scene.y()};
    if (m_view)
        point = m_view->sceneToPage(scene, -1);
    const QPoint canvas = pagePointToCanvas(QPointF(point.x, point.y));
    *page = point.page;
    *x = canvas.x();
    *y = canvas.y();
}

QPointF BoardEventHandler::fromRecordPosition(const BoardLayer* layer, qint16 page, qint32 x, qint32 y) const
{
    const QPointF pixels = canvasPointToPage(x, y);
    const QPointF scene = m_view ? m_view->pageToScene(BoardPagePoint{page, pixels.x(), pixels.y()}) : pixels;
    // Without a layer the result stays in scene coordinates.
    return layer ? layer->mapFromScene(scene) : scene;
}

bool BoardEventHandler::storeRecord(BoardStandardObject* object, BoardSyncEvent* record)
{
    // Stamps the fields the object kinds have in common, so the senders fill in just their own. It
    // writes into the caller's record, which addCreationCmd reads afterwards.
    record->z = object->zOrder();
    // The field is signed while ids are unsigned 16-bit numbers: id 40000 is stored as -25536, and
    // the cast to quint16 on reading gives 40000 again. A lookup in m_objects needs that cast.
    record->object_id = qint16(object->getObjectId());
    record->creator_id = object->creatorId();
    return kvSet(record->object_id, record) == 0;
}

template <typename Cmd, typename Record>
void BoardEventHandler::addCreationCmd(const Record& record)
{
    const quint16 id = quint16(record.object_id);
    if (m_scene)
        m_scene->doAddItem(BoardScene::ItemInfo(id, PUndoWbCmd::Object));
    // This runs on later changes of an object as well as on its creation. A live adding command
    // means the object is already undoable and nothing is pushed; an entry whose command has been
    // deleted counts as missing and is replaced.
    const auto it = m_itemCmds.constFind(PUndoWbCmd::ItemId(id, PUndoWbCmd::Object, true));
    if (it != m_itemCmds.constEnd() && it.value())
        return;
    addUndoWbCmd(new Cmd(record, this), false);
}

void BoardEventHandler::sendTextSyncEvent()
{
    // sender() names the object only while the slot runs from a signal. A direct call would get
    // null and return without sending; the other senders that take no argument work the same way.
    auto* text = qobject_cast<BoardTextObject*>(sender());
    // A text is sent once the room has given it its place in the stack.
    if (!text || text->zOrder() == -1)
        return;
    BoardTextSyncEvent record;
    toRecordPosition(text, text->position(), &record.page, &record.pos_x, &record.pos_y);
    record.value = text->text();
    record.color = qint8(castFromColor(text->textColor()));
    // The field is a signed byte, so the size is held between 0 and 127: a text of 200 pixels goes
    // out as 127 instead of wrapping to a negative number.
    record.font_size = qint8(qBound(0, text->pixelSize(), 127));
    // The store comes first because it puts the object id into the record, and addCreationCmd
    // looks for an existing command by that id.
    storeRecord(text, &record);
    addCreationCmd<PUndoWbTextCmd>(record);
}

void BoardEventHandler::sendPictureSyncEvent()
{
    auto* picture = qobject_cast<BoardPictureObject*>(sender());
    // A member's own file is sent once its upload has an address.
    if (!picture || !picture->hasAddress())
        return;
    BoardPictureSyncEvent record;
    toRecordPosition(picture, picture->position(), &record.page, &record.pos_x, &record.pos_y);
    const QSizeF size = sizeWithinCanvasFields(picture->pictureSceneSize());
    record.width = pixelWidthToCanvas(size.width());
    record.height = pixelHeightToCanvas(size.height());
    record.path = picture->pictureUrl();
    record.angle = picture->rotation();
    storeRecord(picture, &record);
}

void BoardEventHandler::sendShapeSyncEvent()
{
    auto* shape = qobject_cast<BoardShapeObject*>(sender());
    if (!shape)
        return;
    const QVector<QPointF> points = shape->points();
    if (points.size() < 2)
        return;
    BoardShapeSyncEvent record;
    record.object_type = qobject_cast<BoardPolylineShapeObject*>(shape) ? BoardObjectPolyline : BoardObjectShape;
    record.type = shape->shapeType();
    record.width = castFromWritingWidth(shape->penWidth());
    record.style = shape->lineStyle();
    record.color = castFromColor(shape->penColor());
    for (const QPointF& point : points) {
        BoardShapePoint sent;
        // Each point gets a page of its own, so a shape that crosses a page edge keeps its points
        // on the pages they lie on, unlike an ink segment with its single page.
        qint16 page = 0;
        toRecordPosition(shape, point, &page, &sent.x, &sent.y);
        sent.p = page;
        record.points.append(sent);
    }
    storeRecord(shape, &record);
    addCreationCmd<PUndoWbShapeCmd>(record);
}

void BoardEventHandler::sendStickerSyncEvent()
{
    auto* sticker = qobject_cast<BoardStickerObject*>(sender());
    if (!sticker)
        return;
    BoardStickerSyncEvent record;
    toRecordPosition(sticker, sticker->position(), &record.page, &record.pos_x, &record.pos_y);
    record.type = sticker->stickerKind();
    record.color = qint8(castFromColor(sticker->stickerColor()));
    const QSizeF size = sizeWithinCanvasFields(sticker->stickerSize());
    record.width = pixelWidthToCanvas(size.width());
    record.height = pixelHeightToCanvas(size.height());
    storeRecord(sticker, &record);
    addCreationCmd<PUndoWbStickerCmd>(record);
}

// Finds the object a record is for, or makes one with `make`. The result is null when the id
// belongs to an object of another kind, when there is no layer, or when `make` gives nothing.
// `made` is set to true just for a new object.
template <typename T, typename Make>
T* BoardEventHandler::objectForRecord(const BoardSyncEvent& record, Make make, bool* made)
{
    *made = false;
    const quint16 id = quint16(record.object_id);
    if (BoardStandardObject* existing = m_objects.value(id).data()) {
        auto* typed = qobject_cast<T*>(existing);
        if (!typed)
            VXLOG_WARNING("board record ignored, its id is held by another kind", int(record.object_type), id);
        return typed;
    }
    if (!m_scene || !m_scene->objectLayer())
        return nullptr;
    T* object = make(m_scene->objectLayer());
    if (!object)
        return nullptr;
    // Id and creator must be set before the emit, because onElementAdded registers the object
    // under the id it reads at that moment.
    object->setObjectId(id);
    object->setCreatorId(record.creator_id);
    emit m_scene->elementAdded(object);
    *made = true;
    return object;
}

void BoardEventHandler::handleTextSyncEvent(const BoardTextSyncEvent& record)
{
    bool made = false;
    BoardTextObject* text = objectForRecord<BoardTextObject>(
        record, [](BoardObjectLayer* layer) { return new BoardTextObject(layer); }, &made);
    if (!text)
        return;
    text->setZOrder(record.z);
    text->setTextColor(castToColor(int(record.color)));
    text->setPixelSize(record.font_size);
    text->setPosition(fromRecordPosition(text->layer(), record.page, record.pos_x, record.pos_y));
    // An emptied text leaves the board.
    text->setText(record.value);
    // A text that has left the scene must leave the map too. Otherwise a later record for the same
    // id would update this object, which is no longer on the board, instead of making a new one.
    if (!text->scene())
        m_objects.remove(quint16(record.object_id));
}

void BoardEventHandler::handlePictureSyncEvent(const BoardPictureSyncEvent& record)
{
    bool made = false;
    BoardPictureObject* picture = objectForRecord<BoardPictureObject>(
        record, [](BoardObjectLayer* layer) { return new BoardPictureObject(layer); }, &made);
    if (!picture)
        return;
    picture->setZOrder(record.z);
    const QSizeF size(canvasWidthToPixels(record.width), canvasHeightToPixels(record.height));
    picture->setGeometry(fromRecordPosition(picture->layer(), record.page, record.pos_x, record.pos_y), size,
                         record.angle);
    if (made)
        picture->show();
    picture->loadAddress(record.path);
}

void BoardEventHandler::handleShapeSyncEvent(const BoardShapeSyncEvent& record)
{
    bool made = false;
    BoardShapeObject* shape = objectForRecord<BoardShapeObject>(
        record,
        [&record](BoardObjectLayer* layer) {
            // The record's type picks the class. If makeShape gives null, objectForRecord stops
            // before anything is registered and the record has no effect.
            BoardShapeObject* made = BoardShapeObject::makeShape(record.type, layer);
            if (made)
                made->setShapeType(record.type);
            return made;
        },
        &made);
    if (!shape)
        return;
    shape->setZOrder(record.z);
    shape->setStyle(castToWritingWidth(record.width), record.style, castToColor(record.color));
    QVector<QPointF> points;
    points.reserve(record.points.size());
    for (const BoardShapePoint& point : record.points)
        points.append(fromRecordPosition(shape->layer(), qint16(point.p), point.x, point.y));
    shape->setPoints(points);
    VXLOG_INFO("sync", record.type, points.size());
    if (m_scene)
        m_scene->update();
}

void BoardEventHandler::handleStickerSyncEvent(const BoardStickerSyncEvent& record)
{
    bool made = false;
    BoardStickerObject* sticker = objectForRecord<BoardStickerObject>(
        record,
        [&record](BoardObjectLayer* layer) {
            // Kind and colour are set here, when the sticker is made. A later record for the same
            // id changes its z value, size and position, but not these two.
            return new BoardStickerObject(record.type, castToColor(int(record.color)), layer);
        },
        &made);
    if (!sticker)
        return;
    sticker->setZOrder(record.z);
    sticker->setSize(QSizeF(canvasWidthToPixels(record.width), canvasHeightToPixels(record.height)));
    sticker->setPosition(fromRecordPosition(sticker->layer(), record.page, record.pos_x, record.pos_y));
}

// The entry point for object records from the room. doAddObj and doLoadDataFromFile also send
// their local records through it, so a remade or loaded object is checked and drawn in the same
// way as a received one.
void BoardEventHandler::handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event)
{
    switch (type) {
    case BoardSyncRemoveAll:
        for (auto it = m_objects.constBegin(); it != m_objects.constEnd(); ++it)
            kvDelete(qint16(it.key()));
        return;
    case BoardSyncRemoveOne:
        // The low 16 bits of the key are the object id: key 0x10005 removes object 5.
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
    // Own records lead to an undo command once they are applied. Loading a file depends on this
    // for its objects, while an object remade by doAddObj finds its command in m_itemCmds already
    // and gets no second one.
    const bool own = BoardGlobalData::getInstance()->isLocalUser(event->creator_id);
    if (const auto* text = dynamic_cast<const BoardTextSyncEvent*>(event)) {
        handleTextSyncEvent(*text);
        // A member's own objects restored from the room can be undone.
        if (own && !text->value.trimmed().isEmpty())
            addCreationCmd<PUndoWbTextCmd>(*text);
    } else if (const auto* picture = dynamic_cast<const BoardPictureSyncEvent*>(event)) {
        handlePictureSyncEvent(*picture);
    } else if (const auto* shape = dynamic_cast<const BoardShapeSyncEvent*>(event)) {
        handleShapeSyncEvent(*shape);
        if (own)
            addCreationCmd<PUndoWbShapeCmd>(*shape);
    } else if (const auto* sticker = dynamic_cast<const BoardStickerSyncEvent*>(event)) {
        handleStickerSyncEvent(*sticker);
        if (own)
            addCreationCmd<PUndoWbStickerCmd>(*sticker);
    } else if (const auto* video = dynamic_cast<const BoardVideoSyncEvent*>(event)) {
        handleVideoSyncEvent(*video);
    } else if (const auto* player = dynamic_cast<const BoardPlayerSyncEvent*>(event)) {
        handlePlayerSyncEvent(*player);
    } else if (const auto* audio = dynamic_cast<const BoardAudioSyncEvent*>(event)) {
        handleAudioSyncEvent(*audio);
    }
}

// ---------------------------------------------------------------------------
// Media records

bool BoardEventHandler::fillMediaRecord(int key, BoardMediaObject* object, BoardMultimediaSyncEvent* record)
{
    // The test against m_applyingMedia stops an echo: setters called while a received record is
    // applied can raise the same signals as the member's own changes, and without the test the
    // record would go straight back to the room.
    if (!object || !s_mediaSyncEnabled || object == m_applyingMedia
        || !BoardGlobalData::getInstance()->canModify(object->creatorId()))
        return false;
    toRecordPosition(object, object->position(), &record->page, &record->pos_x, &record->pos_y);
    record->key = key;
    record->pos = object->playPosition();
    record->time = object->duration();
    record->loop = object->isLoop();
    record->play = object->isPlaying();
    record->name = object->name();
    record->url = object->getPath();
    return true;
}

void BoardEventHandler::sendMediaRecord(int key, BoardMediaObject* object)
{
    if (qobject_cast<BoardVideoMediaObject*>(object))
        sendVideoSyncEvent(key, object);
    else if (qobject_cast<BoardPlayerMediaObject*>(object))
        sendPlayerSyncEvent(key, object);
    else if (qobject_cast<BoardAudioMediaObject*>(object))
        sendAudioSyncEvent(key, object);
}

void BoardEventHandler::sendAudioSyncEvent(int key, BoardMediaObject* object)
{
    BoardAudioSyncEvent record;
    record.object_type = BoardObjectAudio;
    if (fillMediaRecord(key, object, &record))
        storeRecord(object, &record);
}

void BoardEventHandler::sendVideoSyncEvent(int key, BoardMediaObject* object)
{
    auto* video = qobject_cast<BoardVideoMediaObject*>(object);
    BoardVideoSyncEvent record;
    record.object_type = BoardObjectVideo;
    if (!video || !fillMediaRecord(key, object, &record))
        return;
    record.icon = video->getIcon();
    storeRecord(object, &record);
}

void BoardEventHandler::sendPlayerSyncEvent(int key, BoardMediaObject* object)
{
    auto* player = qobject_cast<BoardPlayerMediaObject*>(object);
    BoardPlayerSyncEvent record;
    record.object_type = BoardObjectPlayer;
    if (!player || !fillMediaRecord(key, object, &record))
        return;
    // The size travels in canvas units and handlePlayerSyncEvent passes it to setSize unconverted,
    // unlike picture and sticker sizes. The casts cut off fractions: a width of 320.7 is sent as
    // 320.
    const QSizeF size = player->sizeInCanvasUnits();
    record.width = qint16(size.width());
    record.height = qint16(size.height());
    record.max = player->isMaximized();
    record.mid = player->mediaId();
    storeRecord(object, &record);
}

// Works like objectForRecord but makes the object on the multimedia layer. A new object comes back
// with no more than its id and creator; the caller's setters fill in the rest from the record.
template <typename T>
T* BoardEventHandler::mediaObjectForRecord(const BoardSyncEvent& record)
{
    const quint16 id = quint16(record.object_id);
    if (BoardStandardObject* existing = m_objects.value(id).data()) {
        auto* typed = qobject_cast<T*>(existing);
        if (!typed)
            VXLOG_WARNING("board record ignored, its id is held by another kind", int(record.object_type), id);
        return typed;
    }
    if (!m_scene || !m_scene->multimediaLayer())
        return nullptr;
    T* object = new T(m_scene->multimediaLayer());
    object->setObjectId(id);
    object->setCreatorId(record.creator_id);
    emit m_scene->elementAdded(object);
    return object;
}

void BoardEventHandler::applyMediaRecordHead(BoardMediaObject* object, const BoardMultimediaSyncEvent& record)
{
    object->setDuration(record.time);
    object->setLoop(record.loop);
    object->setName(record.name);
    object->setPath(record.url);
}

// Kept apart from the head so that a caller can set what is special to its kind, a video's icon or
// a player's video id, after the path and before the position and play state.
void BoardEventHandler::applyMediaRecordTail(BoardMediaObject* object, const BoardMultimediaSyncEvent& record)
{
    object->setPlayPosition(mediaPlayPosition(record));
    if (mediaAppliesPlayState(record))
        object->setPlaying(record.play);
    // The creator's report of the second its player entered.
    constexpr int keyInPlace = 0;
    // A report counts only if it is live, is an in-place update (key 0, the one sent for
    // modified), and both the record and the local object are playing. The creator's own client is
    // left out, since the position came from there.
    if (record.is_live && record.key == keyInPlace && record.play && record.pos >= 0 && object->isPlaying()
        && !BoardGlobalData::getInstance()->isLocalUser(object->creatorId()))
        emit object->creatorPositionReported(record.pos);
}

void BoardEventHandler::handleAudioSyncEvent(const BoardAudioSyncEvent& record)
{
    BoardAudioMediaObject* audio = mediaObjectForRecord<BoardAudioMediaObject>(record);
    if (!audio)
        return;
    // Marks the object as being applied, so that fillMediaRecord refuses to send it. The old value
    // comes back when the scope ends, however the function is left.
    const QScopedValueRollback<const BoardMediaObject*> applying(m_applyingMedia, audio);
    audio->setVisible(true);
    audio->setZOrder(record.z);
    applyMediaRecordHead(audio, record);
    applyMediaRecordTail(audio, record);
    audio->setPosition(fromRecordPosition(audio->layer(), record.page, record.pos_x, record.pos_y));
}

void BoardEventHandler::handleVideoSyncEvent(const BoardVideoSyncEvent& record)
{
    BoardVideoMediaObject* video = mediaObjectForRecord<BoardVideoMediaObject>(record);
    if (!video)
        return;
    const QScopedValueRollback<const BoardMediaObject*> applying(m_applyingMedia, video);
    video->setVisible(true);
    video->setZOrder(record.z);
    applyMediaRecordHead(video, record);
    video->setIcon(record.icon);
    applyMediaRecordTail(video, record);
    video->setPosition(fromRecordPosition(video->layer(), record.page, record.pos_x, record.pos_y));
}

void BoardEventHandler::handlePlayerSyncEvent(const BoardPlayerSyncEvent& record)
{
    BoardPlayerMediaObject* player = mediaObjectForRecord<BoardPlayerMediaObject>(record);
    if (!player)
        return;
    const QScopedValueRollback<const BoardMediaObject*> applying(m_applyingMedia, player);
    player->setVisible(true);
    player->setZOrder(record.z);
    player->setMaximized(record.max);
    applyMediaRecordHead(player, record);
    player->setVideoId(quint16(record.mid));
    applyMediaRecordTail(player, record);
    player->setSize(QSizeF(record.width, record.height), false);
    player->setPosition(fromRecordPosition(player->layer(), record.page, record.pos_x, record.pos_y));
}

// ---------------------------------------------------------------------------
// Undo

void BoardEventHandler::onUndoRequested(bool on)
{
    // QUndoStack ignores an undo at the start of the history and a redo at its end, so neither
    // call needs a test first.
    VXLOG_INFO(QStringLiteral("on=%1,index=%2").arg(logValueToString(on)).arg(m_undoStack.index()));
    if (on)
        m_undoStack.undo();
    else
        m_undoStack.redo();
}

// Records something that has already happened on the board. With `reverse` the given command is
// just the pattern: its clone goes on the stack and the original stays where it is. The stack owns
// what is pushed, and m_itemCmds merely points at it.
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
    // Set after the push, so that later calls of undo and redo do act on the board.
    cmd->setStarted(true);
    VXLOG_INFO(QStringLiteral("index=%1,count=%2,before=%3").arg(m_undoStack.index()).arg(m_undoStack.count()).arg(before));
    // A push onto a stack with undone commands deletes those first. With 5 commands and the index
    // at 4, one goes and one comes, so the count is 5 and not 6, and the map has to be searched
    // for pointers that have become null.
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

// Moves the adding and the removing command of a stroke to a new unit id, both in the map and in
// the command itself. The two must agree, because lookups use the map's key while saving and
// clearing read getItemId.
void BoardEventHandler::updateIdMap(qint64 unitId, qint64 userId, qint64 newUnitId, PUndoWbCmd::ItemType type)
{
    for (bool add : {true, false}) {
        const PUndoWbCmd::ItemId from(unitId, userId, type, add);
        // take() removes the old entry even when its command is already deleted, so a stale entry
        // ends here and is not carried over to the new id.
        const QPointer<PUndoWbCmd> cmd = m_itemCmds.take(from);
        if (!cmd)
            continue;
        const PUndoWbCmd::ItemId to(newUnitId, userId, type, add);
        cmd->setItemId(to);
        m_itemCmds.insert(to, cmd);
    }
}

// The same for objects, which are known by object id without a user. If object 12 is made again as
// 57, its adding and removing commands both move to 57, and the next undo or redo acts on the
// object that is now on the board.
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

// Takes an item off the board and tells the room. If an object record is given, the graph event is
// not looked at; among graph events only an erase has an effect.
void BoardEventHandler::doDeleteObj(BoardSyncEvent* event, GraphEvent* graphEvent)
{
    if (event) {
        const quint16 objectId = quint16(event->object_id);
        VXLOG_INFO(QStringLiteral("objectId=%1").arg(objectId));
        removeObjectSilently(objectId);
        // removeObjectSilently leaves the room's record alone, so the key is deleted here, even
        // when this board no longer held the object.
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
    // Two ways follow: an object record is made again under a new object id, a stroke under a new
    // unit id. newUnitId is written just for a stroke with at least one write record; otherwise
    // the caller's value stands.
    VXLOG_INFO(QStringLiteral("itemId=%1,newUnitId=%2,event=%3,graphEvents.size()=%4")
                   .arg(itemId.toString())
                   .arg(newUnitId)
                   .arg(event ? int(event->object_type) : -1)
                   .arg(graphEvents.size()));
    if (event) {
        const int newId = BoardGlobalData::getInstance()->nextObjectId();
        // 0 means no id could be had. The test comes before any re-keying, so the command keeps
        // its old id and the board is unchanged.
        if (newId == 0) {
            VXLOG_WARNING("no object id left, the object is not made again", itemId.uniqueId);
            return;
        }
        // Must come before handleBoardSyncEvent. For the member's own object that call reaches
        // addCreationCmd, which looks for the new id in m_itemCmds; without the re-keyed entry it
        // would push another creation command while this one is being carried out.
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
        // The unit id is taken at the first write record and shared by the rest, so the stroke
        // stays one item and a list without write records uses up no id.
        if (first) {
            first = false;
            newUnitId = BoardGlobalData::getInstance()->nextUnitId();
            updateIdMap(itemId.unitId, itemId.userId, newUnitId, PUndoWbCmd::Stroke);
        }
        // The cast rests on the type test above and on the caller passing write events that are
        // raw V2 records. The new unit id is written into the caller's record, so the command
        // holds what is now on the board.
        auto* record = static_cast<GraphRawWritingWriteEventV2*>(graphEvent);
        record->unitId = qint32(newUnitId);
        GraphWritingWriteEvent segment;
        // Drawing wants a segment with a creator, which the raw record lacks. The shared part is
        // copied through the base class and the creator comes from the item id, so the stroke
        // keeps its owner.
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
    // What is saved is the performed part of this handler's undo history, not the whole board:
    // pictures, media and other items without a command in the stack are not written.
    const int index = m_undoStack.index();
    VXLOG_INFO(QStringLiteral("filePath=%1,index=%2").arg(filePath).arg(index));
    // QSaveFile writes to a temporary file and replaces the target in commit. If anything fails
    // before that, the destructor discards the temporary file and the old one stays.
    QSaveFile file(filePath);
    if (file.open(QIODevice::WriteOnly)) {
        QDataStream stream(&file);
        BoardDataFile::prepare(stream);
        BoardDataFile::writeHeader(stream);
        const QSet<ItemKey> removed = removedItems(m_undoStack, index);
        // Commands at the index and beyond are undone and stay out. The rest are written oldest
        // first, so the file keeps the order in which the items were made, less those removed
        // again.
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
    BoardGlobalData* global = BoardGlobalData::getInstance();
    // Every object of the file becomes a new object of this member: all need an id.
    if (content.objectCount() > global->remainingObjectIds()) {
        VXLOG_WARNING("board file refused, the board is left as it was", filePath,
                      BoardDataFile::errorText(BoardDataFile::Error::NoObjectIds), content.objectCount());
        // Asks for more ids for a later attempt; this load does not resume when they come. With 3
        // ids left, a file of 5 objects is refused whole instead of being loaded in part. Strokes
        // take unit ids and are not limited by this test.
        global->requestIdBlock();
        if (failure)
            *failure = loadFailureText(BoardDataFile::Error::NoObjectIds);
        return false;
    }
    VXLOG_INFO(QStringLiteral("dataVersion=%1").arg(BoardDataFile::DataVersion));

    // Runs before the stack is cleared because it walks the stack's commands to find what to take
    // off the board. The map is emptied with the stack, since its pointers mean nothing once the
    // commands are deleted.
    clearByHistory();
    m_undoStack.clear();
    m_itemCmds.clear();

    const quint32 localUid = global->localUserId();
    for (const BoardDataFile::Item& item : qAsConst(content.items)) {
        if (item.object) {
            // The comparison with remainingObjectIds above is why this call is not tested for 0,
            // as it is in doAddObj.
            const quint16 objectId = quint16(global->nextObjectId());
            VXLOG_INFO(QStringLiteral("type=%1,newObjectId=%2").arg(int(item.kind)).arg(objectId));
            // Marking the object as the member's own makes handleBoardSyncEvent add its creation
            // command. That is why objects need no addUndoWbCmd here while strokes do.
            item.object->creator_id = localUid;
            item.object->object_id = qint16(objectId);
            handleBoardSyncEvent(BoardSyncApply, 0, item.object.get());
            kvSet(item.object->object_id, item.object.get());
            continue;
        }
        VXLOG_INFO(QStringLiteral("type=%1,newObjectId=%2").arg(int(BoardDataFile::StrokeItem)).arg(0));
        const QList<GraphRawWritingWriteEventV2>& stroke = item.stroke;
        if (stroke.isEmpty())
            continue;
        const int unitId = global->nextUnitId();
        QList<GraphRawWritingWriteEventV2> records;
        records.reserve(stroke.size());
        // Each record is copied, as the board and unit ids from the file give way to present ones.
        // The undo command gets these copies, so its item id matches the stroke that was drawn and
        // sent.
        for (GraphRawWritingWriteEventV2 record : stroke) {
            record.boardId = qint16(boardId());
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
    // Starts with the items whose removal is in effect, which need no second removal. After add A,
    // add B, erase A with the index at 3, it starts with A, and the loop undoes just the adding of
    // B.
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
            // Called on the command and not on the stack, so the stack's index and count stay as
            // they were read and both loops cover the right ranges.
            cmd->undo();
        }
    }
    // These commands have been undone. The adding ones among them have nothing on the board and
    // are passed over; the removing ones are carried out again.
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
