// One hostile local caller holding many connections: idle ones on the room port, half-finished
// requests on the HTTP port. An honest member's sign-in and room entry are still served, and
// the service, started with a desktop's 1,024 descriptors, takes what the kernel allows.

#include "localservicefixture.h"
#include "mediaservice/connectionflood.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

using VX::Test::ConnectionFlood;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;

namespace {

constexpr quint32 kRoom = 880001; // the live course of the demo data
const QString kStudentPhone = QStringLiteral("13800000011");
const QString kStudentPassword = QStringLiteral("learn1234");
constexpr int kRounds = 40;
constexpr rlim_t kDesktopDescriptors = 1024;
constexpr rlim_t kDescriptorsNeeded = 4096;

// The CPU time a process used so far, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The soft and hard "Max open files" of a process.
QPair<QByteArray, QByteArray> descriptorLimits(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("Max open files"))
            continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        return {words.value(3), words.value(4)};
    }
    return {};
}

} // namespace

class TstLocalServiceFloods : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    rlim_t m_hardLimit = 0;
    quint32 m_studentUid = 0;
    int m_roomConnections = 0;

    // Signs in, asks for the room and enters it; true when all of it went through within a
    // second (the member's wait, scaled with the build). why: the step that failed.
    bool honestEntry(qint64* ms, QString* why)
    {
        QElapsedTimer timer;
        timer.start();
        const SignedIn user = m_service.signIn(kStudentPhone, kStudentPassword);
        if (user.uid == 0) {
            *why = QStringLiteral("sign-in");
            return false;
        }
        m_studentUid = user.uid;
        const QString connection = m_service.roomConnection(user, kRoom);
        if (connection.isEmpty()) {
            *why = QStringLiteral("room connection");
            return false;
        }
        RoomClient client;
        const int entered = client.enter(user.uid, kRoom, connection);
        if (entered != OrvixSdk::RESULT_OK) {
            *why = QStringLiteral("enter: result %1").arg(entered);
            return false;
        }
        const int connected = client.waitConnected(1000);
        *ms = timer.elapsed();
        // Either answer comes from the room the service put the connection in, which it logs as
        // closed when the member goes.
        if (connected == OrvixSdk::RESULT_OK || connected == OrvixSdk::RESULT_REPEAT_CONNECT)
            ++m_roomConnections;
        if (connected != OrvixSdk::RESULT_OK) {
            *why = QStringLiteral("connected: result %1 after %2 ms").arg(connected).arg(*ms);
            return false;
        }
        if (*ms > VX::Test::scaledTimeout(1000)) {
            *why = QStringLiteral("late: %1 ms").arg(*ms);
            return false;
        }
        return true;
    }

    // Waits until the service let go of every room connection of the member: one that comes
    // back within milliseconds would find itself still in ("repeat connect"), where a member
    // who really leaves and returns takes far longer.
    bool memberLeft()
    {
        const QByteArray closed = "closed (uid " + QByteArray::number(m_studentUid) + ")";
        return m_service.waitForLog(closed, m_roomConnections, 5000);
    }

private slots:
    void initTestCase()
    {
        // This process opens thousands of sockets; the service starts as on a desktop.
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        if (limit.rlim_max < kDescriptorsNeeded) {
            limit.rlim_max = kDescriptorsNeeded;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                QSKIP("this process may not open the 4,096 descriptors the floods need");
        }
        m_hardLimit = limit.rlim_max;
        limit.rlim_cur = kDesktopDescriptors;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        const bool started = m_service.start();
        limit.rlim_cur = limit.rlim_max;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QVERIFY(started);
    }
    void cleanupTestCase() { m_service.stop(); }

    void theServiceTakesTheDescriptorsAllowed()
    {
        const QPair<QByteArray, QByteArray> limits = descriptorLimits(m_service.pid());
        QCOMPARE(limits.second, QByteArray::number(qulonglong(m_hardLimit)));
        QCOMPARE(limits.first, limits.second);
        QVERIFY(m_service.waitForLog("descriptors: limit " + QByteArray::number(qulonglong(m_hardLimit)) + " (was 1024"));
    }

    void floodsLeaveHonestEntryServed_data()
    {
        QTest::addColumn<int>("roomConnections");
        QTest::addColumn<int>("halfRequests");
        // The figures without a flood, beside those with.
        QTest::newRow("no flood") << 0 << 0;
        QTest::newRow("1,100 idle room connections") << 1100 << 0;
        QTest::newRow("700 half requests") << 0 << 700;
        QTest::newRow("both") << 1100 << 700;
    }

    void floodsLeaveHonestEntryServed()
    {
        QFETCH(int, roomConnections);
        QFETCH(int, halfRequests);
        ConnectionFlood room(m_service.roomAuthority(), roomConnections, false);
        ConnectionFlood http(m_service.httpAuthority(), halfRequests, true);
        room.start();
        http.start();
        QTRY_VERIFY_WITH_TIMEOUT((room.filled() || roomConnections == 0) && (http.filled() || halfRequests == 0), 20000);
        // The service has had them all, and let some go, before the member comes.
        QTRY_VERIFY_WITH_TIMEOUT(room.opened() > quint64(roomConnections) || roomConnections == 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(http.opened() > quint64(halfRequests) || halfRequests == 0, 20000);

        const double cpuBefore = cpuSeconds(m_service.pid());
        QElapsedTimer wall;
        wall.start();
        int served = 0;
        qint64 slowest = 0;
        QStringList failures;
        for (int round = 0; round < kRounds; ++round) {
            qint64 ms = -1;
            QString why;
            if (honestEntry(&ms, &why))
                ++served;
            else
                failures << why;
            slowest = std::max(slowest, ms < 0 ? qint64(1000000) : ms);
            QVERIFY2(memberLeft(), qPrintable(QStringLiteral("%1 connections in, round %2; failed: %3")
                                                  .arg(m_roomConnections)
                                                  .arg(round)
                                                  .arg(failures.join(QStringLiteral("; ")))));
        }
        const double cpu = cpuSeconds(m_service.pid()) - cpuBefore;
        const double seconds = wall.elapsed() / 1000.0;
        const quint64 roomOpened = room.opened();
        const quint64 httpOpened = http.opened();
        room.stop();
        http.stop();
        qInfo("%d of %d entries served within a second (slowest %lld ms); service CPU %.2f s in %.1f s (%.0f%% of a "
              "core); the flood opened %llu room and %llu HTTP connections%s",
              served, kRounds, slowest, cpu, seconds, 100.0 * cpu / seconds, roomOpened, httpOpened,
              qPrintable(failures.isEmpty() ? QString()
                                            : QStringLiteral("; failed: ") + failures.join(QStringLiteral("; "))));
        QVERIFY2(served * 100 >= kRounds * 95, qPrintable(QStringLiteral("%1 of %2").arg(served).arg(kRounds)));
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceFloods)
#include "tst_localservicefloods.moc"
