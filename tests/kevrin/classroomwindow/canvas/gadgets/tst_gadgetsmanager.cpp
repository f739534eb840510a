// The class tools manager and its commands, driven as the canvas and the class window drive
// them: the service is the loopback server, the room the in-process one, the test driver
// plays the other members. Operations against good and refused answers, messages per role,
// restores, the winner draw, duplicate buzzes and the manager's life across a reset.

#include "gadgetstestsupport.h"

#include "apitestserver.h"
#include "clientfixture.h"
#include "driverroomentry.h"
#include "jsontext.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/gadgets/dicegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmessagehandler.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using GadgetsTest::describe;
using GadgetsTest::OpenClass;
using OrvixSdk::RoomEventKind;
using VX::GadgetsManager;
using VX::GadgetsMessageHandler;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::OrvixDriver;

// Lets draw_data() put its buzz lists into a test column and draw() fetch them back, since column
// types must be known to the meta-type system.
Q_DECLARE_METATYPE(QList<quint32>)

namespace {

// Above 2^31 as well, so a uid squeezed into a signed 32-bit integer anywhere on the way would
// come back negative and fail the comparisons.
constexpr quint32 kLocalUid = 3000000021u;
constexpr quint32 kStudentA = 3000000031u; // above 2^31: never a QML int
constexpr quint32 kStudentB = 41;
constexpr quint32 kStudentC = 42;
constexpr quint32 kTeacher = 51;
constexpr quint32 kRoomId = 7301;

// Failure warnings of the request objects, which come through Qt's message handler.
QAtomicInt g_failedAnswers;
// The handler that was active before initTestCase(); countFailures() forwards to it and
// cleanupTestCase() puts it back.
QtMessageHandler g_previousHandler = nullptr;

// Counts refused requests by the text of their warning, which is how the tests learn that an
// answer without visible effect has arrived. The counter is atomic because Qt may call a message
// handler from any thread. It is not reset between tests, so callers compare it with a value read
// beforehand.
void countFailures(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("failed, code:")))
        g_failedAnswers.fetchAndAddOrdered(1);
    // Passing the message on keeps it in the normal test output.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Takes a service answer through the same reader as the product code, so restore rows test the
// parsing too. Text that is not valid JSON gives an empty object here and so reads like an answer
// without tools.
VX::GadgetsInitialState restoredState(const QByteArray& answer)
{
    return VX::readGadgetsInitialState(QJsonDocument::fromJson(answer).object());
}

// Nothing running; the race prepares and answers for the given seconds.
VX::GadgetsInitialState quickState(int prepareSecs = 1, int answerSecs = 1)
{
    VX::GadgetsInitialState state;
    state.raceLastTime = answerSecs;
    state.racePrepareTime = prepareSecs;
    state.timerLastCount = 60;
    return state;
}

} // namespace

// Each test follows one path: init() gives it a registered class window, a canvas and a reset
// manager, enterAs() fills the room, and setInitialState() has to come before createGadget()
// succeeds. After that a test emits the signals of a view or feeds messages in with receive().
// Results are read in three places: the requests the server recorded, the messages student A
// received, and the view state from describe().
class TestGadgetsManager : public QObject {
    Q_OBJECT

    HttpServer m_server;
    VX::Test::DriverRoomEntry m_entry;
    // The registry holds this window by raw pointer, so it must be unregistered before it is
    // destroyed.
    std::unique_ptr<OpenClass> m_class;
    std::unique_ptr<QWidget> m_canvas;
    // The number behind dice rolls and winner draws. The source installed in initTestCase()
    // returns it modulo the requested bound, so a test sets it before the action that draws.
    quint32 m_random = 0;
    // Counts requests to start the alert; requests to stop it add nothing.
    int m_alerts = 0;

    // One manager serves the whole run, so its state would carry over from test to test without
    // the resets in init() and cleanup().
    GadgetsManager* tools() const { return GadgetsManager::getInstance(); }

