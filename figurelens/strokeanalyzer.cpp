/*
 * Takes one stroke in whole units, draws its picture, finds its corners and decides the simple
 * shapes from the two. preClassify must run first: it replaces the state of the previous stroke,
 * and the other methods read the points, corners, ends and lengths it leaves behind. The corner
 * search slides a window along a thinned copy of the points and keeps one corner for each run of
 * bending windows. aspectTest and quadrilateralTest refine a shape the caller already suspects,
 * and resultPoints turns a final code into the points that describe it.
 */
#include "strokeanalyzer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace VX::Plugin {

namespace {

constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;

double distance(const cv::Point& a, const cv::Point& b)
{
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
}

bool roundCoordinate(double value, int& out)
{
    // The range test comes before lround, so the result always fits an int.
    if (!std::isfinite(value) || std::fabs(value) > kCoordinateLimit)
        return false;
    out = static_cast<int>(std::lround(value));
    return true;
}

bool roundPoint(const cv::Point2f& point, cv::Point& out)
{
    // When y fails, out.x has already been written; callers drop the point on false.
    return roundCoordinate(point.x, out.x) && roundCoordinate(point.y, out.y);
}

// Angle at vertex between the directions to a and to b, in degrees, 0 to 180.
double angleAt(const cv::Point& vertex, const cv::Point& a, const cv::Point& b)
{
    // atan2 gets x first, so angles are measured from the y axis; only their difference counts.
    // Directions at 170 and -170 degrees differ by 340, which the correction below brings to -20,
    // and the result is 20.
    const double towardA = std::atan2(double(a.x) - vertex.x, double(a.y) - vertex.y);
    const double towardB = std::atan2(double(b.x) - vertex.x, double(b.y) - vertex.y);
    double angle = towardA - towardB;
    if (angle > kPi)
        angle -= kTwoPi;
    if (angle < -kPi)
        angle += kTwoPi;
    return std::fabs(angle * 180 / kPi);
}

// Of two values, the one nearer zero and the other.
void byMagnitude(float a, float b, float& smaller, float& larger)
{
    const bool aSmaller = std::fabs(a) <= std::fabs(b);
    smaller = aSmaller ? a : b;
    larger = aSmaller ? b : a;
}

} // namespace

// Needs at least one point, since it reads the front and back of the list; toIntegerStroke already
// refuses strokes shorter than kMinimumStrokePoints. The vectors are cleared first because
// findCorners only appends to them.
ShapeCode StrokeAnalyzer::preClassify(const IntegerStroke& stroke)
{
    m_points = stroke.points;
    m_corners.clear();
    m_sampled.clear();
    m_bendingWindows.clear();
    m_cornerBends.clear();
    m_resultPoints.clear();
    m_paddedWidth = stroke.width + 20;
    m_paddedHeight = stroke.height + 20;
    m_image.release();

    m_canvas = StrokeRenderer::renderCanvas(stroke);
    m_image = StrokeRenderer::shrink(m_canvas);
    m_first = m_points.front();
    m_last = m_points.back();
    m_arcLength = cv::arcLength(m_points, false);

    findCorners();
    // Must be set, like m_arcLength above, before closureRatio is asked, which divides one by the
    // other.
    m_endDistance = static_cast<int>(distance(m_first, m_last));
    const double closure = closureRatio();

    if (m_corners.size() > 3)
        return kCodeUndecided;
    // Without a corner, the stroke is a line if it hardly strays: ends 195 apart over a length of
    // 200 give 0.975, a line, while 180 gives 0.9 and stays undecided.
    if (m_corners.empty())
        return closure > 0.95 ? kCodeLine : kCodeUndecided;
    if (m_corners.size() == 1) {
        // Example: a length of 150 with legs of 100 and 45 and ends 110 apart gives a closure of
        // 0.73 and a first leg of 100 / 105 = 0.95; 45 / 100 is above 0.4, so the line is bent.
        // With a length of 135 and a last leg of 30, the ratio is 0.3 and the result an arrow.
        const cv::Point& corner = m_corners.front();
        const double toCorner = distance(m_first, corner);
        const double fromCorner = distance(corner, m_last);
        // The first leg must be most of what the stroke drew before the corner.
        if (closure > 0.2 && toCorner / (m_arcLength - fromCorner) > 0.9)
            return fromCorner / toCorner > 0.4 ? kCodeBentLine : kCodeArrow;
    }
    return kCodeUndecided;
}

