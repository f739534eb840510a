// A framed connection's outbound queue: frames written once for many
// connections reach each of them whole and in order among its own frames, and
// a member that takes in few of a shared buffer's frames keeps few alive.

#include "testenvironment.h"

#include "sdk/orvix/roomsocket.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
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
};

VX_TEST_CORE_MAIN(TstFrameConnection)
#include "tst_frameconnection.moc"
