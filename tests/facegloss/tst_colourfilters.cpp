// The shader filter base, the colour-space filters, the GL function loader and the driver check.

#include "faceglossreference.h"
#include "glfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "driverversion.h"
#include "facegloss.h"
#include "glcontext.h"
#include "glfunctions.h"
#include "openglfilter.h"
#include "transfilterbgrtorgb.h"
#include "transfilterrgbtoyuv.h"
#include "transfilteryuvtorgb.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <QtTest>

#include <cstring>

using namespace VX::Test;
using namespace FaceBeauty;

namespace {

// A filter whose shaders the test chooses.
class ProgramFilter : public OpenglFilter {
public:
    // The size is fixed at 8 by 4, so the pictures uploaded for this filter and the sizes passed
    // to draw() are 8 by 4 too.
    ProgramFilter(const char* vertex, const char* fragment) : OpenglFilter(8, 4, vertex, fragment) {}
    void setUniforms(unsigned inputTexture) override { bindTexture("inputTexture", inputTexture, 0); }
};

// The sampler carries the name that ProgramFilter::setUniforms() binds. The "link" row searches
// this string for the exact text "void main()", so even a change of spacing there would leave that
// row with a program that links.
const char kPassFragment[] = "#version 330 core\n"
                             "in vec2 textureCoordinate;\nout vec4 FragColor;\nuniform sampler2D inputTexture;\n"
                             "void main() { FragColor = texture(inputTexture, textureCoordinate); }\n";

// Resolves every GL function except the one the test names.
const char* g_missing = nullptr;
// g_missing must point to a name before the first call, because strcmp() cannot take null. Just
// the exact name is refused; other names go on to GLFW.
GlProc resolveAllBut(const char* name)
{
    return std::strcmp(name, g_missing) == 0 ? nullptr : glfwGetProcAddress(name);
}

} // namespace

// Qt Test calls a slot's _data namesake first and then runs the slot once per row it added; a slot
// without one runs once.
class TestColourFilters : public QObject {
    Q_OBJECT

private slots:
    void yuvRoundTrip_data();
    void yuvRoundTrip();
    void knownColours_data();
    void knownColours();
    void bgrTwiceGivesInput_data();
    void bgrTwiceGivesInput();
    void brokenProgramPassesInput_data();
    void brokenProgramPassesInput();
    void disabledFilterPassesInput();
    void missingGlFunction();
    void driverVersion_data();
    void driverVersion();
};

void TestColourFilters::yuvRoundTrip_data()
{
    addSizeRows();
}

// Converts planes to RGB and back on the GPU and checks each stage against the reference
// functions, then the two stages together.
void TestColourFilters::yuvRoundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY2(context.isValid(), qPrintable(LogCapture::text()));
    const YuvPicture input = yuvTestPicture(width, height);
    const unsigned y = FaceglossGl::uploadPlane(input.y, width, height);
    const unsigned u = FaceglossGl::uploadPlane(input.u, input.chromaWidth(), input.chromaHeight());
    const unsigned v = FaceglossGl::uploadPlane(input.v, input.chromaWidth(), input.chromaHeight());

    TransFilterYUVToRGB toRgb(width, height);
    TransFilterRGBToYUV toYuv(width, height);
    QVERIFY(toRgb.isUsable() && toYuv.isUsable());
    // draw() takes a single texture, so the three planes have to be handed over before it is
    // called.
    toRgb.setTextures(y, u, v);
    const unsigned rgbTexture = toRgb.draw(y, width, height);
    // A filter that really drew returns its own output texture; a disabled or broken one hands
    // back the texture it was given.
    QCOMPARE(rgbTexture, toRgb.outputTexture());
    const RgbPicture rgb = FaceglossGl::read(rgbTexture, width, height);
    const RgbPicture yuv = FaceglossGl::read(toYuv.draw(rgbTexture, width, height), width, height);
    savePng(input, currentTestName() + "_input");
    savePng(rgb, currentTestName() + "_rgb");
    // The filter writes Y, U and V as the three bytes of each full-size pixel, so the result is
    // subsampled before it is saved as a planar picture.
    savePng(subsample(yuv), currentTestName() + "_output");

    QCOMPARE(compare(rgb, yuvToRgb(input)), QString());
    // The reference starts from the RGB that was read back, not from the input, so rounding in the
    // first filter is not blamed on the second. The next comparison covers the accumulated
    // difference.
    QCOMPARE(compare(yuv, rgbToYuv(rgb)), QString());
    QCOMPARE(compare(subsample(yuv), subsample(rgbToYuv(yuvToRgb(input)))), QString());
    FaceglossGl::remove(y);
    FaceglossGl::remove(u);
    FaceglossGl::remove(v);
}

