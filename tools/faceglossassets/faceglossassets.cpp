// Makes the two pictures of the skin filter and writes them, as base64 texts of PNG files,
// into a C++ source:
//   - a 256x1 tone curve through fixed points every 16 inputs (0 and 255 kept, the middle
//     lifted by up to 6 levels), linear between them;
//   - a 64x64 colour grade: 16 blue levels as a 4x4 grid of 16x16 tiles (red across, green
//     down). A midtone lift per channel, plus smooth Gaussian bumps that pin six fixed
//     entries exactly; the lift strengths are solved so the average outputs lie 17, 19 and
//     27 levels above the identity table.
// The tool checks its own output and fails when a fixed value or an average is off.
//   faceglossassets <output.cpp>

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kCurveKnots[17][2] = {{0, 0},     {16, 17},   {32, 33},   {48, 50},   {64, 67},
                                    {80, 84},   {96, 101},  {112, 118}, {128, 133}, {144, 149},
                                    {160, 165}, {176, 181}, {192, 196}, {208, 211}, {224, 226},
                                    {240, 241}, {255, 255}};

struct GradeEntry {
    int x, y;
    std::array<int, 3> rgb;
};

constexpr GradeEntry kGradeEntries[6] = {
    {0, 0, {0, 0, 0}},         {5, 0, {134, 10, 17}},     {15, 0, {251, 5, 23}},
    {16, 16, {23, 26, 108}},   {32, 32, {30, 42, 183}},   {63, 63, {242, 249, 251}},
};

constexpr double kGradeLift[3] = {17.0, 19.0, 27.0};
constexpr double kBumpWidth = 0.3; // in units of the full 0..1 colour cube

using Rgba = std::vector<unsigned char>;

std::vector<int> toneCurve()
{
    std::vector<int> curve(256);
    for (int k = 0; k + 1 < 17; ++k) {
        const int x0 = kCurveKnots[k][0], y0 = kCurveKnots[k][1];
        const int x1 = kCurveKnots[k + 1][0], y1 = kCurveKnots[k + 1][1];
        for (int x = x0; x <= x1; ++x)
            curve[x] = int(std::lround(y0 + double(y1 - y0) * (x - x0) / (x1 - x0)));
    }
    return curve;
}

// Normalised (red, green, blue) level of a grade pixel.
std::array<double, 3> gradeInput(int x, int y)
{
    const int blue = (y / 16) * 4 + x / 16;
    return {(x % 16) / 15.0, (y % 16) / 15.0, blue / 15.0};
}

double bump(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    double d2 = 0;
    for (int c = 0; c < 3; ++c)
        d2 += (a[c] - b[c]) * (a[c] - b[c]);
    return std::exp(-d2 / (2 * kBumpWidth * kBumpWidth));
}

// Solves m * x = v in place (Gaussian elimination with partial pivoting).
std::array<double, 6> solve(std::array<std::array<double, 6>, 6> m, std::array<double, 6> v)
{
    for (int col = 0; col < 6; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 6; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(v[col], v[pivot]);
        for (int r = col + 1; r < 6; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 6; ++k)
                m[r][k] -= f * m[col][k];
            v[r] -= f * v[col];
        }
    }
    std::array<double, 6> x{};
    for (int r = 5; r >= 0; --r) {
        double s = v[r];
        for (int k = r + 1; k < 6; ++k)
            s -= m[r][k] * x[k];
        x[r] = s / m[r][r];
    }
    return x;
}

// One channel of the grade, unrounded, for a midtone lift of strength t.
std::vector<double> gradeChannel(int channel, double t)
{
    auto base = [&](const std::array<double, 3>& p) {
        return p[channel] + t * 4.0 * p[channel] * (1.0 - p[channel]);
    };
    std::array<std::array<double, 3>, 6> sites;
    std::array<std::array<double, 6>, 6> m;
    std::array<double, 6> residual;
    for (int i = 0; i < 6; ++i)
        sites[i] = gradeInput(kGradeEntries[i].x, kGradeEntries[i].y);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j)
            m[i][j] = bump(sites[i], sites[j]);
        residual[i] = kGradeEntries[i].rgb[channel] / 255.0 - base(sites[i]);
    }
    const std::array<double, 6> w = solve(m, residual);
    std::vector<double> out(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto p = gradeInput(x, y);
            double v = base(p);
            for (int i = 0; i < 6; ++i)
                v += w[i] * bump(p, sites[i]);
            out[y * 64 + x] = v * 255.0;
        }
    return out;
}

