// The class window as a replay: the record file fetched and checked, the player opened and
// driven from its notices and from the mask's controls, and the position kept for next time.

#include "kevrin/classroomwindow/classroomwindow.h"

#include "base/fileutility.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/classroomwindow/replay/replaydownloadfailpanel.h"
#include "kevrin/classroomwindow/replay/replaydownloadpanel.h"
#include "kevrin/classroomwindow/replay/replayfilename.h"
#include "kevrin/classroomwindow/replay/replayrecord.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/http/statistic.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/settings/userconfig.h"

#include <QFile>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMetaObject>
#include <QUrl>
#include <QtConcurrent>

#include <functional>

namespace VX {

namespace {

constexpr int kReplayMode = 1;
// The player's viewer: an observer nobody else is.
constexpr uint32_t kReplayViewerUid = 88888888;
constexpr int kOpenReplayEvent = 10019;
constexpr int kToastMs = 3000;
// These two codes come from this window, not from the downloader; they let a wrong digest and an
// unusable address end in the same failure panel as a network error.
constexpr int kMd5ErrorCode = -1;
constexpr int kUrlErrorCode = -2;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

// The default opener. Without a zone frame it returns null, which openReplayFile treats as a
// failed opening.
OrvixSdk::IReplayPlayer* openWithRoom(OrvixSdk::IZoneFrame* zoneFrame, const OrvixSdk::RoomParam& param)
{
    return zoneFrame ? zoneFrame->OpenReplay(param) : nullptr;
}

// One opener shared by all windows, made on first use.
ClassroomWindow::ReplayOpener& replayOpener()
{
    static ClassroomWindow::ReplayOpener opener = openWithRoom;
    return opener;
}

// The object name marks a running check among the owner's children; dropMd5Checks finds it by that
// name.
const char kMd5CheckName[] = "replayMd5Check";

// Deleting the watcher removes its connection, so the answer never arrives. The hashing itself
// runs on in the pool and its result is thrown away.
void dropMd5Checks(QObject* owner)
{
    for (QObject* old : owner->findChildren<QObject*>(QString::fromLatin1(kMd5CheckName), Qt::FindDirectChildrenOnly))
        delete old;
}

// Hashes the file on the thread pool; `done` runs on the owner's thread with the digest
// (empty when the file cannot be read). One check at a time: a newer one drops the answer of
// an older one, and none arrives once the owner is gone.
void checkMd5OffThread(QObject* owner, const QString& path, std::function<void(const QString&)> done)
{
    dropMd5Checks(owner);
    auto* watcher = new QFutureWatcher<QString>(owner);
    watcher->setObjectName(QString::fromLatin1(kMd5CheckName));
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, owner, [watcher, done = std::move(done)] {
        const QString md5 = watcher->result();
        // Answered: `done` may start the next check, which must not find this one.
        watcher->setObjectName(QString());
        watcher->deleteLater();
        done(md5);
    });
    // The path is captured by value and the worker does not touch the owner, so it may outlast the
    // window.
    watcher->setFuture(QtConcurrent::run([path] { return FileUtility::GetFileMd5(path); }));
}

// Accepts only http and https addresses with a host. An empty text or a file address is refused,
// and the scheme may be in any letter case.
bool isWebUrl(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

void ClassroomWindow::setReplayOpener(ReplayOpener opener)
{
    // An empty opener brings the default back, so the stored function can be called without a
    // test.
    replayOpener() = opener ? std::move(opener) : ReplayOpener(openWithRoom);
}

void ClassroomWindow::setupReplay()
{
    m_replayMask = new MMMaskLayer(false, this);
    m_replayMask->setEndTip(text("IDS_CLASS_REPLAY_OVER"));
    connect(m_replayMask, &MMMaskLayer::signal_play, this, &ClassroomWindow::OnReplayMaskPlayClicked);
    connect(m_replayMask, &MMMaskLayer::signal_pause, this, &ClassroomWindow::OnReplayMaskPauseClicked);
    connect(m_replayMask, &MMMaskLayer::signal_posChanged, this, &ClassroomWindow::OnReplayMaskPosChanged);
    connect(m_replayMask, &MMMaskLayer::sigStageChanged, this,
            [this](MMMaskLayer::PlayStatus status) { onReplayStageChanged(status); });
    // Stays hidden until OnReplayReadNotify says the record has been read.
    m_replayMask->hide();
    m_replayRecord = new ReplayRecord(this);
    // Playing does not depend on the store, so a failure is only logged.
    if (!m_replayRecord->Init())
        VXLOG_WARNING("replay positions are neither read nor kept");
}

// Empty when there is no user configuration or no replay folder; callers must test for that before
// using the path.
QString ClassroomWindow::replayFilePath() const
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user || user->GetReplayDir().isEmpty())
        return QString();
    // The qualifier picks the free function; without it the name would mean this member.
    return VX::replayFilePath(user->GetReplayDir(), m_courseInfo.course_id);
}

