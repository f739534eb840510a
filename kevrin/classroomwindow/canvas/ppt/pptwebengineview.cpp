/*
 * Shows a slide deck in a web page and keeps it at the same position as the room. Messages from
 * the page become signals, whose queued handlers update the reported position, the toolbar and the
 * board. Moves from the toolbar, mouse, keys or room records become a command that m_running
 * carries through, and Sync publishes the result when the move asked for it. Records and clicks
 * that arrive before the page's loading end are kept for later. Zip packages skip the commands:
 * they move by clicks and publish on the trigger key.
 */
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/classroomwindow/canvas/base/webenginejscontext.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptrunningcommand.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineswitcher.h"
#include "kevrin/classroomwindow/canvas/ppt/webenginescriptrunner.h"
#include "kevrin/common/convertingpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/downloadstatusview.h"
#include "kevrin/classroomwindow/canvas/toolbar/loadfailpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineSettings>

#include <cmath>

namespace VX {

namespace {

// One missing half is enough to make a position unusable: slide 3 with step -1 counts as unknown.
bool isValidPosition(const PPTSyncCommand& cmd) { return cmd.slide != -1 && cmd.step != -1; }

bool mayStartMedia(uint uid)
{
    OrvixSdk::UserInfo info;
    // A sender whose user info cannot be found is refused, like one who is neither teacher nor
    // assistant.
    if (!ZoneFrameWrapper::getInstance()->GetUserInfo(uid, &info))
        return false;
    return info.identity == OrvixSdk::IDENTITY_TEACHER || info.identity == OrvixSdk::IDENTITY_ASSISTANT;
}

} // namespace

PPTWebEngineView::PPTWebEngineView(ClassMode mode, const CoursewareInfo& info, QWidget* parent)
    : CoursewareBaseWidget(mode, info, parent), m_factory(this)
{
    m_isPackage = coursewareInfo().original_file_url.endsWith(QLatin1String("zip"));
    m_running = new PPTRunningCommand(this);
    connect(m_running, &PPTRunningCommand::finished, this, &PPTWebEngineView::onScriptCommandFinished);
    connect(m_running, &PPTRunningCommand::expired, this, &PPTWebEngineView::onCommandExpired);

    cacheSolver()->setDownloadEnabled(true);

    m_contentFrame = new QFrame(this);
    const QSharedPointer<PCourse> course = PCourseManager::getInstance()->getCurrentCourse();
    m_contentFrame->setObjectName(course && course->getInfo().board ? QStringLiteral("PPTWebEngineViewContentFrameBlack")
                                                                    : QStringLiteral("PPTWebEngineViewContentFrame"));
    setContentWidget(m_contentFrame);

    m_toolbar = new PageToolbarView(this);
    setToolbar(m_toolbar);
    m_contentFrame->installEventFilter(this);

    m_context = new WebEngineJsContext(this);
    // Channel and context belong to the view, not to the page: createWebView hands the same
    // channel to whichever page it makes.
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("context"), m_context);

    m_board = new LayerBoardView(this);
    setBoardView(m_board);
    m_board->setParent(m_contentFrame);
    m_board->setBoardId(static_cast<quint16>(coursewareId()));
    // setParent() hides a widget, so the board has to be shown again after it moved into the
    // content frame.
    m_board->show();
    connect(m_board, &LayerBoardView::sigPreClicked, m_toolbar, &PageToolbarView::OnPreClicked);
    connect(m_board, &LayerBoardView::sigNextClicked, m_toolbar, &PageToolbarView::OnNextClicked);

    // Takes mouse and keys for pages that do not handle their own clicks. It stays hidden until
    // OnPPTInitInfo learns that the page is one of those; its events are read in eventFilter.
    m_inputLayer = new QWidget(m_contentFrame);
    m_inputLayer->setFocusPolicy(Qt::StrongFocus);
    m_inputLayer->setAttribute(Qt::WA_TranslucentBackground);
    m_inputLayer->hide();
    m_inputLayer->installEventFilter(this);

    // Queued connections copy their arguments into an event, which needs the types registered
    // before the first emit.
    qRegisterMetaType<PPTInitInfo>("PPTInitInfo");
    qRegisterMetaType<PPTProgressInfo>("PPTProgressInfo");

    m_recovery = new PPTWebEngineRecoveryHelper(this);
    m_switcher = new PPTWebEngineSwitcher(this);

