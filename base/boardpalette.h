#pragma once

#include <QColor>

namespace VX {

// Colour codes of the whiteboard; one byte on the wire.
enum BoardColor : int {
    BoardColorBlack = 0,
    BoardColorRed = 1,
    BoardColorBlue = 2,
    BoardColorCharcoal = 3,
    BoardColorGreen = 4,
    BoardColorPurple = 5,
    BoardColorGray = 6,
    BoardColorYellow = 7,
    BoardColorPink = 8,
};

constexpr int BoardColorCount = 9;

// Colour of a palette code; black (and a log line) for a code outside the palette.
QColor castToColor(BoardColor code);
inline QColor castToColor(int code) { return castToColor(static_cast<BoardColor>(code)); }

} // namespace VX
