/*
 * Turns a stroke into a shape type and its points. recognize converts the stroke to integers,
 * decide picks a code from geometry or else from the network, and the analyser then supplies the
 * points for that code, which resultType checks before anything reaches the caller. The analyser
 * holds the state of the current stroke between these calls, so preClassify must run before its
 * other tests are read.
 */
#include "recognizercore.h"

#include "shapeclassifier.h"
#include "strokeanalyzer.h"

namespace VX::Plugin {

namespace {

// Closed shapes whose ends lie further apart than this share of their length are refused.
constexpr double kClosureLimit = 0.2;

bool isOpenShape(ShapeCode code)
{
    return code == kCodeLine || code == kCodeArrow || code == kCodeBentLine;
}

// The comparison is strict, so a box without width or height is refused: (5, 5) and (5, 9) do not
// count.
bool isOrderedBox(const std::vector<cv::Point>& points)
{
    return points.size() == 2 && points[0].x < points[1].x && points[0].y < points[1].y;
}

} // namespace

RecognizerCore::RecognizerCore(std::unique_ptr<ClassifierBackend> backend)
    : m_analyzer(std::make_unique<StrokeAnalyzer>())
    , m_classifier(std::make_unique<ShapeClassifier>(std::move(backend)))
{
}

RecognizerCore::~RecognizerCore() = default;

bool RecognizerCore::init(const std::string& modelFolder)
{
    return m_classifier && m_classifier->init(modelFolder);
}

void RecognizerCore::release()
{
    m_analyzer.reset();
    m_classifier.reset();
}

ShapeCode RecognizerCore::decide(const IntegerStroke& stroke)
{
    ShapeCode code = kCodeUndecided;
    try {
        code = m_analyzer->preClassify(stroke);
    } catch (const cv::Exception&) {
        // Geometry that fails counts as undecided, which gives the network its turn.
        code = kCodeUndecided;
    }
    if (code == kCodeUndecided) {
        code = m_classifier->classify(m_analyzer->image());
        if (code == kCodeCircle)
            code = m_analyzer->aspectTest();
        else if (code == kCodeRotatedRectangle)
            code = m_analyzer->quadrilateralTest();
    }
    // A circle whose ends are 30 apart on a length of 100 has ratio 0.3 and is refused; lines,
    // arrows and bent lines are open by nature and skip this check.
    if (!isOpenShape(code) && m_analyzer->closureRatio() > kClosureLimit)
        code = kCodeUndecided;
    return code;
}

void RecognizerCore::recognize(const StrokeInput& input, RecognizeResult& result)
{
    result.type = kNoShape;
    IntegerStroke stroke;
    if (isReleased() || !toIntegerStroke(input, stroke))
        return;
    // Collected apart from result, so a failure leaves the caller's points untouched.
    std::vector<cv::Point> points;
    int type = kNoShape;
    try {
        const ShapeCode code = decide(stroke);
        points = m_analyzer->resultPoints(code);
        type = resultType(code, points);
    } catch (const cv::Exception&) {
        // A fit OpenCV cannot make on these points: no shape.
        type = kNoShape;
    }
    if (type == kNoShape)
        return;
    for (const cv::Point& point : points)
        result.points.push_back({double(point.x), double(point.y)});
    result.type = type;
}

// The polygon type covers two counts: a triangle needs 3 points, either four-sided code needs 4.
int RecognizerCore::resultType(ShapeCode code, const std::vector<cv::Point>& points)
{
    switch (code) {
    case kCodeLine:
        return points.size() == 2 ? kLine : kNoShape;
    case kCodeArrow:
        return points.size() == 2 ? kArrow : kNoShape;
    case kCodeBentLine:
        return points.size() == 3 ? kPolyline : kNoShape;
    case kCodeTriangle:
        return points.size() == 3 ? kPolygon : kNoShape;
    case kCodeRectangle:
        return isOrderedBox(points) ? kRectangle : kNoShape;
    case kCodeRotatedRectangle:
    case kCodeQuadrilateral:
        return points.size() == 4 ? kPolygon : kNoShape;
    case kCodeCircle:
    case kCodeEllipse:
        return isOrderedBox(points) ? kEllipse : kNoShape;
    default:
        return kNoShape;
    }
}

} // namespace VX::Plugin
