/*
 * Runs the answer card as teacher, assistant and student against a local HTTP server and a driven
 * room. A card starts from a status parsed out of JSON and is then moved on by button clicks or
 * room commands; the outcome is read from its windows, from the requests the server recorded and
 * from the control messages a peer received. enterRoom() has to succeed before a card is made,
 * since the card must carry the course id of the joined room. Server, driver and canvas are shared
 * by the test functions, so init() and cleanup() reset replies, room and user settings around each
 * data row.
 */
#include "jsontext.h"
#include "spywait.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::OrvixDriver;
using VX::Test::RecordedRequest;

namespace {

// cardJson() spells this uid out in its map key '700/Me', while init() and enterRoom() use the
// constant. Changing the number here means changing that key as well.
constexpr quint32 kLocalUid = 700;
// What the local client sends is observed through this member's received messages, so sentStates()
// and lastSent() need the peer in the room.
constexpr quint32 kPeer = 77;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Three topics; `answered` of them answered by the asking student.
QByteArray cardJson(int flag, int answered)
{
    QByteArray mine;
    // `answered` may run from 0 to 3, because there are three letters to take from. With 2 the
    // list reads {'answer':'B','answer_ts':1000},{'answer':'A','answer_ts':2000}, and both times
    // lie before server_now_ts, 5000.
    const char* const letters[] = {"B", "A", "AC"};
    for (int i = 0; i < answered; ++i)
        mine += (i ? "," : "") + QByteArray("{'answer':'") + letters[i] + "','answer_ts':" + QByteArray::number(1000 * (i + 1)) + "}";
    // No card carries no quiz.
    const QByteArray quiz = flag == 0 ? "'card_option':[],'card_result':[]"
                                      : "'card_option':['ABCD','AB','ABC'],'card_result':['B','A','AC']";
    // The same list goes in twice, once as the asking student's own answers and once under the
    // student's key in the map of all users, so one status text can start a student's card as well
    // as a teacher's.
    return j("{'card_flag':" + QByteArray::number(flag) + "," + quiz
             + ",'card_start_ts':0,'server_now_ts':5000,"
               "'user_answers':["
             + mine + "],'user_answers_map':{'700/Me':[" + mine + "]}}");
}

AnswerCardGadgetStatus cardStatus(int flag, int answered)
{
    // The status comes from the real parser instead of being filled in by hand, so each test that
    // starts a card also depends on that parser accepting the JSON above.
    return readAnswerCardStatus(QJsonDocument::fromJson(cardJson(flag, answered)).object());
}

AnswerCardSyncCmd command(int state, const QVector<QString>& options = {}, const QVector<QString>& results = {})
{
    // Lists that are left out stay empty. That matters because a command carrying lists its state
    // does not take is refused whole, as the "commit with lists" row shows.
    AnswerCardSyncCmd cmd;
    cmd.type = state;
    cmd.options = options;
    cmd.results = results;
    return cmd;
}

// Identity 9 gives the teacher's card and 12 the assistant's. Any other number, 6 in these tests,
// falls through to the student's.
std::unique_ptr<AnswerCard> makeCard(uint identity)
{
    switch (identity) {
    case 9:
        return std::make_unique<AnswerCardTeacher>();
    case 12:
        return std::make_unique<AnswerCardAdmin>();
    default:
        return std::make_unique<AnswerCardStudent>();
    }
}

// Searches children at every depth and wants the exact text. A toast can be found only while its
// widget exists, so callers look right after the reply was handled, or keep polling.
bool hasToast(const QWidget* window, const QString& text)
{
    for (const ToastWidget* toast : window->findChildren<ToastWidget*>()) {
        if (toast->text() == text)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs init(), the test function and cleanup() once per data row. A row therefore starts
// without the room, the user settings or the recorded requests of the row before.
class TestAnswerCardFlow : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Made anew by enterRoom() and released in cleanup(), after the client has left the room.
    std::unique_ptr<OrvixDriver> m_driver;
    // Parent of the card windows. The cards are locals of the test functions, so the canvas
    // outlives each of them.
    QWidget m_canvas;

    // Returns true only once the connect notification has arrived, so a caller that passes its
    // QVERIFY may use the zone frame at once. The wrapper is initialised only when it has no zone
    // frame yet, because cleanup() leaves the room but keeps the wrapper for the next row.
    bool enterRoom(uint identity)
    {
        auto* wrapper = ZoneFrameWrapper::getInstance();
        if (!wrapper->getZoneFrame() && !wrapper->Init())
            return false;
        m_driver = std::make_unique<OrvixDriver>(8400 + identity);
        m_driver->setIdentity(kLocalUid, identity);
        // The peer takes the other side of the lesson: identity 6 beside a teacher, 9 beside a
        // student or an assistant.
        m_driver->join(kPeer, identity == 9 ? 6 : 9, QStringLiteral("Peer"));
        // The spy is connected before EnterRoom() is called, so a notification that comes during
        // the call is counted too.
        const VX::Test::QueuedSignalSpy connected(wrapper, &ZoneFrameWrapper::signal_on_connect_notify);
        OrvixSdk::RoomParam param;
        param.uid = kLocalUid;
        param.room_id = m_driver->roomId();
        param.nick_name = "Me";
        param.connection_string = "conn-flow";
        if (wrapper->EnterRoom(param) != 0)
            return false;
        return VX::Test::waitForSignals(connected);
    }

    // The card messages the peer received from the local client, as states.
    QList<int> sentStates() const
    {
        // Waits for the driver to go idle before the peer's list is read; otherwise a message
        // still on its way could be missed.
        OrvixDriver::waitIdle();
        QList<int> out;
        for (const OrvixSdk::RoomEvent& event : m_driver->member(kPeer)->received(OrvixSdk::RoomEventKind::CtrlMessage)) {
            // Two fields called type are in play. The one in BaseCmd tells the kind of message, 12
            // for the answer card, and the one in AnswerCardSyncCmd hides it and holds the card
            // state. Without the cast to the base the filter would look at the wrong field.
            const auto cmd = parseSyncCmd(QByteArray::fromStdString(event.bytes));
            if (cmd && static_cast<const BaseCmd&>(*cmd).type == 12)
                out << static_cast<const AnswerCardSyncCmd&>(*cmd).type;
        }
        return out;
    }

    // Callers first wait until sentStates() shows the message they expect, so the last control
    // message is that card command. With nothing received, or bytes that do not parse, a default
    // command comes back.
    AnswerCardSyncCmd lastSent() const
    {
        const auto events = m_driver->member(kPeer)->received(OrvixSdk::RoomEventKind::CtrlMessage);
        const auto cmd = events.isEmpty() ? nullptr : parseSyncCmd(QByteArray::fromStdString(events.last().bytes));
        return cmd ? static_cast<const AnswerCardSyncCmd&>(*cmd) : AnswerCardSyncCmd();
    }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const RecordedRequest& r : m_server.requests())
            out << r.path;
        return out;
    }

