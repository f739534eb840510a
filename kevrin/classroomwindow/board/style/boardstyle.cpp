/*
 * Supplies fixed look-ups and defaults for board drawing: shape colours, arrow head sizes, sticker
 * pictures and the place and names of stroke samples; unknown sticker kinds give an empty string.
 */
#include "kevrin/classroomwindow/board/style/boardstyle.h"

#include "base/boardpalette.h"

#include <QStandardPaths>

namespace VX {

BoardShapeStyle defaultShapeStyle()
{
    BoardShapeStyle style;
    // The palette's red: a colour outside the palette would travel as code 0, black.
    style.color = castToColor(BoardColorRed);
    return style;
}

BoardShapeStyle resetShapeStyle(bool primary)
{
    BoardShapeStyle style;
    // Only the colour depends on the flag; the other fields keep their BoardShapeStyle defaults.
    style.color = castToColor(primary ? BoardColorRed : BoardColorBlue);
    return style;
}

int arrowHeadSize(int lineWidth)
{
    switch (lineWidth) {
    case 2: return 10;
    case 4: return 20;
    case 8: return 28;
    case 14: return 42;
    // A width outside the table gets the smallest head, that of width 2.
    default: return 10;
    }
}

QString stickerResource(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral(":/Sticker/Star.svg");
    case 2: return QStringLiteral(":/Sticker/Heart.svg");
    case 3: return QStringLiteral(":/Sticker/Cloud.svg");
    default: return QString();
    }
}

QString stickerColorAttribute(int kind)
{
    switch (kind) {
    case 1:
    case 2: return QStringLiteral("fill");
    case 3: return QStringLiteral("stroke");
    default: return QString();
    }
}

QString strokeSampleFolder(const QString& label)
{
    // Ends in a slash so that a file name can be appended directly; the folder is not created
    // here.
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Tovrel/") + label
        + QLatin1Char('/');
}

QString strokeSampleFileName(qint64 msecsSinceEpoch) { return QStringLiteral("%1.png").arg(msecsSinceEpoch); }

} // namespace VX
