/*
 * Holds one courseware on the class canvas: its content fills a layout without margins, while the
 * board, the tool bar and the download and converting panels lie over it and are placed by hand.
 * Board events from the room go straight to a ready board, or wait in a queue that the board's
 * ready signal empties. A file arrives through the cache solver or the direct download helper, and
 * both paths meet in OnDownloadSucceed, which passes the local path to a virtual opener. Rights,
 * depth and URLs live in m_info, so they can be set before a board exists and are handed over when
 * it is attached.
 */
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "kevrin/common/convertingpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/downloadstatusview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QCursor>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace VX {

namespace {

// The pointer is polled, not tracked by events, so the bar reacts up to 300 ms after the pointer
// enters or leaves the band.
constexpr int kMouseDetectMs = 300;
constexpr int kToolbarFirstHideMs = 3000;
// The tool bar shows while the pointer is this close above it.
constexpr int kToolbarBand = 20;
// Lifts the bar off the bottom edge; resizeEvent subtracts it when it places the bar.
constexpr int kToolbarBottomGap = 10;

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

// Builds the helpers and wires their signals, but fetches nothing: loading begins with startCache,
// DownloadFile or waitForConversion. The status view, the download helper and the solver are
// children of this widget, so Qt deletes them with it.
CoursewareBaseWidget::CoursewareBaseWidget(ClassMode mode, const CoursewareInfo& info, QWidget* parent)
    : QFrame(parent), m_mode(mode), m_info(info)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_downloadStatusView = new DownloadStatusView(this);
    m_downloadStatusView->hide();
    m_downloadHelper = new DownloadHelper(this);
    m_zoneFrame = ZoneFrameWrapper::getInstance()->getZoneFrame();

    // Only the interval is set here. Polling begins when the first hide timer fires, so the bar
    // stays up for its first 3 seconds wherever the pointer is.
    m_mouseDetectTimer.setInterval(kMouseDetectMs);
    m_toolbarHideTimer.setInterval(kToolbarFirstHideMs);
    m_toolbarHideTimer.setSingleShot(true);

    // A zip package of a slide deck is its own package.
    if (m_info.type == CoursewarePpt && m_info.original_file_url.endsWith(QLatin1String("zip"))
        && m_info.zip_file_url.isEmpty())
        m_info.zip_file_url = m_info.original_file_url;
    // The solver copies the record in its constructor and takes a slide deck's address from
    // zip_file_url, so that field has to be filled in before this line. Later changes to m_info do
    // not reach the solver's copy.
    m_cacheSolver = new CoursewareCacheSolver(&m_info, this);
    m_fileName = m_info.file_name;

    connect(&m_toolbarHideTimer, &QTimer::timeout, this, &CoursewareBaseWidget::OnBottombarHideTimer);
    connect(&m_mouseDetectTimer, &QTimer::timeout, this, &CoursewareBaseWidget::OnMouseDetectTimer);
    connect(m_downloadStatusView, &DownloadStatusView::signal_retryClicked, this,
            &CoursewareBaseWidget::OnRetryDownloadClicked);
    connect(m_downloadHelper, &DownloadHelper::signal_downloadFileProgress, this,
            &CoursewareBaseWidget::OnDownloadProgress);
    connect(m_downloadHelper, &DownloadHelper::signal_downloadFileNetError, this,
            &CoursewareBaseWidget::OnDownloadNetError);
    connect(m_downloadHelper, &DownloadHelper::signal_downloadFileSucceed, this,
            &CoursewareBaseWidget::OnDownloadSucceed);
    // The solver's signals end in the same slots as the helper's, so progress and success look
    // alike to the kinds whichever path brought the file.
    connect(m_cacheSolver, &CoursewareCacheSolver::downloadProgressChanged, this,
            &CoursewareBaseWidget::OnDownloadProgress);
    connect(m_cacheSolver, &CoursewareCacheSolver::cacheDownloadFinished, this,
            &CoursewareBaseWidget::OnDownloadSucceed);
    connect(m_cacheSolver, &CoursewareCacheSolver::cacheMiss, this, &CoursewareBaseWidget::OnCacheMiss);
    connect(m_cacheSolver, &CoursewareCacheSolver::downloadStart, this, &CoursewareBaseWidget::showDownloadPanel);

