/*
 * Shows the members' camera tiles in a horizontal or vertical strip, hands each incoming video
 * frame to its member's tile, and moves tiles between strip and window. m_peerList drives layout
 * and scrolling, while m_routes holds the same tiles for the frame callbacks, which take
 * m_routeMutex and leave m_peerList alone. Adding or removing a member changes both lists, then
 * updateStripSize resizes the strip and puts scrolling back to the start. A tile that leaves the
 * strip is replaced by a placeholder, which keeps its position until the tile returns. The small
 * hide and show button at the end stands on its own.
 */
#include "kevrin/camera/cameraview.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "kevrin/camera/cameraviewlayout.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>

namespace VX {

namespace {

QPushButton* scrollButtonOf(QWidget* parent, const char* name, const QSize& size)
{
    auto* b = new QPushButton(parent);
    // scrollButton finds the buttons by this name.
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(size);
    // Stays hidden until resetScrollWindow finds more tiles than fit.
    b->hide();
    return b;
}

} // namespace

CameraView::CameraView(QWidget* parent)
    : QFrame(parent)
{
    // Frames may arrive from here on, while the strip is still being built: the routes are
    // empty until the first tile is in place.
    if (OrvixSdk::IZoneFrame* zf = ZoneFrameWrapper::getInstance()->getZoneFrame()) {
        // Each cast selects the interface the library is to call; the destructor repeats them to
        // hand back the same pointers.
        zf->AddLocalVideoFilter(static_cast<OrvixSdk::ILocalVideoFilter*>(this));
        zf->AddRemoteVideoFilter(static_cast<OrvixSdk::IRemoteVideoFilter*>(this));
        m_filtersRegistered = true;
    }
    const QSharedPointer<PCourse> course = PCourseManager::getInstance()->getCurrentCourse();
    // Without a current course, the white board name is used.
    setObjectName(course && course->getInfo().board != 0 ? QStringLiteral("CameraViewBlackBoard")
                                                         : QStringLiteral("CameraViewWhiteBoard"));

    m_leftScrollBtn = scrollButtonOf(this, "LeftScrollBtn", QSize(26, 64));
    m_rightScrollBtn = scrollButtonOf(this, "RightScrollBtn", QSize(26, 64));
    m_upScrollBtn = scrollButtonOf(this, "UpScrollBtn", QSize(64, 26));
    m_downScrollBtn = scrollButtonOf(this, "DownScrollBtn", QSize(64, 26));

    m_mainLayout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_tileFrame = new QWidget(this);
    m_cameraLayout = new CameraViewLayout(m_tileFrame);
    // Both back buttons come before the tiles and both forward buttons after them, so
    // setLayoutMode needs only to turn the direction. resetScrollWindow hides the pair that does
    // not belong to the mode.
    m_mainLayout->addWidget(m_leftScrollBtn);
    m_mainLayout->addWidget(m_upScrollBtn);
    m_mainLayout->addStretch();
    m_mainLayout->addWidget(m_tileFrame);
    m_mainLayout->addStretch();
    m_mainLayout->addWidget(m_rightScrollBtn);
    m_mainLayout->addWidget(m_downScrollBtn);
    m_mainLayout->setAlignment(Qt::AlignCenter);

    connect(m_leftScrollBtn, &QPushButton::clicked, this, &CameraView::onLeftBtnClicked);
    connect(m_upScrollBtn, &QPushButton::clicked, this, &CameraView::onUpBtnClicked);
    connect(m_rightScrollBtn, &QPushButton::clicked, this, &CameraView::onRightBtnClicked);
    connect(m_downScrollBtn, &QPushButton::clicked, this, &CameraView::onDownBtnClicked);
    connect(PUserManager::getInstance(), &PUserManager::sigUserDel, this, &CameraView::onUserDeleted);
    connect(PUserManager::getInstance(), &PUserManager::sigLocalUserAdded, this, &CameraView::refreshLocalUid);
    connect(PUserManager::getInstance(), &PUserManager::sigDataChanged, this,
            [this](uint32_t uid, PUser::ChangeTypes types, const QVariant&) {
                // The signal reports many kinds of change; those that do not touch praise are
                // dropped here.
                if (!(types & (PUser::PraiseCountChanged | PUser::Praised)))
                    return;
                if (const QSharedPointer<PUser> user = PUserManager::getInstance()->getUser(uid))
                    emit signal_userPraisedChanged(int(uid), user->getPraiseCount());
            });
    // The local user may already exist, in which case sigLocalUserAdded has come and gone.
    refreshLocalUid();

    QScreen* screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    // The limit for a vertical strip: a screen with 1080 available rows gives 1000.
    m_maxHeight = (screen ? screen->availableGeometry().height() : 1080) - 80;

    // The teacher's tile exists before any teacher has joined. It takes position 0 in the layout
    // and in the lists, and addUser later fills it instead of making a second one.
    OrvixSdk::UserInfo waiting;
    waiting.identity = OrvixSdk::IDENTITY_TEACHER;
    PeerView* teacher = makePeerView(QSharedPointer<PUser>(new PUser(waiting)));
    m_teacherView = teacher;
    m_cameraLayout->insertPeerViewWidget(0, teacher);
    appendTile(teacher);
    PeerViewManager::getInstance()->registerTeacherPlaceholder(teacher);

    // Connected before the present members are fetched, so none is missed in between; addUser
    // ignores a member it meets twice.
    connect(PStageManager::getInstance(), &PStageManager::sigUsersAdd, this, &CameraView::onUserAdded);
    onUserAdded(PStageManager::getInstance()->getRotatedUserList());
    // With no members yet, addUser has not set these. m_lastVisible may point past the last tile:
    // with room for 6 it is 5, even if there are only 3 tiles.
    m_firstVisible = 0;
    m_lastVisible = maxShown() - 1;
}

CameraView::~CameraView()
{
    // The library calls no filter once these return; never called under the routing lock.
    if (m_filtersRegistered) {
        // The filters go first, so that no frame arrives while the routes are being emptied. The
        // zone frame may be gone by now, hence the second query.
        if (OrvixSdk::IZoneFrame* zf = ZoneFrameWrapper::getInstance()->getZoneFrame()) {
            zf->RemoveLocalVideoFilter(static_cast<OrvixSdk::ILocalVideoFilter*>(this));
            zf->RemoveRemoteVideoFilter(static_cast<OrvixSdk::IRemoteVideoFilter*>(this));
        }
    }
    // The callbacks capture this strip. Child tiles are deleted by the base class destructor, when
    // m_routes and its mutex no longer exist, so a callback left in place would reach dead
    // members.
    std::lock_guard<std::mutex> lock(m_routeMutex);
    for (PeerView* tile : m_routes)
        tile->setRoutingDetach(nullptr);
    m_routes.clear();
}

void CameraView::refreshLocalUid()
{
    const QSharedPointer<PUser> local = PUserManager::getInstance()->getLocalUser();
    // 0 stands for no local user, and on_local_video drops frames while it holds.
    m_localUid.store(local ? local->getInfo().uid : 0);
}

// ---------------------------------------------------------------------------
// Frames

void CameraView::on_local_video(unsigned char stream, const OrvixSdk::VideoFrame* frame)
{
    // Local frames carry no uid, so the stored one is used.
    const uint32_t uid = m_localUid.load();
    if (stream != OrvixSdk::PICTURE_CAMERA || !frame || uid == 0)
        return;
    routeFrame(uid, *frame);
}

void CameraView::on_remote_video(unsigned int uid, unsigned char stream, const OrvixSdk::VideoFrame& frame)
{
    if (stream != OrvixSdk::PICTURE_CAMERA || uid == 0)
        return;
    routeFrame(uid, frame);
}

void CameraView::routeFrame(uint32_t uid, const OrvixSdk::VideoFrame& frame)
{
    // Held until the tile has taken the frame, so detachRoute and slotPeerLeaved wait and the tile
    // cannot vanish midway. The mutex is not recursive: nothing called from onVideoFrame may come
    // back for it.
    std::lock_guard<std::mutex> lock(m_routeMutex);
    auto it = std::find_if(m_routes.begin(), m_routes.end(), [uid](PeerView* t) { return t->frameUid() == uid; });
    if (it == m_routes.end())
        return;
    // insert reports true only for a new uid, so a member's first frame is logged and the
    // following ones are not. The entry is erased when the member leaves.
    if (m_videoLoggedUids.insert(uid).second)
        VXLOG_INFO("", uid);
    (*it)->onVideoFrame(frame);
}

void CameraView::detachRoute(PeerView* tile)
{
    // Called by the tile through the callback set in makePeerView. Only the route goes here; the
    // entry in m_peerList is a QPointer and becomes null by itself once the tile is deleted.
    std::lock_guard<std::mutex> lock(m_routeMutex);
    m_routes.erase(std::remove(m_routes.begin(), m_routes.end(), tile), m_routes.end());
}

void CameraView::appendTile(PeerView* tile)
{
    // Both lists change under one lock, so they take on the tile together.
    std::lock_guard<std::mutex> lock(m_routeMutex);
    m_peerList.append(tile);
    m_routes.push_back(tile);
}

void CameraView::insertTile(int index, PeerView* tile)
{
    std::lock_guard<std::mutex> lock(m_routeMutex);
    m_peerList.insert(index, tile);
    // detachRoute shortens m_routes alone, so the index can lie past its end; the minimum turns
    // that case into an append.
    m_routes.insert(m_routes.begin() + std::min<size_t>(size_t(index), m_routes.size()), tile);
}

// ---------------------------------------------------------------------------
// Members

PeerView* CameraView::makePeerView(QSharedPointer<PUser> user)
{
    // A missing user counts as identity 0 and is ordered like an ordinary member, by the number of
    // tiles so far.
    const uint32_t identity = user ? user->getInfo().identity : 0;
    const int order = identity == OrvixSdk::IDENTITY_TEACHER     ? 0
                      : identity == OrvixSdk::IDENTITY_ASSISTANT ? 1
                                                                 : PeerViewManager::getInstance()->peerViewCount();
    auto* tile = new PeerView(user, order, m_layoutMode, this);
    // Lets the tile withdraw its own route. It must be cleared before the strip goes, as the
    // destructor and slotPeerLeaved do.
    tile->setRoutingDetach([this](PeerView* t) { detachRoute(t); });
    connect(tile, &PeerView::signalPeerLeaved, this, &CameraView::slotPeerLeaved);
    // The lambdas wrap the raw pointer in the QPointer the handlers take, and the handlers test it
    // before use.
    connect(tile, &PeerView::signal_dragged, this, [this](PeerView* t) { onPeerViewDragged(t); });
    connect(tile, &PeerView::signal_restorePos, this, [this](PeerView* t) { onRestorePeerView(t); });
    connect(tile, &PeerView::signal_readyForRaise, this, [this](PeerView* t) { onPeerViewReadyToRaise(t); });
    connect(tile, &PeerView::signal_raiseDone, this, [this](PeerView* t) { onPeerViewRaiseDone(t); });
    connect(tile, &PeerView::signal_fallDone, this, [this](PeerView* t) { onPeerViewFallDone(t); });
    connect(tile, &PeerView::signal_directMove, this,
            [this](PeerView* t, QRect geometry) { onPeerViewDirectMove(t, geometry); });
    connect(tile, &MoveableWidget::moveToBoudingUpper, this, &CameraView::slotShowPlaceHolderBorder);
    connect(tile, &MoveableWidget::moveToBoudingLower, this, &CameraView::slotHidePlaceHolderBorder);
    return tile;
}

void CameraView::onUserAdded(QList<QSharedPointer<PUser>> userList)
{
    for (const QSharedPointer<PUser>& user : userList)
        addUser(user);
}

void CameraView::addUser(QSharedPointer<PUser> pUser)
{
    if (!pUser)
        return;
    VXLOG_INFO(QStringLiteral("pUser.data()->getInfo()=%1").arg(pUser->toLogString()));
    const uint32_t uid = pUser->getInfo().uid;
    // One tile per member: a member already shown keeps its tile.
    for (const QPointer<PeerView>& tile : qAsConst(m_peerList)) {
        // uid 0 never counts as a match, so members without a number are not taken for one
        // another.
        if (tile && uid != 0 && tile->frameUid() == uid)
            return;
    }
    if (pUser->isTeacher()) {
        {
            // The tile's member changes only under the routing lock.
            std::lock_guard<std::mutex> lock(m_routeMutex);
            // The manager is asked first; only if it does not take the teacher does the strip's
            // own tile get the member.
            if (!PeerViewManager::getInstance()->onTeacherJoined(pUser) && m_teacherView)
                m_teacherView->setUser(pUser);
        }
        // The layout has filed the tile under the waiting teacher until now; later lookups use the
        // real uid.
        m_cameraLayout->rekeyTeacherPlaceholder(uid);
        updateStripSize();
        return;
    }
    PeerView* tile = makePeerView(pUser);
    if (pUser->isAssistant()) {
        // The new tile pushes the others along by one, so the last one in view drops out. value
        // gives null for an index out of range.
        if (m_peerList.size() > maxShown() && m_lastVisible < m_peerList.size() && m_peerList.value(m_lastVisible))
            m_peerList.value(m_lastVisible)->hide();
        // Position 1 comes right after the teacher's tile that the constructor put at 0. Layout
        // and lists take the same index, which keeps them in step; a later assistant lands ahead
        // of an earlier one.
        m_cameraLayout->insertPeerViewWidget(1, tile);
        insertTile(1, tile);
        tile->show();
    } else {
        m_cameraLayout->addPeerViewWidget(tile);
        appendTile(tile);
        // The list already counts the new tile: with room for 6, the sixth is shown and the
        // seventh hidden.
        tile->setVisible(m_peerList.size() <= maxShown());
    }
    const QSharedPointer<PUser> local = PUserManager::getInstance()->getLocalUser();
    // Decided once, when the tile is made: a tile added in vertical mode, or before the local user
    // is known, is not made movable here.
    if (m_layoutMode == 0 && local && local->isTeacher())
        tile->setMovable(true);
    PeerViewManager::getInstance()->registerPeerView(uid, tile);
    // Also returns scrolling to the first tile and sets the visibility of each tile afresh.
    updateStripSize();
}

void CameraView::onUserDeleted(uint uid, bool)
{
    PeerView* found = nullptr;
    for (const QPointer<PeerView>& tile : qAsConst(m_peerList)) {
        if (tile && tile->frameUid() == uid) {
            found = tile;
            break;
        }
    }
    // Only the teacher is handled here, because that tile stays in the strip; other tiles leave
    // through slotPeerLeaved.
    if (!found || !found->userPointer() || !found->userPointer()->isTeacher())
        return;
    // As when the teacher joins, the tile's member changes under the routing lock, so a frame
    // never meets a half-made change.
    std::lock_guard<std::mutex> lock(m_routeMutex);
    PeerViewManager::getInstance()->onTeacherLeft(uid);
    m_videoLoggedUids.erase(uid);
}

void CameraView::slotPeerLeaved(PeerView* peerView)
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO(QStringLiteral("peerView=0x%1,m_peerList=%2")
                   .arg(reinterpret_cast<quintptr>(peerView), 0, 16)
                   .arg(m_peerList.size()));
    // Read before the tile is taken apart, since the manager and the layout still need it below.
    const uint32_t uid = peerView ? peerView->frameUid() : 0;
    {
        // The block ends before the manager and the layout are called, so the lock is not held
        // during their work.
        std::lock_guard<std::mutex> lock(m_routeMutex);
        // A null QPointer equals one whose tile has been deleted, so a call with null clears such
        // leftovers from the list.
        m_peerList.removeAll(QPointer<PeerView>(peerView));
        m_routes.erase(std::remove(m_routes.begin(), m_routes.end(), peerView), m_routes.end());
        if (peerView) {
            m_videoLoggedUids.erase(uid);
            // Its deletion comes later and may follow the strip's own.
            peerView->setRoutingDetach(nullptr);
        }
    }
    if (!peerView)
        return;
    PeerViewManager::getInstance()->removePeerView(uid);
    m_cameraLayout->removePeerViewWidget(peerView);
    m_cameraLayout->removePlaceholder(uid);
    updateStripSize();
}