    // Replaces the status that later fetches receive. The reply is marked as gzip, so the status
    // fetches in these tests cover a compressed body as well.
    void setState(const QByteArray& json)
    {
        HttpScript state = HttpScript::text(200, "{\"code\":0,\"answer_card\":" + json + "}");
        state.gzip = true;
        m_server.setReply("/course/class_tool", state);
    }

private slots:
    void initTestCase()
    {
        // Both ids() and the literal Chinese titles compared below rely on this table being
        // loaded.
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
    }

    void cleanupTestCase()
    {
        // The wrapper is shut down before its instance is destroyed, and the server stops last so
        // that it is still there while the client closes.
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void init()
    {
        // The user settings must exist before the uid can be set, and the uid has to be the one
        // enterRoom() joins with.
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000002")));
        UserConfig::GetInstance()->SetUid(kLocalUid);
        // Paths without a reply of their own answer with success. A test that wants a refusal sets
        // one for its path.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
        setState(cardJson(1, 0));
    }

    void cleanup()
    {
        // The order counts: leave the room, let the driver finish, and only then destroy it. The
        // requests are cleared at the end so that exact counts, such as the single request in
        // studentCommit(), start from zero in the next row.
        auto* wrapper = ZoneFrameWrapper::getInstance();
        if (wrapper->getZoneFrame())
            wrapper->LeaveRoom();
        OrvixDriver::waitIdle();
        m_driver.reset();
        UserConfig::DestroyInstance();
        m_server.clearRequests();
    }

    // The flag is 0 for no card, 1 while students answer and 2 once the card has ended. `answered`
    // matters only to the student rows.
    void roles_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("answered");
        // "stats", "stats-ended", "choice@N" (topic N open), "waiting", "result", or "" for nothing.
        QTest::addColumn<QString>("shown");
        for (uint identity : {9u, 12u}) {
            const QString who = identity == 9 ? "teacher" : "assistant";
            QTest::newRow(qPrintable(who + ", no card")) << identity << 0 << 0 << "";
            QTest::newRow(qPrintable(who + ", answering")) << identity << 1 << 0 << "stats";
            QTest::newRow(qPrintable(who + ", ended")) << identity << 2 << 0 << "stats-ended";
        }
        QTest::newRow("student, no card") << 6u << 0 << 0 << "";
        QTest::newRow("student, answering") << 6u << 1 << 0 << "choice@0";
        // The number of answers is also the index of the topic to open. Two answers open index 2,
        // the third topic; with three answers no topic is left and the waiting result appears
        // instead.
        QTest::newRow("student, two of three answered") << 6u << 1 << 2 << "choice@2";
        QTest::newRow("student, all answered") << 6u << 1 << 3 << "waiting";
        QTest::newRow("student, ended") << 6u << 2 << 2 << "result";
    }

