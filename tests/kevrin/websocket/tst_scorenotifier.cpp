/*
 * Sends score notices through the shared WebSocketJobDispatcher and checks which signals a
 * ScoreNotifier emits and how many log lines result. ScoreWatch turns each signal into one line of
 * text, so a test can compare whole lists of strings, including the empty list for a dropped
 * notice. The log sink is installed once for the class, so the captured log has to be cleared
 * before a dispatch whose lines are counted.
 */
#include "testenvironment.h"

#include "jsontext.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/websocket/scorenotifier.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QtTest>

using namespace VX;
using VX::Test::LogCapture;
using VX::Test::j;

namespace {

// Joins the values with commas: {1, 4000000007} gives "1,4000000007", and an empty list gives an
// empty string.
QString uints(const QVector<quint32>& values)
{
    QStringList parts;
    for (quint32 v : values)
        parts << QString::number(v);
    return parts.join(',');
}

// Every signal of one notifier as "signal: fields", in order.
class ScoreWatch : public QObject {
public:
    // Grows in the order the signals are emitted and is never cleared, so each test uses a new
    // watch.
    QStringList events;

    // Notifier and watch live on the same thread, so the lambdas run during the emit and the
    // events are complete when dispatch() returns.
    explicit ScoreWatch(ScoreNotifier* notifier)
    {
        connect(notifier, &ScoreNotifier::studentGetScoreCard, this, [this](const GetScoreCardNotifyResp& r) {
            // The two-string arg() fills %1 and %2 together, and the later calls take %3 to %6 in
            // turn. Empty fields leave bare separators, which the defaults row relies on.
            events << QStringLiteral("studentGetScoreCard: %1|%2|%3|%4|%5|%6")
                          .arg(uints(r.score_list), r.item_url)
                          .arg(r.curr_score)
                          .arg(r.max_score)
                          .arg(r.item_name)
                          .arg(r.send_card_reason);
        });
        // A true flag prints as 1, as the 122 row expects.
        connect(notifier, &ScoreNotifier::getGiftItem, this, [this](const GetGiftItemNotifyResp& r) {
            events << QStringLiteral("getGiftItem: %1|%2|%3|%4")
                          .arg(r.uid)
                          .arg(r.user_name, r.item_url)
                          .arg(r.is_get_max_period_gift);
        });
        connect(notifier, &ScoreNotifier::studentNeedChooseGift, this,
                [this](const GetAvailableGiftListResponse& r) {
                    // One event per signal however many items it has; each item is written as
                    // id/name/url/period.
                    QStringList items;
                    for (const AvailableGiftInfo& item : r.items)
                        items << QStringLiteral("%1/%2/%3/%4").arg(item.item_id).arg(item.item_name, item.item_url)
                                     .arg(item.period);
                    events << "studentNeedChooseGift: " + items.join(',');
                });
        connect(notifier, &ScoreNotifier::teacherWhenStudentFinishChooseGift, this,
                [this](const FinishedChooseGiftNotifyResp& r) {
                    events << QStringLiteral("teacherWhenStudentFinishChooseGift: %1|%2").arg(r.uid).arg(r.gift_name);
                });
        // The two signals without fields are recorded by name alone. No row expects them, so an
        // unwanted one makes the comparison fail.
        connect(notifier, &ScoreNotifier::teacherShouldSendCard, this, [this] { events << "teacherShouldSendCard"; });
        connect(notifier, &ScoreNotifier::studentNotChooseGift, this, [this] { events << "studentNotChooseGift"; });
    }
};

} // namespace

class TstScoreNotifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VX::setLogSink(&LogCapture::sink); }

    // Each row gives a message id, a raw body, the exact events and the exact number of log lines.
    // A valid notice logs one line, except 123, which logs its body as a second.
    void notices_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("logLines");

        QTest::newRow("121 score card")
            << 121
            << j("{'score_list':[1,4000000007],'item_url':'https://g/x.png','curr_score':80,'max_score':100,"
                 "'item_name':'Bear','send_card_reason':2}")
            << QStringList{"studentGetScoreCard: 1,4000000007|https://g/x.png|80|100|Bear|2"} << 1;
        QTest::newRow("122 gift item")
            << 122 << j("{'uid':4000000007,'user_name':'Ann','item_url':'u','is_get_max_period_gift':true}")
            << QStringList{"getGiftItem: 4000000007|Ann|u|1"} << 1;
        // The item id 9000000000 does not fit in 32 bits, so a narrower field would change the
        // expected text.
        QTest::newRow("123 choose a gift: the body is logged too")
            << 123
            << j("{'items':[{'item_id':9000000000,'item_name':'Bear','item_url':'u1','period':3},"
                 "{'item_id':2,'item_name':'Cat','item_url':'u2','period':4}]}")
            << QStringList{"studentNeedChooseGift: 9000000000/Bear/u1/3,2/Cat/u2/4"} << 2;
        QTest::newRow("124 gift chosen") << 124 << j("{'uid':12,'gift_name':'Cat'}")
                                         << QStringList{"teacherWhenStudentFinishChooseGift: 12|Cat"} << 1;
        // A null curr_score becomes 0 and the absent texts and list stay empty, which gives
        // "||0|5||0".
        QTest::newRow("missing and null fields keep defaults")
            << 121 << j("{'curr_score':null,'max_score':5}") << QStringList{"studentGetScoreCard: ||0|5||0"} << 1;

        // Bodies that do not decode are dropped: the id line, then one line with id and size.
        QTest::newRow("not json") << 121 << QByteArray("{curr_score:") << QStringList() << 2;
        QTest::newRow("array body") << 122 << QByteArray("[1,2]") << QStringList() << 2;
        QTest::newRow("object for a number") << 121 << j("{'curr_score':{'a':1}}") << QStringList() << 2;
        // The uid is unsigned: -1 must cause the notice to be dropped, not wrap to a large number.
        QTest::newRow("negative uid") << 124 << j("{'uid':-1,'gift_name':'Cat'}") << QStringList() << 2;
        // Three lines here: the id, the body that 123 logs, and the drop.
        QTest::newRow("items not a list") << 123 << j("{'items':'Bear'}") << QStringList() << 3;
        QTest::newRow("list for a text") << 122 << j("{'uid':1,'user_name':['A']}") << QStringList() << 2;
    }

    void notices()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QFETCH(int, logLines);
        // Local on purpose: a notifier still alive from an earlier row would hear this dispatch
        // too and add its own log lines.
        ScoreNotifier notifier;
        ScoreWatch watch(&notifier);
        // Cleared after the notifier and watch are set up, so the count covers the dispatch alone.
        LogCapture::clear();
        // The test makes no connection between dispatcher and notifier, so this also checks that
        // the notifier connects itself.
        WebSocketJobDispatcher::instance()->dispatch(id, QString::fromUtf8(body));
        QCOMPARE(watch.events, expected);
        QCOMPARE(LogCapture::lines().size(), logLines);
        QVERIFY2(LogCapture::lines().first().endsWith(QStringLiteral("[C:id=%1]").arg(id)), qPrintable(LogCapture::text()));
        QCOMPARE(LogCapture::count("byteArray={"), id == 123 ? 1 : 0);
        if (expected.isEmpty()) {
            QCOMPARE(LogCapture::count("score notice that does not decode dropped"), 1);
            // The size is that of the body: "{curr_score:" has 12 characters, so its line contains
            // "dropped:id=121,size=12".
            QCOMPARE(LogCapture::count(QStringLiteral("dropped:id=%1,size=%2").arg(id).arg(body.size())), 1);
        }
    }

    void otherIdsOnlyLogged()
    {
        ScoreNotifier notifier;
        ScoreWatch watch(&notifier);
        LogCapture::clear();
        // Calls the slot directly, bypassing the dispatcher. The cast is needed because an int
        // does not convert to an enum by itself.
        notifier.onScoreNotify(static_cast<WebSocketMsgId>(125), QStringLiteral("{}"));
        QCOMPARE(watch.events, QStringList());
        // Just the id line: an id without a signal of its own must not be reported as a notice
        // that fails to decode.
        QCOMPARE(LogCapture::lines().size(), 1);
        QCOMPARE(LogCapture::count("id=125"), 1);
    }

    // Each notifier hears every notice; a second one does not steal it.
    void everyNotifierHearsTheNotice()
    {
        ScoreNotifier first;
        ScoreNotifier second;
        ScoreWatch a(&first);
        ScoreWatch b(&second);
        // A single dispatch has to reach both notifiers, each with the same event.
        WebSocketJobDispatcher::instance()->dispatch(124, QStringLiteral("{\"uid\":3,\"gift_name\":\"Owl\"}"));
        QCOMPARE(a.events, QStringList{"teacherWhenStudentFinishChooseGift: 3|Owl"});
        QCOMPARE(b.events, a.events);
    }
};

VX_TEST_CORE_MAIN(TstScoreNotifier)
#include "tst_scorenotifier.moc"
