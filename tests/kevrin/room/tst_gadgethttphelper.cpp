/*
 * Drives GadgetHttpHelper against a test HTTP server with scripted replies and checks what it
 * sends and which signals follow, in order. The server records each request, and GadgetWatch keeps
 * the signal names and the latest state they carried. The readers for tool state, answer card and
 * user keys are also tested on plain JSON without a request. The server lives for the whole run,
 * while init() signs a user in and cleanup() signs out and clears the recorded requests around
 * each row. The closing tests follow the repeated state read, which uses one timer and ends on
 * success, logout or destruction of the helper.
 */
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"
#include "clientfixture.h"
#include "driverroomentry.h"

#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

using VX::Test::addRequestColumns;
using VX::Test::addRequestRow;
using VX::Test::apiPath;
using VX::Test::compact;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::OrvixDriver;
using VX::Test::RecordedRequest;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;
using VX::Test::verifyOnePost;

// Lets restoreRead_data use this list as a column type.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// Above 2^31 on purpose: anything that passes the uid through a signed 32-bit integer would turn
// it into -1294967289 and show up in the student key.
constexpr quint32 kLocalUid = 3000000007u;

// Turns the method name of a row into a call with fixed arguments. These must agree with the
// bodies in requestBodies_data: destroyGadget(3) gives 'type':3 there. QFAIL returns from this
// function only, so after an unknown name the caller runs on with its test already marked as
// failed.
void invoke(VX::GadgetHttpHelper& h, const QString& method)
{
    if (method == "fetchAllGadgetStatus")
        h.fetchAllGadgetStatus();
    else if (method == "destroyGadget")
        h.destroyGadget(3);
    else if (method == "destroyAnswerCard")
        h.destroyAnswerCard();
    else if (method == "sendDiceGadgetPlayRequest")
        h.sendDiceGadgetPlayRequest({6});
    else if (method == "sendRaceGadgetStartRequest")
        h.sendRaceGadgetStartRequest({1});
    else if (method == "sendRaceGadgetFinishRequest")
        h.sendRaceGadgetFinishRequest({2, 4294967295u});
    else if (method == "sendTimerGadgetStartRequest")
        h.sendTimerGadgetStartRequest({60});
    else
        QFAIL(qPrintable("unknown method " + method));
}

// Every signal of the helper, in emission order.
class GadgetWatch : public QObject {
public:
    explicit GadgetWatch(VX::GadgetHttpHelper* h)
    {
        auto plain = [this, h](void (VX::GadgetHttpHelper::*signal)(), const char* name) {
            // Passing this as the context ties the connection to the watch. The tests declare the
            // watch after the helper, so it is destroyed first, and the connection must end with
            // it or a late signal would write to a list that is gone.
            connect(h, signal, this, [this, name] { order << QString::fromLatin1(name); });
        };
        plain(&VX::GadgetHttpHelper::destroyGadgetSucceed, "destroyGadgetSucceed");
        plain(&VX::GadgetHttpHelper::destroyGadgetFailed, "destroyGadgetFailed");
        plain(&VX::GadgetHttpHelper::gadgetOperationOk, "gadgetOperationOk");
        plain(&VX::GadgetHttpHelper::gadgetOperationError, "gadgetOperationError");
        // The name and the payload are stored in the same handler, so a test that waits for order
        // to grow can read state straight afterwards.
        connect(h, &VX::GadgetHttpHelper::gadgetsStatePrepared, this, [this](const VX::GadgetsInitialState& s) {
            order << QStringLiteral("gadgetsStatePrepared");
            state = s;
        });
        connect(h, &VX::GadgetHttpHelper::answercardStatusUpdated, this, [this](const VX::AnswerCardGadgetStatus& s) {
            order << QStringLiteral("answercardStatusUpdated");
            card = s;
        });
    }

    // A signal emitted twice is listed twice, so the size counts emissions and not kinds of
    // signal.
    QStringList order;
    // Holds the last payload only, and default values until the first gadgetsStatePrepared, so
    // order has to be checked before it.
    VX::GadgetsInitialState state;
    VX::AnswerCardGadgetStatus card;
};

} // namespace

class TestGadgetHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Entered by studentKey() only; the other tests run outside a room.
    VX::Test::DriverRoomEntry m_room;

    // Counts what has arrived since the last cleanup(), which clears the server's record, so each
    // test starts from zero.
    int classToolRequests() const { return VX::Test::requestsTo(m_server, "/course/class_tool").size(); }

    bool enterRoom(quint32 identity, const char* nick)
    {
        // The first argument differs by identity, 8106 for the student row (6) and 8109 for the
        // teacher row (9), so the rows do not enter with the same number.
        return m_room.enter(8100 + identity, kLocalUid, identity, nick, "conn-gadget");
    }

    void leaveRoom() { m_room.leave(); }

