#pragma once

// Geometry of one stroke: its picture, its corners and how closed it is, the decisions that
// need no network, and the defining points of each shape. The state belongs to the stroke
// last given to preClassify.

#include "shapecode.h"
#include "strokerenderer.h"

#include <opencv2/core.hpp>

#include <vector>

namespace VX::Plugin {

class StrokeAnalyzer {
public:
    // Corner search: a window of five sub-sampled points bends when the summed distance of its
    // three inner points from the chord, over the chord's length, exceeds this.
    static constexpr double kBendThreshold = 7.5;
    static constexpr int kSampleStep = 3;

    // Renders the stroke, finds its corners and decides a line, an arrow or a bent line;
    // anything else is kCodeUndecided. OpenCV errors propagate.
    ShapeCode preClassify(const IntegerStroke& stroke);

    // The picture the network sees (kImageSide square, 8-bit BGR).
    const cv::Mat& image() const { return m_image; }
    const std::vector<cv::Point>& corners() const { return m_corners; }
    // End-to-end distance (truncated) over the arc length; 0 for touching ends.
    double closureRatio() const;

    // Circle or ellipse, from the sides of the minimum-area rectangle.
    ShapeCode aspectTest() const;
    // Axis-aligned rectangle, rotated rectangle or other quadrilateral, from the angles at the
    // first two corners; kCodeUndecided unless there are exactly three corners.
    ShapeCode quadrilateralTest() const;
    // The shape's defining points for code; empty when the code has none or they could not be
    // had (a degenerate fit).
    const std::vector<cv::Point>& resultPoints(ShapeCode code);

private:
    void findCorners();
    bool boxFromCorners(const cv::RotatedRect& box);
    // Appends the points rounded to whole units; none at all when one is out of range.
    void roundAll(const cv::Point2f* points, size_t count);

    cv::Mat m_canvas;
    cv::Mat m_image;
    std::vector<cv::Point> m_points;
    std::vector<cv::Point> m_sampled;
    std::vector<cv::Point> m_corners;
    std::vector<int> m_bendingWindows;
    std::vector<double> m_cornerBends;
    cv::Point m_first;
    cv::Point m_last;
    int m_paddedWidth = 0;
    int m_paddedHeight = 0;
    int m_endDistance = 0;
    double m_arcLength = 0;
    std::vector<cv::Point> m_resultPoints;
};

} // namespace VX::Plugin
