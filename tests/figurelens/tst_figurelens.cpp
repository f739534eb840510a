// The recogniser engine: geometry alone, the network's answers through a scripted backend, the
// trained model on clear shapes, and model files that are not what the engine needs.

#include "testpaths.h"
#include "fakeclassifierbackend.h"
#include "onnxmodelwriter.h"
#include "streamcapture.h"
#include "strokes.h"
#include "testenvironment.h"

#include "figurelens/recognizerengine.h"
#include "figurelens/shapeclassifier.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <opencv2/core/utils/logger.hpp>

#include <cmath>
#include <limits>
#include <unistd.h>

using namespace VX::Test;
using VX::Plugin::RecognizeResult;
using VX::Plugin::RecognizerEngine;
using VX::Plugin::ShapeClassifier;
using VX::Plugin::StrokeInput;
using Outcome = VX::Test::BackendScript::Outcome;

// QtTest keeps each table cell as a meta-type value, so types Qt does not know by itself must be
// declared here before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(VX::Plugin::StrokeInput)
Q_DECLARE_METATYPE(QVector<float>)
Q_DECLARE_METATYPE(cv::Mat)

namespace {

// The tests compare everything printed byte for byte, so the line endings count. The first two
// messages end in a newline, while this third kind, like the load error, does not, so a message
// printed after it follows on the same line.
const QByteArray kNotLoaded = "retinaface detector model uninitialized.\n";
const QByteArray kInvokeError = "invoke error!\n";
const QByteArray kAllocateError = "Failed to allocate tensors!";

// 198 is a multiple of 6: each corner of this square is a sub-sampled point.
constexpr double kSide = 198;

// With false the path runs along the top first, with true down the left side. The order matters:
// under the quadrilateral class the same square gives type 51 one way and type 4 the other, as
// quadrilateralTest_data shows.
StrokeInput squareRightFirst()
{
    return sampledStroke(rectanglePath(kSide, kSide, false));
}

StrokeInput circleStroke(double radius = 120)
{
    return sampledStroke(ellipsePath(radius, radius));
}

// The path starts at (10, 10), yet the geometry table expects (0, 0) and (299, 99) within 3, so
// the offset must not show up in the result.
StrokeInput lineStroke()
{
    return sampledStroke(polylinePath({{10, 10}, {310, 110}}));
}

// Capturing works on the file descriptor, not on a C++ stream object. The action has finished when
// this returns, so callers can let it fill local variables by reference and read them afterwards.
QByteArray printed(const std::function<void()>& action)
{
    return StreamCapture::collect(STDOUT_FILENO, action);
}

// The return value and the type are kept apart: "no shape" is a successful call with type -1 and
// no points, and a test that cares checks both. Each call starts from a fresh result, so nothing
// carries over from an earlier stroke.
RecognizeResult recognize(VX::Plugin::IRecognizer& engine, const StrokeInput& input, bool* answered = nullptr)
{
    RecognizeResult result;
    const bool ok = engine.recognize(input, result);
    if (answered)
        *answered = ok;
    return result;
}

// An engine whose network is a script. The test and the backend share the script, so a test can
// change the answers and read the recorded inputs while the engine owns the backend. The script
// must stay declared before the engine: members are initialised in declaration order, and the
// engine's initialiser uses it.
struct FakeEngine {
    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    RecognizerEngine engine{std::make_unique<FakeClassifierBackend>(script)};

    // Initialised, answering these scores from now on.
    explicit FakeEngine(const std::vector<float>& scores = {})
    {
        // Scores go in before init because init runs a probe and refuses the model if the output
        // does not fit. Without scores the script keeps its own default output.
        if (!scores.empty())
            script->output = BackendScript::scores(scores);
        // Capturing only keeps the test log quiet; the text is dropped. The probe made here is
        // already recorded in the script's inputs, so tests count passes from a number taken after
        // construction, not from zero.
        printed([this] { engine.init("models"); });
    }
};

} // namespace

// QtTest runs each slot once per row of the matching _data slot, with initTestCase before all of
// them and cleanupTestCase after. Rows share nothing but the scratch folder: each test builds its
// own engine, so a model loaded or refused in one row cannot affect the next.
class TestFigurelens : public QObject {
    Q_OBJECT

private:
    // Scratch folder for the whole run. No shape.onnx may ever be put directly in it, because
    // geometry() counts on init failing here; model files go into subfolders made by
    // modelFolder().
    QString m_emptyDir;

