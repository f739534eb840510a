// Throughput of the log front end plus the log writer from four threads, and the time a
// caller spends per line, beside spdlog's asynchronous logger on the same lines: both live
// in this process and run alternately in short rounds; a round ends when its last line is in
// the file. Every line of a round must then be in the file, on both sides, and each line's
// text (its level and its content fields, what the two loggers are given alike) the same as
// spdlog wrote for the same call in its first round; else no figure is given, and the first
// line that differs is named.
#include "../goal.h"

#include "../rounds.h"

#include "base/log.h"
#include "base/logfront.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef VX_BENCH_WITH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

const int kThreads = 4;
const int kLinesPerThread = 5000;
const int kRounds = 40;

VX::Log* g_log = nullptr;

void sink(int level, const char* line)
{
    g_log->LogMsg(static_cast<VX::LogLevel>(level > 3 ? 3 : level), QString::fromUtf8(line));
}

struct Result {
    double seconds = 0;
    double meanCallNs = 0;
};

// Waits until `marker` is among the last bytes of the file at `path`.
bool waitForTail(const QString& path, const QByteArray& marker)
{
    QFile file(path);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (file.isOpen() || file.open(QIODevice::ReadOnly)) {
            const qint64 size = file.size();
            file.seek(std::max<qint64>(0, size - 1024));
            if (file.read(1024).contains(marker))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// Lines holding `text` in the file at `path` from byte `from` on.
long countLines(const QString& path, qint64 from, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < from || !file.seek(from))
        return -1;
    return long(file.readAll().count(text));
}

// The text of a line both loggers are given alike: its level field and everything from its
// content field on; the time, source line, function and thread fields differ by nature, and so
// does the line's end (ours ends in CR LF, spdlog's in LF).
QByteArray comparedText(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    const int level = line.indexOf("[LV:");
    const int content = line.indexOf("[C:");
    if (level < 0 || content < 0)
        return "(no level or content field) " + line;
    const int levelEnd = line.indexOf(']', level);
    return line.mid(level, levelEnd < 0 ? -1 : levelEnd + 1 - level) + " " + line.mid(content);
}

// The compared texts of the round's lines in the file at `path` from byte `from` on, the
// round's end marker left out, sorted (the threads' lines interleave); false when unreadable.
bool roundTexts(const QString& path, qint64 from, std::vector<QByteArray>* texts)
{
    texts->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < from || !file.seek(from))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty() && !line.contains("bench round end"))
            texts->push_back(comparedText(line));
    }
    std::sort(texts->begin(), texts->end());
    return true;
}

// The lines a round lost or wrote otherwise than spdlog, over all rounds of a side.
struct Lost {
    int rounds = 0;
    long lines = 0;
    std::string first;

    // A round that wrote `found` of its lines; true when none was lost.
    bool check(long found)
    {
        const long expected = long(kThreads) * kLinesPerThread;
        if (found == expected)
            return true;
        ++rounds;
        lines += found < 0 ? expected : std::abs(expected - found);
        std::printf("  a round has %ld of its %ld lines in the file\n", found, expected);
        return false;
    }
    // A round whose lines' texts (sorted) are to be `reference`'s; true when they are. A round
    // already counted as short (`counted` false) only gives its first difference.
    bool compare(const std::vector<QByteArray>& texts, const std::vector<QByteArray>& reference, bool counted = true)
    {
        size_t at = 0;
        while (at < texts.size() && at < reference.size() && texts[at] == reference[at])
            ++at;
        if (at == texts.size() && at == reference.size())
            return true;
        if (counted) {
            ++rounds;
            ++lines;
        }
        if (first.empty())
            first = at < texts.size() && at < reference.size()
                ? "\"" + texts[at].toStdString() + "\" where spdlog wrote \"" + reference[at].toStdString() + "\""
                : std::to_string(texts.size()) + " lines where spdlog wrote " + std::to_string(reference.size());
        std::printf("  a round's lines differ from spdlog's: %s\n", first.c_str());
        return false;
    }
    std::string text() const
    {
        return std::to_string(lines) + " lines wrong in " + std::to_string(rounds) + " rounds"
            + (first.empty() ? "" : ", the first: " + first);
    }
};

// Runs `body(thread, i)` kThreads x kLinesPerThread times, then `finish`, which returns once
// every line is in the file.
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
    Result result;
    if (!finish())
        return result;
    result.seconds = total.nsecsElapsed() / 1e9;
    double sum = 0;
    size_t count = 0;
    for (const auto& s : samples) {
        for (double v : s)
            sum += v;
        count += s.size();
    }
    result.meanCallNs = sum / double(count);
    return result;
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
    const QString logFolder = dir.path() + QStringLiteral("/log");
    log->SetLogFolder(logFolder);
    log->SetUploaderPath(dir.path() + QStringLiteral("/none"));
    log->Init();
    VX::setLogFlags(61);
    VX::setLogSink(&sink);
    QString logFile;
    for (const QFileInfo& info : QDir(logFolder).entryInfoList(QDir::Files, QDir::Time))
        if (info.fileName().startsWith(QLatin1String("Bench"))) {
            logFile = info.filePath();
            break;
        }
    if (logFile.isEmpty()) {
        std::printf("the log writer opened no file\n");
        return 1;
    }
    int round = 0;
    std::vector<double> ourCalls;
    Lost ourLost;
    // The texts of spdlog's lines in its first round, what every round of both sides must hold.
    std::vector<QByteArray> reference;
    std::vector<QByteArray> texts;
    const auto ours = [&]() -> double {
        const QByteArray marker = "bench round end " + QByteArray::number(++round);
        const qint64 from = QFileInfo(logFile).size();
        const Result r = run([](int t, int i) { VXLOG_INFO("bench line", t, i); },
                             [&] {
                                 VXLOG_INFO(marker.constData());
                                 return waitForTail(logFile, marker);
                             });
        // Counted and compared after the clock stopped.
        const bool counted = ourLost.check(countLines(logFile, from, "bench line"));
        if (!reference.empty() && (!roundTexts(logFile, from, &texts) || !ourLost.compare(texts, reference, counted)))
            return 0;
        if (!counted)
            return 0;
        if (r.seconds > 0)
            ourCalls.push_back(r.meanCallNs);
        return r.seconds * 1000;
    };

    BenchGoal::Verdicts goals("bench_logwriter");