// ---------------------------------------------------------------------------
// Size and scrolling

int CameraView::verticalStripWidth()
{
    // The same margin of 18 that updateStripSize adds.
    return PeerView::stripTileSize(window()).width() + 18;
}

void CameraView::updateStripSize()
{
    const QSize s = PeerView::stripTileSize(window());
    if (m_layoutMode == 0) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(s.height() + 18);
    } else {
        // Each tile takes its height plus a gap of 9, with one more gap at the end: 4 tiles of 90
        // need 4 * 99 + 9 = 405. Tiles that do not fit under m_maxHeight are reached by scrolling.
        const int wanted = m_peerList.size() * (s.height() + 9) + 9;
        const int h = wanted > m_maxHeight ? m_maxHeight : wanted;
        // resize cannot go past the fixed height of an earlier call, so here it settles the width,
        // and setFixedHeight then brings the new height.
        resize(s.width() + 18, h);
        setFixedHeight(h);
    }
    resetScrollWindow();
}

bool CameraView::hasBigHead(PeerView* tile) const
{
    return tile && tile->userPointer() && tile->userPointer()->isBigHead();
}

void CameraView::setTileShown(int index, bool shown)
{
    // Null for an index past the list as well as for a deleted tile, so callers need not check the
    // range.
    PeerView* tile = m_peerList.value(index);
    if (!tile)
        return;
    if (shown) {
        // A tile that has been lifted out is left as it is; only its placeholder comes into view.
        // Without a placeholder the tile itself is shown.
        if (tile->GetMode() == PeerView::InStrip || !m_cameraLayout->placeholder(tile->frameUid()))
            tile->show();
        m_cameraLayout->setPlaceHolderVisible(tile->frameUid(), true);
    } else {
        // A tile in big head state stays visible even when its place scrolls out of the strip.
        if (!hasBigHead(tile))
            tile->hide();
        m_cameraLayout->setPlaceHolderVisible(tile->frameUid(), false);
    }
}

