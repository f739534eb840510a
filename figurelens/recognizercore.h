#pragma once

// One recognition from start to end: geometry first, the network for what geometry leaves
// open, then the refinements, the closure check and the result's points.

#include "classifierbackend.h"
#include "irecognizer.h"
#include "shapecode.h"

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace VX::Plugin {

class ShapeClassifier;
class StrokeAnalyzer;
struct IntegerStroke;

class RecognizerCore {
public:
    // Null backend: OpenCV's.
    explicit RecognizerCore(std::unique_ptr<ClassifierBackend> backend = nullptr);
    ~RecognizerCore();
    RecognizerCore(const RecognizerCore&) = delete;
    RecognizerCore& operator=(const RecognizerCore&) = delete;

    // Loads the model; false after release or when the model is unusable.
    bool init(const std::string& modelFolder);
    // Destroys the analyser and the classifier; every later stroke gives no shape.
    void release();
    bool isReleased() const { return !m_analyzer || !m_classifier; }

    // Sets result.type and appends the shape's points; kNoShape leaves the points as they were.
    void recognize(const StrokeInput& input, RecognizeResult& result);

    // The result type of a code with its points; kNoShape when they do not make that shape.
    static int resultType(ShapeCode code, const std::vector<cv::Point>& points);

private:
    ShapeCode decide(const IntegerStroke& stroke);

    std::unique_ptr<StrokeAnalyzer> m_analyzer;
    std::unique_ptr<ShapeClassifier> m_classifier;
};

} // namespace VX::Plugin