    void roles()
    {
        QFETCH(uint, identity);
        QFETCH(int, flag);
        QFETCH(int, answered);
        QFETCH(QString, shown);
        QVERIFY(enterRoom(identity));
        std::unique_ptr<AnswerCard> card = makeCard(identity);
        card->init(cardStatus(flag, answered), &m_canvas);
        QCOMPARE(card->proxy()->courseId(), QString::fromStdString(OrvixDriver::zoneFrame()->GetCourseId()));
        QCOMPARE(card->parentWidget(), &m_canvas);
        if (identity != 6) {
            // The assistant's card takes this branch too, so the cast needs AnswerCardAdmin to
            // derive from AnswerCardTeacher.
            auto* teacher = static_cast<AnswerCardTeacher*>(card.get());
            AnswerStatisticsWidget* stats = teacher->statisticsWidget();
            QCOMPARE(stats != nullptr, shown.startsWith("stats"));
            QCOMPARE(teacher->settingWidget(), nullptr);
            if (stats) {
                QCOMPARE(stats->parentWidget(), &m_canvas);
                QCOMPARE(stats->pages()->count(), 3);
                // At most one of the two buttons shows, and just for the teacher: end while
                // answering, restart once ended. The assistant sees the same statistics without
                // either.
                QCOMPARE(stats->endButton()->isVisible(), identity == 9 && flag == 1);
                QCOMPARE(stats->restartButton()->isVisible(), identity == 9 && flag == 2);
                QCOMPARE(stats->timingTimer()->isActive(), flag == 1);
            }
            // A teacher who joins late learns the right answers from the status.
            QCOMPARE(teacher->results().size(), flag == 0 ? 0 : 3);
            card->open();
            // open() offers the setting window only to a teacher who has no statistics on screen,
            // which here is the "teacher, no card" row. With a card running or ended it must not
            // start a second one.
            QCOMPARE(teacher->settingWidget() != nullptr, identity == 9 && !stats);
            card->closeWindows();
            QCOMPARE(teacher->statisticsWidget(), nullptr);
            QCOMPARE(teacher->settingWidget(), nullptr);
            return;
        }
        auto* student = static_cast<AnswerCardStudent*>(card.get());
        QCOMPARE(student->isActive(), flag != 0);
        AnswerChoiceWidget* choice = student->choiceWidget();
        AnswerResultWidget* result = student->resultWidget();
        QCOMPARE(choice != nullptr, shown.startsWith("choice"));
        QCOMPARE(result != nullptr, shown == "waiting" || shown == "result");
        if (choice) {
            // "choice@" is seven characters long, so "choice@2" yields page 2.
            const int page = shown.mid(7).toInt();
            QCOMPARE(choice->pages()->currentIndex(), page);
            QCOMPARE(choice->answers().size(), answered);
            QVERIFY(choice->titleStrip()->titleLabel()->text().contains(page == 2 ? "第三题" : "第一题"));
        }
        if (result) {
            QCOMPARE(result->messageLabel()->text(), ids(shown == "waiting" ? "IDS_WAIT_FOR_RESULTS" : "IDS_ANSWER_END"));
            // In the ended row two of three topics were answered, so the third of the student's
            // own answers reads "-". While waiting, the right column keeps one empty text per
            // topic, and the right answers appear only after the end.
            QCOMPARE(AnswerResultWidget::columnTexts(result->mineColumn()),
                     shown == "waiting" ? (QStringList{"B", "A", "AC"}) : (QStringList{"B", "A", "-"}));
            QCOMPARE(AnswerResultWidget::columnTexts(result->rightColumn()),
                     shown == "waiting" ? (QStringList{"", "", ""}) : (QStringList{"B", "A", "AC"}));
        }
        card->closeWindows();
        QCOMPARE(student->choiceWidget(), nullptr);
        QCOMPARE(student->resultWidget(), nullptr);
    }

