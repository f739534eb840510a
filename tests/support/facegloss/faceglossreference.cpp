/*
 * Computes on the CPU, one pixel at a time, the pictures that the face filters are expected to
 * give, and reports how far an actual picture is from them. The path for a YUV frame is
 * yuvToRgb(), applyRequests(), rgbToYuv() and subsample(), chained by renderYuv(). Each pass works
 * on floats from 0 to 1 but stores bytes, so rounding builds up from pass to pass and the order of
 * passes matters. Around this sit repeatable test pictures, the shared list of sizes, compare(),
 * which returns an empty string on a match, and savePng() for looking at a result.
 */
#include "faceglossreference.h"

#include "testpaths.h"

#include "facegloss.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace VX::Test {

namespace {

// Clamps before the cast, since 1.2 would otherwise become 306 and wrap to 50. Halves round up:
// 0.5 is 127.5 and gives 128.
uint8_t quantise(float value)
{
    return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// quantise() undoes this exactly for every byte, so a pass that changes nothing returns its input.
float unit(uint8_t value)
{
    return value / 255.0f;
}

// t is not limited: 0 gives a, 1 gives b, and values outside that range go past them until
// quantise() clamps.
float mix(float a, float b, float t)
{
    return a * (1.0f - t) + b * t;
}

// Channel c of the texel at (x, y), clamped to the edge.
float texel(const uint8_t* data, int width, int height, int channels, int c, int x, int y)
{
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // In a 3-channel picture 10 wide, channel 1 of texel (2, 1) is byte (1 * 10 + 2) * 3 + 1 = 37.
    return unit(data[(size_t(y) * width + x) * channels + c]);
}

// Bilinear sample at normalised coordinates (s, t) of an 8-bit texture, filtered the way
// Mesa's llvmpipe filters such textures: 8-bit weights, each interpolation rounded to a whole
// level (half levels up). An exact bilinear sample differs from it by up to half a level, which
// the colour conversions and the grade can turn into two.
float sampleLinear(const uint8_t* data, int width, int height, int channels, int c, float s, float t)
{
    // Texel centres lie at half positions, hence the 0.5. With width 4, s = 0.25 gives tx = 0.5,
    // halfway between texels 0 and 1.
    const float tx = s * width - 0.5f, ty = t * height - 0.5f;
    // floor, not truncation: s = 0 gives -0.5 and so texel -1, which level() clamps to the edge.
    const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
    // The weight can round up to 256, and lerp() then returns its second value exactly.
    const int wx = int(std::lround((tx - x0) * 256.0f)), wy = int(std::lround((ty - y0) * 256.0f));
    auto level = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return int(data[(size_t(y) * width + x) * channels + c]);
    };
    // Adding 128 before the shift rounds to nearest: halfway between 10 and 13 is (1280 + 1664 +
    // 128) >> 8 = 12.
    auto lerp = [](int a, int b, int w) { return (a * (256 - w) + b * w + 128) >> 8; };
    // Along the rows first, then between them; as each step rounds, swapping the two could change
    // the level.
    const int top = lerp(level(x0, y0), level(x0 + 1, y0), wx);
    const int bottom = lerp(level(x0, y0 + 1), level(x0 + 1, y0 + 1), wx);
    return unit(uint8_t(lerp(top, bottom, wy)));
}

// Reads a channel as 0 to 1 and accepts coordinates outside the picture, which the blur and
// sharpen kernels ask for at the borders.
float at(const RgbPicture& p, int x, int y, int c)
{
    return texel(p.bytes.data(), p.width, p.height, 3, c, x, y);
}

// Depends on the coordinates alone, and unsigned arithmetic wraps in a defined way, so the noise
// is the same on every run.
uint32_t hash(int x, int y)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// One folder per test program, so that programs with equal test names do not overwrite each
// other's pictures. Needs the application object to exist.
QString pngFolder()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    const QString folder = VX::Test::built(VX_FACEGLOSS_PNG_DIR) + QLatin1Char('/') + program;
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// The plane sizes are worked out while members are still being initialised, so whatever
// chromaWidth() and chromaHeight() read must be declared before u and v. All samples start at
// zero.
YuvPicture::YuvPicture(int w, int h)
    : width(w)
    , height(h)
    , y(size_t(w) * h)
    , u(size_t(chromaWidth()) * chromaHeight())
    , v(size_t(chromaWidth()) * chromaHeight())
{
}

SkinPictures decodeSkinPictures(const char* grayCurveBase64, const char* colourLookupBase64)
{
    auto decode = [](const char* text, int width, int height) {
        QImage image;
        image.loadFromData(QByteArray::fromBase64(QByteArray(text)), "PNG");
        image = image.convertToFormat(QImage::Format_RGBA8888);
        std::vector<uint8_t> bytes;
        // Text that does not decode leaves an image of width 0, so it ends here too. The empty
        // vector is the only sign of failure, and skin() indexes these bytes without checking.
        if (image.width() != width || image.height() != height)
            return bytes;
        // Copies exactly width * 4 bytes per row, the tight layout that sampleLinear() indexes.
        for (int y = 0; y < height; ++y)
            bytes.insert(bytes.end(), image.constScanLine(y), image.constScanLine(y) + width * 4);
        return bytes;
    };
    return {decode(grayCurveBase64, 256, 1), decode(colourLookupBase64, 64, 64)};
}

// Three upright bands: a light one with a gentle gradient, a light and dark pattern, and a dark
// one, all with noise. Together they give the filters smooth areas as well as hard edges.
RgbPicture testPicture(int width, int height, int block)
{
    RgbPicture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Colour and noise come from the block's top left pixel, so a whole block is uniform:
            // with block 2, x = 5 uses column 4.
            const int bx = x - x % block, by = y - y % block;
            const uint32_t h = hash(bx, by);
            int rgb[3];
            // Integer form of "left 40 percent". At width 15 with block 1, columns 0 to 5 are the
            // light band, 6 to 10 the pattern and 11 to 14 the dark band.
            if (bx * 10 < width * 4) {
                // Brightens downwards by less than 24 levels; at height 9 the last row gets 8 * 24
                // / 9 = 21.
                const int lift = by * 24 / height;
                rgb[0] = 214 + lift;
                rgb[1] = 172 + lift;
                rgb[2] = 142 + lift;
            } else if (bx * 10 >= width * 7) {
                rgb[0] = 52;
                rgb[1] = 38;
                rgb[2] = 30;
            } else if ((bx + by) / 2 % 2) {
                // Alternates every two steps of bx + by: diagonal stripes for block 1, a
                // checkerboard for block 2.
                rgb[0] = 245;
                rgb[1] = 236;
                rgb[2] = 226;
            } else {
                rgb[0] = 70;
                rgb[1] = 55;
                rgb[2] = 45;
            }
            // Each channel takes other bits of the hash, giving noise from -8 to 8. The cast to
            // int comes before the subtraction, which would wrap if it were unsigned.
            for (int c = 0; c < 3; ++c)
                p.at(x, y, c) = uint8_t(std::clamp(rgb[c] + int((h >> (c * 5)) % 17) - 8, 0, 255));
        }
    return p;
}