void TestColourFilters::knownColours_data()
{
    QTest::addColumn<QVector<int>>("yuv");
    QTest::addColumn<QVector<int>>("rgb");
    // Limited-range BT.601 reference points.
    QTest::newRow("black") << QVector<int>{16, 128, 128} << QVector<int>{0, 0, 0};
    QTest::newRow("white") << QVector<int>{235, 128, 128} << QVector<int>{255, 255, 255};
    // Luma 126 expands to (126 - 16) * 255 / 219 = 128.1, and chroma 128 is neutral, so all three
    // channels come out as 128.
    QTest::newRow("grey") << QVector<int>{126, 128, 128} << QVector<int>{128, 128, 128};
    QTest::newRow("red") << QVector<int>{82, 90, 240} << QVector<int>{255, 0, 0};
    // Green weighs 0.587 in BT.601 luma: 16 + 219 * 0.587 = 144.6, held here as 145.
    QTest::newRow("green") << QVector<int>{145, 54, 34} << QVector<int>{0, 255, 0};
    QTest::newRow("blue") << QVector<int>{41, 240, 110} << QVector<int>{0, 0, 255};
}

void TestColourFilters::knownColours()
{
    QFETCH(QVector<int>, yuv);
    QFETCH(QVector<int>, rgb);
    FaceglossGl context;
    QVERIFY2(context.isValid(), qPrintable(LogCapture::text()));
    // Every pixel has the same colour, so chroma re-sampling cannot alter the result and just the
    // conversion itself is measured. At 4 by 2 each chroma plane is 2 by 1.
    YuvPicture flat(4, 2);
    std::fill(flat.y.begin(), flat.y.end(), uint8_t(yuv[0]));
    std::fill(flat.u.begin(), flat.u.end(), uint8_t(yuv[1]));
    std::fill(flat.v.begin(), flat.v.end(), uint8_t(yuv[2]));
    const unsigned y = FaceglossGl::uploadPlane(flat.y, 4, 2);
    const unsigned u = FaceglossGl::uploadPlane(flat.u, 2, 1);
    const unsigned v = FaceglossGl::uploadPlane(flat.v, 2, 1);
    TransFilterYUVToRGB toRgb(4, 2);
    TransFilterRGBToYUV toYuv(4, 2);
    toRgb.setTextures(y, u, v);
    const RgbPicture gotRgb = FaceglossGl::read(toRgb.draw(y, 4, 2), 4, 2);
    RgbPicture expectedRgb(4, 2), expectedYuv(4, 2);
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c) {
            expectedRgb.bytes[i * 3 + c] = uint8_t(rgb[c]);
            expectedYuv.bytes[i * 3 + c] = uint8_t(yuv[c]);
        }
    // The table holds whole numbers, so a small difference is allowed. Red's luma, for example, is
    // 16 + 219 * 0.299 = 81.5 and stands in the table as 82.
    QCOMPARE(compare(gotRgb, expectedRgb, 2), QString());
    // The exact table colour is uploaded instead of gotRgb, so this direction is checked
    // independently of the first one.
    const RgbPicture gotYuv = FaceglossGl::read(toYuv.draw(FaceglossGl::upload(expectedRgb), 4, 2), 4, 2);
    QCOMPARE(compare(gotYuv, expectedYuv, 2), QString());
}

void TestColourFilters::bgrTwiceGivesInput_data()
{
    addSizeRows();
}

