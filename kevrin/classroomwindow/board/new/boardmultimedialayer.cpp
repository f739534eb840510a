/*
 * Plays the audio and video placed on the board by matching media objects, which announce what
 * they want through signals, with engines that do the playing. A new child item is taken in one
 * turn of the event loop later, and only then are its signals connected. A play request picks or
 * creates the engine for the object's media id, stops the previous one, ties the single player
 * object to it and starts it; pause, seek and position reports act on the current engine alone.
 * The layer owns the engines, so the map, the current pointer and the bindings must change
 * together whenever one goes.
 */
#include "kevrin/classroomwindow/board/new/boardmultimedialayer.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediapath.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"

#include <QTimer>

namespace VX {

namespace {
// Set on a media object once the layer has taken it in.
const char* const kSeenProperty = "vxMediaLayerSeen";
constexpr qreal kPlayerZOrder = 1000000;
} // namespace

BoardMultimediaLayer::BoardMultimediaLayer(BoardScene* scene) : BoardLayer(true, scene)
{
    // A queued connection stores a copy of its arguments, so the pointer type must be registered
    // before the connect below, or Qt can't deliver the signal.
    qRegisterMetaType<QGraphicsItem*>("QGraphicsItem*");
    // Looked at once whoever added the item has set its id, creator, path and name.
    connect(this, &BoardMultimediaLayer::newMediaItem, this, &BoardMultimediaLayer::onNewMediaItem,
            Qt::QueuedConnection);
}

BoardMultimediaLayer::~BoardMultimediaLayer()
{
    for (const QMetaObject::Connection& connection : qAsConst(m_binding))
        disconnect(connection);
    // The items go before this object's children: what they signal on their way must not reach
    // this half-destroyed layer, and no engine's player may outlive the surface it draws on.
    for (QGraphicsItem* child : childItems()) {
        if (QGraphicsObject* object = child->toGraphicsObject())
            object->disconnect(this);
    }
    // These are bare pointers, so they are dropped before the engines they name are deleted just
    // below.
    m_currentEngine = nullptr;
    m_engines.clear();
    // Snapshot engines too, made before their captures, so each goes before its surface.
    qDeleteAll(findChildren<BoardPlayerEngine*>(QString(), Qt::FindDirectChildrenOnly));
}

QVariant BoardMultimediaLayer::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // This can arrive while the child's constructors are still running, when a cast to its real
    // class would fail. Only the pointer is passed on here, and the queued slot does the casting.
    if (change == ItemChildAddedChange)
        emit newMediaItem(value.value<QGraphicsItem*>());
    return BoardLayer::itemChange(change, value);
}

QList<BoardMediaObject*> BoardMultimediaLayer::mediaObjects() const
{
    // Built afresh from the child items on each call, so there is no second list to keep in step.
    // Children that are not media objects are left out.
    QList<BoardMediaObject*> objects;
    for (QGraphicsItem* child : childItems()) {
        if (auto* media = qobject_cast<BoardMediaObject*>(child->toGraphicsObject()))
            objects << media;
    }
    return objects;
}

// Takes in a media object once. The pointer may be stale by now, so it is only compared with the
// current children before anything reads through it. An item taken out and put back is announced
// twice, and the property keeps its signals from being connected a second time.
void BoardMultimediaLayer::onNewMediaItem(QGraphicsItem* item)
{
    // The item may have gone, or left, before this turn of the loop.
    if (!item || !childItems().contains(item))
        return;
    auto* media = qobject_cast<BoardMediaObject*>(item->toGraphicsObject());
    if (!media || media->property(kSeenProperty).toBool())
        return;
    media->setProperty(kSeenProperty, true);

    // A player made by createPlayerObject comes through here too, after it was already bound.
    // Binding again is harmless, because bindPlayerObject first drops the previous connections.
    if (auto* player = qobject_cast<BoardPlayerMediaObject*>(media)) {
        m_playerObject = player;
        if (m_currentEngine)
            bindPlayerObject();
    }
    VXLOG_INFO(QStringLiteral("[Board][Player] New Media:mediaObject->getObjectId()=%1,mediaObject->metaObject()->className()=%2")
                   .arg(media->getObjectId())
                   .arg(QString::fromLatin1(media->metaObject()->className())));
    connect(media, &BoardMediaObject::played, this, &BoardMultimediaLayer::onMediaObjectPlayed);
    connect(media, &BoardMediaObject::paused, this, &BoardMultimediaLayer::onMediaObjectPaused);
    connect(media, &BoardMediaObject::seeked, this, &BoardMultimediaLayer::onMediaObjectSeeked);
    connect(media, &BoardMediaObject::creatorPositionReported, this, &BoardMultimediaLayer::onCreatorPositionReported);
    connect(media, &BoardObject::destroyed, this, &BoardMultimediaLayer::onMediaObjectDestroyed);

    // Only the member who created the video makes its picture, and only while it has no icon.
    auto* video = qobject_cast<BoardVideoMediaObject*>(media);
    if (video && BoardGlobalData::getInstance()->isLocalUser(video->creatorId()) && video->getIcon().isEmpty())
        makeSnapshot(video);
}