YuvPicture yuvTestPicture(int width, int height)
{
    return subsample(rgbToYuv(testPicture(width, height)));
}

// Luma is uniform in each 2x2 block and chroma is flat over the whole picture, so the result of
// yuvToRgb() does not depend on how chroma is positioned or interpolated.
YuvPicture yuvBlockPicture(int width, int height)
{
    YuvPicture p = subsample(rgbToYuv(testPicture(width, height, 2)));
    std::fill(p.u.begin(), p.u.end(), uint8_t(112));
    std::fill(p.v.begin(), p.v.end(), uint8_t(150));
    return p;
}

// Luma 16 is black level. Byte 128 lies slightly above 0.5, so Y 16 with both chroma values at 128
// gives (1, 0, 1), not pure black.
RgbPicture yuvToRgb(const YuvPicture& in)
{
    RgbPicture out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // Samples at the pixel centre. With chroma 4 wide under a picture 8 wide, pixel 1
            // falls at chroma position 0.25, a blend of samples 0 and 1.
            const float s = (x + 0.5f) / in.width, t = (y + 0.5f) / in.height;
            const float luma = unit(in.y[size_t(y) * in.width + x]) - 16.0f / 255.0f;
            const float u = sampleLinear(in.u.data(), in.chromaWidth(), in.chromaHeight(), 1, 0, s, t) - 0.5f;
            const float v = sampleLinear(in.v.data(), in.chromaWidth(), in.chromaHeight(), 1, 0, s, t) - 0.5f;
            out.at(x, y, 0) = quantise(1.164f * luma + 1.596f * v);
            out.at(x, y, 1) = quantise(1.164f * luma - 0.392f * u - 0.813f * v);
            out.at(x, y, 2) = quantise(1.164f * luma + 2.017f * u);
        }
    return out;
}

