#pragma once

// Smooth waves in each plane (Y, U, V) of a test picture, their frequencies and phases drawn
// from a seed: pictures of different seeds differ all over, and scaling keeps them.

#include <cmath>
#include <cstdint>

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

} // namespace BenchPictures