QPushButton* CameraView::backButton() const
{
    return m_layoutMode == 1 ? m_upScrollBtn : m_leftScrollBtn;
}

QPushButton* CameraView::forwardButton() const
{
    return m_layoutMode == 1 ? m_downScrollBtn : m_rightScrollBtn;
}

QPushButton* CameraView::scrollButton(const char* objectName) const
{
    for (QPushButton* b : {m_leftScrollBtn, m_rightScrollBtn, m_upScrollBtn, m_downScrollBtn}) {
        if (b->objectName() == QLatin1String(objectName))
            return b;
    }
    return nullptr;
}

void CameraView::resetScrollWindow()
{
    const int max = maxShown();
    // Fewer tiles than room show them all.
    const int count = qMin(max, m_peerList.size());
    for (int i = 0; i < m_peerList.size(); ++i)
        setTileShown(i, i < count);
    m_firstVisible = 0;
    // Follows the room, not the number of tiles. The scroll methods move both bounds together, so
    // the width of the window stays the same.
    m_lastVisible = max - 1;
    const bool scrolling = m_peerList.size() > max;
    for (QPushButton* b : {m_leftScrollBtn, m_rightScrollBtn, m_upScrollBtn, m_downScrollBtn})
        b->hide();
    backButton()->setVisible(scrolling);
    forwardButton()->setVisible(scrolling);
    backButton()->setEnabled(false);
    // Enabled even when nothing scrolls, which does not matter because the button is hidden then.
    forwardButton()->setEnabled(true);
}