double averageLift(const std::vector<double>& channel, int c)
{
    double sum = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            sum += channel[y * 64 + x] - 17.0 * std::lround(gradeInput(x, y)[c] * 15.0);
    return sum / (64 * 64);
}

Rgba colourGrade()
{
    Rgba pixels(64 * 64 * 4, 255);
    for (int c = 0; c < 3; ++c) {
        // The average lift is affine in the strength: two samples give the exact strength.
        const double a0 = averageLift(gradeChannel(c, 0.0), c);
        const double a1 = averageLift(gradeChannel(c, 1.0), c);
        const std::vector<double> channel = gradeChannel(c, (kGradeLift[c] - a0) / (a1 - a0));
        for (int i = 0; i < 64 * 64; ++i)
            pixels[i * 4 + c] = static_cast<unsigned char>(std::lround(std::clamp(channel[i], 0.0, 255.0)));
    }
    return pixels;
}

bool checkGrade(const Rgba& pixels)
{
    bool ok = true;
    for (const GradeEntry& e : kGradeEntries)
        for (int c = 0; c < 3; ++c)
            if (pixels[(e.y * 64 + e.x) * 4 + c] != e.rgb[c]) {
                std::fprintf(stderr, "faceglossassets: grade entry %d,%d channel %d is %d\n", e.x, e.y, c,
                             pixels[(e.y * 64 + e.x) * 4 + c]);
                ok = false;
            }
    for (int c = 0; c < 3; ++c) {
        std::vector<double> channel(64 * 64);
        for (int i = 0; i < 64 * 64; ++i)
            channel[i] = pixels[i * 4 + c];
        const double lift = averageLift(channel, c);
        if (std::fabs(lift - kGradeLift[c]) > 0.5) {
            std::fprintf(stderr, "faceglossassets: average lift of channel %d is %.2f\n", c, lift);
            ok = false;
        }
    }
    return ok;
}

void appendPng(void* context, void* data, int size)
{
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), size_t(size));
}

std::string png(const Rgba& pixels, int width, int height)
{
    std::string out;
    if (!stbi_write_png_to_func(appendPng, &out, width, height, 4, pixels.data(), width * 4))
        out.clear();
    return out;
}

std::string base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16
                           | unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8
                           | static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void writeLiteral(std::ofstream& out, const char* name, const std::string& text)
{
    out << "extern const char " << name << "[] =\n";
    for (size_t i = 0; i < text.size(); i += 96)
        out << "    \"" << text.substr(i, 96) << "\"\n";
    out << "    ;\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: faceglossassets <output.cpp>\n");
        return 2;
    }
    const std::vector<int> curve = toneCurve();
    Rgba gray(256 * 4, 255);
    for (int x = 0; x < 256; ++x)
        gray[x * 4] = gray[x * 4 + 1] = gray[x * 4 + 2] = static_cast<unsigned char>(curve[x]);
    const Rgba grade = colourGrade();
    if (!checkGrade(grade))
        return 1;

    const std::string grayPng = png(gray, 256, 1);
    const std::string gradePng = png(grade, 64, 64);
    if (grayPng.empty() || gradePng.empty()) {
        std::fprintf(stderr, "faceglossassets: PNG encoding failed\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Generated by tools/faceglossassets; do not edit.\n"
           "#include \"faceglossimages.h\"\n\n"
           "namespace FaceBeauty {\n\n";
    writeLiteral(out, "kGrayCurveImage", base64(grayPng));
    writeLiteral(out, "kColourLookupImage", base64(gradePng));
    out << "} // namespace FaceBeauty\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "faceglossassets: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
