// Live ink on a 1600 x 900 board. Part one: 10,000 pointer moves of one stroke through the
// writing canvas, at display factor 1 and 2 (each in a child process, as the factor is fixed
// per process), timed per move, beside the same points drawn as straight segments by a plain
// QPainter into an image of the same device size with the pen the tool asks for. Part two: 10,000
// segments fed to a smooth writing unit that is then painted once, beside a QPainterPath
// built with quadTo and painted once. Goals: p99 per move below 2 ms at factor 2; the smooth
// unit's build and paint within 1.2x the path's.
//
// The work is checked, not only timed: the canvas's picture of the stroke must be the plain
// QPainter's (sameStroke: every pixel at least half covered on one side has a pixel drawn
// within 1 px on the other, for all but 1 % of them, both ways, and the two cover as many pixels
// at least half within kCoveredSlackPercent), else the child fails; each
// round's picture of the smooth unit (a stroke of its own each round) must be the
// QPainterPath's of the same stroke by the same measure, else the round is lost, and then no
// figure is given; a child run that fails gives no figure either.

#include "../goal.h"
#include "../rounds.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMoves = 10000;
constexpr int kSmoothRounds = 21;
constexpr double kSmoothGoal = 1.2;
constexpr QSize kBoard(1600, 900);
constexpr double kToolWidth = 4;
constexpr double kMoveGoalMs = 2.0;
// A child's line with its p99 per move, read by the parent.
const char* const kP99Line = "p99 per pointer move, ms:";

// One long stroke that wanders over the board: a slow spiral with a wobble, a few pixels
// per move as a hand gives them. Each variant starts the spiral elsewhere and moves it a little,
// so that a round drawing another round's stroke shows.
std::vector<QPointF> strokePoints(int variant = 0)
{
    const double turn = variant * 0.5;
    const QPointF centre(800 + (variant * 7 % 41) - (variant ? 20 : 0), 450 + (variant * 11 % 37) - (variant ? 18 : 0));
    std::vector<QPointF> points;
    points.reserve(kMoves + 1);
    for (int i = 0; i <= kMoves; ++i) {
        const double t = i / double(kMoves);
        const double angle = t * 60.0 + turn;
        const double radius = 80 + 330 * t;
        points.emplace_back(centre.x() + radius * std::cos(angle) + 6 * std::sin(i * 0.7),
                            centre.y() + radius * 0.9 * std::sin(angle) + 6 * std::cos(i * 0.9));
    }
    return points;
}

struct Stats {
    double p50Us = 0;
    double p99Us = 0;
    double perSecond = 0;
};

Stats statsOf(std::vector<qint64> nanos)
{
    qint64 total = 0;
    for (qint64 n : nanos)
        total += n;
    std::sort(nanos.begin(), nanos.end());
    Stats stats;
    stats.p50Us = nanos[nanos.size() / 2] / 1e3;
    stats.p99Us = nanos[size_t(nanos.size() * 0.99)] / 1e3;
    stats.perSecond = nanos.size() / (total / 1e9);
    return stats;
}

void print(const char* what, const Stats& stats)
{
    std::printf("  %-44s p50 %8.2f us   p99 %8.2f us   %10.0f /s\n", what, stats.p50Us, stats.p99Us,
                stats.perSecond);
}

// Pixels at least half covered in `a` with no pixel drawn within 1 px in `b`.
long unmatched(const QImage& a, const QImage& b)
{
    long missing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                if (y + dy < 0 || y + dy >= b.height())
                    continue;
                const auto* other = reinterpret_cast<const QRgb*>(b.constScanLine(y + dy));
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = x + dx >= 0 && x + dx < b.width() && qAlpha(other[x + dx]) > 0;
            }
            missing += !near;
        }
    }
    return missing;
}

long halfCovered(const QImage& image)
{
    long covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(line[x]) >= 128;
    }
    return covered;
}

// The share by which the number of pixels at least half covered may differ between the two.
constexpr long kCoveredSlackPercent = 15;

// Empty when `ours` shows the stroke `reference` shows, within the tolerance above and covering
// about as many pixels; else how it differs.
std::string sameStroke(const QImage& ours, const QImage& reference)
{
    if (ours.size() != reference.size())
        return "a picture of " + std::to_string(ours.width()) + "x" + std::to_string(ours.height()) + " beside "
            + std::to_string(reference.width()) + "x" + std::to_string(reference.height());
    const QImage a = ours.convertToFormat(QImage::Format_ARGB32);
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
    const long ourCovered = halfCovered(a);
    const long theirCovered = halfCovered(b);
    const long ourExtra = unmatched(a, b);
    const long theirMissing = unmatched(b, a);
    if (theirCovered == 0 || ourExtra * 100 > ourCovered || theirMissing * 100 > theirCovered)
        return std::to_string(theirMissing) + " of the reference's " + std::to_string(theirCovered)
            + " stroke pixels not drawn, " + std::to_string(ourExtra) + " of our " + std::to_string(ourCovered)
            + " drawn off its stroke";
    // A thinner or thicker line lies within 1 px of the other's all along; the width shows in
    // how many pixels it covers.
    if (std::abs(ourCovered - theirCovered) * 100 > theirCovered * kCoveredSlackPercent)
        return std::to_string(ourCovered) + " pixels at least half covered beside the reference's "
            + std::to_string(theirCovered) + " (the pen's width differs)";
    return std::string();
}