    // The local member enters as `identity`; the driver adds three students (and a teacher
    // when the local member is none); the canvas takes the role as it does on joining.
    void enterAs(quint32 identity)
    {
        // A failing check in here returns from enterAs() alone; the calling test then goes on to
        // its own checks.
        QVERIFY(m_entry.enter(kRoomId, kLocalUid, identity, "local", "conn-gadgets"));
        OrvixDriver* d = m_entry.driver();
        QCOMPARE(d->join(kStudentA, OrvixSdk::IDENTITY_STUDENT, "Ann"), 0);
        QCOMPARE(d->join(kStudentB, OrvixSdk::IDENTITY_STUDENT, "Bo"), 0);
        QCOMPARE(d->join(kStudentC, OrvixSdk::IDENTITY_STUDENT, "Cy"), 0);
        // The teacher does not count as a student, so the race total is 3 for a local teacher,
        // assistant or observer alike.
        if (identity != OrvixSdk::IDENTITY_TEACHER)
            QCOMPARE(d->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, "Ms Li"), 0);
        // The joins must have settled before the role and canvas are set, because the race total
        // and the winner's name come from the room's members.
        QVERIFY(OrvixDriver::waitIdle());
        tools()->setRole(VX::gadgetRoleForIdentity(identity));
        tools()->setCanvasView(m_canvas.get());
    }

    // Tool messages student A received, decoded.
    QList<std::shared_ptr<VX::BaseCmd>> sent(int type) const
    {
        // Rebuilt from everything student A has received since joining, so sizes are running
        // totals: after an opened and a rolled dice, sent(21) holds 2. As the tests cast them,
        // type 20 is a close, 21 a dice, 22 a race start or buzz, 23 a race result and 24 a timer
        // start. Messages given to receive() bypass the room and do not appear here.
        QList<std::shared_ptr<VX::BaseCmd>> out;
        for (const OrvixSdk::RoomEvent& ev : m_entry.driver()->member(kStudentA)->received(RoomEventKind::CtrlMessage)) {
            std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(QByteArray::fromStdString(ev.bytes));
            if (cmd && cmd->type == type)
                out << cmd;
        }
        return out;
    }

    // Counts from the clearRequests() in init(), so each data row starts at 0.
    int requests(const char* path) const { return VX::Test::requestsTo(m_server, path).size(); }

    // Waits for the answer of a request the test expects to be refused.
    void waitRefused(int before)
    {
        // `before` must be read ahead of the action that triggers the request; otherwise a quick
        // refusal is already counted and the wait runs into its timeout. Waiting for idle
        // afterwards gives a message sent by mistake time to reach student A, which makes a
        // following check for 0 messages meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(g_failedAnswers.loadAcquire() > before, 15000);
        QVERIFY(OrvixDriver::waitIdle());
    }

    void replyOn(const char* path, bool ok)
    {
        // Both answers have HTTP status 200. The refusal lies in the body's code, 1003 instead of
        // 0, so the request succeeds as transport and fails as an operation.
        m_server.setReply(path, HttpScript::text(200, ok ? j("{'code':0}") : j("{'code':1003,'msg':'no'}")));
    }

    // A driver member's tool message as the class window hands it over.
    void receive(const VX::BaseCmd& cmd) { tools()->handleGadgetCommand(*VX::parseSyncCmd(VX::serializeSyncCmd(cmd))); }

    // Start and buzz share one command type and differ in the student flag: 0 here for the
    // controller opening the race, 1 in receiveBuzz() for a student answering.
    void receiveRaceStart()
    {
        VX::RaceGadgetStartCmd start;
        start.uid = kTeacher;
        start.student = 0;
        receive(start);
    }

    // Delivered straight to the manager, so the order of calls is the order of the buzzes, on
    // which the weights of the draw depend.
    void receiveBuzz(quint32 uid)
    {
        VX::RaceGadgetStartCmd buzz;
        buzz.uid = uid;
        buzz.student = 1;
        receive(buzz);
    }

    // The controller's race, started and accepted.
    VX::RaceGadgetsView* startedRace()
    {
        // Reports failure by returning null, because QVERIFY cannot be used in a function that
        // returns a value. Callers check the pointer.
        auto* race = qobject_cast<VX::RaceGadgetsView*>(tools()->createGadget(VX::RaceGadgetId));
        if (!race)
            return nullptr;
        emit race->raceStarted();
        // Waits for exactly one type 22 message, so this can be used once per room entry and
        // before the local member sends another. The message goes out after the service accepted
        // the start, so a non-null result means the race is running.
        if (!QTest::qWaitFor([this] { return sent(22).size() == 1; }, 15000))
            return nullptr;
        return race;
    }

