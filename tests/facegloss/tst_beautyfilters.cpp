// The beauty filters: box blurs, high-pass, adjust, buffing, sharpen, skin and its pictures.

#include "faceglossreference.h"
#include "glfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "beautyfilteradjust.h"
#include "beautyfilterblur.h"
#include "beautyfilterbuffing.h"
#include "beautyfilterhighpass.h"
#include "beautyfiltersharpen.h"
#include "beautyfilterskin.h"
#include "embeddedimage.h"
#include "facegloss.h"
#include "faceglossimages.h"
#include "glcontext.h"

#include <QtTest>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// Lets whole pictures be stored in the columns of a test table, as adjust_data does.
Q_DECLARE_METATYPE(VX::Test::RgbPicture)

using namespace VX::Test;
using namespace FaceBeauty;

namespace {

RgbPicture flat(int width, int height, int r, int g, int b)
{
    RgbPicture p(width, height);
    // Steps by three bytes, one pixel of red, green and blue without padding between rows.
    for (size_t i = 0; i < p.bytes.size(); i += 3) {
        p.bytes[i] = uint8_t(r);
        p.bytes[i + 1] = uint8_t(g);
        p.bytes[i + 2] = uint8_t(b);
    }
    return p;
}

// A bright picture with a fine texture of up to 4 levels.
RgbPicture textured(int width, int height, int r, int g, int b)
{
    RgbPicture p = flat(width, height, r, g, b);
    // i * 7 % 9 runs through 0 to 8, so the offset lies between -4 and 4: byte 1 gets +3, byte 2
    // gets +1. The base colours have to stay within 4 to 251, or the sum would wrap around in the
    // byte.
    for (size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = uint8_t(p.bytes[i] + int(i * 7 % 9) - 4);
    return p;
}

// Draws filter on picture and reads the result; the input picture and the result become PNGs.
RgbPicture drawOn(OpenglFilter& filter, const RgbPicture& picture)
{
    const unsigned input = FaceglossGl::upload(picture);
    // The output texture belongs to the filter and is not removed here. It has to be read while
    // the filter is still alive.
    const unsigned output = filter.draw(input, picture.width, picture.height);
    // A filter that hands back its input has drawn nothing. That becomes an empty picture, so it
    // cannot pass for a correct result that happens to equal the input.
    RgbPicture result = output == input ? RgbPicture() : FaceglossGl::read(output, picture.width, picture.height);
    FaceglossGl::remove(input);
    savePng(picture, currentTestName() + "_input");
    if (!result.bytes.empty())
        savePng(result, currentTestName() + "_output");
    return result;
}

// Decodes the two embedded pictures in memory on first use and keeps them for the run. The
// reference calculations read the same curve and colour table as the filter under test.
const SkinPictures& skinPictures()
{
    static const SkinPictures pictures = decodeSkinPictures(kGrayCurveImage, kColourLookupImage);
    return pictures;
}

} // namespace

// Each drawing test declares its FaceglossGl before the filter, so the filter and its GL objects
// are destroyed while the context still exists. Expected pictures are calculated in memory by the
// functions in VX::Test and compared with what was read back from the texture.
class TestBeautyFilters : public QObject {
    Q_OBJECT

private slots:
    // Qt runs a slot once for each row that the slot of the same name ending in _data has added.
    void boxBlur_data();
    void boxBlur();
    void highPass_data();
    void highPass();
    void adjust_data();
    void adjust();
    void buffing_data();
    void buffing();
    void sharpen_data();
    void sharpen();
    void skin_data();
    void skin();
    void drawnOnItsOwnOutput_data();
    void drawnOnItsOwnOutput();
    void embeddedPictures();
    void base64_data();
    void base64();
    void brokenPicture_data();
    void brokenPicture();
    void twoChannelPicture();
};

void TestBeautyFilters::boxBlur_data()
{
    QTest::addColumn<int>("shiftSize");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // A shift of 5 reaches five pixels to both sides and makes 2 * 5 + 1 = 11 taps, a shift of 2
    // makes 5.
    for (int shift : {5, 2})
        for (auto [w, h] : testSizes())
            QTest::addRow("%d taps %dx%d", 2 * shift + 1, w, h) << shift << w << h;
}

void TestBeautyFilters::boxBlur()
{
    QFETCH(int, shiftSize);
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY(context.isValid());
    // The shift size is built into the shader sources, so each size needs its own filter object.
    BeautyFilterBlur blur(width, height, box_blur_vertex_shader(shiftSize), box_blur_fragment_shader(shiftSize));
    QVERIFY(blur.isUsable());
    const RgbPicture input = testPicture(width, height);
    // compare returns an empty string for a match and a description otherwise, which QCOMPARE then
    // prints. VX::Test:: is required because the test slot of the same name hides the reference
    // function inside this class.
    QCOMPARE(compare(drawOn(blur, input), VX::Test::boxBlur(input, shiftSize)), QString());
    // Each pass blurs along its own axis only.
    QVERIFY(VX::Test::boxBlur(input, shiftSize).bytes != boxBlurPass(input, shiftSize, true).bytes);
}

void TestBeautyFilters::highPass_data()
{
    addSizeRows();
}

void TestBeautyFilters::highPass()
{
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY(context.isValid());
    const RgbPicture input = testPicture(width, height);
    // The blurred input comes from the reference and not from the blur filter, so a fault in that
    // filter cannot show up here.
    const RgbPicture blurred = VX::Test::boxBlur(input, 5);
    const unsigned blurTexture = FaceglossGl::upload(blurred);
    BeautyFilterHighpass filter(width, height);
    // The filter reads two pictures: this blur and the source passed to draw. The blur has to be
    // set before drawing.
    filter.setBlurTexture(blurTexture);
    QCOMPARE(compare(drawOn(filter, input), VX::Test::highPass(input, blurred)), QString());
    FaceglossGl::remove(blurTexture);
}

void TestBeautyFilters::adjust_data()
{
    QTest::addColumn<RgbPicture>("source");
    QTest::addColumn<RgbPicture>("blur");
    QTest::addColumn<RgbPicture>("highPass");
    // Says in words what the result should look like, as a second check that does not depend on
    // the reference formula.
    QTest::addColumn<QString>("expect");
    const RgbPicture bright = textured(16, 8, 200, 160, 130);
    // Bright skin-like colours without edges, so at full intensity the blur replaces the source.
    QTest::newRow("flat bright") << flat(16, 8, 200, 160, 130) << flat(16, 8, 190, 150, 110)
                                 << flat(16, 8, 0, 0, 0) << "blur";
    QTest::newRow("textured bright") << bright << VX::Test::boxBlur(bright, 5) << flat(16, 8, 0, 0, 0) << "blur";
    // Source and blur are both considered: a dark source stays as it is even under a bright blur,
    // and the next row shows the opposite case.
    QTest::newRow("dark source") << flat(16, 8, 70, 60, 40) << flat(16, 8, 200, 180, 160)
                                 << flat(16, 8, 0, 0, 0) << "source";
    QTest::newRow("dark blur") << flat(16, 8, 200, 180, 160) << flat(16, 8, 60, 50, 45)
                               << flat(16, 8, 0, 0, 0) << "source";
    // The high-pass is at its maximum in red, which marks an edge. Red may then move from 240
    // towards 150 by at most 90 / 6 + 2 = 17.
    QTest::newRow("edge") << flat(16, 8, 240, 230, 220) << flat(16, 8, 150, 140, 130)
                          << flat(16, 8, 255, 40, 40) << "near source";
}

void TestBeautyFilters::adjust()
{
    QFETCH(RgbPicture, source);
    QFETCH(RgbPicture, blur);
    QFETCH(RgbPicture, highPass);
    QFETCH(QString, expect);
    FaceglossGl context;
    QVERIFY(context.isValid());
    const unsigned blurTexture = FaceglossGl::upload(blur), highPassTexture = FaceglossGl::upload(highPass);
    BeautyFilterAdjust filter(source.width, source.height);
    filter.setTextures(blurTexture, highPassTexture);
    filter.setIntensity(1.0f);
    const RgbPicture result = drawOn(filter, source);
    // Comes before the branches because it holds for every row, whatever the expected kind of
    // result is.
    QCOMPARE(compare(result, VX::Test::adjust(source, blur, highPass, 1.0f)), QString());
    if (expect == "blur") {
        QCOMPARE(compare(result, blur), QString());
    } else if (expect == "source") {
        QCOMPARE(compare(result, source), QString());
    } else {
        // A strong high-pass (m = 1) lets a sixth of the blur in.
        for (size_t i = 0; i < result.bytes.size(); ++i)
            QVERIFY(std::abs(int(result.bytes[i]) - int(source.bytes[i]))
                    <= std::abs(int(blur.bytes[i]) - int(source.bytes[i])) / 6 + 2);
        // The limit above would also accept an untouched source, so this demands that some of the
        // blur came through.
        QVERIFY(result.bytes != source.bytes);
    }
    FaceglossGl::remove(blurTexture);
    FaceglossGl::remove(highPassTexture);
}

void TestBeautyFilters::buffing_data()
{
    addSizeRows();
}

void TestBeautyFilters::buffing()
{
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY(context.isValid());
    BeautyFilterBuffing filter(width, height);
    QVERIFY(filter.isUsable());
    filter.setStrength(1.0f);
    const RgbPicture input = testPicture(width, height);
    const RgbPicture result = drawOn(filter, input);
    QCOMPARE(compare(result, VX::Test::buffing(input, 1.0f)), QString());
    // Guards against a filter that copies its input, which would satisfy the check of the dark
    // column that follows.
    QVERIFY(result.bytes != input.bytes);
    // The dark right-hand side is left alone.
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(result.at(width - 1, y, c), input.at(width - 1, y, c));
}

void TestBeautyFilters::sharpen_data()
{
    QTest::addColumn<float>("sharpness");
    // The sharpness after limiting to the range -4 to 4. Values within the range act as
    // themselves.
    QTest::addColumn<float>("actsAs");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("0.5 15x9") << 0.5f << 0.5f << 15 << 9;
    QTest::newRow("5 acts as 4, 16x8") << 5.0f << 4.0f << 16 << 8;
    QTest::newRow("-7 acts as -4, 33x17") << -7.0f << -4.0f << 33 << 17;
    QTest::newRow("-0.3 8x4") << -0.3f << -0.3f << 8 << 4;
}

void TestBeautyFilters::sharpen()
{
    QFETCH(float, sharpness);
    QFETCH(float, actsAs);
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY(context.isValid());
    const RgbPicture input = testPicture(width, height);
    BeautyFilterSharpen filter(width, height);
    filter.setSharpness(sharpness);
    const RgbPicture result = drawOn(filter, input);
    // The reference receives the limited value while the filter was given the raw one, so this
    // passes only if the filter limits it itself.
    QCOMPARE(compare(result, VX::Test::sharpen(input, actsAs)), QString());
    filter.setSharpness(actsAs);
    const unsigned texture = FaceglossGl::upload(input);
    // Draws again on the same filter with the limited value. Both runs must agree exactly, hence
    // the allowed difference of 0, where the comparison with the reference is looser.
    QCOMPARE(compare(FaceglossGl::read(filter.draw(texture, width, height), width, height), result, 0), QString());
    FaceglossGl::remove(texture);
}

void TestBeautyFilters::skin_data()
{
    QTest::addColumn<float>("alpha");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 1 applies the colour grade fully, while 0.0001 is so small that practically the tone curve
    // alone remains.
    for (float alpha : {1.0f, 0.0001f})
        for (auto [w, h] : testSizes())
            QTest::addRow("alpha %g %dx%d", double(alpha), w, h) << alpha << w << h;
}

void TestBeautyFilters::skin()
{
    QFETCH(float, alpha);
    QFETCH(int, width);
    QFETCH(int, height);
    FaceglossGl context;
    QVERIFY(context.isValid());
    BeautyFilterSkin filter(width, height);
    QVERIFY(filter.isUsable());
    filter.setAlpha(alpha);
    // One colour per 2x2 block: the grade is then sampled bilinearly everywhere (see testPicture).
    const RgbPicture input = testPicture(width, height, 2);
    const RgbPicture result = drawOn(filter, input);
    QCOMPARE(compare(result, VX::Test::skin(input, skinPictures(), alpha)), QString());
    // The reference at 0 and at 1 gives the two ends of the blend, between which alpha moves the
    // result.
    const RgbPicture toneCurved = VX::Test::skin(input, skinPictures(), 0.0f);
    const RgbPicture graded = VX::Test::skin(input, skinPictures(), 1.0f);
    // Tells the two table values apart: 0.0001 lies below the limit and 1 above it.
    if (alpha < 0.001f) {
        // At most one level of difference is allowed, since so small an alpha can hardly change a
        // rounded byte.
        QCOMPARE(compare(result, toneCurved, 1), QString());
    } else {
        // The grade must differ from the bare tone curve by more than 4 levels somewhere.
        // Otherwise a filter that skipped the colour table could pass unnoticed.
        QVERIFY(!compare(result, toneCurved, 4).isEmpty());
        QCOMPARE(compare(result, graded), QString());
    }
}

void TestBeautyFilters::drawnOnItsOwnOutput_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("sharpen") << "sharpen";
    QTest::newRow("buffing") << "buffing";
    QTest::newRow("skin") << "skin";
}

