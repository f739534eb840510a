/*
 * Runs ScoreHttpHelper against a test HTTP server and checks the JSON it posts, the signal it
 * emits for a reply and the fields it reads into its records. Data rows name a method, invoke
 * turns that name into a call with fixed arguments, and ScoreWatch gathers the resulting signals
 * for comparison. The tests share the server, so cleanup empties its request log and restores the
 * default reply after each row. transportFailure stops the network thread and therefore has to
 * come after the tests that need a reply.
 */
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/scorehttphelper.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <map>
#include <memory>

using VX::Test::addRequestColumns;
using VX::Test::addRequestRow;
using VX::Test::apiPath;
using VX::Test::compact;
using VX::Test::handReply;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::RecordedRequest;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;
using VX::Test::verifyOnePost;
using VX::Test::verifyOneSignal;

namespace {

// The names are the keys used in the data rows, and the arguments must stay in step with the
// bodies in requestBodies_data. Many ids lie above the signed 32-bit range: 2147483648 is 2^31 and
// 4294967295 is 2^32-1, so a conversion to int on the way would show up as a negative number in
// the posted JSON.
void invoke(VX::ScoreHttpHelper& h, const QString& method)
{
    if (method == "getUserGiftInfo")
        h.getUserGiftInfo(QStringLiteral("c1"));
    else if (method == "distributeScoreCard")
        h.distributeScoreCard(QStringLiteral("c2"), 4294967295u, {1u, 2147483648u});
    else if (method == "distributeScoreCard, no students")
        h.distributeScoreCard(QString(), 5u, {});
    else if (method == "distributeScoreTips")
        h.distributeScoreTips(QStringLiteral("c3"), {4294967295u});
    else if (method == "getGiftList")
        h.getGiftList(2147483648u);
    else if (method == "getUserScoreInfo")
        h.getUserScoreInfo(4294967295u);
    else if (method == "setTargetReward")
        h.setTargetReward(1234567890123LL, QStringLiteral("c4"), 7u);
    else if (method == "pkOverGiveScore")
        h.pkOverGiveScore(QStringLiteral("c5"), {4294967295u, 3u});
    else
        QFAIL(qPrintable("unknown method " + method));
}

// Every signal of the helper, with the records flattened into maps.
class ScoreWatch : public VX::Test::HelperSignalWatch {
public:
    // Signals caught by the spies and those passed to note both count towards total(), so a test
    // can wait for one signal without knowing which kind it will be. The names given to note must
    // match the signal names in replies_data.
    explicit ScoreWatch(VX::ScoreHttpHelper* h)
    {
        // The four signals with records are read below.
        spyOn(h, [](const QMetaMethod& signal) { return signal.parameterCount() == 0; });
        // Records go by non-const reference: copied out here.
        QObject::connect(h, &VX::ScoreHttpHelper::getUserGiftInfoResp, h, [this](VX::GetUserGiftInfoResponse& r) {
            QVariantMap m{{"code", r.code}, {"infos", r.infos.size()}, {"can_send_score", r.can_send_score},
                          {"left_time", r.left_time}};
            // The list can be empty after a read that stopped early, so the first element is
            // copied only when there is one. Its keys are then missing from the map, and such rows
            // check the size instead.
            if (!r.infos.isEmpty()) {
                m.insert("infos0.uid", r.infos[0].uid);
                m.insert("infos0.mem_name", r.infos[0].mem_name);
                m.insert("infos0.gift_id", r.infos[0].gift_id);
            }
            note("getUserGiftInfoResp", m);
        });
        QObject::connect(h, &VX::ScoreHttpHelper::getGiftListResp, h, [this](VX::GetAvailableGiftListResponse& r) {
            QVariantMap m{{"code", r.code}, {"items", r.items.size()}};
            for (int i = 0; i < r.items.size(); ++i) {
                // Builds keys with the index in them: the name of the second item becomes
                // "items1.item_name".
                const QString p = QStringLiteral("items%1.").arg(i);
                m.insert(p + "item_id", r.items[i].item_id);
                m.insert(p + "item_name", r.items[i].item_name);
                m.insert(p + "period", r.items[i].period);
            }
            note("getGiftListResp", m);
        });
        QObject::connect(h, &VX::ScoreHttpHelper::getUserScoreInfoResp, h, [this](VX::GetUserScoreInfoResponse& r) {
            note("getUserScoreInfoResp", {{"code", r.code}, {"msg", r.msg}, {"score", r.score}, {"uid", r.uid},
                                          {"max_score", r.max_score}, {"reward_item_id", r.reward_item_id},
                                          {"target_item_is_set", r.target_item_is_set}});
        });
        QObject::connect(h, &VX::ScoreHttpHelper::setTargetRewardResp, h, [this](VX::SetTargetRewardResp& r) {
            note("setTargetRewardResp", {{"code", r.code}, {"item_id", r.item_id}});
        });
    }
};

} // namespace

class TestScoreHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(startApiServer(m_server));
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
    }

    void cleanupTestCase()
    {
        stopApiServer(m_server);
    }

    void cleanup()
    {
        // verifyOnePost expects a single request, so those of the previous row must be gone.
        m_server.clearRequests();
        // Undoes the reply set by replies(); requestBodies relies on code 0 to get a success
        // signal.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
    }

    void requestBodies_data()
    {
        addRequestColumns();
        const auto row = addRequestRow;
        row("getUserGiftInfo", 48, "/score/get_class_member_score_gift_info", j("{'course_id':'c1'}"));
        row("distributeScoreCard", 49, "/score/teacher_commit_course_score_reward",
            j("{'course_id':'c2','teacher_uid':4294967295,'student_uids':[1,2147483648]}"));
        // Empty values are still sent: the body keeps course_id as an empty string and
        // student_uids as an empty array.
        row("distributeScoreCard, no students", 49, "/score/teacher_commit_course_score_reward",
            j("{'course_id':'','teacher_uid':5,'student_uids':[]}"));
        // This endpoint names its list stu_uids, while the reward and contest endpoints use
        // student_uids.
        row("distributeScoreTips", 50, "/score/send_choose_score_gift_tips",
            j("{'course_id':'c3','stu_uids':[4294967295]}"));
        row("getGiftList", 51, "/score/available_gift_list", j("{'uid':2147483648}"));
        // The target id 1234567890123 in the row below does not fit in 32 bits, so it has to stay
        // a 64-bit value all the way into the JSON.
        row("getUserScoreInfo", 52, "/score/user_score_info", j("{'uid':4294967295}"));
        row("setTargetReward", 53, "/score/user_set_target_reward",
            j("{'uid':7,'target_item_id':1234567890123,'course_id':'c4'}"));
        // Unsigned like the others: 2^32-1 is not sent as -1.
        row("pkOverGiveScore", 54, "/score/pk_over_give_score", j("{'course_id':'c5','student_uids':[4294967295,3]}"));
    }

    void requestBodies()
    {
        QFETCH(QString, method);
        QFETCH(int, urlId);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // Ties the numeric id to its path before anything is sent, so a shifted entry in the URL
        // table fails here and not as an unexpected request.
        QCOMPARE(apiPath(urlId), path);
        VX::ScoreHttpHelper helper;
        ScoreWatch watch(&helper);
        invoke(helper, method);
        verifyOnePost(m_server, path, compact(body));
        // A failed check inside verifyOnePost returns only from that function, so the test has to
        // stop itself.
        if (QTest::currentTestFailed())
            return;
        // {"code":0} routes to the endpoint's success signal.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signal");
        // Holds only the fields a row cares about. The first gift info row, for example, leaves
        // out code although the record has it.
        QTest::addColumn<QVariantMap>("checks");
        auto row = [](const char* name, const char* method, int status, const QByteArray& body, const char* signal,
                      const QVariantMap& checks) {
            QTest::newRow(name) << QString::fromLatin1(method) << status << body << QString::fromLatin1(signal)
                                << checks;
        };
        row("gift info", "getUserGiftInfo", 200,
            j("{'code':0,'infos':[{'uid':4294967295,'mem_name':'A','gift_id':5}],'can_send_score':true,'left_time':30}"),
            "getUserGiftInfoResp",
            {{"infos", 1}, {"infos0.uid", 4294967295u}, {"infos0.mem_name", "A"}, {"infos0.gift_id", 5},
             {"can_send_score", true}, {"left_time", 30}});
        // A number where an object is expected ends the whole read, not just the list.
        // can_send_score and left_time come later and keep their start values although the JSON
        // holds true and 30. The signal is still the success one, because code was 0.
        row("gift info, list stops at a number", "getUserGiftInfo", 200,
            j("{'code':0,'infos':[5],'can_send_score':true,'left_time':30}"), "getUserGiftInfoResp",
            {{"infos", 0}, {"can_send_score", false}, {"left_time", 0}});
        // 4294967296 is 2^32, one more than an unsigned 32-bit uid can hold. The member is not
        // added and the read ends there, so left_time stays 0 instead of 30.
        row("gift info, uid above range", "getUserGiftInfo", 200,
            j("{'code':0,'infos':[{'uid':4294967296}],'left_time':30}"), "getUserGiftInfoResp",
            {{"infos", 0}, {"left_time", 0}});
        // Text that holds a number is accepted as a code, so '0' counts as success.
        row("gift info, code as text", "getUserGiftInfo", 200, j("{'code':'0'}"), "getUserGiftInfoResp",
            {{"code", 0}});
        // Null, a word and a flag are not taken as code 0, so these three rows end in the error
        // signal. In particular, false does not pass for zero.
        row("gift info, code null", "getUserGiftInfo", 200, j("{'code':null}"), "getUserGiftInfoNetError", {});
        row("gift info, code as word", "getUserGiftInfo", 200, j("{'code':'abc'}"), "getUserGiftInfoNetError", {});
        row("gift info, code as flag", "getUserGiftInfo", 200, j("{'code':false}"), "getUserGiftInfoNetError", {});
        // The HTTP status outweighs the body: code 0 does not help a reply with status 500.
        row("gift info, status 500", "getUserGiftInfo", 500, j("{'code':0}"), "getUserGiftInfoNetError", {});
        // The second item has only an id, which shows that missing fields keep their defaults and
        // do not end the read.
        row("gift list", "getGiftList", 200,
            j("{'code':0,'items':[{'item_id':7,'item_name':'Book','item_url':'u','period':2},{'item_id':8}]}"),
            "getGiftListResp",
            {{"items", 2}, {"items0.item_id", 7}, {"items0.item_name", "Book"}, {"items0.period", 2},
             {"items1.item_id", 8}, {"items1.item_name", ""}, {"items1.period", 0}});
        // The item before the number is kept and the one after it is never reached, so one item
        // remains out of three entries.
        row("gift list stops at a number", "getGiftList", 200,
            j("{'code':0,'items':[{'item_id':7},3,{'item_id':9}]}"), "getGiftListResp",
            {{"items", 1}, {"items0.item_id", 7}});
        // Despite its name, the NetError signal also reports a refusal: the reply arrived intact,
        // but its code is not 0.
        row("gift list refused", "getGiftList", 200, j("{'code':4,'items':[]}"), "getGiftListNetError", {});
        row("score info defaults", "getUserScoreInfo", 200, j("{'code':0}"), "getUserScoreInfoResp",
            {{"code", 0}, {"score", 0}, {"uid", 0}, {"max_score", 0}, {"target_item_is_set", false}});
        row("score info", "getUserScoreInfo", 200,
            j("{'code':0,'msg':'m','score':12,'uid':4294967295,'max_score':50,'reward_item_id':9,"
              "'target_item_is_set':true}"),
            "getUserScoreInfoResp",
            {{"msg", "m"}, {"score", 12}, {"uid", 4294967295u}, {"max_score", 50}, {"reward_item_id", 9},
             {"target_item_is_set", true}});
        // Fields read before the bad value keep what they got, so score is 12. The uid of -1 does
        // not fit an unsigned field and ends the read, which leaves max_score at 0.
        row("score info, negative uid stops the read", "getUserScoreInfo", 200,
            j("{'code':0,'score':12,'uid':-1,'max_score':50}"), "getUserScoreInfoResp",
            {{"score", 12}, {"uid", 0}, {"max_score", 0}});
        row("target reward", "setTargetReward", 200, j("{'code':0,'item_id':12}"), "setTargetRewardResp",
            {{"item_id", 12}});
        row("target reward refused", "setTargetReward", 200, j("{'code':16}"), "setTargetRewardNetError", {});
        row("score cards", "distributeScoreCard", 200, j("{'code':0}"), "distributeScoreCardResp", {});
        row("score cards refused", "distributeScoreCard", 200, j("{'code':1}"), "distributeScoreCardNetError", {});
        row("tips, not json", "distributeScoreTips", 200, "ok", "distributeScoreTipsNetError", {});
        row("tips", "distributeScoreTips", 200, j("{'code':0}"), "distributeScoreTipsResp", {});
        row("contest", "pkOverGiveScore", 200, j("{'code':0}"), "pkOverGiveScoreSucceed", {});
        // A missing code is not treated as success, unlike other missing fields, which simply keep
        // their defaults. The array below fails in the same way because it has no code to read.
        row("contest, no code", "pkOverGiveScore", 200, j("{}"), "pkOverGiveScoreNetError", {});
        row("contest, array", "pkOverGiveScore", 200, "[]", "pkOverGiveScoreNetError", {});
    }

    void replies()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, signal);
        QFETCH(QVariantMap, checks);
        // Has to be set before invoke sends the request, since the server answers with whatever
        // default is in place.
        m_server.setDefaultReply(HttpScript::text(status, body));
        VX::ScoreHttpHelper helper;
        ScoreWatch watch(&helper);
        invoke(helper, method);
        verifyOneSignal(watch, signal, checks);
    }

    void fourteenSignals()
    {
        // Only signals without parameters are spied on, so the count is 14 - 4 = 10. Adding or
        // removing one of those changes it, while a new signal with a record would need its own
        // handler in ScoreWatch.
        VX::ScoreHttpHelper helper;
        // Ten without arguments, four carrying records.
        QCOMPARE(ScoreWatch(&helper).spyCount(), 10);
    }

    void unknownRouteIsDropped()
    {
        VX::ScoreHttpHelper helper;
        ScoreWatch watch(&helper);
        // The path differs from the real /score/available_gift_list only by "get_". Since code 0
        // would otherwise mean success, the route alone is what keeps a signal from being emitted.
        handReply(helper, m_server.url(QStringLiteral("/score/get_available_gift_list")), j("{'code':0}"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(watch.total(), 0);
    }

    void twoRequestsTwoSignals()
    {
        VX::ScoreHttpHelper helper;
        ScoreWatch watch(&helper);
        helper.getUserGiftInfo(QStringLiteral("a"));
        helper.getUserGiftInfo(QStringLiteral("b"));
        // Two calls to the same method must each get their own signal; the second neither replaces
        // nor absorbs the first.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 2, 5000);
        // The wait above ends as soon as the count is two, so this pause gives a surplus signal
        // time to arrive before the final check.
        QTest::qWait(50);
        QCOMPARE(watch.total(), 2);
    }

    void noticeRecords()
    {
        VX::GetScoreCardNotifyResp cards;
        // The object in the middle ends the read: 5 is kept, 7 is never reached and curr_score
        // stays 0 instead of 12.
        VX::parseRecord(j("{'score_list':[5,{'a':1},7],'curr_score':12}"), &cards);
        QCOMPARE(cards.score_list, QVector<quint32>{5});
        QCOMPARE(cards.curr_score, 0);
        VX::GetScoreCardNotifyResp whole;
        QVERIFY(VX::parseRecord(j("{'score_list':[5,7],'curr_score':12,'send_card_reason':2}"), &whole));
        QCOMPARE(whole.score_list, (QVector<quint32>{5, 7}));
        QCOMPARE(whole.curr_score, 12);
        QCOMPARE(whole.send_card_reason, 2);

        VX::GetGiftItemNotifyResp gift;
        // An unsigned id may also arrive as text, here with the largest 32-bit value.
        QVERIFY(VX::parseRecord(j("{'uid':'4294967295','user_name':'B','is_get_max_period_gift':true}"), &gift));
        QCOMPARE(gift.uid, 4294967295u);
        QCOMPARE(gift.user_name, QStringLiteral("B"));
        QCOMPARE(gift.is_get_max_period_gift, true);

        VX::FinishedChooseGiftNotifyResp chosen;
        // 2147483648 is the first value beyond a signed 32-bit integer, so it shows that uid is
        // read as unsigned.
        QVERIFY(VX::parseRecord(j("{'uid':2147483648,'gift_name':'Pen'}"), &chosen));
        QCOMPARE(chosen.uid, 2147483648u);
        QCOMPARE(chosen.gift_name, QStringLiteral("Pen"));

        // A notice is read with its own table only: its code stays at the start value.
        VX::GetAvailableGiftListResponse notice;
        QVERIFY(VX::parseRecord(j("{'code':0,'items':[{'item_id':1}]}"), &notice));
        QCOMPARE(notice.code, -1);
        QCOMPARE(notice.items.size(), 1);

        VX::UserGiftInfo member;
        // Null in an ordinary field leaves uid at 0 and the read goes on to gift_name, whereas a
        // negative or too large uid ends it.
        QVERIFY(VX::parseRecord(j("{'uid':null,'gift_name':'x'}"), &member));
        QCOMPARE(member.uid, 0u);
        QCOMPARE(member.gift_name, QStringLiteral("x"));
    }

    // Last: without the HTTP thread every request fails in transport.
    void transportFailure()
    {
        // Qt Test runs the slots in the order they are declared, so a test that needs replies must
        // not be added below this one.
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::ScoreHttpHelper helper;
        ScoreWatch watch(&helper);
        helper.getUserScoreInfo(1);
        // The failure must still be reported as a signal, so a caller waiting for an answer is not
        // left hanging when no request can be sent.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
        QVariantMap record;
        QCOMPARE(watch.only(&record), QStringLiteral("getUserScoreInfoNetError"));
    }
};

VX_TEST_CORE_MAIN(TestScoreHttpHelper)
#include "tst_scorehttphelper.moc"
