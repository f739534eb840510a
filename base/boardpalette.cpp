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

} // namespace

QColor castToColor(BoardColor code)
{
    const int color = static_cast<int>(code);
    if (color < 0 || color >= BoardColorCount) {
        VXLOG_INFO("use black color,color：", color);
        return QColor(QStringLiteral("#000000"));
    }
    return QColor::fromRgba(kBoardPalette[color]);
}

} // namespace VX
