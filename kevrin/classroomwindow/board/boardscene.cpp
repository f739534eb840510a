/*
 * Runs one board as a stack of layers and routes input to them. A left press picks a mouse handler
 * according to the tool mode, later moves go to that handler, and the left release ends its turn.
 * Pen events bypass it and go to the writing layer and, for pointer actions, to the pen indicator.
 * New objects receive an id and a creator from BoardGlobalData before a signal announces them, and
 * are deleted if no id is granted. Pending uploads sit in one registry shared by the scenes, which
 * matches a finished upload to its waiting object.
 */
#include "kevrin/classroomwindow/board/boardscene.h"

#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/core/iboardpeneventhandler.h"
#include "kevrin/classroomwindow/board/boardtoolbar.h"
#include "kevrin/classroomwindow/board/boardwritinglayer.h"
#include "kevrin/classroomwindow/board/core/iboarduploadnotifier.h"
#include "kevrin/classroomwindow/board/core/layer/boardboundinglayer.h"
#include "kevrin/classroomwindow/board/core/layer/boardindicatorlayer.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/data/clampmouseeventtoview.h"
#include "kevrin/classroomwindow/board/indicator/boardmouseindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardpenindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardselectionindicator.h"
#include "kevrin/classroomwindow/board/indicator/boardwritingindicator.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/new/boardmultimedialayer.h"
#include "kevrin/classroomwindow/board/object/boardboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardtextitem.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediapath.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"
#include "kevrin/common/canvas/penevent.h"

#include <QGraphicsSceneHelpEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimer>
#include <QToolTip>