    // An engine over OpenCV with a model file written into a fresh folder (none when null).
    QString modelFolder(const QString& name, const QByteArray* content)
    {
        // The counter gives every call its own folder, such as bad-1 and bad-2. With a shared one,
        // the row that wants no file could find the model left by another row.
        static int folders = 0;
        const QString dir = QDir(m_emptyDir).filePath(QStringLiteral("%1-%2").arg(name).arg(++folders));
        QDir().mkpath(dir);
        // Null and empty differ: null leaves the folder without a model, while an empty array
        // writes a file of zero bytes. The "missing" and "empty" rows of badModelFiles_data depend
        // on this.
        if (content) {
            QFile file(QDir(dir).filePath(ShapeClassifier::kModelFileName));
            // QVERIFY returns without a value on failure, so it cannot be used in a function that
            // returns a QString. Stopping the run with qFatal also prevents a half-written model
            // from looking like a recogniser error.
            if (!file.open(QIODevice::WriteOnly) || file.write(*content) != content->size())
                qFatal("cannot write the test model");
        }
        return dir;
    }

private slots:
    void initTestCase()
    {
        // The bad models make OpenCV log the errors this test expects.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        // The process id keeps test runs going on at the same time out of each other's folders.
        m_emptyDir = QDir::temp().filePath(QStringLiteral("figurelens-%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(QDir().mkpath(m_emptyDir));
        // A failure in initTestCase makes QtTest skip all the tests, so a missing model is
        // reported once here and not as a string of wrong shapes further down.
        QVERIFY2(QFile::exists(VX::Test::built(VX_FIGURELENS_MODEL_DIR "/shape.onnx")),
                 "the build copies the model beside the client");
    }

    void cleanupTestCase() { QDir(m_emptyDir).removeRecursively(); }

    // ---- geometry alone: no model ----

    void geometry_data()
    {
        QTest::addColumn<StrokeInput>("stroke");
        // Types in these tables: 1 is a line given by its two ends, 2 an arrow given by its tail
        // and its turning point, 52 a bent line given by three points, and -1 no shape, with no
        // points. The end of an arrow's hook is not part of the result.
        QTest::addColumn<int>("type");
        QTest::addColumn<QVector<QPointF>>("points");

        QTest::newRow("straight line") << lineStroke() << 1 << QVector<QPointF>{{0, 0}, {299, 99}};
        // A long leg, then a hook of a fifth of it turned back by 150 degrees.
        QTest::newRow("arrow") << sampledStroke(polylinePath({{0, 0}, {300, 0}, {248, 30}})) << 2
                               << QVector<QPointF>{{0, 0}, {300, 0}};
        // The hook is 119 / 300 = 0.397 of the leg and still makes an arrow. In the next row the
        // second leg is 150 / 200 = 0.75 of the first, and the same right-angled turn becomes a
        // bent line.
        QTest::newRow("arrow, hook at 0.4 of the leg")
            << sampledStroke(polylinePath({{0, 0}, {300, 0}, {300, 119}})) << 2 << QVector<QPointF>{{0, 0}, {300, 0}};
        QTest::newRow("bent line") << sampledStroke(polylinePath({{0, 0}, {200, 0}, {200, 150}})) << 52
                                   << QVector<QPointF>{{0, 0}, {200, 0}, {200, 148}};
        // Open ends: geometry cannot decide and there is no network to ask.
        QTest::newRow("U shape") << sampledStroke(polylinePath({{0, 0}, {0, 200}, {200, 200}, {200, 0}})) << -1
                                 << QVector<QPointF>{};
        // The arc is about 471 long and its ends are 300 apart, so it is neither straight nor
        // closed, and it has no sharp corner to make an arrow or a bent line of.
        QTest::newRow("half circle") << sampledStroke(polylinePath([] {
            QVector<QPointF> arc;
            for (int i = 0; i <= 180; ++i)
                arc << QPointF(150 + 150 * std::cos(i * M_PI / 180), 150 * std::sin(i * M_PI / 180));
            return arc;
        }())) << -1 << QVector<QPointF>{};
        // One corner, but the ends nearly meet: a hairpin is no arrow.
        QTest::newRow("hairpin") << sampledStroke(polylinePath({{0, 0}, {200, 10}, {5, 20}})) << -1
                                 << QVector<QPointF>{};
    }

    void geometry()
    {
        QFETCH(StrokeInput, stroke);
        QFETCH(int, type);
        QFETCH(QVector<QPointF>, points);

        // No backend is passed in, so this engine uses its own and really looks for a file in the
        // folder.
        RecognizerEngine engine;
        // The flags start at the opposite of what is expected, so the checks below cannot pass if
        // the captured action never set them.
        bool loaded = true;
        bool answered = false;
        RecognizeResult result;
        const QByteArray said = printed([&] {
            loaded = engine.init(m_emptyDir.toStdString());
            result = recognize(engine, stroke, &answered);
        });
        // Init reports failure, yet recognize must still answer: geometry does not depend on a
        // loaded model.
        QVERIFY(!loaded);
        QVERIFY(answered);
        QVERIFY2(result.type == type, qPrintable(describe(result)));
        QVERIFY2(pointsNear(result.points, points, 3), qPrintable(describe(result)));
        // The network is asked only when geometry leaves the stroke open.
        const QByteArray expected = "Failed to load model: " + QFile::encodeName(m_emptyDir) + "/shape.onnx"
                                    + (type == -1 ? kNotLoaded : QByteArray());
        // This comparison also proves which path the stroke took. The not-loaded message is
        // printed when the network would have been asked, so its absence for lines, arrows and
        // bent lines shows that geometry settled them alone.
        QCOMPARE(said, expected);
    }

    // Geometric strokes never reach the network, even a loaded one.
    void geometryWithoutNetwork()
    {
        // The script would answer "triangle" if it were asked, so types 1 and 2 can only come from
        // geometry. The unchanged input count then shows that no pass was made and thrown away.
        FakeEngine fake({0.9f, 0, 0, 0});
        const size_t passes = fake.script->inputs.size();
        QCOMPARE(recognize(fake.engine, lineStroke()).type, 1);
        QCOMPARE(recognize(fake.engine, sampledStroke(polylinePath({{0, 0}, {300, 0}, {248, 30}}))).type, 2);
        QCOMPARE(fake.script->inputs.size(), passes);
    }

    // Ten points are the smallest number that gives a shape here; nine already give -1. Twelve and
    // thirteen lie on either side of the point where the corner search gets its first window, and
    // both must still end as a plain line.
    void shortInput_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("type");
        QTest::newRow("none") << 0 << -1;
        QTest::newRow("one") << 1 << -1;
        QTest::newRow("nine") << 9 << -1;
        // Four sub-sampled points: no window to search for corners.
        QTest::newRow("ten") << 10 << 1;
        QTest::newRow("twelve") << 12 << 1;
        QTest::newRow("thirteen: one window") << 13 << 1;
    }

    void shortInput()
    {
        QFETCH(int, count);
        QFETCH(int, type);
        FakeEngine fake;
        // The points lie 2 apart on the x axis, so twelve of them end at x = 2 * 11 = 22. With a
        // tolerance of 0 the result must hold the first and last points given, not nearby
        // sub-sampled ones.
        const StrokeInput stroke = straightPoints(count);
        const RecognizeResult result = recognize(fake.engine, stroke);
        QVERIFY2(result.type == type, qPrintable(describe(result)));
        if (type == 1)
            QVERIFY(pointsNear(result.points, {{0, 0}, {2.0 * (count - 1), 0}}, 0));
        else
            QVERIFY(result.points.empty());
    }

    void refusedInput_data()
    {
        QTest::addColumn<StrokeInput>("stroke");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Each row takes a copy of a line that is otherwise recognised as type 1 and spoils a
        // single value, so a -1 can only be caused by that value.
        const auto with = [](auto change) {
            StrokeInput s = lineStroke();
            change(s);
            return s;
        };
        QTest::newRow("x not a number") << with([&](StrokeInput& s) { s.points[5].x = nan; });
        QTest::newRow("y infinite") << with([&](StrokeInput& s) { s.points[0].y = -inf; });
        // Converting 1e300 to int is undefined behaviour in C++, so such a value has to be refused
        // before any rounding to pixels.
        QTest::newRow("beyond int") << with([](StrokeInput& s) { s.points[3].x = 1e300; });
        // 5e6 still fits in an int, so this row needs a limit on the coordinates themselves and
        // not just a check on the integer range.
        QTest::newRow("far away") << with([](StrokeInput& s) { s.points.back().y = 5e6; });
        // Negative is refused but zero is not: pointsOutsideTheBox() sends a width and height of 0
        // and still gets its line.
        QTest::newRow("negative width") << with([](StrokeInput& s) { s.width = -1; });
        QTest::newRow("height not a number") << with([&](StrokeInput& s) { s.height = nan; });
    }

    void refusedInput()
    {
        QFETCH(StrokeInput, stroke);
        FakeEngine fake({0, 0.9f, 0, 0});
        bool answered = false;
        const RecognizeResult result = recognize(fake.engine, stroke, &answered);
        // Refused input is not a failed call: recognize returns true and reports no shape, just as
        // it does for a stroke it cannot place.
        QVERIFY(answered);
        QCOMPARE(result.type, -1);
        QVERIFY(result.points.empty());
    }

    // Points far outside the stated size still render (clipped) and recognise.
    void pointsOutsideTheBox()
    {
        FakeEngine fake;
        StrokeInput stroke = lineStroke();
        stroke.width = 0;
        stroke.height = 0;
        QCOMPARE(recognize(fake.engine, stroke).type, 1);
    }

    // ---- the network's answers, scripted ----

    void initPath()
    {
        // The constructor has already called init("models"), so its path is cleared to leave only
        // the one under test.
        FakeEngine fake;
        fake.script->loadedPaths.clear();
        // The folder is taken as given, a trailing slash included.
        QVERIFY(fake.engine.init("/opt/classroom/Assets/Recognizer/"));
        // The double slash is expected: the folder and "/shape.onnx" are simply joined, with no
        // tidying of the path.
        QCOMPARE(fake.script->loadedPaths, std::vector<std::string>{"/opt/classroom/Assets/Recognizer//shape.onnx"});
        // The probe: one black picture of the model's input shape.
        const cv::Mat& probe = fake.script->inputs.back();
        QCOMPARE(probe.dims, 4);
        // The order is batch, channels, height, width.
        QCOMPARE(QVector<int>({probe.size[0], probe.size[1], probe.size[2], probe.size[3]}), QVector<int>({1, 3, 32, 32}));
        QCOMPARE(probe.type(), CV_32F);
        // The reshape lays the four-dimensional probe out as one row of 3 * 32 * 32 = 3072 values,
        // so a single count covers all channels.
        QCOMPARE(cv::countNonZero(probe.reshape(1, 1)), 0);
    }

    void initFailures_data()
    {
        // Outcomes travel as int because the enum is not declared as a meta-type. In these columns
        // 0 is a step that succeeds, as the last row shows, where all three are 0 and init is
        // expected to pass.
        QTest::addColumn<int>("load");
        QTest::addColumn<int>("prepare");
        QTest::addColumn<int>("run");
        QTest::addColumn<cv::Mat>("output");
        QTest::addColumn<QByteArray>("message");

        const QByteArray loadError = "Failed to load model: m/shape.onnx";
        const cv::Mat four = BackendScript::scores({0.1f, 0.2f, 0.3f, 0.4f});
        // Each step appears once failing and once throwing, with the same message expected both
        // times: an exception from a backend must end inside init and not reach the caller.
        QTest::newRow("model unreadable") << int(Outcome::Fail) << 0 << 0 << four << loadError;
        QTest::newRow("reader throws") << int(Outcome::Throw) << 0 << 0 << four << loadError;
        QTest::newRow("no runtime") << 0 << int(Outcome::Fail) << 0 << four << QByteArray("Failed to create interpreter!");
        QTest::newRow("runtime throws") << 0 << int(Outcome::Throw) << 0 << four
                                        << QByteArray("Failed to create interpreter!");
        QTest::newRow("probe fails") << 0 << 0 << int(Outcome::Fail) << four << kAllocateError;
        QTest::newRow("probe throws") << 0 << 0 << int(Outcome::Throw) << four << kAllocateError;
        // From here on the probe itself runs, and it is its output that is refused. Init accepts
        // one row of at least four 32-bit floats.
        QTest::newRow("three classes") << 0 << 0 << 0 << BackendScript::scores({0.2f, 0.3f, 0.5f}) << kAllocateError;
        // Seven columns would be enough, so only the second row makes this output unfit. The next
        // two rows likewise change nothing but the element type.
        QTest::newRow("two rows") << 0 << 0 << 0 << cv::Mat(2, 7, CV_32F, cv::Scalar(0.1)) << kAllocateError;
        QTest::newRow("doubles") << 0 << 0 << 0 << cv::Mat(1, 7, CV_64F, cv::Scalar(0.1)) << kAllocateError;
        QTest::newRow("bytes") << 0 << 0 << 0 << cv::Mat(1, 7, CV_8U, cv::Scalar(1)) << kAllocateError;
        QTest::newRow("four dimensions") << 0 << 0 << 0 << cv::Mat(std::vector<int>{1, 7, 1, 1}, CV_32F, cv::Scalar(0))
                                         << kAllocateError;
        QTest::newRow("nothing") << 0 << 0 << 0 << cv::Mat() << kAllocateError;
        QTest::newRow("four classes will do") << 0 << 0 << 0 << four << QByteArray();
    }

    void initFailures()
    {
        QFETCH(int, load);
        QFETCH(int, prepare);
        QFETCH(int, run);
        QFETCH(cv::Mat, output);
        QFETCH(QByteArray, message);

        auto script = std::make_shared<BackendScript>();
        script->load = Outcome(load);
        script->prepare = Outcome(prepare);
        script->run = Outcome(run);
        script->output = output;
        // FakeEngine will not do here, since it runs init in its constructor and drops both the
        // return value and the printed text that this test is about.
        RecognizerEngine engine(std::make_unique<FakeClassifierBackend>(script));
        bool loaded = false;
        QCOMPARE(printed([&] { loaded = engine.init("m"); }), message);
        // An empty message stands for success, so the return value and the output must agree:
        // failure is always printed and success is silent.
        QCOMPARE(loaded, message.isEmpty());
        if (message.isEmpty())
            return;
        // Refused: the model goes, geometry stays.
        QVERIFY(script->unloads > 0);
        // The script is made healthy again with a clear "round" answer. If the engine still used
        // the refused model, the circle below would come back as type 3 and the input count would
        // grow.
        script->run = Outcome::Ok;
        script->output = BackendScript::scores({0, 0, 0, 0.9f});
        const size_t passes = script->inputs.size();
        QCOMPARE(recognize(engine, lineStroke()).type, 1);
        RecognizeResult closed;
        QCOMPARE(printed([&] { closed = recognize(engine, circleStroke()); }), kNotLoaded);
        QCOMPARE(closed.type, -1);
        QCOMPARE(script->inputs.size(), passes);
    }

    // Class order: triangle, rectangle, quadrilateral, round; the rest are no shape. The first
    // score above one half counts.
    void classMapping_data()
    {
        QTest::addColumn<QVector<float>>("scores");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVector<QPointF>>("points");

        // Every row uses the same square stroke, so the type and the points differ only through
        // the scores.
        const QVector<QPointF> square{{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}};
        // The bounding square of the circle through the corners.
        const double r = kSide / std::sqrt(2.0);
        // For a side of 198, r is 198 / 1.414 = 140, so the box runs from 99 - 140 = -41 to 99 +
        // 140 = 239 on both axes. It reaches beyond the stroke and below zero.
        const QVector<QPointF> roundBox{{kSide / 2 - r, kSide / 2 - r}, {kSide / 2 + r, kSide / 2 + r}};

        // The empty list does not mean "no points" in this row. The stroke is a square, so
        // classMapping() checks only that the polygon has three points, not where they are.
        QTest::newRow("triangle") << QVector<float>{0.9f, 0.1f, 0, 0} << 51 << QVector<QPointF>{};
        QTest::newRow("rectangle") << QVector<float>{0.1f, 0.9f, 0, 0} << 4 << QVector<QPointF>{{0, 0}, {kSide, kSide}};
        // First side horizontal: the rotated rectangle's corners.
        QTest::newRow("quadrilateral") << QVector<float>{0, 0, 0.9f, 0.1f} << 51 << square;
        QTest::newRow("round, square box") << QVector<float>{0, 0, 0.1f, 0.9f} << 3 << roundBox;
        QTest::newRow("other 4") << QVector<float>{0, 0, 0, 0, 0.9f, 0, 0} << -1 << QVector<QPointF>{};
        QTest::newRow("other 5") << QVector<float>{0, 0, 0, 0, 0, 0.9f, 0} << -1 << QVector<QPointF>{};
        QTest::newRow("other 6") << QVector<float>{0, 0, 0, 0, 0, 0, 0.9f} << -1 << QVector<QPointF>{};
        // Eight scores are accepted, but index 7 has no entry in the mapping, so a win there must
        // give no shape and not read past the end.
        QTest::newRow("beyond the table") << QVector<float>{0, 0, 0, 0, 0, 0, 0, 0.9f} << -1 << QVector<QPointF>{};
        QTest::newRow("none above a half") << QVector<float>{0.25f, 0.25f, 0.25f, 0.25f} << -1 << QVector<QPointF>{};
        // The limit is strict: 0.5 is not above one half.
        QTest::newRow("exactly a half") << QVector<float>{0.5f, 0.5f, 0, 0} << -1 << QVector<QPointF>{};
        // Index 1 with 0.6 wins over index 2 with 0.7. The scan stops at the first score over the
        // limit and does not look for the largest.
        QTest::newRow("first above a half wins") << QVector<float>{0.2f, 0.6f, 0.7f, 0} << 4
                                                 << QVector<QPointF>{{0, 0}, {kSide, kSide}};
        // Any comparison with NaN is false, so no score passes the limit and the stroke stays
        // without a shape.
        QTest::newRow("not numbers") << QVector<float>(4, std::numeric_limits<float>::quiet_NaN()) << -1
                                     << QVector<QPointF>{};
    }

    void classMapping()
    {
        QFETCH(QVector<float>, scores);
        QFETCH(int, type);
        QFETCH(QVector<QPointF>, points);

        // The engine is initialised with the default output and gets the row's scores afterwards,
        // so the odd ones meet recognize and not the probe.
        FakeEngine fake;
        fake.script->output = BackendScript::scores(std::vector<float>(scores.begin(), scores.end()));
        const RecognizeResult result = recognize(fake.engine, squareRightFirst());
        QVERIFY2(result.type == type, qPrintable(describe(result)));
        if (type == 51 && points.isEmpty()) {
            QCOMPARE(result.points.size(), size_t(3));
            return;
        }
        QVERIFY2(pointSetNear(result.points, points, 2), qPrintable(describe(result)));
    }

    // A round shape is a circle when its minimum-area rectangle is nearly square (above 0.8),
    // else the fitted ellipse.
    void aspectTest_data()
    {
        QTest::addColumn<StrokeInput>("stroke");
        QTest::addColumn<QVector<QPointF>>("box");
        QTest::addColumn<double>("tolerance");

        QTest::newRow("circle") << circleStroke(120) << QVector<QPointF>{{0, 0}, {240, 240}} << 2.0;
        // The ratio is 100 / 300 = 0.33, far below 0.8, so this box has to come from the ellipse
        // fit. The enclosing circle would give a square about 300 wide.
        QTest::newRow("ellipse") << sampledStroke(ellipsePath(150, 50)) << QVector<QPointF>{{0, 0}, {300, 100}} << 2.0;
        // Ratio 0.85: the enclosing circle of the corners, centre (50, 42.5), radius 65.6.
        QTest::newRow("rectangle 0.85") << sampledStroke(rectanglePath(100, 85, false))
                                        << QVector<QPointF>{{-15.6, -23.1}, {115.6, 108.1}} << 2.0;
    }

    void aspectTest()
    {
        QFETCH(StrokeInput, stroke);
        QFETCH(QVector<QPointF>, box);
        QFETCH(double, tolerance);

        FakeEngine fake({0, 0, 0, 0.95f});
        const RecognizeResult result = recognize(fake.engine, stroke);
        QVERIFY2(result.type == 3, qPrintable(describe(result)));
        QVERIFY2(pointsNear(result.points, box, tolerance), qPrintable(describe(result)));
    }

    // Below 0.8 the box comes from the ellipse fit, not from the enclosing circle.
    void aspectTestFitsEllipse()
    {
        // The ratio is 75 / 100 = 0.75, just under the limit, where "rectangle 0.85" in the table
        // above is just over it.
        FakeEngine fake({0, 0, 0, 0.95f});
        const RecognizeResult result = recognize(fake.engine, sampledStroke(rectanglePath(100, 75, false)));
        QVERIFY2(result.type == 3, qPrintable(describe(result)));
        const double width = result.points[1].x - result.points[0].x;
        const double height = result.points[1].y - result.points[0].y;
        // An enclosing circle would make the box square, with a ratio of 1. Only the ratio and the
        // centre are checked, because the exact size depends on the fit.
        QVERIFY2(height / width < 0.9, qPrintable(describe(result)));
        QVERIFY(std::fabs((result.points[0].x + result.points[1].x) / 2 - 50) < 2);
        QVERIFY(std::fabs((result.points[0].y + result.points[1].y) / 2 - 37.5) < 2);
    }

    // A quadrilateral with two right angles at its first corners is a rectangle: axis-aligned
    // when its first side is steep (vertical included), rotated otherwise; any other is a
    // polygon through the start and the corners.
    void quadrilateralTest_data()
    {
        QTest::addColumn<StrokeInput>("stroke");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVector<QPointF>>("points");

        const QVector<QPointF> square{{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}};
        // Down first makes the first side vertical, which gives the two-point box of type 4. The
        // next row draws the same square to the right first and gets the four corners of type 51.
        QTest::newRow("vertical first side") << sampledStroke(rectanglePath(kSide, kSide, true)) << 4
                                             << QVector<QPointF>{{0, 0}, {kSide, kSide}};
        QTest::newRow("horizontal first side") << squareRightFirst() << 51 << square;
        // Turned by 3 degrees: the first side is steep, not vertical.
        const double c = std::cos(3 * M_PI / 180), s = std::sin(3 * M_PI / 180);
        // Measured from the stroke's left edge, the corners are about (12.6, 0), (0, 239.7),
        // (179.8, 249.1) and (192.3, 9.4). The expected box (0, 9) to (192, 239) is spanned by the
        // second and fourth, so it is smaller than the true bounding box, which would run from (0,
        // 0) to (192, 249).
        const QVector<QPointF> turned{{0, 0}, {-s * 240, c * 240}, {c * 180 - s * 240, s * 180 + c * 240}, {c * 180, s * 180}};
        // Its box mixes two opposite corners of the turned rectangle.
        QTest::newRow("steep first side") << sampledStroke(polylinePath(turned, true)) << 4
                                          << QVector<QPointF>{{0, 9}, {192, 239}};
        // Rhombus with angles of 60 and 120 degrees.
        const QVector<QPointF> rhombus{{0, 0}, {198, 0}, {297, 171.5}, {99, 171.5}};
        // All sides are 198 long, but the angles of 60 and 120 degrees fail the right-angle test,
        // so the corners are returned as they were found.
        QTest::newRow("rhombus") << sampledStroke(polylinePath(rhombus, true)) << 51 << rhombus;
        // Running on past the start adds a fourth corner.
        QTest::newRow("four corners") << sampledStroke(polylinePath({{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}, {0, 0}, {60, 0}}))
                                      << -1 << QVector<QPointF>{};
        // The start of a closed stroke is not counted as a corner, so a triangle has two and a
        // quadrilateral three. With any other number the quadrilateral class gives no shape.
        QTest::newRow("two corners") << sampledStroke(polylinePath({{0, 200}, {120, 0}, {240, 200}}, true)) << -1
                                     << QVector<QPointF>{};
    }

    void quadrilateralTest()
    {
        QFETCH(StrokeInput, stroke);
        QFETCH(int, type);
        QFETCH(QVector<QPointF>, points);

        FakeEngine fake({0, 0, 0.95f, 0});
        const RecognizeResult result = recognize(fake.engine, stroke);
        QVERIFY2(result.type == type, qPrintable(describe(result)));
        QVERIFY2(pointSetNear(result.points, points, 4), qPrintable(describe(result)));
        // The start is copied from the stroke and must match exactly, while the other corners are
        // searched for and may be up to 4 off.
        if (QByteArray(QTest::currentDataTag()) == "rhombus")
            QVERIFY(pointsNear({result.points.front()}, {{0, 0}}, 0));
    }

    // Closed shapes must nearly close: the gap at most 0.2 of the length drawn.
    void closure_data()
    {
        // The gap is a share of the whole outline, but the rule compares it with the length drawn.
        // The outline is 706 long. At 0.15, 106 is left out of 600 drawn, a ratio of 0.18, which
        // passes. At 0.25 it is 177 of 530, or 0.33, which does not. At 0.4 the 283 left out is
        // more than the last side of 233, so only a two-sided stroke remains.
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("type");
        QTest::newRow("closed") << 0.0 << 51;
        QTest::newRow("gap 0.15") << 0.15 << 51;
        QTest::newRow("gap 0.25") << 0.25 << -1;
        // Two sides and a bit: geometry's bent line.
        QTest::newRow("gap 0.4") << 0.4 << 52;
    }

    void closure()
    {
        QFETCH(double, gap);
        QFETCH(int, type);
        const QPainterPath whole = polylinePath({{0, 0}, {240, 0}, {120, 200}}, true);
        // The triangle with the end of its last side left out.
        QPainterPath drawn(QPointF(0, 0));
        const double keep = whole.length() * (1 - gap);
        // The outline is retraced in steps of 1, starting at 1 because the path already begins at
        // the first corner. The end is therefore less than 1 short of the wanted length.
        for (double at = 1; at <= keep; at += 1)
            drawn.lineTo(whole.pointAtPercent(whole.percentAtLength(at)));

        FakeEngine fake({0.95f, 0, 0, 0});
        const RecognizeResult result = recognize(fake.engine, sampledStroke(drawn));
        QVERIFY2(result.type == type, qPrintable(describe(result)));
        if (type == 51)
            QVERIFY2(pointSetNear(result.points, {{0, 0}, {240, 0}, {120, 200}}, 6), qPrintable(describe(result)));
    }

    // A box without width or height, or upside down, is no shape.
    void invertedBoxes_data()
    {
        QTest::addColumn<StrokeInput>("stroke");
        QTest::addColumn<QVector<float>>("scores");
        // These strokes return to their start, so they pass the closure rule and reach the code
        // that builds the box, where one side is zero.
        const StrokeInput upAndDown = sampledStroke(polylinePath({{0, 0}, {0, 200}, {0, 0}}));
        const StrokeInput backAndForth = sampledStroke(polylinePath({{0, 0}, {200, 0}, {0, 0}}));
        StrokeInput dot;
        // Twelve equal points are more than the ten that shortInput() shows to be needed, so the
        // dot is not turned away for its count. Its drawn length is zero as well as its box.
        dot.points.assign(12, {5, 5});
        const QVector<float> rectangle{0, 0.9f, 0, 0};
        const QVector<float> round{0, 0, 0, 0.9f};
        QTest::newRow("rectangle up and down") << upAndDown << rectangle;
        QTest::newRow("rectangle back and forth") << backAndForth << rectangle;
        QTest::newRow("rectangle of a dot") << dot << rectangle;
        QTest::newRow("ellipse up and down") << upAndDown << round;
        QTest::newRow("ellipse of a dot") << dot << round;
        QTest::newRow("quadrilateral of a dot") << dot << QVector<float>{0, 0, 0.9f, 0};
    }

    void invertedBoxes()
    {
        QFETCH(StrokeInput, stroke);
        QFETCH(QVector<float>, scores);
        FakeEngine fake(std::vector<float>(scores.begin(), scores.end()));
        bool answered = false;
        const RecognizeResult result = recognize(fake.engine, stroke, &answered);
        QVERIFY(answered);
        QVERIFY2(result.type == -1, qPrintable(describe(result)));
        QVERIFY(result.points.empty());
    }

    // Init has succeeded in all these rows; the backend only goes wrong afterwards. So the output
    // has to be checked on every pass, not just on the probe.
    void networkFailures_data()
    {
        QTest::addColumn<int>("run");
        QTest::addColumn<cv::Mat>("output");
        const cv::Mat good = BackendScript::scores({0, 0, 0, 0.9f});
        QTest::newRow("pass fails") << int(Outcome::Fail) << good;
        QTest::newRow("pass throws") << int(Outcome::Throw) << good;
        // The 0.9 at index 2 would count as a quadrilateral if the row were read, so the -1 shows
        // that an output of the wrong width is refused as a whole.
        QTest::newRow("three classes") << int(Outcome::Ok) << BackendScript::scores({0, 0, 0.9f});
        QTest::newRow("doubles") << int(Outcome::Ok) << cv::Mat(1, 4, CV_64F, cv::Scalar(0.9));
        QTest::newRow("nothing") << int(Outcome::Ok) << cv::Mat();
    }

    void networkFailures()
    {
        QFETCH(int, run);
        QFETCH(cv::Mat, output);
        // Good scores first, to get through the probe; the bad outcome is set only once the engine
        // is ready.
        FakeEngine fake({0, 0, 0, 0.9f});
        fake.script->run = Outcome(run);
        fake.script->output = output;
        bool answered = false;
        RecognizeResult result;
        QCOMPARE(printed([&] { result = recognize(fake.engine, circleStroke(), &answered); }), kInvokeError);
        QVERIFY(answered);
        QCOMPARE(result.type, -1);
        // The engine goes on.
        fake.script->run = Outcome::Ok;
        fake.script->output = BackendScript::scores({0, 0, 0, 0.9f});
        // No new init is needed: one failed pass does not unload the model, unlike a failed init.
        QCOMPARE(recognize(fake.engine, circleStroke()).type, 3);
    }

    // What the network is shown: the stroke white on black, 0 or 1, three equal channels.
    void networkInput()
    {
        FakeEngine fake({0, 0, 0, 0.9f});
        QCOMPARE(recognize(fake.engine, circleStroke()).type, 3);
        const cv::Mat& input = fake.script->inputs.back();
        QCOMPARE(input.dims, 4);
        QCOMPARE(QVector<int>({input.size[0], input.size[1], input.size[2], input.size[3]}), QVector<int>({1, 3, 32, 32}));
        QCOMPARE(input.type(), CV_32F);
        // Three rows of 32 * 32 = 1024 values, one row per channel, so the same column is the same
        // pixel in each.
        const cv::Mat values = input.reshape(1, 3);
        int ones = 0;
        for (int i = 0; i < values.cols; ++i) {
            const float v = values.at<float>(0, i);
            QVERIFY(v == 0.0f || v == 1.0f);
            QCOMPARE(values.at<float>(1, i), v);
            QCOMPARE(values.at<float>(2, i), v);
            ones += v == 1.0f;
        }
        // A ring, not a blob: far fewer than half the pixels.
        QVERIFY2(ones > 40 && ones < 400, qPrintable(QString::number(ones)));
    }

    // 8-bit values from 128 up become 1, and channels come in RGB order.
    void inputBlob()
    {
        // The first three pixels of the top row are the samples: one for the channel order and two
        // on either side of the threshold.
        cv::Mat image(32, 32, CV_8UC3, cv::Scalar(0, 0, 0));
        image.at<cv::Vec3b>(0, 0) = {255, 0, 0}; // blue, in OpenCV's BGR order
        image.at<cv::Vec3b>(0, 1) = {127, 127, 127};
        image.at<cv::Vec3b>(0, 2) = {128, 128, 128};
        const cv::Mat blob = ShapeClassifier::inputBlob(image);
        QCOMPARE(blob.type(), CV_32F);
        // For a four-dimensional matrix ptr(0, channel) is the start of that channel's plane, so x
        // counts along the top row.
        const auto at = [&](int channel, int x) { return blob.ptr<float>(0, channel)[x]; };
        // A blue pixel leaves channel 0 at 0 and sets channel 2 to 1, which shows that red comes
        // first in the blob although OpenCV stores blue first.
        QCOMPARE(at(0, 0), 0.0f);
        QCOMPARE(at(2, 0), 1.0f);
        QCOMPARE(at(0, 1), 0.0f);
        QCOMPARE(at(1, 2), 1.0f);

        // Another size is resized to the model's input.
        const cv::Mat large = ShapeClassifier::inputBlob(cv::Mat(64, 48, CV_8UC3, cv::Scalar::all(255)));
        QCOMPARE(QVector<int>({large.size[0], large.size[1], large.size[2], large.size[3]}), QVector<int>({1, 3, 32, 32}));
        // The white picture has 64 rows and 48 columns, so it is squeezed without keeping its
        // proportions or adding a border. Any padding in black would lower the count below 3072.
        QCOMPARE(cv::countNonZero(large.reshape(1, 1)), 3 * 32 * 32);
    }

    // Release goes further than a failed init. After a failed init geometry still answers, but
    // after release even a straight line gives -1, without any pass through the network.
    void release()
    {
        FakeEngine fake({0, 0, 0, 0.9f});
        QCOMPARE(recognize(fake.engine, circleStroke()).type, 3);
        fake.engine.release();
        QVERIFY(fake.script->unloads > 0);
        const size_t passes = fake.script->inputs.size();
        for (const StrokeInput& stroke : {lineStroke(), circleStroke()}) {
            bool answered = false;
            const RecognizeResult result = recognize(fake.engine, stroke, &answered);
            QVERIFY(answered);
            QCOMPARE(result.type, -1);
            QVERIFY(result.points.empty());
        }
        QCOMPARE(fake.script->inputs.size(), passes);
        // Release is final: a later init is refused, although the script would still load and
        // answer well. The second release checks that calling it again does no harm.
        QVERIFY(!fake.engine.init("models"));
        fake.engine.release();
    }

    // ---- the trained model ----

    void trainedModel_data()
    {
        QTest::addColumn<StrokeInput>("stroke");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<double>("tolerance");

        QTest::newRow("circle") << circleStroke(150) << 3 << QVector<QPointF>{{0, 0}, {300, 300}} << 4.0;
        QTest::newRow("small circle") << sampledStroke(ellipsePath(40, 40, 90)) << 3 << QVector<QPointF>{{0, 0}, {80, 80}} << 4.0;
        QTest::newRow("ellipse") << sampledStroke(ellipsePath(160, 70, 200)) << 3 << QVector<QPointF>{{0, 0}, {320, 140}} << 4.0;
        QTest::newRow("rectangle, down first") << sampledStroke(rectanglePath(300, 200, true)) << 4
                                               << QVector<QPointF>{{0, 0}, {300, 200}} << 3.0;
        // Type 4 here needs the network to choose the rectangle class. The quadrilateral class
        // would give type 51 for a first side that runs to the right.
        QTest::newRow("rectangle, right first") << sampledStroke(rectanglePath(300, 200, false)) << 4
                                                << QVector<QPointF>{{0, 0}, {300, 200}} << 3.0;
        QTest::newRow("tall rectangle") << sampledStroke(rectanglePath(120, 360, true)) << 4
                                        << QVector<QPointF>{{0, 0}, {120, 360}} << 3.0;
        const QVector<QPointF> triangle{{0, 200}, {120, 0}, {240, 200}};
        QTest::newRow("triangle") << sampledStroke(polylinePath(triangle, true)) << 51 << triangle << 8.0;
        const QVector<QPointF> right{{0, 0}, {0, 250}, {180, 250}};
        QTest::newRow("right triangle") << sampledStroke(polylinePath(right, true)) << 51 << right << 8.0;
    }

    void trainedModel()
    {
        QFETCH(StrokeInput, stroke);
        QFETCH(int, type);
        QFETCH(QVector<QPointF>, points);
        QFETCH(double, tolerance);

        RecognizerEngine engine;
        bool loaded = false;
        RecognizeResult result;
        // The empty output is part of the test: with a good model neither init nor recognize may
        // print anything.
        QCOMPARE(printed([&] {
                     loaded = engine.init(VX::Test::built(VX_FIGURELENS_MODEL_DIR).toStdString());
                     result = recognize(engine, stroke);
                 }),
                 QByteArray());
        QVERIFY(loaded);
        QVERIFY2(result.type == type, qPrintable(describe(result)));
        QVERIFY2(pointSetNear(result.points, points, tolerance), qPrintable(describe(result)));
    }

    // ---- model files that will not do ----

    void badModelFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("message");

        const QByteArray loadError = "Failed to load model: ";
        // The real model is read so that "cut short" begins like a valid file and breaks off in
        // the middle, which is harder to spot than plain text.
        QFile trained(VX::Test::built(VX_FIGURELENS_MODEL_DIR "/shape.onnx"));
        QVERIFY(trained.open(QIODevice::ReadOnly));
        const QByteArray model = trained.readAll();

        QTest::newRow("missing") << QByteArray() << false << loadError;
        QTest::newRow("empty") << QByteArray() << true << loadError;
        QTest::newRow("text") << QByteArray("shape model goes here\n") << true << loadError;
        QTest::newRow("cut short") << model.left(model.size() / 2) << true << loadError;

        // Three scores: too few classes.
        OnnxModelWriter three;
        // Pooling turns 1x3x32x32 into 1x3x1x1, and flattening makes it one row of three. The file
        // loads without trouble, so only the probe can reveal that there are too few scores.
        three.addInput("image", {1, 3, 32, 32});
        three.addNode("GlobalAveragePool", {"image"}, {"pooled"});
        three.addNode("Flatten", {"pooled"}, {"scores"}, {{"axis", {1}}});
        three.addOutput("scores", {1, 3});
        QTest::newRow("three classes") << three.model() << true << kAllocateError;

        // A picture out instead of a row of scores.
        OnnxModelWriter picture;
        picture.addInput("image", {1, 3, 32, 32});
        // Relu keeps the shape of its input, so the output has four dimensions and is refused for
        // that, whatever its values.
        picture.addNode("Relu", {"image"}, {"scores"});
        picture.addOutput("scores", {1, 3, 32, 32});
        QTest::newRow("picture out") << picture.model() << true << kAllocateError;

        // Two inputs: the second is never given.
        OnnxModelWriter two;
        two.addInput("image", {1, 3, 32, 32});
        two.addInput("mask", {1, 3, 32, 32});
        two.addNode("Add", {"image", "mask"}, {"sum"});
        two.addNode("Flatten", {"sum"}, {"scores"}, {{"axis", {1}}});
        // One row of 3 * 32 * 32 = 3072 scores would satisfy the output check, so what fails here
        // is the pass itself, for want of the second input.
        two.addOutput("scores", {1, 3072});
        QTest::newRow("two inputs") << two.model() << true << kAllocateError;

        // Made for one-channel pictures.
        OnnxModelWriter grey;
        grey.addInput("image", {1, 1, 32, 32});
        // The kernel takes 1 channel but the probe has 3. The 4 * 1 * 3 * 3 = 36 weights give four
        // scores, so the output would have been wide enough and only the input does not fit.
        grey.addInitializer("weights", {4, 1, 3, 3}, QVector<float>(36, 0.1f));
        grey.addNode("Conv", {"image", "weights"}, {"conv"}, {{"kernel_shape", {3, 3}}});
        grey.addNode("GlobalAveragePool", {"conv"}, {"pooled"});
        grey.addNode("Flatten", {"pooled"}, {"scores"}, {{"axis", {1}}});
        grey.addOutput("scores", {1, 4});
        QTest::newRow("one channel") << grey.model() << true << kAllocateError;
    }