// Part one, in this process at its display factor.
int runMoves()
{
    VX::setCanvasPixelSize(1920, 1080);
    VX::LayerBoardView view;
    view.resize(kBoard);
    view.setPageCount(1);
    auto* layer = new VX::BoardLayer(true, view.boardScene());
    layer->fitToScene();
    auto* canvas = new VX::BoardWritingCanvas(layer);
    canvas->setCanvasSize(kBoard);
    canvas->setPenColor(QColor(0x33, 0x81, 0xFF));
    canvas->setPenWidth(kToolWidth);
    canvas->showCanvas();
    const int factor = VX::BoardWritingCanvas::displayFactor();
    const std::vector<QPointF> points = strokePoints();

    std::vector<qint64> canvasNanos;
    canvasNanos.reserve(kMoves);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(points[0]);
    canvas->mousePress(&press);
    QElapsedTimer timer;
    for (int i = 1; i <= kMoves; ++i) {
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setScenePos(points[i]);
        move.setLastScenePos(points[i - 1]);
        timer.start();
        canvas->mouseMove(&move);
        canvasNanos.push_back(timer.nsecsElapsed());
    }
    const int elements = canvas->layerPath()->elementCount();
    // The stroke as the canvas drew it, before it is handed over.
    const QImage drawn = canvas->image() ? canvas->image()->copy() : QImage();
    canvas->finishStroke();
    // A canvas that took the moves but built no stroke did not do the work timed.
    if (elements < kMoves / 10) {
        std::printf("factor %d: the writing canvas built %d path elements for %d moves\n", factor, elements, kMoves);
        return 1;
    }

    // The reference: the same points as straight segments, the pen the tool asks for (its width
    // in tenths of the board's 19,200 logical units across, on a 1920 px wide canvas: kToolWidth
    // px, times the display factor), the same device image.
    QImage image(kBoard * factor, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(QColor(0x33, 0x81, 0xFF)), kToolWidth * factor, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    std::vector<qint64> painterNanos;
    painterNanos.reserve(kMoves);
    for (int i = 1; i <= kMoves; ++i) {
        timer.start();
        painter.drawLine(points[i - 1] * factor, points[i] * factor);
        painterNanos.push_back(timer.nsecsElapsed());
    }
    painter.end();
    const std::string difference = sameStroke(drawn, image);
    if (!difference.empty()) {
        std::printf("factor %d: the writing canvas's stroke differs from the plain QPainter's: %s\n", factor,
                    difference.c_str());
        return 1;
    }

    const Stats canvasStats = statsOf(canvasNanos);
    std::printf("factor %d (image %dx%d, pen %.0f device px, %d path elements)\n", factor, image.width(),
                image.height(), canvas->pen().widthF(), elements);
    print("writing canvas, per pointer move", canvasStats);
    print("plain QPainter straight segment", statsOf(painterNanos));
    std::printf("  ratio canvas / plain (p50)                     %8.2f\n",
                canvasStats.p50Us / std::max(1e-3, statsOf(painterNanos).p50Us));
    std::printf("  %s %.4f\n", kP99Line, canvasStats.p99Us / 1e3);
    return 0;
}

// Pixels of the image that something was drawn on.
long paintedPixels(const QImage& image)
{
    long painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(line[x]) != 0;
    }
    return painted;
}

