/*
 * Keeps one hash from member uid to tile and passes room events on to those tiles. A tile comes in
 * through registerPeerView and plays its appear animation; onPeerViewAppeared then either drops it
 * onto the board or announces it. Key 0 stands for the teacher's tile while no teacher is there:
 * joining and leaving move the same tile between key 0 and the teacher's uid. A timer feeds audio
 * levels to the tiles. The hash holds QPointers and does not own the tiles, so an entry can
 * outlive its tile and has to be tested for null before use.
 */
#include "kevrin/camera/peerviewmanager.h"

#include "base/logfront.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QTimer>

namespace VX {

namespace {
PeerViewManager* g_manager = nullptr;
}

int& PeerViewManager::levelIntervalMs()
{
    // The constructor reads this once for its timer, so a new value has to be set before the first
    // getInstance call.
    static int ms = 200;
    return ms;
}

PeerViewManager* PeerViewManager::getInstance()
{
    if (!g_manager)
        g_manager = new PeerViewManager;
    return g_manager;
}

PeerViewManager* PeerViewManager::existingInstance()
{
    return g_manager;
}

void PeerViewManager::destroyInstance()
{
    delete g_manager;
    g_manager = nullptr;
}

PeerViewManager::PeerViewManager()
{
    connect(ZoneFrameWrapper::getInstance(), &ZoneFrameWrapper::signal_on_user_handup, this,
            &PeerViewManager::OnUserHandup);
    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(levelIntervalMs());
    connect(m_levelTimer, &QTimer::timeout, this, &PeerViewManager::pollAudioLevels);
    m_levelTimer->start();
}

PeerViewManager::~PeerViewManager()
{
    m_levelTimer->stop();
    m_peerViews.clear();
}

void PeerViewManager::registerPeerView(uint32_t uid, PeerView* tile)
{
    if (!m_peerViews.contains(uid))
        addPeerView(uid, tile);
    if (!tile)
        return;
    // Connected before the animation starts, so that its end cannot be missed. The unique
    // connection keeps a tile registered twice from being handled twice.
    connect(tile, &PeerView::signal_appearAnimationFinsihed, this, &PeerViewManager::onPeerViewAppeared,
            Qt::UniqueConnection);
    tile->playAppearAnimation();
}

void PeerViewManager::addPeerView(uint32_t uid, PeerView* tile)
{
    m_peerViews.insert(uid, tile);
    ++m_count;
    if (tile && m_picturesHeld)
        tile->setPictureHeld(true);
}

void PeerViewManager::holdPictures(bool held)
{
    m_picturesHeld = held;
    for (const QPointer<PeerView>& tile : qAsConst(m_peerViews)) {
        if (tile)
            tile->setPictureHeld(held);
    }
}

void PeerViewManager::registerTeacherPlaceholder(PeerView* tile)
{
    if (m_peerViews.contains(0))
        return;
    m_peerViews.insert(0, tile);
    ++m_count;
}

PeerView* PeerViewManager::onTeacherJoined(QSharedPointer<PUser> teacher)
{
    if (!m_peerViews.contains(0) || !teacher)
        return nullptr;
    // The tile moves from key 0 to the uid before the signal goes out, so a listener that looks
    // the teacher up by uid finds it. It is still the same tile, so m_count stays as it is.
    QPointer<PeerView> tile = m_peerViews.take(0);
    const uint32_t uid = teacher->getInfo().uid;
    if (tile)
        tile->setUser(teacher);
    m_peerViews.insert(uid, tile);
    emit realTeacherAdded(uid);
    return tile.data();
}

void PeerViewManager::onTeacherLeft(uint32_t uid)
{
    if (!m_peerViews.contains(uid))
        return;
    // The tile stays in use under key 0 for the next onTeacherJoined. With uid 7 leaving and uid 9
    // joining, one tile goes from key 7 to 0 to 9. The uid is not compared with the teacher's, so
    // the caller has to pass the right one.
    QPointer<PeerView> tile = m_peerViews.take(uid);
    m_peerViews.insert(0, tile);
    if (tile) {
        tile->setUser(QSharedPointer<PUser>());
        tile->showTeacherLeft();
    }
}

void PeerViewManager::removePeerView(uint32_t uid)
{
    if (!m_peerViews.contains(uid))
        return;
    // The entry goes first, so lookups stop finding the tile while it is still hiding.
    QPointer<PeerView> tile = m_peerViews.take(uid);
    if (!tile)
        return;
    if (tile->GetMode() == PeerView::OnBoard)
        tile->removeAndDelete();
    else
        tile->playHideAnimation();
}

PeerView* PeerViewManager::findPeerView(uint32_t uid) const
{
    if (PeerView* tile = m_peerViews.value(uid))
        return tile;
    ClassroomWindowAccess* window = currentClassroomWindow();
    // The host may have no live tile under their own uid; the placeholder then answers for them.
    if (window && uid != 0 && uid == window->getCourseInfo().host_uid)
        return m_peerViews.value(0);
    return nullptr;
}

void PeerViewManager::setStripLayout(int mode, int dockLineY)
{
    for (const QPointer<PeerView>& tile : qAsConst(m_peerViews)) {
        if (tile)
            tile->setStripLayout(mode, dockLineY);
    }
}

void PeerViewManager::setPeerViewPKGroup(uint32_t uid, int group)
{
    // A group of -1 is what clearPKGroups passes to the tiles, so it is not accepted from here.
    if (uid == 0 || group < 0) {
        VX_SOFT_ASSERT(!"PeerViewManager::setPeerViewPKGroup wrong group");
        return;
    }
    if (PeerView* tile = m_peerViews.value(uid))
        tile->setPKGroup(group);
}

void PeerViewManager::clearPKGroups()
{
    for (const QPointer<PeerView>& tile : qAsConst(m_peerViews)) {
        if (tile)
            tile->setPKGroup(-1);
    }
}

std::set<PeerViewArea::PeerViewAreaPosition> PeerViewManager::heldPositions() const
{
    std::set<PeerViewArea::PeerViewAreaPosition> held;
    for (const QPointer<PeerView>& tile : m_peerViews) {
        // Tiles in other modes are left out. The set has the form PeerViewArea::setAreaSize takes,
        // which keeps these cells from being handed out again when the grid is rebuilt.
        if (tile && tile->GetMode() == PeerView::OnBoard)
            held.insert(tile->areaPosition());
    }
    return held;
}

void PeerViewManager::onPeerViewAppeared()
{
    auto* tile = qobject_cast<PeerView*>(sender());
    if (!tile)
        return;
    const uint32_t uid = tile->userInfo().uid;
    // remove returns true once per noted uid, so a request leads to a single fall. A tile that
    // falls here is not announced with newPeerViewAdded.
    if (m_pendingFalls.remove(uid)) {
        tile->fallToBoard();
        return;
    }
    emit newPeerViewAdded(uid, tile);
}

void PeerViewManager::makePeerViewFall(uint32_t uid)
{
    if (PeerView* tile = m_peerViews.value(uid)) {
        tile->fallToBoard();
        return;
    }
    if (m_pendingFalls.contains(uid))
        return;
    // Noted before the request, so onPeerViewAppeared finds the uid however soon the tile comes.
    m_pendingFalls.insert(uid);
    if (!PStageManager::getInstance()->setUserHeadState(uid, true))
        VXLOG_INFO(QStringLiteral("\"PStageManager::getInstance()->setUserHeadState failed\"=%1")
                       .arg(QStringLiteral("PStageManager::getInstance()->setUserHeadState failed")));
}

void PeerViewManager::OnUserHandup(uint32_t uid)
{
    if (PeerView* tile = m_peerViews.value(uid))
        tile->showHandUp();
}

void PeerViewManager::pollAudioLevels()
{
    OrvixSdk::IZoneFrame* zf = ZoneFrameWrapper::getInstance()->getZoneFrame();
    if (!zf || m_peerViews.isEmpty())
        return;
    OrvixSdk::UserInfo local;
    zf->GetLocalUserInfo(&local);
    for (auto it = m_peerViews.cbegin(); it != m_peerViews.cend(); ++it) {
        // The local member's level comes from the microphone, the others' from the per-user level.
        // A raw 130 reaches the tile as 100 and a raw -3 as 0.
        const int raw = it.key() == local.uid ? zf->GetMicLevel() : zf->GetUserAudioLevel(it.key());
        if (it.value())
            it.value()->setAudioLevel(qBound(0, raw, 100));
    }
}

} // namespace VX
