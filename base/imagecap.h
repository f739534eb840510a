#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace VX {

// Every picture read from a file or the network stays within these bounds: larger ones
// are decoded scaled down to fit, never at full size.
constexpr int ImageCapSide = 8192;
constexpr qint64 ImageCapPixels = 64LL * 1000 * 1000;

// The size an image of `size` is decoded at: itself when within the cap, else scaled
// down keeping its proportions. An invalid size stays invalid.
QSize imageSizeWithinCap(const QSize& size);

// Decodes within the cap, turned the way the picture's EXIF orientation says (a phone photo
// stored on its side comes out the right way up; the cap applies to the turned size); a null
// image when the data is not a picture or does not tell its size before decoding.
QImage readImageWithinCap(const QString& path);
QImage readImageWithinCap(QIODevice* device);
// The same with the format to read the file as (empty: guessed from the file), telling the
// picture's shown size (turned, before any scaling) through declaredSize. A valid bound
// decodes it smaller still, to fit inside bound in its proportions (never larger than itself).
QImage readImageWithinCap(const QString& path, const QByteArray& format, QSize* declaredSize,
                          const QSize& bound = QSize());

// The size a picture file shows at, its EXIF orientation applied, read from its header only;
// invalid when it is not a picture or does not tell its size. turned tells whether the
// orientation changes the stored picture.
QSize readImageShownSize(const QString& path, const QByteArray& format = QByteArray(), bool* turned = nullptr);

// Some of Qt's readers decode the whole picture before they scale it, PNG's among them.
// Above the cap a PNG is therefore decoded here row by row into the capped size; formats
// whose reader cannot decode scaled at all are refused above the cap.

} // namespace VX
