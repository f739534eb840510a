/*
 * Drives jobs from envelope text to delivery and checks parsing, acknowledgement, repeat filtering
 * and ordering. run() builds an envelope, creates a job from it and executes it; delivered file
 * notices come back through the dispatcher's signal and acknowledgements through a replaced
 * sender, each into its own list. Channel 2 drops repeats, channel 3 is delivered in sequence
 * order, and the other channels tried pass straight through. The helpers and the dispatcher are
 * singletons, so init() must bring them back to sequence start 1 before each test.
 */
#include "testenvironment.h"

#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/job/websocketjob.h"
#include "kevrin/websocket/job/websocketjobreliablehelper.h"
#include "kevrin/websocket/job/websocketjobsequencehelper.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace VX;

namespace {

// Above 2147483647, so a detour through a signed int would change the number in the
// acknowledgement. It also differs from the uid 1 in the envelopes, which shows that the
// acknowledgement names the signed-in user and not the sender's field.
constexpr quint32 kUid = 4000000001u;

// msgdata is inserted as a string, so a JSON payload travels as escaped text inside the envelope.
QString envelope(int msgid, int channel, int seq, const QString& data)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("msgid"), msgid);
    obj.insert(QStringLiteral("uid"), 1);
    obj.insert(QStringLiteral("seq"), seq);
    obj.insert(QStringLiteral("channel"), channel);
    obj.insert(QStringLiteral("msgdata"), data);
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

} // namespace

class TstWebSocketJob : public QObject {
    Q_OBJECT

private:
    QStringList m_dispatched; // msgdata of each dispatched file notice
    // Message id and body of each acknowledgement, in sending order.
    QList<QPair<int, QByteArray>> m_acks;

    // The default id 118 ends in fileSysNotify, which fills m_dispatched, so the label shows which
    // job got through. The job is not used after doJob(), because an early channel 3 job stays
    // held and is delivered during a later call. A failing QVERIFY leaves this helper, not the
    // calling test.
    void run(int channel, int seq, const QString& label, int msgid = 118)
    {
        WebSocketJob* job = WebSocketJob::create(envelope(msgid, channel, seq, label));
        QVERIFY(job);
        job->doJob();
    }

    // Feeds in a sign-in reply, whose start_seq sets where channel 3 begins. It travels on channel
    // 1 and so adds no acknowledgement to the list.
    void startSeq(int start)
    {
        run(1, 0, QStringLiteral("{\"start_seq\":%1}").arg(start), 101);
    }