#ifdef VX_BENCH_WITH_SPDLOG
    // The same text our front end hands the writer, through spdlog's async file logger.
    spdlog::init_thread_pool(8192, 1);
    const QString theirFile = dir.path() + QStringLiteral("/spdlog.txt");
    auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench", theirFile.toStdString());
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e[%l]:%v", spdlog::pattern_time_type::local);
    const std::string file = __FILE__;
    std::vector<double> theirCalls;
    Lost theirLost;
    const auto theirs = [&]() -> double {
        const QByteArray marker = "bench round end " + QByteArray::number(++round);
        const qint64 from = QFileInfo(theirFile).size();
        const Result r = run(
            [&logger, &file](int t, int i) {
                logger->info("[F:{}]  [LN:{}]  [LV:LOG_LEVEL_INFO]  [FUN:{}]  [TID:{}]  [C:bench line:t={},i={}]",
                             file, __LINE__, "main", reinterpret_cast<quintptr>(QThread::currentThreadId()), t, i);
            },
            [&] {
                logger->info(marker.constData());
                logger->flush();
                return waitForTail(theirFile, marker);
            });
        const bool counted = theirLost.check(countLines(theirFile, from, "bench line"));
        if (!counted)
            return 0;
        if (reference.empty())
            roundTexts(theirFile, from, &reference);
        else if (!roundTexts(theirFile, from, &texts) || !theirLost.compare(texts, reference))
            return 0;
        if (r.seconds > 0)
            theirCalls.push_back(r.meanCallNs);
        return r.seconds * 1000;
    };
    // One round of each first, not counted: files opened, threads and caches warm; spdlog's
    // lines of it are the texts every round is held to.
    theirs();
    ours();
    ourCalls.clear();
    theirCalls.clear();
    ourLost = Lost();
    theirLost = Lost();
    std::printf("%d threads x %d lines a round, %d rounds alternating\n", kThreads, kLinesPerThread, kRounds);
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kRounds, ours, theirs);
    BenchRounds::report("time for a round's lines to reach the file", "ours", "spdlog", "ms", rounds);
    const double lines = double(kThreads) * kLinesPerThread;
    std::printf("  throughput: ours %.0f lines/s, spdlog %.0f lines/s (medians)\n",
                lines / BenchRounds::median(rounds.first) * 1000, lines / BenchRounds::median(rounds.second) * 1000);
    std::vector<double> callRatios;
    for (size_t i = 0; i < std::min(ourCalls.size(), theirCalls.size()); ++i)
        callRatios.push_back(ourCalls[i] / theirCalls[i]);
    std::printf("  caller mean time per line: ours %.0f ns, spdlog %.0f ns; per-round ratio median %.2f (min-max "
                "%.2f-%.2f)\n",
                BenchRounds::median(ourCalls), BenchRounds::median(theirCalls), BenchRounds::median(callRatios),
                BenchRounds::quantile(callRatios, 0), BenchRounds::quantile(callRatios, 1));
    spdlog::shutdown();
    const char* goal = "lines to the file, time / spdlog's async logger";
    if (reference.size() != size_t(kThreads) * kLinesPerThread)
        goals.none(goal, "spdlog's first round wrote " + std::to_string(reference.size()) + " lines");
    else if (ourLost.rounds > 0)
        goals.none(goal, "our log writer: " + ourLost.text());
    else if (theirLost.rounds > 0)
        goals.none(goal, "spdlog: " + theirLost.text());
    else if (rounds.enough())
        goals.below(goal, rounds.ratio(), 1.0, "x");
    else
        goals.none(goal, BenchRounds::verdict(rounds, false));
#else
    ours();
    ourCalls.clear();
    ourLost = Lost();
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i)
        times.push_back(ours());
    std::printf("front end + log writer: %.3f ms a round of %d lines (median of %d), caller mean %.0f ns\n",
                BenchRounds::median(times), kThreads * kLinesPerThread, kRounds, BenchRounds::median(ourCalls));
    std::printf("spdlog not installed: no reference figure\n");
    goals.none("lines to the file, time / spdlog's async logger", "spdlog not installed");
#endif
    VX::setLogSink(nullptr);
    log->Stop();
    return goals.finish();
}
