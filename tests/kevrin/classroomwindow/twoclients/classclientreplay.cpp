/*
 * Launches a course's replay in the class client and lets a test steer and observe it. launch()
 * stores the course id and launcher at file level and starts an HTTP fetch, whose reply hands the
 * course record to the launcher; replay-again repeats that path from the stored values.
 * replayState() reads the current classroom window into one line of text, and
 * handleReplayCommand() acts on that window by posting pen events, sending ink or emitting the
 * signals of the replay mask. Results that come later are printed to stdout.
 */
#include "classclientreplay.h"

#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/boardcwview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/classroomwindow/replay/replaydownloadfailpanel.h"
#include "kevrin/classroomwindow/replay/replaydownloadpanel.h"
#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/courseresponse.h"

#include "boardcanonical.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>

namespace ClassClientReplay {

namespace {

// Set by launch() and kept so that replay-again can fetch the same course without being told its
// id.
QString replayCourseId;
// Becomes null by itself when the launcher is destroyed, which the reply handler and replay-again
// both test before using it.
QPointer<VX::ClassroomLauncher> replayLauncher;

// Returns before anything is known: the outcome arrives through the event loop, either as a
// printed line or through `fail`. Each call makes its own helper, a child of the launcher, which
// removes itself once it has answered.
void fetchAndLaunch(std::function<void(QString)> fail)
{
    auto* api = new VX::CourseHttpHelper(replayLauncher);
    // The helper is also the context object, so the connection ends with it. It is released with
    // deleteLater() because this code runs inside one of its own signals.
    QObject::connect(api, &VX::CourseHttpHelper::fetchCourseInfoReply, api,
                     [api, fail](QSharedPointer<VX::FetchCourseInfoResponse> reply) {
                         api->deleteLater();
                         // A missing reply and a non-zero code count as the same failure.
                         if (!reply || reply->code != 0)
                             return fail(QStringLiteral("course not fetched"));
                         if (!replayLauncher
                             || replayLauncher->launchReplay(reply->info) != VX::ClassroomLauncher::LaunchSent)
                             return fail(QStringLiteral("replay not launched"));
                         std::printf("replay launched\n");
                         // Stdout is buffered when it goes to a pipe, so without the flush a
                         // reader waiting for this line could wait on.
                         std::fflush(stdout);
                     });
    QObject::connect(api, &VX::CourseHttpHelper::fetchCourseInfoNetError, api, [api, fail](int code, QString) {
        api->deleteLater();
        fail(QStringLiteral("course not fetched %1").arg(code));
    });
    VX::FetchCourseInfoRequest request;
    request.course_id = replayCourseId;
    api->fetchCourseInfo(request);
}

} // namespace

// The id and launcher are stored before the fetch, which reads both. Call it once for a launcher:
// a second call would connect enterReplayRejected again and report each refusal twice. A
// replay-again adds no connection, so its refusals still reach the `fail` given here.
void launch(VX::ClassroomLauncher* launcher, const QString& courseId, std::function<void(QString)> fail)
{
    // The program lives on once the replay window is closed, as the client's main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    replayCourseId = courseId;
    replayLauncher = launcher;
    QObject::connect(launcher, &VX::ClassroomLauncher::enterReplayRejected, launcher,
                     [fail](const QString& detail) { fail(QStringLiteral("replay refused: ") + detail); });
    fetchAndLaunch(fail);
}

// Counts the lines that begin with "stroke" in the canonical text of the first courseware that is
// a board with a scene. A board without strokes gives 0, which differs from the -1 for no board.
int mainBoardInk(VX::CanvasView* canvas)
{
    for (VX::CoursewareBaseWidget* view : canvas->coursewares()) {
        auto* board = qobject_cast<VX::BoardCWView*>(view);
        if (board && board->plainBoard() && board->plainBoard()->scene()) {
            const QByteArray text = BoardCanonical::board(board->plainBoard()->scene());
            const QList<QByteArray> lines = text.split('\n');
            return int(std::count_if(lines.begin(), lines.end(),
                                     [](const QByteArray& line) { return line.startsWith("stroke"); }));
        }
    }
    return -1;
}

// Empty unless a classroom window is open in course mode 1. It changes nothing in the window, so
// it can be called as often as wanted.
QString replayState()
{
    VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
    if (!window || window->getCourseMode() != 1)
        return QString();
    // The fail panel is tested first, so it is the one named if both panels are visible.
    const char* panel = "none";
    if (window->replayDownloadFailPanel() && window->replayDownloadFailPanel()->isVisible())
        panel = "fail";
    else if (window->replayDownloadPanel() && window->replayDownloadPanel()->isVisible())
        panel = "download";
    VX::MMMaskLayer* mask = window->replayMask();
    QStringList tabs;
    VX::CanvasView* canvas = window->canvasView();
    for (VX::CoursewareBaseWidget* view : canvas->coursewares())
        tabs << QStringLiteral("%1:%2").arg(view->coursewareId()).arg(view->coursewareType());
    // Sorted so that a mere change in the canvas's order does not alter the line. The sort is by
    // text: "10:1" comes before "2:1".
    std::sort(tabs.begin(), tabs.end());
    OrvixSdk::IReplayPlayer* player = window->replayPlayer();
    // arg() fills the lowest number left, not the next place in the text. The player's state is
    // the last argument and therefore lands in %8, although that stands third in the line; a new
    // field needs a matching position in both lists.
    return QStringLiteral("panel %1 mask %2 player %8 at %3 seeking %4 finished %5 tabs %6 ink %7")
        .arg(QLatin1String(panel))
        .arg(mask && mask->isVisible() ? QString::number(int(mask->status())) : QStringLiteral("none"))
        .arg(window->replayPosition())
        .arg(window->isReplaySeeking() ? 1 : 0)
        .arg(window->isReplayFinished() ? 1 : 0)
        .arg(tabs.join(QLatin1Char(',')))
        .arg(mainBoardInk(canvas))
        .arg(player ? player->GetState() : -1);
}

// The order of the tests sets what a command needs: replay-again needs just the launcher, write
// and forge-ink need a window and a canvas in any course mode, and the rest need course mode 1 and
// a mask. A missing number reads as 0.
bool handleReplayCommand(const QStringList& words, VX::CanvasView* canvas)
{
    const QString command = words.value(0);
    if (command == QLatin1String("replay-again")) {
        if (!replayLauncher)
            return false;
        // True means that the fetch was started. A later failure is printed from here, as the
        // callback given to launch() is not kept.
        fetchAndLaunch([](const QString& why) { std::printf("failed %s\n", qPrintable(why)); std::fflush(stdout); });
        return true;
    }
    VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
    if (!window || !canvas)
        return false;
    if (command == QLatin1String("write")) {
        // A pen stroke as the pen engines post it to the canvas, in canvas units.
        QApplication::postEvent(canvas, new VX::PenEvent(VX::PenEvent::PenDown, QPointF(), QPointF()));
        // The argument sets strokes apart by 40 units: "write 2" starts at (280,200) and, after
        // ten joined moves of (20,8), ends at (480,280). The events are posted, so the canvas
        // handles them in this order after the command has returned.
        QPointF at(200 + 40 * words.value(1).toInt(), 200);
        for (int i = 0; i < 10; ++i, at += QPointF(20, 8))
            QApplication::postEvent(canvas, new VX::PenEvent(VX::PenEvent::PenMove, at, at + QPointF(20, 8), 0, 0.6));
        QApplication::postEvent(canvas, new VX::PenEvent(VX::PenEvent::PenUp, QPointF(), QPointF()));
        return true;
    }
    if (command == QLatin1String("forge-ink")) {
        // A stroke of <count> segments on the main board handed to the room library straight,
        // past the canvas that lets only a member who may write draw.
        OrvixSdk::IZoneFrame* room = VX::ZoneFrameWrapper::getInstance()->getZoneFrame();
        if (!room)
            return false;
        VX::GraphRawWritingWriteEventV2 segment;
        segment.boardId = 1;
        segment.flag = 4;
        segment.color = 1;
        segment.unitId = 99;
        segment.width = 2;
        // Segment 0 runs from (4000,4000) to (4200,4100) and segment 1 from (4200,4000) to
        // (4400,4100), all under one unit id. A count of 0 sends nothing and still returns true.
        for (int i = 0; i < words.value(1).toInt(); ++i) {
            segment.point1 = {4000 + 200 * i, 4000};
            segment.point2 = {4200 + 200 * i, 4100};
            // Held in a local so that the pointer passed on stays valid throughout the call.
            const QByteArray bytes = segment.encode();
            room->SendGraphData(true, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        }
        return true;
    }
    VX::MMMaskLayer* mask = window->replayMask();
    if (window->getCourseMode() != 1 || !mask)
        return false;
    if (command == QLatin1String("replay-seek")) {
        // Emitting the mask's own signal runs whatever is connected to it, without moving the
        // slider itself.
        emit mask->signal_posChanged(words.value(1).toInt());
        // What the window made of it at once (a refused seek leaves no other trace).
        std::printf("sought mask %d seeking %d\n", int(mask->status()), window->isReplaySeeking() ? 1 : 0);
        std::fflush(stdout);
    }
    else if (command == QLatin1String("replay-pause"))
        emit mask->signal_pause();
    else if (command == QLatin1String("replay-play"))
        emit mask->signal_play();
    else if (command == QLatin1String("replay-close")) {
        // Connected before close(), so the line is printed even if closing destroys the window at
        // once. It reports the destruction, not the request to close.
        QObject::connect(window, &QObject::destroyed, [] {
            std::printf("replay closed\n");
            std::fflush(stdout);
        });
        window->close();
    } else
        return false;
    return true;
}

} // namespace ClassClientReplay
