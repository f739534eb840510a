#include "base/imagecap.h"

#include "base/logfront.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

QImage readCapped(QImageReader& reader, const QString& source)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        VXLOG_WARNING("picture refused: no size before decoding", source);
        return QImage();
    }
    const QSize fitted = imageSizeWithinCap(size);
    if (fitted != size) {
        VXLOG_INFO("picture decoded scaled down", source, size, fitted);
        reader.setScaledSize(fitted);
    }
    QImage image = reader.read();
    if (image.isNull())
        VXLOG_WARNING("picture not decoded", source, reader.errorString());
    return image;
}

} // namespace

QSize imageSizeWithinCap(const QSize& size)
{
    if (!size.isValid() || size.isEmpty())
        return size;
    const double width = size.width();
    const double height = size.height();
    double factor = std::min({1.0, ImageCapSide / width, ImageCapSide / height});
    const double pixels = width * height * factor * factor;
    if (pixels > double(ImageCapPixels))
        factor *= std::sqrt(double(ImageCapPixels) / pixels);
    if (factor >= 1.0)
        return size;
    // Rounded down (past the rounding noise of the factor), so the result never passes the
    // cap; at least one pixel a side.
    const auto side = [factor](double length) {
        return std::clamp(int(std::floor(length * factor + 1e-6)), 1, ImageCapSide);
    };
    return QSize(side(width), side(height));
}

QImage readImageWithinCap(const QString& path)
{
    QImageReader reader(path);
    return readCapped(reader, path);
}

QImage readImageWithinCap(QIODevice* device)
{
    if (!device)
        return QImage();
    QImageReader reader(device);
    return readCapped(reader, QStringLiteral("device"));
}

} // namespace VX