void StrokeAnalyzer::findCorners()
{
    // Ten points give samples 0, 3, 6 and 9, too few for a window, so no corner is found; 13
    // points give the first window.
    for (size_t i = 0; i < m_points.size(); i += kSampleStep)
        m_sampled.push_back(m_points[i]);

    // Signed bounds: fewer than five sub-sampled points give no window at all.
    const int windows = static_cast<int>(m_sampled.size()) - 4;
    int runBest = -1;
    double runBestBend = 0;
    int previous = -2;
    // Ends the current run of bending windows: the middle point of its sharpest window becomes the
    // corner. Resetting runBest makes a second call without a new run do nothing.
    auto closeRun = [&] {
        if (runBest < 0)
            return;
        m_corners.push_back(m_sampled[size_t(runBest) + 2]);
        m_cornerBends.push_back(runBestBend);
        runBest = -1;
    };
    for (int m = 0; m < windows; ++m) {
        const cv::Point& p0 = m_sampled[size_t(m)];
        const cv::Point& p4 = m_sampled[size_t(m) + 4];
        double sum = 0;
        for (int k = 1; k <= 3; ++k) {
            const cv::Point& p = m_sampled[size_t(m + k)];
            // Each term is the point's distance from the chord times the chord's length, so one
            // division by that length leaves the summed distance. Chord (0,0) to (12,0) with inner
            // points (3,3), (6,6), (9,3): 36 + 72 + 36 = 144, and 144 / 12 = 12, above the
            // threshold.
            sum += std::fabs(double(p.x) * (p4.y - p0.y) + double(p.y) * (p0.x - p4.x) - double(p4.y) * p0.x
                             + double(p0.y) * p4.x);
        }
        // A window that returns to its start has no chord: any spread of it is a sharp bend.
        const double bend = sum / distance(p0, p4);
        if (!(bend > kBendThreshold))
            continue;
        m_bendingWindows.push_back(m);
        // A gap in the window numbers starts a new corner: bending windows 3, 4, 5 and 9 give two
        // corners, not four.
        if (m != previous + 1)
            closeRun();
        // On equal bends the earlier window stays.
        if (runBest < 0 || bend > runBestBend) {
            runBest = m;
            runBestBend = bend;
        }
        previous = m;
    }
    // A run that lasts to the final window has no gap after it to close it.
    closeRun();
}

double StrokeAnalyzer::closureRatio() const
{
    // Near 1 for a straight stroke, near 0 for one that comes back to its start.
    if (m_endDistance == 0 || m_arcLength <= 0)
        return 0;
    return m_endDistance / m_arcLength;
}

ShapeCode StrokeAnalyzer::aspectTest() const
{
    cv::Point2f corners[4];
    cv::minAreaRect(m_points).points(corners);
    cv::Point c0, c1, c3;
    if (!roundPoint(corners[0], c0) || !roundPoint(corners[1], c1) || !roundPoint(corners[3], c3))
        return kCodeUndecided;
    const double first = distance(c0, c1);
    // Corners 1 and 3 are the neighbours of corner 0, so these are two adjacent sides. Sides of 90
    // and 100 give 0.9, a circle; exactly 0.8 is still an ellipse, and so is a rectangle without
    // extent.
    const double second = distance(c0, c3);
    const double longer = std::max(first, second);
    const double ratio = longer > 0 ? std::min(first, second) / longer : 0;
    return ratio > 0.8 ? kCodeCircle : kCodeEllipse;
}

ShapeCode StrokeAnalyzer::quadrilateralTest() const
{
    if (m_corners.size() != 3)
        return kCodeUndecided;
    const cv::Point& c0 = m_corners[0];
    const cv::Point& c1 = m_corners[1];
    const cv::Point& c2 = m_corners[2];
    // The start of the stroke serves as the fourth vertex. Only the angles at the first two
    // corners are measured; the third corner is merely the end of a side.
    const double first = angleAt(c0, m_first, c1);
    const double second = angleAt(c1, c0, c2);
    const auto square = [](double angle) { return angle > 80 && angle < 110; };
    if (!square(first) || !square(second))
        return kCodeQuadrilateral;
    // A vertical first side is the steepest there is.
    if (c0.x == m_first.x)
        return kCodeRectangle;
    // The x difference cannot be zero here. A first side going 10 across and 50 down has slope 5
    // and counts as upright; 10 across and 30 down gives 3 and the rotated code.
    const double slope = double(c0.y - m_first.y) / double(c0.x - m_first.x);
    return std::fabs(slope) > 4 ? kCodeRectangle : kCodeRotatedRectangle;
}