// Runs a separate engine into a capture surface until a picture file comes out, then makes that
// file the video's icon. This engine is not in m_engines, so play requests neither pause it nor
// choose it.
void BoardMultimediaLayer::makeSnapshot(BoardVideoMediaObject* video)
{
    if (auto* board = qobject_cast<BoardScene*>(scene()))
        connect(video, &BoardVideoMediaObject::snapshotted, board, &BoardScene::prepareUploadingSnapshot);
    auto* engine = new BoardPlayerEngine(this);
    auto* capture = new BoardPlayerCapture(this);
    // The video is the connection's context, so the lambda can't run on a deleted video. The
    // capture is the sender and still in use at that moment, hence deleteLater instead of delete.
    connect(capture, &BoardPlayerCapture::finished, video, [engine, capture, video](QString file) {
        engine->deleteLater();
        capture->deleteLater();
        video->setIcon(file);
    });
    // The capture's engine plays without sound. Its output comes before its media: an output set
    // later makes the player load the media a second time.
    engine->setCapture(capture);
    engine->setFile(video->getPath());
    engine->play();
}

// Switches playback to the sender's media. If media 5 is current and an object with id 7 plays,
// the objects of 5 are stopped, the engine of 7 is found or made, a player object of another id is
// closed, and only then is 7 started. The same id again keeps its engine and goes straight to the
// player and play steps.
void BoardMultimediaLayer::onMediaObjectPlayed()
{
    auto* object = qobject_cast<BoardMediaObject*>(sender());
    if (!object)
        return;
    VXLOG_TRACE_FUNC();
    const quint16 id = object->mediaId();
    const QString path = object->getPath();
    // Stays null for an engine that already existed, so its media is not loaded again. It also
    // turns null if the new engine is deleted during the steps in between.
    QPointer<BoardPlayerEngine> created;
    if (m_currentEngine && m_currentEngine->mediaId() != id) {
        stopMediaObjects(quint16(m_currentEngine->mediaId()));
        m_currentEngine = nullptr;
    }
    if (!m_currentEngine) {
        BoardPlayerEngine* engine = m_engines.value(id);
        if (!engine) {
            engine = createPlayerEngine(object);
            if (!engine) {
                VXLOG_WARNING("createPlayerEngine fail");
                return;
            }
            m_engines.insert(id, engine);
            created = engine;
        }
        m_currentEngine = engine;
    }
    // The old window is closed before a new one may be made, as the layer holds a single player
    // object.
    if (m_playerObject && m_playerObject->mediaId() != id) {
        m_playerObject->onCloseButtonClicked();
        m_playerObject = nullptr;
    }
    // Only the creator's side makes the window, and audio gets none. A sender that is not a video
    // casts to null, for which createPlayerObject returns null.
    if (!m_playerObject && BoardGlobalData::getInstance()->isLocalUser(object->creatorId())
        && !qobject_cast<BoardAudioMediaObject*>(object))
        m_playerObject = createPlayerObject(qobject_cast<BoardVideoMediaObject*>(object));
    if (m_playerObject)
        bindPlayerObject();
    // A new engine loads its media once its picture has somewhere to go.
    if (created)
        created->setFile(path);
    // The others are paused before the current engine starts, so two never sound together.
    for (BoardPlayerEngine* engine : qAsConst(m_engines)) {
        engine->setActiveId(id);
        if (engine != m_currentEngine)
            engine->pause();
    }
    // The current engine may have gone with a closed player object.
    if (m_currentEngine)
        m_currentEngine->play();
}

