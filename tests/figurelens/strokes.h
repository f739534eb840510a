#pragma once

// Strokes for the recogniser tests, handed over the way the client does it: the path sampled
// every 2 units of length (the end itself never), relative to its bounding rectangle.

#include "figurelens/irecognizer.h"

#include <QPainterPath>
#include <QPointF>
#include <QVector>

namespace VX::Test {

VX::Plugin::StrokeInput sampledStroke(const QPainterPath& path);

// Straight sides through the points; closed returns to the first.
QPainterPath polylinePath(const QVector<QPointF>& points, bool closed = false);
// An ellipse of the given radii around (rx, ry), starting at startDegrees, drawn clockwise on
// screen.
QPainterPath ellipsePath(double rx, double ry, double startDegrees = 0);
// The rectangle from (0, 0) to (w, h), from its top-left corner, down first or right first.
QPainterPath rectanglePath(double w, double h, bool downFirst);

// n points 2 units apart along the x axis.
VX::Plugin::StrokeInput straightPoints(int n);

// Whether every point lies within tolerance of the expected one, in order.
bool pointsNear(const std::vector<VX::Plugin::PointD>& points, const QVector<QPointF>& expected,
                double tolerance);
// The same in any order.
bool pointSetNear(const std::vector<VX::Plugin::PointD>& points, const QVector<QPointF>& expected,
                  double tolerance);
QString describe(const VX::Plugin::RecognizeResult& result);

} // namespace VX::Test