// Gives each existing overlay the area below the title bar: with a bar of 40 in a 1000 by 700
// window, that is 1000 by 660 starting at y 40. Called on each resize and after an overlay is
// shown.
void ClassroomWindow::relayoutOverlays()
{
    const int top = m_titleBar ? m_titleBar->height() : 0;
    const QRect area(0, top, width(), height() - top);
    for (QWidget* overlay : {static_cast<QWidget*>(m_downloadPanel), static_cast<QWidget*>(m_downloadFailPanel),
                             static_cast<QWidget*>(m_replayMask)}) {
        if (overlay)
            overlay->setGeometry(area);
    }
}

// ---------------------------------------------------------------------------
// The record file

void ClassroomWindow::enterReplayRoom()
{
    // A local copy is used only if its digest can be compared and agrees. No path, no file or no
    // expected digest leads to a download.
    const QString path = replayFilePath();
    if (path.isEmpty() || !QFile::exists(path) || m_courseInfo.record_md5.isEmpty()) {
        downloadReplayFile(m_courseInfo.recordurl);
        return;
    }
    // A long record takes seconds to hash: never on the GUI thread.
    const QString expected = m_courseInfo.record_md5;
    checkMd5OffThread(this, path, [this, path, expected](const QString& md5) {
        // A file that cannot be read gives an empty digest, which never equals the non-empty
        // expected one, so it is downloaded again.
        if (md5 == expected)
            openReplayFile(path);
        else
            downloadReplayFile(m_courseInfo.recordurl);
    });
}

// Used for the first download and for a retry. Panel and downloader are made once and reused, so
// the signals are not connected twice.
void ClassroomWindow::downloadReplayFile(const QString& url)
{
    // A check still running is about the file this download replaces.
    dropMd5Checks(this);
    if (!m_downloadPanel)
        m_downloadPanel = new ReplayDownloadPanel(this);
    if (!m_replayDownloader) {
        m_replayDownloader = new DownloadHelper(this);
        connect(m_replayDownloader, &DownloadHelper::signal_downloadFileProgress, this,
                &ClassroomWindow::OnDownloadReplayFileProgress);
        connect(m_replayDownloader, &DownloadHelper::signal_downloadFileSucceed, this,
                &ClassroomWindow::OnDownloadReplayFileSucceed);
        connect(m_replayDownloader, &DownloadHelper::signal_downloadFileNetError, this,
                &ClassroomWindow::OnDownloadReplayFileNetError);
    }
    const QString path = replayFilePath();
    if (path.isEmpty() || !isWebUrl(url)) {
        // Only the web is asked for a record; anything else fails like a download, from the loop.
        VXLOG_WARNING("the record cannot be downloaded from there", path.isEmpty());
        // Queued, so that the failure comes after this method has shown the download panel and
        // after OnReDownloadReplayFile has hidden the failure panel. A direct call would have both
        // undone.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                OnDownloadReplayFileNetError(path, kUrlErrorCode, QStringLiteral("record url not supported"));
            },
            Qt::QueuedConnection);
    } else {
        // The earlier copy is the one that was missing or did not pass the check, so it goes
        // before the new one is written.
        QFile::remove(path);
        m_replayDownloader->DownloadFile(url, path);
    }
    m_downloadPanel->setTip(text("IDS_REPLAY_DOWNLOADING"));
    m_downloadPanel->show();
    m_downloadPanel->raise();
    relayoutOverlays();
}

void ClassroomWindow::OnDownloadReplayFileProgress(QString, qlonglong bytes_sents, qlonglong bytes_total)
{
    // A total of 0 would divide by zero, and the panel may already have been deleted.
    if (!m_downloadPanel || bytes_total == 0)
        return;
    // Multiplying first keeps the integer division exact enough: 50 of 200 bytes gives 25, whereas
    // dividing first would give 0.
    m_downloadPanel->setProgress(static_cast<int>(bytes_sents * 100 / bytes_total));
}

