// The shape recogniser on strokes it was not trained on (the generator with its own seed).
// Part one, per kind: the result type the engine should give, the share it gives, and its
// commonest wrong answer; beside it the engine without a model. Part two, per network kind: the
// class the network should give, the share it gives, its commonest wrong class (-1: no score
// above one half). Part three: time per recognition (median and 99th percentile) of short
// strokes and of strokes 5000 units long, the engine with its model beside the engine without.
// Part four: the same, from a painter path through the client's host and the loaded plug-in
// (its sampling every 2 units included), the plug-in's folder with the model beside a folder
// holding only the library.

#include "../goal.h"

#include "figurelens/recognizerengine.h"
#include "figurelens/shapeclassifier.h"
#include "figurelens/strokeanalyzer.h"
#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"
#include "tools/shapegen/shapegenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainterPath>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using VX::Plugin::RecognizeResult;
using VX::Plugin::RecognizerEngine;
using VX::Plugin::StrokeInput;
using VX::ShapeGen::StrokeKind;

constexpr uint64_t kHeldOutSeed = 404;
constexpr int kPerKind = 400;
constexpr int kTimedStrokes = 200;
constexpr int kTimedRounds = 5;

// The engine's diagnostics (a model-less engine says so for every closed stroke) would drown
// the tables: standard output goes to /dev/null while it runs.
template <typename Action>
auto quietly(Action action)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* sink = std::fopen("/dev/null", "w");
    dup2(fileno(sink), STDOUT_FILENO);
    auto result = action();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(sink);
    return result;
}

struct Tally {
    int right = 0;
    int total = 0;
    std::map<int, int> wrong;