bool StrokeAnalyzer::boxFromCorners(const cv::RotatedRect& box)
{
    cv::Point2f corners[4];
    box.points(corners);
    float left, right, top, bottom;
    // Corners 0 and 2 lie diagonally opposite, so the two of them span the box.
    byMagnitude(corners[0].x, corners[2].x, left, right);
    byMagnitude(corners[0].y, corners[2].y, top, bottom);
    cv::Point topLeft, bottomRight;
    if (!truncateCoordinate(left, topLeft.x) || !truncateCoordinate(top, topLeft.y)
        || !truncateCoordinate(right, bottomRight.x) || !truncateCoordinate(bottom, bottomRight.y))
        return false;
    m_resultPoints = {topLeft, bottomRight};
    return true;
}

void StrokeAnalyzer::roundAll(const cv::Point2f* points, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        cv::Point p;
        if (!roundPoint(points[i], p)) {
            // Points already added go too, so a caller never gets part of a shape.
            m_resultPoints.clear();
            return;
        }
        m_resultPoints.push_back(p);
    }
}

// The reference is to a member that the next call, or the next preClassify, overwrites; copy the
// points to keep them.
const std::vector<cv::Point>& StrokeAnalyzer::resultPoints(ShapeCode code)
{
    m_resultPoints.clear();
    switch (code) {
    case kCodeLine:
        m_resultPoints = {m_first, m_last};
        break;
    case kCodeArrow:
        // The code comes from the caller and need not match the corners found here, so the list
        // may be empty; the result then stays empty.
        if (!m_corners.empty())
            m_resultPoints = {m_first, m_corners.front()};
        break;
    case kCodeBentLine:
        if (!m_corners.empty())
            m_resultPoints = {m_first, m_corners.front(), m_last};
        break;
    case kCodeTriangle: {
        std::vector<cv::Point2f> vertices;
        cv::minEnclosingTriangle(m_points, vertices);
        roundAll(vertices.data(), vertices.size());
        break;
    }
    case kCodeRectangle:
        boxFromCorners(cv::minAreaRect(m_points));
        break;
    case kCodeRotatedRectangle: {
        cv::Point2f corners[4];
        cv::minAreaRect(m_points).points(corners);
        roundAll(corners, 4);
        break;
    }
    case kCodeQuadrilateral:
        m_resultPoints.push_back(m_first);
        m_resultPoints.insert(m_resultPoints.end(), m_corners.begin(), m_corners.end());
        break;
    case kCodeCircle: {
        // OpenCV's enclosing circle takes up to cubic time on points in drawing order round a
        // circle (each next point lies outside the circle so far), linear time on average in
        // shuffled order; the circle is the same.
        std::vector<cv::Point> shuffled(m_points);
        // Works on a copy, so m_points keeps its drawing order. The seed is the point count, which
        // makes the order repeatable for the same stroke.
        std::shuffle(shuffled.begin(), shuffled.end(), std::minstd_rand(unsigned(shuffled.size())));
        cv::Point2f centre;
        float radius = 0;
        cv::minEnclosingCircle(shuffled, centre, radius);
        cv::Point topLeft, bottomRight;
        // The square round the circle, truncated: centre (50, 40) and radius 10.7 give (39, 29)
        // and (60, 50).
        if (truncateCoordinate(double(centre.x) - radius, topLeft.x)
            && truncateCoordinate(double(centre.y) - radius, topLeft.y)
            && truncateCoordinate(double(centre.x) + radius, bottomRight.x)
            && truncateCoordinate(double(centre.y) + radius, bottomRight.y))
            m_resultPoints = {topLeft, bottomRight};
        break;
    }
    case kCodeEllipse:
        // fitEllipse throws for fewer than five points.
        boxFromCorners(cv::fitEllipse(m_points));
        break;
    default:
        break;
    }
    return m_resultPoints;
}

} // namespace VX::Plugin