void TestBeautyFilters::drawnOnItsOwnOutput()
{
    QFETCH(QString, filter);
    FaceglossGl context;
    QVERIFY(context.isValid());
    const int width = 15, height = 9;
    std::unique_ptr<OpenglFilter> drawn;
    // Holds the calculation that belongs to the chosen filter with the same setting, so the loop
    // below need not know which filter it drives.
    std::function<RgbPicture(const RgbPicture&)> reference;
    if (filter == "sharpen") {
        auto sharpen = std::make_unique<BeautyFilterSharpen>(width, height);
        // The setting is made through the concrete type, before the pointer moves into the general
        // OpenglFilter one.
        sharpen->setSharpness(0.3f);
        reference = [](const RgbPicture& in) { return VX::Test::sharpen(in, 0.3f); };
        drawn = std::move(sharpen);
    } else if (filter == "buffing") {
        auto buffing = std::make_unique<BeautyFilterBuffing>(width, height);
        buffing->setStrength(1.0f);
        reference = [](const RgbPicture& in) { return VX::Test::buffing(in, 1.0f); };
        drawn = std::move(buffing);
    } else {
        auto skin = std::make_unique<BeautyFilterSkin>(width, height);
        skin->setAlpha(0.8f);
        reference = [](const RgbPicture& in) { return VX::Test::skin(in, skinPictures(), 0.8f); };
        drawn = std::move(skin);
    }
    // The same filter three times in a row, each draw reading what the one before wrote.
    const RgbPicture input = testPicture(width, height, 2);
    const unsigned texture = FaceglossGl::upload(input);
    unsigned previous = texture;
    RgbPicture previousPicture = input;
    for (int round = 1; round <= 3; ++round) {
        const unsigned output = drawn->draw(previous, width, height);
        // GL leaves the result undefined when a draw reads the texture it writes. From the second
        // round on the input is the filter's own last output, so the filter needs more than one
        // texture to write to.
        QVERIFY(output != previous && output != texture);
        const RgbPicture picture = FaceglossGl::read(output, width, height);
        // The expected picture starts from what the last round really produced, not from a chain
        // of calculated pictures, so rounding differences do not add up over three rounds.
        QCOMPARE(compare(picture, reference(previousPicture)), QString());
        savePng(picture, currentTestName() + QStringLiteral("_output%1").arg(round));
        previous = output;
        previousPicture = picture;
    }
    savePng(input, currentTestName() + "_input");
    FaceglossGl::remove(texture);
}

