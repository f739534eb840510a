// The shape recogniser on strokes it was not trained on (the generator with its own seed).
// Part one, per kind: the result type the engine should give, the share it gives, and its
// commonest wrong answer; beside it the engine without a model. Part two, per network kind: the
// class the network should give, the share it gives, its commonest wrong class (-1: no score
// above one half). Part three: time per recognition (median and 99th percentile) of short
// strokes and of strokes 5000 units long, the engine with its model beside the engine without.
// Part four, the goal: from a painter path through the client's host and the loaded plug-in
// (its sampling every 2 units included), the plug-in's folder with the model beside a folder
// holding only the library, on shapes the benchmark draws from parameters of its own (lines,
// arrows, bent lines, triangles, upright and turned rectangles, upright ellipses). Every
// round's result of every stroke is checked after the clock: a recognised stroke must be of the
// kind drawn with its points where the parameters put them (toleranceOf), and at most
// kUnrecognisedShare of those the engine should recognise may go unrecognised; else no figure.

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
#include <tuple>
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

// A shape the benchmark draws itself, for the timed strokes through the host: the outline from
// its parameters and what the engine must answer for it, worked out from the same parameters.
struct Drawn {
    const char* kind;
    int type;                       // the result type it must give
    QPainterPath path;              // as drawn, at its place on the board
    std::vector<QPointF> expected;  // the result's points, from the parameters
    bool anyOrder;                  // corners of a polygon: in any order and from any corner
    bool needsModel;                // closed shapes: the engine without its model may give nothing
    double size;                    // the longer side of the shape's bounding box
};

// A small deterministic random source of the benchmark's own.
class Dice {
public:
    explicit Dice(uint64_t seed) : m_state(seed) {}
    double uniform(double low, double high)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * double(m_state >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t m_state;
};

double lengthOf(const std::vector<QPointF>& line)
{
    double length = 0;
    for (size_t i = 1; i < line.size(); ++i)
        length += std::hypot(line[i].x() - line[i - 1].x(), line[i].y() - line[i - 1].y());
    return length;
}

// The n-th shape of a set, `length` units of outline, at `at`: lines, arrows, bent lines,
// triangles, upright rectangles, upright ellipses and turned rectangles, one after the other.
Drawn drawShape(int n, double length, const QPointF& at, Dice& dice)
{
    constexpr double kPi = 3.14159265358979323846;
    const auto turn = [](const QPointF& v, double angle) {
        return QPointF(v.x() * std::cos(angle) - v.y() * std::sin(angle), v.x() * std::sin(angle) + v.y() * std::cos(angle));
    };
    std::vector<QPointF> outline;
    std::vector<QPointF> expected;
    Drawn drawn{"", 0, QPainterPath(), {}, false, false, 0};
    const double angle = dice.uniform(0, 2 * kPi);
    switch (n % 7) {
    case 0: { // a straight line
        const QPointF end = turn(QPointF(1, 0), angle);
        outline = {QPointF(0, 0), end};
        expected = outline;
        drawn.kind = "line";
        drawn.type = VX::Plugin::kLine;
        break;
    }
    case 1: { // a long leg, then a short hook back from its tip
        const QPointF tip = turn(QPointF(1, 0), angle);
        const QPointF hook = tip + turn(QPointF(-0.25, 0), angle + dice.uniform(0.45, 0.6) * (n % 2 ? 1 : -1));
        outline = {QPointF(0, 0), tip, hook};
        expected = {QPointF(0, 0), tip};
        drawn.kind = "arrow";
        drawn.type = VX::Plugin::kArrow;
        break;
    }
    case 2: { // two legs of about the same length, turned by 60 to 120 degrees
        const QPointF corner = turn(QPointF(1, 0), angle);
        const QPointF end = corner + turn(QPointF(dice.uniform(0.85, 1.15), 0), angle + dice.uniform(1.05, 2.1));
        outline = {QPointF(0, 0), corner, end};
        expected = outline;
        drawn.kind = "bent line";
        drawn.type = VX::Plugin::kPolyline;
        break;
    }
    case 3: { // a triangle, its corners about a circle a third of a turn apart
        for (int k = 0; k < 3; ++k)
            expected.push_back(turn(QPointF(dice.uniform(0.85, 1.0), 0), angle + k * 2 * kPi / 3 + dice.uniform(-0.25, 0.25)));
        outline = expected;
        outline.push_back(expected.front());
        drawn.kind = "triangle";
        drawn.type = VX::Plugin::kPolygon;
        drawn.anyOrder = true;
        break;
    }
    case 4: { // an upright rectangle: the box from its top left to its bottom right
        const double h = dice.uniform(0.45, 0.9);
        outline = {QPointF(0, 0), QPointF(1, 0), QPointF(1, h), QPointF(0, h), QPointF(0, 0)};
        expected = {QPointF(0, 0), QPointF(1, h)};
        drawn.kind = "rectangle";
        drawn.type = VX::Plugin::kRectangle;
        break;
    }
    case 5: { // an upright ellipse: the box around it
        // Well short of round: the engine answers a circle's box for a stroke nearly round.
        const double b = dice.uniform(0.5, 0.7);
        for (int k = 0; k <= 180; ++k) {
            const double t = angle + 2 * kPi * k / 180;
            outline.push_back(QPointF(std::cos(t), b * std::sin(t)));
        }
        expected = {QPointF(-1, -b), QPointF(1, b)};
        drawn.kind = "ellipse";
        drawn.type = VX::Plugin::kEllipse;
        break;
    }
    default: { // a rectangle turned by 30 to 60 degrees: its four corners
        const double h = dice.uniform(0.5, 0.9);
        const double tilt = dice.uniform(0.52, 1.05);
        for (const QPointF& corner : {QPointF(0, 0), QPointF(1, 0), QPointF(1, h), QPointF(0, h)})
            expected.push_back(turn(corner, tilt));
        outline = expected;
        outline.push_back(expected.front());
        drawn.kind = "turned rectangle";
        drawn.type = VX::Plugin::kPolygon;
        drawn.anyOrder = true;
        break;
    }
    }
    drawn.needsModel = n % 7 >= 3;
    // Scaled to the length asked for and moved so that its bounding box starts at `at`.
    const double scale = length / lengthOf(outline);
    double left = outline.front().x(), top = outline.front().y();
    double right = left, bottom = top;
    for (const QPointF& p : outline) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    const auto place = [&](const QPointF& p) { return at + (p - QPointF(left, top)) * scale; };
    drawn.path = QPainterPath(place(outline.front()));
    for (size_t i = 1; i < outline.size(); ++i)
        drawn.path.lineTo(place(outline[i]));
    for (const QPointF& p : expected)
        drawn.expected.push_back(place(p));
    drawn.size = std::max(right - left, bottom - top) * scale;
    return drawn;
}

// A result point may lie this far from where the parameters put it: 8 % of the shape's size,
// at least 3 units (the engine works on whole units and fits its corners to the samples).
double toleranceOf(const Drawn& drawn) { return std::max(3.0, 0.08 * drawn.size); }

std::string pointText(const QPointF& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%.1f,%.1f)", p.x(), p.y());
    return text;
}