void CameraView::scrollBack()
{
    if (m_firstVisible < 1)
        return;
    // With 8 tiles and room for 6, a window of 2 to 7 becomes 1 to 6: tile 1 appears and tile 7
    // disappears.
    --m_firstVisible;
    setTileShown(m_firstVisible, true);
    setTileShown(m_lastVisible, false);
    --m_lastVisible;
    if (m_firstVisible == 0)
        backButton()->setEnabled(false);
    // True only when the window has just left the end: with 8 tiles, m_lastVisible went from 7 to
    // 6, and 6 + 2 = 8. The forward button was disabled there and is needed again.
    if (m_peerList.size() == m_lastVisible + 2)
        forwardButton()->setEnabled(true);
}

void CameraView::scrollForward()
{
    // Also covers a strip with fewer tiles than room, where m_lastVisible already lies past the
    // end.
    if (m_lastVisible >= m_peerList.size() - 1)
        return;
    ++m_lastVisible;
    setTileShown(m_firstVisible, false);
    setTileShown(m_lastVisible, true);
    // With 7 tiles, moving from 0 to 5 on to 1 to 6 gives 6 + 1 = 7: the last tile is in view.
    if (m_peerList.size() == m_lastVisible + 1)
        forwardButton()->setEnabled(false);
    // m_firstVisible still has its old value here, so 0 means the window is just leaving the
    // start. Raising it earlier would break this test and hide the wrong tile above.
    if (m_firstVisible == 0)
        backButton()->setEnabled(true);
    ++m_firstVisible;
}

