#include "base/boardpalette.h"

#include "base/logfront.h"

namespace VX {

namespace {

// A plain table rather than a lazily filled hash: constants built before main call
// castToColor, and a table needs no construction and no lock.
constexpr QRgb kBoardPalette[BoardColorCount] = {
    0xFF000000u, // 0
    0xFFEC3450u, // 1
    0xFF3381FFu, // 2
    0xFF1D1E20u, // 3
    0xFF48BD32u, // 4
    0xFFA429CAu, // 5
    0xFFD8D8D8u, // 6
    0xFFFFCC01u, // 7
    0xFFFF8787u, // 8
};

// The fallback line of both directions: "...:color=<the code or the colour>".
template <typename T>
void logUnknownColor(const T& color)
{
    VXLOG_INFO("use black color,color：", color);
}

} // namespace

QColor castToColor(BoardColor code)
{
    const int color = static_cast<int>(code);
    if (color < 0 || color >= BoardColorCount) {
        logUnknownColor(color);
        return QColor(QStringLiteral("#000000"));
    }
    return QColor::fromRgba(kBoardPalette[color]);
}

BoardColor castFromColor(const QColor& color)
{
    const QRgb rgba = color.rgba();
    for (int code = 0; code < BoardColorCount; ++code) {
        if (kBoardPalette[code] == rgba && color.isValid())
            return static_cast<BoardColor>(code);
    }
    const QString described = QStringLiteral("(name=%1,r=%2,g=%3,b=%4,a=%5)")
                                  .arg(color.name(QColor::HexArgb))
                                  .arg(color.red())
                                  .arg(color.green())
                                  .arg(color.blue())
                                  .arg(color.alpha());
    logUnknownColor(described);
    return BoardColorBlack;
}

int castToWritingWidth(int code)
{
    switch (code) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 14;
    default: return 0;
    }
}

int castFromWritingWidth(int width)
{
    switch (width) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 14: return 4;
    default: return 0;
    }
}

double widthCodeToPixels(quint8 code)
{
    // One rounding: 25 reads back as exactly 2.0 and 175 as 14.0.
    return code * 20.0 / 250.0;
}

int pixelsToWidthCode(double width)
{
    // Truncated, but a hair above: 2.32 px is 28.999999999999996 in doubles and must give
    // 29, so that every code survives decoding and encoding again.
    const double code = width * 12.5 + 1e-9;
    if (!(code > 0.0))
        return 0;
    if (code >= 255.0)
        return 255;
    return static_cast<int>(code);
}

} // namespace VX
