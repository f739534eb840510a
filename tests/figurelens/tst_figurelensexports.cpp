// libfigurelens.so as the host uses it: loaded at run time, the two factories resolved by name,
// the engine reached through the interface header alone.

#include "testpaths.h"
#include "streamcapture.h"
#include "strokes.h"
#include "testenvironment.h"

#include "figurelens/irecognizer.h"

#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

using namespace VX::Test;
using VX::Plugin::CreateRecognizerFunction;
using VX::Plugin::DestroyRecognizerFunction;
using VX::Plugin::IRecognizer;
using VX::Plugin::RecognizeResult;

// Loads the recognizer library with dlopen, looks up its create and destroy functions with dlsym,
// and drives engines through IRecognizer pointers. The first test takes one engine through its
// whole life: create, init with the model folder, recognize, release, destroy, then dlclose. The
// second holds two engines from one load, one with a model and one whose init failed, and compares
// what they recognize. Captured standard output and standard error pin down what the library
// prints and when.
class TestFigurelensExports : public QObject {
    Q_OBJECT

private slots:
    void loadAndUnload()
    {
        // The capture starts before dlopen because loading itself prints the first line, and it
        // stays open so that the last check sees both lines in order.
        StreamCapture err(STDERR_FILENO);
        void* library = dlopen(qPrintable(VX::Test::built(VX_FIGURELENS_SO)), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        QCOMPARE(err.text(), QByteArray("libfigurelens.so Attached!\n"));

        const auto create = reinterpret_cast<CreateRecognizerFunction>(dlsym(library, VX::Plugin::kCreateRecognizerSymbol));
        const auto destroy = reinterpret_cast<DestroyRecognizerFunction>(dlsym(library, VX::Plugin::kDestroyRecognizerSymbol));
        QVERIFY(create);
        QVERIFY(destroy);
        // The engine's own classes stay inside.
        QVERIFY(!dlsym(library, "_ZTVN2VX6Plugin16RecognizerEngineE"));
        QVERIFY(!dlsym(library, "_ZN2VX6Plugin15ShapeClassifier13codeOfClassEi"));
        QVERIFY(!dlsym(library, "_ZN2VX6Plugin15toIntegerStrokeERKNS0_11StrokeInputERNS0_13IntegerStrokeE"));

        IRecognizer* engine = create();
        QVERIFY(engine);
        {
            StreamCapture out(STDOUT_FILENO);
            QVERIFY(engine->init(VX::Test::built(VX_FIGURELENS_MODEL_DIR "/").toStdString()));
            QCOMPARE(out.text(), QByteArray());
        }
        RecognizeResult circle;
        QVERIFY(engine->recognize(sampledStroke(ellipsePath(100, 100)), circle));
        QVERIFY2(circle.type == VX::Plugin::kEllipse, qPrintable(describe(circle)));
        QVERIFY(pointsNear(circle.points, {{0, 0}, {200, 200}}, 4));

        engine->release();
        RecognizeResult afterRelease;
        // After release the call still returns true but finds nothing: the same straight stroke
        // that twoEngines reads as a line without a model gives type -1 and no points here.
        QVERIFY(engine->recognize(sampledStroke(polylinePath({{0, 0}, {300, 40}})), afterRelease));
        QCOMPARE(afterRelease.type, -1);
        QVERIFY(afterRelease.points.empty());
        destroy(engine);
        destroy(nullptr);

        QCOMPARE(dlclose(library), 0);
        QCOMPARE(err.text(), QByteArray("libfigurelens.so Attached!\nlibfigurelens.so Detached!\n"));
    }

    // Two engines from one library do not share state; a failed init leaves geometry working.
    void twoEngines()
    {
        void* library = dlopen(qPrintable(VX::Test::built(VX_FIGURELENS_SO)), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto create = reinterpret_cast<CreateRecognizerFunction>(dlsym(library, "createRecognizer"));
        const auto destroy = reinterpret_cast<DestroyRecognizerFunction>(dlsym(library, "destroyRecognizer"));
        IRecognizer* withModel = create();
        IRecognizer* without = create();
        {
            StreamCapture out(STDOUT_FILENO);
            QVERIFY(withModel->init(VX::Test::built(VX_FIGURELENS_MODEL_DIR).toStdString()));
            QVERIFY(!without->init("/nonexistent"));
            // The successful init prints nothing, so the captured text is the failure message
            // alone. The folder was given without a trailing slash, and one appears before the
            // file name.
            QCOMPARE(out.text(), QByteArray("Failed to load model: /nonexistent/shape.onnx"));
        }
        const VX::Plugin::StrokeInput circle = sampledStroke(ellipsePath(100, 100));
        const VX::Plugin::StrokeInput line = sampledStroke(polylinePath({{0, 0}, {300, 40}}));
        RecognizeResult a, b, c;
        QVERIFY(withModel->recognize(circle, a));
        {
            StreamCapture out(STDOUT_FILENO);
            // This call's output is captured but not compared. It returns true although the type
            // comes out as -1, so the type, not the return value, tells whether a shape was found.
            QVERIFY(without->recognize(circle, b));
        }
        QVERIFY(without->recognize(line, c));
        QCOMPARE(a.type, VX::Plugin::kEllipse);
        QCOMPARE(b.type, -1);
        QCOMPARE(c.type, VX::Plugin::kLine);
        withModel->release();
        without->release();
        // Both engines go before dlclose, since their code lives in the library and may be
        // unmapped with it.
        destroy(withModel);
        destroy(without);
        QCOMPARE(dlclose(library), 0);
    }
};

VX_TEST_CORE_MAIN(TestFigurelensExports)
#include "tst_figurelensexports.moc"
