// Throughput of the log front end plus the log writer from four threads, and the time a
// caller spends per line; spdlog's asynchronous logger on the same lines for reference.
#include "base/log.h"
#include "base/logfront.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef VX_BENCH_WITH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

const int kThreads = 4;
const int kLinesPerThread = 100000;

VX::Log* g_log = nullptr;

void sink(int level, const char* line)
{
    g_log->LogMsg(static_cast<VX::LogLevel>(level > 3 ? 3 : level), QString::fromUtf8(line));
}

struct Result {
    double seconds = 0;
    double linesPerSecond = 0;
    double meanCallNs = 0;
    double p99CallNs = 0;
};

// Runs `body(thread, i)` kThreads x kLinesPerThread times; `finish` must return once
// every line is on disk.
template <typename Body, typename Finish>
Result run(Body body, Finish finish)
{
    std::vector<std::vector<double>> samples(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    QElapsedTimer total;
    total.start();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t, &body, &samples] {
            auto& mine = samples[size_t(t)];
            mine.reserve(kLinesPerThread / 16 + 1);
            for (int i = 0; i < kLinesPerThread; ++i) {
                if (i % 16 == 0) {
                    const auto start = std::chrono::steady_clock::now();
                    body(t, i);
                    mine.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count()));
                } else {
                    body(t, i);
                }
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    finish();
    Result result;
    result.seconds = total.nsecsElapsed() / 1e9;
    result.linesPerSecond = kThreads * double(kLinesPerThread) / result.seconds;
    std::vector<double> all;
    for (const auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    double sum = 0;
    for (double v : all)
        sum += v;
    result.meanCallNs = sum / double(all.size());
    result.p99CallNs = all[size_t(double(all.size()) * 0.99)];
    return result;
}

void print(const char* name, const Result& r)
{
    std::printf("%-28s %10.0f lines/s  %7.3f s  caller mean %7.0f ns  p99 %7.0f ns\n", name, r.linesPerSecond,
                r.seconds, r.meanCallNs, r.p99CallNs);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("bench_logwriter"));

    auto log = std::make_unique<VX::Log>();
    g_log = log.get();
    log->SetFilePrefix(QStringLiteral("Bench"));
    log->SetLogFolder(dir.path() + QStringLiteral("/log"));
    log->SetUploaderPath(dir.path() + QStringLiteral("/none"));
    log->Init();
    VX::setLogFlags(61);
    VX::setLogSink(&sink);
    const Result ours = run(
        [](int t, int i) { VXLOG_INFO("bench line", t, i); },
        [&log] { log->Stop(); });
    VX::setLogSink(nullptr);
    print("front end + log writer", ours);

#ifdef VX_BENCH_WITH_SPDLOG
    // The same text our front end hands the writer, through spdlog's async file logger.
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench", (dir.path() + "/spdlog.txt").toStdString());
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e[%l]:%v", spdlog::pattern_time_type::local);
    const std::string file = __FILE__;
    const Result theirs = run(
        [&logger, &file](int t, int i) {
            logger->info("[F:{}]  [LN:{}]  [LV:LOG_LEVEL_INFO]  [FUN:{}]  [TID:{}]  [C:bench line:t={},i={}]", file,
                         __LINE__, "main", reinterpret_cast<quintptr>(QThread::currentThreadId()), t, i);
        },
        [&logger] {
            logger->flush();
            spdlog::shutdown();
        });
    print("spdlog async (same lines)", theirs);
    std::printf("ratio (ours / spdlog): throughput %.2f, caller mean time %.2f\n",
                ours.linesPerSecond / theirs.linesPerSecond, ours.meanCallNs / theirs.meanCallNs);
#else
    std::printf("spdlog not installed: no reference figure\n");
#endif
    return 0;
}