    connect(m_toolbar, &PageToolbarView::currentPageChanged, this, &PPTWebEngineView::OnPageChanged);
    connect(m_context, &WebEngineJsContext::recvdMsg, this, &PPTWebEngineView::OnRecvJSMsg);
    // Queued, so the handlers run after OnRecvJSMsg has returned. The switcher and the recovery
    // helper connect directly to the loading end instead, so they see it before OnPPTLoadingEnd
    // does.
    connect(this, &PPTWebEngineView::signal_pptInitInfo, this, &PPTWebEngineView::OnPPTInitInfo, Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptLoadingEnd, this, &PPTWebEngineView::OnPPTLoadingEnd,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptPlayingStart, this, &PPTWebEngineView::OnPPTPlayingStart,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptPlayingEnd, this, &PPTWebEngineView::OnPPTPlayingEnd,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptMediaState, this, &PPTWebEngineView::OnPPTMediaState,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptTriggerEvent, this, &PPTWebEngineView::OnPPTTriggerEvent,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptProgressInfo, this, &PPTWebEngineView::OnPPTProgressInfo,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptH5TriggerEvent, this, &PPTWebEngineView::OnPPTH5TriggerEvent,
            Qt::QueuedConnection);

    // Comes last because it reaches the toolbar, which has to exist by then.
    setOperable(coursewareInfo().operable);
}

// No request interceptor is ever installed on the profile, so there is none to remove here.
PPTWebEngineView::~PPTWebEngineView()
{
    // The page goes while the view's members still exist: destroyWebView uses the runner and the
    // web view pointer, which are gone by the time the base destructor deletes the children.
    m_switcher->switchOut();
    m_queuedClicks.clear();
    m_clickCounts.clear();
}

// Largest rectangle of the slide's proportions that fits the frame, centred. A 1000x600 frame with
// 16:9 gives a fitted width of 1066, more than 1000, so the height becomes 562 and the top 19. A
// 1600x600 frame gives width 1066 at left 267. Unknown sizes count as 16:9.
QRect PPTWebEngineView::pageRect(const QSize& frame, int width, int height)
{
    if (width <= 0 || height <= 0) {
        width = 16;
        height = 9;
    }
    const qint64 w = frame.width();
    const qint64 h = frame.height();
    const qint64 fittedWidth = width * h / height;
    const qint64 fittedHeight = height * w / width;
    if (w < fittedWidth)
        return QRect(0, int((h - fittedHeight) / 2), int(w), int(fittedHeight));
    if (h < fittedHeight)
        return QRect(int((w - fittedWidth) / 2), 0, int(fittedWidth), int(h));
    return QRect(0, 0, int(w), int(h));
}

// ---------------------------------------------------------------------------
// Web view and content

void PPTWebEngineView::createWebView()
{
    m_webView = new CustomWebEngineView(m_contentFrame);
    m_webView->page()->setWebChannel(m_channel);
    m_pageRunner = std::make_unique<WebEngineScriptRunner>(m_webView->page());
    m_recovery->watch(m_webView);
    connect(m_webView, &QWebEngineView::titleChanged, this, &PPTWebEngineView::OnTitleChange);
    connect(m_webView, &QWebEngineView::loadFinished, this, &PPTWebEngineView::OnLoadFinished);
    connect(m_webView, &CustomWebEngineView::signal_contexMenuEvent, this,
            &PPTWebEngineView::OnWebViewContextMenuEvent);
    QWebEngineSettings* settings = m_webView->page()->settings();
    // Lets setMediaState start playback from a script, with no click by the local user.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    m_webView->show();
    // A new child widget lies on top of its siblings, so the layers that belong above the page are
    // raised again, the load-fail panel last.
    m_inputLayer->raise();
    m_board->raise();
    if (m_loadFailPanel)
        m_loadFailPanel->raise();
}

void PPTWebEngineView::destroyWebView()
{
    // The runner was built on this page, so it goes before the page is deleted.
    m_pageRunner.reset();
    delete m_webView.data();
    m_webView = nullptr;
}

void PPTWebEngineView::openContent()
{
    // Without a converted address the deck waits for conversion; with a zip address it goes
    // through the cache; otherwise the page is loaded from the network.
    const CoursewareInfo info = coursewareInfo();
    // A zip package plays from its package; it needs no converted address.
    if (info.converted_file_url.isEmpty() && !m_isPackage) {
        if (convertingPanel())
            convertingPanel()->show();
        else
            waitForConversion();
    } else if (!info.zip_file_url.isEmpty()) {
        startCache();
    } else {
        loadNetworkUrl(info.converted_file_url);
    }
}

void PPTWebEngineView::OpenFileOnDownloadSucceed(const QString& file_path)
{
    VXLOG_INFO(QStringLiteral("file_path=%1").arg(file_path));
    // With no page yet the folder is not used directly: switchIn makes the page and goes through
    // openContent again.
    if (m_switcher->isSwitchInState())
        loadLocalHtml(file_path);
    else
        m_switcher->switchIn();
}

