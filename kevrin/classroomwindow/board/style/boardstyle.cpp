#include "kevrin/classroomwindow/board/style/boardstyle.h"

#include "base/boardpalette.h"
#include "base/logfront.h"

#include <QDomDocument>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace VX {

BoardShapeStyle defaultShapeStyle()
{
    BoardShapeStyle style;
    style.color = QColor(QStringLiteral("#FF1919"));
    return style;
}

BoardShapeStyle resetShapeStyle(bool primary)
{
    BoardShapeStyle style;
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

QByteArray coloredStickerSvg(int kind, const QColor& color)
{
    const QString path = stickerResource(kind);
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) {
        VXLOG_WARNING("sticker picture unreadable", kind);
        return QByteArray();
    }
    // The colour goes on the first element of the first group, when that is "main".
    QDomElement main = document.elementsByTagName(QStringLiteral("g")).item(0).firstChildElement();
    if (!main.isNull() && main.attribute(QStringLiteral("id")) == QLatin1String("main"))
        main.setAttribute(stickerColorAttribute(kind), color.name());
    return document.toByteArray();
}

QImage renderSticker(int kind, const QColor& color, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    const QByteArray svg = coloredStickerSvg(kind, color);
    if (svg.isEmpty())
        return image;
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

QString strokeSampleFolder(const QString& label)
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Tovrel/") + label
        + QLatin1Char('/');
}

QString strokeSampleFileName(qint64 msecsSinceEpoch) { return QStringLiteral("%1.png").arg(msecsSinceEpoch); }

int usbPenDeviceType(quint16 productId)
{
    switch (productId) {
    case 0x6002: return 6;
    case 0x600E: return 14;
    case 0x600D: return 13;
    case 0x6021: return 33;
    case 0x604A: return 74;
    case 0x6030: return 48;
    case 0x602A: return 42;
    default: return -1;
    }
}

} // namespace VX
