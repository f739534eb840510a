/*
 * Builds an I420 picture in memory with a known colour in each quarter, and compares colours
 * within a tolerance. The constructor sizes the planes, fills them from the four colours and then
 * publishes their addresses, so a frame is ready for use once constructed.
 */
#pragma once

#include <QColor>
#include <QVector>

#include <cstdint>

// An I420 frame split into four quadrants of flat colour, with padded rows.
struct I420TestFrame {
    struct Yuv {
        uint8_t y, u, v;
    };

    int width = 0;
    int height = 0;
    int strides[3] = {0, 0, 0};
    QVector<uint8_t> planes[3];
    const uint8_t* pointers[3] = {nullptr, nullptr, nullptr};

    // BT.601 limited-range values of pure colours.
    static Yuv red() { return {81, 90, 240}; }
    static Yuv green() { return {145, 54, 34}; }
    static Yuv blue() { return {41, 240, 110}; }
    static Yuv white() { return {235, 128, 128}; }
    // Limited range puts black at 16 and white at 235, so this grey is about (128 - 16) * 255 /
    // 219 = 130 in RGB, not 128.
    static Yuv grey() { return {128, 128, 128}; }

    I420TestFrame(int w, int h, Yuv topLeft, Yuv topRight, Yuv bottomLeft, Yuv bottomRight,
                  int padding = 8)
        : width(w)
        , height(h)
    {
        // Rounded up so that an odd last column or row still has chroma: a width of 5 needs 3
        // samples.
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        // Strides exceed the visible width, so code that takes rows as tightly packed shows a
        // skewed picture.
        strides[0] = w + padding;
        strides[1] = strides[2] = cw + padding;
        planes[0].fill(0, strides[0] * h);
        planes[1].fill(0, strides[1] * ch);
        planes[2].fill(0, strides[2] * ch);
        auto pick = [&](int x, int y, int pw, int ph) {
            const bool right = x >= pw / 2;
            const bool bottom = y >= ph / 2;
            return bottom ? (right ? bottomRight : bottomLeft) : (right ? topRight : topLeft);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                planes[0][y * strides[0] + x] = pick(x, y, w, h).y;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                planes[1][y * strides[1] + x] = pick(x, y, cw, ch).u;
                planes[2][y * strides[2] + x] = pick(x, y, cw, ch).v;
            }
        }
        // Taken after the last write. The addresses lead into this frame's own planes, so they
        // must not be used once it is gone.
        for (int i = 0; i < 3; ++i)
            pointers[i] = planes[i].constData();
    }
};

// The limit is inclusive and applies to each channel separately; alpha is ignored.
inline bool closeColour(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}
