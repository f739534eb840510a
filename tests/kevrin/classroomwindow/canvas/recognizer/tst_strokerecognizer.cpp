// The recogniser host: what it offers the plug-in and what it makes of the answer, the one
// engine shared by every board, the unloading once the last board goes, and what happens
// without the library, its exports or its model. The fake plug-in records each call into a
// file, so the order survives the library's unloading.

#include "testpaths.h"
#include "fakefigurelensscript.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QPainterPath)

using VX::RecognizedShape;
using VX::RecognizerPlugin;
using VX::StrokeRecognizer;
using VX::Test::LogCapture;

namespace {

const QString kFake = VX::Test::built(VX_FAKE_FIGURELENS_DIR);
const QString kNoExport = VX::Test::built(VX_FAKE_FIGURELENS_NOEXPORT_DIR);
const QString kReal = VX::Test::built(VX_FIGURELENS_FOLDER);
const QString kMissing = QStringLiteral("Module Missing");
const QString kInitFailed = QStringLiteral("Initialization Failed");

// The library is in the process while its file is mapped.
bool mapped(const QString& folder)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains((folder + QStringLiteral("/libfigurelens.so")).toUtf8());
}

QPainterPath line(const QPointF& from, double length)
{
    QPainterPath path(from);
    path.lineTo(from + QPointF(length, 0));
    return path;
}

} // namespace

