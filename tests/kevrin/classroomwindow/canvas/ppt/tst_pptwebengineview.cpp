// The deck view through its script-runner seam: page messages go in as the page would send
// them, page calls are recorded, the room is our in-process room with a driven peer, the board
// is a real layer board and the web view a real one that loads a page of a loopback server.

#include "boardstatereset.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "recordingscriptrunner.h"
#include "webenginetestmain.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "httpserver.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptrunningcommand.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineswitcher.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "kevrin/classroomwindow/canvas/toolbar/loadfailpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

#include <memory>

using VX::PPTWebEngineView;

namespace {

constexpr uint kLocal = 100;
constexpr uint kPeer = 200;      // a student
// Unlike the student, this member may steer media in the deck, which the tests of received
// commands depend on.
constexpr uint kAssistant = 300;
constexpr quint16 kDeck = 31;

// Unpacks the "data" object that the room's records and messages wrap their content in. Bytes that
// are not valid JSON give an empty object, whose fields read as 0 and as empty text, so a broken
// record shows up as a wrong string in a comparison.
QJsonObject dataOf(const std::string& bytes)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object().value(QStringLiteral("data")).toObject();
}

// Builds a position as the room would deliver it. The default depth equals the one makeView gives
// the deck, so only a test that passes its own depth asks for a change of it.
std::shared_ptr<VX::PPTSyncCommand> position(int slide, int step, int zorder = 5)
{
    auto cmd = std::make_shared<VX::PPTSyncCommand>();
    cmd->cw_id = kDeck;
    cmd->cw_zorder = zorder;
    cmd->slide = slide;
    cmd->step = step;
    return cmd;
}

} // namespace

// A test runs enter, makeView and mostly readyDeck, in that order. From then on page() plays the
// part of the page towards the view, while m_runner holds what the view wanted to run in the page.
// The other end is read from the peer with published, controlMessages and clickRecords. The web
// view does load a blank page, but no script of the view is expected to run there.
class TstPPTWebEngineView : public QObject {
    Q_OBJECT

private:
    // Answers each path with the same blank page. The tests need a load that succeeds, not its
    // content.
    VX::Test::HttpServer m_server;
    std::unique_ptr<ModelTest::Classroom> m_room;
    std::unique_ptr<PPTWebEngineView> m_view;
    // Scripts listed in answers are answered at once, others wait in pending with their callback
    // until a test answers them, and calls keeps the order of both. The view holds a pointer to
    // this object, so it has to outlive the view.
    RecordingScriptRunner m_runner;

    // Has to run before makeView. Only the local member's role changes from test to test; the peer
    // and the assistant are there each time, so commands can be made to come from either.
    void enter(uint identity)
    {
        m_room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(m_room->enter(kLocal, identity));
        QVERIFY(m_room->join(kPeer, OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(m_room->join(kAssistant, OrvixSdk::IDENTITY_ASSISTANT));
    }

    // "slide step zorder" of each record the peer saw under the deck's key.
    QStringList published()
    {
        // Lets what is still on its way through the room reach the peer first. Without it an empty
        // list could simply mean that the test looked too early.
        ModelTest::settle();
        QStringList records;
        for (const OrvixSdk::RoomEvent& e : m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp)) {
            if (e.b != VX::KVKeyPlan::coursewareStateKey(kDeck) || e.a != OrvixSdk::KV_OPERATION_SET)
                continue;
            const QJsonObject data = dataOf(e.bytes);
            const QJsonObject detail = data.value(QStringLiteral("detail")).toObject();
            // The position lies in the nested "detail" while the depth is next to it in "data".
            // Slide 2, step 0 at depth 5 reads "2 0 5".
            records << QStringLiteral("%1 %2 %3")
                           .arg(detail.value(QStringLiteral("slide")).toInt())
                           .arg(detail.value(QStringLiteral("step")).toInt())
                           .arg(data.value(QStringLiteral("cw_zorder")).toInt());
        }
        return records;
    }

    // "flag value element" of each type-30 message the peer got.
    QStringList controlMessages()
    {
        ModelTest::settle();
        QStringList messages;
        for (const OrvixSdk::RoomEvent& e :
             m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::CtrlMessage)) {
            const QJsonObject data = dataOf(e.bytes);
            if (data.value(QStringLiteral("cw_id")).toInt() != kDeck)
                continue;
            // A trigger carries no element, so its text ends in a space: flag 4 with value 7 reads
            // "4 7 ".
            messages << QStringLiteral("%1 %2 %3")
                            .arg(data.value(QStringLiteral("flag")).toInt())
                            .arg(data.value(QStringLiteral("value")).toInt())
                            .arg(data.value(QStringLiteral("element_id")).toString());
        }
        return messages;
    }