void PPTWebEngineView::loadLocalHtml(const QString& folder)
{
    const QString htmlPath = folder + QDir::separator() + QStringLiteral("index.html");
    VXLOG_INFO(QStringLiteral("htmlPath=%1").arg(htmlPath));
    if (!m_webView)
        return;
    // The page gets an address from the package handler rather than the file path; htmlPath serves
    // the log alone.
    const QUrl url = PackageSchemeHandler::instance()->indexUrl(folder);
    VXLOG_INFO(QStringLiteral("web view load url,path=%1,url=%2").arg(htmlPath, url.toString()));
    // load() only starts the loading. Its outcome comes later, to OnLoadFinished.
    m_webView->load(url);
    VXLOG_INFO("load finished");
    m_webView->setEnabled(coursewareInfo().operable);
}

void PPTWebEngineView::loadNetworkUrl(const QString& url)
{
    if (!m_webView)
        return;
    const QString converted = coursewareInfo().converted_file_url;
    VXLOG_INFO(QStringLiteral("web view load url,url=%1,converted_file_url=%2").arg(url, converted));
    const QUrl address(converted);
    // Addresses come from other members' records: only web pages are opened.
    if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")) {
        VXLOG_WARNING(QStringLiteral("not a web address, not loaded: %1").arg(converted));
        showLoadFailPanel();
        return;
    }
    m_webView->load(address);
}

void PPTWebEngineView::OnCacheMiss()
{
    // A visible status view also keeps OnBringToForeground from making the page, so hiding it
    // opens that way again.
    if (downloadStatusView() && downloadStatusView()->isVisible())
        downloadStatusView()->hide();
    if (m_switcher->isSwitchInState())
        loadNetworkUrl(coursewareInfo().converted_file_url);
}

void PPTWebEngineView::OnCWConverted(const QString& url)
{
    CoursewareBaseWidget::OnCWConverted(url);
    cacheSolver()->reset(info());
}

void PPTWebEngineView::OnBringToForeground()
{
    CoursewareBaseWidget::OnBringToForeground();
    // The page is made when the deck first comes to the front. While a download is showing this
    // waits, and OpenFileOnDownloadSucceed makes the page instead.
    if (!m_switcher->isSwitchInState() && !(downloadStatusView() && downloadStatusView()->isVisible()))
        m_switcher->switchIn();
}

void PPTWebEngineView::OnBringToBackground()
{
    CoursewareBaseWidget::OnBringToBackground();
    // The page itself is kept, so coming back to the front needs no new load; only its media is
    // stopped.
    stopMediaAndSync();
}

void PPTWebEngineView::OnTitleChange(QString title) { Q_UNUSED(title); }

void PPTWebEngineView::OnLoadFinished(bool succeed)
{
    if (!m_webView) {
        VXLOG_INFO("web_view_ is null");
        return;
    }
    // Success alone does not make the deck ready: that takes the page's own loading-end message,
    // handled in OnPPTLoadingEnd.
    if (succeed)
        return;
    VXLOG_INFO("OnLoadFinished failed");
    showLoadFailPanel();
}

void PPTWebEngineView::showLoadFailPanel()
{
    // Made on first use and kept. Later size changes reach it through eventFilter.
    if (!m_loadFailPanel) {
        m_loadFailPanel = new LoadFailPanel(m_contentFrame);
        m_loadFailPanel->resize(m_contentFrame->size());
        // A reload that cannot start shows the panel again at once.
        connect(m_loadFailPanel, &LoadFailPanel::signal_reload, this, [this] {
            // Hidden before the load, because loadNetworkUrl may show the panel again before it
            // returns, and hiding it afterwards would lose that.
            m_loadFailPanel->hide();
            loadNetworkUrl(coursewareInfo().converted_file_url);
        });
    }
    m_loadFailPanel->raise();
    m_loadFailPanel->show();
}

void PPTWebEngineView::layoutPage()
{
    const QRect page = pageRect(m_contentFrame->size(), m_initInfo.width, m_initInfo.height);
    if (m_webView)
        m_webView->setGeometry(page);
    // The input layer covers exactly the slide, so a click in the bars beside it does not step the
    // deck.
    m_inputLayer->setGeometry(page);
}

void PPTWebEngineView::setOperable(bool operable)
{
    m_toolbar->setEnabled(operable);
    // A page that leaves clicks to the input layer stays as OnPPTInitInfo set it, disabled, even
    // when the deck becomes operable.
    if (m_webView && (m_initInfo.event_trigger || m_isPackage))
        m_webView->setEnabled(operable);
    CoursewareBaseWidget::setOperable(operable);
}

