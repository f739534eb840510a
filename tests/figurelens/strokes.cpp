/*
 * Makes strokes from painter paths and compares recognised points with expected ones. The shape
 * helpers return paths built from straight segments, which sampledStroke() turns into recogniser
 * input, while straightPoints() fills that input directly.
 */
#include "strokes.h"

#include <QLineF>
#include <QStringList>

#include <cmath>

namespace VX::Test {

VX::Plugin::StrokeInput sampledStroke(const QPainterPath& path)
{
    VX::Plugin::StrokeInput input;
    const QRectF box = path.boundingRect();
    input.width = box.width();
    input.height = box.height();
    const double length = path.length();
    // The bound is strict: a path of length 10 is sampled at 0, 2, 4, 6 and 8, and one of zero
    // length gives no points.
    for (int i = 0; i < std::ceil(length); i += 2) {
        const QPointF p = path.pointAtPercent(path.percentAtLength(i));
        input.points.push_back({p.x() - box.x(), p.y() - box.y()});
    }
    return input;
}

QPainterPath polylinePath(const QVector<QPointF>& points, bool closed)
{
    // An empty list yields the default point, so the path then just starts at the origin.
    QPainterPath path(points.value(0));
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    // The closing side is a real line, so it counts towards the length and gets sampled like the
    // others.
    if (closed)
        path.lineTo(points.value(0));
    return path;
}

QPainterPath ellipsePath(double rx, double ry, double startDegrees)
{
    QVector<QPointF> points;
    // Half-degree steps stop at 359.5 degrees, and the closing line draws the last one.
    for (int i = 0; i < 720; ++i) {
        const double angle = (startDegrees + i * 0.5) * M_PI / 180;
        points << QPointF(rx + rx * std::cos(angle), ry + ry * std::sin(angle));
    }
    return polylinePath(points, true);
}

QPainterPath rectanglePath(double w, double h, bool downFirst)
{
    if (downFirst)
        return polylinePath({{0, 0}, {0, h}, {w, h}, {w, 0}}, true);
    return polylinePath({{0, 0}, {w, 0}, {w, h}, {0, h}}, true);
}

VX::Plugin::StrokeInput straightPoints(int n)
{
    VX::Plugin::StrokeInput input;
    for (int i = 0; i < n; ++i)
        input.points.push_back({2.0 * i, 0});
    // Five points end at x = 8. Without the check, zero points would give a width of -2.
    input.width = n > 0 ? 2.0 * (n - 1) : 0;
    return input;
}

bool pointsNear(const std::vector<VX::Plugin::PointD>& points, const QVector<QPointF>& expected, double tolerance)
{
    if (int(points.size()) != expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        if (QLineF(QPointF(points[size_t(i)].x, points[size_t(i)].y), expected.at(i)).length() > tolerance)
            return false;
    }
    return true;
}

bool pointSetNear(const std::vector<VX::Plugin::PointD>& points, const QVector<QPointF>& expected, double tolerance)
{
    if (int(points.size()) != expected.size())
        return false;
    // An expected point can be claimed only once, so two points near the same corner cannot both
    // match it. The first free one within tolerance is taken and never reconsidered, so expected
    // points should lie more than twice the tolerance apart.
    QVector<bool> used(expected.size(), false);
    for (const VX::Plugin::PointD& p : points) {
        bool matched = false;
        for (int i = 0; i < expected.size() && !matched; ++i) {
            if (!used[i] && QLineF(QPointF(p.x, p.y), expected.at(i)).length() <= tolerance)
                used[i] = matched = true;
        }
        if (!matched)
            return false;
    }
    return true;
}

QString describe(const VX::Plugin::RecognizeResult& result)
{
    QStringList points;
    for (const VX::Plugin::PointD& p : result.points)
        points << QStringLiteral("(%1, %2)").arg(p.x).arg(p.y);
    return QStringLiteral("type %1: %2").arg(result.type).arg(points.join(QLatin1String(" ")));
}

} // namespace VX::Test