    // "slide xpath cw_id" of the room's web-element click records.
    QStringList clickRecords()
    {
        ModelTest::settle();
        QStringList records;
        for (const OrvixSdk::RoomEvent& e : m_room->driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp)) {
            if (e.b != VX::KVKeyPlan::kSlideTriggerKey)
                continue;
            const QJsonObject data = dataOf(e.bytes);
            // A record without an element path has two spaces in a row: slide 4 of this deck reads
            // "4  31".
            records << QStringLiteral("%1 %2 %3")
                           .arg(data.value(QStringLiteral("slide")).toInt())
                           .arg(data.value(QStringLiteral("xpath")).toString())
                           .arg(data.value(QStringLiteral("cw_id")).toInt());
        }
        return records;
    }

    // Settles before it clears. An event still under way would otherwise arrive after the clearing
    // and be taken for a result of the next step.
    void clearPeer()
    {
        ModelTest::settle();
        m_room->driver().member(kPeer)->clear();
    }

    // Operable stands for both the deck and the pen here. An address that ends in .zip turns the
    // same view into a package, although no zip address is set.
    void makeView(bool operable, const QString& original = QStringLiteral("https://files.invalid/deck.pptx"))
    {
        VX::CoursewareInfo info;
        info.id = kDeck;
        info.zorder = 5;
        info.type = VX::CoursewarePpt;
        info.operable = operable;
        info.pen_operable = operable;
        info.file_name = QStringLiteral("deck.pptx");
        info.original_file_url = original;
        info.converted_file_url = m_server.url(QStringLiteral("/deck.html"));
        m_view = std::make_unique<PPTWebEngineView>(VX::ClassModeLive, info, nullptr);
        // The runner has to be in place before the view comes to the foreground, so that the first
        // scripts are recorded too instead of going to the real page.
        m_view->setScriptRunner(&m_runner);
        // With an interval of 0 the settle ends on the next pass of the event loop. Tests that
        // need to act during the settle set a longer interval after this helper.
        m_view->switcher()->settleTimer()->setInterval(0);
        m_view->recoveryHelper()->settleTimer()->setInterval(0);
        m_view->setCanvasSize(QSize(1600, 900));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->OnBringToForeground();
        QVERIFY(m_view->switcher()->isSwitchInState());
        QVERIFY(m_view->webView());
    }

    // One page message, handled as the page's queued signals are.
    void page(const QByteArray& json)
    {
        m_view->OnRecvJSMsg(QString::fromUtf8(json));
        QCoreApplication::processEvents();
        // The first pass may post further events while it handles the message, and the second one
        // delivers those, so callers can compare right after page().
        QCoreApplication::processEvents();
    }

    // Deck information with click counts, then loading ended, at (1, 0).
    void readyDeck(int slides, const QList<int>& clicks, int version = 0, bool eventTrigger = false)
    {
        // The answers have to be in place before the deck information is sent, because that
        // message makes the view ask for them. The list counts from 0 and the slides from 1, so
        // {2, 1} means two clicks on slide 1 and one on slide 2.
        for (int i = 0; i < clicks.size(); ++i)
            m_runner.answers.insert(QStringLiteral("Presentation.ClickCount(%1)").arg(i + 1), clicks.at(i));
        page(QStringLiteral("{\"type\":1,\"total_slides\":%1,\"width\":1280,\"height\":720,\"event_trigger\":%2,"
                            "\"version\":%3}")
                 .arg(slides)
                 .arg(eventTrigger ? "true" : "false")
                 .arg(version)
                 .toUtf8());
        page("{\"type\":3}");
        // A report with report_progress set to false tells the view where the page is without
        // making it publish, so the deck starts at slide 1 with nothing sent.
        page("{\"type\":14,\"slide\":1,\"step\":0,\"report_progress\":false}");
        QTRY_VERIFY(m_view->isPageReady());
        // Drops the calls made while loading, so a test can compare the whole list with just the
        // calls it caused.
        m_runner.calls.clear();
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("deck-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
        QVERIFY(m_server.start());
        VX::Test::HttpScript blank = VX::Test::HttpScript::text(200, "<html><body>deck</body></html>");
        blank.headers << "Content-Type: text/html";
        // Being the default reply, it also serves /deck.html, which makeView uses as the converted
        // address.
        m_server.setDefaultReply(blank);
    }

    void cleanupTestCase()
    {
        m_server.stop();
        ModelTest::stopModel();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        CanvasTest::resetBoardState(1600, 900, 5);
        // Assigning a fresh runner empties its answers, calls and pending callbacks but keeps the
        // object at the same address.
        m_runner = RecordingScriptRunner();
    }

    void cleanup()
    {
        // The view goes first, as it still uses the room and the runner.
        m_view.reset();
        m_room.reset();
        VX::setCanvasPixelSize(0, 0);
    }

    void deckInformation()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        QCOMPARE(m_view->contentFrame()->objectName(), QStringLiteral("PPTWebEngineViewContentFrame"));
        QCOMPARE(m_view->annotationBoard()->parentWidget(), m_view->contentFrame());
        // Slide 2 gets a real answer and slide 1 an invalid one; the other ten stay pending. So
        // known, zero and unknown counts can be told apart below.
        m_runner.answers.insert(QStringLiteral("Presentation.ClickCount(2)"), 4);
        // Answers of a page that lacks the function read as 0.
        m_runner.answers.insert(QStringLiteral("Presentation.ClickCount(1)"), QVariant());
        page("{\"type\":1,\"total_slides\":12,\"width\":1280,\"height\":720,\"event_trigger\":true,\"version\":1}");
        QStringList expected;
        for (int n = 1; n <= 12; ++n)
            expected << QStringLiteral("Presentation.ClickCount(%1)").arg(n);
        QCOMPARE(m_runner.calls, expected);
        QCOMPARE(m_view->pageToolbar()->pageCount(), 12);
        QCOMPARE(m_view->annotationBoard()->pageCount(), 12);
        QCOMPARE(m_view->commandFactory().version(), 1);
        int clicks = -1;
        QVERIFY(m_view->clickCount(1, &clicks) && clicks == 0);
        QVERIFY(m_view->clickCount(2, &clicks) && clicks == 4);
        // A count that has not been answered is reported by the return value. It must not read as
        // 0, since a slide without clicks is a valid and different case.
        QVERIFY(!m_view->clickCount(3, &clicks));
        // A late answer lands at its own slide's place.
        for (const RecordingScriptRunner::Pending& asked : qAsConst(m_runner.pending)) {
            // Slide 7 is answered while slides 3 to 6 are still open, so an implementation that
            // simply appended the answers would store it in the wrong place.
            if (asked.script == QLatin1String("Presentation.ClickCount(7)"))
                asked.callback(7);
        }
        QVERIFY(m_view->clickCount(7, &clicks) && clicks == 7);
        // This message had event_trigger set, so the page takes the input itself and the layer
        // above it has to be out of the way.
        QVERIFY(m_view->webView()->isEnabled());
        QVERIFY(m_view->inputLayer()->isHidden());

        // A second message clears the list; a huge count is capped.
        m_runner.calls.clear();
        // The callbacks of the first message are dropped as well, so the first pending one used
        // further down belongs to the second message.
        m_runner.pending.clear();
        m_view->OnPPTInitInfo([] {
            VX::PPTInitInfo info;
            info.total_slides = 999999;
            return info;
        }());
        // The count of 999999 comes from the page and is cut to kMaxPPTSlides before anything is
        // asked or shown. Without the cap the view would run a script for each claimed slide.
        QCOMPARE(m_runner.calls.size(), VX::kMaxPPTSlides);
        QCOMPARE(m_view->pageToolbar()->pageCount(), VX::kMaxPPTSlides);
        // Slide 7 was answered with 7 above, so an unknown count here proves that the second
        // message started a new list.
        QVERIFY(!m_view->clickCount(7, &clicks));
        // Without event_trigger the input layer takes the input and the page is disabled.
        QVERIFY(m_view->inputLayer()->isVisible());
        QVERIFY(!m_view->webView()->isEnabled());
        // Answers that come after the view is gone do nothing.
        const auto late = m_runner.pending.first().callback;
        // The callback was copied out beforehand and now outlives the view. Calling it must not
        // touch the view that has been destroyed.
        m_view.reset();
        late(3);
    }

    // A received position before the page is ready goes to the page only after loading ended.
    void commandBeforeReady()
    {
        enter(OrvixSdk::IDENTITY_STUDENT);
        makeView(false);
        m_view->HandleSyncCmd(position(4, 2));
        QVERIFY(m_runner.calls.isEmpty());
        // The position is only remembered at this point, since no script may run in a page that
        // has not finished loading.
        QCOMPARE(m_view->lastBeforeReady().slide, 4);
        page("{\"type\":1,\"total_slides\":6,\"width\":1280,\"height\":720,\"version\":1}");
        // Deck information alone does not release the waiting jump. Its click count questions are
        // removed here, so the jump stands alone in the list afterwards.
        m_runner.calls.clear();
        page("{\"type\":3}");
        // Step 2 of slide 4 is written as GotoStep(2, 4, 1), and it goes out after the settle
        // timer, hence the polling.
        QTRY_COMPARE(m_runner.calls, QStringList{"window.GotoStep(2, 4, 1)"});
        QVERIFY(!m_view->switcher()->isSyncPending());
        clearPeer();
        page("{\"type\":14,\"slide\":4,\"step\":2,\"report_progress\":true}");
        QVERIFY(!m_view->runningCommand()->isRunning());
        // Not operable: nothing is published.
        QCOMPARE(published(), QStringList());
        QCOMPARE(m_view->pageToolbar()->currentPage(), 4);
        // The toolbar counts pages from 1 and the board from 0, so slide 4 is page 4 on one and
        // page 3 on the other.
        QCOMPARE(m_view->annotationBoard()->currentPage(), 3);
    }

    // The room's position at the start of the deck moves nothing; the switcher keeps waiting
    // and the next loading end of the page tries again.
    void switchInAtTheStart()
    {
        enter(OrvixSdk::IDENTITY_STUDENT);
        makeView(false);
        m_view->HandleSyncCmd(position(1, 0));
        page("{\"type\":1,\"total_slides\":6,\"width\":1280,\"height\":720,\"version\":1}");
        m_runner.calls.clear();
        page("{\"type\":3}");
        // Well beyond the settle interval of 0, so a jump to the start would have been recorded by
        // now.
        QTest::qWait(50);
        QVERIFY(m_runner.calls.isEmpty());
        QVERIFY(m_view->switcher()->isSyncPending());
        // Meanwhile the room moved on: the page's next loading end goes there.
        m_view->HandleSyncCmd(position(2, 1));
        // The page is ready, so the new position goes out within HandleSyncCmd and needs no
        // polling. The waiting restore does not hold it back.
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(1, 2, 1)"});
        m_runner.calls.clear();
        page("{\"type\":3}");
        QTRY_VERIFY(!m_view->switcher()->isSyncPending());
    }

    // A deck moved on from its start, then its render process ends: the reload goes back to
    // the position without publishing it, even with the switcher's restore still waiting.
    void reloadAfterACrashWhileTheSwitcherWaits()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        // Leaves a gap between the end of loading and the restore, in which the reloaded page can
        // report its own start position.
        m_view->recoveryHelper()->settleTimer()->setInterval(50);
        // A room position at the very start leaves the switcher's restore pending, which is the
        // state this test needs when the process ends.
        m_view->HandleSyncCmd(position(1, 0));
        readyDeck(6, {0, 1, 0, 0, 0, 0}, 1);
        QVERIFY(m_view->switcher()->isSyncPending());
        // Slide 1 has no clicks, so one step forward leads straight to slide 2 at step 0.
        m_view->pageToolbar()->OnNextClicked();
        page("{\"type\":14,\"slide\":2,\"step\":0,\"report_progress\":true}");
        QCOMPARE(published(), QStringList{"2 0 5"});
        clearPeer();
        m_runner.calls.clear();

        // Calls the handler for an ended process directly. No process ends, so the page messages
        // after it play the reload.
        m_view->recoveryHelper()->onWebProcessTerminated();
        page("{\"type\":3}");
        // The fresh page starts at slide 1. That report must not replace slide 2 as the place to
        // return to.
        page("{\"type\":14,\"slide\":1,\"step\":0,\"report_progress\":false}");
        QTRY_VERIFY(!m_view->recoveryHelper()->isRecovering());
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(0, 2, 1)"});
        page("{\"type\":14,\"slide\":2,\"step\":0,\"report_progress\":true}");
        // Waits twice the settle interval, so a second jump, from the switcher's own restore,
        // would be in the list by now.
        QTest::qWait(100);
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(0, 2, 1)"});
        QCOMPARE(published(), QStringList());
        QVERIFY(!m_view->runningCommand()->isRunning());
        QVERIFY(m_view->switcher()->isSyncPending());
    }

    void repeatedCommand()
    {
        enter(OrvixSdk::IDENTITY_STUDENT);
        makeView(false);
        readyDeck(6, {1, 2, 3, 0, 0, 0}, 1);
        m_view->HandleSyncCmd(position(3, 1));
        m_view->HandleSyncCmd(position(3, 1));
        // The second command names the place the first jump is already heading for, so it adds no
        // call.
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(1, 3, 1)"});
        // The toolbar follows the received position at once; the page has not reported any arrival
        // here.
        QCOMPARE(m_view->pageToolbar()->currentPage(), 3);
        // Positions of -1 are ignored.
        m_view->HandleSyncCmd(position(-1, 0));
        m_view->HandleSyncCmd(position(2, -1));
        // Either part being -1 is enough to drop a command: neither slide -1 nor step -1 produced
        // a call, and the last received position stays at slide 3.
        QCOMPARE(m_runner.calls.size(), 1);
        QCOMPARE(m_view->lastReceived().slide, 3);
    }

    void restoreAtTheStart()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(6, {1, 2, 3, 0, 0, 0}, 1);
        // The deck is already at slide 1, step 0, so only the depth is taken over, from 5 to 9,
        // and no restore begins.
        m_view->applyStateZOrder(position(1, 0, 9));
        QVERIFY(m_runner.calls.isEmpty());
        QVERIFY(!m_view->isRestoring());
        QCOMPARE(m_view->zOrder(), quint16(9));

        // A stored position elsewhere: a jump that publishes nothing, not even on arrival;
        // reports on the way neither publish nor move the board.
        clearPeer();
        m_view->applyStateZOrder(position(5, 1, 9));
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(1, 5, 1)"});
        QVERIFY(m_view->isRestoring());
        // Slide 4 is not the target, so this counts as passing by even though report_progress is
        // true, and the board stays on its first page.
        page("{\"type\":14,\"slide\":4,\"step\":0,\"report_progress\":true}");
        QCOMPARE(m_view->annotationBoard()->currentPage(), 0);
        // Only the report that matches the stored slide and step ends the restore, and the board
        // then moves to index 4 for slide 5.
        page("{\"type\":14,\"slide\":5,\"step\":1,\"report_progress\":true}");
        QVERIFY(!m_view->isRestoring());
        QCOMPARE(m_view->annotationBoard()->currentPage(), 4);
        QCOMPARE(published(), QStringList());
    }

    void toolbarClamp_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<QString>("call");
        // The deck has six slides, so 0 and -4 end at slide 1 and 99 at slide 6. A jump from the
        // toolbar aims at step 0.
        QTest::newRow("zero") << 0 << "window.GotoStep(0, 1, 1)";
        QTest::newRow("negative") << -4 << "window.GotoStep(0, 1, 1)";
        QTest::newRow("above") << 99 << "window.GotoStep(0, 6, 1)";
        QTest::newRow("inside") << 3 << "window.GotoStep(0, 3, 1)";
    }

    void toolbarClamp()
    {
        QFETCH(int, requested);
        QFETCH(QString, call);
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(6, {1, 2, 3, 0, 0, 0}, 1);
        // Moves off slide 1 first. The rows clamped to slide 1 would otherwise ask for the current
        // slide, which makes no call.
        page("{\"type\":14,\"slide\":2,\"step\":0,\"report_progress\":false}");
        m_runner.calls.clear();
        clearPeer();
        m_view->OnPageChanged(requested);
        QCOMPARE(m_runner.calls, QStringList{call});
        // The jump publishes once it arrived, and only then.
        const QStringList target = call.mid(16).split(QStringLiteral(", "));
        QCOMPARE(published(), QStringList());
        // The slide number is cut out of the expected call: the text up to the bracket is 16
        // characters long, so "0, 6, 1)" is left, and its second part is 6.
        page(QStringLiteral("{\"type\":14,\"slide\":%1,\"step\":0,\"report_progress\":true}").arg(target.at(1)).toUtf8());
        QCOMPARE(published(), QStringList{QStringLiteral("%1 0 5").arg(target.at(1))});
        // The current slide itself changes nothing.
        m_runner.calls.clear();
        m_view->OnPageChanged(target.at(1).toInt());
        QVERIFY(m_runner.calls.isEmpty());
    }

    void reportsAndPublishing()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        // No version is passed, so the deck has version 0 and is moved by Presentation.Next and
        // Prev instead of GotoStep.
        readyDeck(6, {2, 1, 0, 0, 0, 0});
        clearPeer();
        page("{\"type\":14,\"slide\":1,\"step\":1}");
        QCOMPARE(published(), QStringList());
        // The report had no report_progress, which counts as false: the view keeps the position
        // but sends nothing to the room.
        QCOMPARE(m_view->currentPosition().step, 1);
        page("{\"type\":14,\"slide\":1,\"step\":2,\"report_progress\":true}");
        QCOMPARE(published(), QStringList{"1 2 5"});

        // Keys and clicks on the input layer: one click on, over the slide's last click, back.
        clearPeer();
        // The release alone is sent and moves the deck.
        QKeyEvent right(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(m_view->inputLayer(), &right);
        QCOMPARE(m_runner.calls, QStringList{"Presentation.Next()"});
        // Slide 1 has two clicks and the page stood at step 2, so the next step is slide 2 at step
        // 0.
        page("{\"type\":14,\"slide\":2,\"step\":0,\"report_progress\":true}");
        QCOMPARE(published(), QStringList{"2 0 5"});
        QTest::mouseClick(m_view->inputLayer(), Qt::RightButton);
        QCOMPARE(m_runner.calls.last(), QStringLiteral("Presentation.Prev()"));
        // While the page plays, input is left alone.
        page("{\"type\":8}");
        // Between the messages of type 8 and type 9 a click on the input layer is dropped, not
        // kept for later: after type 9 only the new click makes a call.
        m_runner.calls.clear();
        QTest::mouseClick(m_view->inputLayer(), Qt::LeftButton);
        QVERIFY(m_runner.calls.isEmpty());
        page("{\"type\":9}");
        QTest::mouseClick(m_view->inputLayer(), Qt::LeftButton);
        QCOMPARE(m_runner.calls.size(), 1);
    }

    // A step taken while the page settles after loading is newer than the position the
    // settle would restore: the step runs to its end and is what the room gets.
    void stepWhileThePageSettles_data()
    {
        QTest::addColumn<bool>("afterCrash");
        QTest::newRow("first load") << false;
        QTest::newRow("reload after the render process ended") << true;
    }

    void stepWhileThePageSettles()
    {
        QFETCH(bool, afterCrash);
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        // Each row stretches the timer that does the restoring in its case: the switcher's after a
        // first load, the recovery helper's after a crash.
        QTimer* settle = afterCrash ? m_view->recoveryHelper()->settleTimer() : m_view->switcher()->settleTimer();
        settle->setInterval(1000);
        readyDeck(6, {0, 1, 0, 0, 0, 0}, 1);
        // After readyDeck the switcher is still settling although the page counts as ready, while
        // the recovery timer has not been started. That open second is where the step of the first
        // row falls.
        QCOMPARE(settle->isActive(), !afterCrash);
        clearPeer();
        m_view->pageToolbar()->OnNextClicked();
        // Slide 1 has no clicks, so the toolbar leads to slide 2, and this arrival gives the first
        // of the two records expected at the end.
        page("{\"type\":14,\"slide\":2,\"step\":0,\"report_progress\":true}");
        if (afterCrash) {
            m_view->recoveryHelper()->onWebProcessTerminated();
            page("{\"type\":3}");
            QVERIFY(settle->isActive());
        }
        m_runner.calls.clear();
        QKeyEvent right(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(m_view->inputLayer(), &right);
        // Slide 2 has one click, so the key asks for step 1 there. In the crash case this starts
        // from the position before the crash, since the reloaded page has not reported one.
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(1, 2, 1)"});
        // Waits 1300 ms against a settle of 1000. A restore to the older position would show up as
        // a second call in the list.
        QTest::qWait(settle->interval() + 300);
        page("{\"type\":14,\"slide\":2,\"step\":1,\"report_progress\":true}");
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(1, 2, 1)"});
        QCOMPARE(published(), (QStringList{"2 0 5", "2 1 5"}));
        QVERIFY(!m_view->runningCommand()->isRunning());
        QVERIFY(!m_view->recoveryHelper()->isRecovering());
    }

    // A jump the page never reports is dropped after its time-out; reports publish again.
    void jumpThatNeverArrives()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(6, {0, 0, 0, 0, 0, 0}, 1);
        // Set before the jump, so that the jump about to start is the one that runs out after 50
        // ms.
        m_view->runningCommand()->setTimeoutMs(50);
        clearPeer();
        m_view->OnPageChanged(5);
        // Slide 3 is not the target, so the running jump keeps this report from the room. After
        // the time-out the same kind of report, for slide 4, is published again.
        page("{\"type\":14,\"slide\":3,\"step\":0,\"report_progress\":true}");
        QCOMPARE(published(), QStringList());
        QTRY_VERIFY(!m_view->runningCommand()->isRunning());
        page("{\"type\":14,\"slide\":4,\"step\":0,\"report_progress\":true}");
        QCOMPARE(published(), QStringList{"4 0 5"});
    }

    // Publishing with no valid position sends the last valid one known, with the new depth;
    // knowing none, the depth alone with the unknown position, which a receiver's deck skips
    // and which does not replace the place a deck that is not ready yet waits for.
    void invalidPositionPublish()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        clearPeer();
        // The deck was never made ready and has received nothing, so there is no valid position to
        // fall back on.
        m_view->Sync();
        QCOMPARE(published(), QStringList{QStringLiteral("-1 -1 %1").arg(m_view->zOrder())});
        clearPeer();
        m_view->HandleSyncCmd(position(3, 2, 7)); // before ready
        m_view->HandleSyncCmd(position(-1, -1, 8));
        // The command with -1 changes the depth from 7 to 8 but leaves slide 3, step 2 as the
        // waiting place, which the next record shows.
        QCOMPARE(m_view->zOrder(), 8);
        // Bringing the deck to the front takes the depth after the highest one in use, so 20
        // becomes 21.
        VX::setCurrentZOrder(20);
        m_view->bringToFront();
        QCOMPARE(published(), QStringList{"3 2 21"});
        readyDeck(6, {0, 0, 0, 0, 0, 0}, 1);
        m_view->HandleSyncCmd(position(4, 1, 21));
        clearPeer();
        // The page has not reported any position since it was loaded again.
        m_view->OnRecvJSMsg("{\"type\":14,\"slide\":-1,\"step\":-1,\"report_progress\":false}");
        // With -1 reported, the current position is no longer valid, and Sync falls back to the
        // newest valid one, slide 4 at step 1, not to the older slide 3.
        QCoreApplication::processEvents();
        m_view->Sync();
        QCOMPARE(published(), QStringList{"4 1 21"});
        QCOMPARE(m_view->lastSent().slide, 4);
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("page");
        // A 16:9 page 1000 wide is 562.5 high, cut to 562. The rest of 438 is split evenly, which
        // puts the top at 219.
        QTest::newRow("tall frame") << QSize(1000, 1000) << 16 << 9 << QRect(0, 219, 1000, 562);
        QTest::newRow("wide frame") << QSize(2000, 900) << 1280 << 720 << QRect(200, 0, 1600, 900);
        // A size of 0 by 0 is laid out as 16:9, which also keeps the calculation from dividing by
        // zero.
        QTest::newRow("unknown aspect") << QSize(2000, 900) << 0 << 0 << QRect(200, 0, 1600, 900);
        QTest::newRow("exact") << QSize(1600, 900) << 16 << 9 << QRect(0, 0, 1600, 900);
        // 900 high at 4:3 is 1200 wide, which leaves 200 on either side.
        QTest::newRow("4:3") << QSize(1600, 900) << 4 << 3 << QRect(200, 0, 1200, 900);
    }

    void layout()
    {
        QFETCH(QSize, frame);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QRect, page);
        QCOMPARE(PPTWebEngineView::pageRect(frame, width, height), page);
    }

    void layoutOfTheWebView()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(3, {0, 0, 0});
        m_view->setCanvasSize(QSize(1000, 1000));
        QTRY_COMPARE(m_view->contentFrame()->size(), QSize(1000, 1000));
        QCOMPARE(m_view->webView()->geometry(), QRect(0, 219, 1000, 562));
        // The input layer has to cover exactly the page's area, so that clicks on the empty bars
        // around it do not count as clicks on the deck.
        QCOMPARE(m_view->inputLayer()->geometry(), QRect(0, 219, 1000, 562));
    }

    void mediaFromThePage()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(3, {0, 0, 0});
        clearPeer();
        page("{\"type\":12,\"id\":\"video\\\"1\",\"is_play\":true,\"pos\":12.3456}");
        // The page reports seconds and the room gets whole milliseconds, cut and not rounded:
        // 12.3456 becomes 12345. The quote in the element's id survives the way through JSON.
        QCOMPARE(controlMessages(), QStringList{"1 12345 video\"1"});
        QCOMPARE(m_view->lastMediaCommand().value, 12345);
        page("{\"type\":13,\"id\":7}");
        // A trigger goes out as flag 4 with the trigger's number in the value and no element.
        QCOMPARE(controlMessages(), (QStringList{"1 12345 video\"1", "4 7 "}));
    }

    void studentMediaAndTrigger()
    {
        enter(OrvixSdk::IDENTITY_STUDENT);
        makeView(false);
        readyDeck(3, {0, 0, 0});
        clearPeer();
        page("{\"type\":12,\"id\":\"a\",\"is_play\":true,\"pos\":3}");
        QCOMPARE(controlMessages(), QStringList());
        page("{\"type\":13,\"id\":2}");
        // A student's media changes stay local, but a trigger fired in the student's page still
        // goes to the room.
        QCOMPARE(controlMessages(), QStringList{"4 2 "});
    }

    void receivedTriggers_data()
    {
        QTest::addColumn<uint>("sender");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("calls");
        // Flag 3 makes two calls, a pause and then a play at the same position. The value is in
        // milliseconds and the page gets seconds, so 1500 becomes 1.5.
        QTest::newRow("pause then play") << kAssistant << 3 << 1500
                                         << QStringList{"window.SetMediaState(\"m\", 0, 1.5)", "window.SetMediaState(\"m\", 1, 1.5)"};
        // Seconds are written with six significant digits, so 1234567 ms becomes 1234.57.
        QTest::newRow("play from the teacher") << kLocal << 1 << 1234567 << QStringList{"window.SetMediaState(\"m\", 1, 1234.57)"};
        QTest::newRow("trigger") << kPeer << 4 << 7 << QStringList{"Presentation.RunTrigger(7)"};
        QTest::newRow("student's play dropped") << kPeer << 1 << 500 << QStringList();
        QTest::newRow("student's play dropped, trigger kept")
            << kPeer << 5 << 9 << QStringList{"Presentation.RunTrigger(9)"};
        // This uid never joined the room, so its sender has no role to check, and the media
        // command is dropped.
        QTest::newRow("unknown sender") << 999u << 2 << 500 << QStringList();
    }

    void receivedTriggers()
    {
        QFETCH(uint, sender);
        QFETCH(int, flag);
        QFETCH(int, value);
        QFETCH(QStringList, calls);
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(3, {0, 0, 0});
        VX::PPTTriggerSyncCommand cmd;
        cmd.cw_id = kDeck;
        cmd.element_id = QStringLiteral("m");
        cmd.flag = flag;
        cmd.value = value;
        m_view->handleTriggerCommand(cmd, sender);
        QCOMPARE(m_runner.calls, calls);
        // Only a media command that was carried out is remembered. Triggers, flags 4 and 5, and
        // dropped commands leave the flag at 0.
        QCOMPARE(m_view->lastMediaCommand().flag, calls.isEmpty() || flag == 4 || flag == 5 ? 0 : flag);
        clearPeer();
        QCOMPARE(controlMessages(), QStringList()); // received commands are not sent on
    }

    void queuedClicks()
    {
        enter(OrvixSdk::IDENTITY_STUDENT);
        makeView(false);
        // The deck information alone does not make the page ready, so the clicks that follow have
        // to be queued.
        page("{\"type\":1,\"total_slides\":6,\"width\":1280,\"height\":720}");
        m_runner.calls.clear();
        // The slides are out of order on purpose: the queue must keep the order of arrival, and
        // the toolbar must end on slide 3, the last one, rather than on 5, the highest.
        const QList<QPair<int, QString>> clicks{{2, "/a"}, {5, "/b\"x"}, {3, "/c"}};
        for (const auto& click : clicks) {
            VX::PPTH5TriggerSyncCommand cmd;
            cmd.cw_id = kDeck;
            cmd.slide = click.first;
            cmd.xpath = click.second;
            m_view->handleH5TriggerCommand(cmd);
        }
        VX::PPTH5TriggerSyncCommand other;
        other.cw_id = kDeck;
        other.to_uid = kPeer; // for somebody else
        other.slide = 6;
        m_view->handleH5TriggerCommand(other);
        QVERIFY(m_runner.calls.isEmpty());
        // Three and not four, because the click addressed to the peer was dropped on arrival.
        QCOMPARE(m_view->queuedClickCount(), 3);
        page("{\"type\":3}");
        QCOMPARE(m_runner.calls, (QStringList{"activeClick(2,\"/a\")", "activeClick(5,\"/b\\\"x\")", "activeClick(3,\"/c\")"}));
        QCOMPARE(m_view->pageToolbar()->currentPage(), 3);
        QCOMPARE(m_view->queuedClickCount(), 0);
        // Once ready, a click goes straight to the page.
        VX::PPTH5TriggerSyncCommand now;
        now.cw_id = kDeck;
        // A click addressed to the local uid is accepted just like the ones above that name no
        // receiver.
        now.to_uid = kLocal;
        now.slide = 4;
        now.xpath = QStringLiteral("/d");
        m_view->handleH5TriggerCommand(now);
        QCOMPARE(m_runner.calls.last(), QStringLiteral("activeClick(4,\"/d\")"));
    }

    // A package moves by element clicks, stored for the whole room.
    void packageNavigation()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true, QStringLiteral("https://files.invalid/game.zip"));
        QVERIFY(m_view->isZipPackage());
        QCOMPARE(m_view->buildMetaCommand().cw_package_url, QStringLiteral("https://files.invalid/game.zip"));
        page("{\"type\":1,\"total_slides\":6,\"width\":1280,\"height\":720}");
        page("{\"type\":3}");
        m_runner.calls.clear();
        clearPeer();
        m_view->OnPageChanged(4);
        // A package has no GotoStep: the toolbar's page is sent as a click with a slide number and
        // an empty element path.
        QCOMPARE(m_runner.calls, QStringList{"activeClick(4,\"\")"});
        page("{\"type\":15,\"slide\":2,\"xpath\":\"/html/body/button\"}");
        // Both ways of moving leave a record, in this order: the toolbar's jump with an empty
        // path, then the click the page reported as type 15.
        QCOMPARE(clickRecords(), (QStringList{"4  31", "2 /html/body/button 31"}));
        QCOMPARE(m_view->pageToolbar()->currentPage(), 2);
    }

    void backgroundPausesMedia()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        readyDeck(3, {0, 0, 0});
        clearPeer();
        m_view->OnBringToBackground();
        // No media command has been seen yet, so there is nothing to pause, neither in the page
        // nor in the room.
        QVERIFY(m_runner.calls.isEmpty());
        QCOMPARE(controlMessages(), QStringList());
        VX::PPTTriggerSyncCommand cmd;
        cmd.cw_id = kDeck;
        cmd.element_id = QStringLiteral("a");
        cmd.flag = 1;
        cmd.value = 65432;
        m_view->handleTriggerCommand(cmd, kAssistant);
        // Removes the play call that the assistant's command caused, so that only the pause is
        // compared.
        m_runner.calls.clear();
        m_view->OnBringToBackground();
        QCOMPARE(m_runner.calls, QStringList{"window.SetMediaState(\"a\", 0, 65.432)"});
        // The page is paused at the exact 65.432 seconds, while the room's message carries the
        // position in whole seconds, 65000 ms.
        QCOMPARE(controlMessages(), QStringList{"2 65000 a"});
    }

    void rightClickInAnOperablePage()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        // Event triggers are on, so the page takes the input itself and the right click reaches
        // the view as a context menu request.
        readyDeck(3, {2, 0, 0}, 1, true);
        m_view->OnWebViewContextMenuEvent(); // at (1, 0): nothing before it
        QVERIFY(m_runner.calls.isEmpty());
        page("{\"type\":14,\"slide\":2,\"step\":0,\"report_progress\":true}");
        m_view->OnWebViewContextMenuEvent();
        // Going back from the start of slide 2 lands after the last click of slide 1. That slide
        // has two clicks, so the step is 2.
        QCOMPARE(m_runner.calls, QStringList{"window.GotoStep(2, 1, 1)"});
    }

    // Addresses from records that are not web pages are not opened.
    void onlyWebAddresses()
    {
        enter(OrvixSdk::IDENTITY_TEACHER);
        makeView(true);
        // The panel may not have been created at all while nothing has failed, so a null pointer
        // counts as hidden.
        QVERIFY(!m_view->loadFailPanel() || m_view->loadFailPanel()->isHidden());
        VX::CoursewareInfo info = m_view->coursewareInfo();
        info.converted_file_url = QStringLiteral("file:///etc/passwd");
        m_view->UpdateMetaData(info);
        m_view->loadNetworkUrl(info.converted_file_url);
        QVERIFY(m_view->loadFailPanel() && m_view->loadFailPanel()->isVisible());
        // The panel alone would not prove it: the web view must also not have moved to the file
        // address.
        QVERIFY(m_view->webView()->url().scheme() != QLatin1String("file"));
    }
};

VX_WEBENGINE_TEST_MAIN(TstPPTWebEngineView)
#include "tst_pptwebengineview.moc"