    QByteArray ack(int channel, int seq) const { return WebSocketMsg::ackBody(kUid, channel, seq); }

private slots:
    void initTestCase()
    {
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
        UserConfig::GetInstance()->SetUid(kUid);
        // Records the acknowledgement instead of sending it and reports 0 to the caller.
        WebSocketJobReliableHelper::instance()->setAckSender([this](int msgid, const QByteArray& body) {
            m_acks.append(qMakePair(msgid, body));
            return 0;
        });
        connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::fileSysNotify, this,
                [this](int, const QString& text) { m_dispatched << text; });
    }

    void cleanupTestCase() { UserConfig::DestroyInstance(); }

    void init()
    {
        // A start of 1 clears held jobs and seen numbers left by the previous test. The lists are
        // cleared after it, so that the reset itself leaves no trace in them.
        startSeq(1);
        // Long enough that the gap timer does not release held jobs in the middle of a test; the
        // time-out test sets its own short value.
        WebSocketJobSequenceHelper::instance()->setGapTimeoutMs(60000);
        m_dispatched.clear();
        m_acks.clear();
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("msgid");
        QTest::addColumn<int>("seq");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("complete") << envelope(121, 3, 9, "x") << 121 << 9 << 3 << "x" << false;
        QTest::newRow("no uid") << "{\"msgid\":5,\"seq\":1,\"channel\":2,\"msgdata\":\"m\"}" << 5 << 1 << 2 << "m" << true;
        QTest::newRow("no seq") << "{\"msgid\":5,\"uid\":1,\"channel\":2,\"msgdata\":\"m\"}" << 5 << 0 << 2 << "m" << true;
        // A missing msgid reads as -1 and does not mark the job incomplete, whereas a missing uid
        // or seq does.
        QTest::newRow("no msgid") << "{\"uid\":1,\"seq\":4,\"channel\":1,\"msgdata\":\"\"}" << -1 << 4 << 1 << "" << false;
        QTest::newRow("not json") << "garbage" << -1 << 0 << 0 << "" << true;
        // Keys that are present with the wrong kind read as 0 or empty text, also the fraction
        // 1.5, but the envelope still counts as complete.
        QTest::newRow("wrong kinds") << "{\"msgid\":\"5\",\"uid\":1,\"seq\":1.5,\"channel\":\"3\",\"msgdata\":7}"
                                     << 0 << 0 << 0 << "" << false;
    }

    void parse()
    {
        QFETCH(QString, text);
        // This job is never run, so the test owns it and the scoped pointer deletes it.
        QScopedPointer<WebSocketJob> job(WebSocketJob::create(text));
        QVERIFY(job);
        QTEST(job->msgId(), "msgid");
        QTEST(job->sequenceId(), "seq");
        QTEST(job->channel(), "channel");
        QTEST(job->msgData(), "data");
        QTEST(job->isIncomplete(), "incomplete");
        QVERIFY(job->isDispatchable());
    }

    void emptyTextGivesNoJob() { QVERIFY(!WebSocketJob::create(QString())); }

    // A repeat is acknowledged again although it is not delivered: three arrivals give three
    // acknowledgements but two deliveries.
    void channelTwoDropsRepeats()
    {
        run(2, 5, "first");
        run(2, 5, "again");
        run(2, 6, "next");
        QCOMPARE(m_dispatched, QStringList({"first", "next"}));
        QCOMPARE(m_acks.size(), 3);
        QCOMPARE(m_acks[0].first, 10);
        QCOMPARE(m_acks[0].second, ack(2, 5));
        QCOMPARE(m_acks[1].second, ack(2, 5));
        QCOMPARE(m_acks[2].second, ack(2, 6));
    }

    void plainChannelsAreNeitherAcknowledgedNorFiltered_data()
    {
        QTest::addColumn<int>("channel");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("out of range") << 9;
    }

    void plainChannelsAreNeitherAcknowledgedNorFiltered()
    {
        QFETCH(int, channel);
        run(channel, 4, "a");
        run(channel, 4, "b");
        // Neither a repeated number nor a negative one matters on these channels.
        run(channel, -3, "c");
        QCOMPARE(m_dispatched, QStringList({"a", "b", "c"}));
        QVERIFY(m_acks.isEmpty());
    }

    // With 1 expected, 3 and 2 are held, and the second 3 is acknowledged but not held twice. The
    // arrival of 1 then releases 1, 2 and 3 in a row and moves the expected number to 4.
    void channelThreeIsDeliveredInOrder()
    {
        WebSocketJobSequenceHelper* sequence = WebSocketJobSequenceHelper::instance();
        QCOMPARE(sequence->expectId(), 1);
        run(3, 3, "s3");
        run(3, 2, "s2");
        run(3, 3, "s3 repeat");
        QVERIFY(m_dispatched.isEmpty());
        QCOMPARE(sequence->heldCount(), 2);
        run(3, 1, "s1");
        QCOMPARE(m_dispatched, QStringList({"s1", "s2", "s3"}));
        QCOMPARE(sequence->expectId(), 4);
        QCOMPARE(sequence->heldCount(), 0);
        QCOMPARE(m_acks.size(), 4);
        run(3, 4, "s4");
        QCOMPARE(m_dispatched.last(), QStringLiteral("s4"));
    }

    void startSequenceDropsOlderJobs()
    {
        startSeq(10);
        QCOMPARE(WebSocketJob::startSequence(3), 10);
        // The new start applies to channel 3; channel 2 still reports 1.
        QCOMPARE(WebSocketJob::startSequence(2), 1);
        m_dispatched.clear();
        run(3, 9, "old");
        QVERIFY(m_dispatched.isEmpty());
        // A job below the start is dropped but still acknowledged.
        QCOMPARE(m_acks.size(), 1);
        QCOMPARE(m_acks[0].second, ack(3, 9));
        run(3, 10, "ten");
        QCOMPARE(m_dispatched, QStringList({"ten"}));
        QCOMPARE(WebSocketJobSequenceHelper::instance()->expectId(), 11);
    }

    void startSequenceOneForgetsEverything()
    {
        run(2, 5, "a");
        run(3, 1, "b");
        run(3, 3, "held");
        QCOMPARE(WebSocketJobSequenceHelper::instance()->heldCount(), 1);
        startSeq(1);
        QCOMPARE(WebSocketJobSequenceHelper::instance()->heldCount(), 0);
        QCOMPARE(WebSocketJobSequenceHelper::instance()->expectId(), 1);
        QVERIFY(!WebSocketJobReliableHelper::instance()->hasSeen(2, 5));
        m_dispatched.clear();
        run(2, 5, "a again");
        run(3, 1, "b again");
        QCOMPARE(m_dispatched, QStringList({"a again", "b again"}));
    }

    // 4 and 7 are held while 1 is expected. A start of 6 discards 4 and keeps 7, so the arrival of
    // 6 delivers both 6 and 7.
    void startSequenceDropsHeldJobsBelowIt()
    {
        run(3, 4, "four");
        run(3, 7, "seven");
        startSeq(6);
        QCOMPARE(WebSocketJobSequenceHelper::instance()->heldCount(), 1);
        run(3, 6, "six");
        QCOMPARE(m_dispatched.mid(m_dispatched.size() - 2), QStringList({"six", "seven"}));
        QVERIFY(!m_dispatched.contains(QStringLiteral("four")));
    }

    // Zero and negative starts change nothing: the expected number stays at 2 after the first
    // delivery, and the stored start stays at 1.
    void badStartSequenceIsRefused()
    {
        run(3, 1, "one");
        startSeq(0);
        startSeq(-4);
        QCOMPARE(WebSocketJobSequenceHelper::instance()->expectId(), 2);
        QCOMPARE(WebSocketJob::startSequence(3), 1);
    }

    void heldJobsAreReleasedAfterTheGapTimeout()
    {
        WebSocketJobSequenceHelper* sequence = WebSocketJobSequenceHelper::instance();
        sequence->setGapTimeoutMs(100);
        run(3, 3, "three");
        run(3, 4, "four");
        run(3, 6, "six");
        QVERIFY(m_dispatched.isEmpty());
        // 1 and 2 never come: after the time-out delivery goes on from 3; then 5 is missing.
        QTRY_COMPARE(m_dispatched, QStringList({"three", "four"}));
        // Number 5 opens a second gap with its own time-out, so the comparison above has to catch
        // the list between the two releases. QTRY_COMPARE keeps the event loop running, which the
        // timer needs.
        QTRY_COMPARE(m_dispatched, QStringList({"three", "four", "six"}));
        QCOMPARE(sequence->expectId(), 7);
        QCOMPARE(sequence->heldCount(), 0);
    }

    void seenNumbersKeepTheNewest()
    {
        WebSocketJobReliableHelper* reliable = WebSocketJobReliableHelper::instance();
        // The 1024th number pushes out the oldest: 1023 remain, from 2 to 1024.
        for (int seq = 1; seq <= 1024; ++seq)
            run(2, seq, QString());
        QCOMPARE(reliable->seenCount(2), size_t(1023));
        QVERIFY(!reliable->hasSeen(2, 1));
        QVERIFY(reliable->hasSeen(2, 2));
        QVERIFY(reliable->hasSeen(2, 1024));
        m_dispatched.clear();
        // Recent numbers are still caught as repeats.
        run(2, 1024, "repeat");
        run(2, 500, "repeat");
        QVERIFY(m_dispatched.isEmpty());
    }

    // Without a user there is no uid to acknowledge with, yet the job is still delivered. The
    // instance is created again afterwards because the acknowledgement checks rely on kUid.
    void noAcknowledgementWithoutUser()
    {
        UserConfig::DestroyInstance();
        run(2, 77, "x");
        QVERIFY(m_acks.isEmpty());
        QCOMPARE(m_dispatched, QStringList({"x"}));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000000")));
        UserConfig::GetInstance()->SetUid(kUid);
    }
};

VX_TEST_CORE_MAIN(TstWebSocketJob)
#include "tst_websocketjob.moc"