CWMetaSyncCmd PPTWebEngineView::buildMetaCommand() const
{
    CWMetaSyncCmd meta = CoursewareBaseWidget::buildMetaCommand();
    meta.cw_package_url = coursewareInfo().zip_file_url;
    return meta;
}

// ---------------------------------------------------------------------------
// Page messages

void PPTWebEngineView::OnRecvJSMsg(QString msg)
{
    VXLOG_INFO(QStringLiteral("msg=%1").arg(msg));
    PPTPageMessage m;
    if (!parsePPTPageMessage(msg, &m))
        return;
    // Types 1, 3, 8, 9 and 12 to 15 have handlers in this class; the others are only announced to
    // whoever connects. A type 14 message with slide 3 and step 2, for instance, reaches
    // OnPPTProgressInfo as 3, 2.
    switch (m.type) {
    case 1: emit signal_pptInitInfo(m.init); break;
    case 2: emit signal_pptLoadingStart(); break;
    case 3: emit signal_pptLoadingEnd(); break;
    case 4: emit signal_pptSlideChange(m.slide); break;
    case 5: emit signal_pptMoveToNextAnim(m.step); break;
    case 6: emit signal_pptMoveToPreAnim(m.step); break;
    case 7: emit signal_pptProgressChange(); break;
    case 8: emit signal_pptPlayingStart(); break;
    case 9: emit signal_pptPlayingEnd(); break;
    case 10: emit signal_pptSlideEnd(m.slide, m.pres_end); break;
    case 11: emit signal_pptSlideOutlineLoad(); break;
    case 12: emit signal_pptMediaState(m.id, m.is_play, m.pos); break;
    case 13: emit signal_pptTriggerEvent(m.trigger_id); break;
    case 14: emit signal_pptProgressInfo(m.slide, m.step, m.report_progress); break;
    case 15: emit signal_pptH5TriggerEvent(m.slide, m.xpath); break;
    default: break;
    }
}

void PPTWebEngineView::OnPPTInitInfo(PPTInitInfo init_info)
{
    // The message was queued, so the page may have been switched out before it is handled.
    if (!m_switcher->isSwitchInState())
        return;
    VXLOG_INFO("OnPPTInitInfo");
    // The count comes from the page and sets both the size of the list and the number of scripts
    // below, so it is bounded first; a negative count becomes 0.
    init_info.total_slides = qBound(0, init_info.total_slides, kMaxPPTSlides);
    m_initInfo = init_info;
    // The version decides how the factory moves the deck, so it is set before the position can be
    // restored.
    m_factory.setVersion(init_info.version);
    m_toolbar->setPageCount(init_info.total_slides);
    m_toolbar->setCurrentPage(1);
    m_board->setPageCount(init_info.total_slides);
    if (init_info.event_trigger) {
        if (m_webView)
            m_webView->setEnabled(coursewareInfo().operable);
    } else {
        // The page does not take clicks itself: the input layer catches them, the board lies above
        // it, and the page is disabled so that it cannot take the focus or a click.
        m_inputLayer->show();
        m_inputLayer->raise();
        m_board->show();
        m_board->raise();
        if (m_webView)
            m_webView->setEnabled(false);
    }
    // Answers land at their slide's place, whatever order they come in; one that comes after
    // the view is gone is dropped.
    m_clickCounts = QVector<int>(init_info.total_slides, -1);
    QPointer<PPTWebEngineView> self(this);
    // Slides count from 1 and entries from 0, so slide 3 is stored at index 2. The size is tested
    // again when the answer comes, since a later init message may have made the list shorter.
    for (int slide = 1; slide <= init_info.total_slides && m_webView; ++slide) {
        runPageScript(PPTPageCall::clickCount(slide), [self, slide](const QVariant& result) {
            if (self && slide <= self->m_clickCounts.size())
                self->m_clickCounts[slide - 1] = result.toInt();
        });
    }
    // Only now is the slide's real size known, so the page is fitted again.
    layoutPage();
}

bool PPTWebEngineView::clickCount(int slide, int* count) const
{
    // An entry of -1 means no answer yet. On false, count is left untouched, so callers have to
    // test the result before using it.
    if (slide < 1 || slide > m_clickCounts.size() || m_clickCounts.at(slide - 1) < 0)
        return false;
    *count = m_clickCounts.at(slide - 1);
    return true;
}