    void studentCommands_data()
    {
        QTest::addColumn<int>("initialFlag");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("mineColumn");
        // Without a card the student has nothing to commit, end or close; only state 0 makes the
        // card active.
        QTest::newRow("inactive ignores 1, 2 and 3") << 0 << QList<int>{1, 2, 3} << "" << QStringList();
        QTest::newRow("state 0 opens the choice") << 0 << QList<int>{0} << "choice" << QStringList();
        QTest::newRow("state 2 during the choice") << 0 << QList<int>{0, 2} << "result" << QStringList{"-", "-", "-"};
        QTest::newRow("state 3 closes") << 0 << QList<int>{0, 3} << "" << QStringList();
        QTest::newRow("state 2 over the waiting result")
            << 1 << QList<int>{2} << "result" << QStringList{"B", "A", "AC"};
    }

    void studentCommands()
    {
        QFETCH(int, initialFlag);
        QFETCH(QList<int>, states);
        QFETCH(QString, shown);
        QFETCH(QStringList, mineColumn);
        QVERIFY(enterRoom(6));
        AnswerCardStudent card;
        // Flag 1 comes with all three topics answered, so that row starts on the waiting result
        // and state 2 has to turn it into the final one.
        card.init(cardStatus(initialFlag, initialFlag == 1 ? 3 : 0), &m_canvas);
        for (int state : states) {
            // Each state gets just the lists it may carry: options and results for 0, results for
            // 2, none for 1 and 3. Anything else would be refused before the behaviour under test
            // is reached.
            if (state == 0)
                card.handleSyncCommand(command(0, {"ABCD", "AB", "ABC"}, {"B", "A", "AC"}));
            else if (state == 2)
                card.handleSyncCommand(command(2, {}, {"B", "A", "AC"}));
            else
                card.handleSyncCommand(command(state));
        }
        QCOMPARE(card.choiceWidget() != nullptr, shown == "choice");
        QCOMPARE(card.resultWidget() != nullptr, shown == "result");
        if (card.resultWidget()) {
            QCOMPARE(AnswerResultWidget::columnTexts(card.resultWidget()->mineColumn()), mineColumn);
            QCOMPARE(AnswerResultWidget::columnTexts(card.resultWidget()->rightColumn()), (QStringList{"B", "A", "AC"}));
            QCOMPARE(card.resultWidget()->messageLabel()->text(), ids("IDS_ANSWER_END"));
        }
        // Closing does not make the card inactive: after states 0 and 3 both windows are gone, yet
        // isActive() still holds.
        QCOMPARE(card.isActive(), initialFlag != 0 || states.contains(0));
    }