void ClassroomWindow::OnDownloadReplayFileSucceed(QString file_path)
{
    const auto open = [this, file_path] {
        openReplayFile(file_path);
        // Tested after the opening, because OnReplayReadNotify deletes the panel and clears the
        // pointer.
        if (m_downloadPanel)
            m_downloadPanel->hide();
    };
    // Without an expected digest there is nothing to compare, so the file is opened as it came.
    if (m_courseInfo.record_md5.isEmpty()) {
        open();
        return;
    }
    const QString expected = m_courseInfo.record_md5;
    checkMd5OffThread(this, file_path, [this, file_path, expected, open](const QString& md5) {
        if (md5 != expected)
            OnDownloadReplayFileNetError(file_path, kMd5ErrorCode, QStringLiteral("md5 not right"));
        else
            open();
    });
}

// The common end of network errors, refused addresses and wrong digests. The failure panel takes
// the place of the download panel and offers a reload.
void ClassroomWindow::OnDownloadReplayFileNetError(QString file_path, int code, QString msg)
{
    VXLOG_WARNING("the record was not downloaded", file_path, code, msg);
    if (!m_downloadFailPanel) {
        m_downloadFailPanel = new ReplayDownloadFailPanel(this);
        connect(m_downloadFailPanel, &ReplayDownloadFailPanel::signal_reload, this,
                &ClassroomWindow::OnReDownloadReplayFile);
    }
    if (m_downloadPanel)
        m_downloadPanel->hide();
    m_downloadFailPanel->show();
    m_downloadFailPanel->raise();
    relayoutOverlays();
}

void ClassroomWindow::OnReDownloadReplayFile()
{
    // Clears the percentage left by the failed attempt before the panel is shown again.
    if (m_downloadPanel)
        m_downloadPanel->setProgress(0);
    downloadReplayFile(m_courseInfo.recordurl);
    if (m_downloadFailPanel)
        m_downloadFailPanel->hide();
    if (m_downloadPanel)
        m_downloadPanel->show();
}

// Opens a record through the current opener, with the room parameters of the course switched to
// replay and to the viewer's uid. The statistics event is posted whether or not the opening
// succeeded.
void ClassroomWindow::openReplayFile(const QString& path)
{
    OrvixSdk::RoomParam param = buildRoomParam(m_courseInfo, QString());
    param.uid = kReplayViewerUid;
    param.replay = true;
    param.replay_file = path.toLocal8Bit().toStdString();
    m_replayPlayer = replayOpener()(m_zoneFrame, param);
    if (!m_replayPlayer) {
        VXLOG_WARNING("the record file was not opened", path);
        m_roomWrapper->LeaveRoom();
        // Set before the closing box, so that a late notice does not start a rebuild.
        m_exiting = true;
        showClosingBox(text("IDS_ENTER_CLASSROOM_FAILED"));
    }
    Statistic::EventData event;
    event.id = kOpenReplayEvent;
    if (UserConfig* user = UserConfig::GetInstance())
        event.uid = user->GetUid();
    Statistic::instance()->PostEvent(event);
}

// ---------------------------------------------------------------------------
// The player's notices

void ClassroomWindow::OnReplayReading(uint process)
{
    VXLOG_DEBUG("ReplayReading: ", process);
    if (m_courseMode != kReplayMode)
        return;
    if (!m_downloadPanel)
        m_downloadPanel = new ReplayDownloadPanel(this);
    // Also when the finished download had hidden it: the reading has its own progress.
    if (m_downloadPanel->isHidden()) {
        m_downloadPanel->show();
        m_downloadPanel->raise();
        relayoutOverlays();
    }
    // The player's figure is divided by ten for the panel: 450 is shown as 45.
    m_downloadPanel->setProgress(static_cast<int>(process / 10));
    m_downloadPanel->setTip(text("IDS_REPLAY_LOADING"));
}