void CameraView::onLeftBtnClicked()
{
    scrollBack();
}

void CameraView::onUpBtnClicked()
{
    scrollBack();
}

void CameraView::onRightBtnClicked()
{
    scrollForward();
}

void CameraView::onDownBtnClicked()
{
    scrollForward();
}

void CameraView::wheelEvent(QWheelEvent* event)
{
    // Whole notches only, in the direction of their sign; partial ones add up.
    m_wheelRemainder += event->angleDelta().y();
    // Qt reports 120 for one notch. A delta of -300 scrolls forward twice and leaves -60 for the
    // next event.
    while (m_wheelRemainder >= 120) {
        m_wheelRemainder -= 120;
        // Emitting the signal runs the slot even while the button is hidden or disabled, so the
        // limits are kept by scrollBack and scrollForward themselves.
        emit backButton()->clicked();
    }
    while (m_wheelRemainder <= -120) {
        m_wheelRemainder += 120;
        emit forwardButton()->clicked();
    }
    event->accept();
}

void CameraView::setLayoutMode(int mode)
{
    if (mode == m_layoutMode)
        return;
    // Set before updateStripSize, which picks the size and the pair of scroll buttons by it.
    m_layoutMode = mode;
    updateStripSize();
    if (mode == 1) {
        m_mainLayout->setDirection(QBoxLayout::TopToBottom);
        m_cameraLayout->setDirection(QBoxLayout::TopToBottom);
        // The width is read after updateStripSize, so the manager gets the size of the new mode;
        // the same holds for the height below.
        PeerViewManager::getInstance()->setStripLayout(1, width());
    } else {
        m_mainLayout->setDirection(QBoxLayout::LeftToRight);
        m_cameraLayout->setDirection(QBoxLayout::LeftToRight);
        PeerViewManager::getInstance()->setStripLayout(0, height() + 26);
    }
}

