// A framed connection's outbound queue: frames written once for many
// connections reach each of them whole and in order among its own frames, and
// a member that takes in few of a shared buffer's frames keeps few alive. And what a link
// keeps to send again on a resumed connection.

#include "testenvironment.h"

#include "sdk/orvix/roomsocket.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace OrvixSdk;

namespace {

constexpr size_t kRoomy = 64u << 20;

// A connection over one end of a socket pair; the test reads the other end.
struct Pair {
    explicit Pair(size_t maxQueued = kRoomy)
    {
        int fds[2] = {-1, -1};
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
        conn = std::make_unique<FrameConnection>(fds[0], RoomFrameDirection::ToService, maxQueued);
        peer = fds[1];
    }
    ~Pair() { ::close(peer); }

    // Flushes and reads until the queue is empty; what the peer got.
    std::string drain()
    {
        std::string got;
        char buffer[65536];
        for (int turn = 0; turn < 100000; ++turn) {
            if (!conn->flush())
                break;
            const ssize_t n = ::recv(peer, buffer, sizeof(buffer), 0);
            if (n > 0)
                got.append(buffer, size_t(n));
            else if (!conn->wantsWrite())
                break;
        }
        return got;
    }

    std::unique_ptr<FrameConnection> conn;
    int peer = -1;
};

std::string frameOf(size_t size, int tag)
{
    std::string frame(size, char('a' + tag % 26));
    frame[0] = char(tag);
    frame[size - 1] = char(tag >> 8);
    return frame;
}

} // namespace