// The record has been read: sets up the mask, removes the download panels and resumes at the
// stored position if there is one. A play record id is then requested for the progress reports.
void ClassroomWindow::OnReplayReadNotify(uint replay_times, qlonglong replay_start_ts)
{
    VXLOG_INFO(QStringLiteral("replay_times=%1").arg(replay_times));
    VXLOG_INFO(QStringLiteral("course_info_.course_time=%1").arg(m_courseInfo.course_time));
    VXLOG_INFO(QStringLiteral("replay_start_ts=%1").arg(replay_start_ts));
    if (!m_replayMask)
        return;
    // The length comes in milliseconds and the mask counts seconds: 3725000 becomes 3725.
    m_replayMask->setDuration(static_cast<int>(replay_times / 1000));
    // The place of the class start within the record: a class that began 600 after the recording
    // gets its mark at 600.
    m_replayMask->setKeyTime(static_cast<int>(m_courseInfo.course_time - replay_start_ts));
    m_replayMask->createKeyTimeLabel();

    delete m_downloadPanel;
    // The pointers must be cleared, since relayoutOverlays and the download handlers test them.
    m_downloadPanel = nullptr;
    delete m_downloadFailPanel;
    m_downloadFailPanel = nullptr;
    m_replayMask->show();
    m_replayMask->raise();
    relayoutOverlays();
    // From now on saveReplayPosition may write; before this, an earlier stored position is left
    // alone.
    m_replayReady = true;

    int start = 0;
    QHash<QString, ReplayRecord::Record> records;
    if (m_replayRecord && m_replayRecord->GetRecords(records)) {
        const auto it = records.constFind(m_courseInfo.course_id);
        // A stored 0 is the beginning, so no seek is needed.
        if (it != records.constEnd() && it->pos != 0) {
            start = it->pos;
            // Read before the mask turns to Loading; onReplaySeekFailed returns to this state.
            const int before = m_replayMask->status();
            m_replayMask->SetState(MMMaskLayer::Loading);
            if (!m_replaySeeking) {
                m_replayStateBeforeSeek = before;
                seekReplay(start);
            }
        }
    }
    // Closing before the first position notice keeps where the replay resumed.
    m_replayPosition = start;

    CreatePlayRecordIdRequest request;
    request.courseId = m_courseInfo.course_id;
    request.playProgress = start;
    m_courseApi->creatPlayRecordId(request);
}

void ClassroomWindow::OnReplayPlaying(uint curr_time)
{
    VXLOG_INFO(QStringLiteral("curr_time=%1").arg(curr_time));
    VXLOG_INFO(QStringLiteral("is_replay_seeking_=%1").arg(m_replaySeeking));
    // During a seek the notices must not move the slider or overwrite the kept position.
    if (m_replaySeeking || !m_replayMask)
        return;
    m_replayPosition = static_cast<int>(curr_time / 1000);
    m_replayMask->setPosition(m_replayPosition);
    reportPlayProgress(true);
}

void ClassroomWindow::OnReplaySeeking(uint process) { VXLOG_INFO(QStringLiteral("process=%1").arg(process)); }

void ClassroomWindow::OnReplaySeekNotify(uint result)
{
    VXLOG_INFO(QStringLiteral("result=%1").arg(result));
    if (!m_replayMask)
        return;
    if (result != 0) {
        onReplaySeekFailed();
        return;
    }
    // The file's events rebuild the members, the tiles and the boards as of the new position.
    PUserManager::getInstance()->uninitialize();
    // Cleared before the rebuild, so that playing notices count again.
    m_replaySeeking = false;
    // Moving away from the end makes the replay unfinished once more, so its position is stored at
    // close instead of deleted.
    m_replayFinished = false;
    runHook(classroomFactories().destroyPeerViewManager);
    if (QWidget* strip = takeCameraView()) {
        // Released later rather than here, since events for the old strip may still be pending.
        strip->deleteLater();
        if (QWidget* fresh = initCameraView())
            setCameraView(fresh);
    }
    if (m_canvasView)
        m_canvasView->reset();
    m_replayMask->setControlsEnabled(true);
    m_replayMask->SetState(MMMaskLayer::Playing);
}

void ClassroomWindow::OnReplayFinishedNotify()
{
    if (!m_replayMask)
        return;
    m_replayMask->SetState(MMMaskLayer::Finished);
    // Makes saveReplayPosition delete the stored position, so the next opening starts from the
    // beginning.
    m_replayFinished = true;
}

void ClassroomWindow::OnReplayMediaUnreadable()
{
    VXLOG_WARNING("the replay plays without its sound and pictures");
    if (m_courseMode == kReplayMode)
        showToastWidget(text("IDS_REPLAY_MEDIA_UNREADABLE"), kToastMs);
}

