#pragma once

#include <QColor>
#include <QtGlobal>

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
// Code of a palette colour, alpha included; black (and a log line) for any other colour.
BoardColor castFromColor(const QColor& color);

// Width codes of mouse strokes and shapes: 1 -> 2 px, 2 -> 4, 3 -> 8, 4 -> 14; 0 otherwise.
int castToWritingWidth(int code);
int castFromWritingWidth(int width);

// Width codes of pen-device strokes: code = width x 12.5 (truncated), width = code x 0.08.
// Codes never leave 0..255, so a width above 20.4 px is stored as 255, not wrapped.
double widthCodeToPixels(quint8 code);
int pixelsToWidthCode(double width);

} // namespace VX