void TestBeautyFilters::embeddedPictures()
{
    FaceglossGl context;
    QVERIFY(context.isValid());
    BeautyFilterSkin filter(16, 8);
    QVERIFY(filter.isUsable());
    // Compared after the filter was built, so any message from loading the embedded pictures would
    // make it fail.
    QCOMPARE(LogCapture::lines(), QStringList());

    int width = 0, height = 0;
    const std::vector<uint8_t> curve = FaceglossGl::readRgba(filter.grayTexture(), &width, &height);
    QCOMPARE(width, 256);
    QCOMPARE(height, 1);
    // The bytes on the graphics side must equal the picture decoded in memory, which rules out a
    // changed format or row layout during upload.
    QCOMPARE(curve, skinPictures().curve);
    // Values at every 16th entry of the curve. Index 1 stands for entry 16, read at byte 16 * 4 =
    // 64, and has to be 17.
    const int knots[] = {0, 17, 33, 50, 67, 84, 101, 118, 133, 149, 165, 181, 196, 211, 226, 241};
    for (int i = 0; i < 16; ++i)
        QCOMPARE(int(curve[i * 16 * 4]), knots[i]);
    QCOMPARE(int(curve[255 * 4]), 255);
    for (int x = 0; x < 256; ++x) {
        const uint8_t* p = &curve[x * 4];
        // The curve is grey: all three colour channels carry the same value.
        QVERIFY(p[0] == p[1] && p[1] == p[2]);
        QCOMPARE(int(p[3]), 255);
        // The curve never darkens and brightens by at most 6 levels. Entry 112 reaches that limit
        // with 118.
        QVERIFY(p[0] >= x && p[0] <= x + 6);
        // Values never fall from one entry to the next, so a brighter input cannot come out darker
        // than a dimmer one.
        if (x > 0)
            QVERIFY(p[0] >= curve[(x - 1) * 4]);
    }

    const std::vector<uint8_t> grade = FaceglossGl::readRgba(filter.lookupTexture(), &width, &height);
    QCOMPARE(width, 64);
    QCOMPARE(height, 64);
    QCOMPARE(grade, skinPictures().grade);
    // Single entries with their position and expected colour, spread from the first to the last
    // corner, to catch a flipped or shifted table.
    const struct {
        int x, y, r, g, b;
    } entries[] = {{0, 0, 0, 0, 0},         {5, 0, 134, 10, 17},     {15, 0, 251, 5, 23},
                   {16, 16, 23, 26, 108},   {32, 32, 30, 42, 183},   {63, 63, 242, 249, 251}};
    for (const auto& e : entries) {
        const uint8_t* p = &grade[(e.y * 64 + e.x) * 4];
        QCOMPARE((QVector<int>{p[0], p[1], p[2], p[3]}), (QVector<int>{e.r, e.g, e.b, 255}));
    }
    // Sums up how far each channel lies above a table that would leave colours unchanged.
    double lift[3] = {0, 0, 0};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The table consists of 4 x 4 tiles of 16 x 16 entries: x in a tile is red, y is
            // green, and the tile number is blue. The factor 17 stretches 0 to 15 over 0 to 255.
            // Entry (16, 16) lies in tile 5, so its neutral colour is (0, 0, 85), while the stored
            // one is (23, 26, 108).
            const int identity[3] = {x % 16 * 17, y % 16 * 17, (y / 16 * 4 + x / 16) * 17};
            for (int c = 0; c < 3; ++c)
                lift[c] += grade[(y * 64 + x) * 4 + c] - identity[c];
            QCOMPARE(int(grade[(y * 64 + x) * 4 + 3]), 255);
        }
    // Average lift of red, green and blue over all 64 * 64 = 4096 entries, each allowed to be off
    // by less than one level.
    const double expected[3] = {17, 19, 27};
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::fabs(lift[c] / 4096 - expected[c]) < 1.0, qPrintable(QString::number(lift[c] / 4096)));
}