void CameraView::paintEvent(QPaintEvent* event)
{
    // Painted under the tiles with every new picture: without a frame shape QFrame draws
    // nothing (a styled background and border come with the background), at the cost of a
    // style pass.
    if (frameShape() != QFrame::NoFrame)
        QFrame::paintEvent(event);
}

bool CameraView::event(QEvent* event)
{
    // The bars are moved before the base class handles the event, the backdrop is worked out after
    // it.
    if (event->type() == QEvent::ParentChange) {
        VXLOG_DEBUG("CameraView::ParentChange");
        m_cameraLayout->reparentFunctionBars();
    }
    const bool done = QFrame::event(event);
    // After the style has polished the strip.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish)
        updateTileBackdrop();
    return done;
}

void CameraView::changeEvent(QEvent* event)
{
    // Either change can alter the background colour the tiles rely on.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        updateTileBackdrop();
    QFrame::changeEvent(event);
}

void CameraView::updateTileBackdrop()
{
    // The tiles stand on the first background drawn under their holder (the strip's styled
    // one, or the window's); if that is one opaque colour, they are opaque.
    QColor backdrop;
    for (const QWidget* w = m_tileFrame; w; w = w->parentWidget()) {
        // A widget that paints no background of its own lets the next one show through, so the
        // search goes on to its parent. A window always ends it.
        if (!w->isWindow() && !w->autoFillBackground() && !w->testAttribute(Qt::WA_StyledBackground))
            continue;
        const QBrush brush = w->palette().brush(w->backgroundRole());
        // A pattern, a see-through colour or a translucent window leaves backdrop invalid, and the
        // tiles are then told of no colour.
        if (brush.style() == Qt::SolidPattern && brush.isOpaque()
            && !(w->isWindow() && w->testAttribute(Qt::WA_TranslucentBackground)))
            backdrop = brush.color();
        break;
    }
    PeerView::setBackdropOf(m_tileFrame, backdrop);
}