// Of the strokes the engine should recognise (all with its model, the open ones without), at
// most this share may go unrecognised: the smallest shapes come near its limits.
constexpr double kUnrecognisedShare = 0.05;

// Whether the engine should recognise the shape at all.
bool wanted(const Drawn& drawn, bool withModel) { return withModel || !drawn.needsModel; }

// Empty when `points` lie at `expected` within the tolerance: in order, or for a line or a bent
// line also end to end reversed; the corners of a polygon (anyOrder) from any corner, either
// way round. Else the point farthest off in the best of those orders.
std::string samePoints(const Drawn& drawn, const QVector<QPointF>& points, const std::vector<QPointF>& expected,
                       bool anyOrder)
{
    if (size_t(points.size()) != expected.size())
        return std::to_string(points.size()) + " points, drawn: " + drawn.kind + " of " + std::to_string(expected.size());
    const size_t n = expected.size();
    const bool reversible = anyOrder || drawn.type == VX::Plugin::kLine || drawn.type == VX::Plugin::kPolyline;
    std::string best;
    double bestWorst = -1;
    for (size_t start = 0; start < (anyOrder ? n : 1); ++start) {
        for (int way : {1, -1}) {
            if (way < 0 && !reversible)
                continue;
            double worst = 0;
            size_t worstAt = 0;
            for (size_t i = 0; i < n; ++i) {
                const size_t e = anyOrder ? (way > 0 ? (start + i) % n : (start + n - i) % n) : (way > 0 ? i : n - 1 - i);
                const QPointF d = points.at(int(i)) - expected[e];
                const double off = std::hypot(d.x(), d.y());
                if (off > worst) {
                    worst = off;
                    worstAt = i;
                }
            }
            if (bestWorst < 0 || worst < bestWorst) {
                bestWorst = worst;
                best = "point " + std::to_string(worstAt + 1) + " " + pointText(points.at(int(worstAt))) + " is "
                    + std::to_string(worst).substr(0, 5) + " units from the drawn " + drawn.kind + "'s";
            }
        }
    }
    const double tolerance = toleranceOf(drawn);
    if (bestWorst > tolerance)
        return best + " (at most " + std::to_string(tolerance).substr(0, 4) + ")";
    return std::string();
}

// Empty when a result is what the shape's parameters give, else what differs; an empty result
// is counted apart (kUnrecognisedShare). An upright rectangle may come as its box or as the
// polygon of its four corners.
std::string checkResult(const Drawn& drawn, const VX::RecognizedShape& shape)
{
    if (shape.type == -1)
        return std::string();
    if (drawn.type == VX::Plugin::kRectangle && shape.type == VX::Plugin::kPolygon) {
        const QPointF& a = drawn.expected[0];
        const QPointF& c = drawn.expected[1];
        return samePoints(drawn, shape.points, {a, QPointF(c.x(), a.y()), c, QPointF(a.x(), c.y())}, true);
    }
    if (shape.type != drawn.type)
        return std::string("type ") + std::to_string(shape.type) + ", drawn: " + drawn.kind + " (type "
            + std::to_string(drawn.type) + ")";
    return samePoints(drawn, shape.points, drawn.expected, drawn.anyOrder);
}