void TestColourFilters::bgrTwiceGivesInput()
{
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY2(context.isValid(), qPrintable(LogCapture::text()));
    const RgbPicture input = testPicture(width, height);
    const unsigned texture = FaceglossGl::upload(input);
    // Two filters are needed because the second samples the first one's output texture; a single
    // filter would be reading the texture it draws into.
    TransFilterBGRToRGB first(width, height), second(width, height);
    const unsigned swapped = first.draw(texture, width, height);
    const RgbPicture once = FaceglossGl::read(swapped, width, height);
    const RgbPicture twice = FaceglossGl::read(second.draw(swapped, width, height), width, height);
    savePng(input, currentTestName() + "_input");
    savePng(once, currentTestName() + "_swapped");
    // Swapping channels moves bytes without arithmetic, so the tolerance is 0 here and below.
    QCOMPARE(compare(once, swapRedBlue(input), 0), QString());
    QCOMPARE(compare(twice, input, 0), QString());
    FaceglossGl::remove(texture);
}

void TestColourFilters::brokenProgramPassesInput_data()
{
    QTest::addColumn<QByteArray>("vertex");
    QTest::addColumn<QByteArray>("fragment");
    QTest::addColumn<QString>("message");
    const QByteArray vertex(OpenglFilter::kVertexShader);
    const QByteArray fragment(kPassFragment);
    // The name FragColour is never declared, so this stage fails to compile while the vertex
    // shader is sound. The expected text must match the start of the log line letter for letter,
    // spelling and trailing space included.
    QTest::newRow("fragment") << vertex << QByteArray("#version 330 core\nvoid main() { FragColour = 1; }\n")
                              << "init_shader fragment error! ";
    QTest::newRow("vertex") << QByteArray("#version 330 core\nvoid main() { gl_Position = nothing; }\n")
                            << fragment << "init_shader veretx error, ";
    // Both compile, but have no main between them.
    QByteArray unlinked = fragment;
    unlinked.replace("void main()", "void notMain()");
    QTest::newRow("link") << vertex << unlinked << "init_shader program error! ";
}

void TestColourFilters::brokenProgramPassesInput()
{
    QFETCH(QByteArray, vertex);
    QFETCH(QByteArray, fragment);
    QFETCH(QString, message);
    FaceglossGl context;
    QVERIFY2(context.isValid(), qPrintable(LogCapture::text()));
    ProgramFilter broken(vertex.constData(), fragment.constData());
    QVERIFY(!broken.isUsable());
    QVERIFY(!broken.isEnabled());
    QCOMPARE(broken.program(), 0u);
    const QStringList lines = LogCapture::lines();
    // Exactly one line is expected: a shader that fails to compile must not be followed by a link
    // error as well.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(message), qPrintable(lines.first()));
    // The compiler's (or linker's) own message follows.
    QVERIFY(lines.first().size() > message.size() + 5);
    QCOMPARE(LogCapture::levelOf(message), int(Error));

    const unsigned texture = FaceglossGl::upload(testPicture(8, 4));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(broken.draw(texture, 8, 4), texture);
    // Three draws added nothing to the log, so a broken filter in a running stream reports its
    // failure once and not per frame.
    QCOMPARE(LogCapture::lines().size(), 1);
    FaceglossGl::remove(texture);
}

void TestColourFilters::disabledFilterPassesInput()
{
    FaceglossGl context;
    QVERIFY2(context.isValid(), qPrintable(LogCapture::text()));
    const RgbPicture first = testPicture(8, 4), second = testPicture(8, 4, 2);
    // If both pictures were equal, the check below that the output still holds the first one would
    // prove nothing.
    QVERIFY(first.bytes != second.bytes);
    const unsigned a = FaceglossGl::upload(first), b = FaceglossGl::upload(second);
    TransFilterBGRToRGB filter(8, 4);
    QCOMPARE(filter.draw(a, 8, 4), filter.outputTexture());
    filter.setEnabled(false);
    QCOMPARE(filter.draw(b, 8, 4), b);
    // Nothing was drawn: the output still holds the first picture.
    QCOMPARE(compare(FaceglossGl::read(filter.outputTexture(), 8, 4), swapRedBlue(first), 0), QString());
    filter.setEnabled(true);
    filter.draw(b, 8, 4);
    QCOMPARE(compare(FaceglossGl::read(filter.outputTexture(), 8, 4), swapRedBlue(second), 0), QString());
    FaceglossGl::remove(a);
    FaceglossGl::remove(b);
}