// ---------------------------------------------------------------------------
// Tiles on the board

void CameraView::onPeerViewDragged(QPointer<PeerView> peerView)
{
    // Dragging signals repeatedly; nothing happens until the tile has crossed the dock line, and a
    // tile already out of the strip is ignored.
    if (!peerView || peerView->GetMode() != PeerView::InStrip || !peerView->isAboveDockLine())
        return;
    if (!m_cameraLayout->holds(peerView))
        return; // already lifted
    VXLOG_INFO(QStringLiteral("peerView->GetUserState().uid=%1").arg(peerView->frameUid()));
    // The placeholder takes the slot before the tile leaves, so the neighbours do not close up.
    m_cameraLayout->swapPeerViewForPlaceholder(peerView);
    peerView->liftToWindow();
}

void CameraView::slotShowPlaceHolderBorder()
{
    // The signal names no tile, so it is taken from sender(), which is null when the slot is
    // called directly; nothing happens then.
    if (auto* tile = qobject_cast<PeerView*>(sender()))
        m_cameraLayout->showPlaceHolderBorder(tile->frameUid());
}

void CameraView::slotHidePlaceHolderBorder()
{
    if (auto* tile = qobject_cast<PeerView*>(sender()))
        m_cameraLayout->hidePlaceHolderBorder(tile->frameUid());
}

void CameraView::onRestorePeerView(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    VXLOG_INFO(QStringLiteral("peer_view->GetUserState().uid=%1").arg(peerView->frameUid()));
    if (peerView->parentWidget() != m_tileFrame)
        peerView->setParent(m_tileFrame);
    m_cameraLayout->addPeerViewToPlaceholder(peerView);
    // Qt hides a widget whose parent changes, so it has to be shown again.
    peerView->show();
}