// Puts controls and mask back as they were before the seek. The mask must exist; the callers have
// checked it.
void ClassroomWindow::onReplaySeekFailed()
{
    VXLOG_WARNING("the replay did not move", m_replayStateBeforeSeek);
    m_replaySeeking = false;
    m_replayMask->setControlsEnabled(true);
    m_replayMask->SetState(static_cast<MMMaskLayer::PlayStatus>(m_replayStateBeforeSeek));
    showToastWidget(text("IDS_REPLAY_SEEK_FAILED"), kToastMs);
}

// ---------------------------------------------------------------------------
// The mask's controls

void ClassroomWindow::seekReplay(int seconds)
{
    if (m_replaySeeking || !m_replayPlayer)
        return;
    // Raised before the call, so that a notice arriving from inside Seek finds it set.
    m_replaySeeking = true;
    // The player takes milliseconds: second 90 is sent as 90000. A non-zero result means refused,
    // and the state is restored right here without waiting for a notice.
    const int result = m_replayPlayer->Seek(static_cast<unsigned int>(seconds) * 1000u);
    if (result != 0) {
        VXLOG_WARNING("the player refused the seek", seconds, result);
        onReplaySeekFailed();
    }
}

void ClassroomWindow::OnReplayMaskPlayClicked() { toggleReplayPlay(); }

void ClassroomWindow::OnReplayMaskPauseClicked() { toggleReplayPlay(); }

void ClassroomWindow::toggleReplayPlay()
{
    if (!m_replayPlayer || !m_replayMask)
        return;
    // The player's own state decides, not the mask's, so play, pause and the space key can share
    // this method. In any other state it does nothing.
    const int state = m_replayPlayer->GetState();
    if (state == OrvixSdk::REPLAY_STATE_PLAYING) {
        m_replayPlayer->Pause();
        if (m_canvasView)
            m_canvasView->Pause();
        // No frames while paused: the tiles keep the picture they stopped at.
        if (PeerViewManager* tiles = PeerViewManager::existingInstance())
            tiles->holdPictures(true);
        m_replayMask->SetState(MMMaskLayer::Paused);
    } else if (state == OrvixSdk::REPLAY_STATE_PAUSED) {
        // The tiles are released before the player resumes, so that the first new frames are not
        // held back.
        if (PeerViewManager* tiles = PeerViewManager::existingInstance())
            tiles->holdPictures(false);
        m_replayPlayer->Resume();
        if (m_canvasView)
            m_canvasView->Resume();
        m_replayMask->SetState(MMMaskLayer::Playing);
    }
}

void ClassroomWindow::OnReplayMaskPosChanged(int pos)
{
    if (!m_replayPlayer || !m_replayMask || pos < 0)
        return;
    const int before = m_replayMask->status();
    m_replayMask->SetState(MMMaskLayer::Loading);
    // Enabled again by the seek notice or by onReplaySeekFailed.
    m_replayMask->setControlsEnabled(false);
    // While a seek is running no second one is sent, and the state remembered for a failure stays
    // the one from before the first.
    if (!m_replaySeeking) {
        m_replayStateBeforeSeek = before;
        seekReplay(pos);
    }
}

void ClassroomWindow::onReplayStageChanged(int status)
{
    VXLOG_INFO(QStringLiteral("status=%1").arg(status));
    if (!m_canvasView) {
        VXLOG_INFO("break on this line");
        return;
    }
    // Only status 0 counts as playing; every other status pauses the canvas.
    m_canvasView->setReplayPause(status != 0);
}

void ClassroomWindow::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat is excluded, because holding the space bar would otherwise toggle again and
    // again.
    if (m_courseMode == kReplayMode && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        toggleReplayPlay();
        event->accept();
        return;
    }
    MovableFramelessDlg::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// Play record and position

void ClassroomWindow::OnCreatePlayRecordIdNetError(int code, QString msg)
{
    // Playing goes on; without an id reportPlayProgress sends nothing.
    VXLOG_WARNING("no play record id", code, msg);
}

void ClassroomWindow::saveReplayPosition()
{
    // A replay never read has no position of its own: an earlier one stays.
    if (!m_replayRecord || !m_replayReady)
        return;
    // A replay watched to its end loses its stored position; otherwise the last known second is
    // kept for next time.
    if (m_replayFinished)
        m_replayRecord->DeleteRecord(m_courseInfo.course_id);
    else
        m_replayRecord->SaveRecord({m_courseInfo.course_id, m_replayPosition});
}

} // namespace VX