void TestBeautyFilters::base64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("whole groups") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("one pad") << QByteArray("TWE=") << QByteArray("Ma");
    QTest::newRow("two pads") << QByteArray("TQ==") << QByteArray("M");
    // Blanks, line breaks and characters outside the alphabet are dropped without breaking up the
    // group of four.
    QTest::newRow("other characters skipped") << QByteArray("T W\nF*u") << QByteArray("Man");
    // Once a padded group is complete, decoding ends. The second group is valid but adds nothing.
    QTest::newRow("pad ends the data") << QByteArray("TQ==TWFu") << QByteArray("M");
    // A pad counts only after two characters of a group have been collected. Both pads here come
    // sooner, so T, W, F and u still form one group.
    QTest::newRow("early pad skipped") << QByteArray("=T=WFu") << QByteArray("Man");
    // The two characters stand for 62 and 63. The bits 111110 111111 111110 111111 regroup into
    // the bytes fb, ff and bf.
    QTest::newRow("plus and slash") << QByteArray("+/+/") << QByteArray("\xfb\xff\xbf");
    QTest::newRow("empty") << QByteArray("") << QByteArray();
}

void TestBeautyFilters::base64()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    const std::vector<unsigned char> decoded = decode_base64(text.constData());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(decoded.data()), int(decoded.size())), bytes);
}

