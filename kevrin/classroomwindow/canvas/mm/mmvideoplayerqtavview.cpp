/*
 * Plays a video courseware and keeps it in step across the room. Actions on the mask drive the
 * player and are stored as a MediaSyncCommand under the courseware's key; commands from others
 * drive the player through HandleMediaSyncCmd. The player's signals feed m_playerState and the
 * mask, from which later records are built. A state that arrives before the media has started
 * waits in m_pendingSyncCmd. Records and the player count in milliseconds, the mask in units of
 * m_msPerUnit.
 */
#include "kevrin/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"
#include "kevrin/classroomwindow/canvas/mm/mmqtmediaplayer.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QResizeEvent>

#include <cstdlib>

namespace VX {

namespace {

// Play, pause and stop name the state, while seek and loop are added to it: playing, with a seek
// and looping, is 0x1 | 0x8 | 0x10 = 0x19.
constexpr int kFlagPlay = 0x1;
constexpr int kFlagPause = 0x2;
constexpr int kFlagStop = 0x4;
constexpr int kFlagSeek = 0x8;
constexpr int kFlagLoop = 0x10;

} // namespace

MMVideoPlayerQtAVView::MMVideoPlayerQtAVView(ClassMode mode, const CoursewareInfo& info, QWidget* parent,
                                             MMPlayer* player)
    : CoursewareBaseWidget(mode, info, parent), m_player(player ? player : new MMQtMediaPlayer)
{
    // The view takes ownership, of a player passed in as well.
    m_player->setParent(this);
    m_currentCmd.to_uid = 0;
    setContentWidget(m_player->videoWidget());

    m_mask = new MMMaskLayer(true, this);
    m_mask->setControlsEnabled(info.operable);
    m_mask->setEndTip(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_VIDEO_END_TIP")));
    if (mode == ClassModeReplay)
        m_mask->hide();

    // Both signals share one slot, which decides by the player's state and not by which of them
    // came.
    connect(m_mask, &MMMaskLayer::signal_play, this, &MMVideoPlayerQtAVView::PlayOrPause);
    connect(m_mask, &MMMaskLayer::signal_pause, this, &MMVideoPlayerQtAVView::PlayOrPause);
    connect(m_mask, &MMMaskLayer::signal_posChanged, this, &MMVideoPlayerQtAVView::OnSliderPositionChanged);
    // A click on loop leaves loop mode and one on notLoop enters it. The mode changes before the
    // sync, so the record carries the new flag.
    connect(m_mask, &MMMaskLayer::signal_loopClicked, this, [this] {
        applyLoop(false);
        VXLOG_INFO("Sync on signal_loopClicked");
        SyncImpl(true);
    });
    connect(m_mask, &MMMaskLayer::signal_notLoopClicked, this, [this] {
        applyLoop(true);
        VXLOG_INFO("Sync on signal_notLoopClicked");
        SyncImpl(true);
    });
    connect(m_player, &MMPlayer::positionChanged, this, &MMVideoPlayerQtAVView::OnPlayerPosChanged);
    connect(m_player, &MMPlayer::started, this, &MMVideoPlayerQtAVView::OnPlayerStarted);
    connect(m_player, &MMPlayer::notifyIntervalChanged, this, &MMVideoPlayerQtAVView::OnPlayerIntervalChanged);
    connect(m_player, &MMPlayer::stateChanged, this, &MMVideoPlayerQtAVView::OnPlayerStateChanged);
    connect(m_player, &MMPlayer::error, this, &MMVideoPlayerQtAVView::OnPlayerError);

    // The solver does not download: a file that is not cached is streamed.
    startCache();
}

// The player is a child and outlives this destructor body, so its late signals must not reach a
// view that is partly destroyed.
MMVideoPlayerQtAVView::~MMVideoPlayerQtAVView() { m_player->disconnect(this); }

bool MMVideoPlayerQtAVView::isTeacher() const { return ZoneFrameWrapper::getInstance()->IsLocalTeacher(); }

void MMVideoPlayerQtAVView::setOperable(bool operable)
{
    m_mask->setControlsEnabled(operable);
    CoursewareBaseWidget::setOperable(operable);
}

// Applies a stored state. Before the media has started the command is kept, with a newer one
// replacing an older, and OnPlayerStarted applies it.
void MMVideoPlayerQtAVView::applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd)
{
    const auto* media = dynamic_cast<const MediaSyncCommand*>(cmd.get());
    if (m_started) {
        if (media)
            HandleMediaSyncCmd(media, true);
    } else if (cmd) {
        m_pendingSyncCmd = cmd;
    }
    CoursewareBaseWidget::applyStateZOrder(cmd);
}

void MMVideoPlayerQtAVView::HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    if (const auto* media = dynamic_cast<const MediaSyncCommand*>(cmd.get()))
        HandleMediaSyncCmd(media, false);
    CoursewareBaseWidget::HandleSyncCmd(cmd);
}