void CameraView::onPeerViewFallDone(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    VXLOG_INFO(QStringLiteral("peerView->GetUserState().uid=%1").arg(peerView->frameUid()));
    emit signal_peerViewForward(peerView);
}

void CameraView::onPeerViewDirectMove(QPointer<PeerView> peerView, QRect geometry)
{
    if (!peerView)
        return;
    VXLOG_INFO(QStringLiteral("peerView->GetUserState().uid=%1").arg(peerView->frameUid()));
    // Same order as in onPeerViewDragged, but without its tests of mode and dock line: the move
    // comes with a ready geometry, which is passed on once the tile is out.
    m_cameraLayout->swapPeerViewForPlaceholder(peerView);
    peerView->liftToWindow();
    emit signal_peerViewDirectMove(peerView, geometry);
}

void CameraView::onPeerViewReadyToRaise(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    VXLOG_INFO(QStringLiteral("peerView->GetUserState().uid=%1").arg(peerView->frameUid()));
    // Comes before the parent is read below, because the lift may change it and the target must be
    // in the new parent's coordinates.
    if (m_layoutMode == 0)
        peerView->liftToWindow();
    QWidget* into = peerView->parentWidget() ? peerView->parentWidget() : window();
    QPoint at;
    // The target is where the tile belongs in the strip: its placeholder if there is one,
    // otherwise the position the layout works out within m_tileFrame. Both go through global
    // coordinates, as holder and tile may have different parents.
    if (auto* holder = m_cameraLayout->placeholder(peerView->frameUid()))
        at = into->mapFromGlobal(holder->mapToGlobal(QPoint(0, 0)));
    else
        at = into->mapFromGlobal(m_tileFrame->mapToGlobal(m_cameraLayout->placeholderPos(peerView->frameUid())));
    peerView->setRaiseTarget(QRect(at, PeerView::stripTileSize(window())));
}

void CameraView::onPeerViewRaiseDone(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    VXLOG_INFO(QStringLiteral("peerView->GetUserState().uid=%1").arg(peerView->frameUid()));
    // The way back into the strip: new parent, then the slot of the placeholder, then the mode,
    // which setTileShown and onPeerViewDragged test. show comes last because setParent has hidden
    // the tile.
    peerView->setParent(m_tileFrame);
    m_cameraLayout->addPeerViewToPlaceholder(peerView);
    peerView->SetMode(PeerView::InStrip);
    peerView->show();
}

// ---------------------------------------------------------------------------

VideoHideBtn::VideoHideBtn(QWidget* parent)
    : QFrame(parent)
{
    setFixedSize(24, 24);
    // Both buttons have the same size and place, and one of them is visible at a time. Which one
    // it is serves as the state; there is no separate flag.
    m_hideBtn = new QPushButton(this);
    m_hideBtn->setObjectName(QStringLiteral("VideoHideBtn"));
    m_hideBtn->setToolTip(uiText("IDS_HIDE_HEAD"));
    m_hideBtn->setFixedSize(24, 24);
    m_showBtn = new QPushButton(this);
    m_showBtn->setObjectName(QStringLiteral("VideoShowBtn"));
    m_showBtn->setToolTip(uiText("IDS_DISPLAY_HEAD"));
    m_showBtn->setFixedSize(24, 24);
    m_showBtn->hide();
    connect(m_hideBtn, &QPushButton::clicked, this, [this] {
        // true asks for hiding, false for showing. The signal goes out before the buttons swap, so
        // receivers still see the old button.
        emit signal_hideClicked(true);
        m_hideBtn->hide();
        m_showBtn->show();
    });
    connect(m_showBtn, &QPushButton::clicked, this, [this] {
        emit signal_hideClicked(false);
        m_showBtn->hide();
        m_hideBtn->show();
    });
}

} // namespace VX