// Through the host, with the plug-in loaded from the folder: a fresh load per set, as a board
// that enables recognition makes one. Every round's result of every stroke is checked against
// the shape drawn (not timed); the first that differs goes to *difference.
Latency timeThroughHost(const QString& folder, const std::vector<Drawn>& shapes, bool withModel, int* recognised,
                        std::string* difference)
{
    VX::RecognizerPlugin::setProgramFolder(folder);
    std::vector<double> micros;
    std::vector<VX::RecognizedShape> results;
    results.reserve(shapes.size() * kTimedRounds);
    quietly([&] {
        VX::StrokeRecognizer host;
        for (int round = 0; round < kTimedRounds; ++round) {
            for (const Drawn& drawn : shapes) {
                const auto start = std::chrono::steady_clock::now();
                VX::RecognizedShape shape = host.recognize(drawn.path);
                const auto end = std::chrono::steady_clock::now();
                micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
                results.push_back(std::move(shape));
            }
        }
        return 0;
    });
    VX::RecognizerPlugin::setProgramFolder(QString());
    *recognised = 0;
    difference->clear();
    int shouldBe = 0;
    for (const Drawn& drawn : shapes)
        shouldBe += wanted(drawn, withModel) ? 1 : 0;
    std::vector<int> unrecognised(kTimedRounds, 0);
    for (size_t i = 0; i < results.size(); ++i) {
        const Drawn& drawn = shapes[i % shapes.size()];
        const size_t round = i / shapes.size();
        if (round == 0 && results[i].type != -1)
            ++*recognised;
        if (results[i].type == -1 && wanted(drawn, withModel))
            ++unrecognised[round];
        const std::string wrong = checkResult(drawn, results[i]);
        if (difference->empty() && !wrong.empty())
            *difference = "stroke " + std::to_string(i % shapes.size() + 1) + " of round " + std::to_string(round + 1)
                + ": " + wrong;
    }
    for (int round = 0; round < kTimedRounds && difference->empty(); ++round) {
        if (unrecognised[size_t(round)] > kUnrecognisedShare * shouldBe)
            *difference = "round " + std::to_string(round + 1) + ": " + std::to_string(unrecognised[size_t(round)])
                + " of the " + std::to_string(shouldBe) + " strokes it should recognise not recognised (at most "
                + std::to_string(int(kUnrecognisedShare * 100)) + " %)";
    }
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
    // Shapes the benchmark draws itself, 120 and 4999 units of outline.
    Dice dice(kHeldOutSeed);
    std::vector<Drawn> shortShapes, longShapes;
    for (int i = 0; i < kTimedStrokes; ++i) {
        shortShapes.push_back(drawShape(i, 120, QPointF(300, 200), dice));
        longShapes.push_back(drawShape(i, 4999, QPointF(300, 200), dice));
    }
    std::printf("\nLatency per recognition through the host from a painter path (lines, arrows, bent lines, "
                "triangles, rectangles, ellipses, turned rectangles drawn by the benchmark), %d strokes x %d "
                "rounds, microseconds\n",
                kTimedStrokes, kTimedRounds);
    std::printf("%-22s %10s %10s %12s\n", "strokes", "median", "p99", "recognised");
    BenchGoal::Verdicts goals("bench_figurelens");
    std::vector<std::tuple<std::string, double, std::string>> hostP99;
    const auto hostRow = [&](const char* name, const QString& folder, bool model, const std::vector<Drawn>& shapes) {
        int recognised = 0;
        std::string difference;
        const Latency latency = timeThroughHost(folder, shapes, model, &recognised, &difference);
        std::printf("%-22s %10.1f %10.1f %8d/%zu\n", name, latency.median, latency.p99, recognised, shapes.size());
        if (!difference.empty())
            std::printf("  %s: %s\n", name, difference.c_str());
        hostP99.emplace_back(name, latency.p99 / 1000.0, difference);
    };
    hostRow("120 units, model", withModelFolder, true, shortShapes);
    hostRow("120 units, geometry", bare.path(), false, shortShapes);
    hostRow("5000 units, model", withModelFolder, true, longShapes);
    hostRow("5000 units, geometry", bare.path(), false, longShapes);
    for (const auto& [name, ms, difference] : hostP99) {
        const std::string goal = "stroke recognition through the host, " + name + ", p99";
        if (!difference.empty())
            goals.none(goal, "a result differs from the shape drawn, " + difference);
        else
            goals.atMost(goal, ms, 10, " ms");
    }
    return goals.finish();
}
