// One hostile local caller holding many connections: idle ones on the room port, half-finished
// requests on the HTTP port. An honest member's sign-in and room entry are still served, and
// the service, started with a desktop's 1,024 descriptors, takes what the kernel allows.

#include "localservicefixture.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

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

// `count` connections to `authority`, each one the service closes opened again a moment
// later. With `halfRequests` each sends a request head a byte at a time and never ends it.
class Flood {
public:
    Flood(const QString& authority, int count, bool halfRequests)
        : m_count(count)
        , m_halfRequests(halfRequests)
    {
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(authority.left(colon).toLatin1().constData(), authority.mid(colon + 1).toLatin1().constData(),
                          &hints, &found)
            == 0) {
            std::memcpy(&m_address, found->ai_addr, found->ai_addrlen);
            m_addressLength = found->ai_addrlen;
            ::freeaddrinfo(found);
        }
    }
    ~Flood() { stop(); }

    void start()
    {
        if (m_count > 0)
            m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whether all `count` were open at once.
    bool filled() const { return m_filled.load(); }
    quint64 opened() const { return m_opened.load(); }

private:
    void run()
    {
        static const std::string head = "POST /user/auth/login HTTP/1.1\r\nHost: localhost\r\n"
                                        "Content-Type: application/json\r\nX-Filler: ";
        std::vector<int> fds(size_t(m_count), -1);
        std::vector<size_t> sent(size_t(m_count), 0);
        std::vector<pollfd> polled;
        auto nextOpen = std::chrono::steady_clock::now();
        auto nextByte = nextOpen;
        while (!m_stop.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextOpen) {
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i] >= 0)
                        continue;
                    const int fd = ::socket(m_address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                    if (fd < 0)
                        break;
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_address), m_addressLength) != 0
                        && errno != EINPROGRESS) {
                        ::close(fd);
                        break;
                    }
                    fds[i] = fd;
                    sent[i] = 0;
                    m_opened.fetch_add(1);
                }
                if (std::find(fds.begin(), fds.end(), -1) == fds.end())
                    m_filled.store(true);
                nextOpen = now + std::chrono::milliseconds(250);
            }
            if (m_halfRequests && now >= nextByte) {
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i] < 0)
                        continue;
                    const char byte = sent[i] < head.size() ? head[sent[i]] : 'x';
                    if (::send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                        ++sent[i];
                }
                nextByte = now + std::chrono::milliseconds(200);
            }
            polled.clear();
            for (int fd : fds)
                polled.push_back({fd, POLLIN, 0});
            ::poll(polled.data(), polled.size(), 20);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0 && polled[i].revents) {
                    char chunk[4096];
                    ssize_t n;
                    while ((n = ::recv(fds[i], chunk, sizeof(chunk), MSG_DONTWAIT)) > 0) {
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        ::close(fds[i]);
                        fds[i] = -1;
                    }
                }
            }
        }
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    const int m_count;
    const bool m_halfRequests;
    sockaddr_storage m_address{};
    socklen_t m_addressLength = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_filled{false};
    std::atomic<quint64> m_opened{0};
};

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

    // Signs in, asks for the room and enters it; true when all of it went through within a
    // second (the member's wait, scaled with the build).
    bool honestEntry(qint64* ms)
    {
        QElapsedTimer timer;
        timer.start();
        const SignedIn user = m_service.signIn(kStudentPhone, kStudentPassword);
        if (user.uid == 0)
            return false;
        const QString connection = m_service.roomConnection(user, kRoom);
        if (connection.isEmpty())
            return false;
        RoomClient client;
        if (client.enter(user.uid, kRoom, connection) != OrvixSdk::RESULT_OK)
            return false;
        const bool in = client.waitConnected(1000) == OrvixSdk::RESULT_OK;
        *ms = timer.elapsed();
        return in && *ms <= VX::Test::scaledTimeout(1000);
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
        Flood room(m_service.roomAuthority(), roomConnections, false);
        Flood http(m_service.httpAuthority(), halfRequests, true);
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
        for (int round = 0; round < kRounds; ++round) {
            qint64 ms = -1;
            served += honestEntry(&ms) ? 1 : 0;
            slowest = std::max(slowest, ms < 0 ? qint64(1000000) : ms);
        }
        const double cpu = cpuSeconds(m_service.pid()) - cpuBefore;
        const double seconds = wall.elapsed() / 1000.0;
        const quint64 roomOpened = room.opened();
        const quint64 httpOpened = http.opened();
        room.stop();
        http.stop();
        qInfo("%d of %d entries served within a second (slowest %lld ms); service CPU %.2f s in %.1f s (%.0f%% of a "
              "core); the flood opened %llu room and %llu HTTP connections",
              served, kRounds, slowest, cpu, seconds, 100.0 * cpu / seconds, roomOpened, httpOpened);
        QVERIFY2(served * 100 >= kRounds * 95, qPrintable(QStringLiteral("%1 of %2").arg(served).arg(kRounds)));
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceFloods)
#include "tst_localservicefloods.moc"