// Returns Y, U and V at full resolution in the three channels of an RgbPicture; subsample() makes
// the planes. Black becomes (16, 128, 128).
RgbPicture rgbToYuv(const RgbPicture& in)
{
    RgbPicture out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const float r = at(in, x, y, 0), g = at(in, x, y, 1), b = at(in, x, y, 2);
            out.at(x, y, 0) = quantise(0.257f * r + 0.504f * g + 0.098f * b + 16.0f / 255.0f);
            out.at(x, y, 1) = quantise(-0.148f * r - 0.291f * g + 0.439f * b + 0.5f);
            out.at(x, y, 2) = quantise(0.439f * r - 0.368f * g - 0.071f * b + 0.5f);
        }
    return out;
}

// Chroma is taken from the top left pixel of each 2x2 block, not averaged: chroma sample (1, 0) is
// pixel (2, 0).
YuvPicture subsample(const RgbPicture& packedYuv)
{
    YuvPicture out(packedYuv.width, packedYuv.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.y[size_t(y) * out.width + x] = packedYuv.at(x, y, 0);
    for (int cy = 0; cy < out.chromaHeight(); ++cy)
        for (int cx = 0; cx < out.chromaWidth(); ++cx) {
            out.u[size_t(cy) * out.chromaWidth() + cx] = packedYuv.at(2 * cx, 2 * cy, 1);
            out.v[size_t(cy) * out.chromaWidth() + cx] = packedYuv.at(2 * cx, 2 * cy, 2);
        }
    return out;
}

RgbPicture swapRedBlue(const RgbPicture& in)
{
    RgbPicture out = in;
    for (size_t i = 0; i < out.bytes.size(); i += 3)
        std::swap(out.bytes[i], out.bytes[i + 2]);
    return out;
}

// Averages 2 * shiftSize + 1 texels, 5 for a shift of 2. At a border the edge texel is repeated,
// so the divisor stays the same; at x = 0 it counts three times.
RgbPicture boxBlurPass(const RgbPicture& in, int shiftSize, bool vertical)
{
    RgbPicture out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (int k = -shiftSize; k <= shiftSize; ++k)
                    sum += vertical ? at(in, x, y + k, c) : at(in, x + k, y, c);
                out.at(x, y, c) = quantise(sum / float(2 * shiftSize + 1));
            }
    return out;
}

// The vertical pass is rounded to bytes before the horizontal one reads it, so their order is part
// of the result.
RgbPicture boxBlur(const RgbPicture& in, int shiftSize)
{
    return boxBlurPass(boxBlurPass(in, shiftSize, true), shiftSize, false);
}

// Squaring drops the sign, so darker and lighter details count alike. A difference of 10 levels
// gives 19, and 37 or more saturates at 255. Both pictures must have the same size.
RgbPicture highPass(const RgbPicture& in, const RgbPicture& blur)
{
    RgbPicture out(in.width, in.height);
    for (size_t i = 0; i < in.bytes.size(); ++i) {
        const float d = unit(in.bytes[i]) - unit(blur.bytes[i]);
        out.bytes[i] = quantise(2.0f * d * d * 24.0f);
    }
    return out;
}

RgbPicture adjust(const RgbPicture& in, const RgbPicture& blur, const RgbPicture& highPass, float intensity)
{
    RgbPicture out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // Uses the darker of the two channel 2 values: no smoothing up to 0.2, full from 0.4,
            // so dark areas stay as they are.
            const float value = std::clamp((std::min(at(in, x, y, 2), at(blur, x, y, 2)) - 0.2f) * 5.0f, 0.0f, 1.0f);
            const float m = std::max({at(highPass, x, y, 0), at(highPass, x, y, 1), at(highPass, x, y, 2)});
            // Detail holds the blur back: m = 0 leaves the full weight, 0.2 half of it and 1 a
            // sixth. The added 0.2 also keeps the divisor above zero.
            const float k = (1.0f - m / (m + 0.2f)) * value * intensity;
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = quantise(mix(at(in, x, y, c), at(blur, x, y, c), k));
        }
    return out;
}

