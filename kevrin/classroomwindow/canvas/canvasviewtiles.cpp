// The canvas's video tiles: the tiles laid on it, the teacher's record of where they lie
// (key 0x05000000) and every client following that record.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/logfront.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/http/statistic.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QMargins>
#include <QtMath>

#include <set>

namespace VX {

namespace {

constexpr int kEventTileBack = 10009;
// The tab bar sits this far below the canvas's top; tiles keep this gap below it.
constexpr int kTabBarTop = 5;
constexpr int kTileGap = 5;

// What of the canvas the bars cover, so that tiles land beside them: the tab bar across the
// top, the tool bar at the right edge and the bottom bar at the bottom, the last two on the
// canvas frame and over the canvas only as far as the letterbox does not take them.
QMargins barMarginsOf(const QWidget* canvas, const QWidget* tabBar, const QWidget* toolBar, const QWidget* bottomBar)
{
    // The left margin stays 0. A tab bar 40 high gives a top margin of 5 + 40 + 5 = 50. The other
    // two count only the overlap: with a frame 1280 wide and a tool bar of 60, the bar starts at
    // 1220, so a canvas ending at 1280 gets a right margin of 60 and one ending at 1200 gets 0.
    QMargins margins;
    if (tabBar)
        margins.setTop(kTabBarTop + tabBar->height() + kTileGap);
    // In its frame the canvas is about to take the frame's letterboxed rectangle: while the
    // frame resizes, the canvas is resized before it is moved.
    QRect onFrame = canvas->geometry();
    if (const QWidget* frame = qobject_cast<const CanvasBGView*>(canvas->parentWidget()))
        onFrame = CanvasBGView::canvasRect(frame->width(), frame->height());
    if (toolBar && toolBar->parentWidget()) {
        // Takes the tool bar to lie flush with its parent's right edge; the bottom bar is likewise
        // taken to lie at its parent's lower edge.
        const int left = toolBar->parentWidget()->width() - toolBar->width();
        margins.setRight(qMax(0, onFrame.x() + onFrame.width() - left));
    }
    if (bottomBar && bottomBar->parentWidget()) {
        const int top = bottomBar->parentWidget()->height() - bottomBar->sizeHint().height();
        margins.setBottom(qMax(0, onFrame.y() + onFrame.height() - top));
    }
    return margins;
}

} // namespace

void CanvasView::connectPeerViewManager()
{
    // Qt::UniqueConnection lets resetPeerViews call this again without the slots running twice for
    // one signal.
    PeerViewManager* tiles = PeerViewManager::getInstance();
    connect(tiles, &PeerViewManager::realTeacherAdded, this, &CanvasView::onRealTeacherAdded, Qt::UniqueConnection);
    connect(tiles, &PeerViewManager::newPeerViewAdded, this, &CanvasView::onNewPeerViewAdded, Qt::UniqueConnection);
}

// ---------------------------------------------------------------------------
// Tiles in and out

void CanvasView::reservePeerView(PeerView* view, bool bSync)
{
    // Lays a tile on the canvas at the default size. With bSync true the position comes from a
    // record already made, so nothing is published; otherwise the teacher's client writes the new
    // placement.
    if (!view)
        return;
    const uint32_t uid = view->userInfo().uid;
    VXLOG_INFO(QStringLiteral("peerView->GetUserState().uid=%1").arg(uid));
    VXLOG_INFO(QStringLiteral("bSync=%1").arg(bSync ? QStringLiteral("true") : QStringLiteral("false")));
    view->moveIntoParent(this);
    if (!applying_camera_sync_)
        view->openMicIfMovable();
    const QSize tile = PeerView::defaultTileSize();
    view->setMaximumSize(tile);
    view->resize(tile);
    peer_views_.insert(uid, view);
    // The tile is back, so the place kept for its absent member is dropped. Left in, that old
    // place would return to the record as soon as this tile was taken off again.
    absent_tiles_.remove(uid);
    // Comes after the tile is sized and entered in peer_views_, because the record is built from
    // that map.
    if (!bSync)
        publishCameraPlacement(true);
    // Connected last, so that moving and sizing a newly laid tile above does not run
    // onPeerViewMoved. The unique connections allow for a tile that is laid again while still on
    // the canvas.
    connect(view, &PeerView::removed, this, &CanvasView::onPeerViewRemoved, Qt::UniqueConnection);
    connect(view, &PeerView::signal_raiseDone, this, &CanvasView::OnPeerViewRaiseDone, Qt::UniqueConnection);
    connect(view, &PeerView::signal_restorePos, this, &CanvasView::OnPeerViewRestorePos, Qt::UniqueConnection);
    connect(view, &MoveableWidget::moved, this, &CanvasView::onPeerViewMoved, Qt::UniqueConnection);
    connect(view, &ScalableWidget::geometryChanged, this, &CanvasView::onPeerViewMoved, Qt::UniqueConnection);
}

void CanvasView::removePeerView(PeerView* view)
{
    if (!view)
        return;
    const uint32_t uid = view->userInfo().uid;
    VXLOG_INFO(QStringLiteral("uid=%1").arg(uid));
    // The tile is found under the key it was laid with: the teacher's tile may have been
    // laid before the teacher's uid was known, or the member may have left since.
    bool removed = false;
    // Walks the whole map, dropping every entry of this tile and also entries whose tile has been
    // deleted. erase() returns the next entry, so only the other branch steps forward.
    for (auto it = peer_views_.begin(); it != peer_views_.end();) {
        if (it.value() == view || it.value().isNull()) {
            // A member gone from the room keeps his place; one taken off the canvas in the
            // room does not.
            OrvixSdk::UserInfo member;
            // Key 0 is the teacher's tile before the uid is known, so it names no member whose
            // place could be kept. The entry is taken now, while the tile still has its canvas
            // position and size.
            if (it.value() == view && it.key() != 0 && !ZoneFrameWrapper::getInstance()->GetUserInfo(it.key(), &member))
                absent_tiles_.insert(it.key(), cameraEntryOf(it.key(), view, true));
            removed = removed || it.value() == view;
            it = peer_views_.erase(it);
        } else {
            ++it;
        }
    }
    // The tile was not in the map, but it goes by the teacher key, so whatever stands under 0 is
    // removed for it.
    if (!removed && view->usesTeacherKey())
        peer_views_.remove(0);
    // The signals are cut before SetMode below, so nothing it does to the tile's geometry can come
    // back as a move on the canvas.
    disconnect(view, &PeerView::removed, this, &CanvasView::onPeerViewRemoved);
    disconnect(view, &PeerView::signal_raiseDone, this, &CanvasView::OnPeerViewRaiseDone);
    disconnect(view, &PeerView::signal_restorePos, this, &CanvasView::OnPeerViewRestorePos);
    disconnect(view, &MoveableWidget::moved, this, &CanvasView::onPeerViewMoved);
    disconnect(view, &ScalableWidget::geometryChanged, this, &CanvasView::onPeerViewMoved);
    // The entry is already erased, so the record goes out without this tile, or is deleted if it
    // was the last.
    publishCameraPlacement(false);
    view->SetMode(PeerView::InStrip);
}

void CanvasView::onPeerViewDirectMove(PeerView* view, QRect geometry)
{
    if (!view)
        return;
    // Passes bSync as true: the geometry was given from outside, and publishing here would send
    // out the default size and an old position.
    reservePeerView(view, true);
    const uint32_t remembered = view->lastUserState();
    view->moveToSyncGeometry(geometry);
    // Put back after the move, so the move cannot leave another state in its place; 0 means there
    // was none to keep.
    if (remembered != 0)
        view->setLastUserState(remembered);
}

void CanvasView::onPeerViewMoved()
{
    // Works only as a slot: called directly, sender() is null and nothing happens.
    auto* view = qobject_cast<PeerView*>(sender());
    if (!view)
        return;
    // Dragged across the window: back onto the canvas where it was let go.
    if (view->parentWidget() && view->parentWidget() == window() && window() != this)
        view->moveIntoParent(this);
    // Published without states. A client reading 0 leaves the state of its own tile unchanged.
    publishCameraPlacement(false);
}

void CanvasView::onPeerViewRemoved()
{
    if (auto* view = qobject_cast<PeerView*>(sender()))
        removePeerView(view);
}

namespace {

// The event's uid is the member shown in the tile, and param1 is the user at this client; `how`
// tells the two callers apart.
void postTileBack(PeerView* view, const char* how)
{
    Statistic::EventData event;
    event.id = kEventTileBack;
    event.uid = view->userInfo().uid;
    event.param1 = QString::number(localUserInfo().uid);
    event.param2 = QString::fromLatin1(how);
    Statistic::instance()->PostEvent(event);
}

} // namespace

void CanvasView::OnPeerViewRaiseDone(PeerView* peer_view)
{
    if (!peer_view)
        return;
    // removePeerView takes the tile off the canvas without deleting it, so its user can still be
    // read for the event.
    removePeerView(peer_view);
    postTileBack(peer_view, "1");
}

void CanvasView::OnPeerViewRestorePos(PeerView* peer_view)
{
    if (!peer_view)
        return;
    removePeerView(peer_view);
    postTileBack(peer_view, "2");
}

void CanvasView::onRealTeacherAdded(uint32_t uid)
{
    VXLOG_DEBUG("CanvasView::onRealTeacherAdded", "uid :", uid);
    if (!peer_views_.contains(0))
        return;
    // Moves the tile from key 0 to the teacher's real uid; an entry whose tile is gone is simply
    // dropped. Nothing is published here, so the record takes up the new uid at the next
    // publishCameraPlacement.
    const QPointer<PeerView> tile = peer_views_.take(0);
    if (tile)
        peer_views_.insert(uid, tile);
}

void CanvasView::onNewPeerViewAdded(uint32_t uid, PeerView* view)
{
    VXLOG_DEBUG("CanvasView::onNewPeerViewAdded", "uid :", uid);
    // Catches up for a tile made after the record arrived: HandlePeerViewSyncCmd found no tile
    // then, but kept the record in camera_state_.
    if (!camera_state_ || !view)
        return;
    for (const UserCameraState& entry : qAsConst(camera_state_->data)) {
        if (entry.uid != uid || view->GetMode() == PeerView::OnBoard)
            continue;
        // Set before the move, since onPeerViewDirectMove reads the state and puts it back
        // afterwards.
        if (entry.state != 0)
            view->setLastUserState(uint32_t(entry.state));
        emit view->signal_directMove(view, cameraEntryGeometry(entry));
    }
}

// ---------------------------------------------------------------------------
// The placement record

UserCameraState CanvasView::cameraEntryOf(uint32_t uid, const PeerView* view, bool include_state) const
{
    // The uid is passed in because the map key counts, and that may be 0 for the teacher's tile.
    // Position and size leave in units that do not depend on this canvas's pixels;
    // cameraEntryGeometry turns them back on the receiving side.
    UserCameraState entry;
    entry.uid = uid;
    entry.x = pixelToLogicalX(view->x());
    entry.y = pixelToLogicalY(view->y());
    entry.index = view->orderIndex();
    entry.state = include_state ? qint32(view->lastUserState()) : 0;
    const QSize reference = PeerView::toReferenceSize(view->size());
    entry.width = reference.width();
    entry.height = reference.height();
    return entry;
}

std::shared_ptr<UserCameraStateCmd> CanvasView::buildCameraStateCmd(bool include_state) const
{
    // Tiles on the canvas come first, then the kept places of absent members who have no live
    // tile. include_state applies to the live tiles only: a kept entry goes out with the state
    // stored when its tile was removed.
    auto cmd = std::make_shared<UserCameraStateCmd>();
    for (auto it = peer_views_.cbegin(); it != peer_views_.cend(); ++it) {
        if (const PeerView* view = it.value())
            cmd->data.append(cameraEntryOf(it.key(), view, include_state));
    }
    for (auto it = absent_tiles_.cbegin(); it != absent_tiles_.cend(); ++it) {
        if (!peer_views_.value(it.key()))
            cmd->data.append(it.value());
    }
    return cmd;
}

void CanvasView::publishCameraPlacement(bool include_state)
{
    // The teacher's client is the only writer; for others this does nothing, so callers need not
    // check the role.
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    if (!room->IsLocalTeacher())
        return;
    std::shared_ptr<UserCameraStateCmd> cmd = buildCameraStateCmd(include_state);
    // No tile left: the key goes, rather than an empty list every client would have to read.
    if (cmd->data.isEmpty()) {
        room->KVDelete(KVKeyPlan::kCameraStateKey);
        camera_state_.reset();
        return;
    }
    room->KVSet(KVKeyPlan::kCameraStateKey, cmd.get());
    // camera_state_ follows what was written, so tiles added later are placed by the latest
    // record.
    camera_state_ = cmd;
}

QRect CanvasView::cameraEntryGeometry(const UserCameraState& entry) const
{
    // Entries come from another member: positions held to the logical canvas, sizes to
    // the canvas, so no value overflows on the way to pixels.
    const int lx = qBound(0, entry.x, CanvasLogicalWidth);
    const int ly = qBound(0, entry.y, CanvasLogicalHeight);
    QSize size = PeerView::defaultTileSize();
    // A missing or negative size in either direction gives the default tile size.
    if (entry.width > 0 && entry.height > 0)
        size = PeerView::tileSizeForCanvas(QSize(qMin(entry.width, CanvasLogicalWidth),
                                                 qMin(entry.height, CanvasLogicalHeight)));
    const int cw = width();
    const int ch = height();
    // Held to the width first, then the height, each time at 4:3. On a canvas of 400 x 240, a tile
    // of 480 x 360 becomes 400 x 300 and then 320 x 240. A canvas not yet laid out, with size 0,
    // sets no limit.
    if (cw > 0 && size.width() > cw)
        size = QSize(cw, cw * 3 / 4);
    if (ch > 0 && size.height() > ch)
        size = QSize(ch * 4 / 3, ch);
    int x = int(qCeil(logicalToPixelX(double(lx))));
    int y = int(qCeil(logicalToPixelY(double(ly))));
    // Keeps the whole tile on the canvas: in that example x = 100 becomes 80, since 400 - 320
    // leaves no more room.
    if (cw > 0)
        x = qBound(0, x, qMax(0, cw - size.width()));
    if (ch > 0)
        y = qBound(0, y, qMax(0, ch - size.height()));
    return QRect(QPoint(x, y), size);
}

// Every tile on the canvas starts out in `left`, and each entry strikes off its own; what remains
// is not in the record and goes back to the camera view. An entry moves a tile already here,
// fetches one from the strip, or waits for a tile to be made.
void CanvasView::HandlePeerViewSyncCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    auto placement = std::dynamic_pointer_cast<UserCameraStateCmd>(cmd);
    if (!placement)
        return;
    VXLOG_INFO(QStringLiteral("camera placement entries=%1").arg(placement->data.size()));
    // Tells reservePeerView that a record is being applied. No return may come between here and
    // the reset at the end, or the flag would stay set.
    applying_camera_sync_ = true;
    QMap<uint32_t, QPointer<PeerView>> left = peer_views_;
    for (const UserCameraState& entry : qAsConst(placement->data)) {
        const QRect geometry = cameraEntryGeometry(entry);
        PeerView* onCanvas = peer_views_.value(entry.uid);
        if (onCanvas) {
            VXLOG_DEBUG("HandlePeerViewSyncCmd move to sync pos :", geometry.topLeft());
            onCanvas->moveToSyncGeometry(geometry);
            if (entry.state != 0)
                onCanvas->setLastUserState(uint32_t(entry.state));
            left.remove(entry.uid);
            continue;
        }
        PeerViewManager* tiles = PeerViewManager::existingInstance();
        PeerView* inStrip = tiles ? tiles->findPeerView(entry.uid) : nullptr;
        if (!inStrip) {
            // The entry is not lost: the record is kept below, and onNewPeerViewAdded places the
            // tile once it exists.
            VXLOG_DEBUG("HandlePeerViewSyncCmd no tile for uid :", entry.uid);
            continue;
        }
        if (entry.state != 0)
            inStrip->setLastUserState(uint32_t(entry.state));
        // Only a tile in the strip is fetched; one in another mode takes the state and stays where
        // it is.
        if (inStrip->GetMode() == PeerView::InStrip) {
            VXLOG_DEBUG("HandlePeerViewSyncCmd move from camera view :", geometry.topLeft());
            emit inStrip->signal_directMove(inStrip, geometry);
        }
    }
    // `left` is a separate copy, so tiles leaving peer_views_ while they are raised do not disturb
    // this loop.
    for (const QPointer<PeerView>& view : qAsConst(left)) {
        if (view)
            view->raiseToCameraView();
    }
    camera_state_ = placement;
    applying_camera_sync_ = false;
}

