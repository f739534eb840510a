/*
 * Runs a network over a picture of a stroke and turns its scores into a ShapeCode. init has to
 * succeed first: until then networkClass answers -1 and classify gives kCodeUndecided. A picture
 * passes through inputBlob, the backend and isScoreRow before its scores are read. Exceptions
 * thrown while loading or running are caught and reported like an ordinary failure, through a
 * return value and a diagnostic line.
 */
#include "shapeclassifier.h"

#include "diagnostics.h"
#include "opencvbackend.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace VX::Plugin {

namespace {

// Network class to shape code, by class index.
constexpr ShapeCode kCodesOfClasses[] = {kCodeTriangle, kCodeRectangle, kCodeRotatedRectangle, kCodeCircle,
                                         kCodeOtherA,   kCodeOtherB,    kCodeOtherC};

} // namespace

// The null case is replaced here, so the other methods use m_backend without testing it.
ShapeClassifier::ShapeClassifier(std::unique_ptr<ClassifierBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_unique<OpenCvBackend>())
{
}

ShapeClassifier::~ShapeClassifier()
{
    // An exception leaving a destructor ends the program, so one from unload is dropped.
    try {
        m_backend->unload();
    } catch (...) {
    }
}

bool ShapeClassifier::init(const std::string& folder)
{
    // Cleared before anything can fail, so a second init that goes wrong does not leave the first
    // one's flag standing.
    m_loaded = false;
    m_backend->unload();
    // The folder is taken as given: a trailing slash doubles, which the file system accepts.
    const std::string path = folder + "/" + kModelFileName;

    // Holds the stage in progress, so a stage that throws is reported just like one that returns
    // false.
    enum class Step { Load, Prepare, Probe, Done } step = Step::Load;
    try {
        if (m_backend->load(path)) {
            step = Step::Prepare;
            if (m_backend->prepare()) {
                // One pass over a black picture tells whether the model takes our input and
                // answers with a row of scores; checked once here rather than per stroke.
                step = Step::Probe;
                const cv::Mat probe(std::vector<int>{1, 3, kInputSide, kInputSide}, CV_32F, cv::Scalar(0));
                cv::Mat output;
                if (m_backend->run(probe, output) && isScoreRow(output))
                    step = Step::Done;
            }
        }
    } catch (...) {
    }

    switch (step) {
    case Step::Load:
        writeDiagnostic("Failed to load model: " + path);
        break;
    case Step::Prepare:
        writeDiagnostic("Failed to create interpreter!");
        break;
    case Step::Probe:
        writeDiagnostic("Failed to allocate tensors!");
        break;
    case Step::Done:
        m_loaded = true;
        return true;
    }
    m_backend->unload();
    return false;
}

int ShapeClassifier::networkClass(const cv::Mat& image)
{
    if (!m_loaded) {
        writeDiagnostic("retinaface detector model uninitialized.\n");
        return -1;
    }
    if (image.empty()) {
        writeDiagnostic("input empty.\n");
        return -1;
    }
    cv::Mat output;
    bool ran = false;
    try {
        ran = m_backend->run(inputBlob(image), output) && isScoreRow(output);
    } catch (...) {
        ran = false;
    }
    if (!ran) {
        writeDiagnostic("invoke error!\n");
        return -1;
    }
    const float* scores = output.ptr<float>(0);
    const int classes = output.size[1];
    // The first score over the threshold wins, not the highest: 0.1, 0.6, 0.9 gives class 1.
    for (int i = 0; i < classes; ++i) {
        if (scores[i] > kScoreThreshold)
            return i;
    }
    return -1;
}

ShapeCode ShapeClassifier::classify(const cv::Mat& image)
{
    return codeOfClass(networkClass(image));
}

cv::Mat ShapeClassifier::inputBlob(const cv::Mat& image)
{
    // Shares the caller's pixels. A resize changes the size and so allocates a new buffer, which
    // leaves the caller's picture as it was.
    cv::Mat sized = image;
    if (image.cols != kInputSide || image.rows != kInputSide)
        cv::resize(image, sized, cv::Size(kInputSide, kInputSide), 0, 0, cv::INTER_LINEAR);
    cv::Mat rgb;
    cv::cvtColor(sized, rgb, cv::COLOR_BGR2RGB);
    // 8-bit division with rounding: the network sees only 0 and 1.
    cv::Mat binary;
    // 127 / 255 is 0.498 and rounds to 0; 128 / 255 is 0.502 and rounds to 1.
    rgb.convertTo(binary, CV_8U, 1.0 / 255.0);
    return cv::dnn::blobFromImage(binary, 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
}

ShapeCode ShapeClassifier::codeOfClass(int networkClass)
{
    constexpr int known = int(sizeof(kCodesOfClasses) / sizeof(kCodesOfClasses[0]));
    // isScoreRow sets no upper limit on the columns, so a class past the table's seven entries can
    // arrive here.
    if (networkClass < 0 || networkClass >= known)
        return kCodeUndecided;
    return kCodesOfClasses[networkClass];
}

bool ShapeClassifier::isScoreRow(const cv::Mat& output)
{
    // The type is tested before anyone reads the row as floats, and dims before the two sizes are
    // looked at.
    return output.type() == CV_32F && output.dims == 2 && output.size[0] == 1
           && output.size[1] >= kMinimumClasses;
}

} // namespace VX::Plugin