private slots:
    void initTestCase()
    {
        // Makes the typedef's name known to the meta-type system, so that QSignalSpy can capture a
        // signal argument declared as quint32.
        qRegisterMetaType<quint32>("quint32");
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000021")));
        // The same uid that enterAs() brings into the room; operations() expects the local
        // member's start and buzz to carry it.
        VX::UserConfig::GetInstance()->SetUid(kLocalUid);
        VX::setLogSink(&VX::Test::LogCapture::sink);
        g_previousHandler = qInstallMessageHandler(countFailures);
        // Replaces chance with m_random, read at the moment of each draw. With m_random = 3, a
        // bound of 3 gives 0 and a bound of 6 gives 3.
        GadgetsMessageHandler::setRandomSource([this](quint32 bound) { return m_random % bound; });
        // The alert is counted instead of played, and restore() checks the count.
        VX::TimerGadgetsView::setAlertPlayer([this](VX::TimerGadgetsView*, bool play) { m_alerts += play ? 1 : 0; });
    }

    void cleanupTestCase()
    {
        // The handler goes back first, so messages logged during the teardown below no longer pass
        // through countFailures().
        qInstallMessageHandler(g_previousHandler);
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::UserConfig::DestroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void init()
    {
        m_server.clearRequests();
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
        // A refused row leaves its scripted refusal on the server, so these paths are set back to
        // a good answer before each test and each data row.
        for (const char* path : {"/course/tool/sifter_result", "/course/tool/preemptive_answer",
                                 "/course/tool/preemptive_choice", "/course/tool/start_counter",
                                 "/course/class_tool/destroy"})
            replyOn(path, true);
        m_class = std::make_unique<OpenClass>(QStringLiteral("c-tools"));
        // The open window is where the operations get the course id "c-tools" found in the request
        // bodies. Without it they send nothing, as noClassWindowSendsNothing() shows.
        VX::registerClassroomWindow(m_class.get(), m_class.get());
        m_canvas = std::make_unique<QWidget>();
        m_canvas->resize(1280, 720);
        // A child widget counts as visible only while its parents are shown, and
        // restoredRaceEnds() waits for a view to become visible.
        m_canvas->show();
        m_random = 0;
        m_alerts = 0;
        tools()->reset();
        // Puts normal seconds back after restoredRaceEnds(), which shortens them to 100 ms.
        tools()->setSecondMs(1000);
        // Last, so that log lines written while setting up do not enter the counts a test makes.
        VX::Test::LogCapture::clear();
    }

    void cleanup()
    {
        // The manager lets go of its views while the canvas still exists. The pending deferred
        // deletions are then carried out at once, before the canvas itself is destroyed.
        tools()->reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_canvas.reset();
        // Must come before m_class is reset, or the registry would be left with a dangling
        // pointer.
        VX::unregisterClassroomWindow(m_class.get());
        m_class.reset();
        // Teardown is complete before the check below, because a failing QCOMPARE returns at once
        // and would skip whatever came after it.
        m_entry.leave();
        // The tool views load without one QML warning.
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("[Qml] Warning")), 0);
    }

    // Each operation against a good and a refused answer: the room message goes out and the
    // local view changes only after a good one. Closing goes ahead either way.
    void operations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("ok");
        // Eight operations, each accepted and refused, give 16 rows. A name added here needs its
        // own branch in operations(), otherwise it ends at the comparison with "close".
        for (const char* op : {"dice open", "dice roll", "race start", "buzz", "race end", "confirm", "timer start",
                               "close"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, ok").arg(QLatin1String(op)))) << QString::fromLatin1(op) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(QLatin1String(op))))
                << QString::fromLatin1(op) << false;
        }
    }

    void operations()
    {
        QFETCH(QString, operation);
        QFETCH(bool, ok);
        const int refusedBefore = g_failedAnswers.loadAcquire();
        // The draws take 3 modulo their bound: the dice is sent as 4, and two buzzes weigh 2 + 1 =
        // 3, so 3 % 3 = 0 picks the first of them.
        m_random = 3; // a roll of 4; the second of two buzzes wins
        // The one operation a student performs, so it enters with another identity and returns
        // before the teacher's part. The teacher's start opens the race, and after one second of
        // preparation the page turns to "start", where the same raceStarted signal now means a
        // buzz.
        if (operation == QLatin1String("buzz")) {
            enterAs(OrvixSdk::IDENTITY_STUDENT);
            tools()->setInitialState(quickState());
            replyOn("/course/tool/preemptive_answer", ok);
            receiveRaceStart();
            auto* race = qobject_cast<VX::RaceGadgetsView*>(tools()->gadget(VX::RaceGadgetId));
            QVERIFY(race);
            QTRY_COMPARE_WITH_TIMEOUT(race->currentPage(), QStringLiteral("start"), 15000);
            emit race->raceStarted();
            if (ok) {
                // One message, not two: the teacher's start came in through receive() and was not
                // sent through the room.
                QTRY_COMPARE_WITH_TIMEOUT(sent(22).size(), 1, 15000);
                const auto buzz = std::static_pointer_cast<VX::RaceGadgetStartCmd>(sent(22).first());
                QCOMPARE(buzz->uid, kLocalUid);
                QCOMPARE(int(buzz->student), 1);
                QCOMPARE(race->currentPage(), QStringLiteral("process"));
            } else {
                waitRefused(refusedBefore);
                QCOMPARE(sent(22).size(), 0);
                QCOMPARE(race->currentPage(), QStringLiteral("start"));
            }
            // Checked for both rows, as the request is the same whatever the service answers.
            QCOMPARE(VX::Test::requestsTo(m_server, "/course/tool/preemptive_answer").first().body,
                     j("{'course_id':'c-tools','role':1}"));
            return;
        }

        enterAs(OrvixSdk::IDENTITY_TEACHER);
        tools()->setInitialState(quickState());
        if (operation == QLatin1String("dice open") || operation == QLatin1String("dice roll")) {
            replyOn("/course/tool/sifter_result", ok);
            auto* dice = qobject_cast<VX::DiceGadgetsView*>(tools()->createGadget(VX::DiceGadgetId));
            QVERIFY(dice);
            // Opening the dice already sends a request of its own, which is why the roll further
            // down is expected to be the second one.
            QTRY_COMPARE_WITH_TIMEOUT(requests("/course/tool/sifter_result"), 1, 15000);
            if (operation == QLatin1String("dice open")) {
                if (ok) {
                    QTRY_COMPARE_WITH_TIMEOUT(sent(21).size(), 1, 15000);
                    // Number 0 announces an opened dice; 1 to 6 are rolled faces.
                    QCOMPARE(int(std::static_pointer_cast<VX::DiceGadgetPlayCmd>(sent(21).first())->number), 0);
                } else {
                    waitRefused(refusedBefore);
                    QCOMPARE(sent(21).size(), 0);
                }
                return;
            }
            // The answer to the opening has to be in before the click, so that its message or
            // refusal is not mistaken for that of the roll.
            if (ok)
                QTRY_COMPARE_WITH_TIMEOUT(sent(21).size(), 1, 15000);
            else
                waitRefused(refusedBefore);
            emit dice->diceClicked();
            QTRY_COMPARE_WITH_TIMEOUT(requests("/course/tool/sifter_result"), 2, 15000);
            QCOMPARE(VX::Test::requestsTo(m_server, "/course/tool/sifter_result").last().body,
                     j("{'course_id':'c-tools','number':4}"));
            if (ok) {
                QTRY_COMPARE_WITH_TIMEOUT(sent(21).size(), 2, 15000);
                QCOMPARE(int(std::static_pointer_cast<VX::DiceGadgetPlayCmd>(sent(21).last())->number), 4);
                QTRY_COMPARE_WITH_TIMEOUT(describe(tools()), QStringLiteral("dice:4"), 15000);
            } else {
                // In this row the opening was refused too, so the roll's refusal is the second one
                // after refusedBefore.
                waitRefused(refusedBefore + 1);
                QCOMPARE(sent(21).size(), 0);
                // A refused roll must end the rolling state and leave the face at 1, as it was
                // when the dice opened.
                QCOMPARE(GadgetsTest::contentProperty(dice, "rolling").toBool(), false);
                QCOMPARE(describe(tools()), QStringLiteral("dice:1"));
            }
            return;
        }
        if (operation == QLatin1String("race start")) {
            // A long preparation keeps the page still while it is looked at.
            tools()->reset();
            // The reset threw away the first state, and createGadget() refuses to work until a new
            // one is set.
            tools()->setInitialState(quickState(60, 60));
            replyOn("/course/tool/preemptive_answer", ok);
            auto* race = qobject_cast<VX::RaceGadgetsView*>(tools()->createGadget(VX::RaceGadgetId));
            QVERIFY(race);
            QCOMPARE(race->currentPage(), QStringLiteral("start"));
            emit race->raceStarted();
            if (ok) {
                QTRY_COMPARE_WITH_TIMEOUT(sent(22).size(), 1, 15000);
                const auto start = std::static_pointer_cast<VX::RaceGadgetStartCmd>(sent(22).first());
                QCOMPARE(start->uid, kLocalUid);
                QCOMPARE(int(start->student), 0);
                // Three students: the driver's (the local member teaches).
                QCOMPARE(describe(tools()), QStringLiteral("race:prepare:0/3"));
            } else {
                waitRefused(refusedBefore);
                QCOMPARE(sent(22).size(), 0);
                // The page and the people counts change with the accepted answer, so a refused
                // start still shows 0/0 although three students are present.
                QCOMPARE(describe(tools()), QStringLiteral("race:start:0/0"));
            }
            return;
        }
        if (operation == QLatin1String("race end") || operation == QLatin1String("confirm")) {
            const bool end = operation == QLatin1String("race end");
            // For "confirm" the choice request keeps its good answer from init(), because the race
            // has to reach its result before the closing can be refused.
            replyOn(end ? "/course/tool/preemptive_choice" : "/course/class_tool/destroy", ok);
            VX::RaceGadgetsView* race = startedRace();
            QVERIFY(race);
            // B buzzes before A, so B gets the larger weight although A has the larger uid. Both
            // buzzes arrive straight after the start, well before the short race is over.
            receiveBuzz(kStudentB);
            receiveBuzz(kStudentA);
            QCOMPARE(race->rootObject()->property("$raceCurrentPeople").toInt(), 2);
            QCOMPARE(race->rootObject()->property("$raceTotalPeople").toInt(), 3);
            // The ring runs out after the short times and reports the end itself.
            if (end && !ok) {
                // Without an accepted choice the room hears no result and the page stays where the
                // race left it.
                waitRefused(refusedBefore);
                QCOMPARE(sent(23).size(), 0);
                QCOMPARE(race->currentPage(), QStringLiteral("process"));
                return;
            }
            QTRY_COMPARE_WITH_TIMEOUT(sent(23).size(), 1, 20000);
            // Weights 2 and 1 over [0, 3): draw 3 % 3 = 0 gives the first buzz.
            QCOMPARE(std::static_pointer_cast<VX::RaceGadgetFinishCmd>(sent(23).first())->uid, qint64(kStudentB));
            // The end is reported once, even though nothing here asked for it.
            QCOMPARE(requests("/course/tool/preemptive_choice"), 1);
            QCOMPARE(VX::Test::requestsTo(m_server, "/course/tool/preemptive_choice").first().body,
                     j("{'choice_flag':1,'course_id':'c-tools','uid':41}"));
            QTRY_COMPARE_WITH_TIMEOUT(race->currentPage(), QStringLiteral("finish"), 15000);
            QCOMPARE(race->winnerId(), qint64(kStudentB));
            QCOMPARE(race->rootObject()->property("$raceWinnerName").toString(), QStringLiteral("Bo"));
            // The list of buzzes exists while a race is open to them; once the result is out the
            // handler returns null.
            QVERIFY(!tools()->messageHandler()->chosenList());
            if (end)
                return;
            QSignalSpy chosen(tools(), &GadgetsManager::raceChosen);
            // This is the view's signal, sent on confirming. The spy listens to the manager's
            // signal of the same name, which follows after the service has accepted the closing.
            emit race->raceChosen();
            QTRY_COMPARE_WITH_TIMEOUT(requests("/course/class_tool/destroy"), 1, 15000);
            if (ok) {
                QTRY_COMPARE_WITH_TIMEOUT(sent(20).size(), 1, 15000);
                // Tools are numbered in this message: 2 is the race, 5 the dice and 1 the timer.
                QCOMPARE(std::static_pointer_cast<VX::GadgetDestroyCmd>(sent(20).first())->type, 2);
                QCOMPARE(chosen.count(), 1);
                QCOMPARE(chosen.first().first().value<quint32>(), kStudentB);
                // Confirming keeps the controller's view and returns it to its first page, unlike
                // closing, which deletes the view.
                QCOMPARE(describe(tools()), QStringLiteral("race:start:0/0"));
            } else {
                waitRefused(refusedBefore);
                QCOMPARE(sent(20).size(), 0);
                QCOMPARE(chosen.count(), 0);
                QCOMPARE(race->currentPage(), QStringLiteral("finish"));
            }
            return;
        }
        if (operation == QLatin1String("timer start")) {
            replyOn("/course/tool/start_counter", ok);
            auto* timer = qobject_cast<VX::TimerGadgetsView*>(tools()->createGadget(VX::TimerGadgetId));
            QVERIFY(timer);
            // The controller's starting value comes on the next turn.
            QTRY_COMPARE_WITH_TIMEOUT(timer->currentTime(), 60, 15000);
            emit timer->startButtonClicked();
            if (ok) {
                QTRY_COMPARE_WITH_TIMEOUT(sent(24).size(), 1, 15000);
                QCOMPARE(std::static_pointer_cast<VX::TimerGadgetStartCmd>(sent(24).first())->time, 60);
                QCOMPARE(timer->clockStatus(), int(VX::TimerGadgetsView::Running));
            } else {
                // A refused start leaves the clock untouched: nothing goes to the room and the
                // status stays Default.
                waitRefused(refusedBefore);
                QCOMPARE(sent(24).size(), 0);
                QCOMPARE(timer->clockStatus(), int(VX::TimerGadgetsView::Default));
            }
            return;
        }
        // An operation name without a branch above fails here instead of running as a close.
        QCOMPARE(operation, QStringLiteral("close"));
        replyOn("/course/class_tool/destroy", ok);
        // Closing deletes the view, so a QPointer is needed: it turns null when that happens,
        // where a plain pointer would dangle.
        QPointer<VX::GadgetsView> dice = tools()->createGadget(VX::DiceGadgetId);
        QVERIFY(dice);
        emit dice->closed();
        // Expected in both rows. Closing does not depend on the answer, so a refusal must hold
        // back neither the room message nor the removal of the view.
        QTRY_COMPARE_WITH_TIMEOUT(sent(20).size(), 1, 15000);
        QCOMPARE(std::static_pointer_cast<VX::GadgetDestroyCmd>(sent(20).first())->type, 5);
        QTRY_COMPARE_WITH_TIMEOUT(requests("/course/class_tool/destroy"), 1, 15000);
        QCOMPARE(VX::Test::requestsTo(m_server, "/course/class_tool/destroy").first().body,
                 j("{'course_id':'c-tools','type':5}"));
        QTRY_VERIFY_WITH_TIMEOUT(dice.isNull(), 15000);
        QVERIFY(!tools()->gadget(VX::DiceGadgetId));
    }

    // Received messages by role: participants ignore buzzes, observers watch with the owner's
    // display and count every buzz, the controller ignores the start it made itself.
    void commandsByRole_data()
    {
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("expected");
        const quint32 teacher = OrvixSdk::IDENTITY_TEACHER;
        const quint32 student = OrvixSdk::IDENTITY_STUDENT;
        const quint32 assistant = OrvixSdk::IDENTITY_ASSISTANT;
        const quint32 observer = OrvixSdk::IDENTITY_OBSERVER;
        for (quint32 identity : {teacher, student, assistant}) {
            const QString who = identity == teacher ? "teacher" : identity == student ? "student" : "assistant";
            QTest::newRow(qPrintable(who + ": dice opened")) << identity << "dice 0" << "dice:1";
            // Only number 0 opens a dice. A face arriving while none is open is dropped.
            QTest::newRow(qPrintable(who + ": roll on a closed dice")) << identity << "dice 3" << "";
            QTest::newRow(qPrintable(who + ": dice above 6")) << identity << "dice 0,dice 7" << "dice:1";
            QTest::newRow(qPrintable(who + ": timer")) << identity << "timer 30" << "timer:30:1";
            // An out-of-range timer message is dropped as a whole. This differs from a restored
            // state, where a too large value is cut to 3599.
            QTest::newRow(qPrintable(who + ": timer beyond 59:59")) << identity << "timer 3600" << "";
            QTest::newRow(qPrintable(who + ": timer below 0")) << identity << "timer -1" << "";
            QTest::newRow(qPrintable(who + ": close an unknown tool")) << identity << "dice 0,close 9" << "dice:1";
            // Type 1 closes the timer alone; the dice beside it stays.
            QTest::newRow(qPrintable(who + ": close the timer")) << identity << "timer 30,dice 0,close 1" << "dice:1";
        }
        QTest::newRow("teacher: own start ignored") << teacher << "start" << "";
        // Students see the race page but no people counts, hence 0/0 with others in the room.
        QTest::newRow("student: start opens the race") << student << "start" << "race:prepare:0/0";
        QTest::newRow("student: buzzes ignored") << student << "start,buzz A,buzz A" << "race:prepare:0/0";
        QTest::newRow("assistant: start shows the owner's race")
            << assistant << "start" << "race:prepare:0/3";
        // A, A and B make 3 here because a watching assistant counts each message. The controller
        // in duplicateBuzzesCountOnce() keeps distinct uids and would show 2.
        QTest::newRow("assistant: every buzz counts") << assistant << "start,buzz A,buzz A,buzz B" << "race:prepare:3/3";
        QTest::newRow("observer: every buzz counts") << observer << "start,buzz A,buzz B" << "race:prepare:2/3";
        QTest::newRow("student: result nobody") << student << "start,finish -1" << "race:finish:0/0";
        // A result does not open a race view by itself.
        QTest::newRow("student: result without a race") << student << "finish 41" << "";
    }

    void commandsByRole()
    {
        QFETCH(quint32, identity);
        QFETCH(QString, commands);
        QFETCH(QString, expected);
        enterAs(identity);
        // With 60 seconds of preparation the page stays on "prepare" while the commands are
        // played, so the expected text does not depend on timing.
        tools()->setInitialState(quickState(60, 60));
        // Commands are separated by commas and played in order, each a word followed by an
        // optional argument. A word without a branch below is passed over silently, so a misspelt
        // one shows up only through the expected state.
        for (const QString& command : commands.split(QLatin1Char(','))) {
            const QStringList parts = command.split(QLatin1Char(' '));
            const QString kind = parts.first();
            if (kind == QLatin1String("dice")) {
                VX::DiceGadgetPlayCmd dice;
                dice.number = quint8(parts[1].toInt());
                receive(dice);
            } else if (kind == QLatin1String("timer")) {
                VX::TimerGadgetStartCmd timer;
                timer.time = parts[1].toInt();
                receive(timer);
            } else if (kind == QLatin1String("close")) {
                VX::GadgetDestroyCmd close;
                close.type = parts[1].toInt();
                receive(close);
            } else if (kind == QLatin1String("start")) {
                receiveRaceStart();
            } else if (kind == QLatin1String("buzz")) {
                // "A" means student A; any other letter stands for student B.
                receiveBuzz(parts[1] == QLatin1String("A") ? kStudentA : kStudentB);
            } else if (kind == QLatin1String("finish")) {
                VX::RaceGadgetFinishCmd finish;
                // Read as 64-bit because the field must hold both -1 for nobody and uids above
                // 2^31.
                finish.uid = parts[1].toLongLong();
                receive(finish);
            }
        }
        // Closing animations end with the view gone.
        QTRY_COMPARE_WITH_TIMEOUT(describe(tools()), expected, 15000);
        if (expected.startsWith(QLatin1String("race:finish")))
            QCOMPARE(tools()->gadget(VX::RaceGadgetId)->rootObject()->property("$raceWinnerName").toString(), QString());
    }

    // The state at entry, read as the service answers it.
    void restore_data()
    {
        QTest::addColumn<quint32>("identity");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("alerts");
        const quint32 teacher = OrvixSdk::IDENTITY_TEACHER;
        const quint32 student = OrvixSdk::IDENTITY_STUDENT;
        QTest::newRow("no tool objects") << teacher << j("{}") << "" << 0;
        // Durations alone are settings. A tool counts as open when its marker is there:
        // sifter_result, counter_remain, or preempt_remain.
        QTest::newRow("objects without markers")
            << teacher << j("{'sifter':{},'preempt_answer':{'preempt_last_time':5},'counter':{'last_counter_cnt':60}}")
            << "" << 0;
        // A marker of -1 means the same as a missing one, while 0 is a real value: an opened dice
        // or a finished timer.
        QTest::newRow("-1 markers")
            << student << j("{'sifter':{'sifter_result':-1},'counter':{'counter_remain':-1}}") << "" << 0;
        QTest::newRow("dice opened") << student << j("{'sifter':{'sifter_result':0}}") << "dice:1" << 0;
        QTest::newRow("dice rolled") << student << j("{'sifter':{'sifter_result':5}}") << "dice:5" << 0;
        QTest::newRow("dice above 6") << student << j("{'sifter':{'sifter_result':9}}") << "" << 0;
        QTest::newRow("timer running") << student << j("{'counter':{'counter_remain':30}}") << "timer:30:1" << 0;
        // 3599 seconds is 59:59, the longest time the timer shows; 59 * 60 + 59 = 3599.
        QTest::newRow("timer bounded") << student << j("{'counter':{'counter_remain':2147483647}}") << "timer:3599:1"
                                       << 0;
        // The timer is restored in its finished status, 2 rather than the 1 of a running one, and
        // the alert is asked for once.
        QTest::newRow("timer finished") << student << j("{'counter':{'counter_remain':0}}") << "timer:0:2" << 1;
        QTest::newRow("race result") << teacher << j("{'preempt_answer':{'preempt_choice':3000000031,'preempt_remain':0}}")
                                     << "race:finish:0/0" << 0;
        QTest::newRow("race nobody") << teacher << j("{'preempt_answer':{'choice_flag':-1,'preempt_remain':0}}")
                                     << "race:finish:0/0" << 0;
        // Two seconds remain, so the race is still running, and a student who enters now gets no
        // view of it.
        QTest::newRow("race for the controller only")
            << student << j("{'preempt_answer':{'preempt_choice':41,'preempt_remain':2}}") << "" << 0;
    }

    void restore()
    {
        QFETCH(quint32, identity);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        QFETCH(int, alerts);
        enterAs(identity);
        // Attached before the state is set, so that a signal emitted during the restore itself
        // would be caught.
        QSignalSpy chosen(tools(), &GadgetsManager::raceChosen);
        tools()->setInitialState(restoredState(answer));
        QVERIFY(tools()->isInitialized());
        QCOMPARE(describe(tools()), expected);
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts, alerts, 15000);
        if (answer.contains("3000000031")) {
            VX::GadgetsView* race = tools()->gadget(VX::RaceGadgetId);
            // Compared as a double, which holds every 32-bit uid exactly, where a QML int would
            // overflow.
            QCOMPARE(race->rootObject()->property("$raceWinnerId").toDouble(), 3000000031.0);
            QCOMPARE(race->rootObject()->property("$raceWinnerName").toString(), QStringLiteral("Ann"));
        }
        // A restored dice does not announce itself; nothing is sent at entry.
        QVERIFY(OrvixDriver::waitIdle());
        // Counts requests to all paths, so any request caused by restoring a tool fails the row.
        QCOMPARE(m_server.requests().size(), 0);
        QCOMPARE(chosen.count(), 0);
    }

    // A controller entering a running race sees it when its time is over, and the result is
    // drawn from the restored buzzes; a reset before then cancels the end.
    void restoredRaceEnds_data()
    {
        QTest::addColumn<bool>("resetFirst");
        QTest::newRow("ends") << false;
        QTest::newRow("reset cancels the end") << true;
    }

    void restoredRaceEnds()
    {
        QFETCH(bool, resetFirst);
        enterAs(OrvixSdk::IDENTITY_TEACHER);
        // A tool second now lasts 100 ms, so the 2 seconds left in the restored race pass in about
        // 200 ms. It is set before the restore, which starts the countdown.
        tools()->setSecondMs(100);
        m_random = 1;
        tools()->setInitialState(restoredState(
            j("{'preempt_answer':{'preempt_remain':2,'preempt_uids':[3000000031,41,3000000031],"
              "'preempt_last_time':1,'preempt_prepare_time':1}}")));
        // The view is created at once but kept hidden until the time is over, which is why the
        // test looks it up before waiting for it to show.
        QPointer<VX::GadgetsView> race = tools()->gadget(VX::RaceGadgetId);
        QVERIFY(race);
        QVERIFY(race->isHidden());
        // Deduplicated on adoption.
        QCOMPARE(*tools()->messageHandler()->chosenList(), (QList<quint32>{kStudentA, kStudentB}));
        if (resetFirst) {
            tools()->reset();
            QTRY_VERIFY_WITH_TIMEOUT(race.isNull(), 15000);
            // Shows that nothing happens later: 400 ms is four of the shortened seconds, longer
            // than the two the race had left.
            QTest::qWait(400);
            QCOMPARE(requests("/course/tool/preemptive_choice"), 0);
            QCOMPARE(sent(23).size(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(race->isVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(sent(23).size(), 1, 15000);
        // Draw 1 of [0, 3): still the first buzz, Ann.
        QCOMPARE(std::static_pointer_cast<VX::RaceGadgetFinishCmd>(sent(23).first())->uid, qint64(kStudentA));
        QTRY_COMPARE_WITH_TIMEOUT(describe(tools()), QStringLiteral("race:finish:0/0"), 15000);
    }

    void draw_data()
    {
        QTest::addColumn<QList<quint32>>("uids");
        QTest::addColumn<quint32>("random");
        QTest::addColumn<qint64>("winner");
        // Earlier buzzes weigh more: 3, 2 and 1 for three uids, 6 in all. Draws 0 to 2 give the
        // first uid, 3 and 4 the second, and 5 the third.
        const QList<quint32> abc{7, 8, 9};
        for (quint32 r : {0u, 1u, 2u})
            QTest::newRow(qPrintable(QStringLiteral("A, B, C: %1").arg(r))) << abc << r << qint64(7);
        for (quint32 r : {3u, 4u})
            QTest::newRow(qPrintable(QStringLiteral("A, B, C: %1").arg(r))) << abc << r << qint64(8);
        QTest::newRow("A, B, C: 5") << abc << 5u << qint64(9);
        // With no buzzes the total weight is 0, so drawWinner() has to return -1 before asking for
        // a number; the test's source would otherwise compute a remainder by 0.
        QTest::newRow("empty") << QList<quint32>{} << 0u << qint64(-1);
        // The largest uid must stay positive in the signed 64-bit result, distinct from the -1 for
        // nobody. With a total weight of 1 any number is reduced to 0, so 4 still picks it.
        QTest::newRow("one") << QList<quint32>{4294967295u} << 4u << qint64(4294967295LL);
    }

    void draw()
    {
        QFETCH(QList<quint32>, uids);
        QFETCH(quint32, random);
        QFETCH(qint64, winner);
        // The draw is a static function over a plain list, so no room, role or state is needed.
        m_random = random;
        QCOMPARE(GadgetsMessageHandler::drawWinner(uids), winner);
    }

    void duplicateBuzzesCountOnce()
    {
        enterAs(OrvixSdk::IDENTITY_TEACHER);
        tools()->setInitialState(quickState());
        VX::RaceGadgetsView* race = startedRace();
        QVERIFY(race);
        receiveBuzz(kStudentA);
        receiveBuzz(kStudentA);
        receiveBuzz(kStudentB);
        receiveBuzz(kStudentA);
        // The order is that of the first buzzes, and a repeat neither moves a student nor adds
        // weight. It is read straight after the buzzes because the list is gone once the race
        // ends.
        QCOMPARE(*tools()->messageHandler()->chosenList(), (QList<quint32>{kStudentA, kStudentB}));
        QCOMPARE(race->rootObject()->property("$raceCurrentPeople").toInt(), 2);
    }

    // Nobody buzzed: the service hears flag -1 and uid 0, the room -1 (as a peer reads it),
    // and confirming names no winner.
    void nobodyTravelsAsMinusOne()
    {
        enterAs(OrvixSdk::IDENTITY_TEACHER);
        tools()->setInitialState(quickState());
        VX::RaceGadgetsView* race = startedRace();
        QVERIFY(race);
        // No buzz is sent after the start, so the race runs out by itself after its short times
        // with an empty list.
        QTRY_COMPARE_WITH_TIMEOUT(sent(23).size(), 1, 20000);
        const auto events = m_entry.driver()->member(kStudentA)->received(RoomEventKind::CtrlMessage);
        bool raw = false;
        // Looks at the raw bytes as well, because an unsigned field would write 4294967295 instead
        // of -1 and could still decode to a matching value at the other end.
        for (const OrvixSdk::RoomEvent& ev : events)
            raw = raw || (QByteArray::fromStdString(ev.bytes).contains("\"type\":23")
                          && QByteArray::fromStdString(ev.bytes).contains("\"uid\":-1"));
        QVERIFY(raw);
        QCOMPARE(std::static_pointer_cast<VX::RaceGadgetFinishCmd>(sent(23).first())->uid, qint64(-1));
        QCOMPARE(VX::Test::requestsTo(m_server, "/course/tool/preemptive_choice").first().body,
                 j("{'choice_flag':-1,'course_id':'c-tools','uid':0}"));
        QTRY_COMPARE_WITH_TIMEOUT(race->currentPage(), QStringLiteral("finish"), 15000);
        QCOMPARE(race->rootObject()->property("$raceWinnerName").toString(), QString());
        QSignalSpy chosen(tools(), &GadgetsManager::raceChosen);
        emit race->raceChosen();
        // The race is closed for the room as usual; with no winner the manager just does not emit
        // raceChosen.
        QTRY_COMPARE_WITH_TIMEOUT(sent(20).size(), 1, 15000);
        QCOMPARE(chosen.count(), 0);
    }

    void createRefusedAfterReset()
    {
        enterAs(OrvixSdk::IDENTITY_TEACHER);
        // Entering the room is not enough: until an initial state is set, no tool can be created.
        QVERIFY(!tools()->createGadget(VX::DiceGadgetId));
        tools()->setInitialState(quickState());
        QPointer<VX::GadgetsView> dice = tools()->createGadget(VX::DiceGadgetId);
        QVERIFY(dice);
        tools()->reset();
        QTRY_VERIFY_WITH_TIMEOUT(dice.isNull(), 15000);
        QVERIFY(!tools()->gadget(VX::DiceGadgetId));
        // The refusal at the top of this test logged the same kind of line, so the log is cleared
        // to make the count of exactly 1 below hold.
        VX::Test::LogCapture::clear();
        QVERIFY(!tools()->createGadget(VX::DiceGadgetId));
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("createGadget failed, m_initialized: 0,m_initializing: 0")), 1);
        // The state is checked before the id, so this call is refused for the missing state. That
        // is why "unknown tool id" is logged once in total, by the second attempt further down.
        QVERIFY(!tools()->createGadget(VX::GadgetsId(7)));
        tools()->setInitialState(quickState());
        QVERIFY(tools()->createGadget(VX::DiceGadgetId));
        QVERIFY(!tools()->createGadget(VX::GadgetsId(7)));
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("unknown tool id")), 1);
    }

    // Without an open class window an operation sends nothing.
    void noClassWindowSendsNothing()
    {
        enterAs(OrvixSdk::IDENTITY_TEACHER);
        tools()->setInitialState(quickState());
        // Done before the dice is created, because opening it would already send a request.
        VX::unregisterClassroomWindow(m_class.get());
        auto* dice = qobject_cast<VX::DiceGadgetsView*>(tools()->createGadget(VX::DiceGadgetId));
        QVERIFY(dice);
        emit dice->diceClicked();
        QVERIFY(OrvixDriver::waitIdle());
        // Collects method and path of each request, so that a failure message names what was sent.
        QByteArrayList paths;
        for (const auto& request : m_server.requests())
            paths << request.method + ' ' + request.path;
        QVERIFY2(paths.isEmpty(), paths.join(", ").constData());
        QCOMPARE(sent(21).size(), 0);
        // Both the opening and the click may log this, so the check sets a lower bound, not an
        // exact count.
        QVERIFY(VX::Test::LogCapture::count(QStringLiteral("no class window open")) >= 1);
    }
};

// The tests need widgets, and this macro supplies the application object for them. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestGadgetsManager)
#include "tst_gadgetsmanager.moc"
