/*
 * Converts between the fixed logical canvas and the pixels it is shown in, each axis on its own.
 * The pixel size is kept in two file-wide values that setCanvasPixelSize replaces, so each later
 * conversion uses the newest size. Nothing locks them.
 */
#include "kevrin/common/canvas/canvasunit.h"

#include <QtGlobal>

#include <limits>

namespace VX {

namespace {

int g_pixelWidth = 0;
int g_pixelHeight = 0;

// value * numerator / denominator in 64 bits, multiplied first; a result beyond int is
// held at its edge rather than wrapped.
int scaled(int value, int numerator, int denominator)
{
    // Covers both directions: an unset pixel size is the numerator one way and the divisor the
    // other.
    if (numerator == 0 || denominator == 0)
        return value;
    // At 1280 pixels wide, logical 9600 gives 9600 * 1280 / 19200 = 640. Dividing first would give
    // 0.
    const qint64 result = qint64(value) * numerator / denominator;
    return int(qBound<qint64>(std::numeric_limits<int>::min(), result, std::numeric_limits<int>::max()));
}

double scaled(double value, int numerator, int denominator)
{
    if (numerator == 0 || denominator == 0)
        return value;
    return value * numerator / denominator;
}

} // namespace

void setCanvasPixelSize(int width, int height)
{
    g_pixelWidth = width;
    g_pixelHeight = height;
}

int logicalToPixelX(int value) { return scaled(value, g_pixelWidth, CanvasLogicalWidth); }
double logicalToPixelX(double value) { return scaled(value, g_pixelWidth, CanvasLogicalWidth); }
int pixelToLogicalX(int value) { return scaled(value, CanvasLogicalWidth, g_pixelWidth); }
double pixelToLogicalX(double value) { return scaled(value, CanvasLogicalWidth, g_pixelWidth); }
int logicalToPixelY(int value) { return scaled(value, g_pixelHeight, CanvasLogicalHeight); }
double logicalToPixelY(double value) { return scaled(value, g_pixelHeight, CanvasLogicalHeight); }
int pixelToLogicalY(int value) { return scaled(value, CanvasLogicalHeight, g_pixelHeight); }
double pixelToLogicalY(double value) { return scaled(value, CanvasLogicalHeight, g_pixelHeight); }

} // namespace VX