// The detail mask is blurred as well, so that the protection around an edge spreads to its
// neighbours and fades out softly.
RgbPicture buffing(const RgbPicture& in, float strength)
{
    const RgbPicture blur = boxBlur(in, 5);
    return adjust(in, blur, boxBlur(highPass(in, blur), 2), strength);
}

// The weights add up to 1, so flat areas do not change. With p = 1, a 100 among 90s becomes 5 *
// 100 - 360 = 140; a negative p softens instead.
RgbPicture sharpen(const RgbPicture& in, float sharpness)
{
    const float p = std::clamp(sharpness, -4.0f, 4.0f);
    RgbPicture out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float around = at(in, x - 1, y, c) + at(in, x + 1, y, c) + at(in, x, y - 1, c)
                                     + at(in, x, y + 1, c);
                out.at(x, y, c) = quantise((1.0f + 4.0f * p) * at(in, x, y, c) - p * around);
            }
    return out;
}

// Runs each channel through its tone curve, then looks the colour up in a 64x64 sheet of 4x4
// tiles, where blue picks the tile, red the column and green the row inside it.
RgbPicture skin(const RgbPicture& in, const SkinPictures& pictures, float alpha)
{
    RgbPicture out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            float c[3];
            for (int k = 0; k < 3; ++k) {
                // Stretches levels 5 to 250 over the full range and cuts off what lies outside.
                const float level = std::clamp((at(in, x, y, k) - 0.01960784f) * 1.040816f, 0.0f, 1.0f);
                c[k] = sampleLinear(pictures.curve.data(), 256, 1, 4, k, level, 0.5f);
            }
            const float blue = c[2] * 15.0f;
            // Finds the tiles below and above the blue value. Blue 6.3 lies between tile 6 (row 1,
            // column 2) and tile 7 (row 1, column 3).
            const float row1 = std::floor(blue / 4.0f), column1 = std::floor(blue) - 4.0f * row1;
            const float row2 = std::floor(std::ceil(blue) / 4.0f), column2 = std::ceil(blue) - 4.0f * row2;
            // Stays between the centres of a tile's first and last texels, 0.5 / 64 to 15.5 / 64,
            // so the bilinear sample does not pick up the neighbouring tile.
            const float inX = 0.5f / 64.0f + (0.25f - 1.0f / 64.0f) * c[0];
            const float inY = 0.5f / 64.0f + (0.25f - 1.0f / 64.0f) * c[1];
            for (int k = 0; k < 3; ++k) {
                const float first = sampleLinear(pictures.grade.data(), 64, 64, 4, k, column1 * 0.25f + inX,
                                                 row1 * 0.25f + inY);
                const float second = sampleLinear(pictures.grade.data(), 64, 64, 4, k, column2 * 0.25f + inX,
                                                  row2 * 0.25f + inY);
                // Weighted by the fraction, 0.3 for blue 6.3. At a whole number both tiles are the
                // same one.
                const float graded = mix(first, second, blue - std::floor(blue));
                // alpha blends from the curve's output, not from the input, so the curve applies
                // in full at any alpha.
                out.at(x, y, k) = quantise(mix(c[k], graded, alpha));
            }
        }
    return out;
}

// Requests run in list order, each on the result of the one before, and a repeated type is applied
// again. A null list or a count of zero returns the input.
RgbPicture applyRequests(const RgbPicture& in, const FaceBeauty::FilterParam* params, int count,
                         const SkinPictures& pictures)
{
    RgbPicture out = in;
    for (int i = 0; params && i < count; ++i) {
        const float value = params[i].value;
        // The skip matters for skin(), which would still apply its curve at strength 0.
        if (std::fabs(value) < 0.00001f)
            continue;
        switch (params[i].type) {
        case 0:
            out = skin(out, pictures, value);
            break;
        case 1:
            out = buffing(out, value);
            break;
        case 2:
            out = sharpen(out, value);
            break;
        default: // slots 3-10 are empty, others do not exist
            break;
        }
    }
    return out;
}

// Even without requests the frame goes through RGB and back, so rounding and chroma interpolation
// can change it.
YuvPicture renderYuv(const YuvPicture& in, const FaceBeauty::FilterParam* params, int count,
                     const SkinPictures& pictures)
{
    return subsample(rgbToYuv(applyRequests(yuvToRgb(in), params, count, pictures)));
}

