#pragma once

// A generated camera picture for the media benchmark: a textured scene that pans a few
// pixels each frame with a little sensor noise, so the encoder has a camera's work rather
// than a still or flat picture's. I420, planes packed. The frame's number is in a band at the
// top: sixteen blocks across, white for a 1, then the same blocks inverted, so that a decoded
// picture tells which frame it is and what of the scene it must show. Below the band each
// chroma plane is of one value, drifting from frame to frame, its own for U and for V.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace MediaBench {

class MovingPicture {
public:
    MovingPicture(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_sceneWidth(width * 2)
        , m_scene(size_t(m_sceneWidth) * height)
        , m_frame(size_t(width) * height * 3 / 2)
    {
        // Smooth blobs over a gradient, made once; each frame is a window on it.
        std::vector<uint8_t> coarse(size_t(m_sceneWidth / 16 + 2) * (height / 16 + 2));
        for (uint8_t& value : coarse)
            value = uint8_t(next() & 0xff);
        const int coarseWidth = m_sceneWidth / 16 + 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < m_sceneWidth; ++x) {
                const int cx = x / 16, cy = y / 16, fx = x % 16, fy = y % 16;
                const int a = coarse[size_t(cy) * coarseWidth + cx], b = coarse[size_t(cy) * coarseWidth + cx + 1];
                const int c = coarse[size_t(cy + 1) * coarseWidth + cx], d = coarse[size_t(cy + 1) * coarseWidth + cx + 1];
                const int blob = ((a * (16 - fx) + b * fx) * (16 - fy) + (c * (16 - fx) + d * fx) * fy) / 256;
                m_scene[size_t(y) * m_sceneWidth + x] = uint8_t((blob * 3 + (x + y) % 256) / 4);
            }
        }
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The next frame: the window moved on, noise sprinkled, the colour drifting.
    const std::vector<uint8_t>& nextFrame()
    {
        const int x0 = windowOffset(m_count);
        uint8_t* luma = m_frame.data();
        for (int y = 0; y < m_height; ++y)
            std::memcpy(luma + size_t(y) * m_width, m_scene.data() + size_t(y) * m_sceneWidth + x0, size_t(m_width));
        for (int i = 0; i < m_width * m_height / 32; ++i) {
            const uint32_t r = next();
            uint8_t& pixel = luma[r % uint32_t(m_width * m_height)];
            pixel = uint8_t(pixel + ((r >> 24) & 7) - 3);
        }
        const size_t chroma = size_t(m_width / 2) * (m_height / 2);
        std::memset(luma + size_t(m_width) * m_height, colourOf(m_count, 0), chroma);
        std::memset(luma + size_t(m_width) * m_height + chroma, colourOf(m_count, 1), chroma);
        const int band = bandRows(m_height);
        for (int y = 0; y < 2 * band; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const bool one = (uint32_t(m_count) >> (x * kBits / m_width)) & 1;
                luma[size_t(y) * m_width + x] = (one != (y >= band)) ? 235 : 16;
            }
        }
        for (int y = 0; y < band; ++y) {
            std::memset(luma + size_t(m_width) * m_height + size_t(y) * (m_width / 2), 128, size_t(m_width / 2));
            std::memset(luma + size_t(m_width) * m_height + chroma + size_t(y) * (m_width / 2), 128,
                        size_t(m_width / 2));
        }
        ++m_count;
        return m_frame;
    }

    // The number of the frame a decoded picture's luma shows (any size: read at the same share
    // of it), or -1 with why in *why: a block neither light nor dark, or the inverted row not
    // the inverse.
    static long readNumber(const uint8_t* y, int stride, int width, int height, std::string* why)
    {
        const int band = bandRows(height);
        long number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            const int x = int((bit + 0.5) * width / kBits);
            const int top = blockMean(y, stride, x, band / 2, width / kBits / 4, band / 4);
            const int bottom = blockMean(y, stride, x, band + band / 2, width / kBits / 4, band / 4);
            if (std::abs(top - bottom) < 100) {
                *why = "the number's block " + std::to_string(bit) + " is " + std::to_string(top) + " over "
                       + std::to_string(bottom) + ", not light over dark or dark over light";
                return -1;
            }
            if (top > bottom)
                number |= 1L << bit;
        }
        return number;
    }

    // How far (mean of absolute differences of 16x16 block means, 0-255) the luma of a decoded
    // picture as large as the frames, below the number's band, is from frame `number`'s scene.
    double sceneDifference(long number, const uint8_t* y, int stride) const
    {
        const int x0 = windowOffset(int(number));
        const int first = (2 * bandRows(m_height) + 15) / 16 * 16;
        double sum = 0;
        int blocks = 0;
        for (int by = first; by + 16 <= m_height; by += 16) {
            for (int bx = 0; bx + 16 <= m_width; bx += 16) {
                long shown = 0;
                long sent = 0;
                for (int j = by; j < by + 16; ++j) {
                    for (int i = bx; i < bx + 16; ++i) {
                        shown += y[size_t(j) * size_t(stride) + size_t(i)];
                        sent += m_scene[size_t(j) * size_t(m_sceneWidth) + size_t(x0 + i)];
                    }
                }
                sum += std::abs(double(shown - sent)) / 256;
                ++blocks;
            }
        }
        return blocks ? sum / blocks : 255;
    }

    // How far (0-255) the mean of each chroma plane of a decoded picture as large as the frames,
    // below the number's band, is from frame `number`'s colour: the larger of the two, and the
    // two means in *u and *v.
    double colourDifference(long number, const uint8_t* const planes[2], const int strides[2], double* u,
                            double* v) const
    {
        // A few rows below the band, where the band's grey no longer bleeds in.
        const int first = bandRows(m_height) + 4;
        const int rows = m_height / 2;
        const int columns = m_width / 2;
        double means[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
            long sum = 0;
            for (int j = first; j < rows; ++j)
                for (int i = 0; i < columns; ++i)
                    sum += planes[c][size_t(j) * size_t(strides[c]) + size_t(i)];
            means[c] = rows > first ? double(sum) / double((rows - first) * columns) : 0;
        }
        *u = means[0];
        *v = means[1];
        return std::max(std::abs(means[0] - colourOf(int(number), 0)), std::abs(means[1] - colourOf(int(number), 1)));
    }

    // Frame `count`'s value of chroma plane `c` (0 U, 1 V) below the number's band.
    static int colourOf(int count, int c) { return c == 0 ? 128 + (count / 4) % 32 : 112 + (count / 6) % 32; }

private:
    static constexpr int kBits = 16;
    static int bandRows(int height) { return height / 12; }
    static int blockMean(const uint8_t* y, int stride, int cx, int cy, int rx, int ry)
    {
        long sum = 0;
        int n = 0;
        for (int j = cy - ry; j <= cy + ry; ++j)
            for (int i = cx - rx; i <= cx + rx; ++i, ++n)
                sum += y[size_t(j) * size_t(stride) + size_t(i)];
        return int(sum / n);
    }
    // Where frame `count`'s window lies on the scene.
    int windowOffset(int count) const
    {
        const int span = m_sceneWidth - m_width;
        const int offset = (count * 3) % (2 * span);
        return offset < span ? offset : 2 * span - offset;
    }

    uint32_t next()
    {
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 17;
        m_seed ^= m_seed << 5;
        return m_seed;
    }

    const int m_width;
    const int m_height;
    const int m_sceneWidth;
    std::vector<uint8_t> m_scene;
    std::vector<uint8_t> m_frame;
    int m_count = 0;
    uint32_t m_seed = 2463534242u;
};

} // namespace MediaBench