class TestStrokeRecognizer : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_logPath;

    // The fake's record of calls so far.
    QStringList calls()
    {
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The fake's script, reached while a recogniser keeps the library loaded.
    static FakeRecognizerControl* control() { return fakeRecognizerScript(kFake); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_logPath = m_dir.filePath(QStringLiteral("calls.txt"));
        qputenv(kFakeRecognizerLogVariable, m_logPath.toUtf8());
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
    }

    void cleanupTestCase() { VX::setLogSink(nullptr); }

    void init()
    {
        QFile::remove(m_logPath);
        LogCapture::clear();
        RecognizerPlugin::setProgramFolder(kFake);
    }

    void cleanup()
    {
        QVERIFY2(!RecognizerPlugin::isLoaded(), "a test left a recogniser alive");
        RecognizerPlugin::setProgramFolder(QString());
    }

    // The length decides whether the engine is asked; every 2 units from the start is sampled,
    // the end itself never.
    void samplesByLength_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("samples"); // -1: the engine is not asked

        QTest::newRow("49.9") << 49.9 << -1;
        QTest::newRow("50") << 50.0 << 25;
        QTest::newRow("100.3") << 100.3 << 51;
        QTest::newRow("101") << 101.0 << 51;
        QTest::newRow("5000") << 5000.0 << 2500;
        QTest::newRow("5000.5") << 5000.5 << -1;
    }
    void samplesByLength()
    {
        QFETCH(double, length);
        QFETCH(int, samples);
        StrokeRecognizer recognizer;
        FakeRecognizerControl* fake = control();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        fake->type = 1;
        fake->points = {{0, 0}, {length, 0}};

        const RecognizedShape shape = recognizer.recognize(line(QPointF(10, 20), length));
        if (samples < 0) {
            QCOMPARE(fake->recognizeCount, 0);
            QCOMPARE(shape.type, -1);
            QVERIFY(shape.points.isEmpty());
            return;
        }
        QCOMPARE(fake->recognizeCount, 1);
        QCOMPARE(shape.type, 1);
        const std::vector<VX::Plugin::PointD>& points = fake->lastInput.points;
        QCOMPARE(int(points.size()), samples);
        for (int i = 0; i < samples; ++i) {
            QCOMPARE(points.at(size_t(i)).x, 2.0 * i);
            QCOMPARE(points.at(size_t(i)).y, 0.0);
        }
        QVERIFY(points.back().x < length);
        QCOMPARE(fake->lastInput.width, length);
    }

    // The samples lie where the path's own percentages put them, on curves (a mouse stroke),
    // on separate pieces (a pen stroke) and on a mix of both.
    void samplesFollowThePath_data()
    {
        QTest::addColumn<QPainterPath>("path");
        QPainterPath curves(QPointF(100, 100));
        QPointF last(100, 100);
        for (int i = 1; i < 40; ++i) {
            const QPointF next(100 + 9 * i, 100 + 30 * std::sin(i / 3.0));
            curves.quadTo(last, (last + next) / 2);
            last = next;
        }
        QPainterPath pieces;
        for (int i = 0; i < 30; ++i) {
            pieces.moveTo(200 + 7 * i, 300 + (i % 3));
            pieces.lineTo(207 + 7 * i, 300 + ((i + 1) % 3));
        }
        QPainterPath mixed = curves;
        mixed.addPath(pieces);
        mixed.lineTo(50, 50);
        QTest::newRow("curves") << curves;
        QTest::newRow("pieces") << pieces;
        QTest::newRow("mixed") << mixed;
    }
    void samplesFollowThePath()
    {
        QFETCH(QPainterPath, path);
        StrokeRecognizer recognizer;
        FakeRecognizerControl* fake = control();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        recognizer.recognize(path);
        QCOMPARE(fake->recognizeCount, 1);
        const QRectF box = path.boundingRect();
        const std::vector<VX::Plugin::PointD>& points = fake->lastInput.points;
        QCOMPARE(int(points.size()), int(std::ceil(path.length()) + 1) / 2);
        for (size_t i = 0; i < points.size(); ++i) {
            const QPointF expected = path.pointAtPercent(path.percentAtLength(2.0 * double(i))) - box.topLeft();
            const QPointF got(points[i].x, points[i].y);
            QVERIFY2(QLineF(expected, got).length() < 1e-6,
                     qPrintable(QStringLiteral("sample %1 at %2,%3 not %4,%5")
                                    .arg(i).arg(got.x()).arg(got.y()).arg(expected.x()).arg(expected.y())));
        }
    }

    // The engine sees the stroke relative to its box; its answer comes back moved by the box.
    void pointsRelativeToTheBox()
    {
        StrokeRecognizer recognizer;
        FakeRecognizerControl* fake = control();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        fake->type = 51;
        fake->points = {{0, 0}, {60, 0}, {60, 80}};

        QPainterPath path(QPointF(300, 200));
        path.lineTo(360, 200);
        path.lineTo(360, 280);
        const RecognizedShape shape = recognizer.recognize(path);
        QCOMPARE(fake->lastInput.width, 60.0);
        QCOMPARE(fake->lastInput.height, 80.0);
        QCOMPARE(fake->lastInput.points.front().x, 0.0);
        QCOMPARE(fake->lastInput.points.front().y, 0.0);
        // 62 units along: on the second side, 2 below the corner.
        QCOMPARE(fake->lastInput.points.at(31).x, 60.0);
        QCOMPARE(fake->lastInput.points.at(31).y, 2.0);
        QCOMPARE(shape.type, 51);
        QCOMPARE(shape.points, (QVector<QPointF>{{300, 200}, {360, 200}, {360, 280}}));
    }

    // An engine that says false, or answers -1, gives -1 and no points.
    void engineWithoutAnswer_data()
    {
        QTest::addColumn<bool>("returns");
        QTest::addColumn<int>("type");
        QTest::newRow("false") << false << 4;
        QTest::newRow("minus one") << true << -1;
    }
    void engineWithoutAnswer()
    {
        QFETCH(bool, returns);
        QFETCH(int, type);
        StrokeRecognizer recognizer;
        FakeRecognizerControl* fake = control();
        QVERIFY(fake);
        *fake = FakeRecognizerControl();
        fake->recognizeResult = returns;
        fake->type = type;
        fake->points = {{1, 1}, {2, 2}};
        const RecognizedShape shape = recognizer.recognize(line(QPointF(0, 0), 80));
        QCOMPARE(fake->recognizeCount, 1);
        QCOMPARE(shape.type, -1);
        QVERIFY(shape.points.isEmpty());
    }

    // Two boards share one engine, made and initialised once with the model folder; the
    // last one to go releases, destroys and unloads, in that order; the next loads again.
    void sharedEngineUnloadAndReload()
    {
        auto first = std::make_unique<StrokeRecognizer>();
        auto second = std::make_unique<StrokeRecognizer>();
        QCOMPARE(calls(), (QStringList{QStringLiteral("create"), QStringLiteral("init %1/Assets/Recognizer/").arg(kFake)}));
        QVERIFY(mapped(kFake));

        first.reset();
        QVERIFY(mapped(kFake));
        QCOMPARE(calls().size(), 2);
        second.reset();
        QCOMPARE(calls().mid(2), (QStringList{QStringLiteral("release"), QStringLiteral("destroy"), QStringLiteral("detach")}));
        QVERIFY(!mapped(kFake));
        QVERIFY(!RecognizerPlugin::isLoaded());

        StrokeRecognizer again;
        QVERIFY(mapped(kFake));
        QCOMPARE(calls().mid(5), (QStringList{QStringLiteral("create"), QStringLiteral("init %1/Assets/Recognizer/").arg(kFake)}));
        FakeRecognizerControl* fake = control();
        QVERIFY(fake);
        fake->type = 1;
        QCOMPARE(again.recognize(line(QPointF(0, 0), 60)).type, 1);
        QCOMPARE(LogCapture::count(QStringLiteral("[Plugin]")), 0);
    }

    // An engine whose model would not load is kept, with one critical line: it still answers.
    void initFailureKeepsTheEngine()
    {
        qputenv(kFakeRecognizerInitFailsVariable, "1");
        StrokeRecognizer recognizer;
        StrokeRecognizer second;
        qunsetenv(kFakeRecognizerInitFailsVariable);
        QCOMPARE(LogCapture::count(kInitFailed), 1);
        QCOMPARE(LogCapture::levelOf(kInitFailed), int(VX::LOG_LEVEL_CRITICAL));
        QCOMPARE(LogCapture::count(kMissing), 0);
        FakeRecognizerControl* fake = control();
        QVERIFY(fake);
        fake->type = 2;
        fake->points = {{0, 0}, {70, 0}};
        QCOMPARE(recognizer.recognize(line(QPointF(5, 5), 70)).type, 2);
        QCOMPARE(second.recognize(line(QPointF(5, 5), 70)).type, 2);
        QCOMPARE(calls().count(QStringLiteral("create")), 1);
    }

    // Without the library: one critical line per load attempt and -1 for every stroke; a
    // library without both exports: the same, and nothing of it is called.
    void unusableLibrary_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("nowhere"));
        QTest::newRow("no destroyRecognizer") << kNoExport;
    }
    void unusableLibrary()
    {
        QFETCH(QString, folder);
        RecognizerPlugin::setProgramFolder(folder);
        {
            StrokeRecognizer first;
            StrokeRecognizer second;
            QCOMPARE(LogCapture::count(kMissing), 1);
            QCOMPARE(LogCapture::levelOf(kMissing), int(VX::LOG_LEVEL_CRITICAL));
            QCOMPARE(first.recognize(line(QPointF(0, 0), 300)).type, -1);
            QCOMPARE(second.recognize(line(QPointF(0, 0), 300)).type, -1);
        }
        StrokeRecognizer later;
        QCOMPARE(LogCapture::count(kMissing), 2);
        QCOMPARE(LogCapture::count(kInitFailed), 0);
        QCOMPARE(later.recognize(line(QPointF(0, 0), 300)).type, -1);
        // Nothing of it was called; it may only have come and gone.
        QVERIFY(calls().filter(QRegularExpression(QStringLiteral("^(?!detach$)"))).isEmpty());
    }

    // The real plug-in beside the client, with its model: a straight stroke is a line with its
    // ends in board coordinates, a round one a circle's box.
    void realPlugin()
    {
        RecognizerPlugin::setProgramFolder(kReal);
        StrokeRecognizer recognizer;
        QCOMPARE(LogCapture::count(QStringLiteral("[Plugin]")), 0);

        QPainterPath straight(QPointF(400, 300));
        for (int i = 1; i <= 60; ++i)
            straight.lineTo(400 + 5 * i, 300 + 2 * i + (i % 2));
        const RecognizedShape line = recognizer.recognize(straight);
        QCOMPARE(line.type, 1);
        QCOMPARE(line.points.size(), 2);
        QVERIFY(QLineF(line.points.at(0), QPointF(400, 300)).length() < 6);
        QVERIFY(QLineF(line.points.at(1), QPointF(700, 420)).length() < 6);

        QPainterPath round;
        for (int i = 0; i <= 72; ++i) {
            const double angle = 2 * M_PI * i / 70.0;
            const QPointF point(800 + 150 * std::cos(angle), 500 + 150 * std::sin(angle));
            if (i == 0)
                round.moveTo(point);
            else
                round.lineTo(point);
        }
        const RecognizedShape circle = recognizer.recognize(round);
        QCOMPARE(circle.type, 3);
        QCOMPARE(circle.points.size(), 2);
        QVERIFY(QLineF(circle.points.at(0), QPointF(650, 350)).length() < 15);
        QVERIFY(QLineF(circle.points.at(1), QPointF(950, 650)).length() < 15);
    }
};

QTEST_GUILESS_MAIN(TestStrokeRecognizer)
#include "tst_strokerecognizer.moc"
