// A client in a process of its own for the multi-client class tests: it signs in to the
// local service with the client's login helper, enters the course's class through the
// classroom launcher and window, and prints "members <uid,uid,...>" (then "identity <teacher|
// assistant|student|observer>", its own) once the member list
// holds every uid it waits for. With --close-web it then opens and closes a web courseware.
// With --board-tab it opens the main board tab and prints "board <page height>", then
// "operable" once it may scroll it and "position <pixels>" whenever the board scrolls.
// With --deck it opens the demo slide deck of the local service as the deck view of the program
// and prints "deck ready" once its page is ready and "slide <slide> <step>" at every position
// the page reports.
// With --pdf it opens the demo PDF as a tab and prints "pdf <page height>" once its board is
// ready, then "pdfpos <page> <offset in pixels>" whenever it scrolls. The command "video" opens
// the demo video as a tab, streamed; it prints "videostate <0 stopped|1 playing|2 paused>" and
// "videopos <second>" as the player goes.
// With --webcw the web courseware is the program's own view.
// It prints "tab <kind> <name>" for each courseware that opens and "closed <id>" for each
// that closes; for the web courseware "webcw <uid> <role> <token yes|no> <courseid>" once its
// page is ready (the items of the address the page was loaded with), "zorder <depth>" as its
// depth changes, and "jumped <pages> <page>" / "endjumped" as its board is laid over the page
// and taken away; "box" when a message box asks (then "boxtext <its text, lines joined by |>"
// whenever its text changes), "boardfile <strokes>" when the front board's undo history changes.
//
// With --tabs it prints the "tab" and "closed" lines as with --webcw, for every courseware
// the canvas holds, opened here or received through the room.
//
// "board" and "pdf" lines come again whenever the page height changes.
// Commands on stdin, one a line: "scroll <pixels>", "authorize <uid>", "size <w> <h>"
// (the window resized), "grab <file>" (answered by
// "grabbed <file>"), "grab-reconnecting <uid> <file>" (the window saved at the first look that
// finds the tile of uid saying it reconnects, answered the same), "screen-grab <file>" (the window as the display shows it, web views and
// all; answered by "screengrabbed <file>"), "deck-next" (the deck tool bar's next button), "deck-key right|left" (a key
// on the deck), "deck-trigger <id>" (the page's own trigger), "deck-calls" (answered by "calls
// <JSON list>" of the page's calls), "pdfpage <1-based page>" (the page bar), "pdfscroll
// <pixels>", "video", "playpause", "seek <second>", "boardvideo-play" (the play button of the
// video card on the front board, answered by "boardvideo played" or "boardvideo none"),
// "boardvideo" (answered by "boardvideo card <0|1> engine <player state|-1> at <ms> lit <percent
// of the player window's picture not dark> now <ms since 1970>"; from then on each report of the
// card's creator on where its player stands gives "boardfollow <second> at <ms> engine <player
// state|-1> now <ms since 1970> seekable <0|1>", this member's player once its board handled the
// report), "quit". With --webcw: "picker" (the tab
// bar's add button), "cloud <folder> <name>" (the folder listed, then the file's row clicked),
// "extensions" (the picker's extension tab; answered by "extensions ready" once the source
// page is ready), "pick <i>" (the source page's i-th web courseware), "page <script>" (run on
// the web courseware's page, as its buttons do), "front <id>" (the courseware's tab clicked),
// "box-ok" (the message box's confirm button). "open <file name> <net path>" opens a file of the
// service's demo courseware folder as a file picked in class (answered by "opened" or
// "failed open").
//
// Class tools: it prints "tools <state>" whenever the open tools change ("dice:<face>",
// "race:<page>:<answered>/<total>:<winner name, blanks as _>", "timer:<seconds>:<status>", blank-separated)
// and "alert on" / "alert off" for the timer's alert. Commands: "tool <1|2|5>" (the tool box
// opens a tool), "dice-click", "race-click" (the race's button), "timer-set <seconds>",
// "timer-start", "timer-restart" (the timer's buttons), "tool-close <id>" (a tool's close
// button).
//
// The reward flow's lines and commands ("score ...", "banner ...", "score-...") are listed in
// classclientscore.h; screen sharing's ("share ...", "share-...") in classclientscreenshare.h.
//
// With --tabs, "tabid <id> <name>" follows each "tab" line, and the commands "opentab <file
// name> <net path>" (a file of the demo courseware folder as a tab of its own, audio and video
// included) and "webtab <file name> <title>" (a page of that folder as the web courseware) open
// coursewares as the canvas does for the room, answered by "opened <file name>". "tab-next <id>"
// presses the page bar's ">" of a deck or package tab, of a PDF tab or of the board; "tab-title <id>" is
// answered by "tabtitle <id> <heading>" with the heading its page shows. "tab-play <id>" presses
// a media tab's play/pause button, "tab-start <id>" only when the media does not play, "tab-pause
// <id>" only when it plays; "tab-strip <id>" is answered by "tabstrip <id> <1 while its control
// strip shows>", "tab-player <id>" is answered by "tabplayer <id> <0 stopped|1 playing|2
// paused>".
//
// Pictures: "screenshot-picture <w> <h> <#rrggbb>" hands the canvas a picture of one colour as
// the screenshot tool does (onto the front board, uploaded into the drive's screenshot folder);
// "board-pictures" is answered by "boardpictures <pictures on the front board> <with pixels>".
// "sheet-geom" is answered by "sheetgeom <x>,<y>,<w>,<h>", the answer sheet's board in the window;
// "sheet-draw <x> <y>" draws a stroke with the mouse on the sheet's board from that point.
//
// With the contest's result card it prints "pkresult <labels>" and "pkcard <x>,<y>,<w>,<h>", the
// card's rectangle in the class window.
//
// "rebuild shown" and "rebuild none" tell when the class window's rebuild mask (the room
// connection was lost and the class is being entered again) comes and goes.
//
// "canvas-quiet" is answered by "canvasquiet toasts <n> bar <0|1>": the toasts the class window
// shows and whether the front courseware's page bar shows.
//
// "chrome-geom" is answered by "chromegeom students:<x>,<y>,<w>,<h> pen:... device:... contest:..."
// with the title bar's icons and the contest button in the class window's coordinates.
//
// Where the tiles lie on the canvas ("place ...", "canvas-drag ...") and raised hands ("hands ...",
// "hand-...") are listed in classclienttiles.h; replays ("replay ...", "replay-...", "ink ...",
// "write", "forge-ink") in classclientreplay.h; sound and pictures ("media-...", the tile line's level meter)
// in classclientmedia.h; the schedule's pages ("schedule ...", --schedule) and the device notice
// ("devicenotice ...") in classclientnotices.h.
//
// With --link it prints the lines of a class across a lost room link (rights, chats, board,
// toasts, board tool), listed with their commands in classclientlink.h.
//
// With --push it prints "forced logout" when the push channel says the account signed in
// elsewhere, "forcebox <text>" for the message box the class window then shows, and "class
// closed for forced logout" once that window closed for it; "forcebox-ok" confirms that box.
// With --no-class it only signs in
// (the push channel too, with --push, and the schedule's pages with --schedule) and enters no class.
//
// Arguments: phone password course-id uid,uid,... [--close-web] [--board-tab] [--deck] [--pdf] [--webcw]
// [--tabs] [--push] [--replay] [--media-log] [--no-class] [--link]
// The service's address comes as VX_SERVER_OVERRIDE, as for the client program.

#include "classclientlink.h"
#include "classclientmedia.h"
#include "classclientnotices.h"
#include "classclientreplay.h"
#include "classclientscore.h"
#include "classclientscreenshare.h"
#include "classclienttiles.h"

#include "base/locale.h"
#include "base/mediaplayeroutput.h"
#include "base/widgets/toastwidget.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/camera/praise/peerpraiseview.h"
#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/boardcwview.h"
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include <QLabel>
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/classroomwindow/gadget/pk/pkobject.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/classroomwindow/canvas/gadgets/dicegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/gadgets/racegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/mm/mmplayer.h"
#include "kevrin/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarview.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/new/boardmultimedialayer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerrenderer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"
#include "kevrin/classroomwindow/canvas/pdf/pdfview.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "base/logfront.h"
#include "base/widgets/custommsgbox.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabview.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "kevrin/classroomwindow/coursewaresource/h5operablecourseware.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/common/batchrenderer.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "base/tlsexit.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/playeraudiosink.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <unistd.h>