void PPTWebEngineView::OnPPTLoadingEnd()
{
    VXLOG_INFO("OnPPTLoadingEnd");
    // From here on HandleSyncCmd applies positions instead of storing them, and
    // handleH5TriggerCommand runs clicks instead of queueing them.
    m_pageReady = true;
    if (!m_webView)
        return;
    // The queue is emptied before the clicks run, so none runs twice. They run in order of
    // arrival, and the toolbar ends on the slide of the last one.
    const QList<PPTH5TriggerSyncCommand> queued = m_queuedClicks;
    m_queuedClicks.clear();
    for (const PPTH5TriggerSyncCommand& click : queued) {
        runPageScript(PPTPageCall::activeClick(click.slide, click.xpath));
        m_toolbar->setCurrentPage(click.slide);
    }
}

// While this is set, eventFilter takes no step from the input layer.
void PPTWebEngineView::OnPPTPlayingStart() { m_playing = true; }

void PPTWebEngineView::OnPPTPlayingEnd() { m_playing = false; }

void PPTWebEngineView::OnPPTProgressInfo(int slide, int step, bool report_progress)
{
    VXLOG_INFO(QStringLiteral("slide=%1,step=%2,report_progress=%3,ppt_toolbar_=%4")
                   .arg(slide)
                   .arg(step)
                   .arg(report_progress)
                   .arg(m_toolbar->currentPage()));
    m_toolbar->setCurrentPage(slide);
    // A repeated position changes nothing in the room or on the board, but still goes to the
    // running command below.
    if (slide != m_progress.slide || step != m_progress.step) {
        m_progress.slide = slide;
        m_progress.step = step;
        m_progress.report_progress = report_progress;
        // The restore has arrived. Clearing the flag before the next test lets this same report
        // update the board.
        if (m_restoring && slide == m_restoreTarget.slide && step == m_restoreTarget.step) {
            m_restoring = false;
            m_restoreTarget = PPTSyncCommand();
        }
        if (!m_restoring) {
            // While a command runs, publishing is left to onScriptCommandFinished, so positions
            // passed on the way are not sent.
            if (!m_running->isRunning() && coursewareInfo().operable && report_progress)
                Sync();
            m_toolbar->setCurrentPage(slide);
            // The board counts pages from 0: slide 5 is its page 4.
            m_board->setCurrentPage(slide - 1);
        }
    }
    // Stays last: the command may finish on this report and call Sync, which reads m_progress.
    // Finishing earlier would also make isRunning() false above and could publish the position
    // twice.
    m_running->onProgress(slide, step, report_progress);
}

// ---------------------------------------------------------------------------
// Room state

void PPTWebEngineView::Sync()
{
    PPTSyncCommand cmd;
    cmd.to_uid = 0;
    cmd.cw_id = coursewareId();
    cmd.cw_zorder = zOrder();
    // During a restore the page's own position is only passing, so the target goes out in its
    // place.
    if (m_restoring) {
        if (isValidPosition(m_restoreTarget)) {
            cmd.slide = m_restoreTarget.slide;
            cmd.step = m_restoreTarget.step;
        }
    } else {
        cmd.slide = m_progress.slide;
        cmd.step = m_progress.step;
    }
    // An unknown position never overwrites the room's: the last valid one known goes out
    // again with the new depth. Knowing none (a package, whose page travels on the trigger
    // key, or a deck not loaded yet), the record still carries the depth, with the unknown
    // position every receiver skips, so that a tab switch is always followed.
    if (!isValidPosition(cmd)) {
        const PPTSyncCommand& known = isValidPosition(m_lastReceived) ? m_lastReceived : m_lastBeforeReady;
        cmd.slide = known.slide;
        cmd.step = known.step;
        if (!isValidPosition(cmd))
            VXLOG_INFO("no valid position known: the depth goes out alone");
    }
    VXLOG_INFO(QStringLiteral("ppt_sync_cmd.slide=%1,ppt_sync_cmd.step=%2").arg(cmd.slide).arg(cmd.step));
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareStateKey(coursewareId()), &cmd);
    // positionToRestore asks this record first, and passes over it if its position is unknown.
    m_lastSent = cmd;
}

void PPTWebEngineView::HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    const auto* ppt = dynamic_cast<const PPTSyncCommand*>(cmd.get());
    if (!m_pageReady) {
        // A record that only moves the deck to the front keeps the place it waits for.
        if (ppt && (isValidPosition(*ppt) || !isValidPosition(m_lastBeforeReady))) {
            // Two copies with different lives: the target is cleared once the deck arrives, while
            // m_lastBeforeReady stays available to positionToRestore and Sync. With slide 5, step
            // 1 waiting, a record of -1, -1 changes neither.
            m_restoreTarget = *ppt;
            m_lastBeforeReady = *ppt;
        }
    } else if (ppt) {
        HandlePPTSyncCmd(ppt);
    }
    CoursewareBaseWidget::HandleSyncCmd(cmd);
}