    void invalidCommandsRefused_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("results");
        // Here the two lists match in length and letters, so the number of topics is the only
        // thing wrong.
        QTest::newRow("six topics") << 0 << QStringList{"AB", "AB", "AB", "AB", "AB", "AB"}
                                    << QStringList{"A", "A", "A", "A", "A", "A"};
        QTest::newRow("unequal lists") << 0 << QStringList{"AB", "AB"} << QStringList{"A"};
        // D is not among the offered options ABC, so it cannot be a right answer.
        QTest::newRow("unknown letter") << 0 << QStringList{"ABC"} << QStringList{"D"};
        QTest::newRow("no topic") << 0 << QStringList() << QStringList();
        QTest::newRow("unknown state") << 7 << QStringList() << QStringList();
        QTest::newRow("commit with lists") << 1 << QStringList{"AB"} << QStringList{"A"};
        QTest::newRow("end without results") << 2 << QStringList() << QStringList();
    }

    void invalidCommandsRefused()
    {
        QFETCH(int, state);
        QFETCH(QStringList, options);
        QFETCH(QStringList, results);
        QVERIFY(enterRoom(6));
        AnswerCardStudent card;
        // One answer is already given, so the choice stands on page 1. A command that was wrongly
        // accepted would show as a new window or another page.
        card.init(cardStatus(1, 1), &m_canvas);
        AnswerChoiceWidget* choice = card.choiceWidget();
        QVERIFY(choice);
        card.handleSyncCommand(command(state, options.toVector(), results.toVector()));
        // Refused whole: the open window stays as it was.
        QCOMPARE(card.choiceWidget(), choice);
        QCOMPARE(card.resultWidget(), nullptr);
        QCOMPARE(choice->pages()->currentIndex(), 1);
        // A malformed status changes nothing either.
        card.onStatusArrived(readAnswerCardStatus(QJsonDocument::fromJson(j("{'card_flag':2,'card_option':'AB'}")).object()));
        QCOMPARE(card.resultWidget(), nullptr);
        QVERIFY(card.isActive());
    }

    void studentCommit_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        // Only HTTP 200 with a JSON body whose code is 0 counts as accepted. The other rows break
        // one of these conditions each, and all must end in the same way for the student.
        QTest::newRow("accepted") << j("{'code':0}") << 200 << true;
        QTest::newRow("refused") << j("{'code':301}") << 200 << false;
        QTest::newRow("not json") << QByteArray("busy") << 200 << false;
        QTest::newRow("failed") << QByteArray() << 502 << false;
    }

    void studentCommit()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        m_server.setReply("/course/tool/commit_answer", HttpScript::text(status, reply));
        QVERIFY(enterRoom(6));
        AnswerCardStudent card;
        card.init(cardStatus(1, 2), &m_canvas);
        AnswerChoiceWidget* choice = card.choiceWidget();
        QVERIFY(choice);
        QCOMPARE(choice->pages()->currentIndex(), 2);
        // The third topic offers ABC, so buttons 0 and 2 are A and C, and the request must carry
        // them as one text, "AC".
        choice->page(2)->optionButtons()[0]->click();
        choice->page(2)->optionButtons()[2]->click();
        choice->commitButton()->click();
        // A second press while the service decides adds nothing.
        choice->commitButton()->click();
        QVERIFY(m_server.waitForRequests(1, 5000));
        if (accepted) {
            // The choice window stays until the service accepts. Then the waiting result takes its
            // place, with the new answer after the two restored ones, and the room is told with
            // state 1.
            QTRY_VERIFY_WITH_TIMEOUT(!card.choiceWidget(), 5000);
            QVERIFY(card.resultWidget());
            QCOMPARE(card.resultWidget()->messageLabel()->text(), ids("IDS_WAIT_FOR_RESULTS"));
            QCOMPARE(AnswerResultWidget::columnTexts(card.resultWidget()->mineColumn()), (QStringList{"B", "A", "AC"}));
            QTRY_COMPARE_WITH_TIMEOUT(sentStates(), QList<int>{1}, 5000);
        } else {
            // After a failure the same window stays on the same page with commit enabled, so the
            // student can try again.
            QTRY_VERIFY_WITH_TIMEOUT(hasToast(choice, ids("IDS_NET_ERROR")), 5000);
            QCOMPARE(card.choiceWidget(), choice);
            QCOMPARE(choice->pages()->currentIndex(), 2);
            QVERIFY(choice->commitButton()->isEnabled());
            QCOMPARE(card.resultWidget(), nullptr);
            // Leaves time for a message that should not have been sent to reach the peer; checked
            // at once, the empty list would prove little.
            QTest::qWait(50);
            QCOMPARE(sentStates(), QList<int>());
        }
        // Counted at the end, so a second request from the second press would show here even if it
        // came late.
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(QJsonDocument::fromJson(m_server.requests().first().body).object().value("answer").toString(),
                 QStringLiteral("AC"));
    }

    // Follows one card from setting to end. Each of the two service calls is first refused and
    // then accepted, and the room may hear of a step only after its call was accepted.
    void teacherPreparesAndEnds()
    {
        setState(cardJson(1, 0));
        QVERIFY(enterRoom(9));
        AnswerCardTeacher card;
        card.init(cardStatus(0, 0), &m_canvas);
        card.open();
        AnswerSettingWidget* setting = card.settingWidget();
        QVERIFY(setting);
        // Opening again must keep the window that is already there, along with what the teacher
        // has entered.
        card.open();
        QCOMPARE(card.settingWidget(), setting);

        // Refused first: the window is usable again and nothing reaches the room.
        m_server.setReply("/course/tool/prepare_card", HttpScript::text(200, j("{'code':301}")));
        // The first topic starts with options ABCD, so button 1 is B. This gives the options
        // {"ABCD"} and results {"B"} expected below.
        setting->page(0)->optionButtons()[1]->click();
        setting->startButton()->click();
        // The start button becoming usable again marks the refusal as handled, so the toast can be
        // checked straight after.
        QTRY_VERIFY_WITH_TIMEOUT(setting->startButton()->isEnabled(), 5000);
        QVERIFY(hasToast(setting, ids("IDS_NET_ERROR")));
        QCOMPARE(sentStates(), QList<int>());

        m_server.setReply("/course/tool/prepare_card", HttpScript::text(200, j("{'code':0}")));
        // Nothing is picked again here: the choice of B has to survive the refusal.
        setting->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!card.settingWidget(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sentStates(), QList<int>{0}, 5000);
        QCOMPARE(lastSent().options, QVector<QString>{"ABCD"});
        QCOMPARE(lastSent().results, QVector<QString>{"B"});
        // The status is fetched at once and opens the statistics.
        QTRY_VERIFY_WITH_TIMEOUT(card.statisticsWidget(), 5000);
        // The fetched status lists three right answers, B, A and AC, but the card keeps the single
        // one the teacher has just set. Taking the list from the status would break this and the
        // results sent at the end.
        QCOMPARE(card.results(), QVector<QString>{"B"});
        card.open();
        QCOMPARE(card.settingWidget(), nullptr);

        // Commits are polled; the teacher ignores the other states.
        card.handleSyncCommand(command(1));
        // No events run between the command and this check, so the poll has to be pending by the
        // time the command returns.
        QVERIFY(card.proxy()->isPending());
        card.handleSyncCommand(command(3));
        QVERIFY(card.statisticsWidget());

        // End refused, then accepted.
        m_server.setReply("/course/class_tool/destroy", HttpScript::text(200, j("{'code':9}")));
        card.statisticsWidget()->endButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(card.statisticsWidget()->endButton()->isEnabled(), 5000);
        QCOMPARE(sentStates(), QList<int>{0});
        m_server.setReply("/course/class_tool/destroy", HttpScript::text(200, j("{'code':0}")));
        card.statisticsWidget()->endButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(card.statisticsWidget()->restartButton()->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sentStates(), (QList<int>{0, 2}), 5000);
        // The end message carries the right answers, since the students' result windows take them
        // from it.
        QCOMPARE(lastSent().results, QVector<QString>{"B"});
        QVERIFY(!card.proxy()->pollTimer()->isActive());
    }

    void restart()
    {
        QVERIFY(enterRoom(9));
        AnswerCardTeacher card;
        card.init(cardStatus(2, 0), &m_canvas);
        // A QPointer turns null when its widget is deleted, so the wait below proves that the old
        // window is really destroyed and not merely forgotten by the card.
        QPointer<AnswerStatisticsWidget> stats = card.statisticsWidget();
        QVERIFY(stats);
        QVERIFY(stats->restartButton()->isVisible());
        // A failed removal: the message, restart usable again, nothing sent.
        m_server.setReply("/course/class_tool/destroy", HttpScript::text(200, j("{'code':4}")));
        stats->restartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(stats->restartButton()->isEnabled(), 5000);
        QVERIFY(hasToast(stats, ids("IDS_NET_ERROR")));
        QCOMPARE(sentStates(), QList<int>());
        QCOMPARE(card.settingWidget(), nullptr);

        m_server.setReply("/course/class_tool/destroy", HttpScript::text(200, j("{'code':0}")));
        stats->restartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!stats, 5000);
        QCOMPARE(card.statisticsWidget(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(sentStates(), QList<int>{3}, 5000);
        QVERIFY(card.settingWidget());
        // The new setting window starts from scratch, with one topic and nothing picked, and keeps
        // nothing of the ended card.
        QCOMPARE(card.settingWidget()->pages()->count(), 1);
        QVERIFY(!card.settingWidget()->page(0)->hasChecked());
        // The last request recorded has to be the accepted removal, which names the tool by type
        // 4.
        const QByteArray body = m_server.requests().last().body;
        QCOMPARE(QJsonDocument::fromJson(body).object().value("type").toInt(), 4);
    }

    void assistantNeverActs()
    {
        QVERIFY(enterRoom(12));
        AnswerCardAdmin card;
        card.init(cardStatus(1, 0), &m_canvas);
        // The assistant's card has a status fetcher beside the proxy, and both must ask about the
        // same course.
        QCOMPARE(card.statusFetcher()->courseId(), card.proxy()->courseId());
        AnswerStatisticsWidget* stats = card.statisticsWidget();
        QVERIFY(stats);
        QVERIFY(!stats->endButton()->isVisible());
        QVERIFY(!stats->restartButton()->isVisible());
        card.open();
        QCOMPARE(card.settingWidget(), nullptr);

        // State 0: its own fetch at once; state 1: a poll; state 2 stops the time; 3 closes.
        card.handleSyncCommand(command(0, {"ABCD"}, {"B"}));
        // Checked before state 1 is handled, so this single request can only come from state 0.
        QTRY_COMPARE_WITH_TIMEOUT(paths(), QList<QByteArray>{"/course/class_tool"}, 5000);
        card.handleSyncCommand(command(1));
        QVERIFY(card.proxy()->isPending());
        card.handleSyncCommand(command(2, {}, {"B"}));
        QVERIFY(!stats->timingTimer()->isActive());
        QVERIFY(card.statisticsWidget());
        card.handleSyncCommand(command(3));
        QCOMPARE(card.statisticsWidget(), nullptr);
        // Waits for at least one fetch beyond the one for state 0, so that the loop below has more
        // than a single path to check.
        QTRY_VERIFY_WITH_TIMEOUT(paths().size() >= 2, 5000);
        // Only status fetches, and not one room message.
        for (const QByteArray& path : paths())
            QCOMPARE(path, QByteArray("/course/class_tool"));
        QCOMPARE(sentStates(), QList<int>());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc file has to be
// included after it.
VX_TEST_MAIN(TestAnswerCardFlow)
#include "tst_answercardflow.moc"