private slots:
    void initTestCase()
    {
        // When this check fails, Qt Test skips the test functions, so none of them runs into
        // timeouts against a server that did not start.
        QVERIFY(startApiServer(m_server));
    }

    void cleanupTestCase()
    {
        // A studentKey() row that fails midway returns before its own leaveRoom(), so the room is
        // left here as well, while the frame wrapper and the server still exist. Uninit() needs
        // the instance and so comes before destroyInstance(); the server is stopped last.
        leaveRoom();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::UserConfig::DestroyInstance();
        stopApiServer(m_server);
    }

    void init()
    {
        // Qt Test calls init() before each data row, so each row gets a config of its own. The
        // helper needs it: with nobody signed in, a state read is not sent at all, as
        // retryStopsAtLogout() shows.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000000")));
        VX::UserConfig::GetInstance()->SetUid(kLocalUid);
        // Tests such as answers() replace the default reply and do not put it back, so it is set
        // anew here.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
    }

    void cleanup()
    {
        // retryStopsAtLogout() has already destroyed the instance when this runs, so the call must
        // also work with none present.
        VX::UserConfig::DestroyInstance();
        m_server.clearRequests();
    }

    void requestBodies_data()
    {
        addRequestColumns();
        const auto row = addRequestRow;
        // Outside a room there is no student key.
        row("fetchAllGadgetStatus", 29, "/course/class_tool", j("{'course_id':'g-1','student_key':''}"));
        // Both destroy calls share url id 28 and one path; only the type tells them apart.
        // destroyGadget passes on its argument, 3 here, while destroyAnswerCard takes none and
        // sends 4.
        row("destroyGadget", 28, "/course/class_tool/destroy", j("{'course_id':'g-1','type':3}"));
        row("destroyAnswerCard", 28, "/course/class_tool/destroy", j("{'course_id':'g-1','type':4}"));
        row("sendDiceGadgetPlayRequest", 30, "/course/tool/sifter_result", j("{'course_id':'g-1','number':6}"));
        row("sendRaceGadgetStartRequest", 31, "/course/tool/preemptive_answer", j("{'course_id':'g-1','role':1}"));
        // Of the request {2, 4294967295u}, the first value becomes choice_flag and the second uid.
        // The uid has to go out as a positive number; as a signed 32-bit value it would be -1.
        row("sendRaceGadgetFinishRequest", 32, "/course/tool/preemptive_choice",
            j("{'course_id':'g-1','uid':4294967295,'choice_flag':2}"));
        row("sendTimerGadgetStartRequest", 33, "/course/tool/start_counter", j("{'course_id':'g-1','counter_cnt':60}"));
    }

    void requestBodies()
    {
        QFETCH(QString, method);
        QFETCH(int, urlId);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // Compares the URL table with the expected path first, so a wrong table entry is reported
        // as such and not as a request that failed to arrive.
        QCOMPARE(apiPath(urlId), path);
        VX::GadgetHttpHelper helper(QStringLiteral("g-1"));
        GadgetWatch watch(&helper);
        invoke(helper, method);
        verifyOnePost(m_server, path, compact(body));
        // A failed check inside verifyOnePost returns from that function only. Without this test
        // the row would go on and wait up to five seconds for a signal.
        if (QTest::currentTestFailed())
            return;
        // Lets the reply arrive while the helper still exists, so no answer is left open when the
        // next row starts.
        QTRY_VERIFY_WITH_TIMEOUT(!watch.order.isEmpty(), 5000);
    }

    void studentKey_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("key");
        // The key is the uid in decimal, a slash and the nickname, and only identity 6 gets one;
        // the other two rows expect an empty key even inside a room.
        QTest::newRow("student") << 6u << QStringLiteral("3000000007/Xiao Ming");
        QTest::newRow("teacher") << 9u << QString();
        QTest::newRow("observer") << 3u << QString();
    }

    void studentKey()
    {
        QFETCH(uint, identity);
        QFETCH(QString, key);
        QVERIFY(enterRoom(identity, "Xiao Ming"));
        QCOMPARE(VX::GadgetHttpHelper::studentKey(), key);
        VX::GadgetHttpHelper helper(QStringLiteral("g-2"));
        GadgetWatch watch(&helper);
        helper.fetchAllGadgetStatus();
        // first() below needs a list that is not empty, so the request must have arrived before
        // the body is read.
        QVERIFY(m_server.waitForRequests(1, 5000));
        const QJsonObject sent = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(sent.value(QStringLiteral("student_key")).toString(), key);
        // A state read ends in two signals. Waiting for both means the reply is handled before the
        // room is left.
        QTRY_COMPARE_WITH_TIMEOUT(watch.order.size(), 2, 5000);
        leaveRoom();
        // The key depends on the room being entered at the time of the call, so it is empty again
        // after leaving.
        QCOMPARE(VX::GadgetHttpHelper::studentKey(), QString());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        const QStringList ok{"gadgetOperationOk"};
        const QStringList error{"gadgetOperationError"};
        // The order differs by outcome: success emits the general signal before the destroy
        // signal, failure emits the destroy signal first. The lists are compared in order, so
        // swapping either pair fails the rows below.
        const QStringList destroyed{"gadgetOperationOk", "destroyGadgetSucceed"};
        const QStringList notDestroyed{"destroyGadgetFailed", "gadgetOperationError"};
        // A state read emits neither of the general operation signals, only its two results.
        const QStringList state{"gadgetsStatePrepared", "answercardStatusUpdated"};
        auto row = [](const char* name, const char* method, int status, const QByteArray& body,
                      const QStringList& expected) {
            QTest::newRow(name) << QString::fromLatin1(method) << status << body << expected;
        };
        for (const char* method : {"sendDiceGadgetPlayRequest", "sendRaceGadgetStartRequest",
                                   "sendRaceGadgetFinishRequest", "sendTimerGadgetStartRequest"}) {
            const QByteArray m(method);
            // The joined name is a temporary that lasts until the call returns, which is enough
            // because newRow copies the name.
            row((m + " ok").constData(), method, 200, j("{'code':0}"), ok);
            row((m + " refused").constData(), method, 200, j("{'code':7}"), error);
        }
        // A missing code is an error and does not count as 0, and in the next row the text '0' is
        // not converted to a number.
        row("operation without code", "sendDiceGadgetPlayRequest", 200, j("{'msg':'x'}"), error);
        row("operation code as text", "sendDiceGadgetPlayRequest", 200, j("{'code':'0'}"), error);
        row("operation not json", "sendDiceGadgetPlayRequest", 200, "ok", error);
        // The HTTP status outranks the body: with status 500 even code 0 is an error.
        row("operation status 500", "sendDiceGadgetPlayRequest", 500, j("{'code':0}"), error);
        row("destroy ok", "destroyGadget", 200, j("{'code':0}"), destroyed);
        row("destroy answer card ok", "destroyAnswerCard", 200, j("{'code':0}"), destroyed);
        row("destroy refused", "destroyGadget", 200, j("{'code':1}"), notDestroyed);
        row("destroy status 404", "destroyGadget", 404, "", notDestroyed);
        row("state", "fetchAllGadgetStatus", 200, j("{'code':0}"), state);
    }

    void answers()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        m_server.setDefaultReply(HttpScript::text(status, body));
        VX::GadgetHttpHelper helper(QStringLiteral("g-3"));
        GadgetWatch watch(&helper);
        invoke(helper, method);
        QTRY_COMPARE_WITH_TIMEOUT(watch.order.size(), expected.size(), 5000);
        // The count is reached as soon as the last expected signal arrives. The extra 30 ms give a
        // surplus signal the chance to appear and spoil the comparison.
        QTest::qWait(30);
        QCOMPARE(watch.order, expected);
        // A refused or failed operation is reported once and not repeated; the tests further down
        // show that a failed state read is.
        QVERIFY(!helper.isRetryPending());
    }

    // No tool object: every tool reads as not running, never as a dice showing 0 or a timer
    // that has finished.
    void emptyStateReadsAsIdle()
    {
        VX::GadgetHttpHelper helper(QStringLiteral("g-4"));
        GadgetWatch watch(&helper);
        helper.fetchAllGadgetStatus();
        QTRY_COMPARE_WITH_TIMEOUT(watch.order.size(), 2, 5000);
        QCOMPARE(watch.state.diceResult, -1);
        // The winner idles at 0, not -1, because -1 already stands for a race that nobody won, as
        // the rows of restoreRead_data show.
        QCOMPARE(watch.state.raceChoice, qint64(0));
        QCOMPARE(watch.state.raceRemaining, -1);
        QCOMPARE(watch.state.timerRemaining, -1);
        QVERIFY(watch.state.raceUids.isEmpty());
        QCOMPARE(watch.card.cardFlag, 0);
        QVERIFY(watch.card.userAnswers.isEmpty());
        QVERIFY(watch.card.cardOptions.isEmpty());
        QVERIFY(watch.card.answersByUser.isEmpty());
    }

    void fullState()
    {
        // The script mixes good and bad entries on purpose: bad list items and bad user keys are
        // dropped one by one, while the state as a whole is still delivered.
        HttpScript script = HttpScript::text(
            200, j("{'code':0,'sifter':{'sifter_result':5},"
                   "'preempt_answer':{'preempt_choice':2,'preempt_last_time':10,'preempt_prepare_time':3,"
                   "'preempt_remain':7,'preempt_uids':[1,4294967295,-1,'x'],'choice_flag':-1},"
                   "'counter':{'last_counter_cnt':60,'counter_remain':42},"
                   "'answer_card':{'card_flag':1,'card_start_ts':1700000000123,'server_now_ts':'1700000000999',"
                   "'user_answers':[{'answer':'A','answer_ts':11}],'card_option':['A','B'],'card_result':['B'],"
                   "'user_answers_map':{'12/Li':[{'answer':'C','answer_ts':12}],'nos':[{'answer':'D'}],"
                   "'4294967295/Max':[],'a/b/c':[{'answer':'E'}],'5/a':[{'answer':'F'}],"
                   "'5/b':[{'answer':'G'},{'answer':'H'}]}}}"));
        script.gzip = true;
        m_server.setDefaultReply(script);
        VX::GadgetHttpHelper helper(QStringLiteral("g-5"));
        GadgetWatch watch(&helper);
        helper.fetchAllGadgetStatus();
        QTRY_COMPARE_WITH_TIMEOUT(watch.order.size(), 2, 5000);
        QCOMPARE(watch.order, (QStringList{"gadgetsStatePrepared", "answercardStatusUpdated"}));
        const VX::GadgetsInitialState& s = watch.state;
        QCOMPARE(s.diceResult, 5);
        // The prepare time is not -1, so a choice flag of -1 clears the choice.
        QCOMPARE(s.raceChoice, qint64(-1));
        QCOMPARE(s.raceLastTime, 10);
        QCOMPARE(s.racePrepareTime, 3);
        QCOMPARE(s.raceRemaining, 7);
        // Of the four entries, -1 and 'x' are no unsigned 32-bit uid and are left out, while
        // 4294967295 is the largest that fits.
        QCOMPARE(s.raceUids, (QVector<quint32>{1u, 4294967295u}));
        QCOMPARE(s.timerLastCount, 60);
        QCOMPARE(s.timerRemaining, 42);
        const VX::AnswerCardGadgetStatus& c = watch.card;
        QCOMPARE(c.cardFlag, 1);
        QCOMPARE(c.cardStartTime, 1700000000123LL);
        // The server sent this time as text and the start time as a number; both are accepted.
        // They are far above the 32-bit range, hence the LL literals.
        QCOMPARE(c.serverTimeNow, 1700000000999LL);
        QCOMPARE(c.userAnswers.size(), 1);
        QCOMPARE(c.userAnswers[0].answer, QStringLiteral("A"));
        QCOMPARE(c.userAnswers[0].answerTime, 11LL);
        QCOMPARE(c.cardOptions, (QVector<QString>{"A", "B"}));
        QCOMPARE(c.cardResult, (QVector<QString>{"B"}));
        // Keys that are no "uid/name" are skipped, never merged under uid 0; uid 5 keeps the
        // later member; a name may hold "/".
        QCOMPARE(c.answersByUser.size(), 3);
        // The map in the reply has six keys. 'nos' and 'a/b/c' are skipped and '5/a' gives way to
        // '5/b', which leaves three, and none of this makes the card malformed.
        QVERIFY(c.wellFormed);
        // The checks by index rely on the keys being ordered by uid as a number: 5, 12,
        // 4294967295. Ordered as text, 12 would come first.
        const QList<VX::GadgetUserKey> keys = c.answersByUser.keys();
        QCOMPARE(keys[0].uid, 5u);
        QCOMPARE(keys[0].name, QStringLiteral("b"));
        // Two answers, G and H, show that the later member replaces the earlier one; merging the
        // lists would give three with F.
        QCOMPARE(c.answersByUser.value(keys[0]).size(), 2);
        QCOMPARE(keys[1].uid, 12u);
        QCOMPARE(keys[1].name, QStringLiteral("Li"));
        QCOMPARE(c.answersByUser.value(keys[1]).first().answer, QStringLiteral("C"));
        QCOMPARE(keys[2].uid, 4294967295u);
        QCOMPARE(keys[2].name, QStringLiteral("Max"));
    }

    // Here the prepare time is -1, so the flag is ignored and the choice stays 2. In fullState()
    // the same choice and flag with a prepare time of 3 give -1.
    void choiceFlagIgnoredWithoutPrepareTime()
    {
        const VX::GadgetsInitialState s = VX::readGadgetsInitialState(
            QJsonDocument::fromJson(
                j("{'preempt_answer':{'preempt_choice':2,'preempt_prepare_time':-1,'choice_flag':-1}}"))
                .object());
        QCOMPARE(s.raceChoice, qint64(2));
        QCOMPARE(s.racePrepareTime, -1);
    }

    // Restore reads: a missing object or running marker is -1 (not running), other missing
    // values 0; the winner is a 64-bit value holding -1, 0 or an unsigned uid.
    void restoreRead_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<qint64>>("values"); // dice, choice, last, prepare, remain, count, timer
        using L = QList<qint64>;
        QTest::newRow("no objects") << j("{}") << true << L{-1, 0, 0, 0, -1, 0, -1};
        // An object without fields reads the same as no object at all.
        QTest::newRow("empty objects") << j("{'sifter':{},'preempt_answer':{},'counter':{}}") << true
                                       << L{-1, 0, 0, 0, -1, 0, -1};
        // Other fields are still read when the running marker is missing: the last time stays 5
        // and the count 60, while both remaining times are -1.
        QTest::newRow("objects without markers")
            << j("{'sifter':{'x':1},'preempt_answer':{'preempt_last_time':5},'counter':{'last_counter_cnt':60}}")
            << true << L{-1, 0, 5, 0, -1, 60, -1};
        QTest::newRow("-1 markers")
            << j("{'sifter':{'sifter_result':-1},'preempt_answer':{'preempt_remain':-1},"
                 "'counter':{'counter_remain':-1}}")
            << true << L{-1, 0, 0, 0, -1, 0, -1};
        // A marker of 0 is a real value and must not be mixed up with -1: a dice result of 0 stays
        // 0, and a timer at 0 has finished but is not idle.
        QTest::newRow("running tools")
            << j("{'sifter':{'sifter_result':0},'preempt_answer':{'preempt_remain':0,'preempt_choice':0},"
                 "'counter':{'counter_remain':0,'last_counter_cnt':90}}")
            << true << L{0, 0, 0, 0, 0, 90, 0};
        // In a signed 32-bit field this uid would turn into -1 and read as nobody, which is why
        // the winner is kept in 64 bits.
        QTest::newRow("winner above 2^31")
            << j("{'preempt_answer':{'preempt_choice':4294967295,'preempt_remain':3}}") << true
            << L{-1, 4294967295LL, 0, 0, 3, 0, -1};
        // No prepare time is given, so it reads as 0. That is not -1, so the flag applies and
        // turns the choice from 0 into -1.
        QTest::newRow("winner nobody by choice_flag")
            << j("{'preempt_answer':{'preempt_choice':0,'choice_flag':-1,'preempt_remain':0}}") << true
            << L{-1, -1, 0, 0, 0, 0, -1};
        QTest::newRow("winner nobody as -1") << j("{'preempt_answer':{'preempt_choice':-1,'preempt_remain':0}}")
                                             << true << L{-1, -1, 0, 0, 0, 0, -1};
        // The accepted range is -1 to 4294967295. This row and the next lie one step outside each
        // end, and the read fails instead of clamping the value.
        QTest::newRow("winner below -1") << j("{'preempt_answer':{'preempt_choice':-2}}") << false << L{};
        QTest::newRow("winner above 2^32") << j("{'preempt_answer':{'preempt_choice':4294967296}}") << false << L{};
        // Numbers sent as text are refused for the tools, unlike the server time of the answer
        // card.
        QTest::newRow("dice as string") << j("{'sifter':{'sifter_result':'3'}}") << false << L{};
        QTest::newRow("sifter not an object") << j("{'sifter':5}") << false << L{};
        QTest::newRow("timer fraction") << j("{'counter':{'counter_remain':1.5}}") << false << L{};
        QTest::newRow("uids not an array") << j("{'preempt_answer':{'preempt_uids':7}}") << false << L{};
        // 1e12 is a whole number but above 2147483647, so the read fails where a plain cast would
        // produce some other count.
        QTest::newRow("remain beyond int32") << j("{'counter':{'counter_remain':1e12}}") << false << L{};
    }

    void restoreRead()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(QList<qint64>, values);
        // Starts as the opposite of the expected result, so a reader that leaves the flag unset
        // fails in both cases.
        bool read = !ok;
        const VX::GadgetsInitialState s = VX::readGadgetsInitialState(QJsonDocument::fromJson(answer).object(), &read);
        QCOMPARE(read, ok);
        // After a failed read the fields are not compared; those rows carry an empty list.
        if (!ok)
            return;
        QCOMPARE((QList<qint64>{s.diceResult, s.raceChoice, s.raceLastTime, s.racePrepareTime, s.raceRemaining,
                                s.timerLastCount, s.timerRemaining}),
                 values);
    }

    // The uids are 1, 2, 3 and so on, so the value at the end tells which ones were kept. A last
    // value equal to the limit means that the first ones stay and the 50 beyond it are dropped.
    void restoredUidsCapped()
    {
        QJsonArray uids;
        for (int i = 1; i <= VX::kMaxRaceUids + 50; ++i)
            uids.append(i);
        QJsonObject race{{QStringLiteral("preempt_uids"), uids}, {QStringLiteral("preempt_remain"), 2}};
        const VX::GadgetsInitialState s = VX::readGadgetsInitialState(QJsonObject{{QStringLiteral("preempt_answer"), race}});
        QCOMPARE(s.raceUids.size(), VX::kMaxRaceUids);
        QCOMPARE(s.raceUids.last(), quint32(VX::kMaxRaceUids));
    }

    // A tool state of the wrong type takes the failure path: nothing is emitted, the state is
    // asked again.
    void wrongTypesTakeFailurePath()
    {
        HttpScript script = HttpScript::text(200, j("{'code':0,'sifter':{'sifter_result':'6'}}"));
        script.gzip = true;
        m_server.setDefaultReply(script);
        VX::GadgetHttpHelper helper(QStringLiteral("g-9"));
        // At a minute the repeat cannot fire during the test, so the pending retry stays visible
        // and no second request is sent.
        helper.setRetryInterval(60000);
        GadgetWatch watch(&helper);
        helper.fetchAllGadgetStatus();
        QTRY_VERIFY_WITH_TIMEOUT(helper.isRetryPending(), 10000);
        QVERIFY(watch.order.isEmpty());
        helper.stopRetryTimer();
    }

    void userKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<QString>("nick");
        QTest::newRow("uid/name") << "12/Li" << true << 12u << "Li";
        QTest::newRow("top uid") << "4294967295/Max" << true << 4294967295u << "Max";
        // Uid 0 is a valid key here, and a failed read also leaves uid 0 with an empty name, so
        // callers have to look at the flag and not at the uid.
        QTest::newRow("uid 0") << "0/Zero" << true << 0u << "Zero";
        QTest::newRow("empty name") << "7/" << true << 7u << "";
        // The split is at the first slash; the rest belongs to the name.
        QTest::newRow("slash in name") << "1/a/b" << true << 1u << "a/b";
        // 4294967296 is 2^32, the first value that no longer fits the uid.
        QTest::newRow("above range") << "4294967296/x" << false << 0u << "";
        QTest::newRow("negative") << "-1/x" << false << 0u << "";
        // Only bare digits count as a uid. A leading plus or space, which strtoul for one would
        // accept, makes the key invalid.
        QTest::newRow("plus sign") << "+1/x" << false << 0u << "";
        QTest::newRow("space") << " 1/x" << false << 0u << "";
        QTest::newRow("no uid") << "/x" << false << 0u << "";
        QTest::newRow("no slash") << "12" << false << 0u << "";
        QTest::newRow("not a number") << "x/y" << false << 0u << "";
        QTest::newRow("empty") << "" << false << 0u << "";
    }

    void userKeys()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(uint, uid);
        QFETCH(QString, nick);
        bool read = !ok;
        const VX::GadgetUserKey key = VX::GadgetUserKey::fromName(name, &read);
        QCOMPARE(read, ok);
        QCOMPARE(key.uid, quint32(uid));
        QCOMPARE(key.name, nick);
    }

    void quizValidity_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("resultsValid");
        // The third column is the verdict with the options given, the fourth the verdict on the
        // results alone. A row with false and true therefore has results that are fine by
        // themselves but do not fit their options.
        QTest::newRow("one topic") << QStringList{"ABCD"} << QStringList{"B"} << true << true;
        QTest::newRow("five topics") << QStringList{"AB", "AB", "AB", "AB", "AB"} << QStringList{"A", "A", "A", "A", "A"} << true << true;
        // One to five topics are allowed. Six or none fail even without the options, since the
        // number of results already shows it.
        QTest::newRow("six topics") << QStringList{"AB", "AB", "AB", "AB", "AB", "AB"} << QStringList{"A", "A", "A", "A", "A", "A"} << false << false;
        QTest::newRow("no topic") << QStringList() << QStringList() << false << false;
        QTest::newRow("unequal lists") << QStringList{"AB", "AB"} << QStringList{"A"} << false << true;
        QTest::newRow("one option") << QStringList{"A"} << QStringList{"A"} << false << true;
        QTest::newRow("six options, two right") << QStringList{"ABCDEF"} << QStringList{"AF"} << true << true;
        // Options must run from A without a gap, so ABD fails although A itself is offered.
        QTest::newRow("gap in options") << QStringList{"ABD"} << QStringList{"A"} << false << true;
        // D is a known letter, so the results pass alone, but ABC does not offer it. In the next
        // row G is outside A to F and fails both ways.
        QTest::newRow("letter outside options") << QStringList{"ABC"} << QStringList{"D"} << false << true;
        QTest::newRow("unknown letter") << QStringList{"ABCDEF"} << QStringList{"G"} << false << false;
        QTest::newRow("lower case") << QStringList{"ABCD"} << QStringList{"a"} << false << false;
        QTest::newRow("letter twice") << QStringList{"ABCD"} << QStringList{"AA"} << false << false;
        QTest::newRow("empty result") << QStringList{"ABCD"} << QStringList{""} << false << false;
    }

    void quizValidity()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, results);
        QFETCH(bool, valid);
        QFETCH(bool, resultsValid);
        const QVector<QString> o = options.toVector();
        const QVector<QString> r = results.toVector();
        QCOMPARE(VX::answerCardQuizValid(&o, r), valid);
        // A null pointer in place of the options skips the checks that need them and leaves those
        // on the results.
        QCOMPARE(VX::answerCardQuizValid(nullptr, r), resultsValid);
    }

    void statusUsability_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<bool>("usable");
        // With flag 0 there is no card to check, so missing options and results do no harm; with
        // flag 1 or 2 they have to form a valid quiz.
        QTest::newRow("no card") << j("{'card_flag':0}") << true;
        QTest::newRow("running") << j("{'card_flag':1,'card_option':['AB'],'card_result':['A']}") << true;
        QTest::newRow("ended") << j("{'card_flag':2,'card_option':['AB','ABC'],'card_result':['A','BC']}") << true;
        QTest::newRow("unknown flag") << j("{'card_flag':5,'card_option':['AB'],'card_result':['A']}") << false;
        QTest::newRow("flag as text") << j("{'card_flag':'1','card_option':['AB'],'card_result':['A']}") << false;
        QTest::newRow("options not a list") << j("{'card_flag':1,'card_option':'AB','card_result':['A']}") << false;
        // Unlike a bad uid in the race list, an entry of the wrong type is not skipped here; it
        // makes the card unusable.
        QTest::newRow("option a number") << j("{'card_flag':1,'card_option':[12],'card_result':['A']}") << false;
        QTest::newRow("answers not a list")
            << j("{'card_flag':1,'card_option':['AB'],'card_result':['A'],'user_answers':{}}") << false;
        QTest::newRow("map not an object")
            << j("{'card_flag':1,'card_option':['AB'],'card_result':['A'],'user_answers_map':[]}") << false;
        QTest::newRow("time as word")
            << j("{'card_flag':1,'card_option':['AB'],'card_result':['A'],'card_start_ts':'soon'}") << false;
        QTest::newRow("unequal lists") << j("{'card_flag':1,'card_option':['AB','AB'],'card_result':['A']}") << false;
        QTest::newRow("unknown letter") << j("{'card_flag':1,'card_option':['AB'],'card_result':['C']}") << false;
    }

    void statusUsability()
    {
        QFETCH(QByteArray, card);
        QFETCH(bool, usable);
        const QJsonObject object = QJsonDocument::fromJson(card).object();
        // A row whose text does not parse would give an empty object, and a row expecting false
        // might then pass for the wrong reason.
        QVERIFY(!object.isEmpty());
        QCOMPARE(VX::answerCardStatusUsable(VX::readAnswerCardStatus(object)), usable);
    }

    void failedStateReadRetriesWithOneTimer()
    {
        m_server.setReply("/course/class_tool", HttpScript::text(500, "down"));
        VX::GadgetHttpHelper helper(QStringLiteral("g-6"));
        // The default is read before it is lowered to 40 ms, which keeps the repeats below quick.
        QCOMPARE(helper.retryInterval(), 2000);
        // No timer exists before the first failure.
        QVERIFY(helper.findChildren<QTimer*>().isEmpty());
        helper.setRetryInterval(40);
        GadgetWatch watch(&helper);
        helper.fetchAllGadgetStatus();
        // Four requests mean the first read and at least three repeats, and still there must be
        // one timer and no signal.
        QTRY_VERIFY_WITH_TIMEOUT(classToolRequests() >= 4, 5000);
        QCOMPARE(helper.findChildren<QTimer*>().size(), 1);
        QVERIFY(watch.order.isEmpty());
        // Asked again while a retry waits: still one timer.
        helper.fetchAllGadgetStatus();
        QTRY_VERIFY_WITH_TIMEOUT(classToolRequests() >= 6, 5000);
        QCOMPARE(helper.findChildren<QTimer*>().size(), 1);

        m_server.setReply("/course/class_tool", HttpScript::text(200, j("{'code':0,'sifter':{'sifter_result':3}}")));
        QTRY_VERIFY_WITH_TIMEOUT(!watch.order.isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!helper.isRetryPending(), 5000);
        QCOMPARE(watch.state.diceResult, 3);
        // The pending flag is clear by now, so the count is final. The 200 ms that follow would
        // hold several intervals of 40 ms if a repeat were still running.
        const int afterSuccess = classToolRequests();
        QTest::qWait(200);
        QCOMPARE(classToolRequests(), afterSuccess);
        // The state was asked for twice by hand, yet it is announced once: the second call joined
        // the running retry and did not start one of its own.
        QCOMPARE(watch.order.count(QStringLiteral("gadgetsStatePrepared")), 1);
    }

    void retryStopsAtLogout()
    {
        // A code other than 0 counts as a failed read even with status 200, so this reply also
        // keeps the repeat going.
        m_server.setReply("/course/class_tool", HttpScript::text(200, j("{'code':9}")));
        VX::GadgetHttpHelper helper(QStringLiteral("g-7"));
        helper.setRetryInterval(40);
        helper.fetchAllGadgetStatus();
        QTRY_VERIFY_WITH_TIMEOUT(classToolRequests() >= 2, 5000);
        // Destroying the config signs the user out while the retry is running; the helper has to
        // notice this without being told.
        VX::UserConfig::DestroyInstance();
        QTRY_VERIFY_WITH_TIMEOUT(!helper.isRetryPending(), 5000);
        // A request already on its way may still arrive, so the count is taken only after this
        // pause.
        QTest::qWait(100);
        const int afterLogout = classToolRequests();
        QTest::qWait(200);
        QCOMPARE(classToolRequests(), afterLogout);
        // Signed out, a new read is not even sent.
        helper.fetchAllGadgetStatus();
        QTest::qWait(100);
        QCOMPARE(classToolRequests(), afterLogout);
    }

    void retryEndsWithTheHelper()
    {
        m_server.setReply("/course/class_tool", HttpScript::text(200, j("{'code':9}")));
        // Held by a pointer so that the test can destroy the helper at a chosen moment, in the
        // middle of a retry.
        auto helper = std::make_unique<VX::GadgetHttpHelper>(QStringLiteral("g-8"));
        helper->setRetryInterval(40);
        helper->fetchAllGadgetStatus();
        // The reset must hit a waiting timer; without this wait the helper could be gone before
        // the first failure and the test would prove little.
        QTRY_VERIFY_WITH_TIMEOUT(helper->isRetryPending(), 5000);
        helper.reset();
        QTest::qWait(100);
        const int afterGone = classToolRequests();
        QTest::qWait(200);
        QCOMPARE(classToolRequests(), afterGone);
        // init() sets the default reply only, so the reply for this path is put back to success by
        // hand.
        m_server.setReply("/course/class_tool", HttpScript::text(200, j("{'code':0}")));
    }
};

// The generated code included below refers to the test class, so the include has to come after its
// definition.
VX_TEST_MAIN(TestGadgetHttpHelper)
#include "tst_gadgethttphelper.moc"