void PPTWebEngineView::HandlePPTSyncCmd(const PPTSyncCommand* cmd)
{
    VXLOG_INFO(QStringLiteral("ppt_sync_cmd->slide=%1,ppt_sync_cmd->step=%2").arg(cmd->slide).arg(cmd->step));
    if (cmd->slide == -1 || cmd->step == -1)
        return;
    // Sync repeats a known position when only the depth changed, so an equal record must not move
    // the deck again. Packages are exempt, and click again even for the same slide.
    if (!m_isPackage && isValidPosition(m_lastReceived) && m_lastReceived.slide == cmd->slide
        && m_lastReceived.step == cmd->step) {
        m_toolbar->setCurrentPage(cmd->slide);
        return;
    }
    VXLOG_INFO(QStringLiteral("PPTWebEngineView::HandlePPTSyncCmd received cmd on switch out state:"
                              "m_switcher->isSwitchInState()=%1")
                   .arg(m_switcher->isSwitchInState()));
    // Stored before the move: while switched out gotoSlideStep does nothing, and positionToRestore
    // can still return this record.
    m_lastReceived = *cmd;
    // Passing false keeps a received position from being sent back to the room when the command
    // finishes.
    gotoSlideStep(cmd->slide, cmd->step, false);
    m_toolbar->setCurrentPage(cmd->slide);
}

void PPTWebEngineView::applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd)
{
    if (const auto* ppt = dynamic_cast<const PPTSyncCommand*>(cmd.get())) {
        m_restoreTarget = *ppt;
        m_lastBeforeReady = *ppt;
        // Slide 1, step 0 is where a fresh deck stands, so it needs no jump. A page that is not
        // ready keeps the record for the switch-in.
        if (m_pageReady && isValidPosition(m_restoreTarget)
            && !(m_restoreTarget.slide == 1 && m_restoreTarget.step == 0)) {
            // Set before the jump, so no report on the way is published. It ends when the target
            // is reported or the command expires.
            m_restoring = true;
            runScriptCommand(PPTScriptCommandFactory::Jump, false, m_restoreTarget.slide, m_restoreTarget.step);
        }
    }
    CoursewareBaseWidget::applyStateZOrder(cmd);
}

PPTSyncCommand PPTWebEngineView::positionToRestore() const
{
    // The position this client published last comes first, then the last one received, then the
    // one stored before the page was ready. With -1, -1 sent and 7, 2 received, the result is 7,
    // 2.
    for (const PPTSyncCommand* cmd : {&m_lastSent, &m_lastReceived, &m_lastBeforeReady}) {
        if (isValidPosition(*cmd))
            return *cmd;
    }
    return PPTSyncCommand();
}

// ---------------------------------------------------------------------------
// Step commands

ScriptRunner* PPTWebEngineView::scriptRunner()
{
    // An override, when set, takes precedence over the runner of the current page.
    return m_runnerOverride ? m_runnerOverride : m_pageRunner.get();
}

void PPTWebEngineView::runPageScript(const QString& script, const std::function<void(const QVariant&)>& callback)
{
    // Without a page the script is dropped and the callback never runs, even when an override is
    // set.
    if (!m_webView || !scriptRunner())
        return;
    scriptRunner()->runScript(script, callback);
}

void PPTWebEngineView::packageClick(int slide)
{
    // Clicks the slide with no element path, then publishes the same slide on the trigger key, so
    // a package needs neither m_running nor Sync.
    runPageScript(PPTPageCall::activeClick(slide, QString()));
    OnPPTH5TriggerEvent(slide, QString());
}

void PPTWebEngineView::startCommand(PPTScriptCommand* command, bool publishAfter)
{
    // The factory had no command to give. Returning before the supersede calls leaves a waiting
    // restore in force.
    if (!command)
        return;
    command->setPublishAfter(publishAfter);
    // This move is newer than a restore still waiting for its timer, so both waiting jumps are
    // dropped. A restore passes here too, but its timer has already fired, so it does not cancel
    // itself.
    m_switcher->supersede();
    m_recovery->supersede();
    m_running->start(command, m_webView ? scriptRunner() : nullptr);
}

void PPTWebEngineView::runScriptCommand(int type, bool publishAfter, int slide, int step)
{
    if (!m_switcher->isSwitchInState())
        return;
    // Packages are addressed by slide alone, so type, step and publishAfter are not used for them.
    if (m_isPackage)
        return packageClick(slide);
    startCommand(m_factory.createCommand(type, slide, step, this), publishAfter);
}

