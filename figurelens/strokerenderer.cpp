/*
 * Turns raw stroke input into whole units and draws it as a small white-on-black picture.
 * toIntegerStroke is the gate: the renderer relies on its size limits. renderCanvas then scales
 * and centres the stroke, and shrink reduces the result to the final side.
 */
#include "strokerenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VX::Plugin {

bool truncateCoordinate(double value, int& out)
{
    // Tested before the cast, since converting a double outside the range of int is undefined.
    if (!std::isfinite(value) || std::fabs(value) > kCoordinateLimit)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool toIntegerStroke(const StrokeInput& input, IntegerStroke& out)
{
    if (input.points.size() < static_cast<size_t>(kMinimumStrokePoints))
        return false;
    // Built apart from out, which therefore stays untouched when a later point is refused.
    IntegerStroke stroke;
    if (!truncateCoordinate(input.width, stroke.width) || !truncateCoordinate(input.height, stroke.height)
        || stroke.width < 0 || stroke.height < 0)
        return false;
    stroke.points.reserve(input.points.size());
    for (const PointD& point : input.points) {
        cv::Point p;
        if (!truncateCoordinate(point.x, p.x) || !truncateCoordinate(point.y, p.y))
            return false;
        stroke.points.push_back(p);
    }
    out = std::move(stroke);
    return true;
}

cv::Mat StrokeRenderer::renderCanvas(const IntegerStroke& stroke)
{
    const int paddedWidth = stroke.width + 20;
    const int paddedHeight = stroke.height + 20;
    // Width 180 and height 80 give 90 / 200 = 0.45, so the picture is 90 columns by 45 rows.
    const double scale = 90.0 / (std::max(stroke.width, stroke.height) + 20);
    const int columns = static_cast<int>(paddedWidth * scale);
    const int rows = static_cast<int>(paddedHeight * scale);

    cv::Mat canvas = cv::Mat::zeros(kCanvasSide, kCanvasSide, CV_8UC3);
    // A stroke thousands of times wider than high leaves no row to draw on.
    if (columns <= 0 || rows <= 0)
        return canvas;
    cv::Mat picture = cv::Mat::zeros(rows, columns, CV_8UC3);
    for (const cv::Point& point : stroke.points) {
        // The 10 is half of the 20 added to each size, which leaves equal margins on both sides.
        const int column = static_cast<int>(int64_t(columns) * (int64_t(point.x) + 10) / paddedWidth);
        const int row = static_cast<int>(int64_t(rows) * (int64_t(point.y) + 10) / paddedHeight);
        cv::circle(picture, cv::Point(column, row), 1, cv::Scalar::all(255), cv::FILLED, cv::LINE_AA);
    }
    const int half = kCanvasSide / 2;
    // Neither side exceeds 90, so the rectangle lies inside the canvas; 90 columns start at 50 -
    // 45 = 5.
    picture.copyTo(canvas(cv::Rect(half - columns / 2, half - rows / 2, columns, rows)));
    return canvas;
}

cv::Mat StrokeRenderer::shrink(const cv::Mat& canvas)
{
    cv::Mat image;
    cv::resize(canvas, image, cv::Size(kImageSide, kImageSide), 0, 0, cv::INTER_LINEAR);
    return image;
}

} // namespace VX::Plugin
