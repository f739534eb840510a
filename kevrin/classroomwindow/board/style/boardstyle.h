#pragma once

#include <QColor>
#include <QString>

namespace VX {

// The constant looks of the board tools.

// The shape tool: kind 1 (line), 2 px, solid; the palette's red to start with.
struct BoardShapeStyle {
    int kind = 1;
    int width = 2;
    int lineStyle = 1;
    QColor color;
};
BoardShapeStyle defaultShapeStyle();
// The same with palette code 1 (primary) or 2 as the colour.
BoardShapeStyle resetShapeStyle(bool primary);

// Side length of a filled arrow head by the line's width in pixels.
int arrowHeadSize(int lineWidth);

// Stickers: 1 star, 2 heart, 3 cloud. A kind outside these has no picture and draws nothing.
QString stickerResource(int kind);
// The attribute of the picture's "main" element that takes the sticker's colour.
QString stickerColorAttribute(int kind);

constexpr int BoardToolButtonSize = 28;

// Stroke samples: <desktop>/Tovrel/<label>/<milliseconds>.png.
QString strokeSampleFolder(const QString& label);
QString strokeSampleFileName(qint64 msecsSinceEpoch);

} // namespace VX