class TstFrameConnection : public QObject {
    Q_OBJECT

private slots:
    // Frame sizes cross the shared buffers' ends; one frame is larger than a whole buffer.
    void sharedFramesArriveInOrderAmongOwnOnes_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("size");
        QTest::newRow("small ink records") << 3000 << 175;
        QTest::newRow("odd sizes") << 300 << 7001;
        QTest::newRow("one larger than a buffer") << 3 << 200000;
    }

    void sharedFramesArriveInOrderAmongOwnOnes()
    {
        QFETCH(int, frames);
        QFETCH(int, size);
        SharedFrameWriter writer;
        Pair all;
        Pair some;
        std::string wantAll;
        std::string wantSome;
        for (int i = 0; i < frames; ++i) {
            const std::string frame = frameOf(size_t(size + i % 3), i);
            const SharedFrame shared = writer.add(frame);
            QCOMPARE(shared.length, frame.size());
            QVERIFY(all.conn->queue(shared));
            wantAll += frame;
            // Every third frame skipped, every fifth followed by one of the member's own.
            if (i % 3 != 2) {
                QVERIFY(some.conn->queue(shared));
                wantSome += frame;
            }
            if (i % 5 == 0) {
                const std::string own = frameOf(40, 1000 + i);
                QVERIFY(some.conn->queue(own));
                wantSome += own;
            }
        }
        QCOMPARE(all.conn->queuedBytes(), wantAll.size());
        QCOMPARE(some.conn->queuedBytes(), wantSome.size());
        // Read in turn, so each queue is drained while the other still holds the buffers.
        const std::string gotSome = some.drain();
        const std::string gotAll = all.drain();
        QCOMPARE(gotSome.size(), wantSome.size());
        QVERIFY(gotSome == wantSome);
        QCOMPARE(gotAll.size(), wantAll.size());
        QVERIFY(gotAll == wantAll);
        QCOMPARE(all.conn->queuedBytes(), size_t(0));
        QVERIFY(!some.conn->wantsWrite());
    }

    // A member that takes in one frame of each shared buffer holds those buffers alive: it is
    // refused once they would pass its bound, long before its own bytes do.
    void fewFramesOfManyBuffersAreBounded()
    {
        constexpr size_t kBound = 256u << 10;
        SharedFrameWriter writer;
        Pair slow(kBound);
        std::vector<SharedFrame> held; // what the room's other members still hold
        int taken = 0;
        bool refused = false;
        for (int i = 0; i < 2000 && !refused; ++i) {
            const SharedFrame frame = writer.add(frameOf(1000, i));
            held.push_back(frame);
            if (frame.offset != 0)
                continue;
            // The first frame of every buffer.
            if (slow.conn->queue(frame))
                ++taken;
            else
                refused = true;
        }
        QVERIFY(refused);
        QVERIFY2(taken >= 4 && taken <= 7, qPrintable(QString::number(taken)));
        QVERIFY(slow.conn->queuedBytes() < kBound / 16);
        // Once read, the member takes frames again.
        QVERIFY(!slow.drain().empty());
        QVERIFY(slow.conn->queue(writer.add(frameOf(1000, 1))));
    }

    // What one end of a link keeps for a resumed connection: numbered from 1, kept until
    // acknowledged, sent again from any count the other end can have taken, each frame once and
    // in order; counts beyond what was sent, behind what was acknowledged or of frames let go
    // are refused.
    void resendBufferSendsAgainWhatWasNotAcknowledged_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("own frames") << false;
        QTest::newRow("frames of shared buffers") << true;
    }

    void resendBufferSendsAgainWhatWasNotAcknowledged()
    {
        QFETCH(bool, shared);
        SharedFrameWriter writer;
        ResendBuffer buffer(kRoomy);
        std::vector<std::string> frames;
        for (int i = 0; i < 200; ++i) {
            frames.push_back(frameOf(size_t(50 + i), i));
            QVERIFY(shared ? buffer.push(writer.add(frames.back()), false) : buffer.push(frames.back(), false));
            QCOMPARE(buffer.sent(), uint32_t(i + 1));
        }
        QVERIFY(buffer.acknowledge(120));
        QCOMPARE(buffer.frames(), size_t(80));
        // The other end may have taken anything from what it acknowledged to all of it.
        QVERIFY(!buffer.canResumeAfter(119));
        QVERIFY(buffer.canResumeAfter(120));
        QVERIFY(buffer.canResumeAfter(150));
        QVERIFY(buffer.canResumeAfter(200));
        QVERIFY(!buffer.canResumeAfter(201));
        for (uint32_t taken : {120u, 163u, 200u}) {
            Pair again;
            QCOMPARE(buffer.queueAfter(taken, *again.conn, kRoomy), 200u);
            std::string want;
            for (uint32_t n = taken + 1; n <= 200; ++n)
                want += frames[n - 1];
            QVERIFY(again.drain() == want);
        }
        // Going back, or beyond what was sent, changes nothing.
        QVERIFY(!buffer.acknowledge(119));
        QVERIFY(!buffer.acknowledge(201));
        QCOMPARE(buffer.acknowledged(), 120u);
        QVERIFY(buffer.acknowledge(200));
        QCOMPARE(buffer.frames(), size_t(0));
        QCOMPARE(buffer.bytes(), size_t(0));
        QVERIFY(buffer.canResumeAfter(200));
        // A connection that takes only part of them: the count says how far it went.
        QVERIFY(buffer.push(frameOf(1000, 1), false) && buffer.push(frameOf(1000, 2), false));
        Pair narrow(1500);
        QCOMPARE(buffer.queueAfter(200, *narrow.conn, 1500), 201u);
    }

    // Bounded: beyond its bytes a frame is refused, or, when the oldest may go, they go and the
    // link can be taken up only by an end that took them; once acknowledged past them, it can.
    void resendBufferIsBounded()
    {
        ResendBuffer buffer(10000);
        for (int i = 0; i < 9; ++i)
            QVERIFY(buffer.push(frameOf(1000, i), false));
        QVERIFY(!buffer.push(frameOf(2000, 9), false));
        QCOMPARE(buffer.sent(), 9u);
        QVERIFY(!buffer.lostAny());
        QVERIFY(buffer.push(frameOf(2000, 9), true));
        QCOMPARE(buffer.sent(), 10u);
        QVERIFY(buffer.bytes() <= 10000);
        QVERIFY(buffer.lostAny());
        QVERIFY(!buffer.canResumeAfter(0));
        QVERIFY(!buffer.canResumeAfter(1));
        QVERIFY(buffer.canResumeAfter(2));
        Pair again;
        QCOMPARE(buffer.queueAfter(0, *again.conn, kRoomy), 0u);
        QVERIFY(again.drain().empty());
        QVERIFY(buffer.acknowledge(2));
        QVERIFY(!buffer.lostAny());
        QVERIFY(buffer.canResumeAfter(2));
        // Frames of many shared buffers hold those buffers: they count for the bound too.
        SharedFrameWriter writer;
        ResendBuffer few(256u << 10);
        std::vector<SharedFrame> held;
        int kept = 0;
        for (int i = 0; i < 2000; ++i) {
            const SharedFrame frame = writer.add(frameOf(1000, i));
            held.push_back(frame);
            if (frame.offset == 0 && few.push(frame, false))
                ++kept;
        }
        QVERIFY2(kept >= 4 && kept <= 7, qPrintable(QString::number(kept)));
    }

    // What the service keeps for a member to send again: the events of its room in buffers
    // shared with every other room's (a buffer filled by others between two of its events), its
    // own refusals between them, nothing ever acknowledged. The shared buffers kept alive stay
    // within the bound its bytes allow, whatever lies between two events of one buffer.
    void resendBufferHoldsFewSharedBuffers_data()
    {
        QTest::addColumn<int>("eventsPerBuffer");
        QTest::addColumn<bool>("refusals"); // one after each event of the member's
        QTest::newRow("one event a buffer") << 1 << false;
        QTest::newRow("one event a buffer, refused after") << 1 << true;
        QTest::newRow("refusal between two events") << 2 << true;
        QTest::newRow("refusals between many events") << 5 << true;
    }

    void resendBufferHoldsFewSharedBuffers()
    {
        QFETCH(int, eventsPerBuffer);
        QFETCH(bool, refusals);
        // The service's rooms keep 8 MiB a member.
        constexpr size_t kBound = 8u << 20;
        constexpr size_t kBufferBytes = 64 * 1024; // what the writer fills before it begins another
        constexpr size_t kMostBuffers = kBound / kBufferBytes + 2;
        ResendBuffer resend(kBound);
        SharedFrameWriter writer;
        std::vector<std::weak_ptr<const std::string>> made;
        // Distinct buffers still alive (the writer begins a buffer no one holds again).
        const auto alive = [&made] {
            std::set<const std::string*> held;
            for (const auto& buffer : made) {
                if (const auto kept = buffer.lock())
                    held.insert(kept.get());
            }
            return held.size();
        };
        const std::string event = frameOf(40, 1);
        const std::string refusal = frameOf(24, 2);
        const std::string others = frameOf(kBufferBytes - 1024, 3);
        size_t most = 0;
        // Ten times the buffers the bound allows.
        for (size_t round = 0; round < kMostBuffers * 10; ++round) {
            for (int i = 0; i < eventsPerBuffer; ++i) {
                const SharedFrame frame = writer.add(event);
                made.push_back(frame.buffer);
                QVERIFY(resend.push(frame, true));
                if (refusals)
                    QVERIFY(resend.push(refusal, true));
            }
            // The other rooms' events fill the rest of the buffer, which holds the member's
            // latest events too.
            writer.add(others);
            most = std::max(most, alive());
        }
        qInfo("%zu shared buffers held at most, of %zu rounds; bound %zu", most, kMostBuffers * 10, kMostBuffers);
        QVERIFY(resend.lostAny());
        QVERIFY(resend.bytes() <= kBound);
        QVERIFY2(most <= kMostBuffers, qPrintable(QString::number(most)));
        // The bound was reached: the buffers held were not few for another reason.
        QVERIFY2(most + 1 >= kMostBuffers, qPrintable(QString::number(most)));
        // Once the member takes everything, nothing is held but the buffer being written.
        QVERIFY(resend.acknowledge(resend.sent()));
        QCOMPARE(resend.frames(), size_t(0));
        QVERIFY(alive() <= 1);
    }
};

VX_TEST_CORE_MAIN(TstFrameConnection)
#include "tst_frameconnection.moc"