void TestColourFilters::missingGlFunction()
{
    captureFaceglossLog();
    GlFunctions table;
    g_missing = "glGetTexImage";
    QVERIFY(!load_gl_functions(table, resolveAllBut));
    QVERIFY(!table.ActiveTexture); // nothing half-filled
    QVERIFY(!load_gl_functions(table, nullptr));

    // The library's open reports it and leaves GLFW as it found it.
    set_gl_resolver(resolveAllBut);
    {
        Facegloss facegloss(nullptr);
        // Constructing an object installs its callback for the whole process, and this one passed
        // null, so the capture has to be installed again after the constructor.
        captureFaceglossLog();
        QVERIFY(!facegloss.open(16, 8, nullptr, "yuv"));
        QVERIFY(!facegloss.is_open());
        QCOMPARE(LogCapture::count("init_glad error!"), 1);
        QCOMPARE(LogCapture::levelOf("init_glad error!"), int(Error));
        QVERIFY(!LogCapture::text().contains("open ok!"));
        QCOMPARE(gl_window_count(), 0);
        // Null puts the normal lookup back. The same object must then open, which shows that the
        // failed attempt left nothing behind that blocks a retry.
        set_gl_resolver(nullptr);
        QVERIFY(facegloss.open(16, 8, nullptr, "yuv"));
        QCOMPARE(gl_window_count(), 1);
    }
    // close() was never called, so it is the destructor at the end of the block that gave the
    // window back.
    QCOMPARE(gl_window_count(), 0);
}

void TestColourFilters::driverVersion_data()
{
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("supported");
    const QByteArray intel("Intel(R) HD Graphics 4000");
    // The four numbers after "Build" are compared from the left as numbers, and the first
    // difference decides. Here 10 beats 9, although "10" would sort before "9" as text.
    QTest::newRow("newer major") << intel << QByteArray("4.0.0 - Build 10.18.10.4358") << true;
    QTest::newRow("minimum") << intel << QByteArray("4.0.0 - Build 9.17.10.4229") << true;
    QTest::newRow("last below") << intel << QByteArray("4.0.0 - Build 9.17.10.4228") << false;
    // The third number, 11 against 10, settles it, so the last number being 0 does not matter.
    QTest::newRow("third above") << intel << QByteArray("4.0.0 - Build 9.17.11.0") << true;
    QTest::newRow("second below") << intel << QByteArray("3.1.0 - Build 9.16.99.9999") << false;
    QTest::newRow("older major") << intel << QByteArray("3.1.0 - Build 8.15.10.2559") << false;
    // Three numbers match the minimum but the fourth is absent, which counts as too old.
    QTest::newRow("short build") << intel << QByteArray("4.0.0 - Build 9.17.10") << false;
    QTest::newRow("mesa intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")
                                << QByteArray("4.6 (Core Profile) Mesa 22.3.6") << true;
    // The build number would be far too low for an Intel driver, so this row shows that other
    // renderers are not held to the minimum.
    QTest::newRow("not intel") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)")
                               << QByteArray("4.0.0 - Build 1.0.0.0") << true;
    QTest::newRow("no strings") << QByteArray() << QByteArray() << true;
}

void TestColourFilters::driverVersion()
{
    QFETCH(QByteArray, renderer);
    QFETCH(QByteArray, version);
    QFETCH(bool, supported);
    // constData() of a null QByteArray points to an empty string, so null has to be passed on
    // explicitly for the "no strings" row.
    QCOMPARE(driver_version_supported(renderer.isNull() ? nullptr : renderer.constData(),
                                      version.isNull() ? nullptr : version.constData()),
             supported);
}

VX_TEST_CORE_MAIN(TestColourFilters)
#include "tst_colourfilters.moc"