    VXLOG_INFO(QStringLiteral("cw_info_=%1").arg(logValueToString(m_info)));
}

CoursewareBaseWidget::~CoursewareBaseWidget()
{
    m_mouseDetectTimer.stop();
    m_toolbarHideTimer.stop();
    // Events still queued here came while the board was not ready, and they are lost with the
    // view.
    if (!m_pendingBoardCommands.isEmpty())
        VXLOG_WARNING(m_fileName + QStringLiteral(": pending board sync event not processed!!"));
}

// ---------------------------------------------------------------------------
// Rights, state and depth

void CoursewareBaseWidget::setOperable(bool operable)
{
    // Stored even without a board, because setBoardView reads the right from m_info when the board
    // comes later.
    m_info.operable = operable;
    if (m_boardView)
        m_boardView->setOperable(operable);
}

void CoursewareBaseWidget::setPenOperable(bool operable)
{
    m_info.pen_operable = operable;
    if (m_boardView)
        m_boardView->setPenOperable(operable);
}

void CoursewareBaseWidget::applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd)
{
    // The cast gives null for an empty pointer or another kind of command, and the depth then
    // stays as it was.
    if (const auto* state = dynamic_cast<const CWStateSyncCmd*>(cmd.get()))
        m_info.zorder = static_cast<quint16>(state->cw_zorder);
}

void CoursewareBaseWidget::HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    if (const auto* state = dynamic_cast<const CWStateSyncCmd*>(cmd.get()))
        m_info.zorder = static_cast<quint16>(state->cw_zorder);
}

void CoursewareBaseWidget::Sync() {}

// Does nothing when this view already has the highest depth, so repeated clicks neither use up
// depths nor publish state. With a current depth of 7, a view at 7 returns at once, while one at 4
// takes the next depth.
void CoursewareBaseWidget::bringToFront()
{
    if (m_info.zorder >= currentZOrder())
        return;
    // Stored before Sync, so that an override which publishes the state finds the new depth in
    // m_info.
    m_info.zorder = nextZOrder();
    VXLOG_INFO(QStringLiteral("front courseware: id=%1,zorder=%2").arg(m_info.id).arg(m_info.zorder));
    Sync();
}

void CoursewareBaseWidget::UpdateMetaData(const CoursewareInfo& newInfo)
{
    VXLOG_INFO(QStringLiteral("cw_info.file_name=%1").arg(newInfo.file_name));
    // Read before the record is overwritten, since afterwards the old value is gone. Only the step
    // from no converted URL to one calls OnCWConverted; replacing one URL by another merely stores
    // it.
    const bool hadNoConversion = m_info.converted_file_url.isEmpty();
    m_info = newInfo;
    if (hadNoConversion && !newInfo.converted_file_url.isEmpty())
        OnCWConverted(newInfo.converted_file_url);
}

CWMetaSyncCmd CoursewareBaseWidget::buildMetaCommand() const { return metaCommandOf(m_info); }

// Needs only a record, so a meta command can be made for a courseware that has no view. Bookmarks
// keep their order.
CWMetaSyncCmd CoursewareBaseWidget::metaCommandOf(const CoursewareInfo& info)
{
    CWMetaSyncCmd meta;
    meta.to_uid = 0;
    meta.cw_id = info.id;
    meta.cw_zorder = info.zorder;
    meta.cw_type = info.type;
    meta.cw_flags = static_cast<qint32>(info.flags);
    meta.uid = info.uid;
    meta.cw_name = info.file_name;
    meta.cw_netpath = info.net_path;
    meta.cw_ori_url = info.original_file_url;
    meta.cw_conv_url = info.converted_file_url;
    for (const CoursewareBookmark& bookmark : info.bookmark_vec)
        meta.bookmark.append(CWBookmark{bookmark.pos, bookmark.desc});
    return meta;
}