void TestBeautyFilters::brokenPicture_data()
{
    QTest::addColumn<bool>("grayBroken");
    QTest::newRow("tone curve") << true;
    QTest::newRow("colour grade") << false;
}

void TestBeautyFilters::brokenPicture()
{
    QFETCH(bool, grayBroken);
    // A null pointer selects the embedded picture, so the second row has a good tone curve and
    // reaches the broken colour table.
    const char* gray = grayBroken ? "bm90IGEgUE5HIGF0IGFsbA==" : nullptr;
    const char* lookup = "YnJva2VuIGxvb2t1cCBwaWN0dXJl";
    // The pictures are shared by all skin filters and are read when a filter is built, so they
    // have to be exchanged before that.
    BeautyFilterSkin::setImages(gray, lookup);
    {
        // The block closes the fixture's window at its end. The window counts further down would
        // otherwise include it.
        FaceglossGl context;
        QVERIFY(context.isValid());
        BeautyFilterSkin filter(8, 4);
        QVERIFY(!filter.isUsable());
        const QStringList errors = LogCapture::linesWith("load_texture error!");
        // The lookup string is broken in both rows, so a filter that carried on after the first
        // failure would log two errors.
        QCOMPARE(errors.size(), 1);
        // The first failure stops the loading: the second picture is never tried.
        QCOMPARE(errors.first().contains(lookup), !grayBroken);
        if (grayBroken)
            QVERIFY(errors.first().contains(gray));
    }

    // The library's open fails on it and leaves nothing open.
    Facegloss facegloss(nullptr);
    // Starts a fresh capture, so the counts below do not include messages from the filter in the
    // block above.
    captureFaceglossLog();
    QVERIFY(!facegloss.open(16, 8, nullptr, "yuv"));
    QVERIFY(!facegloss.is_open());
    // The failure must be reported once, and the success message must be absent.
    QCOMPARE(LogCapture::count("open beauty filter error: 0"), 1);
    QVERIFY(!LogCapture::text().contains("open ok!"));
    // The window that open had created before the filter failed has to be gone again.
    QCOMPARE(gl_window_count(), 0);
    BeautyFilterSkin::setImages(nullptr, nullptr);
    // The same object can be opened after a failed attempt, once the embedded pictures are back in
    // place.
    QVERIFY(facegloss.open(16, 8, nullptr, "yuv"));
    QVERIFY(facegloss.close());
    QCOMPARE(gl_window_count(), 0);
}

