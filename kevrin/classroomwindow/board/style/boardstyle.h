#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace VX {

// The constant looks of the board tools.

// The shape tool: kind 1 (line), 2 px, solid; its own red to start with.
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
// The sticker's picture with its colour set; empty for an unknown kind or a bad picture.
QByteArray coloredStickerSvg(int kind, const QColor& color);
QImage renderSticker(int kind, const QColor& color, const QSize& size);

constexpr int BoardToolButtonSize = 28;

// Stroke samples: <desktop>/Tovrel/<label>/<milliseconds>.png.
QString strokeSampleFolder(const QString& label);
QString strokeSampleFileName(qint64 msecsSinceEpoch);

// The device type the pen library is given for a USB pen model; -1 for a model that is
// not supported (and is not connected).
int usbPenDeviceType(quint16 productId);

} // namespace VX
