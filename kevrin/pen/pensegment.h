#pragma once

#include <QtGlobal>

namespace VX {

// One segment of smart-pen input as the pen engines hand it to their listener, in logical
// canvas units.
struct PenSegment {
    enum Flag : quint8 {
        Touching = 1, // clear: the pen hovers
    };

    quint8 flags = 0;
    quint8 reserved = 0;
    // Passed on to the board untouched.
    quint8 value = 0;
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    // 0 while hovering.
    double pressure = 0.0;

    bool isTouching() const { return (flags & Touching) != 0; }
};

} // namespace VX
