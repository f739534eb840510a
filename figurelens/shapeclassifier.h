#pragma once

// The network half of the recogniser: a small image classifier telling triangles, rectangles,
// other quadrilaterals, round shapes and three kinds of non-shape apart.

#include "classifierbackend.h"
#include "shapecode.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace VX::Plugin {

class ShapeClassifier {
public:
    // The model file, in the folder handed to init.
    static constexpr const char* kModelFileName = "shape.onnx";
    // The model's input: one RGB picture of this side, 32-bit floats 0 or 1, channels first.
    static constexpr int kInputSide = 32;
    // Triangle, rectangle, quadrilateral and round shape at least.
    static constexpr int kMinimumClasses = 4;
    static constexpr float kScoreThreshold = 0.5f;

    // Null backend: OpenCV's.
    explicit ShapeClassifier(std::unique_ptr<ClassifierBackend> backend = nullptr);
    ~ShapeClassifier();
    ShapeClassifier(const ShapeClassifier&) = delete;
    ShapeClassifier& operator=(const ShapeClassifier&) = delete;

    // Loads folder + "/" + kModelFileName and checks it with one pass over a black picture: the
    // output must be one row of at least kMinimumClasses 32-bit float scores. Says why on
    // standard output when it fails.
    bool init(const std::string& folder);
    bool isLoaded() const { return m_loaded; }

    // The network's class of an 8-bit BGR picture, counted from 0: the first score above
    // kScoreThreshold; -1 when none is, or the network is not loaded or failed.
    int networkClass(const cv::Mat& image);
    // The same as a shape code (kCodeUndecided for -1 and for classes beyond the table).
    ShapeCode classify(const cv::Mat& image);

    // The picture as the network takes it: resized to kInputSide, RGB, every value 0 or 1
    // (8-bit values from 128 up become 1), as a (1, 3, side, side) float blob.
    static cv::Mat inputBlob(const cv::Mat& image);
    static ShapeCode codeOfClass(int networkClass);

private:
    static bool isScoreRow(const cv::Mat& output);

    std::unique_ptr<ClassifierBackend> m_backend;
    bool m_loaded = false;
};

} // namespace VX::Plugin
