// A publisher's streams as the service keeps them from the media server's reports: what must
// be muted again after an offer, which answers of the server count, and which reports cannot
// be moderated stream by stream.

#include "localservice/media/publisherstreams.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using LocalService::PublisherStreams;
using Answer = PublisherStreams::Answer;

namespace {

constexpr int kMaxStreams = 16;

// A report of the server: "m-line:mid" each.
QJsonArray report(const QStringList& streams)
{
    QJsonArray out;
    for (const QString& stream : streams)
        out.append(QJsonObject {{QStringLiteral("type"), QStringLiteral("audio")},
            {QStringLiteral("mindex"), stream.section(QLatin1Char(':'), 0, 0).toInt()},
            {QStringLiteral("mid"), stream.section(QLatin1Char(':'), 1)}});
    return out;
}

// The streams a moderate goes out for, "m-line:mid" each.
QStringList named(const std::vector<PublisherStreams::Ref>& refs)
{
    QStringList out;
    for (const PublisherStreams::Ref& ref : refs)
        out.append(QStringLiteral("%1:%2").arg(ref.mindex).arg(ref.mid));
    return out;
}

// Every stream muted as the server confirms it.
void muteAll(PublisherStreams& streams)
{
    for (const PublisherStreams::Ref& ref : streams.toModerate(true))
        QCOMPARE(streams.answered(ref, true, QString()), Answer::Applied);
    QVERIFY(streams.allConfirmed(true));
}

} // namespace

class TestPublisherStreams : public QObject {
    Q_OBJECT

private slots:
    void everyOfferIsMutedAgain_data();
    void everyOfferIsMutedAgain();
    void aLateAnswerIsNoAnswer_data();
    void aLateAnswerIsNoAnswer();
    void aConfigureWithoutAnOfferChangesNothing();
    void failuresAreCountedPerStream();
    void unclearReports_data();
    void unclearReports();
};

void TestPublisherStreams::everyOfferIsMutedAgain_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    // What is muted again after the second offer: every stream the server holds then.
    QTest::addColumn<QStringList>("mutedAgain");
    QTest::newRow("a new m-line under the muted one's mid")
        << QStringList {"0:audio0"} << QStringList {"0:zz0", "1:audio0"} << QStringList {"0:zz0", "1:audio0"};
    QTest::newRow("mids swapped") << QStringList {"0:a", "1:b"} << QStringList {"0:b", "1:a"}
                                  << QStringList {"0:b", "1:a"};
    QTest::newRow("the same offer again") << QStringList {"0:audio0"} << QStringList {"0:audio0"}
                                          << QStringList {"0:audio0"};
    QTest::newRow("a new m-line") << QStringList {"0:audio0"} << QStringList {"0:audio0", "1:audio1"}
                                  << QStringList {"0:audio0", "1:audio1"};
    // The server keeps a stream an offer leaves out.
    QTest::newRow("an m-line left out") << QStringList {"0:a", "1:b"} << QStringList {"0:a"} << QStringList {"0:a", "1:b"};
}

// After each offer nothing counts as muted: every stream the server holds is muted again, and
// only the server's answers for them make the publisher silent again.
void TestPublisherStreams::everyOfferIsMutedAgain()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, mutedAgain);
    PublisherStreams streams;
    QVERIFY(streams.take(report(first), true, kMaxStreams));
    muteAll(streams);
    QVERIFY(streams.take(report(second), true, kMaxStreams));
    QVERIFY(!streams.allConfirmed(true));
    const std::vector<PublisherStreams::Ref> refs = streams.toModerate(true);
    QCOMPARE(named(refs), mutedAgain);
    // Asked once at a time.
    QVERIFY(streams.toModerate(true).empty());
    for (const PublisherStreams::Ref& ref : refs)
        QCOMPARE(streams.answered(ref, true, QString()), Answer::Applied);
    QVERIFY(streams.allConfirmed(true));
}

void TestPublisherStreams::aLateAnswerIsNoAnswer_data()
{
    QTest::addColumn<QStringList>("second"); // the offer the server took before answering
    QTest::addColumn<bool>("published"); // published anew, else renegotiated
    QTest::addColumn<bool>("failed"); // the late answer a failure
    // Muted at once, and after the late answer: a mid is asked one moderate at a time.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("its mid moved to a new m-line") << QStringList {"0:zz0", "1:audio0"} << false << false
                                                   << QStringList {"0:zz0"} << QStringList {"1:audio0"};
    QTest::newRow("a failure, its mid moved to a new m-line") << QStringList {"0:zz0", "1:audio0"} << false << true
                                                              << QStringList {"0:zz0"} << QStringList {"1:audio0"};
    QTest::newRow("the same m-line and mid, offered again")
        << QStringList {"0:audio0"} << false << false << QStringList() << QStringList {"0:audio0"};
    QTest::newRow("published anew") << QStringList {"0:audio0"} << true << false << QStringList()
                                    << QStringList {"0:audio0"};
}

// A mute answered for a stream that has changed since it was asked confirms nothing, the
// stream as it is now is muted again, and a failure of it counts against no stream.
void TestPublisherStreams::aLateAnswerIsNoAnswer()
{
    QFETCH(QStringList, second);
    QFETCH(bool, published);
    QFETCH(bool, failed);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    PublisherStreams streams;
    QVERIFY(streams.take(report({"0:audio0"}), true, kMaxStreams));
    const std::vector<PublisherStreams::Ref> asked = streams.toModerate(true);
    QCOMPARE(named(asked), QStringList {"0:audio0"});
    if (published)
        streams.clear();
    QVERIFY(streams.take(report(second), true, kMaxStreams));
    std::vector<PublisherStreams::Ref> refs = streams.toModerate(true);
    QCOMPARE(named(refs), before);
    const QString error = failed ? QStringLiteral("no such stream audio0") : QString();
    QCOMPARE(streams.answered(asked.front(), true, error, failed), Answer::Stale);
    QVERIFY(!streams.allConfirmed(true));
    const std::vector<PublisherStreams::Ref> again = streams.toModerate(true);
    QCOMPARE(named(again), after);
    refs.insert(refs.end(), again.begin(), again.end());
    for (const PublisherStreams::Ref& ref : refs) {
        QCOMPARE(streams.failures(ref), 0);
        QCOMPARE(streams.answered(ref, true, QString()), Answer::Applied);
    }
    QVERIFY(streams.allConfirmed(true));
}