namespace VX {

namespace {

// Higher values lie in front, so what the bounding layer holds, such as the mouse indicator, is
// drawn above media, ink and objects.
constexpr qreal kObjectLayerZ = 101;
constexpr qreal kWritingLayerZ = 102;
constexpr qreal kIndicatorLayerZ = 103;
constexpr qreal kMultimediaLayerZ = 104;
constexpr qreal kBoundingLayerZ = 200;

// Shared by the scenes and not owned here. Layers and the pen and mouse indicators are chosen in
// the constructor, so a seam set later affects only what is made on demand, such as selection and
// writing indicators.
const BoardSceneSeam* g_seam = nullptr;

// Pending uploads of every board: the waiting object, held weakly, so an object removed
// without telling the registry is simply found gone.
struct UploadEntry {
    // May be called only while guard is not null; both refer to the same object.
    IBoardUploadNotifier* notifier = nullptr;
    QPointer<QObject> guard;
};
// Incremented before use, so the first id is 1 and 0 stays free to mean that there is no upload.
int g_uploadCounter = 0;
QHash<int, UploadEntry>& uploadRegistry()
{
    static QHash<int, UploadEntry> registry;
    return registry;
}

// Operations of the layer and indicator kinds that plug into the scene's slots, and of the
// media objects, are reached through their meta-objects.
template <typename... Args>
void invokeOn(QObject* target, const char* method, Args... args)
{
    // The method is looked up by name and argument types at run time, so a renamed or retyped one
    // compiles and then only logs here. The direct connection finishes the call before returning.
    // A null target is skipped silently.
    if (target && !QMetaObject::invokeMethod(target, method, Qt::DirectConnection, args...))
        VXLOG_WARNING("board part lacks an operation", method, target->metaObject()->className());
}

// The item, or the nearest item above it, whose class is or derives from `className`.
bool isOrInside(QGraphicsItem* item, const char* className)
{
    for (; item; item = item->parentItem()) {
        // Class names are compared as text with their namespace, as in "VX::BoardMediaObject", so
        // renaming a class needs the same change in the callers' strings.
        if (QGraphicsObject* object = item->toGraphicsObject(); object && object->inherits(className))
            return true;
    }
    return false;
}

// The item, or the nearest item above it, of class T.
template <typename T>
T* itemOrAncestorOf(QGraphicsItem* item)
{
    for (; item; item = item->parentItem()) {
        if (auto* found = qobject_cast<T*>(item->toGraphicsObject()))
            return found;
    }
    return nullptr;
}

// Looks at the item alone, not above it. Items that are not graphics objects give null, as does a
// null item.
template <typename T>
T* itemOf(QGraphicsItem* item)
{
    return item ? qobject_cast<T*>(item->toGraphicsObject()) : nullptr;
}

} // namespace

BoardScene::ItemInfo::ItemInfo(qint64 id, int itemType) : uniqueId(id), type(itemType) {}

QString BoardScene::ItemInfo::text() const
{
    // The data goes in last, so a percent marker inside it is not taken for a placeholder by a
    // later arg call.
    return QStringLiteral("unitId=%1,userId=%2,uniqueId=%3,type=%4,data=%5")
        .arg(unitId)
        .arg(userId)
        .arg(uniqueId)
        .arg(type)
        .arg(logValueToString(data));
}

void BoardScene::setSeam(const BoardSceneSeam* seam) { g_seam = seam; }

BoardLayerObject* BoardScene::makeSelectionIndicator(int kind, BoardLayer* boundingLayer)
{
    if (g_seam && g_seam->makeSelectionIndicator)
        return g_seam->makeSelectionIndicator(kind, boundingLayer);
    return new BoardSelectionIndicator(kind, boundingLayer);
}

BoardScene::BoardScene(BoardView* view) : QGraphicsScene(view)
{
    qRegisterMetaType<BoardWritingData>("BoardWritingData");
    qRegisterMetaType<BoardStandardObject*>("BoardStandardObject*");
    // A negative size makes the rectangle empty but not null, so Qt keeps it and does not derive
    // one from the items. drawRemoteSegment relies on isEmpty to see that no real size is set yet.
    setSceneRect(0, 0, -1, -1);
    setItemIndexMethod(NoIndex);

    m_objectLayer = new BoardObjectLayer(this);
    m_writingLayer = g_seam && g_seam->makeWritingLayer ? g_seam->makeWritingLayer(this) : new BoardWritingLayer(this);
    m_boundingLayer = new BoardBoundingLayer(this);
    m_indicatorLayer = new BoardIndicatorLayer(this);
    m_multimediaLayer =
        g_seam && g_seam->makeMultimediaLayer ? g_seam->makeMultimediaLayer(this) : new BoardMultimediaLayer(this);
    // The flag decides whether fit reaches the layer. The indicator layer is left out of that, but
    // still takes part in suspend, resume and the operable switches.
    addLayer(m_objectLayer, kObjectLayerZ, true);
    addLayer(m_writingLayer, kWritingLayerZ, true);
    addLayer(m_indicatorLayer, kIndicatorLayerZ, false);
    addLayer(m_multimediaLayer, kMultimediaLayerZ, true);
    addLayer(m_boundingLayer, kBoundingLayerZ, true);

    // Indicators come after the layers because each is given its layer: the pen's sits on the
    // indicator layer, the mouse's on the bounding layer. A seam function may return null, so the
    // loop below and later users test the pointers.
    if (g_seam && g_seam->makePenIndicator)
        m_penIndicator = g_seam->makePenIndicator(m_indicatorLayer);
    else
        m_penIndicator = new BoardPenIndicator(m_indicatorLayer);
    if (g_seam && g_seam->makeMouseIndicator)
        m_mouseIndicator = g_seam->makeMouseIndicator(m_boundingLayer);
    else
        m_mouseIndicator = new BoardMouseIndicator(m_boundingLayer);
    for (BoardLayerObject* indicator : {m_penIndicator.data(), m_mouseIndicator.data()}) {
        if (indicator) {
            indicator->setPos(0, 0);
            indicator->hide();
        }
    }

    connect(this, &QGraphicsScene::sceneRectChanged, this, &BoardScene::fit);
    if (view)
        connect(view, &BoardView::yOffsetChanged, this, &BoardScene::onViewportChanged);
    if (m_writingLayer) {
        // Matched by signature text at run time, so a changed signal name or parameter type brings
        // a warning and a missing connection, not a compile error.
        connect(m_writingLayer, SIGNAL(erased(qlonglong)), this, SIGNAL(writingErased(qlonglong)));
        connect(m_writingLayer, SIGNAL(writed(BoardWritingData)), this, SIGNAL(writingWrited(BoardWritingData)));
        connect(m_writingLayer, SIGNAL(sigWriteFinished(qlonglong)), this, SIGNAL(sigWriteFinished(qlonglong)));
    }
}

BoardScene::~BoardScene() = default;

void BoardScene::addLayer(BoardLayer* layer, qreal z, bool fitted)
{
    if (!layer)
        return;
    layer->setZValue(z);
    // Listed in the order object, writing, indicator, multimedia, bounding.
    m_allLayers.append(layer);
    if (fitted)
        m_fittedLayers.append(layer);
}

// Null when the scene was built without a view, so callers must test it.
BoardView* BoardScene::boardView() const { return qobject_cast<BoardView*>(parent()); }

BoardLayerObject* BoardScene::penIndicator() const { return m_penIndicator.data(); }

BoardLayerObject* BoardScene::mouseIndicator() const { return m_mouseIndicator.data(); }

BoardLayerObject* BoardScene::writingIndicator(quint32 uid) const { return m_writingIndicators.value(uid).data(); }

IBoardMouseEventHandler* BoardScene::mouseHandler() const
{
    // A handler that is an object and has gone is no handler.
    if (m_mouseHandlerIsObject && !m_mouseHandlerObject)
        return nullptr;
    return m_mouseHandler;
}

void BoardScene::setMouseHandler(IBoardMouseEventHandler* handler)
{
    m_mouseHandler = handler;
    m_mouseHandlerObject = handler ? dynamic_cast<QObject*>(handler) : nullptr;
    // A null object pointer alone is ambiguous: the handler may never have been a QObject, or may
    // have been one that is now deleted. The flag, taken while the handler is alive, lets
    // mouseHandler tell the two apart.
    m_mouseHandlerIsObject = !m_mouseHandlerObject.isNull();
}

void BoardScene::setToolMode(int mode)
{
    // Comes first, so an item that loses focus here still finds the old tool in m_toolMode.
    clean();
    const int old = m_toolMode;
    if (old == ToolPointer && mode != ToolPointer)
        emit pointerHide();
    else if (old != ToolPointer && mode == ToolPointer)
        emit pointerShow();
    // The writing layer draws with the mouse exactly while the pen tool is on.
    setWritingMode(mode == ToolWriting);
    // Switching between other tools keeps the current handler, which then stays until the left
    // release or the next press that replaces it.
    if (mode == ToolNone)
        setMouseHandler(nullptr);
    m_toolMode = mode;
}

void BoardScene::setWritingMode(bool on)
{
    // Choosing the pen tool twice must not call showCanvas again, and moving between two other
    // tools must not send abortStroke.
    if (on == m_writingMode)
        return;
    m_writingMode = on;
    invokeOn(m_writingLayer, on ? "showCanvas" : "abortStroke");
}

void BoardScene::setOperable(bool operable)
{
    for (BoardLayer* layer : qAsConst(m_allLayers))
        layer->setOperable(operable);
}

void BoardScene::setPenOperable(bool operable)
{
    for (BoardLayer* layer : qAsConst(m_allLayers))
        layer->setPenOperable(operable);
}

void BoardScene::suspend()
{
    clean();
    for (BoardLayer* layer : qAsConst(m_allLayers))
        layer->suspend();
    // The objects leave the viewport but stay listed in m_visibleObjects, so that resume can bring
    // the same ones back.
    for (const QPointer<BoardLayerObject>& object : qAsConst(m_visibleObjects)) {
        if (object)
            object->leaveViewport();
    }
}

void BoardScene::resume()
{
    for (BoardLayer* layer : qAsConst(m_allLayers))
        layer->resume();
    for (const QPointer<BoardLayerObject>& object : qAsConst(m_visibleObjects)) {
        if (object)
            object->enterViewport();
    }
}

void BoardScene::fit()
{
    for (BoardLayer* layer : qAsConst(m_fittedLayers))
        layer->fitToScene();
}

void BoardScene::clean()
{
    clearFocus();
    clearSelection();
    setFocusItem(nullptr, Qt::OtherFocusReason);
}

void BoardScene::activate()
{
    if (!m_multimediaLayer)
        return;
    VXLOG_INFO("board activate, multimedia layer in", m_activateDelayMs);
    // The layer may be deleted during the delay; the weak pointer is then null and invokeOn does
    // nothing. Passing the scene as context cancels the timer if the scene goes first.
    QPointer<BoardLayer> layer = m_multimediaLayer;
    QTimer::singleShot(m_activateDelayMs, this, [layer] {
        VXLOG_INFO("board activate, multimedia layer now");
        invokeOn(layer.data(), "activate");
    });
}

void BoardScene::DoReplayPause(bool paused)
{
    if (!m_multimediaLayer) {
        VXLOG_INFO("break on this line");
        return;
    }
    invokeOn(m_multimediaLayer, "setReplayPaused", Q_ARG(bool, paused));
}

bool BoardScene::announceNewObject(BoardStandardObject* object)
{
    // Takes over the object on failure: it is deleted, so a caller that gets false must not touch
    // it again. On success the id and the creator are set before elementAdded, so that listeners
    // can read them.
    BoardGlobalData* global = BoardGlobalData::getInstance();
    const int id = global->nextObjectId();
    if (id == 0) {
        // Nothing is made until the room grants ids.
        delete object;
        return false;
    }
    object->setObjectId(quint16(id));
    object->setCreatorId(global->localUserId());
    emit elementAdded(object);
    return true;
}

int BoardScene::addPicture(const QString& source)
{
    // Returns -1 when no id is granted, 0 for a web address, which needs no upload, and otherwise
    // the positive upload id to be matched by notifyUploadSucceeded.
    auto* picture = new BoardPictureObject(m_objectLayer);
    if (const BoardView* view = boardView())
        picture->setPos(picture->mapPointFromScene(QPointF(view->scrollPoint())));
    clean();
    if (!announceNewObject(picture)) {
        VXLOG_INFO("picture not added, no object id granted");
        return -1;
    }
    picture->show();
    if (isWebAddress(source)) {
        picture->setAddressSource(source);
        return 0;
    }
    // Registered before the source is set, so the picture already has its upload id by the time it
    // starts to handle the local file.
    const int uploadId = registerUploadNotifier(picture);
    picture->setLocalSource(source);
    return uploadId;
}

bool BoardScene::createMediaObject(int type, const QString& path, const QString& name)
{
    // Type 1 makes an audio object and type 2 a video object.
    if (type != 1 && type != 2)
        return false;
    if (!m_multimediaLayer) {
        VXLOG_INFO("media not added, the board has no multimedia layer");
        return false;
    }
    // Checked before anything is built, so a refused path leaves no object behind and uses up no
    // id.
    if (!isBoardMediaUrl(path)) {
        VXLOG_WARNING("media not added, refused path", boardMediaUrlForLog(path));
        return false;
    }
    BoardMediaObject* media = nullptr;
    if (type == 1)
        media = new BoardAudioMediaObject(m_multimediaLayer);
    else
        media = new BoardVideoMediaObject(m_multimediaLayer);
    clean();
    // The media is placed and given its path and name before the announcement, so listeners of
    // elementAdded get a filled object. A picture, by contrast, is announced before its source is
    // set.
    media->show();
    media->centerInView();
    media->setPath(path);
    media->setName(name);
    if (!announceNewObject(media)) {
        VXLOG_INFO("media not added, no object id granted");
        return false;
    }
    media->setSelected(true);
    emit media->created();
    return true;
}

int BoardScene::registerUploadNotifier(IBoardUploadNotifier* notifier)
{
    // The registry can watch a notifier's lifetime only through QObject, so one that is not a
    // QObject is refused with 0.
    auto* object = dynamic_cast<QObject*>(notifier);
    if (!object) {
        VXLOG_WARNING("upload notifier refused, not an object");
        return 0;
    }
    const int id = ++g_uploadCounter;
    notifier->setUploadId(id);
    uploadRegistry().insert(id, UploadEntry{notifier, object});
    return id;
}

void BoardScene::unregisterUploadNotifier(int id, IBoardUploadNotifier* notifier)
{
    const auto it = uploadRegistry().constFind(id);
    // Both id and notifier must match, so an object holding an outdated id cannot drop the entry
    // of another.
    if (it != uploadRegistry().constEnd() && it->notifier == notifier)
        uploadRegistry().remove(id);
}

void BoardScene::notifyUploadSucceeded(int id, const QString& url)
{
    // Taking the entry out before the callback makes a second notice for the same id find nothing.
    // An unknown id gives a default entry with a null guard, and so ends in the same branch as an
    // object that was removed.
    const UploadEntry entry = uploadRegistry().take(id);
    if (!entry.guard) {
        VXLOG_INFO("upload finished for no waiting object", id);
        return;
    }
    entry.notifier->uploadSucceeded(url);
}

void BoardScene::removeObject(BoardLayerObject* object)
{
    if (!object)
        return;
    auto* notifier = dynamic_cast<IBoardUploadNotifier*>(object);
    // Read before removeFromLayer, since the object may not outlive that call. Afterwards the
    // notifier pointer is only tested, not followed.
    const int uploadId = notifier ? notifier->uploadId() : 0;
    object->removeFromLayer();
    if (notifier)
        uploadRegistry().remove(uploadId);
}

void BoardScene::destroyObject(BoardStandardObject* object)
{
    if (object)
        object->discard();
}

void BoardScene::prepareUploadingSnapshot(QString icon)
{
    // Works only as a slot: called directly, sender() is null and nothing happens. Signals from
    // objects other than video media are ignored.
    QObject* from = sender();
    auto* notifier = dynamic_cast<IBoardUploadNotifier*>(from);
    if (!notifier || !from->inherits("VX::BoardVideoMediaObject"))
        return;
    const int id = registerUploadNotifier(notifier);
    if (id != 0) {
        if (BoardView* view = boardView())
            emit view->snapshotToBeUploaded(id, icon);
    }
}

void BoardScene::addRecognizedObject(BoardStandardObject* object)
{
    // Gives no id or creator, unlike announceNewObject; created follows elementAdded in the same
    // order as for new media.
    emit elementAdded(object);
    if (object)
        emit object->created();
}

void BoardScene::doAddItem(const ItemInfo& info)
{
    const QString text = info.text();
    VXLOG_INFO("====wb", text);
}

void BoardScene::doRemoveItem(const ItemInfo& info)
{
    const QString text = info.text();
    VXLOG_INFO("====wb", text);
}

void BoardScene::dropSegment(int page)
{
    int dropped = 0;
    // Writes a line only when tick says so, together with the count it fills in, and not for each
    // dropped segment.
    if (m_dropLog.tick(&dropped))
        VXLOG_WARNING("ink segment dropped, its page is not on this board", page, dropped);
}

void BoardScene::drawRemoteSegment(const GraphWritingWriteEvent& segment, bool showIndicator)
{
    BoardView* view = boardView();
    if (!view)
        return;
    const int page = segment.page;
    const int pages = view->pageCount();
    // Pages count from 0, so with three pages 0 to 2 pass and 3 is dropped. Without a page count
    // the next test takes over: a page whose top lies at or below the bottom of the scene is
    // outside.
    bool outside = page < 0 || (pages > 0 && page >= pages);
    if (!outside && pages <= 0 && !sceneRect().isEmpty())
        outside = view->pageToScene(BoardPagePoint{qint16(page), 0, 0}).y() >= sceneRect().bottom();
    if (outside) {
        dropSegment(page);
        return;
    }

    const QPointF p1 = canvasPointToPage(segment.point1.x, segment.point1.y);
    const QPointF p2 = canvasPointToPage(segment.point2.x, segment.point2.y);
    const QPointF from = view->pageToScene(BoardPagePoint{qint16(page), p1.x(), p1.y()});
    const QPointF to = view->pageToScene(BoardPagePoint{qint16(page), p2.x(), p2.y()});

    // A hovering pen leaves no ink, but the indicator below still follows it.
    if (!(segment.flag & BoardWritingData::Hover) && m_writingLayer) {
        BoardWritingData data;
        data.flags = segment.flag;
        // The flag tells which of two width encodings the segment carries, so the same number can
        // give different stroke widths.
        data.width = (segment.flag & BoardWritingData::PenWidth) ? widthCodeToPixels(segment.width)
                                                                 : castToWritingWidth(segment.width);
        data.color = castToColor(int(segment.color));
        data.unitId = segment.unitId;
        data.userId = segment.creatorId;
        data.from = from;
        data.to = to;
        invokeOn(m_writingLayer, "drawRemoteSegment", Q_ARG(BoardWritingData, data));
    }

    if (showIndicator) {
        // A copy: the record is packed, and the map takes its key by reference.
        const auto creator = segment.creatorId;
        // The lookup inserts a null entry for a new creator. Null also results when an earlier
        // indicator was deleted, so either case makes a fresh one; if that yields nothing, the
        // entry is removed again.
        QPointer<BoardLayerObject>& indicator = m_writingIndicators[creator];
        if (!indicator) {
            if (g_seam && g_seam->makeWritingIndicator)
                indicator = g_seam->makeWritingIndicator(creator, m_indicatorLayer);
            else
                indicator = new BoardWritingIndicator(creator, m_indicatorLayer);
        }
        if (indicator)
            invokeOn(indicator.data(), "showAt", Q_ARG(int, int(segment.color)), Q_ARG(QPointF, to));
        else
            m_writingIndicators.remove(creator);
    }
}

bool BoardScene::eraseWriting(qlonglong uniqueId, bool silent)
{
    return m_writingLayer ? m_writingLayer->removeItem(uniqueId, silent) : false;
}

void BoardScene::showMouseIndicator()
{
    if (m_mouseIndicator)
        m_mouseIndicator->show();
}

void BoardScene::hideMouseIndicator()
{
    if (m_mouseIndicator)
        m_mouseIndicator->hide();
}

void BoardScene::moveMouseIndicator(const QPointF& point)
{
    // The indicator's origin goes 16 up and left of the point: scene point (100, 100) becomes (84,
    // 84) before it is mapped into the layer.
    if (m_mouseIndicator && m_boundingLayer)
        m_mouseIndicator->setPos(m_boundingLayer->mapFromScene(point - QPointF(16, 16)));
}

void BoardScene::handlePenEvent(PenEvent* event)
{
    if (!event)
        return;
    // A layer or indicator that does not implement the pen interface casts to null and is passed
    // over.
    if (auto* writing = dynamic_cast<IBoardPenEventHandler*>(m_writingLayer))
        writing->handlePenEvent(event);
    if (event->isPointerAction()) {
        if (auto* indicator = dynamic_cast<IBoardPenEventHandler*>(m_penIndicator.data()))
            indicator->handlePenEvent(event);
    }
}

QRectF BoardScene::visibleRect() const
{
    const BoardView* view = boardView();
    return view ? QRectF(view->visibleRect()) : QRectF();
}

void BoardScene::onViewportChanged()
{
    const QRectF visible = visibleRect();
    // Collects what is visible now and compares it with the last set: newcomers enter, missing
    // ones leave, and the new set replaces the old.
    QHash<BoardLayerObject*, QPointer<BoardLayerObject>> now;
    for (QGraphicsItem* item : items(visible)) {
        auto* object = dynamic_cast<BoardLayerObject*>(item);
        if (object && object->isViewportManaged())
            now.insert(object, object);
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // The key is a bare address that a new object may reuse after the old one is deleted. The
        // weak pointer is null by then, so the new object still gets its enterViewport.
        const QPointer<BoardLayerObject> before = m_visibleObjects.value(it.key());
        if (before.data() != it.key())
            it.key()->enterViewport();
    }
    for (auto it = m_visibleObjects.cbegin(); it != m_visibleObjects.cend(); ++it) {
        if (it.value() && !now.contains(it.key()))
            it.value()->leaveViewport();
    }
    m_visibleObjects = now;
}

void BoardScene::checkObjectInViewport(BoardLayerObject* object)
{
    if (!object || !object->isViewportManaged())
        return;
    // Already counted as visible, so it must not enter twice. This method only adds; leaving is
    // left to onViewportChanged.
    if (m_visibleObjects.value(object).data() == object)
        return;
    const BoardView* view = boardView();
    if (!view)
        return;
    QRectF rect = object->boundingRect();
    if (rect.topLeft() == QPointF(0, 0))
        rect.moveTopLeft(object->pos());
    // An object without a size yet counts as visible.
    if (!rect.isEmpty() && !rect.intersects(object->mapRectFromScene(view->visibleRect())))
        return;
    object->enterViewport();
    m_visibleObjects.insert(object, object);
}

QRectF BoardScene::selectedItemsRect() const
{
    QRectF united;
    // An item at (10, 20) with a 30 by 40 bounding rectangle covers 10 to 40 across and 20 to 60
    // down. Without a selection the result is a null rectangle.
    for (QGraphicsItem* item : selectedItems())
        united |= QRectF(item->pos(), item->boundingRect().size());
    return united;
}

bool BoardScene::isEditingText() const
{
    const BoardTextItem* editor = itemOf<BoardTextItem>(focusItem());
    return editor && editor->isEditing();
}

bool BoardScene::pressOnMedia(const QPointF& scenePos) const
{
    // Goes through all items under the point, not just the top one, so media counts even when
    // something covers it.
    for (QGraphicsItem* item : items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (isOrInside(item, "VX::BoardMediaObject"))
            return true;
    }
    return false;
}

bool BoardScene::pressHitsObject(const QPointF& scenePos) const
{
    for (QGraphicsItem* item : items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        // An object is recognised from the item or its direct parent, while tool bars and bounding
        // boxes are found at any depth above it.
        if (itemOf<BoardStandardObject>(item) || itemOf<BoardStandardObject>(item->parentItem())
            || itemOrAncestorOf<BoardToolBar>(item) || itemOrAncestorOf<BoardBoundingBox>(item))
            return true;
    }
    return false;
}

void BoardScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Only the select tool gives Qt the press at once, for selecting and dragging items. In other
    // tools items do not receive it, except media, and the test on selecting below keeps media
    // from getting it twice.
    const bool selecting = m_toolMode == ToolSelect;
    if (selecting)
        QGraphicsScene::mousePressEvent(event);
    if (pressOnMedia(event->scenePos())) {
        // Media objects keep their own controls in every tool.
        if (!selecting)
            QGraphicsScene::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    switch (m_toolMode) {
    case ToolSelect:
        // Only a press on an empty spot starts a selection indicator; on an object, its tool bar
        // or its box, Qt's own handling above is enough.
        if (!pressHitsObject(event->scenePos()) && m_boundingLayer)
            setMouseHandler(dynamic_cast<IBoardMouseEventHandler*>(m_boundingLayer->createSelectionIndicator(1)));
        break;
    case ToolEraser:
        if (m_boundingLayer)
            setMouseHandler(dynamic_cast<IBoardMouseEventHandler*>(m_boundingLayer->createSelectionIndicator(2)));
        break;
    case ToolText:
        clearSelection();
        if (isEditingText()) {
            // Ends that text (it is confirmed as it loses focus); no new one.
            setFocusItem(nullptr, Qt::OtherFocusReason);
            break;
        }
        // If no id is granted the text is already deleted, so it must not become the handler. The
        // shape case follows the same rule.
        if (auto* text = new BoardTextObject(m_objectLayer); announceNewObject(text))
            setMouseHandler(text);
        break;
    case ToolShape:
        if (BoardShapeObject* shape = BoardShapeObject::createDefaultShape(m_objectLayer); shape && announceNewObject(shape))
            setMouseHandler(shape);
        break;
    case ToolWriting:
        setMouseHandler(dynamic_cast<IBoardMouseEventHandler*>(m_writingLayer));
        break;
    default:
        break;
    }
    // The handler chosen above gets this very press, so it sees the whole gesture from its start.
    if (IBoardMouseEventHandler* handler = mouseHandler())
        handler->mousePress(event);
}

void BoardScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseMoveEvent(event);
    if (m_toolMode == ToolPointer)
        emit pointerMove(event->scenePos());
    if (IBoardMouseEventHandler* handler = mouseHandler())
        handler->mouseMove(clampMouseEventToView(event));
}

void BoardScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseReleaseEvent(event);
    // Releasing another button during a drag returns here and leaves the handler in place.
    if (event->button() != Qt::LeftButton)
        return;
    if (IBoardMouseEventHandler* handler = mouseHandler())
        handler->mouseRelease(event);
    // Cleared only after the handler has had its release; in select mode the object layer is told
    // last.
    setMouseHandler(nullptr);
    if (m_toolMode == ToolSelect && m_objectLayer)
        m_objectLayer->mouseRelease(event);
}

void BoardScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_toolMode == ToolSelect)
        QGraphicsScene::mouseDoubleClickEvent(event);
}

void BoardScene::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // Left to the view, which scrolls.
    event->ignore();
}

void BoardScene::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+Z asks for nothing. The signal carries
    // true for Z and false for Y. While a text is being edited, both keys are left to it.
    if (!isEditingText() && event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Z)
            emit sigUndoRequested(true);
        else if (event->key() == Qt::Key_Y)
            emit sigUndoRequested(false);
    }
    QGraphicsScene::keyPressEvent(event);
}

void BoardScene::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_toolMode != ToolShape) {
            event->accept();
            return;
        }
        // Escape abandons the shape being drawn. It is deleted from the event loop, not at once,
        // and dropped as handler straight away so that no further mouse event reaches it.
        if (m_mouseHandlerObject)
            m_mouseHandlerObject->deleteLater();
        setMouseHandler(nullptr);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // selectedItems returns a list of its own, so removals do not disturb the loop. Selected
        // items that are not layer objects cast to null, which removeObject ignores.
        for (QGraphicsItem* item : selectedItems())
            removeObject(dynamic_cast<BoardLayerObject*>(item));
        break;
    default:
        break;
    }
    QGraphicsScene::keyReleaseEvent(event);
}

void BoardScene::helpEvent(QGraphicsSceneHelpEvent* event)
{
    for (QGraphicsItem* item : items(event->scenePos(), Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        // Skipped, so that a layer or box lying over an object does not end the search with its
        // own empty tip.
        if (dynamic_cast<BoardLayer*>(item) || itemOf<BoardBoundingBox>(item))
            continue;
        const QString tip = item->toolTip();
        if (tip.isEmpty())
            break;
        QToolTip::showText(event->screenPos(), tip, event->widget());
    }
    event->setAccepted(true);
}

} // namespace VX
