#pragma once

// CPU reference of the facegloss shader filters, test pictures, comparison and PNG output for
// the facegloss tests. Each reference pass returns the 8-bit picture its GPU pass writes: the
// GPU quantises after every pass, so the reference does too. Sampling follows the GL rules the
// library sets up: texel centres, edge clamping, bilinear where a texture is magnified.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace FaceBeauty {
struct FilterParam;
}

namespace VX::Test {

// Packed 8-bit RGB (or Y, U, V in the three channels), tight rows.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    RgbPicture() = default;
    RgbPicture(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 3) {}
    uint8_t at(int x, int y, int c) const { return bytes[(size_t(y) * width + x) * 3 + c]; }
    uint8_t& at(int x, int y, int c) { return bytes[(size_t(y) * width + x) * 3 + c]; }
};

// Three tight 8-bit planes; U and V at ((width + 1) / 2) x ((height + 1) / 2).
struct YuvPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;

    YuvPicture() = default;
    YuvPicture(int w, int h);
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

// The skin filter's two pictures as RGBA bytes: 256x1 tone curve, 64x64 colour grade.
struct SkinPictures {
    std::vector<uint8_t> curve;
    std::vector<uint8_t> grade;
};

// Decodes the library's base64 PNG texts with Qt (a decoder of its own); empty on failure.
SkinPictures decodeSkinPictures(const char* grayCurveBase64, const char* colourLookupBase64);

// A picture with a bright, slightly textured skin-coloured area (left), hard-edged stripes
// (middle) and a dark area (right). With block 2 every aligned 2x2 block has one colour, so a
// texture lookup that depends on the colour stays magnified across each pixel quad.
RgbPicture testPicture(int width, int height, int block = 1);
YuvPicture yuvTestPicture(int width, int height);
// The luma of testPicture(width, height, 2) under one warm chroma: its RGB form is again one
// colour per 2x2 block.
YuvPicture yuvBlockPicture(int width, int height);

// The reference passes.
RgbPicture yuvToRgb(const YuvPicture& in);
RgbPicture rgbToYuv(const RgbPicture& in);
// Y of every pixel; U and V from the top-left pixel of each 2x2 block.
YuvPicture subsample(const RgbPicture& packedYuv);
RgbPicture swapRedBlue(const RgbPicture& in);
RgbPicture boxBlurPass(const RgbPicture& in, int shiftSize, bool vertical);
RgbPicture boxBlur(const RgbPicture& in, int shiftSize);
RgbPicture highPass(const RgbPicture& in, const RgbPicture& blur);
RgbPicture adjust(const RgbPicture& in, const RgbPicture& blur, const RgbPicture& highPass, float intensity);
RgbPicture buffing(const RgbPicture& in, float strength);
RgbPicture sharpen(const RgbPicture& in, float sharpness);
RgbPicture skin(const RgbPicture& in, const SkinPictures& pictures, float alpha);

// The filter requests of one frame in their order (slots 0 skin, 1 buffing, 2 sharpen).
RgbPicture applyRequests(const RgbPicture& in, const FaceBeauty::FilterParam* params, int count,
                         const SkinPictures& pictures);
// A whole "yuv" frame: to RGB, the requests, back to YUV, re-sampled.
YuvPicture renderYuv(const YuvPicture& in, const FaceBeauty::FilterParam* params, int count,
                     const SkinPictures& pictures);

// Empty when every byte is within tolerance; otherwise where and by how much it is not.
QString compare(const RgbPicture& actual, const RgbPicture& expected, int tolerance = 2);
QString compare(const YuvPicture& actual, const YuvPicture& expected, int tolerance = 2);

// The small sizes the tests run at: even, odd and not a multiple of 4 bytes a row.
const std::vector<std::pair<int, int>>& testSizes();
// Adds int columns "width" and "height" with one row per test size ("8x4", ...).
void addSizeRows();

// "<test function>_<data tag>" of the running Qt test, usable as a file name.
QString currentTestName();

// Writes a PNG under the build folder (facegloss PNG folder / test program / name.png), scaled
// up by whole pixels so that small pictures stay visible. Returns the file's path.
QString savePng(const RgbPicture& picture, const QString& name);
QString savePng(const YuvPicture& picture, const QString& name);

} // namespace VX::Test