// Makes an engine for the object's media id, owned by this layer, and feeds its progress back into
// that object. The player object is not connected here; its connections live in m_binding because
// it can be replaced while the engine stays. The caller puts the engine in the map and sets its
// file.
BoardPlayerEngine* BoardMultimediaLayer::createPlayerEngine(BoardMediaObject* object)
{
    if (!object)
        return nullptr;
    auto* engine = new BoardPlayerEngine(this);
    engine->setMediaId(object->mediaId());
    // Remembered until playback runs.
    engine->setPosition(qMax(0, object->playPosition()));
    connect(engine, &BoardPlayerEngine::finished, object, &BoardMediaObject::onEngineFinished);
    connect(engine, &BoardPlayerEngine::loadFailed, object, &BoardMediaObject::onEngineLoadFailed);
    connect(engine, &BoardPlayerEngine::posChanged, object, &BoardMediaObject::onEnginePositionChanged);
    connect(engine, &BoardPlayerEngine::timeChanged, object, &BoardMediaObject::setDuration);
    return engine;
}

// Makes the player window for a local video, copying the video's state into it. All fields are set
// before elementAdded and created are emitted, so listeners get a complete object. Returns null
// without a video or a granted id.
BoardPlayerMediaObject* BoardMultimediaLayer::createPlayerObject(BoardVideoMediaObject* video)
{
    if (!video)
        return nullptr;
    BoardGlobalData* global = BoardGlobalData::getInstance();
    const int id = global->nextObjectId();
    if (id == 0) {
        // Nothing is made until the room grants ids; the video plays without its window.
        VXLOG_INFO("player not made, no object id granted", video->getObjectId());
        return nullptr;
    }
    // Becoming a child queues onNewMediaItem, which runs after this method has finished filling
    // the object in.
    auto* player = new BoardPlayerMediaObject(this);
    player->setZOrder(int(kPlayerZOrder));
    player->setObjectId(quint16(id));
    player->setCreatorId(global->localUserId());
    player->setPlayPosition(video->playPosition());
    player->setDuration(video->duration());
    player->setLoop(video->isLoop());
    player->setPlaying(video->isPlaying());
    player->setName(video->name());
    player->setPath(video->getPath());
    player->setVideoId(video->getObjectId());
    VXLOG_INFO(QStringLiteral("video->getPath()=%1").arg(boardMediaUrlForLog(video->getPath())));
    player->setVisible(true);
    player->setFocus(Qt::OtherFocusReason);
    player->setSelected(true);
    player->resetSize();
    if (auto* board = qobject_cast<BoardScene*>(scene())) {
        board->clean();
        emit board->elementAdded(player);
    }
    emit player->created();
    return player;
}

// Points the current engine's picture and progress at the player object. Old connections go first:
// binding the same pair twice would otherwise deliver each position twice, and an earlier engine
// would keep driving the player.
void BoardMultimediaLayer::bindPlayerObject()
{
    if (!m_currentEngine || !m_playerObject)
        return;
    for (const QMetaObject::Connection& connection : qAsConst(m_binding))
        disconnect(connection);
    m_binding.clear();
    m_currentEngine->setRenderer(m_playerObject->renderer());
    // The layer is the context of these connections, so they can outlast the player; the guarded
    // pointer makes a late signal do nothing.
    const QPointer<BoardPlayerMediaObject> player = m_playerObject;
    m_binding << connect(m_currentEngine, &BoardPlayerEngine::finished, this, [player] {
        if (player)
            player->onEngineFinished();
    });
    m_binding << connect(m_currentEngine, &BoardPlayerEngine::loadFailed, this, [player] {
        if (player)
            player->onEngineLoadFailed();
    });
    m_binding << connect(m_currentEngine, &BoardPlayerEngine::posChanged, this, [player](int pos) {
        if (player)
            player->onEnginePositionChanged(pos);
    });
    m_binding << connect(m_currentEngine, &BoardPlayerEngine::timeChanged, this, [player](int time) {
        if (player)
            player->setDuration(time);
    });
}

