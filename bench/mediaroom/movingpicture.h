#pragma once

// A generated camera picture for the media benchmark: a textured scene that pans a few
// pixels each frame with a little sensor noise, so the encoder has a camera's work rather
// than a still or flat picture's. I420, planes packed.

#include <cstdint>
#include <cstring>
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
        const int span = m_sceneWidth - m_width;
        const int offset = (m_count * 3) % (2 * span);
        const int x0 = offset < span ? offset : 2 * span - offset;
        uint8_t* luma = m_frame.data();
        for (int y = 0; y < m_height; ++y)
            std::memcpy(luma + size_t(y) * m_width, m_scene.data() + size_t(y) * m_sceneWidth + x0, size_t(m_width));
        for (int i = 0; i < m_width * m_height / 32; ++i) {
            const uint32_t r = next();
            uint8_t& pixel = luma[r % uint32_t(m_width * m_height)];
            pixel = uint8_t(pixel + ((r >> 24) & 7) - 3);
        }
        const size_t chroma = size_t(m_width / 2) * (m_height / 2);
        std::memset(luma + size_t(m_width) * m_height, 128 + (m_count / 4) % 32, chroma);
        std::memset(luma + size_t(m_width) * m_height + chroma, 112 + (m_count / 6) % 32, chroma);
        ++m_count;
        return m_frame;
    }

private:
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
