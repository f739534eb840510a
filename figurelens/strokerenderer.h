#pragma once

// The stroke in whole units and its picture: what the corner search works on and what the
// network sees. The model generator renders its training strokes through the same code.

#include "irecognizer.h"

#include <opencv2/core.hpp>

#include <vector>

namespace VX::Plugin {

struct IntegerStroke {
    int width = 0;
    int height = 0;
    std::vector<cv::Point> points;
};

// Fewer points than this give no shape: the corner search needs four sub-sampled points.
inline constexpr int kMinimumStrokePoints = 10;
// Coordinates and sizes beyond this are refused rather than truncated into overflow.
inline constexpr double kCoordinateLimit = 1.0e6;

// Truncates toward zero; false for a value that is not finite or lies beyond the limit.
bool truncateCoordinate(double value, int& out);

// The input with every value truncated toward zero. False for input the engine does not take:
// fewer than kMinimumStrokePoints points, a negative size, a value that is not finite or
// beyond kCoordinateLimit.
bool toIntegerStroke(const StrokeInput& input, IntegerStroke& out);

class StrokeRenderer {
public:
    static constexpr int kCanvasSide = 100;
    static constexpr int kImageSide = 32;

    // The stroke as anti-aliased white discs, scaled into a 90-pixel square with a margin and
    // centred on a black kCanvasSide square (8-bit BGR).
    static cv::Mat renderCanvas(const IntegerStroke& stroke);
    // The canvas shrunk to kImageSide square, bilinear.
    static cv::Mat shrink(const cv::Mat& canvas);
};

} // namespace VX::Plugin