void CanvasView::clearCameraPlacement()
{
    VXLOG_INFO(QStringLiteral("camera placement removed, tiles=%1").arg(peer_views_.size()));
    // Loops over a copy, because raising a tile can end in removePeerView, which erases from
    // peer_views_. The maps are cleared only afterwards, which also drops any place kept on the
    // way.
    const QMap<uint32_t, QPointer<PeerView>> views = peer_views_;
    for (const QPointer<PeerView>& view : views) {
        if (view)
            view->raiseToCameraView();
    }
    camera_state_.reset();
    peer_views_.clear();
    absent_tiles_.clear();
}

// ---------------------------------------------------------------------------
// Canvas size and reset

void CanvasView::resizePeerViews(const QSize& size)
{
    PeerViewManager* tiles = PeerViewManager::existingInstance();
    PeerViewArea* grid = PeerViewArea::getInstance();
    // The grid gets its margins and size before the tiles are scaled. Without a manager no
    // positions count as held.
    grid->setBarMargins(barMarginsOf(this, tab_bar_, tool_bar_, bottom_bar_));
    grid->setAreaSize(size, tiles ? tiles->heldPositions() : std::set<PeerViewArea::PeerViewAreaPosition>());
    for (const QPointer<PeerView>& view : qAsConst(peer_views_)) {
        if (!view)
            continue;
        view->update();
        // Scales from last_size_ to the new size, so last_size_ must still hold the size from
        // before this resize.
        view->scaleSize(size, last_size_);
        view->scaleGeometry(size, last_size_);
    }
}

void CanvasView::resetPeerViews()
{
    // The maps are emptied before the tiles are deleted, so nothing that walks them meanwhile
    // meets a half-destroyed tile. Unlike clearCameraPlacement, this deletes the tiles instead of
    // raising them.
    const QMap<uint32_t, QPointer<PeerView>> views = peer_views_;
    peer_views_.clear();
    absent_tiles_.clear();
    for (const QPointer<PeerView>& view : views)
        delete view.data();
    camera_state_.reset();
    // Connects a manager created since the last call; for one already connected this changes
    // nothing.
    connectPeerViewManager();
}

} // namespace VX
