// Small POSTs and one large download through the network manager, beside plain libcurl
// easy handles on the same loopback server in the same run. The POSTs alternate in blocks
// between the two, so that a change in the machine's load weighs on both alike.

#include "../goal.h"

#include "httpserver.h"

#include "base/logfront.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

constexpr int kBlocks = 10;
constexpr int kPostsPerBlock = 100;
constexpr qint64 kDownloadBytes = 200LL * 1024 * 1024;
const QByteArray kBody = "{\"course_id\":\"c-123\",\"page\":1,\"size\":20}";

// Latencies and the time they took, over every block.
struct Series {
    std::vector<double> latencies;
    qint64 totalNs = 0;

    double perSecond() const { return latencies.size() / (double(totalNs) / 1e9); }
    double medianMs() const
    {
        std::vector<double> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

void managerPosts(const QString& url, int count, Series& series)
{
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < count; ++i) {
        VX::HttpRequest request;
        request.setUrl(url);
        request.setDefaultHeaders();
        request.setBody(kBody);
        QElapsedTimer clock;
        clock.start();
        VX::HttpReply* reply = VX::GlobalNetworkManager::instance()->post(request);
        QEventLoop loop;
        QObject::connect(reply, &VX::HttpReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        series.latencies.push_back(clock.nsecsElapsed() / 1e6);
        if (reply->hasError())
            std::fprintf(stderr, "post failed: %d %d\n", reply->curlError(), reply->httpError());
        delete reply;
    }
    series.totalNs += total.nsecsElapsed();
}

size_t discard(char*, size_t size, size_t count, void* user)
{
    *static_cast<qint64*>(user) += qint64(size * count);
    return size * count;
}

void curlPosts(const QByteArray& url, int count, Series& series)
{
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        CURL* easy = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Connection:close");
        headers = curl_slist_append(headers, "Content-Type:application/json");
        qint64 received = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(kBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        if (curl_easy_perform(easy) != CURLE_OK)
            std::fprintf(stderr, "plain post failed\n");
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        series.latencies.push_back(clock.nsecsElapsed() / 1e6);
    }
    series.totalNs += total.nsecsElapsed();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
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

double managerDownload(const QString& url, qint64* received)
{
    VX::HttpRequest request;
    request.setUrl(url);
    QElapsedTimer clock;
    clock.start();
    VX::HttpProgressReply* reply = VX::GlobalNetworkManager::instance()->getWithProgress(request);
    QObject::connect(reply, &VX::HttpReply::modify, reply, [received](const QByteArray& chunk) { *received += chunk.size(); });
    QEventLoop loop;
    QObject::connect(reply, &VX::HttpReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    delete reply;
    return seconds;
}

double curlDownload(const QByteArray& url, qint64* received)
{
    QElapsedTimer clock;
    clock.start();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, received);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return clock.nsecsElapsed() / 1e9;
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
    if (!server.start()) {
        std::fprintf(stderr, "loopback server did not start\n");
        return 1;
    }
    server.setReply("/api/small", HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\"}"));
    HttpScript large;
    large.generatedSize = kDownloadBytes;
    server.setReply("/files/large.bin", large);

    VX::GlobalNetworkManager::instance()->startThread();
    curl_global_init(CURL_GLOBAL_ALL);

    const QString small = server.url(QStringLiteral("/api/small"));
    const QString loadBefore = loadAverage();
    Series warmUp;
    managerPosts(small, 2 * kPostsPerBlock, warmUp);
    curlPosts(small.toUtf8(), 2 * kPostsPerBlock, warmUp);
    Series manager;
    Series plain;
    for (int block = 0; block < kBlocks; ++block) {
        managerPosts(small, kPostsPerBlock, manager);
        curlPosts(small.toUtf8(), kPostsPerBlock, plain);
    }
    std::printf("small POSTs x%d each, in %d alternating blocks, %d cores, load %s -> %s\n", kBlocks * kPostsPerBlock,
                kBlocks, QThread::idealThreadCount(), qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("  network manager: %8.0f req/s, median %.3f ms\n", manager.perSecond(), manager.medianMs());
    std::printf("  plain libcurl:   %8.0f req/s, median %.3f ms\n", plain.perSecond(), plain.medianMs());
    std::printf("  ratio (manager / plain): %.2f req/s, %.2f median\n", manager.perSecond() / plain.perSecond(),
                manager.medianMs() / plain.medianMs());

    const QString largeUrl = server.url(QStringLiteral("/files/large.bin"));
    qint64 managerBytes = 0;
    resetPeakMemory();
    const qint64 before = peakMemoryKb();
    const double managerSeconds = managerDownload(largeUrl, &managerBytes);
    const qint64 managerPeak = peakMemoryKb();
    qint64 plainBytes = 0;
    resetPeakMemory();
    const double plainSeconds = curlDownload(largeUrl.toUtf8(), &plainBytes);
    const qint64 plainPeak = peakMemoryKb();
    std::printf("200 MB download\n");
    std::printf("  network manager: %7.1f MB/s, %lld bytes, peak RSS %lld KiB (before %lld KiB)\n",
                managerBytes / managerSeconds / 1048576.0, managerBytes, managerPeak, before);
    std::printf("  plain libcurl:   %7.1f MB/s, %lld bytes, peak RSS %lld KiB\n", plainBytes / plainSeconds / 1048576.0,
                plainBytes, plainPeak);
    std::printf("  ratio (manager / plain throughput): %.2f\n", (managerBytes / managerSeconds) / (plainBytes / plainSeconds));

    curl_global_cleanup();
    VX::GlobalNetworkManager::instance()->exitThread();
    server.stop();
    BenchGoal::Verdicts goals("bench_http");
    goals.atMost("small requests, round trip median / libcurl", manager.medianMs() / plain.medianMs(), 1.5, "x");
    if (managerBytes == kDownloadBytes && plainBytes == kDownloadBytes)
        goals.atLeast("200 MB download, throughput / libcurl",
                      (managerBytes / managerSeconds) / (plainBytes / plainSeconds), 0.95, "x");
    else
        goals.none("200 MB download, throughput / libcurl", "a download ended short");
    return goals.finish();
}