void BoardMultimediaLayer::onMediaObjectPaused()
{
    // Objects are matched by media id, not by pointer, so a pause from one whose media is not
    // current leaves playback alone.
    auto* object = qobject_cast<BoardMediaObject*>(sender());
    if (m_currentEngine && object && object->mediaId() == m_currentEngine->mediaId())
        m_currentEngine->pause();
}

void BoardMultimediaLayer::onMediaObjectSeeked()
{
    auto* object = qobject_cast<BoardMediaObject*>(sender());
    if (!m_currentEngine || !object || object->mediaId() != m_currentEngine->mediaId())
        return;
    // A negative position becomes 0. Seeking also starts a paused engine.
    m_currentEngine->setPosition(qMax(0, object->playPosition()));
    if (!m_currentEngine->isPlaying())
        m_currentEngine->play();
}

// Keeps a member's playback near the creator's. A report of second 12 asks the engine for 12 *
// 1000 + 100 = 12100 ms, with 300 ms of tolerance. The timer starts only when follow returns true;
// its 900 ms swallow the second report of the same second but let one a full second later through.
void BoardMultimediaLayer::onCreatorPositionReported(int seconds)
{
    auto* object = qobject_cast<BoardMediaObject*>(sender());
    if (!m_currentEngine || !object || object->mediaId() != m_currentEngine->mediaId())
        return;
    // The card and the player window report the same second: one move is enough, and a player
    // that just moved reports where it was for a moment.
    if (m_lastFollow.isValid() && m_lastFollow.elapsed() < kFollowPauseMs)
        return;
    // The report left as the creator's player entered the second, a little before now.
    if (m_currentEngine->follow(qint64(seconds) * 1000 + kReportLeadMs, kFollowToleranceMs))
        m_lastFollow.start();
}

void BoardMultimediaLayer::onMediaObjectDestroyed()
{
    auto* object = qobject_cast<BoardMediaObject*>(sender());
    if (!object)
        return;
    const quint16 id = object->mediaId();
    // Stopping comes while the engine is still alive, so a paused signal raised by it finds a
    // valid current engine. The engine then leaves the map and the current pointer before it is
    // deleted; an id without an engine gives null, and deleting null does nothing.
    stopMediaObjects(id);
    BoardPlayerEngine* engine = m_engines.take(id);
    if (engine == m_currentEngine)
        m_currentEngine = nullptr;
    delete engine;
}

void BoardMultimediaLayer::stopMediaObjects(quint16 mediaId)
{
    for (BoardMediaObject* object : mediaObjects()) {
        if (object->mediaId() == mediaId)
            object->stopPlaying();
    }
}

// The flag is set only if something was really playing, so resume won't start media that was
// already paused. A second call changes nothing, as the engine is no longer playing.
void BoardMultimediaLayer::suspend()
{
    if (m_currentEngine && m_currentEngine->isActuallyPlaying()) {
        m_suspended = true;
        m_currentEngine->pause();
    }
}

void BoardMultimediaLayer::resume()
{
    if (!m_suspended)
        return;
    if (m_currentEngine)
        m_currentEngine->play();
    // Cleared even if the engine has gone meanwhile, so a later resume can't start some other
    // media.
    m_suspended = false;
}

// Restarts the first object marked as playing that is not a video, at most one. The timer defers
// this to a later turn of the event loop even with a delay of 0, and is dropped if the layer is
// destroyed first.
void BoardMultimediaLayer::activate()
{
    VXLOG_TRACE_FUNC();
    QTimer::singleShot(m_activateDelayMs, this, [this] {
        for (BoardMediaObject* object : mediaObjects()) {
            if (!object->isPlaying() || qobject_cast<BoardVideoMediaObject*>(object))
                continue;
            VXLOG_INFO("[Board][Player] Activate!!!");
            // Emitted on the object's behalf so that onMediaObjectPlayed finds it as its sender
            // and takes the usual path.
            emit object->played();
            return;
        }
    });
}

void BoardMultimediaLayer::setReplayPaused(bool pause)
{
    for (BoardMediaObject* object : mediaObjects())
        object->setReplayPaused(pause);
}

} // namespace VX