// A configure without an offer changes no stream on the server: what was confirmed stays, and
// nothing is asked again; a stream it reports otherwise than held is new all the same.
void TestPublisherStreams::aConfigureWithoutAnOfferChangesNothing()
{
    PublisherStreams streams;
    QVERIFY(streams.take(report({"0:audio0", "1:video0"}), true, kMaxStreams));
    muteAll(streams);
    QVERIFY(streams.take(QJsonValue(QJsonValue::Undefined), false, kMaxStreams));
    QVERIFY(streams.take(report({"0:audio0", "1:video0"}), false, kMaxStreams));
    QVERIFY(streams.allConfirmed(true));
    QVERIFY(streams.toModerate(true).empty());
    QVERIFY(streams.take(report({"0:audio0", "1:zz1"}), false, kMaxStreams));
    QCOMPARE(named(streams.toModerate(true)), QStringList {"1:zz1"});
    // Let through when the member may send, each stream as confirmed.
    QCOMPARE(named(streams.toModerate(false)), QStringList {"0:audio0"});
}

// A stream that cannot be muted is given up after its tries, or at once when the server cannot
// reach it by its mid; a success in between starts its count afresh.
void TestPublisherStreams::failuresAreCountedPerStream()
{
    PublisherStreams streams;
    QVERIFY(streams.take(report({"0:a", "1:b"}), true, kMaxStreams));
    std::vector<PublisherStreams::Ref> refs = streams.toModerate(true);
    QCOMPARE(refs.size(), size_t(2));
    QCOMPARE(streams.answered(refs[0], true, QStringLiteral("busy")), Answer::Retry);
    QCOMPARE(streams.answered(refs[1], true, QString()), Answer::Applied);
    QCOMPARE(streams.failures(refs[0]), 1);
    refs = streams.toModerate(true);
    QCOMPARE(named(refs), QStringList {"0:a"});
    QCOMPARE(streams.answered(refs[0], true, QStringLiteral("busy")), Answer::Retry);
    refs = streams.toModerate(true);
    QCOMPARE(streams.answered(refs[0], true, QStringLiteral("busy")), Answer::GaveUp);
    QVERIFY(streams.toModerate(true).empty());

    QVERIFY(streams.take(report({"0:a", "1:b"}), true, kMaxStreams));
    refs = streams.toModerate(true);
    QCOMPARE(streams.answered(refs[0], true, QStringLiteral("busy")), Answer::Retry);
    QCOMPARE(streams.answered(refs[1], true, QStringLiteral("no such stream b"), true), Answer::GaveUp);
    refs = streams.toModerate(true);
    QCOMPARE(named(refs), QStringList {"0:a"});
    QCOMPARE(streams.answered(refs[0], true, QString()), Answer::Applied);
    QCOMPARE(streams.failures(refs[0]), 0);
}

void TestPublisherStreams::unclearReports_data()
{
    QTest::addColumn<QJsonValue>("first");
    QTest::addColumn<QJsonValue>("second");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("clear");
    const QJsonValue none(QJsonValue::Undefined); // no "streams" at all
    QJsonArray tooMany;
    for (int i = 0; i <= kMaxStreams; ++i)
        tooMany.append(QJsonObject {{"mindex", i}, {"mid", QStringLiteral("m%1").arg(i)}});
    QTest::newRow("an offer answered without streams") << none << none << true << false;
    QTest::newRow("a configure without streams") << none << none << false << true;
    QTest::newRow("a mid twice") << none << QJsonValue(report({"0:a", "1:a"})) << true << false;
    QTest::newRow("an m-line twice") << none << QJsonValue(report({"0:a", "0:b"})) << true << false;
    QTest::newRow("a mid left on a stream an offer left out")
        << QJsonValue(report({"0:a", "1:b"})) << QJsonValue(report({"0:b"})) << true << false;
    QTest::newRow("too many") << none << QJsonValue(tooMany) << true << false;
    QTest::newRow("no m-line") << none << QJsonValue(QJsonArray {QJsonObject {{"mid", "a"}}}) << true << false;
    QTest::newRow("a negative m-line") << none << QJsonValue(report({"-1:a"})) << true << false;
    QTest::newRow("an empty mid") << none << QJsonValue(report({"0:"})) << true << false;
    QTest::newRow("a mid too long") << none << QJsonValue(report({"0:" + QString(33, 'x')})) << true << false;
    QTest::newRow("not a list") << none << QJsonValue(QJsonObject {{"mid", "a"}}) << true << false;
}

// What cannot be moderated stream by stream is refused (the service then puts the publisher out).
void TestPublisherStreams::unclearReports()
{
    QFETCH(QJsonValue, first);
    QFETCH(QJsonValue, second);
    QFETCH(bool, offered);
    QFETCH(bool, clear);
    PublisherStreams streams;
    if (!first.isUndefined())
        QVERIFY(streams.take(first, true, kMaxStreams));
    QCOMPARE(streams.take(second, offered, kMaxStreams), clear);
}

QTEST_GUILESS_MAIN(TestPublisherStreams)

#include "tst_publisherstreams.moc"
