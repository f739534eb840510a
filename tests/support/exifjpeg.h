#pragma once

// Phone-style photos made by the tests: a JPEG whose pixels are stored turned, with the EXIF
// Orientation tag (1-8) that tells a viewer how to show them, and a marked picture whose
// corners tell which way up it came out.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace VX {
namespace Test {

// Grey, with a red block at the top left, a green one at the top right and a blue one at the
// bottom left, each a quarter of the shorter side.
inline QImage markedPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    const int block = qMin(size.width(), size.height()) / 4;
    QPainter painter(&image);
    painter.fillRect(0, 0, block, block, QColor(230, 20, 20));
    painter.fillRect(size.width() - block, 0, block, block, QColor(20, 200, 20));
    painter.fillRect(0, size.height() - block, block, block, QColor(20, 20, 230));
    return image;
}

inline bool isNear(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 60 && qAbs(a.green() - b.green()) < 60 && qAbs(a.blue() - b.blue()) < 60;
}

// Whether a picture shows markedPicture's corners where it drew them; why not in *why.
inline bool showsMarkedUpright(const QImage& image, QString* why)
{
    if (image.isNull()) {
        *why = QStringLiteral("no picture");
        return false;
    }
    const int w = image.width();
    const int h = image.height();
    const int probe = qMin(w, h) / 8;
    const struct {
        int x;
        int y;
        QColor colour;
        const char* name;
    } corners[] = {{probe, probe, QColor(230, 20, 20), "top left red"},
                   {w - 1 - probe, probe, QColor(20, 200, 20), "top right green"},
                   {probe, h - 1 - probe, QColor(20, 20, 230), "bottom left blue"},
                   {w - 1 - probe, h - 1 - probe, QColor(128, 128, 128), "bottom right grey"}};
    for (const auto& corner : corners) {
        const QColor seen = image.pixelColor(corner.x, corner.y);
        if (!isNear(seen, corner.colour)) {
            *why = QStringLiteral("%1 is %2").arg(QLatin1String(corner.name), seen.name());
            return false;
        }
    }
    return true;
}

// The pixels a camera stores for a picture shown as `shown` under an EXIF orientation, read
// from the tag's definition: where the stored first row and first column end up when shown.
inline QImage storedForOrientation(const QImage& shown, int orientation)
{
    const bool swapped = orientation >= 5;
    const int sw = swapped ? shown.height() : shown.width();
    const int sh = swapped ? shown.width() : shown.height();
    QImage stored(sw, sh, QImage::Format_RGB32);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            int u = x;
            int v = y;
            switch (orientation) {
            case 2: u = sw - 1 - x; break;                      // row 0 top, column 0 right
            case 3: u = sw - 1 - x; v = sh - 1 - y; break;      // row 0 bottom, column 0 right
            case 4: v = sh - 1 - y; break;                      // row 0 bottom, column 0 left
            case 5: u = y; v = x; break;                        // row 0 left, column 0 top
            case 6: u = sh - 1 - y; v = x; break;               // row 0 right, column 0 top
            case 7: u = sh - 1 - y; v = sw - 1 - x; break;      // row 0 right, column 0 bottom
            case 8: u = y; v = sw - 1 - x; break;               // row 0 left, column 0 bottom
            default: break;                                     // 1: as stored
            }
            stored.setPixel(x, y, shown.pixel(u, v));
        }
    }
    return stored;
}

// A JPEG of the stored pixels with an APP1 Exif segment holding one tag, Orientation,
// placed right after the start-of-image marker (big-endian TIFF, as many cameras write it).
inline QByteArray exifJpeg(const QImage& stored, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!stored.save(&buffer, "JPEG", 95) || !jpeg.startsWith("\xFF\xD8"))
        return QByteArray();
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);               // header, first IFD at 8
    tiff += QByteArray("\x00\x01", 2);                               // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);      // Orientation, SHORT, 1 value
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');                                     // value padded to 4 bytes
    tiff += QByteArray(4, '\0');                                     // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((length >> 8) & 0xFF);
    segment += char(length & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace Test
} // namespace VX