namespace {

// Grows with the sanitizers' slowdown, as the tests' waits do.
constexpr int kGiveUpMs = 120000 * VX_TEST_TIME_FACTOR;
constexpr int kSettleBeforeQuitMs = 300;

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The log's records, each after the machine's time in milliseconds, go to "classclient.log" in
// the home: a test reads the member's own account of what its parts did from there.
void logToHome(int, const char* line)
{
    static auto* lock = new std::mutex;
    static FILE* file = std::fopen((qgetenv("HOME") + "/classclient.log").constData(), "a");
    if (!file || !line)
        return;
    const std::lock_guard<std::mutex> guard(*lock);
    std::fprintf(file, "%lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), line);
    std::fflush(file);
}

// The open class tools, as the test reads them.
QString toolsState()
{
    VX::GadgetsManager* tools = VX::GadgetsManager::getInstance();
    QStringList parts;
    if (VX::GadgetsView* dice = tools->gadget(VX::DiceGadgetId)) {
        QObject* content = dice->findQmlItem(QStringLiteral("main"));
        parts << QStringLiteral("dice:%1").arg(content ? content->property("face").toInt() : 0);
    }
    if (auto* race = qobject_cast<VX::RaceGadgetsView*>(tools->gadget(VX::RaceGadgetId))) {
        QObject* root = race->rootObject();
        parts << QStringLiteral("race:%1:%2/%3:%4")
                     .arg(race->currentPage())
                     .arg(root->property("$raceCurrentPeople").toInt())
                     .arg(root->property("$raceTotalPeople").toInt())
                     .arg(root->property("$raceWinnerName").toString().replace(QLatin1Char(' '), QLatin1Char('_')));
    }
    if (auto* timer = qobject_cast<VX::TimerGadgetsView*>(tools->gadget(VX::TimerGadgetId)))
        parts << QStringLiteral("timer:%1:%2").arg(timer->currentTime()).arg(timer->clockStatus());
    return parts.join(QLatin1Char(' '));
}

QList<uint> memberUids()
{
    QList<uint> uids;
    for (const auto& user : PUserManager::getInstance()->getUserList())
        uids << user->getInfo().uid;
    std::sort(uids.begin(), uids.end());
    return uids;
}

QString joined(const QList<uint>& uids)
{
    QStringList parts;
    for (uint uid : uids)
        parts << QString::number(uid);
    return parts.join(QLatin1Char(','));
}

} // namespace

// A member's tile as one line: on stage, a picture shown, microphone, praises, on the board,
// the blocks its level meter draws, its avatar shown, its reconnecting note shown, its pen.
QString tileState(VX::PeerView* tile)
{
    const QSharedPointer<PUser> user = tile->userPointer();
    VX::VideoDisplayGDIWidget* video = tile->videoWidget();
    const bool picture = video && video->isVisible() && !video->frameSize().isEmpty();
    return QStringLiteral("stage %1 picture %2 mic %3 praise %4 mode %5 meter %6 avatar %7 reconnecting %8 pen %9")
        .arg(user && user->isOnStage() ? 1 : 0)
        .arg(picture ? 1 : 0)
        .arg(user && user->isMicOn() ? 1 : 0)
        .arg(tile->praiseView() ? tile->praiseView()->shownPraiseCount() : 0)
        .arg(int(tile->GetMode()))
        .arg(ClassClientMedia::meterBlocks(tile))
        .arg(tile->isAvatarShown() ? 1 : 0)
        .arg(tile->isReconnectingShown() ? 1 : 0)
        .arg(user && user->isPenEnabled() ? 1 : 0);
}

// What the answer card of this client shows, as one line.
// The contest as this client shows it: "none", "closed", "hidden", or "panel <red>:<blue>
// rows <red rows>/<blue rows> team <badge name or none>".
// The praise ranking window: none, shown or hidden.
QString rankingState(VX::CanvasView* canvas)
{
    QWidget* ranking = canvas->praiseRanking();
    return !ranking ? QStringLiteral("none") : ranking->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden");
}

QString contestState(VX::CanvasView* canvas)
{
    VX::PKObject* pk = canvas->pkObject();
    if (!pk)
        return QStringLiteral("none");
    if (!pk->isActive())
        return QStringLiteral("closed");
    VX::PKMainWidget* panel = pk->widget();
    if (!panel || !panel->isVisible())
        return QStringLiteral("hidden");
    VX::PKProgressWidget* strip = panel->progress();
    QLabel* badge = nullptr;
    for (QLabel* label : canvas->findChildren<QLabel*>()) {
        if (label->isVisible() && label->objectName().endsWith(QLatin1String("TeamLabel")))
            badge = label;
    }
    return QStringLiteral("panel %1:%2 rows %3/%4 team %5")
        .arg(strip->redScoreLabel()->text(), strip->blueScoreLabel()->text())
        .arg(strip->redTable() ? strip->redTable()->model()->rowCount() : -1)
        .arg(strip->blueTable() ? strip->blueTable()->model()->rowCount() : -1)
        .arg(badge ? badge->objectName() : QStringLiteral("none"));
}

// The answer sheet: "none" or "role <r> action <a> page <p> shown <board page> ink <items>".
QString sheetState(VX::CanvasView* canvas)
{
    VX::AnswerSheetView* sheet = canvas->answerSheet();
    if (!sheet)
        return QStringLiteral("none");
    VX::AnswerSheetBoardView* board = sheet->board();
    return QStringLiteral("role %1 action %2 page %3 shown %4 ink %5")
        .arg(sheet->role())
        .arg(sheet->action())
        .arg(sheet->page())
        .arg(board ? board->currentPage() : -1)
        .arg(board && board->scene() ? board->scene()->items().size() : -1);
}

QString answerCardState(VX::AnswerCard* card)
{
    if (auto* teacher = qobject_cast<VX::AnswerCardTeacher*>(card)) {
        if (VX::AnswerStatisticsWidget* stats = teacher->statisticsWidget()) {
            const VX::AnswerStatisticsContentWidget* first = stats->content(0);
            return QStringLiteral("stats %1 %2")
                .arg(first ? first->summary()->answeredLabel()->text() : QString(),
                     stats->restartButton()->isVisibleTo(stats) ? QStringLiteral("ended") : QStringLiteral("running"));
        }
        return teacher->settingWidget() ? QStringLiteral("setting") : QStringLiteral("none");
    }
    if (auto* student = qobject_cast<VX::AnswerCardStudent*>(card)) {
        if (VX::AnswerChoiceWidget* choice = student->choiceWidget())
            return QStringLiteral("choice %1").arg(choice->pages()->currentIndex());
        if (VX::AnswerResultWidget* result = student->resultWidget()) {
            QStringList marks;
            for (int i = 0; i < result->marks().size(); ++i)
                marks << result->marks().value(i)->objectName().section(QLatin1Char('_'), 1);
            return QStringLiteral("result %1|%2|%3")
                .arg(VX::AnswerResultWidget::columnTexts(result->mineColumn()).join(QLatin1Char(',')),
                     VX::AnswerResultWidget::columnTexts(result->rightColumn()).join(QLatin1Char(',')),
                     marks.join(QLatin1Char(',')));
        }
        return QStringLiteral("none");
    }
    return QStringLiteral("absent");
}

// Poses a quiz in the open setting window: topics as "ABCD:B".
bool poseQuiz(VX::AnswerCard* card, const QStringList& topics)
{
    auto* teacher = qobject_cast<VX::AnswerCardTeacher*>(card);
    VX::AnswerSettingWidget* setting = teacher ? teacher->settingWidget() : nullptr;
    if (!setting || topics.isEmpty())
        return false;
    for (int i = 1; i < topics.size(); ++i)
        setting->addButton()->click();
    for (int i = 0; i < topics.size(); ++i) {
        const QString options = topics[i].section(QLatin1Char(':'), 0, 0);
        const QString right = topics[i].section(QLatin1Char(':'), 1, 1);
        VX::AnswerOptionSettingWidget* page = setting->page(i);
        while (page->optionCount() < options.size())
            page->addButton()->click();
        while (page->optionCount() > options.size())
            page->onCloseBtnClicked();
        for (VX::AnswerOptionBtn* button : page->optionButtons()) {
            if (right.contains(button->letter()))
                button->click();
        }
    }
    if (!setting->startButton()->isEnabled())
        return false;
    setting->startButton()->click();
    return true;
}

int main(int argc, char** argv)
{
    // As the program: OpenSSL's state outlives the threads still running at exit.
    VX::keepTlsStateUntilExit();
    // As the program: the players' sound goes to the sound server or nowhere, and their outputs
    // are chosen before any thread reads the environment.
    VX::keepPlayersOnSoundServer();
    VX::MediaPlayerOutput::chooseOutputs();
    // The web engine as the program sets it up.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Offscreen the web engine needs the software scene graph.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    VX::PackageSchemeHandler::registerScheme();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
    VX::setLogSink(&logToHome);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        say(QStringLiteral("usage: classclient phone password course-id uid,uid,... [--close-web]"));
        return 2;
    }
    const QString phone = args.at(1);
    const QString password = args.at(2);
    const QString courseId = args.at(3);
    QSet<uint> awaited;
    for (const QString& uid : args.at(4).split(QLatin1Char(','), Qt::SkipEmptyParts))
        awaited.insert(uid.toUInt());
    const bool closeWeb = args.contains(QStringLiteral("--close-web"));
    const bool boardTab = args.contains(QStringLiteral("--board-tab"));
    const bool deckTab = args.contains(QStringLiteral("--deck"));
    const bool pdfTab = args.contains(QStringLiteral("--pdf"));
    const bool webcw = args.contains(QStringLiteral("--webcw"));
    const bool tabs = args.contains(QStringLiteral("--tabs"));
    const bool push = args.contains(QStringLiteral("--push"));
    const bool replay = args.contains(QStringLiteral("--replay"));
    const bool noClass = args.contains(QStringLiteral("--no-class"));
    const bool schedule = args.contains(QStringLiteral("--schedule"));
    const bool link = args.contains(QStringLiteral("--link"));
    if (args.contains(QStringLiteral("--media-log")))
        ClassClientMedia::forwardMediaLog();
    const QString demoFiles = QStringLiteral("http://%1/courseware/").arg(QString::fromLocal8Bit(qgetenv("VX_SERVER_OVERRIDE")));

    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));
    VX::GlobalNetworkManager::instance()->startThread();
    if (!VX::ZoneFrameWrapper::getInstance()->Init()) {
        say(QStringLiteral("room library not initialised"));
        return 3;
    }
    // The class parts as the program registers them; without --webcw the web courseware stands
    // in as a bare view.
    VX::registerClassroomParts();
    // No sound card here: the alert is reported instead of played.
    VX::TimerGadgetsView::setAlertPlayer([](VX::TimerGadgetsView*, bool play) {
        say(play ? QStringLiteral("alert on") : QStringLiteral("alert off"));
    });
    if (!webcw) {
        VX::classroomFactories().coursewareViews.insert(
            VX::CoursewareHtml, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                return new VX::CoursewareBaseWidget(mode, info, parent);
            });
    }

    // The class window goes while the event loop still runs, as when a class is left in the
    // program: its web pages' engine finishes their teardown on this loop, which ends a moment
    // later. Web pages destroyed after the loop has ended can hang or break the engine's own
    // shutdown.
    auto leaveAndQuit = [] {
        if (VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow())
            window->deleteLater();
        QTimer::singleShot(kSettleBeforeQuitMs, qApp, &QCoreApplication::quit);
    };
    int exitCode = 0;
    auto fail = [&exitCode, &leaveAndQuit](const QString& why) {
        say(QStringLiteral("failed ") + why);
        exitCode = 4;
        leaveAndQuit();
    };

    VX::ClassroomLauncher launcher;
    QObject::connect(&launcher, &VX::ClassroomLauncher::enterRoomRejected,
                     [&fail](const QString& detail) { fail(QStringLiteral("room refused: ") + detail); });
    QObject::connect(&launcher, &VX::ClassroomLauncher::fetchCourseInfoNetError,
                     [&fail] { fail(QStringLiteral("course not fetched")); });

    if (push) {
        QObject::connect(VX::WebSocketJobDispatcher::instance(), &VX::WebSocketJobDispatcher::forceLogoutNotify, qApp,
                         [] {
                             say(QStringLiteral("forced logout"));
                             // The class window's box comes up on the same turn of the loop.
                             QTimer::singleShot(0, qApp, [] {
                                 for (QWidget* top : QApplication::topLevelWidgets()) {
                                     for (auto* box : top->findChildren<VX::CustomMsgBox*>()) {
                                         if (box->isVisible())
                                             say(QStringLiteral("forcebox ") + box->contentLabel()->text());
                                     }
                                 }
                             });
                         });
        QObject::connect(VX::ClassroomWindowNotifier::getInstance(), &VX::ClassroomWindowNotifier::closeForforceLogout,
                         qApp, [] { say(QStringLiteral("class closed for forced logout")); });
    }

    VX::LoginHttpHelper login;
    QObject::connect(&login, &VX::LoginHttpHelper::signal_loginResponse, [&](const VX::LoginResponse& answer) {
        if (answer.code != 0 || !VX::UserConfig::InitFromLogin(answer))
            return fail(QStringLiteral("sign-in refused"));
        say(QStringLiteral("signed in %1").arg(answer.uid));
        if (push)
            ClassClientScore::connectPush();
        if (schedule)
            ClassClientNotices::openSchedule();
        if (noClass)
            return;
        if (replay)
            ClassClientReplay::launch(&launcher, courseId, fail);
        else if (launcher.launchById(courseId) != VX::ClassroomLauncher::LaunchSent)
            fail(QStringLiteral("launch not sent"));
    });
    QObject::connect(&login, &VX::LoginHttpHelper::signal_loginNetworkError,
                     [&fail](int code, const QString&) { fail(QStringLiteral("sign-in failed %1").arg(code)); });
    login.Login(VX::LoginData(phone, password, false));

    // The room's signals come from the room library's threads; the glue below runs on the GUI
    // thread, as the window's own slots do. The window routes the room's records to the
    // coursewares its canvas holds, these tabs among them.
    QPointer<VX::BoardCWView> board;
    bool announcedOperable = false;
    QPointer<VX::PDFView> pdf;
    QPointer<VX::MMVideoPlayerQtAVView> video;
    bool announcedPdf = false;
    // Page heights as last printed: printed again whenever the layout changes them.
    int boardHeightShown = 0;
    bool deckWanted = false;
    int pdfHeightShown = 0;
    // The deck stands in for the course's main courseware under its id; the window routes its
    // records once it is open. A state record that comes before it is opened is its stored state.
    constexpr quint16 kDeckId = 2;
    const quint32 deckKey = VX::KVKeyPlan::coursewareStateKey(kDeckId);
    QPointer<VX::PPTWebEngineView> deck;
    QByteArray deckState;
    QObject::connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_kv_op_notify, qApp,
                     [&deck, &deckState, deckKey](uint operation, uint key, QByteArray data) {
                         if (operation == OrvixSdk::KV_OPERATION_SET && key == deckKey && !deck)
                             deckState = data;
                     });
    // The room's state has come (the deck it holds is opened by the canvas then).
    bool roomSynced = false;
    QObject::connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_kv_sync_notify, qApp,
                     [&deckState, &roomSynced, deckKey](QMap<uint, QByteArray> data) {
                         roomSynced = true;
                         if (data.contains(deckKey))
                             deckState = data.value(deckKey);
                     });
    // Follows a deck view: this program's own, or the one the canvas made from the room's record.
    auto watchDeck = [&deck](VX::PPTWebEngineView* view) {
        deck = view;
        QObject::connect(deck, &VX::PPTWebEngineView::signal_pptLoadingEnd, [] { say(QStringLiteral("deck ready")); });
        QObject::connect(deck, &VX::PPTWebEngineView::signal_pptProgressInfo, [](int slide, int step, bool) {
            say(QStringLiteral("slide %1 %2").arg(slide).arg(step));
        });
        if (view->isPageReady()) {
            say(QStringLiteral("deck ready"));
            const VX::PPTProgressInfo at = view->currentPosition();
            if (at.slide >= 0)
                say(QStringLiteral("slide %1 %2").arg(at.slide).arg(at.step));
        }
    };
    auto openDeck = [&deck, &deckState, &watchDeck](VX::CanvasView* canvas) {
        VX::CoursewareInfo info;
        info.id = kDeckId;
        info.zorder = VX::nextZOrder();
        info.operable = canvas->isOperable();
        info.pen_operable = canvas->isPenOperable();
        info.type = VX::CoursewarePpt;
        info.file_name = QStringLiteral("fractions.pptx");
        // The course's main courseware: the room's record of it is this deck.
        info.net_path = canvas->courseInfo().mate_info.net_path;
        const QString base = QStringLiteral("http://") + qEnvironmentVariable("VX_SERVER_OVERRIDE");
        info.original_file_url = base + QStringLiteral("/files/demo/fractions.pptx");
        info.converted_file_url = base + QStringLiteral("/courseware/deck.html");
        auto* made = qobject_cast<VX::PPTWebEngineView*>(canvas->createCoursewareView(info));
        if (!made)
            return false;
        watchDeck(made);
        if (!deckState.isEmpty())
            deck->applyStateZOrder(VX::parseSyncCmd(deckState));
        canvas->switchToCourseware(deck);
        return true;
    };
    // A document or media tab as the canvas makes it for a courseware of the room.
    auto openTab = [](VX::CanvasView* canvas, quint16 id, int type, const QString& url, const QString& name) {
        VX::CoursewareInfo info;
        info.id = id;
        info.zorder = VX::nextZOrder();
        info.operable = canvas->isOperable();
        info.pen_operable = canvas->isPenOperable();
        info.type = type;
        info.file_name = name;
        info.original_file_url = url;
        VX::CoursewareBaseWidget* view = canvas->createCoursewareView(info);
        if (view)
            canvas->switchToCourseware(view);
        return view;
    };
    auto openBoardTab = [&board](VX::CanvasView* canvas) {
        VX::CoursewareInfo info;
        info.id = 1;
        info.zorder = VX::nextZOrder();
        info.flags = 1;
        info.operable = canvas->isOperable();
        info.pen_operable = canvas->isPenOperable();
        info.type = VX::CoursewareBoard;
        info.file_name = QString::fromUtf8("白板");
        board = qobject_cast<VX::BoardCWView*>(canvas->createCoursewareView(info));
        if (!board)
            return false;
        canvas->switchToCourseware(board);
        QObject::connect(board->plainBoard(), &VX::PlainBoardView::boardPositionChanged,
                         [](int position) { say(QStringLiteral("position %1").arg(position)); });
        return true;
    };

    QSet<quint16> announcedTabs;
    QPointer<VX::H5OperableCourseware> web;
    bool webReady = false;
    QString webJump;
    int webDepth = -1;
    bool extensionReady = false;
    QPointer<VX::CustomMsgBox> box;
    int boardStrokes = -1;
    auto pickerOf = [] {
        VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
        return window ? window->canvasView()->currentSourceWidget() : nullptr;
    };
    auto watchWeb = [&](VX::CanvasView* canvas) {
        QSet<quint16> open;
        for (VX::CoursewareBaseWidget* view : canvas->coursewares()) {
            open.insert(view->coursewareId());
            if (announcedTabs.contains(view->coursewareId()))
                continue;
            announcedTabs.insert(view->coursewareId());
            say(QStringLiteral("tab %1 %2").arg(view->coursewareType()).arg(view->fileName()));
            if (tabs)
                say(QStringLiteral("tabid %1 %2").arg(view->coursewareId()).arg(view->fileName()));
            if (auto* page = qobject_cast<VX::H5OperableCourseware*>(view)) {
                web = page;
                webReady = false;
                say(QStringLiteral("webid %1").arg(page->coursewareId()));
            }
        }
        const QSet<quint16> gone = QSet<quint16>(announcedTabs).subtract(open);
        for (quint16 id : gone) {
            announcedTabs.remove(id);
            say(QStringLiteral("closed %1").arg(id));
        }
        if (web && !webReady && web->webView()->title() == QLatin1String("ready")) {
            webReady = true;
            web->webView()->page()->runJavaScript(QStringLiteral("loadedUrl"), [](const QVariant& address) {
                const QUrlQuery items(QUrl(address.toString()).query());
                say(QStringLiteral("webcw %1 %2 %3 %4")
                        .arg(items.queryItemValue(QStringLiteral("uid")), items.queryItemValue(QStringLiteral("role")),
                             items.hasQueryItem(QStringLiteral("token")) ? QStringLiteral("yes") : QStringLiteral("no"),
                             items.queryItemValue(QStringLiteral("courseid"))));
            });
        }
        if (web && web->zOrder() != webDepth)
            say(QStringLiteral("zorder %1").arg(webDepth = web->zOrder()));
        if (web) {
            const QString jump = web->isBoardShown() ? QStringLiteral("jumped %1 %2")
                                                           .arg(web->layerBoard()->pageCount())
                                                           .arg(web->layerBoard()->currentPage())
                                                     : QStringLiteral("endjumped");
            if (jump != webJump && (web->isBoardShown() || !webJump.isEmpty()))
                say(webJump = jump);
        }
        VX::CoursewareSourceWidget* picker = canvas->currentSourceWidget();
        if (picker && picker->extensionWebView() && !extensionReady
            && picker->extensionWebView()->title() == QLatin1String("ready")) {
            extensionReady = true;
            say(QStringLiteral("extensions ready"));
        }
        if (board && board->boardView() && board->boardView()->eventHandler()) {
            const int strokes = board->boardView()->eventHandler()->undoStack()->count();
            if (strokes != boardStrokes)
                say(QStringLiteral("boardfile %1").arg(boardStrokes = strokes));
        }
    };

    bool reported = false;
    QString cardState;
    QHash<uint, QString> tileStates;
    QString pkState;
    QString rankingShown;
    QString sheetShown;
    QString toolsShown;
    QString scoreShown;
    QString placeShown;
    QString handsShown;
    QString shareShown;
    QString replayShown;
    QString scheduleShown;
    QString pastReplayShown;
    QString boxTextShown;
    QString deviceNoticeShown = QStringLiteral("none");
    int inkShown = -2;
    int frontShown = -1;
    QString rightsShown;
    QString chatsShown;
    QString unsentShown = QStringLiteral("none");
    QString boardShown;
    int toolShown = -1;
    bool rebuildShown = false;
    QPointer<VX::PKResultWidget> resultCard;
    // A tile's reconnecting note may stand for a second only: caught here, not on request.
    uint reconnectingUid = 0;
    QString reconnectingGrab;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
        const QString scheduleLine = ClassClientNotices::scheduleState(courseId);
        if (scheduleLine != scheduleShown)
            say(QStringLiteral("schedule ") + (scheduleShown = scheduleLine));
        const QString pastReplay = ClassClientNotices::pastReplayState(courseId);
        if (!pastReplay.isEmpty() && pastReplay != pastReplayShown)
            say(QStringLiteral("pastreplay ") + (pastReplayShown = pastReplay));
        if (box && box->contentLabel()->text() != boxTextShown) {
            boxTextShown = box->contentLabel()->text();
            say(QStringLiteral("boxtext ") + QString(boxTextShown).replace(QLatin1Char('\n'), QLatin1Char('|')));
        }
        if (window) {
            const bool rebuild = window->findChild<QFrame*>(QStringLiteral("RebuildMask")) != nullptr;
            if (rebuild != rebuildShown)
                say(QStringLiteral("rebuild ") + QLatin1String((rebuildShown = rebuild) ? "shown" : "none"));
            const QString notice = ClassClientNotices::deviceNotice(window);
            if (notice != deviceNoticeShown)
                say(QStringLiteral("devicenotice ") + (deviceNoticeShown = notice));
            const QString state = answerCardState(window->canvasView()->answerCard());
            if (state != cardState)
                say(QStringLiteral("card ") + (cardState = state));
            VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance();
            for (uint uid : tileStates.keys()) {
                if (!tiles || !tiles->findPeerView(uid)) {
                    tileStates.remove(uid);
                    say(QStringLiteral("tile %1 gone").arg(uid));
                }
            }
            for (uint32_t uid : tiles ? tiles->registeredUids() : QList<uint32_t>()) {
                if (VX::PeerView* tile = tiles->findPeerView(uid)) {
                    const QString line = tileState(tile);
                    if (tileStates.value(uid) != line)
                        say(QStringLiteral("tile %1 ").arg(uid) + (tileStates[uid] = line));
                    if (uid == reconnectingUid && !reconnectingGrab.isEmpty() && tile->isReconnectingShown()
                        && window->grab().save(reconnectingGrab, "PNG"))
                        say(QStringLiteral("grabbed ") + std::exchange(reconnectingGrab, QString()));
                }
            }
            const QString contest = contestState(window->canvasView());
            if (contest != pkState)
                say(QStringLiteral("pk ") + (pkState = contest));
            auto* card = window->canvasView()->findChild<VX::PKResultWidget*>();
            if (card && card != resultCard) {
                resultCard = card;
                QStringList labels;
                for (QLabel* label : card->findChildren<QLabel*>())
                    labels << (label->objectName() == QLatin1String("PKResultScore") ? label->text() : label->objectName());
                say(QStringLiteral("pkresult ") + labels.join(QLatin1Char(',')));
                const QRect at(card->mapTo(window, QPoint(0, 0)), card->size());
                say(QStringLiteral("pkcard %1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()));
            }
            const QString ranking = rankingState(window->canvasView());
            if (ranking != rankingShown)
                say(QStringLiteral("ranking ") + (rankingShown = ranking));
            const QString sheet = sheetState(window->canvasView());
            if (sheet != sheetShown)
                say(QStringLiteral("sheet ") + (sheetShown = sheet));
            const QString tools = toolsState();
            if (tools != toolsShown)
                say(QStringLiteral("tools ") + (toolsShown = tools));
            const QString score = ClassClientScore::scoreState(window->canvasView());
            if (score != scoreShown)
                say(QStringLiteral("score ") + (scoreShown = score));
            const QString place = ClassClientTiles::placementState(window->canvasView());
            if (place != placeShown)
                say(QStringLiteral("place ") + (placeShown = place));
            const QString hands = ClassClientTiles::handsState(window->canvasView());
            if (hands != handsShown)
                say(QStringLiteral("hands ") + (handsShown = hands));
            const QString banner = ClassClientScore::newBanner(window->canvasView());
            if (!banner.isEmpty())
                say(QStringLiteral("banner ") + banner);
            const QString share = ClassClientScreenShare::shareState(window->canvasView());
            if (share != shareShown)
                say(QStringLiteral("share ") + (shareShown = share));
            const QString replayLine = ClassClientReplay::replayState();
            if (!replayLine.isEmpty() && replayLine != replayShown)
                say(QStringLiteral("replay ") + (replayShown = replayLine));
            const int ink = ClassClientReplay::mainBoardInk(window->canvasView());
            if (tabs && !replay && ink != inkShown)
                say(QStringLiteral("ink %1").arg(inkShown = ink));
            VX::CoursewareBaseWidget* front = window->canvasView()->currentCourseware();
            const int frontId = front ? front->coursewareId() : 0;
            if (tabs && frontId != frontShown)
                say(QStringLiteral("front %1").arg(frontShown = frontId));
            if (link) {
                const QString rights = ClassClientLink::rightsState();
                if (rights != rightsShown)
                    say(QStringLiteral("rights ") + (rightsShown = rights));
                const QString chats = ClassClientLink::chatState(window->canvasView());
                if (chats != chatsShown)
                    say(QStringLiteral("chats ") + (chatsShown = chats));
                const QString unsent = ClassClientLink::unsentChats(window->canvasView());
                if (unsent != unsentShown)
                    say(QStringLiteral("chatunsent ") + (unsentShown = unsent));
                const QString board = ClassClientLink::boardState(window->canvasView());
                if (board != boardShown)
                    say(QStringLiteral("boardsum ") + (boardShown = board));
                if (ClassClientLink::boardTool() != toolShown)
                    say(QStringLiteral("boardtool %1").arg(toolShown = ClassClientLink::boardTool()));
                for (const QString& toast : ClassClientLink::newToasts(window))
                    say(QStringLiteral("toast ") + toast);
            }
        }
        if ((webcw || tabs) && window)
            watchWeb(window->canvasView());
        if (!box) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* found = qobject_cast<VX::CustomMsgBox*>(top);
                if (!found)
                    found = top->findChild<VX::CustomMsgBox*>();
                if (found && found->isVisible()) {
                    box = found;
                    say(QStringLiteral("box"));
                    break;
                }
            }
        }
        if (board && !announcedOperable && board->coursewareInfo().operable) {
            announcedOperable = true;
            say(QStringLiteral("operable"));
        }
        if (pdf && !announcedPdf && pdf->isOpened() && pdf->pdfBoard()->isReady()) {
            announcedPdf = true;
            VX::PDFBoardView* pages = pdf->pdfBoard();
            QObject::connect(pages->verticalScrollBar(), &QScrollBar::valueChanged, [pages] {
                say(QStringLiteral("pdfpos %1 %2").arg(pages->currentPage()).arg(pages->offsetInPage()));
            });
        }
        if (board && board->plainBoard()->pageHeight() > 0 && board->plainBoard()->pageHeight() != boardHeightShown)
            say(QStringLiteral("board %1").arg(boardHeightShown = board->plainBoard()->pageHeight()));
        if (announcedPdf && pdf && pdf->pdfBoard() && pdf->pdfBoard()->pageHeight() > 0
            && pdf->pdfBoard()->pageHeight() != pdfHeightShown)
            say(QStringLiteral("pdf %1").arg(pdfHeightShown = pdf->pdfBoard()->pageHeight()));
        if (deckWanted && window) {
            // A member that enters after the deck was opened gets it from the room.
            auto* held = qobject_cast<VX::PPTWebEngineView*>(window->canvasView()->coursewares().value(kDeckId));
            if (held && held != deck)
                watchDeck(held);
            else if (!held && !deck && roomSynced && !openDeck(window->canvasView()))
                return fail(QStringLiteral("deck not opened"));
        }
        const QList<uint> uids = memberUids();
        if (reported || !window || !QSet<uint>(uids.begin(), uids.end()).contains(awaited))
            return;
        reported = true;
        say(QStringLiteral("members ") + joined(uids));
        if (const QSharedPointer<PUser> me = PUserManager::getInstance()->getLocalUser()) {
            say(QStringLiteral("identity ")
                + QLatin1String(me->isObserver()    ? "observer"
                                : me->isTeacher()   ? "teacher"
                                : me->isAssistant() ? "assistant"
                                                    : "student"));
        }
        if (closeWeb) {
            VX::CanvasView* canvas = window->canvasView();
            VX::CoursewareInfo web;
            web.id = VX::nextCoursewareId();
            web.type = VX::CoursewareHtml;
            web.file_name = QStringLiteral("game.html");
            if (canvas->createCoursewareView(web)) {
                canvas->closeCourseware(web.id);
                say(QStringLiteral("web courseware closed"));
            }
        }
        deckWanted = deckTab;
        if (pdfTab) {
            pdf = qobject_cast<VX::PDFView*>(
                openTab(window->canvasView(), 4, VX::CoursewarePdf, demoFiles + QStringLiteral("lesson.pdf"),
                        QStringLiteral("lesson.pdf")));
            if (!pdf)
                return fail(QStringLiteral("PDF tab not opened"));
        }
        if (boardTab) {
            if (!openBoardTab(window->canvasView()))
                return fail(QStringLiteral("board tab not opened"));
        }
    });
    poll.start(100);

    // Given up once the test has sent nothing for a long while, not at a fixed age: a test that
    // drives the client for minutes on a slow machine still wants its answers.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.setInterval(kGiveUpMs);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256] = {};
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        giveUp.start();
        pending += QByteArray(chunk, int(n));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            const QString command = words.value(0);
            VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
            if (command == QLatin1String("quit")) {
                input.setEnabled(false);
                leaveAndQuit();
                return;
            }
            if (ClassClientLink::handleLinkCommand(words, window))
                continue;
            if (command == QLatin1String("scroll") && board)
                board->plainBoard()->setScrollPosition(words.value(1).toInt());
            else if (command == QLatin1String("authorize"))
                VX::ZoneFrameWrapper::getInstance()->SetUserAuthorized(words.value(1).toUInt(), true);
            else if (command == QLatin1String("size") && window)
                window->resize(words.value(1).toInt(), words.value(2).toInt());
            else if (command == QLatin1String("pdfpage") && pdf)
                emit pdf->pageToolbar()->currentPageChanged(words.value(1).toInt());
            else if (command == QLatin1String("pdfscroll") && pdf && pdf->pdfBoard())
                pdf->pdfBoard()->setScrollPosition(words.value(1).toInt());
            else if (command == QLatin1String("video") && window && !video) {
                video = qobject_cast<VX::MMVideoPlayerQtAVView*>(
                    openTab(window->canvasView(), 5, VX::CoursewareVideo, demoFiles + QStringLiteral("demo.mp4"),
                            QStringLiteral("demo.mp4")));
                if (!video)
                    return fail(QStringLiteral("video tab not opened"));
                QObject::connect(video->player(), &VX::MMPlayer::stateChanged,
                                 [](int state) { say(QStringLiteral("videostate %1").arg(state)); });
                // A stream starts as the tab opens.
                say(QStringLiteral("videostate %1").arg(int(video->player()->state())));
                QObject::connect(video->player(), &VX::MMPlayer::positionChanged, [last = -1](qint64 ms) mutable {
                    if (int(ms / 1000) != last)
                        say(QStringLiteral("videopos %1").arg(last = int(ms / 1000)));
                });
            } else if ((command == QLatin1String("boardvideo") || command == QLatin1String("boardvideo-play")) && window) {
                // The drive video on the front courseware's board: its card's play button, or
                // where this member's engine stands and what its player window shows.
                VX::CoursewareBaseWidget* front = window->canvasView()->currentCourseware();
                VX::BoardScene* scene = front && front->boardView() ? front->boardView()->boardScene() : nullptr;
                auto* layer = scene ? qobject_cast<VX::BoardMultimediaLayer*>(scene->multimediaLayer()) : nullptr;
                VX::BoardVideoMediaObject* card = nullptr;
                for (QGraphicsItem* item : layer ? layer->childItems() : QList<QGraphicsItem*>()) {
                    if (auto* found = qobject_cast<VX::BoardVideoMediaObject*>(item->toGraphicsObject()))
                        card = found;
                }
                static QPointer<VX::BoardVideoMediaObject> followed;
                if (card && card != followed && layer) {
                    followed = card;
                    // Connected after the layer: its move, if any, is made.
                    QObject::connect(card, &VX::BoardMediaObject::creatorPositionReported, card,
                                     [layer = QPointer<VX::BoardMultimediaLayer>(layer)](int second) {
                                         VX::BoardPlayerEngine* engine = layer ? layer->currentEngine() : nullptr;
                                         say(QStringLiteral("boardfollow %1 at %2 engine %3 now %4 seekable %5")
                                                 .arg(second)
                                                 .arg(engine ? engine->player()->position() : -1)
                                                 .arg(engine ? int(engine->player()->state()) : -1)
                                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                                 .arg(engine && engine->player()->isSeekable() ? 1 : 0));
                                     });
                }
                if (command == QLatin1String("boardvideo-play")) {
                    if (card)
                        card->onPlayButtonClicked();
                    say(card ? QStringLiteral("boardvideo played") : QStringLiteral("boardvideo none"));
                } else {
                    VX::BoardPlayerEngine* engine = layer ? layer->currentEngine() : nullptr;
                    VX::BoardPlayerMediaObject* player = layer ? layer->playerObject() : nullptr;
                    const QImage shown = player ? player->renderer()->graphicsItem()->image() : QImage();
                    int lit = 0;
                    int samples = 0;
                    for (int y = 0; y < shown.height(); y += 4) {
                        for (int x = 0; x < shown.width(); x += 4, ++samples)
                            lit += qGray(shown.pixel(x, y)) > 48 ? 1 : 0;
                    }
                    say(QStringLiteral("boardvideo card %1 engine %2 at %3 lit %4 now %5")
                            .arg(card ? 1 : 0)
                            .arg(engine ? int(engine->player()->state()) : -1)
                            .arg(engine ? engine->player()->position() : -1)
                            .arg(samples ? 100 * lit / samples : 0)
                            .arg(QDateTime::currentMSecsSinceEpoch()));
                }
            } else if (command == QLatin1String("playpause") && video)
                video->PlayOrPause();
            else if (command == QLatin1String("seek") && video)
                video->OnSliderPositionChanged(words.value(1).toInt());
            else if (command == QLatin1String("grab") && window && window->grab().save(words.value(1), "PNG"))
                say(QStringLiteral("grabbed ") + words.value(1));
            else if (command == QLatin1String("grab-reconnecting")) {
                reconnectingUid = words.value(1).toUInt();
                reconnectingGrab = words.value(2);
            }
            else if (command == QLatin1String("screen-grab") && window && window->screen()) {
                // Raised above the other client's window first, and grabbed once it has drawn again.
                window->raise();
                const QString file = words.value(1);
                QTimer::singleShot(800, window, [window, file] {
                    const QPoint at = window->mapToGlobal(QPoint(0, 0));
                    const QPixmap shown = window->screen()->grabWindow(0, at.x(), at.y(), window->width(), window->height());
                    say((shown.save(file, "PNG") ? QStringLiteral("screengrabbed ") : QStringLiteral("failed screen-grab "))
                        + file);
                });
            }
            else if (command == QLatin1String("deck-next") && deck)
                deck->pageToolbar()->OnNextClicked();
            else if (command == QLatin1String("deck-key") && deck) {
                const int key = words.value(1) == QLatin1String("left") ? Qt::Key_Left : Qt::Key_Right;
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                QApplication::sendEvent(deck->inputLayer(), &press);
                QApplication::sendEvent(deck->inputLayer(), &release);
            } else if (command == QLatin1String("deck-trigger") && deck && deck->webView())
                deck->webView()->page()->runJavaScript(QStringLiteral("fireTrigger(%1)").arg(words.value(1).toInt()));
            else if (command == QLatin1String("picker") && window)
                emit window->canvasView()->tabBar()->added();
            else if (command == QLatin1String("cloud") && pickerOf()) {
                // The folder listed, then a real click on the file's name.
                VX::FileSystemTableView* table = pickerOf()->fileSystemWidget()->tableView();
                const QString name = words.mid(2).join(QLatin1Char(' '));
                auto clicked = std::make_shared<QMetaObject::Connection>();
                *clicked = QObject::connect(table->tableModel(), &VX::FileSystemTableModel::pathChanged, table,
                                            [table, name, clicked] {
                    for (int row = 0; row < table->rowCount(); ++row) {
                        if (table->itemAt(row)->name != name)
                            continue;
                        QObject::disconnect(*clicked);
                        const QPoint at = table->visualRect(table->tableModel()->index(row, 1)).center();
                        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                        QApplication::sendEvent(table->viewport(), &press);
                        QApplication::sendEvent(table->viewport(), &release);
                        return;
                    }
                });
                table->cdDir(words.value(1), false);
            } else if (command == QLatin1String("extensions") && pickerOf())
                pickerOf()->extensionTabButton()->click();
            else if (command == QLatin1String("pick") && pickerOf() && pickerOf()->extensionWebView())
                pickerOf()->extensionWebView()->page()->runJavaScript(
                    QStringLiteral("document.getElementById('pick%1').click()").arg(words.value(1).toInt()));
            else if (command == QLatin1String("page") && web)
                web->webView()->page()->runJavaScript(words.mid(1).join(QLatin1Char(' ')));
            else if (command == QLatin1String("front") && window && window->canvasView()->tabBar()->tab(words.value(1).toUShort()))
                window->canvasView()->tabBar()->tab(words.value(1).toUShort())->tabButton()->click();
            else if (command == QLatin1String("open") && window) {
                VX::CanvasView* canvas = window->canvasView();
                VX::CoursewareInfo info;
                info.id = VX::nextCoursewareId();
                info.zorder = VX::nextZOrder();
                info.operable = canvas->isOperable();
                info.pen_operable = canvas->isPenOperable();
                info.uid = VX::UserConfig::GetInstance()->GetUid();
                info.type = VX::CanvasView::coursewareTypeOfFile(words.value(1));
                info.file_name = words.value(1);
                info.net_path = words.value(2);
                info.original_file_url = demoFiles + words.value(1);
                say(canvas->HandleCWOpen(info) ? QStringLiteral("opened") : QStringLiteral("failed open"));
            } else if ((command == QLatin1String("opentab") || command == QLatin1String("webtab")) && window) {
                // A file of the demo courseware folder opened as a tab of its own, media included,
                // or a page of that folder as the web courseware, both as the canvas opens them
                // for the room.
                VX::CanvasView* canvas = window->canvasView();
                const QString file = words.value(1);
                if (command == QLatin1String("webtab")) {
                    canvas->onWebCoursewareSelected(demoFiles + file, words.mid(2).join(QLatin1Char(' ')));
                } else {
                    VX::CoursewareInfo info;
                    info.id = VX::nextCoursewareId();
                    info.zorder = VX::nextZOrder();
                    info.operable = canvas->isOperable();
                    info.pen_operable = canvas->isPenOperable();
                    info.uid = VX::UserConfig::GetInstance()->GetUid();
                    info.type = VX::CanvasView::coursewareTypeOfFile(file);
                    info.file_name = file;
                    info.net_path = words.value(2);
                    info.original_file_url = demoFiles + file;
                    canvas->OpenTabbarCW(info);
                }
                say(QStringLiteral("opened ") + file);
            } else if ((command == QLatin1String("tab-next") || command == QLatin1String("tab-title")) && window) {
                // A deck or package tab: its page bar's ">" button, or the heading its page shows.
                auto* page = qobject_cast<VX::PPTWebEngineView*>(
                    window->canvasView()->coursewares().value(words.value(1).toUShort()));
                auto* document = qobject_cast<VX::PDFView*>(
                    window->canvasView()->coursewares().value(words.value(1).toUShort()));
                auto* whiteboard = qobject_cast<VX::BoardCWView*>(
                    window->canvasView()->coursewares().value(words.value(1).toUShort()));
                if (document && command == QLatin1String("tab-next"))
                    document->pageToolbar()->OnNextClicked();
                else if (whiteboard && whiteboard->plainBoard() && command == QLatin1String("tab-next"))
                    whiteboard->plainBoard()->pageToolbar()->OnNextClicked();
                else if (!page)
                    say(QStringLiteral("failed ") + command);
                else if (command == QLatin1String("tab-title") && !page->webView())
                    say(QStringLiteral("tabtitle %1 ").arg(words.value(1)));
                else if (command == QLatin1String("tab-next"))
                    page->pageToolbar()->OnNextClicked();
                else
                    page->webView()->page()->runJavaScript(
                        QStringLiteral("(document.querySelector('.page.on h1, .slide.on h1') || {}).textContent || ''"),
                        [id = words.value(1)](const QVariant& title) {
                            say(QStringLiteral("tabtitle %1 %2").arg(id, title.toString()));
                        });
            } else if ((command == QLatin1String("tab-play") || command == QLatin1String("tab-start")
                        || command == QLatin1String("tab-pause") || command == QLatin1String("tab-player")
                        || command == QLatin1String("tab-strip"))
                       && window) {
                // A media tab: its play/pause button, pressed at once, or only to start it or to
                // pause it; or its player's state.
                auto* media = qobject_cast<VX::MMVideoPlayerQtAVView*>(
                    window->canvasView()->coursewares().value(words.value(1).toUShort()));
                const bool playing = media && media->player()->state() == VX::MMPlayer::Playing;
                if (!media || (command == QLatin1String("tab-pause") && !playing))
                    say(QStringLiteral("failed ") + command);
                else if (command == QLatin1String("tab-player"))
                    say(QStringLiteral("tabplayer %1 %2").arg(words.value(1)).arg(int(media->player()->state())));
                else if (command == QLatin1String("tab-strip"))
                    say(QStringLiteral("tabstrip %1 %2").arg(words.value(1)).arg(int(media->mask()->toolbar()->isVisible())));
                else if (command != QLatin1String("tab-start") || !playing)
                    media->PlayOrPause();
            } else if (command == QLatin1String("card-open") && window) {
                window->canvasView()->onToolbarButtonClicked(104);
            } else if (command == QLatin1String("card-quiz") && window) {
                if (!poseQuiz(window->canvasView()->answerCard(), words.mid(1)))
                    say(QStringLiteral("failed quiz"));
            } else if (command == QLatin1String("card-choose") && window) {
                auto* student = qobject_cast<VX::AnswerCardStudent*>(window->canvasView()->answerCard());
                VX::AnswerChoiceWidget* choice = student ? student->choiceWidget() : nullptr;
                VX::AnswerOptionChoiceWidget* page = choice ? choice->page(choice->pages()->currentIndex()) : nullptr;
                if (!page) {
                    say(QStringLiteral("failed choice"));
                    continue;
                }
                for (VX::AnswerOptionBtn* button : page->optionButtons()) {
                    if (words.value(1).contains(button->letter()) != button->isChecked())
                        button->click();
                }
                choice->commitButton()->click();
            } else if ((command == QLatin1String("card-end") || command == QLatin1String("card-close")) && window) {
                auto* teacher = qobject_cast<VX::AnswerCardTeacher*>(window->canvasView()->answerCard());
                VX::AnswerStatisticsWidget* stats = teacher ? teacher->statisticsWidget() : nullptr;
                QPushButton* button = !stats ? nullptr
                                      : command == QLatin1String("card-end")
                                          ? stats->endButton()
                                          : stats->findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn"));
                if (button && button->isVisibleTo(stats))
                    button->click();
                else
                    say(QStringLiteral("failed ") + command);
            } else if (command == QLatin1String("rotate") && window) {
                // The stage rotation switched on or off, as from the member list's rotation bar;
                // "rotate on group <seconds>" turns one group at a time, each for that long.
                PStageManager* stage = PStageManager::getInstance();
                if (words.value(2) == QLatin1String("group")) {
                    stage->setLoopObjectType(PStageManager::LoopGroup);
                    stage->setLoopTimeType(words.value(3).toInt());
                }
                stage->setIsRotatingStage(words.value(1) == QLatin1String("on"), true);
            } else if (command == QLatin1String("chrome-geom") && window) {
                // The title bar's icons and the contest button, in the window's coordinates.
                const auto inWindow = [window](const QWidget* w) {
                    const QRect r = w ? QRect(w->mapTo(window, QPoint(0, 0)), w->size()) : QRect();
                    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                };
                VX::ClassroomWndTitlebar* bar = window->titleBar();
                say(QStringLiteral("chromegeom students:%1 pen:%2 device:%3 contest:%4")
                        .arg(inWindow(bar->studentCountIcon()), inWindow(bar->penButton()), inWindow(bar->deviceButton()),
                             inWindow(window->canvasView()->pkButton())));
            } else if (command == QLatin1String("canvas-quiet") && window) {
                // What comes and goes over the canvas by itself: toasts shown, and the front
                // courseware's page bar, which hides a few seconds after the courseware came.
                int toasts = 0;
                for (const VX::ToastWidget* toast : window->findChildren<VX::ToastWidget*>())
                    toasts += toast->isVisible() ? 1 : 0;
                const VX::CoursewareBaseWidget* front = window->canvasView()->currentCourseware();
                const bool bar = front && front->toolbar() && front->toolbar()->isVisible();
                say(QStringLiteral("canvasquiet toasts %1 bar %2").arg(toasts).arg(bar ? 1 : 0));
            } else if (command == QLatin1String("tile-geom") && window) {
                say(QStringLiteral("tilegeom ")
                    + ClassClientTiles::tileGeometry(words.value(1).toUInt(), window->canvasView(), window->cameraView()));
            } else if (command == QLatin1String("tile-probe") && window) {
                window->raise();
                const uint uid = words.value(1).toUInt();
                QTimer::singleShot(800, window, [window, uid] {
                    say(QStringLiteral("tileprobe ") + ClassClientTiles::tileProbe(uid, window->canvasView()));
                });
            } else if (command == QLatin1String("canvas-drag") && window) {
                if (!ClassClientTiles::handleTileCommand(words, window->canvasView()))
                    say(QStringLiteral("failed ") + command);
            } else if ((command == QLatin1String("list-stage") || command == QLatin1String("stage-limit")
                        || command == QLatin1String("member-state") || command == QLatin1String("roster"))
                       && window) {
                if (!ClassClientTiles::handleListCommand(words, window))
                    say(QStringLiteral("failed ") + command);
            } else if (command.startsWith(QLatin1String("hand-")) && window) {
                if (!ClassClientTiles::handleHandCommand(words, window->canvasView()))
                    say(QStringLiteral("failed ") + command);
            } else if (command.startsWith(QLatin1String("tile-")) && window) {
                // The teacher's bar under a member's tile, and the tile's own moves.
                VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance();
                const uint32_t uid = words.value(1).toUInt();
                VX::PeerView* tile = tiles ? tiles->findPeerView(uid) : nullptr;
                VX::PeerFunctionView* bar = tile ? tile->functionView() : nullptr;
                const int buttonId = command == QLatin1String("tile-stage")    ? VX::PeerFunctionView::StageButton
                                     : command == QLatin1String("tile-mic")    ? VX::PeerFunctionView::MicrophoneButton
                                     : command == QLatin1String("tile-praise") ? VX::PeerFunctionView::GivePraisingButton
                                     : command == QLatin1String("tile-pen")    ? VX::PeerFunctionView::AuthorizePenButton
                                                                               : 0;
                QPushButton* button = bar && buttonId ? bar->button(buttonId) : nullptr;
                if (button && button->isEnabled() && !button->isHidden())
                    button->click();
                else if (command == QLatin1String("tile-fall") && tiles)
                    tiles->makePeerViewFall(uid);
                else if (command == QLatin1String("tile-raise") && tile)
                    tile->raiseToCameraView();
                else
                    say(QStringLiteral("failed ") + command);
            } else if (command == QLatin1String("toolbar") && window) {
                window->canvasView()->onToolbarButtonClicked(words.value(1).toInt());
            } else if (command == QLatin1String("ranking-close") && window) {
                QWidget* ranking = window->canvasView()->praiseRanking();
                auto* close = ranking ? ranking->findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn")) : nullptr;
                if (close)
                    close->click();
                else
                    say(QStringLiteral("failed ") + command);
            } else if (command == QLatin1String("pk-start") && window) {
                window->canvasView()->requestStartPK();
            } else if (command == QLatin1String("pk-finish") && window) {
                window->canvasView()->finishPK();
            } else if (command == QLatin1String("praise")) {
                VX::ZoneFrameWrapper::getInstance()->GivePraise(words.value(1).toUInt());
            } else if (command == QLatin1String("screenshot-picture") && window) {
                // A picture of one colour, as the screenshot tool hands over what was cut out.
                QPixmap picture(words.value(1).toInt(), words.value(2).toInt());
                picture.fill(QColor(words.value(3)));
                window->canvasView()->onScreenshotTaken(picture);
            } else if (command == QLatin1String("board-pictures") && window) {
                // The pictures on the front courseware's board, and how many have their pixels.
                VX::CoursewareBaseWidget* front = window->canvasView()->frontmostCourseware();
                VX::BoardView* board = front ? front->boardView() : nullptr;
                int count = 0;
                int shown = 0;
                for (QGraphicsItem* item : board && board->scene() ? board->scene()->items() : QList<QGraphicsItem*>()) {
                    if (auto* picture = dynamic_cast<VX::BoardPictureObject*>(item)) {
                        ++count;
                        shown += picture->hasImage() ? 1 : 0;
                    }
                }
                say(QStringLiteral("boardpictures %1 %2").arg(count).arg(shown));
            } else if (command == QLatin1String("sheet-geom") && window && window->canvasView()->answerSheet()
                       && window->canvasView()->answerSheet()->board()) {
                // The sheet's board in the window's coordinates.
                const QWidget* board = window->canvasView()->answerSheet()->board();
                const QRect r(board->mapTo(window, QPoint(0, 0)), board->size());
                say(QStringLiteral("sheetgeom %1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
            } else if (command == QLatin1String("sheet-draw") && window && window->canvasView()->answerSheet()
                       && window->canvasView()->answerSheet()->board()) {
                // A stroke of the mouse on the sheet's board, from (x, y) of its viewport to the right and down.
                QWidget* viewport = window->canvasView()->answerSheet()->board()->viewport();
                QPoint at(words.value(1).toInt(), words.value(2).toInt());
                QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &press);
                for (int i = 0; i < 12; ++i) {
                    at += QPoint(15, i < 6 ? 6 : -6);
                    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(viewport, &move);
                }
                QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &release);
            } else if (command == QLatin1String("sheet-open") && window) {
                window->canvasView()->onToolbarButtonClicked(105);
            } else if (command.startsWith(QLatin1String("sheet-")) && window && window->canvasView()->answerSheet()) {
                VX::AnswerSheetView* sheet = window->canvasView()->answerSheet();
                if (command == QLatin1String("sheet-start"))
                    sheet->onStartButtonClicked();
                else if (command == QLatin1String("sheet-check"))
                    sheet->onCheckButtonClicked();
                else if (command == QLatin1String("sheet-page"))
                    sheet->onUserChanged(words.value(1).toInt());
                else if (command == QLatin1String("sheet-close"))
                    sheet->onFinishButtonClicked();
                else if (command == QLatin1String("sheet-write")) {
                    // A pen stroke as the pen engines post it to the canvas, in canvas units.
                    VX::CanvasView* canvas = window->canvasView();
                    QCoreApplication::postEvent(canvas, new VX::PenEvent(VX::PenEvent::PenDown, QPointF(), QPointF()));
                    QPointF at(300, 300);
                    for (int i = 0; i < 10; ++i, at += QPointF(20, 8))
                        QCoreApplication::postEvent(canvas, new VX::PenEvent(VX::PenEvent::PenMove, at, at + QPointF(20, 8), 0, 0.6));
                    QCoreApplication::postEvent(canvas, new VX::PenEvent(VX::PenEvent::PenUp, QPointF(), QPointF()));
                }
            } else if (command == QLatin1String("tool") && window) {
                // The canvas tool box: 101 dice, 102 race, 103 timer.
                if (!VX::GadgetsManager::getInstance()->createGadget(VX::GadgetsId(words.value(1).toInt())))
                    say(QStringLiteral("failed ") + command);
            } else if (command.startsWith(QLatin1String("dice-")) || command.startsWith(QLatin1String("race-"))
                       || command.startsWith(QLatin1String("timer-")) || command == QLatin1String("tool-close")) {
                VX::GadgetsManager* tools = VX::GadgetsManager::getInstance();
                auto* dice = qobject_cast<VX::DiceGadgetsView*>(tools->gadget(VX::DiceGadgetId));
                auto* race = qobject_cast<VX::RaceGadgetsView*>(tools->gadget(VX::RaceGadgetId));
                auto* timer = qobject_cast<VX::TimerGadgetsView*>(tools->gadget(VX::TimerGadgetId));
                QObject* buttons = timer ? timer->findQmlItem(QStringLiteral("buttons")) : nullptr;
                VX::GadgetsView* closing = tools->gadget(words.value(1).toInt());
                QObject* close = closing ? closing->findQmlItem(QStringLiteral("closeButton")) : nullptr;
                // The clicks as the tools' QML reports them.
                if (command == QLatin1String("dice-click") && dice)
                    QMetaObject::invokeMethod(dice->findQmlItem(QStringLiteral("main")), "diceClicked");
                else if (command == QLatin1String("race-click") && race)
                    race->onRaceClicked();
                else if (command == QLatin1String("timer-set") && timer)
                    timer->setValue(words.value(1).toInt());
                else if (command == QLatin1String("timer-start") && buttons)
                    QMetaObject::invokeMethod(buttons, "startButtonClicked");
                else if (command == QLatin1String("timer-restart") && buttons)
                    QMetaObject::invokeMethod(buttons, "restartButtonClicked");
                else if (command == QLatin1String("tool-close") && close)
                    QMetaObject::invokeMethod(close, "clicked");
                else
                    say(QStringLiteral("failed ") + command);
            } else if (command.startsWith(QLatin1String("score-")) && window) {
                if (!ClassClientScore::handleScoreCommand(words, window->canvasView()))
                    say(QStringLiteral("refused ") + command);
            } else if (command.startsWith(QLatin1String("share-")) && window) {
                if (!ClassClientScreenShare::handleShareCommand(words, window->canvasView()))
                    say(QStringLiteral("refused ") + command);
            } else if (command.startsWith(QLatin1String("media-")) && window) {
                if (!ClassClientMedia::handleMediaCommand(words))
                    say(QStringLiteral("refused ") + command);
            } else if (command.startsWith(QLatin1String("replay-")) || command == QLatin1String("write")
                       || command == QLatin1String("forge-ink")) {
                if (!ClassClientReplay::handleReplayCommand(words, window ? window->canvasView() : nullptr))
                    say(QStringLiteral("refused ") + command);
            } else if (command.startsWith(QLatin1String("schedule-"))) {
                QString said;
                if (!ClassClientNotices::handleScheduleCommand(words, courseId, &said))
                    say(QStringLiteral("refused ") + command);
                else if (!said.isEmpty())
                    say(said);
            } else if (command == QLatin1String("box-ok") && box)
                box->okButton()->click();
            else if (command == QLatin1String("forcebox-ok")) {
                VX::CustomMsgBox* shown = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    for (auto* found : top->findChildren<VX::CustomMsgBox*>()) {
                        if (found->isVisible())
                            shown = found;
                    }
                }
                if (shown)
                    shown->okButton()->click();
                else
                    say(QStringLiteral("refused ") + command);
            }
            else if (command == QLatin1String("deck-calls") && deck && deck->webView())
                deck->webView()->page()->runJavaScript(QStringLiteral("JSON.stringify(calls)"), [](const QVariant& calls) {
                    say(QStringLiteral("calls ") + calls.toString());
                });
        }
    });
    QObject::connect(&giveUp, &QTimer::timeout, [&fail] { fail(QStringLiteral("timed out")); });
    giveUp.start();

    app.exec();
    // The program's own way out: the room, then every process-wide thread before the
    // application object.
    delete VX::ClassroomWindow::currentWindow();
    ClassClientNotices::closeSchedule();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
    PUserManager::getInstance()->uninitialize();
    VX::ZoneFrameWrapper::getInstance()->Uninit();
    VX::ZoneFrameWrapper::destroyInstance();
    VX::BatchRenderer::shutdown();
    QThreadPool::globalInstance()->waitForDone();
    VX::FileSystemUploader::release();
    if (push)
        ClassClientScore::releasePush();
    VX::GlobalNetworkManager::instance()->exitThread();
    return exitCode;
}