void MMVideoPlayerQtAVView::Sync() { SyncImpl(true); }

bool MMVideoPlayerQtAVView::isPlaying() const { return true; }

void MMVideoPlayerQtAVView::applyLoop(bool loop)
{
    m_loop = loop;
    m_mask->setLoopMode(loop);
}

void MMVideoPlayerQtAVView::SetLoopMode(bool loop) { applyLoop(loop); }

// Records that are not necessary just correct the position. Others are applied in full: state
// first, then the seek. Flag 0x9 with pos 5000 on a stopped player plays and then seeks to 5000
// ms. With init_cmd the position counts even without the seek bit.
void MMVideoPlayerQtAVView::HandleMediaSyncCmd(const MediaSyncCommand* cmd, bool init_cmd)
{
    if (!cmd)
        return;
    VXLOG_DEBUG(QStringLiteral("recv video sync cmd, state: %1 ,pos:%2").arg(cmd->flag).arg(cmd->pos));
    if (!init_cmd && !cmd->necessary) {
        followPosition(*cmd);
        return;
    }
    // Kept for Resume, which asks whether the last full command was playing.
    m_currentCmd = *cmd;
    // Negative positions from a peer are not seeks.
    if (init_cmd && cmd->pos >= 0)
        m_player->seek(cmd->pos);
    if (cmd->flag & kFlagPlay) {
        if (m_playerState == MMPlayer::Stopped) {
            m_mask->setPosition(0);
            m_player->play();
        } else if (m_playerState == MMPlayer::Paused) {
            m_player->pause(false);
        }
    }
    if (cmd->flag & kFlagPause)
        m_player->pause(true);
    if (cmd->flag & kFlagStop)
        m_player->stop();
    if ((cmd->flag & kFlagSeek) && cmd->pos >= 0)
        m_player->seek(cmd->pos);
    // Applied from each full command, so a missing loop bit switches looping off.
    applyLoop(cmd->flag & kFlagLoop);
}

void MMVideoPlayerQtAVView::followPosition(const MediaSyncCommand& cmd)
{
    // Only a member playing along with a playing teacher, once it knows where it is.
    if (isTeacher() || !(cmd.flag & kFlagPlay) || cmd.pos < 0 || !m_started || m_playerState != MMPlayer::Playing
        || m_positionMs < 0)
        return;
    // The drift counts in both directions: a member that runs ahead is pulled back, one that lags
    // is moved forward.
    if (std::abs(m_positionMs - qint64(cmd.pos)) <= followToleranceMs)
        return;
    VXLOG_INFO(QStringLiteral("video follows the teacher: %1 ms to %2 ms").arg(m_positionMs).arg(cmd.pos));
    m_player->seek(cmd.pos);
    // Taken over at once, so that another record arriving before the player reports its position
    // doesn't cause a second seek.
    m_positionMs = cmd.pos;
}

void MMVideoPlayerQtAVView::Sync(int state, int pos, bool forceSync)
{
    // From mask units to milliseconds, widened first so that the product doesn't overflow an int.
    storeRecord(state, qint64(pos) * m_msPerUnit, forceSync);
}