// The stroke as a QPainterPath of quadTo through the points.
QPainterPath quadPath(const std::vector<QPointF>& points)
{
    QPainterPath path(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.quadTo(points[i - 1], (points[i - 1] + points[i]) / 2);
    return path;
}

// Part two: a received stroke built segment by segment and painted once, beside the same
// stroke as a QPainterPath of quadTo; the two alternate over short rounds, each on a cleared
// image, the n-th call of each side drawing stroke variant n. Each round's stroke of the unit is
// held, after the clock stopped, to the path's picture of the same variant.
void runSmoothUnit(BenchGoal::Verdicts& goals)
{
    std::vector<std::vector<QPointF>> variants;
    for (int v = 0; v <= kSmoothRounds; ++v)
        variants.push_back(strokePoints(v));
    QImage image(kBoard, QImage::Format_ARGB32_Premultiplied);
    QImage reference(kBoard, QImage::Format_ARGB32_Premultiplied);
    const QPen pen(QBrush(QColor(0xEC, 0x34, 0x50)), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    std::vector<double> unitBuilds, unitPaints, pathBuilds, pathPaints;
    long unitPixels = -1;
    long pathPixels = -1;
    int unitShort = 0; // rounds whose stroke differed from the path's
    std::string firstDifference;
    size_t unitCalls = 0;
    size_t pathCalls = 0;

    const auto unitSide = [&] {
        const std::vector<QPointF>& points = variants[unitCalls++ % variants.size()];
        image.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        VX::BoardSmoothWritingUnit unit(4, pen.color(), 1, 1, nullptr);
        for (int i = 1; i <= kMoves; ++i)
            unit.addSegment(points[i - 1], points[i]);
        const qint64 built = timer.nsecsElapsed();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            unit.paintObject(&painter);
        }
        const qint64 all = timer.nsecsElapsed();
        unitPixels = paintedPixels(image);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(pen);
            painter.drawPath(quadPath(points));
        }
        const std::string difference = sameStroke(image, reference);
        if (!difference.empty()) {
            if (unitShort++ == 0)
                firstDifference = "stroke " + std::to_string(unitCalls) + ": " + difference;
            return 0.0;
        }
        unitBuilds.push_back(built / 1e6);
        unitPaints.push_back((all - built) / 1e6);
        return all / 1e6;
    };
    const auto pathSide = [&] {
        const std::vector<QPointF>& points = variants[pathCalls++ % variants.size()];
        image.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        QPainterPath path(points[0]);
        for (int i = 1; i <= kMoves; ++i)
            path.quadTo(points[i - 1], (points[i - 1] + points[i]) / 2);
        const qint64 built = timer.nsecsElapsed();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(pen);
            painter.drawPath(path);
        }
        const qint64 all = timer.nsecsElapsed();
        pathPixels = paintedPixels(image);
        pathBuilds.push_back(built / 1e6);
        pathPaints.push_back((all - built) / 1e6);
        return all / 1e6;
    };
    // Not counted: the first antialiased stroke of a painter sets up what later ones reuse.
    pathSide();
    unitSide();
    unitBuilds.clear();
    unitPaints.clear();
    pathBuilds.clear();
    pathPaints.clear();
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kSmoothRounds, unitSide, pathSide);

    std::printf("smooth unit, %d segments\n", kMoves);
    std::printf("  %-44s build %8.2f ms   paint %8.2f ms (medians)\n", "smooth writing unit",
                BenchRounds::median(unitBuilds), BenchRounds::median(unitPaints));
    std::printf("  %-44s build %8.2f ms   paint %8.2f ms\n", "QPainterPath with quadTo", BenchRounds::median(pathBuilds),
                BenchRounds::median(pathPaints));
    BenchRounds::report("  build + paint", "unit", "path", "ms", rounds);
    std::printf("  pixels drawn: smooth unit %ld, path %ld\n", unitPixels, pathPixels);
    const char* goal = "smooth pen, build + paint / QPainterPath";
    if (unitShort > 0 || pathPixels <= 0)
        goals.none(goal, pathPixels <= 0 ? std::string("the path drew nothing")
                                         : "the smooth unit's stroke differs from the path's in "
                                               + std::to_string(unitShort) + " rounds, the first: " + firstDifference);
    else if (!rounds.enough())
        goals.none(goal, BenchRounds::verdict(rounds, false));
    else
        goals.atMost(goal, rounds.ratio(), kSmoothGoal, "x");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--factor") == 0) {
        qputenv("QT_SCALE_FACTOR", argv[2]);
        QApplication app(argc, argv);
        return runMoves();
    }
    QApplication app(argc, argv);
    std::printf("bench_boardcanvas: %d pointer moves of one stroke on a %dx%d board\n", kMoves, kBoard.width(),
                kBoard.height());
    std::fflush(stdout);
    BenchGoal::Verdicts goals("bench_boardcanvas");
    for (const char* factor : {"1", "2"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--factor"), QString::fromLatin1(factor)});
        const bool ended = child.waitForFinished(600000);
        const QByteArray output = child.readAllStandardOutput();
        std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
        std::fflush(stdout);
        const bool ok = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        const QRegularExpressionMatch p99 =
            QRegularExpression(QRegularExpression::escape(QLatin1String(kP99Line)) + QStringLiteral(" ([0-9.]+)"))
                .match(QString::fromUtf8(output));
        const std::string what = std::string("pointer move p99 at display factor ") + factor;
        if (!ok || !p99.hasMatch()) {
            const std::string why = std::string("the run at factor ") + factor + " failed";
            if (factor[0] == '2')
                goals.none(what, why);
            else
                goals.figureMissing(what, why);
        } else if (factor[0] == '2') {
            goals.below(what, p99.captured(1).toDouble(), kMoveGoalMs, " ms");
        }
    }
    runSmoothUnit(goals);
    return goals.finish();
}