namespace {

QString comparePlane(const char* name, int width, int height, const std::vector<uint8_t>& actual,
                     const std::vector<uint8_t>& expected, int channels, int tolerance)
{
    // The loop below indexes both vectors by the size of the first, so the sizes have to match.
    if (actual.size() != expected.size())
        return QStringLiteral("%1: %2 bytes, expected %3").arg(name).arg(actual.size()).arg(expected.size());
    int off = 0, worst = -1, worstDiff = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const int diff = std::abs(int(actual[i]) - int(expected[i]));
        if (diff > tolerance)
            ++off;
        // Strictly greater, so the first of several equal worst bytes is reported. With a
        // tolerance of 0 or more, `worst` is set whenever `off` is not zero.
        if (diff > worstDiff) {
            worstDiff = diff;
            worst = int(i);
        }
    }
    if (off == 0)
        return {};
    // In an RGB picture 10 wide, byte 40 is pixel 13, reported as (3, 1) channel 1.
    const int pixel = worst / channels;
    return QStringLiteral("%1 (%2x%3): %4 bytes off by more than %5; worst at (%6, %7) channel %8: %9, expected %10")
        .arg(name).arg(width).arg(height).arg(off).arg(tolerance)
        .arg(pixel % width).arg(pixel / width).arg(worst % channels)
        .arg(actual[worst]).arg(expected[worst]);
}

} // namespace

QString compare(const RgbPicture& actual, const RgbPicture& expected, int tolerance)
{
    // Checked apart from the byte count, which is equal for 8x4 and 4x8.
    if (actual.width != expected.width || actual.height != expected.height)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width).arg(actual.height).arg(expected.width).arg(expected.height);
    return comparePlane("rgb", actual.width, actual.height, actual.bytes, expected.bytes, 3, tolerance);
}

QString compare(const YuvPicture& actual, const YuvPicture& expected, int tolerance)
{
    if (actual.width != expected.width || actual.height != expected.height)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width).arg(actual.height).arg(expected.width).arg(expected.height);
    // All three planes are compared before returning, so one message names every plane that is
    // off.
    QStringList problems;
    for (const QString& problem :
         {comparePlane("Y", actual.width, actual.height, actual.y, expected.y, 1, tolerance),
          comparePlane("U", actual.chromaWidth(), actual.chromaHeight(), actual.u, expected.u, 1, tolerance),
          comparePlane("V", actual.chromaWidth(), actual.chromaHeight(), actual.v, expected.v, 1, tolerance)})
        if (!problem.isEmpty())
            problems << problem;
    return problems.join(QStringLiteral("; "));
}

const std::vector<std::pair<int, int>>& testSizes()
{
    // Includes sizes odd in both directions, which do not split evenly into 2x2 chroma blocks.
    static const std::vector<std::pair<int, int>> sizes{{8, 4}, {16, 8}, {15, 9}, {33, 17}};
    return sizes;
}

// For a test's data function: the columns are added before the rows that fill them, and the rows
// are named like "15x9".
void addSizeRows()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (auto [width, height] : testSizes())
        QTest::addRow("%dx%d", width, height) << width << height;
}

// Joins function and data tag into a file name. Each run of other characters becomes one
// underscore, so a tag "a b/c" ends as "a_b_c" and cannot add a folder.
QString currentTestName()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('_') + QString::fromLatin1(QTest::currentDataTag());
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    return name.replace(unsafe, QStringLiteral("_"));
}

QString savePng(const RgbPicture& picture, const QString& name)
{
    QImage image(picture.width, picture.height, QImage::Format_RGB888);
    // Copied row by row because QImage pads rows to 4 bytes: 15 pixels take 45 bytes here but 48
    // in the image.
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.bytes.data() + size_t(y) * picture.width * 3, picture.width * 3, image.scanLine(y));
    // Whole-number enlargement towards 256 on the longer side: 33x17 is scaled by 7 to 231x119,
    // and larger pictures keep their size. The picture must not be empty.
    const int scale = std::max(1, 256 / std::max(picture.width, picture.height));
    const QString path = pngFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // The fast transformation repeats pixels without smoothing, so single pixels stay visible as
    // squares.
    image.scaled(picture.width * scale, picture.height * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(path, "PNG");
    return path;
}

QString savePng(const YuvPicture& picture, const QString& name)
{
    return savePng(yuvToRgb(picture), name);
}

} // namespace VX::Test
