#pragma once

// Smooth waves in each plane (Y, U, V) of a test picture, their frequencies and phases drawn
// from a seed: pictures of different seeds differ all over, and scaling keeps them.

#include <QRgb>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace BenchPictures {

constexpr double kPi = 3.14159265358979323846;

struct WavePlanes {
    double fx[3], fy[3], phase[3];
    // `spread` sets how many waves at most cross the picture (beyond half of one).
    WavePlanes(uint64_t seed, double spread)
    {
        uint64_t state = seed;
        const auto next = [&state] {
            state ^= state >> 33;
            state *= 0xff51afd7ed558ccdull;
            state ^= state >> 29;
            state += 0x9e3779b97f4a7c15ull;
            return double(state >> 11) / double(1ull << 53);
        };
        for (int c = 0; c < 3; ++c) {
            fx[c] = (0.5 + spread * next()) * (next() < 0.5 ? -1 : 1);
            fy[c] = 0.5 + spread * next();
            phase[c] = 2 * kPi * next();
        }
    }
    // Plane c at (x, y) in units of the picture's width and height.
    double at(int c, double x, double y) const
    {
        const double wave = std::sin(2 * kPi * (fx[c] * x + fy[c] * y) + phase[c]);
        return c == 0 ? 130 + 70 * wave : 128 + 40 * wave;
    }
};

// Shown pixels against the colours wanted: how many were compared, how many are further than
// `tolerance` in some channel, the mean difference, and where the first of those lies.
struct PixelTally {
    int tolerance;
    long compared = 0;
    long stray = 0;
    double difference = 0;
    std::string first;

    explicit PixelTally(int tolerance) : tolerance(tolerance) {}
    void add(int x, int y, QRgb got, const double want[3])
    {
        const double have[3] = {double(qRed(got)), double(qGreen(got)), double(qBlue(got))};
        double worst = 0;
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(have[c] - want[c]));
            difference += std::abs(have[c] - want[c]) / 3;
        }
        ++compared;
        if (worst > tolerance && ++stray == 1) {
            char text[128];
            std::snprintf(text, sizeof text, "first at (%d,%d): shown %d,%d,%d where %d,%d,%d was sent", x, y,
                          qRed(got), qGreen(got), qBlue(got), int(want[0]), int(want[1]), int(want[2]));
            first = text;
        }
    }
    double mean() const { return compared ? difference / double(compared) : 0; }
    bool matches(double strayShare, double meanDifference) const
    {
        return compared > 0 && stray <= compared * strayShare && mean() <= meanDifference;
    }
    // "N of M pixels differ ... ; first at ...".
    std::string describe() const
    {
        char text[160];
        std::snprintf(text, sizeof text, "%ld of %ld pixels differ from the picture sent by more than %d, mean difference %.1f; ",
                      stray, compared, tolerance, mean());
        return text + first;
    }
};

} // namespace BenchPictures
