#pragma once

// The colours of the generated test camera, and of the colour bars a demo record's camera
// shows, as they show on screen. Header-only; the including test links orvix_sdk.

#include "sdk/orvix/zoneframe.h"

#include <QColor>
#include <QImage>
#include <QtGlobal>

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace VX::Test {

// The generated camera's colour of a member as RGB.
inline QColor cameraRgb(quint32 uid)
{
    int y = 0, u = 0, v = 0;
    OrvixSdk::ZoneFrame::cameraColour(uid, &y, &u, &v);
    const double c = 1.164 * (y - 16);
    return QColor(qBound(0, int(std::lround(c + 1.596 * (v - 128))), 255),
        qBound(0, int(std::lround(c - 0.813 * (v - 128) - 0.391 * (u - 128))), 255),
        qBound(0, int(std::lround(c + 2.018 * (u - 128))), 255));
}

// The share of the pixels across the middle of the picture that have the colour (within a
// margin for the coding and the scaling); the light bar crossing the picture covers an eighth.
inline double colourShare(const QImage& picture, const QColor& colour)
{
    const int y = picture.height() / 2;
    int matching = 0;
    int looked = 0;
    for (int x = picture.width() / 10; x < picture.width() * 9 / 10; ++x, ++looked) {
        const QColor seen = picture.pixelColor(x, y);
        if (std::abs(seen.red() - colour.red()) <= 40 && std::abs(seen.green() - colour.green()) <= 40
            && std::abs(seen.blue() - colour.blue()) <= 40)
            ++matching;
    }
    return looked ? double(matching) / looked : 0;
}

// How many of the six hue sectors (red, yellow, green, cyan, blue, magenta) cover at least 3% of
// a picture in strong colours: colour bars show most of them, an avatar or an empty tile few.
inline int hueSectorsShown(const QImage& picture)
{
    QVector<int> sectors(6);
    int pixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x, ++pixels) {
            const QColor c = picture.pixelColor(x, y);
            if (c.hsvSaturation() > 128 && c.value() > 96 && c.hsvHue() >= 0)
                ++sectors[((c.hsvHue() + 30) % 360) / 60];
        }
    }
    return int(std::count_if(sectors.begin(), sectors.end(), [&](int n) { return n * 33 > pixels; }));
}

} // namespace VX::Test