void TestBeautyFilters::twoChannelPicture()
{
    // Grey and alpha: two bytes a pixel, which must not be uploaded as three.
    std::vector<unsigned char> pixels(256 * 2);
    for (int x = 0; x < 256; ++x) {
        // Falling grey and slowly rising alpha differ at nearly every pixel, so swapped channels
        // or a wrong pixel size would show. Pixel 200 holds 55 and 100.
        pixels[x * 2] = static_cast<unsigned char>(255 - x);
        pixels[x * 2 + 1] = static_cast<unsigned char>(x / 2);
    }
    QByteArray png;
    // The PNG writer calls this with a piece of the file at a time. A lambda without captures
    // converts to the plain function pointer it expects, and the target array arrives through out.
    auto append = [](void* out, void* data, int size) {
        static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), size);
    };
    // Two channels and 256 * 2 = 512 bytes a row, written to memory without a temporary file.
    QVERIFY(stbi_write_png_to_func(append, &png, 256, 1, 2, pixels.data(), 256 * 2));
    const QByteArray text = png.toBase64();
    // text has to stay alive while the filter is built, as the pointer refers to its buffer.
    BeautyFilterSkin::setImages(text.constData(), nullptr);
    FaceglossGl context;
    QVERIFY(context.isValid());
    BeautyFilterSkin filter(8, 4);
    // Restored as soon as the filter exists and before its results are checked, since a failing
    // check returns at once and would leave this picture to the tests that follow.
    BeautyFilterSkin::setImages(nullptr, nullptr);
    QVERIFY(filter.isUsable());
    int width = 0, height = 0;
    const std::vector<uint8_t> curve = FaceglossGl::readRgba(filter.grayTexture(), &width, &height);
    QCOMPARE(width, 256);
    for (int x = 0; x < 256; ++x) {
        // The two channels of the picture arrive unchanged as red and green. Uploaded as three
        // bytes a pixel, the values would drift out of step from the second pixel on.
        QCOMPARE(int(curve[x * 4]), 255 - x);
        QCOMPARE(int(curve[x * 4 + 1]), x / 2);
    }
}

VX_TEST_CORE_MAIN(TestBeautyFilters)
#include "tst_beautyfilters.moc"
