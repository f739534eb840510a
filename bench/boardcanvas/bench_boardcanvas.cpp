// Live ink on a 1600 x 900 board. Part one: 10,000 pointer moves of one stroke through the
// writing canvas, at display factor 1 and 2 (each in a child process, as the factor is fixed
// per process), timed per move, beside the same points drawn as straight segments by a plain
// QPainter into an image of the same device size with the same pen. Part two: 10,000
// segments fed to a smooth writing unit that is then painted once, beside a QPainterPath
// built with quadTo and painted once. Goal: p99 per move below 2 ms at factor 2.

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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kMoves = 10000;
constexpr int kSmoothRounds = 21;
constexpr double kSmoothGoal = 1.2;
constexpr QSize kBoard(1600, 900);
constexpr double kToolWidth = 4;

// One long stroke that wanders over the board: a slow spiral with a wobble, a few pixels
// per move as a hand gives them.
std::vector<QPointF> strokePoints()
{
    std::vector<QPointF> points;
    points.reserve(kMoves + 1);
    for (int i = 0; i <= kMoves; ++i) {
        const double t = i / double(kMoves);
        const double angle = t * 60.0;
        const double radius = 80 + 330 * t;
        points.emplace_back(800 + radius * std::cos(angle) + 6 * std::sin(i * 0.7),
                            450 + radius * 0.9 * std::sin(angle) + 6 * std::cos(i * 0.9));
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
    canvas->finishStroke();

    // The reference: the same points as straight segments, same pen, same device image.
    QImage image(kBoard * factor, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(canvas->pen());
    std::vector<qint64> painterNanos;
    painterNanos.reserve(kMoves);
    for (int i = 1; i <= kMoves; ++i) {
        timer.start();
        painter.drawLine(points[i - 1] * factor, points[i] * factor);
        painterNanos.push_back(timer.nsecsElapsed());
    }
    painter.end();

    const Stats canvasStats = statsOf(canvasNanos);
    std::printf("factor %d (image %dx%d, pen %.0f device px, %d path elements)\n", factor, image.width(),
                image.height(), canvas->pen().widthF(), elements);
    print("writing canvas, per pointer move", canvasStats);
    print("plain QPainter straight segment", statsOf(painterNanos));
    std::printf("  ratio canvas / plain (p50)                     %8.2f\n",
                canvasStats.p50Us / std::max(1e-3, statsOf(painterNanos).p50Us));
    if (factor == 2)
        std::printf("  goal p99 per move < 2 ms at factor 2: %s (%.3f ms)\n", canvasStats.p99Us < 2000 ? "met" : "MISSED",
                    canvasStats.p99Us / 1e3);
    return 0;
}

// Part two: a received stroke built segment by segment and painted once, beside the same
// stroke as a QPainterPath of quadTo; the two alternate over short rounds, each on a cleared
// image.
void runSmoothUnit()
{
    const std::vector<QPointF> points = strokePoints();
    QImage image(kBoard, QImage::Format_ARGB32_Premultiplied);
    const QPen pen(QBrush(QColor(0xEC, 0x34, 0x50)), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    std::vector<double> unitBuilds, unitPaints, pathBuilds, pathPaints;

    const auto unitSide = [&] {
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
        unitBuilds.push_back(built / 1e6);
        unitPaints.push_back((all - built) / 1e6);
        return all / 1e6;
    };
    const auto pathSide = [&] {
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
        pathBuilds.push_back(built / 1e6);
        pathPaints.push_back((all - built) / 1e6);
        return all / 1e6;
    };
    // Not counted: the first antialiased stroke of a painter sets up what later ones reuse.
    unitSide();
    pathSide();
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
    std::printf("  goal unit/path <= %.1f: %s\n", kSmoothGoal,
                BenchRounds::verdict(rounds, rounds.ratio() <= kSmoothGoal).c_str());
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
    for (const char* factor : {"1", "2"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--factor"), QString::fromLatin1(factor)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            std::printf("factor %s: run failed\n", factor);
        std::fflush(stdout);
    }
    runSmoothUnit();
    return 0;
}