void MMVideoPlayerQtAVView::storeRecord(int state, qint64 ms, bool forceSync)
{
    MediaSyncCommand record;
    record.to_uid = 0;
    record.cw_id = coursewareId();
    record.cw_zorder = zOrder();
    record.pos = int(ms);
    record.flag = state | (m_loop ? kFlagLoop : 0);
    // Decides how receivers treat the record: true applies it in full, false lets them merely
    // follow the position.
    record.necessary = forceSync;
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareStateKey(coursewareId()), &record);
    VXLOG_DEBUG(QStringLiteral("send video sync cmd, state: %1, pos%2").arg(state).arg(ms));
}

void MMVideoPlayerQtAVView::SyncUnnecessary() { SyncImpl(false); }

void MMVideoPlayerQtAVView::SyncImpl(bool forceSync)
{
    // While a pending command is being applied, the player's state and the mask may still hold
    // what came before it. The record therefore repeats the pending position and flags.
    if (m_applyingPending) {
        const auto* pending = dynamic_cast<const MediaSyncCommand*>(m_pendingSyncCmd.get());
        if (!pending)
            return;
        VXLOG_INFO(QStringLiteral("Sync pending_sync_cmd_:GetId()=%1,pending_sync_cmd->pos=%2,pending_sync_cmd->flag=%3")
                       .arg(coursewareId())
                       .arg(pending->pos)
                       .arg(pending->flag));
        MediaSyncCommand record;
        record.to_uid = 0;
        record.cw_id = coursewareId();
        record.cw_zorder = zOrder();
        record.pos = pending->pos;
        record.flag = pending->flag | (m_loop ? kFlagLoop : 0);
        record.necessary = forceSync;
        ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareStateKey(coursewareId()), &record);
        return;
    }
    int flag = 0;
    switch (m_playerState) {
    case MMPlayer::Stopped: flag = kFlagStop; break;
    case MMPlayer::Playing: flag = kFlagPlay; break;
    case MMPlayer::Paused: flag = kFlagPause; break;
    default: flag = 0; break;
    }
    VXLOG_INFO(QStringLiteral("MMVideoPlayerQtAVView::Sync:state_=%1").arg(m_playerState));
    Sync(flag, m_mask->position(), forceSync);
}

// The record names the state being asked for and not m_playerState, which changes when the player
// signals. From stopped it starts at 0.
void MMVideoPlayerQtAVView::PlayOrPause()
{
    VXLOG_TRACE_FUNC();
    switch (m_playerState) {
    case MMPlayer::Paused:
        m_player->pause(false);
        Sync(kFlagPlay, m_mask->position());
        break;
    case MMPlayer::Playing:
        m_player->pause(true);
        Sync(kFlagPause, m_mask->position());
        break;
    case MMPlayer::Stopped:
        m_player->play();
        Sync(kFlagPlay, 0);
        break;
    default: break;
    }
}

// The position is in mask units: at 1000 ms per unit, 12 seeks to 12000 ms. A stopped player
// starts from the beginning instead, and the record then carries 0. In the three states the record
// says play and seek.
void MMVideoPlayerQtAVView::OnSliderPositionChanged(int pos)
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO(QStringLiteral("pos=%1").arg(pos));
    if (pos < 0)
        return;
    switch (m_playerState) {
    case MMPlayer::Playing: m_player->seek(qint64(pos) * m_msPerUnit); break;
    case MMPlayer::Paused:
        m_player->pause(false);
        m_player->seek(qint64(pos) * m_msPerUnit);
        break;
    case MMPlayer::Stopped:
        m_player->play();
        pos = 0;
        break;
    default: return;
    }
    Sync(kFlagPlay | kFlagSeek, pos);
}

void MMVideoPlayerQtAVView::OnPlayerPosChanged(qint64 pos)
{
    m_positionMs = pos;
    const int second = int(pos / m_msPerUnit);
    m_mask->setPosition(second);
    // After a jump back the mark moves along: with 40 recorded and a seek to 10 it becomes 10, and
    // the next record leaves at 11 instead of after 40.
    if (second < m_lastSyncSecond)
        m_lastSyncSecond = second;
    if (second - m_lastSyncSecond >= 1 && isTeacher()) {
        m_lastSyncSecond = second;
        // Playing, the record of the second carries the exact position the others follow.
        if (m_playerState == MMPlayer::Playing && !m_applyingPending)
            storeRecord(kFlagPlay, pos, false);
        else
            SyncImpl(false);
    }
}