// Clears the room's keys and the board's objects only; the view and its record stay as they are.
void CoursewareBaseWidget::removeSyncState()
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    room->KVDelete(KVKeyPlan::coursewareStateKey(m_info.id));
    room->KVDelete(KVKeyPlan::coursewareMetaKey(m_info.id));
    if (m_boardView)
        m_boardView->handleBoardSyncEvent(BoardSyncRemoveAll, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Board

void CoursewareBaseWidget::setBoardView(BoardView* view)
{
    // A null view just clears the pointer; every use of the board elsewhere checks for that.
    m_boardView = view;
    if (!view)
        return;
    view->setParent(this);
    // Rights and size may have been set before the board existed, so it is brought up to date
    // here.
    view->setOperable(m_info.operable);
    view->setPenOperable(m_info.pen_operable);
    view->setGeometry(rect());
    // From now on, events that came too early are applied as soon as the board reports that it is
    // ready.
    connect(view, &BoardView::ready, this, &CoursewareBaseWidget::processPendingBoardCommands);
}

bool CoursewareBaseWidget::boardReady() const { return m_boardView && m_boardView->isReady(); }

// Expects a board: both callers test boardReady first. Null pointers and commands that are not
// board events are skipped.
void CoursewareBaseWidget::applyBoardEvents(const QVector<std::shared_ptr<BaseCmd>>& cmds)
{
    for (const std::shared_ptr<BaseCmd>& cmd : cmds) {
        if (auto* event = dynamic_cast<BoardSyncEvent*>(cmd.get()))
            m_boardView->handleBoardSyncEvent(BoardSyncApply, 0, event);
    }
}

bool CoursewareBaseWidget::handleStateCommand(const QVector<std::shared_ptr<BaseCmd>>& cmds)
{
    if (!boardReady()) {
        // The stored list replaces what waited before it.
        m_pendingBoardCommands = cmds;
        return false;
    }
    applyBoardEvents(cmds);
    return true;
}

void CoursewareBaseWidget::handleBoardSyncCommand(const std::shared_ptr<BaseCmd>& cmd)
{
    if (!cmd)
        return;
    auto* event = dynamic_cast<BoardSyncEvent*>(cmd.get());
    if (!boardReady()) {
        // Appended behind a stored list that may already wait, so stored events are applied before
        // the later live ones. The type is not tested here; applyBoardEvents drops what is not a
        // board event.
        m_pendingBoardCommands.append(cmd);
        return;
    }
    if (!event)
        return;
    // Marks only events applied on arrival. Those that had to wait reach the board with the flag
    // they came with.
    event->is_live = true;
    m_boardView->handleBoardSyncEvent(BoardSyncApply, 0, event);
}

void CoursewareBaseWidget::processPendingBoardCommands()
{
    if (m_pendingBoardCommands.isEmpty() || !boardReady())
        return;
    // Taken first: applying may queue nothing new, but never twice.
    const QVector<std::shared_ptr<BaseCmd>> pending = std::exchange(m_pendingBoardCommands, {});
    applyBoardEvents(pending);
}

void CoursewareBaseWidget::removeBoardObject(quint16 key)
{
    if (m_boardView)
        m_boardView->handleBoardSyncEvent(BoardSyncRemoveOne, key, nullptr);
}

// Returns -1 when there is no board to take the picture.
int CoursewareBaseWidget::addPicture(const QString& pathOrUrl)
{
    return m_boardView ? m_boardView->addPicture(pathOrUrl) : -1;
}

void CoursewareBaseWidget::addPictureToBoard(const QString& pathOrUrl) { addPicture(pathOrUrl); }

// Judges by type alone, so a true answer does not mean that a board is attached.
bool CoursewareBaseWidget::canAddPicture() const
{
    return m_info.type != CoursewareAudio && m_info.type != CoursewareVideo && m_info.type != CoursewareHtml;
}

void CoursewareBaseWidget::addMediaObject(int type, const QString& url, const QString& name)
{
    if (m_boardView)
        m_boardView->addMediaObject(type, url, name);
    else
        VXLOG_INFO("media not added, the courseware has no board", type);
}

void CoursewareBaseWidget::notifyUploadSucceeded(int id, const QString& url)
{
    if (m_boardView)
        m_boardView->notifyUploadSucceeded(id, url);
}

void CoursewareBaseWidget::DoReplayPause(bool pause)
{
    if (m_boardView)
        m_boardView->DoReplayPause(pause);
    else
        VXLOG_INFO("break on this line");
}

// Passes pen events on to the board and leaves other custom events to QFrame. The type test comes
// first because the static_cast below relies on it.
void CoursewareBaseWidget::customEvent(QEvent* event)
{
    if (event->type() != PenEvent::PenEventType) {
        QFrame::customEvent(event);
        return;
    }
    if (!m_boardView)
        return;
    auto* pen = static_cast<PenEvent*>(event);
    // Events that are not pointer actions go on unchanged; only pointer actions have their
    // coordinates converted.
    if (!pen->isPointerAction()) {
        m_boardView->handlePenEvent(pen);
        return;
    }
    // Each axis has its own conversion from logical units to pixels. The mapped event is a local
    // and ends with this call.
    PenEvent mapped = pen->mapped([](double x) { return logicalToPixelX(x); },
                                  [](double y) { return logicalToPixelY(y); });
    m_boardView->handlePenEvent(&mapped);
}

// ---------------------------------------------------------------------------
// Front and back

void CoursewareBaseWidget::Pause() {}

void CoursewareBaseWidget::Resume() {}

void CoursewareBaseWidget::CloseContext() {}

bool CoursewareBaseWidget::isPlaying() const { return false; }

void CoursewareBaseWidget::OnBringToForeground()
{
    if (!m_boardView)
        return;
    m_boardView->resume();
    // This runs each time the view comes to the front. Without UniqueConnection, a second visit
    // would add a second connection and each snapshot would be uploaded twice.
    connect(m_boardView, &BoardView::snapshotToBeUploaded, this,
            &CoursewareBaseWidget::onBoardViewSnapshotToBeUploaded, Qt::UniqueConnection);
}

void CoursewareBaseWidget::OnBringToBackground()
{
    VXLOG_INFO(QStringLiteral("mode_=%1,board_view_=%2")
                   .arg(static_cast<int>(m_mode))
                   .arg(reinterpret_cast<quintptr>(m_boardView), 0, 16));
    // Only a live class pauses the content here; the board is suspended in both modes.
    if (m_mode == ClassModeLive)
        Pause();
    if (m_boardView)
        m_boardView->suspend();
}

void CoursewareBaseWidget::onBoardViewSnapshotToBeUploaded(int id, QString icon)
{
    // The window is looked up when the signal arrives, and a snapshot that finds no window or no
    // canvas is dropped.
    ClassroomWindowAccess* window = currentClassroomWindow();
    if (window && window->canvasWidget())
        window->uploadSnapshot(id, m_info.id, icon);
}

// ---------------------------------------------------------------------------
// Content, tool bar, layout

void CoursewareBaseWidget::setContentWidget(QWidget* widget)
{
    // Adding the widget to the layout also makes it a child of this view.
    m_contentWidget = widget;
    if (widget)
        m_layout->addWidget(widget);
}

void CoursewareBaseWidget::setToolbar(QWidget* bar)
{
    // Held in a QPointer, so a bar deleted elsewhere reads as null in the timer slots and in
    // resizeEvent.
    m_toolbar = bar;
    if (!bar)
        return;
    // In a replay neither timer is started here, so no polling brings the hidden bar back.
    if (m_mode == ClassModeLive)
        m_toolbarHideTimer.start();
    else
        bar->hide();
}

// Ends the first showing and hands the bar over to polling, which from then on shows or hides it
// by pointer position.
void CoursewareBaseWidget::OnBottombarHideTimer()
{
    if (m_toolbar)
        m_toolbar->hide();
    m_mouseDetectTimer.start();
}

void CoursewareBaseWidget::OnMouseDetectTimer()
{
    // While the download panel is up, the bar is left as it is, so it is not raised over the
    // panel.
    if (!m_toolbar || m_downloadStatusView->isVisible())
        return;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    const int barHeight = m_toolbar->height();
    // Measured up from the bottom edge: in a view 600 high with a bar 40 high the band covers rows
    // 540 to 599, and the bar itself starts at row 550. It spans the full width, not just the
    // bar's.
    const QRect band(0, height() - barHeight - kToolbarBand, width(), barHeight + kToolbarBand);
    if (band.contains(pointer)) {
        // Asks for the bar's own hidden flag. isVisible would also be false while a parent is
        // hidden, and the bar would then be raised and shown again on each tick.
        if (m_toolbar->isHidden()) {
            m_toolbar->raise();
            m_toolbar->show();
        }
    } else if (!m_toolbar->isHidden()) {
        m_toolbar->hide();
    }
}

void CoursewareBaseWidget::setCanvasSize(const QSize& size)
{
    setGeometry(0, 0, size.width(), size.height());
    // A board of stacked pages lays out its scene on its own resize: one page of scene
    // would leave it nothing to scroll.
    if (m_boardView && m_boardView->pageCount() == 0)
        m_boardView->setSceneSize(size);
}

void CoursewareBaseWidget::resizeEvent(QResizeEvent* event)
{
    // The overlays are not in the layout, so each has to follow the new size here.
    m_downloadStatusView->setGeometry(rect());
    if (m_boardView) {
        m_boardView->move(0, 0);
        m_boardView->resize(size());
    }
    if (m_toolbar) {
        // Raised above the board, then centred: in a view of 800 by 600, a bar of 300 by 40 goes
        // to x = 250, y = 550.
        m_toolbar->raise();
        m_toolbar->move((width() - m_toolbar->width()) / 2, height() - m_toolbar->height() - kToolbarBottomGap);
    }
    if (m_convertingPanel)
        m_convertingPanel->resize(size());
    QFrame::resizeEvent(event);
}

void CoursewareBaseWidget::mousePressEvent(QMouseEvent* event)
{
    // Takes the keyboard focus along with the depth, so keys go to the courseware that was
    // clicked.
    setFocus(Qt::OtherFocusReason);
    bringToFront();
    QFrame::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// Files

void CoursewareBaseWidget::startCache() { m_cacheSolver->start(); }

void CoursewareBaseWidget::reloadCache() { startCache(); }

void CoursewareBaseWidget::showDownloadPanel()
{
    // Starts from zero progress and status 0, so nothing from an earlier attempt stays on the
    // panel.
    m_downloadStatusView->setGeometry(rect());
    m_downloadStatusView->setFileName(m_fileName);
    m_downloadStatusView->setProgress(0, 0);
    m_downloadStatusView->setStatus(0);
    m_downloadStatusView->raise();
    m_downloadStatusView->show();
}

// Goes past the cache solver and uses the helper directly.
void CoursewareBaseWidget::DownloadFile(const QString& url)
{
    VXLOG_INFO(QStringLiteral("file_url=%1").arg(url));
    if (!UserConfig::GetInstance())
        return;
    // Kept before the address is checked, because a retry starts again from this URL.
    m_downloadUrl = url;
    // Opened before the check as well, so that a refused address can show status 2 on it.
    showDownloadPanel();
    const QUrl address(url, QUrl::TolerantMode);
    const QString name = UserConfig::CacheFileName(address);
    if (!isWebAddress(address) || name.isEmpty()) {
        VXLOG_WARNING("courseware file not downloaded, not a web address with a file name", url.size());
        m_downloadStatusView->setStatus(2);
        return;
    }
    m_downloadHelper->DownloadFile(address.toString(QUrl::FullyEncoded),
                                   UserConfig::GetInstance()->GetCoursewareDir() + name);
}

void CoursewareBaseWidget::OnRetryDownloadClicked() { DownloadFile(m_downloadUrl); }

void CoursewareBaseWidget::OnDownloadProgress(QString file_path, qlonglong bytes_sent, qlonglong bytes_total)
{
    Q_UNUSED(file_path);
    m_downloadStatusView->setProgress(bytes_sent, bytes_total);
}

void CoursewareBaseWidget::OnDownloadNetError(QString file_path, int code, QString msg)
{
    VXLOG_INFO(QStringLiteral("file_path=%1,code=%2,msg=%3").arg(file_path).arg(code).arg(msg));
    // The panel stays open with its failed status, which leaves the retry signal within reach.
    m_downloadStatusView->setStatus(2);
}

// Also reached for a file that was already cached, when the panel was never shown; hiding it again
// does no harm.
void CoursewareBaseWidget::OnDownloadSucceed(QString file_path)
{
    VXLOG_INFO(QStringLiteral("file_path=%1").arg(file_path));
    m_downloadStatusView->setStatus(1);
    m_downloadStatusView->hide();
    OpenFileOnDownloadSucceed(file_path);
}

void CoursewareBaseWidget::OnCacheMiss() {}

void CoursewareBaseWidget::OpenFileOnDownloadSucceed(const QString& path) { Q_UNUSED(path); }

// ---------------------------------------------------------------------------
// Conversion

void CoursewareBaseWidget::OnCWConverted(const QString& url)
{
    m_info.converted_file_url = url;
    if (m_convertingPanel)
        m_convertingPanel->hide();
}

void CoursewareBaseWidget::waitForConversion()
{
    // A new panel each time, so a failed state from an earlier wait is gone. Deleting null is
    // allowed on the first call.
    delete m_convertingPanel;
    m_convertingPanel = new ConvertingPanel(this);
    m_convertingPanel->resize(size());
    m_convertingPanel->raise();
    m_convertingPanel->show();

    // Created once and kept. A new listener or new connections on each wait would report one
    // conversion several times.
    if (!m_fileStatusListener) {
        m_fileStatusListener = new CoursewareFileStatusListener(this);
        connect(m_fileStatusListener, &CoursewareFileStatusListener::fileTransSucceed, this,
                &CoursewareBaseWidget::onFileConverted);
        connect(m_fileStatusListener, &CoursewareFileStatusListener::fileTransFailed, this, [this] {
            if (m_convertingPanel)
                m_convertingPanel->setState(2);
        });
    }
    // The teacher owns the file and asks for it; the others learn of it from the room.
    if (ZoneFrameWrapper::getInstance()->IsLocalTeacher())
        m_fileStatusListener->attemptFetchFileStatus();
    else
        m_fileStatusListener->start(true);
}

void CoursewareBaseWidget::onFileConverted(const FileStatusInfo& status)
{
    // Reports about other files are ignored; net_path is what ties a report to this courseware.
    if (status.filePath != m_info.net_path)
        return;
    // Both URLs are stored before the virtual OnCWConverted runs, so an override can already read
    // the zip address too.
    m_info.converted_file_url = status.transUrl;
    m_info.zip_file_url = status.transZipUrl;
    if (m_convertingPanel)
        m_convertingPanel->hide();
    OnCWConverted(status.transUrl);
    // Built after the URLs are stored, so the record written to the room can carry the converted
    // address.
    const CWMetaSyncCmd meta = buildMetaCommand();
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareMetaKey(m_info.id), &meta);
}

} // namespace VX
