// The room host's bounds on what a member makes it hold: key-value writes waiting for their
// rate (keys and bytes), and the memory a key attack costs, measured on a host in a process of
// its own with small bounds.

#include "localservicefixture.h"
#include "processstatus.h"
#include "testenvironment.h"
#include "testpaths.h"
#include "testtime.h"

#include "localservice/rooms/roomhost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <thread>

using VX::Test::RoomClient;

namespace {

constexpr quint32 kRoomId = 7;

QString ticketFor(LocalService::RoomHost& host, quint32 uid, uint32_t identity)
{
    LocalService::RoomTicket ticket;
    ticket.roomId = kRoomId;
    ticket.uid = uid;
    ticket.identity = identity;
    ticket.nickName = "m" + std::to_string(uid);
    ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
    return QString::fromStdString(host.issueTicket(ticket));
}

// Writes until the member's own queue takes it.
void write(RoomClient& client, uint32_t key, const std::string& value)
{
    while (client.transport().kvSet(key, value) == OrvixSdk::RESULT_REQUEST_DENIED)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

class TstRoomHostBounds : public QObject {
    Q_OBJECT

private slots:
    // Over its rate a member's writes wait, the latest per key, within the held bounds (keys
    // and bytes); beyond them its further frames stay unread in its connection. With tokens
    // coming none is lost: the others get every key's last value. With none coming (a bucket
    // that never fills) the held writes reach the bound and stay there: without it the host
    // would read and hold every write sent.
    void heldWritesAreCapped_data()
    {
        QTest::addColumn<int>("maxKeys");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<bool>("tokens");
        QTest::newRow("keys, draining") << 2 << (4 << 20) << true;
        QTest::newRow("bytes, draining") << 4096 << 1500 << true;
        QTest::newRow("keys, no token") << 2 << (4 << 20) << false;
        QTest::newRow("bytes, no token") << 4096 << 1500 << false;
    }

    void heldWritesAreCapped()
    {
        QFETCH(int, maxKeys);
        QFETCH(int, maxBytes);
        QFETCH(bool, tokens);
        LocalService::RoomHostLimits limits;
        limits.kvPerSecond = 40;
        limits.kvBurst = tokens ? 1 : 0;
        limits.maxHeldKeys = size_t(maxKeys);
        limits.maxHeldBytes = size_t(maxBytes);
        LocalService::RoomHost host(limits);
        std::string error;
        QVERIFY2(host.start("127.0.0.1", 0, &error), error.c_str());
        RoomClient writer;
        RoomClient reader;
        QCOMPARE(writer.enter(1, kRoomId, ticketFor(host, 1, OrvixSdk::IDENTITY_TEACHER)), 0);
        QCOMPARE(reader.enter(2, kRoomId, ticketFor(host, 2, OrvixSdk::IDENTITY_STUDENT)), 0);
        QCOMPARE(writer.waitConnected(), 0);
        QCOMPARE(reader.waitConnected(), 0);
        constexpr uint32_t kKeys = 40;
        constexpr size_t kValue = 1000;
        for (uint32_t key = 1; key <= kKeys; ++key)
            write(writer, key, std::string(kValue, char('a' + key % 26)));
        // While they drain (or wait for good), the held writes stay within both bounds.
        std::pair<size_t, size_t> most{0, 0};
        const auto lastValue = [&](uint32_t key) {
            QByteArray value;
            for (const OrvixSdk::RoomEvent& e : reader.received(OrvixSdk::RoomEventKind::KVOp)) {
                if (e.b == key)
                    value = QByteArray::fromStdString(e.bytes);
            }
            return value;
        };
        // Without tokens the host, bound or not, takes one more write per turn of its loop
        // (a rest, then a turn of 20 ms): a second is ample for it to hold them all.
        QElapsedTimer watching;
        watching.start();
        while (tokens ? lastValue(kKeys).isEmpty() && watching.elapsed() < VX::Test::scaledTimeout(20000)
                      : watching.elapsed() < VX::Test::scaledTimeout(1000)) {
            const auto held = host.heldWrites();
            most = {std::max(most.first, held.first), std::max(most.second, held.second)};
            QTest::qWait(5);
        }
        qInfo("held at most %zu keys, %zu bytes", most.first, most.second);
        QVERIFY(host.stats().kvHeld >= 1);
        QVERIFY2(most.first >= 1 && most.first <= size_t(maxKeys), qPrintable(QString::number(most.first)));
        QVERIFY2(most.second < size_t(maxBytes) + kValue, qPrintable(QString::number(most.second)));
        if (tokens) {
            for (uint32_t key = 1; key <= kKeys; ++key)
                QCOMPARE(lastValue(key), QByteArray(int(kValue), char('a' + key % 26)));
        } else {
            // The bound was reached, and nothing got out.
            QVERIFY2(maxKeys < int(kKeys) ? most.first == size_t(maxKeys) : most.second >= size_t(maxBytes),
                     qPrintable(QStringLiteral("%1 keys, %2 bytes").arg(most.first).arg(most.second)));
            QVERIFY(reader.received(OrvixSdk::RoomEventKind::KVOp).isEmpty());
        }
        host.stop();
    }

    // A member writing large values to ever new keys and over them again, while two others
    // read along: the host's memory grows by no more than half again what its bounds allow
    // (the room's values, the held writes and each member's queue).
    void keyAttackStaysWithinTheBounds()
    {
        constexpr size_t kValueBytes = 8u << 20;
        constexpr size_t kHeldBytes = 1u << 20;
        constexpr size_t kQueueBytes = 2u << 20;
        QProcess hostProcess;
        hostProcess.setProgram(VX::Test::built(VX_ROOMHOSTBOUNDS_PROGRAM));
        hostProcess.setArguments({QString::number(kValueBytes), QStringLiteral("4096"), QString::number(kHeldBytes),
                                  QString::number(kQueueBytes)});
        hostProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        hostProcess.start();
        QVERIFY(hostProcess.waitForStarted());
        QMap<quint32, QString> tickets;
        while (hostProcess.waitForReadyRead(VX::Test::scaledTimeout(10000)) || hostProcess.canReadLine()) {
            bool ready = false;
            while (hostProcess.canReadLine()) {
                const QList<QByteArray> words = hostProcess.readLine().trimmed().split(' ');
                if (words.size() == 3 && words[0] == "ticket")
                    tickets.insert(words[1].toUInt(), QString::fromLatin1(words[2]));
                ready = ready || words.first() == "ready";
            }
            if (ready)
                break;
        }
        QCOMPARE(tickets.size(), 3);
        RoomClient attacker;
        RoomClient first;
        RoomClient second;
        QCOMPARE(attacker.enter(1, kRoomId, tickets.value(1)), 0);
        QCOMPARE(first.enter(2, kRoomId, tickets.value(2)), 0);
        QCOMPARE(second.enter(3, kRoomId, tickets.value(3)), 0);
        QCOMPARE(attacker.waitConnected(), 0);
        QCOMPARE(first.waitConnected(), 0);
        QCOMPARE(second.waitConnected(), 0);
        const qint64 pid = hostProcess.processId();
        const qint64 before = processStatusBytes(QString::number(pid), "VmRSS");
        QVERIFY(before > 0);

        // New keys well past the value bound, then the same keys over again, twice.
        const std::string value(OrvixSdk::MAX_KV_VALUE_LENGTH, 'k');
        const uint32_t keys = uint32_t(3 * kValueBytes / value.size());
        for (int round = 0; round < 3; ++round) {
            for (uint32_t key = 1; key <= keys; ++key)
                write(attacker, 0x01000000u + key, value);
        }
        // The last write reaches the others once everything before it has (or the host let a
        // member go as too slow).
        write(attacker, 0x01000001u, "last");
        for (RoomClient* member : {&first, &second}) {
            QVERIFY(member->waitForEvent(
                [](const OrvixSdk::RoomEvent& e) {
                    return (e.kind == OrvixSdk::RoomEventKind::KVOp && e.b == 0x01000001u && e.bytes == "last")
                        || e.kind == OrvixSdk::RoomEventKind::Disconnect;
                },
                1, VX::Test::scaledTimeout(60000)));
        }
        const qint64 peak = processStatusBytes(QString::number(pid), "VmHWM");
        const qint64 after = processStatusBytes(QString::number(pid), "VmRSS");
        const qint64 bounds = qint64(kValueBytes + kHeldBytes + 3 * kQueueBytes);
        qInfo("host memory: %.1f MiB before, peak %.1f MiB, %.1f MiB after; bounds %.1f MiB", before / 1048576.0,
              peak / 1048576.0, after / 1048576.0, bounds / 1048576.0);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's allocator keeps up to 256 MiB of freed blocks and a shadow of its own:
        // the plain build holds the bound.
        Q_UNUSED(bounds);
#else
        QVERIFY2(peak - before <= bounds * 3 / 2, qPrintable(QString::number(peak - before)));
#endif
        hostProcess.closeWriteChannel();
        QVERIFY(hostProcess.waitForFinished(VX::Test::scaledTimeout(10000)));
    }
};

VX_TEST_CORE_MAIN(TstRoomHostBounds)
#include "tst_roomhostbounds.moc"
