// Small POSTs and a large download through the HTTP core, beside plain libcurl easy handles
// on the same loopback servers in the same run. Both take turns in rounds (who goes first
// changes every round), so that a change in the machine's load weighs on both alike; a ratio
// is the median of the rounds' ratios, given with its spread.
//
// Small POSTs: a round is a block of POSTs a side, one after the other, each waited for; the
// round's figure is the block's median round trip. Ours goes from the caller's thread to the
// HTTP thread and back to the caller's event loop (two thread hand-offs); libcurl performs
// on the caller's thread.
//
// The download: 200 MB into a file through the client's download queue (the path every file
// download of the client takes: a temporary file moved into place), beside libcurl writing
// the same body to a file of its own and renaming it. The body comes from a plain sender of
// its own here, which costs little next to either receiver.
//
// Both sides get the same work and are held to the same output: POST number n of a block goes
// to a path and with a body of its own, and its answer is that path's own, so an answer given
// from memory or from another request differs; the server's record of what reached it must
// hold every body whole, in order. Each download's body starts at another place of the block,
// and the file must hold that body byte for byte. libcurl reads the download 256 KiB at a time,
// as the client's queue does.
//
// A request that fails (a curl error or a status other than 200), an answer or a file that
// differs from what was sent, gives no figure and names the first difference: a failed request
// is never timed as a short one.

#include "../goal.h"
#include "../rounds.h"

#include "httpserver.h"

#include "base/logfront.h"
#include "kevrin/http/downloadtask.h"
#include "kevrin/http/globaldownloadmanager.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

constexpr int kPostRounds = 20;
constexpr int kPostsPerRound = 50;
constexpr double kRoundTripGoal = 1.6;
constexpr int kDownloadRounds = 7;
constexpr qint64 kDownloadBytes = 200LL * 1024 * 1024;
constexpr double kDownloadGoal = 0.95;
// The client's own read size for a file's body, given to libcurl's handle too.
constexpr long kDownloadBufferBytes = 256 * 1024;
// Requests a side sends: the warm-up's and the rounds'.
constexpr int kPostsPlanned = 2 * kPostsPerRound + kPostRounds * kPostsPerRound;

// POST number n: its path, body and the server's answer.
QByteArray postPath(int n) { return "/api/small/" + QByteArray::number(n); }
QByteArray postBody(int n)
{
    return "{\"course_id\":\"c-123\",\"page\":" + QByteArray::number(n) + ",\"size\":20}";
}
QByteArray postAnswer(int n)
{
    return "{\"code\":0,\"msg\":\"ok\",\"data\":{\"page\":" + QByteArray::number(n) + ",\"seal\":\""
        + QByteArray::number(quint64(n) * 2654435761u % 1000003u) + "\"}}";
}

// The body of the large download: this block over and over.
QByteArray bodyBlock()
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char('a' + (i * 7 + i / 4093) % 26);
    return block;
}

// The body of download number n: the block read from offset bodyOffset(n) on, round and round.
int bodyOffset(int n, int blockSize) { return int((qint64(n) * 104729 + 17) % blockSize); }

// Serves the large body to one connection at a time, from memory, in large writes, starting
// at the block's offset set for the next download.
class BodySender {
public:
    explicit BodySender(const QByteArray& block) : m_block(block + block), m_blockSize(block.size()) {}
    ~BodySender()
    {
        m_stop.store(true);
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port) + "/files/large.bin"; }
    // The next connection's body starts there.
    void setOffset(int offset) { m_offset.store(offset); }

private:
    void serve()
    {
        while (!m_stop.load()) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                                     + std::to_string(kDownloadBytes) + "\r\nConnection: close\r\n\r\n";
            bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            const int offset = m_offset.load();
            for (qint64 sent = 0; ok && sent < kDownloadBytes;) {
                const int at = int((offset + sent) % m_blockSize);
                const size_t size = size_t(std::min<qint64>(m_blockSize, kDownloadBytes - sent));
                const ssize_t n = ::send(fd, m_block.constData() + at, size, MSG_NOSIGNAL);
                ok = n > 0;
                sent += n;
            }
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
            }
            ::close(fd);
        }
    }

    const QByteArray m_block; // the block twice, so a block's length from any offset is one piece
    const int m_blockSize;
    std::atomic<int> m_offset{0};
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What went wrong over all rounds of a side.
struct Failures {
    int count = 0;
    std::string first;

    void add(const std::string& what)
    {
        if (count++ == 0)
            first = what;
    }
    std::string text(const char* side) const
    {
        return std::to_string(count) + " " + side + " failed, the first: " + first;
    }
};