    void add(int expected, int got)
    {
        ++total;
        if (got == expected)
            ++right;
        else
            ++wrong[got];
    }
    double share() const { return total ? 100.0 * right / total : 0; }
    std::string commonestWrong() const
    {
        if (wrong.empty())
            return "-";
        const auto it = std::max_element(wrong.begin(), wrong.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
        char text[64];
        std::snprintf(text, sizeof text, "%d (%.1f%%)", it->first, 100.0 * it->second / total);
        return text;
    }
};

int typeOf(RecognizerEngine& engine, const StrokeInput& stroke)
{
    RecognizeResult result;
    engine.recognize(stroke, result);
    return result.type;
}

// The stroke's polyline scaled to the given length and sampled again every 2 units.
StrokeInput rescaled(const StrokeInput& stroke, double length)
{
    double current = 0;
    for (size_t i = 1; i < stroke.points.size(); ++i)
        current += std::hypot(stroke.points[i].x - stroke.points[i - 1].x, stroke.points[i].y - stroke.points[i - 1].y);
    const double factor = length / current;
    StrokeInput out;
    out.width = stroke.width * factor;
    out.height = stroke.height * factor;
    double travelled = 0;
    double next = 0;
    for (size_t i = 1; i < stroke.points.size(); ++i) {
        const VX::Plugin::PointD a{stroke.points[i - 1].x * factor, stroke.points[i - 1].y * factor};
        const VX::Plugin::PointD b{stroke.points[i].x * factor, stroke.points[i].y * factor};
        const double side = std::hypot(b.x - a.x, b.y - a.y);
        while (side > 0 && next < travelled + side) {
            const double t = (next - travelled) / side;
            out.points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            next += 2;
        }
        travelled += side;
    }
    return out;
}

struct Latency {
    double median;
    double p99;
};

Latency timeRecognitions(RecognizerEngine& engine, const std::vector<StrokeInput>& strokes)
{
    std::vector<double> micros;
    quietly([&] {
        for (int round = 0; round < kTimedRounds; ++round) {
            for (const StrokeInput& stroke : strokes) {
                RecognizeResult result;
                const auto start = std::chrono::steady_clock::now();
                engine.recognize(stroke, result);
                const auto end = std::chrono::steady_clock::now();
                micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            }
        }
        return 0;
    });
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

QPainterPath pathOf(const StrokeInput& stroke, const QPointF& at)
{
    QPainterPath path(at + QPointF(stroke.points.front().x, stroke.points.front().y));
    for (size_t i = 1; i < stroke.points.size(); ++i)
        path.lineTo(at + QPointF(stroke.points[i].x, stroke.points[i].y));
    return path;
}

// Through the host, with the plug-in loaded from the folder: a fresh load per set, as a board
// that enables recognition makes one.
Latency timeThroughHost(const QString& folder, const std::vector<QPainterPath>& paths, int* recognised)
{
    VX::RecognizerPlugin::setProgramFolder(folder);
    std::vector<double> micros;
    *recognised = 0;
    quietly([&] {
        VX::StrokeRecognizer host;
        for (int round = 0; round < kTimedRounds; ++round) {
            for (const QPainterPath& path : paths) {
                const auto start = std::chrono::steady_clock::now();
                const VX::RecognizedShape shape = host.recognize(path);
                const auto end = std::chrono::steady_clock::now();
                micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
                if (round == 0 && shape.type != -1)
                    ++*recognised;
            }
        }
        return 0;
    });
    VX::RecognizerPlugin::setProgramFolder(QString());
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

} // namespace

int main()
{
    RecognizerEngine withModel;
    RecognizerEngine geometryOnly;
    const bool loaded = quietly([&] { return withModel.init(VX_FIGURELENS_MODEL_DIR); });
    quietly([&] { return geometryOnly.init("/nonexistent"); });
    if (!loaded) {
        std::fprintf(stderr, "bench_figurelens: no model in %s\n", VX_FIGURELENS_MODEL_DIR);
        return 1;
    }

    VX::ShapeGen::ShapeGenerator generator(kHeldOutSeed);
    std::map<StrokeKind, std::vector<StrokeInput>> strokes;
    for (int n = 0; n < kPerKind; ++n) {
        for (StrokeKind kind : VX::ShapeGen::kAllKinds)
            strokes[kind].push_back(generator.make(kind));
    }

    std::printf("Held-out set: seed %llu, %d strokes per kind\n\n", static_cast<unsigned long long>(kHeldOutSeed),
                kPerKind);
    std::printf("Engine with model (geometry only beside it)\n");
    std::printf("%-14s %8s %9s %18s %14s\n", "kind", "expected", "right", "commonest wrong", "geometry only");
    Tally engineTotal, geometryTotal;
    for (StrokeKind kind : VX::ShapeGen::kAllKinds) {
        const int expected = VX::ShapeGen::expectedTypeOf(kind);
        Tally engine, geometry;
        quietly([&] {
            for (const StrokeInput& stroke : strokes[kind]) {
                engine.add(expected, typeOf(withModel, stroke));
                geometry.add(expected, typeOf(geometryOnly, stroke));
            }
            return 0;
        });
        engineTotal.right += engine.right;
        engineTotal.total += engine.total;
        geometryTotal.right += geometry.right;
        geometryTotal.total += geometry.total;
        std::printf("%-14s %8d %8.1f%% %18s %13.1f%%\n", VX::ShapeGen::kindName(kind), expected, engine.share(),
                    engine.commonestWrong().c_str(), geometry.share());
    }
    std::printf("%-14s %8s %8.1f%% %18s %13.1f%%\n\n", "all", "", engineTotal.share(), "", geometryTotal.share());

    std::printf("Network alone\n");
    std::printf("%-14s %8s %9s %18s\n", "kind", "class", "right", "commonest wrong");
    VX::Plugin::ShapeClassifier classifier;
    quietly([&] { return classifier.init(VX_FIGURELENS_MODEL_DIR); });
    VX::Plugin::StrokeAnalyzer analyzer;
    Tally networkTotal;
    for (StrokeKind kind : VX::ShapeGen::kNetworkKinds) {
        const int expected = VX::ShapeGen::networkClassOf(kind);
        Tally network;
        for (const StrokeInput& stroke : strokes[kind]) {
            VX::Plugin::IntegerStroke integer;
            if (!VX::Plugin::toIntegerStroke(stroke, integer)) {
                network.add(expected, -2);
                continue;
            }
            analyzer.preClassify(integer);
            network.add(expected, classifier.networkClass(analyzer.image()));
        }
        networkTotal.right += network.right;
        networkTotal.total += network.total;
        std::printf("%-14s %8d %8.1f%% %18s\n", VX::ShapeGen::kindName(kind), expected, network.share(),
                    network.commonestWrong().c_str());
    }
    std::printf("%-14s %8s %8.1f%%\n\n", "all", "", networkTotal.share());

    // Closed kinds and lines alike, as they come.
    std::vector<StrokeInput> shortStrokes, longStrokes;
    for (int i = 0; i < kTimedStrokes; ++i) {
        const StrokeKind kind = VX::ShapeGen::kAllKinds[size_t(i) % std::size(VX::ShapeGen::kAllKinds)];
        const StrokeInput& stroke = strokes[kind][size_t(i) / std::size(VX::ShapeGen::kAllKinds)];
        shortStrokes.push_back(rescaled(stroke, 120));
        longStrokes.push_back(rescaled(stroke, 4999));
    }
    std::printf("Latency per recognition, %d strokes x %d rounds, microseconds\n", kTimedStrokes, kTimedRounds);
    std::printf("%-22s %8s %10s %10s\n", "strokes", "points", "median", "p99");
    const auto row = [](const char* name, const std::vector<StrokeInput>& set, RecognizerEngine& engine) {
        const Latency latency = timeRecognitions(engine, set);
        std::printf("%-22s %8zu %10.1f %10.1f\n", name, set.front().points.size(), latency.median, latency.p99);
    };
    row("120 units, model", shortStrokes, withModel);
    row("120 units, geometry", shortStrokes, geometryOnly);
    row("5000 units, model", longStrokes, withModel);
    row("5000 units, geometry", longStrokes, geometryOnly);

    // The plug-in alone in a folder of its own: its engine finds no model.
    QTemporaryDir bare;
    const QString library = QStringLiteral(VX_FIGURELENS_SO);
    if (!bare.isValid() || !QFile::link(library, bare.filePath(QFileInfo(library).fileName()))) {
        std::fprintf(stderr, "bench_figurelens: cannot prepare a folder without the model\n");
        return 1;
    }
    const QString withModelFolder = QFileInfo(library).absolutePath();
    std::vector<QPainterPath> shortPaths, longPaths;
    for (size_t i = 0; i < shortStrokes.size(); ++i) {
        shortPaths.push_back(pathOf(shortStrokes[i], QPointF(300, 200)));
        longPaths.push_back(pathOf(longStrokes[i], QPointF(300, 200)));
    }
    std::printf("\nLatency per recognition through the host from a painter path, %d strokes x %d rounds, "
                "microseconds\n", kTimedStrokes, kTimedRounds);
    std::printf("%-22s %10s %10s %12s\n", "strokes", "median", "p99", "recognised");
    BenchGoal::Verdicts goals("bench_figurelens");
    std::vector<std::pair<std::string, double>> hostP99;
    const auto hostRow = [&](const char* name, const QString& folder, const std::vector<QPainterPath>& paths) {
        int recognised = 0;
        const Latency latency = timeThroughHost(folder, paths, &recognised);
        std::printf("%-22s %10.1f %10.1f %8d/%zu\n", name, latency.median, latency.p99, recognised, paths.size());
        hostP99.emplace_back(name, latency.p99 / 1000.0);
    };
    hostRow("120 units, model", withModelFolder, shortPaths);
    hostRow("120 units, geometry", bare.path(), shortPaths);
    hostRow("5000 units, model", withModelFolder, longPaths);
    hostRow("5000 units, geometry", bare.path(), longPaths);
    for (const auto& [name, ms] : hostP99)
        goals.atMost("stroke recognition through the host, " + name + ", p99", ms, 10, " ms");
    return goals.finish();
}