// The pending command is released after it has been applied, because SyncImpl may read it while
// m_applyingPending is set.
void MMVideoPlayerQtAVView::OnPlayerStarted()
{
    m_mask->setDuration(int(m_player->duration() / m_msPerUnit));
    m_started = true;
    if (!m_pendingSyncCmd)
        return;
    m_applyingPending = true;
    if (const auto* media = dynamic_cast<const MediaSyncCommand*>(m_pendingSyncCmd.get()))
        HandleMediaSyncCmd(media, true);
    m_pendingSyncCmd.reset();
    m_applyingPending = false;
}

void MMVideoPlayerQtAVView::OnPlayerIntervalChanged() {}

void MMVideoPlayerQtAVView::OnPlayerStateChanged(int state)
{
    m_playerState = state;
    switch (state) {
    case MMPlayer::Paused: m_mask->SetState(MMMaskLayer::Paused); break;
    case MMPlayer::Playing: m_mask->SetState(MMMaskLayer::Playing); break;
    case MMPlayer::Stopped:
        // A looping video restarts here, so the mask doesn't turn to finished and no stop record
        // is sent.
        if (m_loop) {
            m_player->play();
            break;
        }
        m_mask->SetState(MMMaskLayer::Finished);
        // Before the sync, which takes the record's position from the mask.
        m_mask->setPosition(0);
        if (isTeacher())
            SyncImpl(true);
        break;
    default: break;
    }
}

void MMVideoPlayerQtAVView::Pause()
{
    VXLOG_TRACE_FUNC();
    // Taken before the pause changes the state; the teacher's Resume relies on it.
    m_playingAtPause = m_playerState == MMPlayer::Playing;
    m_player->pause(true);
    if (isTeacher())
        Sync(kFlagPause, m_mask->position());
}

void MMVideoPlayerQtAVView::Resume()
{
    VXLOG_TRACE_FUNC();
    // The teacher's record holds only what others sent: the teacher goes by its own pause.
    if (isTeacher()) {
        if (!m_playingAtPause)
            return;
        // Cleared so that a second Resume without a new Pause does nothing.
        m_playingAtPause = false;
        m_player->pause(false);
        Sync(kFlagPlay, m_mask->position());
        return;
    }
    // A member continues if the last full command said play, whatever its own state was at the
    // pause.
    if (m_currentCmd.flag & kFlagPlay)
        m_player->pause(false);
}

void MMVideoPlayerQtAVView::OpenFileOnDownloadSucceed(const QString& file_path)
{
    if (file_path.isEmpty())
        return;
    // Unknown until the new file reports a position; followPosition ignores records while it is
    // negative.
    m_positionMs = -1;
    m_player->play(file_path);
}

// Streams the courseware from its original address when no cached file exists. An empty address
// does nothing, and one that isn't a web address is refused, with just its length logged.
void MMVideoPlayerQtAVView::OnCacheMiss()
{
    const QString url = coursewareInfo().original_file_url;
    if (url.isEmpty())
        return;
    if (!isWebAddress(url)) {
        VXLOG_WARNING("media not streamed, not a web address", url.size());
        return;
    }
    m_player->play(url);
}

void MMVideoPlayerQtAVView::OnPlayerError(const QString& text, int code)
{
    VXLOG_WARNING(QStringLiteral("AVPlayer On Error:%1,%2").arg(text).arg(code));
}

void MMVideoPlayerQtAVView::resizeEvent(QResizeEvent* event)
{
    // The mask is sized by hand to cover the view, and raised so that the picture doesn't hide its
    // controls.
    m_mask->resize(event->size());
    m_mask->raise();
    CoursewareBaseWidget::resizeEvent(event);
}

} // namespace VX