double medianOf(std::vector<double>& values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One block of POSTs through the network manager: the median round trip in ms, or 0 when a
// request failed.
// The first difference between an answer and the one expected, empty when none.
std::string firstDifference(const QByteArray& got, const QByteArray& wanted)
{
    if (got == wanted)
        return std::string();
    int at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    return "differs from byte " + std::to_string(at) + " of " + std::to_string(wanted.size()) + " (got "
        + std::to_string(got.size()) + " bytes: \"" + got.mid(at, 24).toStdString() + "\")";
}

// What reached the server for POSTs first .. first + count - 1: empty when every body came
// whole, in order, to its own path; else the first difference. The record is cleared.
std::string checkReceived(HttpServer& server, int first, int count)
{
    const QList<VX::Test::RecordedRequest> received = server.requests();
    server.clearRequests();
    if (received.size() != count)
        return std::to_string(received.size()) + " requests reached the server, " + std::to_string(count) + " sent";
    for (int i = 0; i < count; ++i) {
        const VX::Test::RecordedRequest& r = received.at(i);
        if (r.method != "POST" || r.path != postPath(first + i))
            return "request " + std::to_string(first + i) + " reached the server as " + r.method.toStdString() + " "
                + r.path.toStdString();
        const std::string body = firstDifference(r.body, postBody(first + i));
        if (!body.empty())
            return "the body of request " + std::to_string(first + i) + " on the server " + body;
    }
    return std::string();
}

double managerPosts(HttpServer& server, int first, int count, Failures& failures)
{
    std::vector<double> latencies;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        VX::HttpRequest request;
        request.setUrl(server.url(QString::fromLatin1(postPath(n))));
        request.setDefaultHeaders();
        request.setBody(postBody(n));
        QElapsedTimer clock;
        clock.start();
        VX::HttpReply* reply = VX::GlobalNetworkManager::instance()->post(request);
        QEventLoop loop;
        QObject::connect(reply, &VX::HttpReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        latencies.push_back(clock.nsecsElapsed() / 1e6);
        const std::string wrong = firstDifference(reply->resp(), postAnswer(n));
        if (reply->curlError() != CURLE_OK || reply->httpError() != 200) {
            failures.add("curl " + std::to_string(reply->curlError()) + ", status " + std::to_string(reply->httpError()));
            failed = true;
        } else if (!wrong.empty()) {
            failures.add("the answer to request " + std::to_string(n) + " " + wrong);
            failed = true;
        }
        delete reply;
    }
    const std::string received = checkReceived(server, first, count);
    if (!received.empty()) {
        failures.add(received);
        failed = true;
    }
    return failed ? 0.0 : medianOf(latencies);
}

// Two thread hand-offs and nothing else: a call queued to a waiting thread, which queues one
// back to this thread's event loop; the median round trip of a block, in ms.
double handOffs(QObject* there, int count)
{
    std::vector<double> latencies;
    QObject here;
    for (int i = 0; i < count; ++i) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(there, [&here, &loop] {
            QMetaObject::invokeMethod(&here, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        loop.exec();
        latencies.push_back(clock.nsecsElapsed() / 1e6);
    }
    return medianOf(latencies);
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same block through plain libcurl easy handles on this thread.
double curlPosts(HttpServer& server, int first, int count, Failures& failures)
{
    std::vector<double> latencies;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        const QByteArray url = server.url(QString::fromLatin1(postPath(n))).toUtf8();
        const QByteArray body = postBody(n);
        QElapsedTimer clock;
        clock.start();
        CURL* easy = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Connection:close");
        headers = curl_slist_append(headers, "Content-Type:application/json");
        std::string received;
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        const CURLcode result = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        latencies.push_back(clock.nsecsElapsed() / 1e6);
        const std::string wrong = firstDifference(QByteArray::fromStdString(received), postAnswer(n));
        if (result != CURLE_OK || status != 200) {
            failures.add("curl " + std::to_string(result) + ", status " + std::to_string(status));
            failed = true;
        } else if (!wrong.empty()) {
            failures.add("the answer to request " + std::to_string(n) + " " + wrong);
            failed = true;
        }
    }
    const std::string received = checkReceived(server, first, count);
    if (!received.empty()) {
        failures.add(received);
        failed = true;
    }
    return failed ? 0.0 : medianOf(latencies);
}

void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Empty when the file holds the whole body sent from the block's offset, byte for byte, else
// the first difference.
std::string checkBody(const QString& path, const QByteArray& block, int offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "no file";
    const QByteArray twice = block + block;
    for (qint64 at = 0; at < kDownloadBytes; at += block.size()) {
        const int size = int(std::min<qint64>(block.size(), kDownloadBytes - at));
        const QByteArray got = file.read(size);
        const QByteArray wanted = QByteArray::fromRawData(twice.constData() + (offset + at) % block.size(), size);
        if (got != wanted) {
            qint64 first = 0;
            while (first < got.size() && got[int(first)] == wanted[int(first)])
                ++first;
            return "differs from byte " + std::to_string(at + first) + " of " + std::to_string(kDownloadBytes)
                + (got.size() < size ? " (the file ends there)" : "");
        }
    }
    if (!file.atEnd())
        return std::to_string(file.size()) + " bytes, " + std::to_string(kDownloadBytes) + " sent";
    return std::string();
}

// The download through the client's download queue; seconds, or 0 when it failed.
double managerDownload(const QString& url, const QString& path, Failures& failures)
{
    QElapsedTimer clock;
    clock.start();
    const QSharedPointer<VX::DownloadTask> task = VX::GlobalDownloadManager::instance()->download(url, path);
    if (!task) {
        failures.add("no task");
        return 0;
    }
    QEventLoop loop;
    bool done = false;
    std::string failure = "no end within 120 s";
    QObject::connect(task.data(), &VX::DownloadTask::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(task.data(), &VX::DownloadTask::taskNetError, &loop, [&](const QString&, int code, const QString&) {
        failure = "error " + std::to_string(code);
        loop.quit();
    });
    QObject::connect(task.data(), &VX::DownloadTask::stopped, &loop, [&] {
        failure = "stopped";
        loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!done) {
        failures.add(failure);
        return 0;
    }
    return seconds;
}

// The same download through a plain libcurl easy handle into a temporary file, renamed once
// whole; seconds, or 0 when it failed.
double curlDownload(const QByteArray& url, const QString& path, Failures& failures)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".part"));
    FILE* file = std::fopen(temporary.constData(), "wb");
    if (!file) {
        failures.add("file not opened");
        return 0;
    }
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The size the client's queue reads a file's body in.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kDownloadBufferBytes);
    const CURLcode result = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    const bool closed = std::fclose(file) == 0;
    const bool moved = closed && std::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (result != CURLE_OK || status != 200 || !moved) {
        failures.add("curl " + std::to_string(result) + ", status " + std::to_string(status));
        return 0;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    VX::setLogMinLevel(VX::LOG_LEVEL_CRITICAL);

    HttpServer server;
    const QByteArray block = bodyBlock();
    BodySender sender(block);
    if (!server.start() || !sender.start()) {
        std::fprintf(stderr, "loopback server did not start\n");
        return 1;
    }
    for (int n = 0; n < kPostsPlanned; ++n)
        server.setReply(postPath(n), HttpScript::text(200, postAnswer(n)));

    VX::GlobalNetworkManager::instance()->startThread();
    curl_global_init(CURL_GLOBAL_ALL);
    BenchGoal::Verdicts goals("bench_http");

    Failures ourPosts;
    Failures plainPosts;
    // Not counted: connections, handles and caches warm. Each side sends the same requests.
    managerPosts(server, 0, 2 * kPostsPerRound, ourPosts);
    curlPosts(server, 0, 2 * kPostsPerRound, plainPosts);
    int ourNext = 2 * kPostsPerRound;
    int plainNext = 2 * kPostsPerRound;
    const BenchRounds::Rounds posts = BenchRounds::alternate(
        kPostRounds,
        [&] {
            ourNext += kPostsPerRound;
            return managerPosts(server, ourNext - kPostsPerRound, kPostsPerRound, ourPosts);
        },
        [&] {
            plainNext += kPostsPerRound;
            return curlPosts(server, plainNext - kPostsPerRound, kPostsPerRound, plainPosts);
        });
    // The two hand-offs alone, on a thread that waits in its event loop.
    QThread other;
    other.start();
    QObject there;
    there.moveToThread(&other);
    std::vector<double> handOffMs;
    for (int round = 0; round < kPostRounds; ++round)
        handOffMs.push_back(handOffs(&there, kPostsPerRound));
    other.quit();
    other.wait();
    std::printf("small POSTs: %d rounds of %d a side, %d cores\n", kPostRounds, kPostsPerRound,
                QThread::idealThreadCount());
    BenchRounds::report("  round trip (median of a round)", "network manager", "plain libcurl", "ms", posts);
    std::printf("  reference: two thread hand-offs alone (a queued call there and one back) %.3f ms (median of the "
                "rounds, %.3f-%.3f)\n",
                BenchRounds::median(handOffMs), BenchRounds::quantile(handOffMs, 0), BenchRounds::quantile(handOffMs, 1));
    const char* roundTrip = "small requests, round trip / libcurl";
    if (ourPosts.count > 0 || plainPosts.count > 0)
        goals.none(roundTrip, ourPosts.count > 0 ? ourPosts.text("POSTs of the network manager")
                                                 : plainPosts.text("POSTs of libcurl"));
    else if (!posts.enough())
        goals.none(roundTrip, BenchRounds::verdict(posts, false));
    else
        goals.atMost(roundTrip, posts.ratio(), kRoundTripGoal, "x");

    QTemporaryDir folder;
    const QString ourPath = folder.filePath(QStringLiteral("ours.bin"));
    const QString plainPath = folder.filePath(QStringLiteral("plain.bin"));
    Failures ourDownloads;
    Failures plainDownloads;
    qint64 ourPeak = 0;
    qint64 plainPeak = 0;
    // The CPU the caller's (the GUI) thread spends on each of our downloads.
    std::vector<double> ourCallerCpu;
    const qint64 before = peakMemoryKb();
    // A round's figure is its seconds; the file is checked (not timed) and removed. Both
    // downloads of a round get the same body, another one each round.
    int ourDownload = 0;
    int plainDownload = 0;
    const auto ours = [&]() -> double {
        const int offset = bodyOffset(ourDownload++, block.size());
        sender.setOffset(offset);
        resetPeakMemory();
        const double cpu = threadCpuSeconds();
        const double seconds = managerDownload(QString::fromLatin1(sender.url()), ourPath, ourDownloads);
        ourCallerCpu.push_back(threadCpuSeconds() - cpu);
        ourPeak = std::max(ourPeak, peakMemoryKb());
        const std::string wrong = seconds > 0 ? checkBody(ourPath, block, offset) : std::string();
        if (!wrong.empty())
            ourDownloads.add("the file: " + wrong);
        QFile::remove(ourPath);
        return wrong.empty() ? seconds : 0.0;
    };
    const auto plain = [&]() -> double {
        const int offset = bodyOffset(plainDownload++, block.size());
        sender.setOffset(offset);
        resetPeakMemory();
        const double seconds = curlDownload(sender.url(), plainPath, plainDownloads);
        plainPeak = std::max(plainPeak, peakMemoryKb());
        const std::string wrong = seconds > 0 ? checkBody(plainPath, block, offset) : std::string();
        if (!wrong.empty())
            plainDownloads.add("the file: " + wrong);
        QFile::remove(plainPath);
        return wrong.empty() ? seconds : 0.0;
    };
    // The time of libcurl's over ours: ours' throughput over libcurl's.
    const BenchRounds::Rounds downloads = BenchRounds::alternate(kDownloadRounds, plain, ours);
    std::printf("200 MB download into a file: %d rounds a side\n", kDownloadRounds);
    if (!downloads.ratios.empty()) {
        const double mb = kDownloadBytes / 1048576.0;
        std::printf("  download queue: %7.1f MB/s (median, %.1f-%.1f), peak RSS %lld KiB (before %lld KiB)\n",
                    mb / BenchRounds::median(downloads.second), mb / BenchRounds::quantile(downloads.second, 1),
                    mb / BenchRounds::quantile(downloads.second, 0), ourPeak, before);
        std::printf("  plain libcurl:  %7.1f MB/s (median, %.1f-%.1f), peak RSS %lld KiB\n",
                    mb / BenchRounds::median(downloads.first), mb / BenchRounds::quantile(downloads.first, 1),
                    mb / BenchRounds::quantile(downloads.first, 0), plainPeak);
        std::printf("  the caller's thread: %.1f ms of CPU a download (median), the download %.1f ms\n",
                    BenchRounds::median(ourCallerCpu) * 1000, BenchRounds::median(downloads.second) * 1000);
    }
    BenchRounds::report("  throughput, download queue / libcurl", "libcurl time", "queue time", "s", downloads);
    const char* download = "200 MB download, throughput / libcurl";
    if (ourDownloads.count > 0 || plainDownloads.count > 0)
        goals.none(download, ourDownloads.count > 0 ? ourDownloads.text("downloads of the queue")
                                                    : plainDownloads.text("downloads of libcurl"));
    else if (!downloads.enough())
        goals.none(download, BenchRounds::verdict(downloads, false));
    else
        goals.atLeast(download, downloads.ratio(), kDownloadGoal, "x");

    curl_global_cleanup();
    VX::GlobalNetworkManager::instance()->exitThread();
    server.stop();
    return goals.finish();
}
