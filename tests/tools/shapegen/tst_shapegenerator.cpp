// The shape-set generator: the same seed gives the same strokes, every kind comes out as the
// client would hand it over, and the set file has the layout the training script reads.

#include "testpaths.h"
#include "testenvironment.h"

#include "tools/shapegen/shapegenerator.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

using VX::Plugin::StrokeInput;
using VX::ShapeGen::ShapeGenerator;
using VX::ShapeGen::StrokeKind;

Q_DECLARE_METATYPE(StrokeKind)

namespace {

bool samePoints(const StrokeInput& a, const StrokeInput& b)
{
    if (a.width != b.width || a.height != b.height || a.points.size() != b.points.size())
        return false;
    for (size_t i = 0; i < a.points.size(); ++i) {
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y)
            return false;
    }
    return true;
}

bool isClosedKind(StrokeKind kind)
{
    return VX::ShapeGen::networkClassOf(kind) >= 0;
}

quint32 u32At(const QByteArray& data, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(data.at(offset + i));
    return value;
}

} // namespace

class TestShapeGenerator : public QObject {
    Q_OBJECT

private slots:
    void sameSeedSameStrokes()
    {
        ShapeGenerator first(7), second(7), other(8);
        bool differs = false;
        for (int round = 0; round < 3; ++round) {
            for (StrokeKind kind : VX::ShapeGen::kAllKinds) {
                const StrokeInput a = first.make(kind);
                QVERIFY2(samePoints(a, second.make(kind)), VX::ShapeGen::kindName(kind));
                differs = differs || !samePoints(a, other.make(kind));
            }
        }
        QVERIFY(differs);
    }

    void strokes_data()
    {
        QTest::addColumn<StrokeKind>("kind");
        for (StrokeKind kind : VX::ShapeGen::kAllKinds)
            QTest::newRow(VX::ShapeGen::kindName(kind)) << kind;
    }

    // Points every 2 units inside their bounding box, at least the 25 the client sends; closed
    // kinds end near their start (the engine refuses a gap above 0.2 of the length), open ones
    // do not.
    void strokes()
    {
        QFETCH(StrokeKind, kind);
        ShapeGenerator generator(404);
        for (int n = 0; n < 100; ++n) {
            const StrokeInput stroke = generator.make(kind);
            QVERIFY2(stroke.points.size() >= 25, qPrintable(QString::number(stroke.points.size())));
            QVERIFY(stroke.width > 0 && stroke.height >= 0);
            double length = 0;
            for (size_t i = 0; i < stroke.points.size(); ++i) {
                const VX::Plugin::PointD& p = stroke.points[i];
                QVERIFY(std::isfinite(p.x) && std::isfinite(p.y));
                QVERIFY(p.x >= 0 && p.y >= 0 && p.x <= stroke.width && p.y <= stroke.height);
                if (i > 0) {
                    const double step = std::hypot(p.x - stroke.points[i - 1].x, p.y - stroke.points[i - 1].y);
                    QVERIFY2(step <= 2.0 + 1e-9, qPrintable(QString::number(step)));
                    length += step;
                }
            }
            const double gap = std::hypot(stroke.points.back().x - stroke.points.front().x,
                                          stroke.points.back().y - stroke.points.front().y);
            if (isClosedKind(kind))
                QVERIFY2(gap / length <= 0.2, qPrintable(QString::number(gap / length)));
            else
                QVERIFY2(gap / length > 0.2, qPrintable(QString::number(gap / length)));
        }
    }

    // The set file: "FLSD", version 1, count, 3 channels, side 32, then per stroke its class, its
    // kind and 3 x 32 x 32 values of 0 or 1; kinds interleaved in the network's order.
    void setFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("set.bin"));
        QProcess generator;
        generator.start(VX::Test::built(VX_SHAPEGEN),
                        {QStringLiteral("--seed"), QStringLiteral("5"), QStringLiteral("--per-kind"), QStringLiteral("2"),
                         QStringLiteral("--out"), out});
        QVERIFY(generator.waitForFinished(60000));
        QCOMPARE(generator.exitCode(), 0);

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        constexpr int record = 2 + 3 * 32 * 32;
        constexpr int kinds = int(std::size(VX::ShapeGen::kNetworkKinds));
        QVERIFY(data.startsWith("FLSD"));
        QCOMPARE(u32At(data, 4), 1u);
        QCOMPARE(u32At(data, 8), quint32(2 * kinds));
        QCOMPARE(u32At(data, 12), 3u);
        QCOMPARE(u32At(data, 16), 32u);
        QCOMPARE(data.size(), 20 + 2 * kinds * record);
        for (int i = 0; i < 2 * kinds; ++i) {
            const char* at = data.constData() + 20 + i * record;
            const StrokeKind kind = VX::ShapeGen::kNetworkKinds[i % kinds];
            QCOMPARE(int(at[0]), VX::ShapeGen::networkClassOf(kind));
            QCOMPARE(int(at[1]), int(kind));
            int ones = 0;
            for (int v = 2; v < record; ++v) {
                QVERIFY(at[v] == 0 || at[v] == 1);
                ones += at[v];
            }
            // A drawn outline, all three channels alike: some pixels, far from all.
            QVERIFY2(ones > 3 * 20 && ones < 3 * 512, qPrintable(QString::number(ones)));
            QVERIFY(std::memcmp(at + 2, at + 2 + 1024, 1024) == 0);
        }

        // Without a seed it refuses and writes nothing.
        QProcess refused;
        refused.start(VX::Test::built(VX_SHAPEGEN), {QStringLiteral("--per-kind"), QStringLiteral("2"),
                                                    QStringLiteral("--out"), dir.filePath(QStringLiteral("no.bin"))});
        QVERIFY(refused.waitForFinished(60000));
        QCOMPARE(refused.exitCode(), 2);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no.bin"))));
    }
};

VX_TEST_CORE_MAIN(TestShapeGenerator)
#include "tst_shapegenerator.moc"