void PPTWebEngineView::gotoSlideStep(int slide, int step, bool publishAfter)
{
    if (!m_switcher->isSwitchInState())
        return;
    if (m_isPackage)
        return packageClick(slide);
    // Unlike runScriptCommand, the caller names only the target; the factory picks the kind of
    // command from it and the page version.
    startCommand(m_factory.createGotoCommand(slide, step, this), publishAfter);
}

void PPTWebEngineView::onScriptCommandFinished(bool publishAfter)
{
    // publishAfter is the value given to startCommand: true for local steps, false for received
    // positions. During a restore nothing goes out.
    if (!m_restoring && coursewareInfo().operable && publishAfter)
        Sync();
    VXLOG_INFO(QStringLiteral("ppt_progress_info_.slide=%1,ppt_progress_info_.step=%2")
                   .arg(m_progress.slide)
                   .arg(m_progress.step));
}

void PPTWebEngineView::onCommandExpired()
{
    // A restore jump that never arrives must not keep the deck from publishing.
    if (m_restoring) {
        // Flag and target are cleared together, so Sync goes back to the page's reported position.
        m_restoring = false;
        m_restoreTarget = PPTSyncCommand();
    }
}

void PPTWebEngineView::OnWebViewContextMenuEvent()
{
    // A right click on the page steps back. At slide 1, step 0 there is nothing before it, while
    // slide 1, step 1 still has a step to undo.
    if (m_progress.slide > 0 && !(m_progress.slide == 1 && m_progress.step == 0))
        previousClick();
}

void PPTWebEngineView::OnPageChanged(int page)
{
    // A jump goes to step 0, so jumping to the slide already shown would rewind its animations.
    if (page == m_progress.slide)
        return;
    // The inner maximum keeps the bounds in order while the deck has no slides: page 12 of 10
    // becomes 10, and with a total of 0 the result is 1.
    page = qBound(1, page, qMax(1, m_initInfo.total_slides));
    runScriptCommand(PPTScriptCommandFactory::Jump, true, page, 0);
}

void PPTWebEngineView::nextClick()
{
    const int s = m_progress.slide;
    int clicks = 0;
    // Without the click count it cannot be told whether the next click is another step or the next
    // slide, so nothing moves.
    if (s < 1 || !clickCount(s, &clicks))
        return;
    // On slide 3 with two clicks, the steps go 0, 1, 2 and then to slide 4, step 0.
    if (m_progress.step == clicks)
        gotoSlideStep(s + 1, 0, true);
    else
        gotoSlideStep(s, m_progress.step + 1, true);
}

// A step back names no target, hence -1, -1. If the factory returns null for want of a click
// count, startCommand leaves the deck where it is.
void PPTWebEngineView::previousClick() { runScriptCommand(PPTScriptCommandFactory::Previous, true, -1, -1); }

bool PPTWebEngineView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_contentFrame && event->type() == QEvent::Resize) {
        layoutPage();
        if (m_loadFailPanel)
            m_loadFailPanel->resize(m_contentFrame->size());
    } else if (watched == m_inputLayer && coursewareInfo().operable && !m_playing) {
        // Steps are taken on release, and only while the deck is operable and no animation is
        // playing.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                nextClick();
            else if (mouse->button() == Qt::RightButton)
                previousClick();
        } else if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A held key sends repeated releases; without this test it would run through the deck.
            if (!key->isAutoRepeat()) {
                if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down || key->key() == Qt::Key_Return)
                    nextClick();
                else if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up)
                    previousClick();
            }
        }
    }
    // Nothing is swallowed here: the base sees the events that were used for a step as well.
    return CoursewareBaseWidget::eventFilter(watched, event);
}

