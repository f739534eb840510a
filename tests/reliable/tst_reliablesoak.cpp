#include "fakepushpeer.h"
#include "reliable.h"
#include "reliablecore.h"
#include "reliableeventrecorder.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using VX::Test::FakePushPeer;
using VX::Test::PushFrame;
using VX::Test::ReliableEventRecorder;

namespace {

// The index makes each body unique, so a lost, repeated or swapped message shows up. For side p
// and index 27 the body is "p27:" followed by 0 to 199 times the letter b.
QByteArray body(char side, int index, QRandomGenerator& sizes)
{
    return side + QByteArray::number(index) + ":" + QByteArray(int(sizes.bounded(200)), char('a' + index % 26));
}

} // namespace

class TestReliableSoak : public QObject {
    Q_OBJECT

private slots:
    void exactlyOnceInOrderAcrossDrops();
};

void TestReliableSoak::exactlyOnceInOrderAcrossDrops()
{
    constexpr int kMessages = 10000;
    constexpr int kDrops = 20;
    constexpr qint64 kBudgetMs = 40000;
    // Setting VX_SOAK_SEED to a printed seed repeats the bodies and break points of that run. How
    // the batches interleave still depends on timing.
    const quint32 seed = qEnvironmentVariableIsSet("VX_SOAK_SEED")
        ? quint32(qEnvironmentVariableIntValue("VX_SOAK_SEED"))
        : 20261212u;
    qInfo("seed %u", seed);
    QRandomGenerator rng(seed);

    // Reconnect at once after every loss; the pacing is covered elsewhere.
    ReliableSdk::default_timing() = ReliableSdk::Timing();
    ReliableSdk::default_timing().reconnect_interval_s = 0;

    FakePushPeer peer;
    QVERIFY(peer.listen());
    ReliableEventRecorder events;
    QCOMPARE(reliable_init(&events, nullptr, "127.0.0.1", peer.port()), 0);
    QTRY_COMPARE(events.events(), QStringList{"connect:0"});

    // Points in the peer's send stream where the line goes down.
    QList<int> dropAt;
    // Draws distinct points from 1 to 9999, so at least one message goes out before the first
    // break and at least one after the last.
    while (dropAt.size() < kDrops) {
        const int at = 1 + int(rng.bounded(kMessages - 1));
        if (!dropAt.contains(at))
            dropAt.append(at);
    }
    std::sort(dropAt.begin(), dropAt.end());

    // Sizes have generators of their own, so the bodies do not depend on how many numbers the loop
    // draws from rng.
    QRandomGenerator clientSizes(seed + 1), peerSizes(seed + 2);
    QList<QByteArray> clientBodies, peerBodies;
    for (int i = 1; i <= kMessages; ++i) {
        clientBodies.append(body('c', i, clientSizes));
        peerBodies.append(body('p', i, peerSizes));
    }

    int clientSent = 0, peerSent = 0, drops = 0;
    QElapsedTimer timer;
    timer.start();
    // The received counts are tested with >=, so an extra message ends the loop and is caught by
    // the exact comparisons below instead of running into the time limit.
    auto done = [&]() {
        return clientSent == kMessages && peerSent == kMessages && drops == kDrops
            && events.messageCount() >= kMessages && peer.applicationFrames().size() >= kMessages
            && peer.unacknowledged() == 0;
    };
    while (!done() && timer.elapsed() < kBudgetMs) {
        const int batch = 1 + int(rng.bounded(40));
        for (int k = 0; k < batch && clientSent < kMessages; ++k) {
            // The function takes a pointer to non-const bytes. Calling data() on this copy
            // detaches it, so the list keeps its original for the comparison.
            QByteArray b = clientBodies[clientSent];
            if (reliable_send_message(quint16(1000 + clientSent % 50),
                                      reinterpret_cast<unsigned char*>(b.data()), unsigned(b.size()))
                != 0)
                break; // reconnecting; try again later
            ++clientSent;
        }
        for (int k = 0; k < batch && peerSent < kMessages; ++k) {
            // With a break point of 500, messages 0 to 499 have been sent when the line goes down.
            if (drops < kDrops && peerSent >= dropAt[drops]) {
                // Waits until each earlier break has been answered by a reconnect. Overlapping
                // breaks would make the exact event counts at the end meaningless.
                if (!peer.isConnected() || events.count("reconnect:1") < drops)
                    break; // the last drop is not over yet
                if (drops % 2 == 0) {
                    peer.dropGraceful();
                } else {
                    // The cut lies between 1 and size - 1 bytes, so the frame is never complete.
                    // peerSent is not advanced, so the same body is sent in full later and the
                    // fragment must not be delivered.
                    const QByteArray next = FakePushPeer::encode(2000, 3, peer.uid(), 0, peerBodies[peerSent]);
                    peer.dropMidFrame(next, 1 + int(rng.bounded(next.size() - 1)));
                }
                ++drops;
                break;
            }
            peer.sendReliable(quint16(2000 + peerSent % 50), 3, peerBodies[peerSent]);
            ++peerSent;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY2(done(), qPrintable(QString("client sent %1, peer sent %2, drops %3, delivered %4, "
                                        "received %5, unacknowledged %6 after %7 ms")
                                    .arg(clientSent).arg(peerSent).arg(drops)
                                    .arg(events.messageCount()).arg(peer.applicationFrames().size())
                                    .arg(peer.unacknowledged()).arg(timer.elapsed())));
    // Leaves time for late duplicates to arrive before the sizes are compared.
    QTest::qWait(100);

    // Peer to client: every message once, in order.
    const auto delivered = events.messages();
    QCOMPARE(delivered.size(), kMessages);
    for (int i = 0; i < kMessages; ++i) {
        QCOMPARE(delivered[i].first, quint16(2000 + i % 50));
        QCOMPARE(delivered[i].second, peerBodies[i]);
    }
    QVERIFY(events.allTerminated());

    // Client to peer: every message once, in order, numbered without a gap.
    const QList<PushFrame> received = peer.applicationFrames();
    QCOMPARE(received.size(), kMessages);
    for (int i = 0; i < kMessages; ++i) {
        // Numbering starts at 1 and runs on across reconnects, so the last frame has seq 10000.
        QCOMPARE(received[i].seq, quint32(i + 1));
        QCOMPARE(received[i].msgid, quint16(1000 + i % 50));
        QCOMPARE(received[i].body, clientBodies[i]);
    }
    QCOMPARE(events.count("disconnect"), kDrops);
    QCOMPARE(events.count("reconnect:1"), kDrops);
    // The first connection plus one for each break makes 21.
    QCOMPARE(peer.connectionCount(), kDrops + 1);

    QCOMPARE(reliable_destroy(), 0);
    QCOMPARE(events.count("disconnect"), kDrops + 1);
}

VX_TEST_CORE_MAIN(TestReliableSoak)
#include "tst_reliablesoak.moc"