    void badModelFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(QByteArray, message);

        const QString dir = modelFolder(QStringLiteral("bad"), present ? &content : nullptr);
        RecognizerEngine engine;
        bool loaded = true;
        // Only the load error names the file, and the folder is not known until the row runs, so
        // the path is added here. The other messages are compared as they stand.
        QByteArray expected = message;
        if (message.startsWith("Failed to load"))
            expected += QFile::encodeName(dir) + "/shape.onnx";
        QCOMPARE(printed([&] { loaded = engine.init(dir.toStdString()); }), expected);
        QVERIFY(!loaded);
        // Geometry only from here.
        QCOMPARE(recognize(engine, lineStroke()).type, 1);
        RecognizeResult closed;
        QCOMPARE(printed([&] { closed = recognize(engine, circleStroke()); }), kNotLoaded);
        QCOMPARE(closed.type, -1);
    }

    // An entry with the right name exists but is a folder, so a check for existence alone would
    // let it through. It must end in the ordinary load error.
    void modelFolderIsAFolder()
    {
        const QString dir = modelFolder(QStringLiteral("folder"), nullptr);
        QVERIFY(QDir(dir).mkdir(ShapeClassifier::kModelFileName));
        RecognizerEngine engine;
        bool loaded = true;
        QCOMPARE(printed([&] { loaded = engine.init(dir.toStdString()); }),
                 "Failed to load model: " + QFile::encodeName(dir) + "/shape.onnx");
        QVERIFY(!loaded);
    }

    // Any model with one picture in and a row of at least four scores out serves, through
    // OpenCV as through the fake.
    void otherModels_data()
    {
        // The number of values sets the width of the model, so four and eight scores are both
        // tried. In the third row index 7 wins and still gives no shape, as with the scripted
        // scores in classMapping_data.
        QTest::addColumn<QVector<float>>("logits");
        QTest::addColumn<int>("type");
        QTest::newRow("four classes: rectangle") << QVector<float>{0, 6, 0, 0} << 4;
        QTest::newRow("four classes: undecided") << QVector<float>{0, 0, 0, 0} << -1;
        QTest::newRow("eight classes: beyond the table") << QVector<float>{0, 0, 0, 0, 0, 0, 0, 9} << -1;
        QTest::newRow("eight classes: round") << QVector<float>{0, 0, 0, 9, 0, 0, 0, 0} << 3;
    }

    void otherModels()
    {
        QFETCH(QVector<float>, logits);
        QFETCH(int, type);
        // The generated model ignores what is drawn, so the square stroke only has to get as far
        // as the network and the type depends on the logits.
        const QByteArray model = OnnxModelWriter::constantScores(logits);
        const QString dir = modelFolder(QStringLiteral("constant"), &model);
        RecognizerEngine engine;
        bool loaded = false;
        RecognizeResult result;
        QCOMPARE(printed([&] {
                     loaded = engine.init(dir.toStdString());
                     result = recognize(engine, squareRightFirst());
                 }),
                 QByteArray());
        QVERIFY(loaded);
        QVERIFY2(result.type == type, qPrintable(describe(result)));
    }

    // A second init replaces the model; a failed one leaves none.
    void reinit()
    {
        const QByteArray rectangle = OnnxModelWriter::constantScores({0, 6, 0, 0});
        const QByteArray text("no model");
        RecognizerEngine engine;
        const std::string first = modelFolder(QStringLiteral("first"), &rectangle).toStdString();
        const std::string second = modelFolder(QStringLiteral("second"), &text).toStdString();
        bool loaded[3] = {};
        int types[3] = {};
        // The failed init in the middle prints its error; the text is dropped here because
        // badModelFiles() already checks it.
        printed([&] {
            loaded[0] = engine.init(first);
            types[0] = recognize(engine, squareRightFirst()).type;
            loaded[1] = engine.init(second);
            // The first model would have called this square a rectangle. Getting -1 shows that the
            // failed init removed it and did not leave it in use.
            types[1] = recognize(engine, squareRightFirst()).type;
            // Unlike release, a failed init does not close the engine, so a good model can still
            // be loaded afterwards.
            loaded[2] = engine.init(VX::Test::built(VX_FIGURELENS_MODEL_DIR).toStdString());
            types[2] = recognize(engine, circleStroke()).type;
        });
        QCOMPARE(QVector<bool>(std::begin(loaded), std::end(loaded)), QVector<bool>({true, false, true}));
        QCOMPARE(QVector<int>(std::begin(types), std::end(types)), QVector<int>({4, -1, 3}));
    }
};

// The class carries Q_OBJECT in a source file and not in a header, so the moc output has to be
// included after it for the slots to be found and linked.
VX_TEST_CORE_MAIN(TestFigurelens)
#include "tst_figurelens.moc"