void PPTWebEngineView::mousePressEvent(QMouseEvent* event)
{
    // Key events reach eventFilter only while the input layer has the focus, so a click on the
    // view gives it back.
    m_inputLayer->setFocus(Qt::OtherFocusReason);
    CoursewareBaseWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// Triggers and media

void PPTWebEngineView::OnPPTMediaState(QString id, bool is_play, double pos)
{
    VXLOG_INFO(QStringLiteral("id=%1,is_play=%2,pos=%3").arg(id).arg(is_play).arg(pos));
    sendMediaState(id, is_play, pos);
}

void PPTWebEngineView::sendMediaState(const QString& id, bool is_play, double pos_seconds)
{
    // Media that starts or stops because of a restore jump is not news for the room, and only the
    // teacher's client reports media.
    if (m_restoring || !ZoneFrameWrapper::getInstance()->IsLocalTeacher())
        return;
    PPTTriggerSyncCommand cmd;
    cmd.to_uid = 0;
    cmd.cw_id = coursewareId();
    cmd.element_id = id;
    // These are the bits handleTriggerCommand reads: 1 plays and 2 stops.
    cmd.flag = is_play ? 1 : 2;
    // Truncated towards zero, within the field.
    const double ms = std::isfinite(pos_seconds) ? pos_seconds * 1000.0 : 0.0;
    // The page reports seconds and the field holds milliseconds: 1.2345 s becomes 1234. The range
    // is tested first because converting an out-of-range double to an integer is undefined; NaN
    // and infinity were already turned into 0.
    cmd.value = ms >= 2147483647.0 ? 2147483647 : ms <= -2147483648.0 ? -2147483647 - 1 : static_cast<qint32>(ms);
    // Remembered so that stopMediaAndSync knows which element to stop.
    m_lastMediaCmd = cmd;
    ZoneFrameWrapper::getInstance()->SendCtrlMsg(0, 0, &cmd);
}

void PPTWebEngineView::OnPPTTriggerEvent(int trigger_id)
{
    PPTTriggerSyncCommand cmd;
    cmd.to_uid = 0;
    cmd.cw_id = coursewareId();
    // With flag 4 the value is a trigger id, not a time, so the command is not kept as the last
    // media command.
    cmd.flag = 4;
    cmd.value = trigger_id;
    ZoneFrameWrapper::getInstance()->SendCtrlMsg(0, 0, &cmd);
    VXLOG_INFO(QStringLiteral("trigger_id=%1").arg(trigger_id));
}

void PPTWebEngineView::OnPPTH5TriggerEvent(int slide, QString xpath)
{
    m_toolbar->setCurrentPage(slide);
    PPTH5TriggerSyncCommand cmd;
    cmd.to_uid = 0;
    cmd.cw_id = coursewareId();
    cmd.cw_zorder = zOrder();
    cmd.xpath = xpath;
    cmd.slide = slide;
    // The key is the same for all decks, so the record's cw_id tells which one was clicked.
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::kSlideTriggerKey, &cmd);
}

void PPTWebEngineView::setMediaState(const QString& id, bool is_play, double position_ms)
{
    runPageScript(PPTPageCall::setMediaState(id, is_play, position_ms));
}

void PPTWebEngineView::handleTriggerCommand(const PPTTriggerSyncCommand& cmd, uint senderUid)
{
    // The sender's role decides about the two media bits only; the trigger bit is handled on its
    // own below. A flag of 5 from a student loses its play part and still runs the trigger.
    if ((cmd.flag & 3) && !mayStartMedia(senderUid)) {
        VXLOG_INFO(QStringLiteral("media bits of a trigger command dropped: sender=%1,flag=%2")
                       .arg(senderUid)
                       .arg(cmd.flag));
    } else {
        // Stop comes before play, so a command with both bits, flag 3, ends with the element
        // playing.
        if (cmd.flag & 2) {
            setMediaState(cmd.element_id, false, cmd.value);
            m_lastMediaCmd = cmd;
        }
        if (cmd.flag & 1) {
            setMediaState(cmd.element_id, true, cmd.value);
            m_lastMediaCmd = cmd;
        }
    }
    if ((cmd.flag & 4) && m_webView)
        runPageScript(PPTPageCall::runTrigger(cmd.value));
}

void PPTWebEngineView::handleH5TriggerCommand(const PPTH5TriggerSyncCommand& cmd)
{
    if (!m_webView)
        return;
    const uint local = localUserInfo().uid;
    // A to_uid of 0 addresses everyone; any other value has to be the local user.
    if (cmd.to_uid != 0 && cmd.to_uid != local)
        return;
    if (m_pageReady) {
        runPageScript(PPTPageCall::activeClick(cmd.slide, cmd.xpath));
        m_toolbar->setCurrentPage(cmd.slide);
    } else {
        // OnPPTLoadingEnd plays these back in the order they came.
        m_queuedClicks.append(cmd);
    }
}

void PPTWebEngineView::stopMediaAndSync()
{
    // A copy, because sendMediaState below overwrites m_lastMediaCmd.
    const PPTTriggerSyncCommand last = m_lastMediaCmd;
    // Nothing to stop until a media command has named an element of a deck.
    if (!(last.cw_id > 0 && last.flag != 0 && !last.element_id.isEmpty()))
        return;
    VXLOG_INFO("stopMediaAndSync");
    setMediaState(last.element_id, false, last.value);
    // The stored value is in milliseconds, as setMediaState takes it, while sendMediaState expects
    // seconds.
    if (!m_restoring && ZoneFrameWrapper::getInstance()->IsLocalTeacher())
        sendMediaState(last.element_id, false, last.value / 1000);
}

} // namespace VX
