/*
 * Decodes pictures while holding their size within a side limit and a pixel limit. The public
 * readers all go through readCapped, which takes size and orientation from the header, computes
 * the size to decode at, and only then has pixels decoded. A picture that fits is read by Qt as it
 * is; a larger one is scaled by Qt's reader where the format allows it, while a PNG goes to
 * ScaledPngDecode, which works on libpng directly and samples row by row. Refusals and failed
 * decodes are logged and come back as a null image.
 */
#include "base/imagecap.h"

#include "base/logfront.h"

#include <QImageReader>
#include <QTransform>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <vector>

namespace VX {

namespace {

// libpng has no return value for a failed read: a short read must go to png_error, which ends in
// the jump back to run().
void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "picture data ends early");
}

// libpng requires that an error handler does not return; this one jumps to the setjmp in run().
void pngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }

void pngWarning(png_structp, png_const_charp) {}

// A PNG decoded row by row straight into the target size, each pixel taken from the nearest
// source pixel: only one source row is ever held.
struct ScaledPngDecode {
    QIODevice* device = nullptr;
    QSize target;
    QImage image;
    std::vector<png_byte> row;
    std::vector<int> columns;
    // Stays as it is when libpng reports the error; decodeRows sets a more exact reason where it
    // finds one itself.
    const char* failure = "not decoded";

    bool run()
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
        if (!png)
            return false;
        png_infop info = png_create_info_struct(png);
        // A libpng error during reading lands here a second time, with setjmp returning nonzero.
        // The jump leaves decodeRows without running destructors, which is why the image, the row
        // and the column table are members and not locals there.
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        png_set_read_fn(png, device, pngRead);
        png_read_info(png, info);
        const bool ok = decodeRows(png, info);
        png_destroy_read_struct(&png, &info, nullptr);
        return ok;
    }

    bool decodeRows(png_structp png, png_infop info)
    {
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int color = 0;
        int interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
        if (interlace != PNG_INTERLACE_NONE) {
            // Its rows only complete in the last pass: it would have to be held whole.
            failure = "interlaced";
            return false;
        }
        // Opaque gray keeps one byte a pixel. Everything else becomes four bytes, including gray
        // with transparency. A tRNS chunk counts as alpha, because png_set_expand turns it into an
        // alpha channel.
        const bool gray = !(color & PNG_COLOR_MASK_COLOR);
        const bool alpha = (color & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
        png_set_expand(png);
        png_set_strip_16(png);
        int channels = 1;
        QImage::Format format = QImage::Format_Grayscale8;
        if (!gray || alpha) {
            if (gray)
                png_set_gray_to_rgb(png);
            // Blue, green, red, alpha in memory is what a 32-bit QImage pixel looks like on a
            // little-endian machine. Without alpha, the filler supplies the fourth byte as 0xFF.
            png_set_bgr(png);
            if (!alpha)
                png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            channels = 4;
            format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        }
        // Makes the transformations above count in the row size; png_get_rowbytes would otherwise
        // still describe the stored layout.
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != png_size_t(width) * png_size_t(channels)) {
            failure = "unexpected row layout";
            return false;
        }
        image = QImage(target, format);
        if (image.isNull()) {
            failure = "no memory for the scaled picture";
            return false;
        }
        row.resize(png_get_rowbytes(png, info));
        columns.resize(size_t(target.width()));
        // The centre of each target pixel is mapped back to the source. From 10 columns to 4, the
        // factor is 2.5 and the centres 1.25, 3.75, 6.25 and 8.75 give columns 1, 3, 6 and 8. The
        // min keeps the index inside the row.
        for (int x = 0; x < target.width(); ++x)
            columns[size_t(x)] = std::min(int((x + 0.5) * width / target.width()), int(width) - 1);
        const auto sourceRow = [&](int y) { return std::min(png_uint_32((y + 0.5) * height / target.height()), height - 1); };
        int out = 0;
        // PNG rows can only be read in order, so unused ones are decoded and overwritten.
        // sourceRow never decreases, so one pass is enough; the inner loop repeats a row that
        // several target rows share. Reading stops once the target is full.
        for (png_uint_32 y = 0; y < height && out < target.height(); ++y) {
            png_read_row(png, row.data(), nullptr);
            for (; out < target.height() && sourceRow(out) == y; ++out)
                copySampledRow(out, channels);
        }
        return out == target.height();
    }

    void copySampledRow(int y, int channels)
    {
        uchar* line = image.scanLine(y);
        if (channels == 1) {
            for (int x = 0; x < target.width(); ++x)
                line[x] = row[size_t(columns[size_t(x)])];
            return;
        }
        auto* pixels = reinterpret_cast<quint32*>(line);
        const auto* source = reinterpret_cast<const quint32*>(row.data());
        for (int x = 0; x < target.width(); ++x)
            pixels[x] = source[columns[size_t(x)]];
    }
};

QImage decodePngScaled(QIODevice* device, const QSize& target, const QString& source)
{
    // Reading the header may have moved the position, and libpng must start at the signature, so
    // the device has to be able to go back to 0.
    if (!device || device->isSequential() || !device->seek(0)) {
        VXLOG_WARNING("picture refused: too large and not seekable", source);
        return QImage();
    }
    ScaledPngDecode decode;
    decode.device = device;
    decode.target = target;
    if (!decode.run()) {
        VXLOG_WARNING("picture not decoded", source, decode.failure);
        return QImage();
    }
    return decode.image;
}

// Mirrored, flipped, then turned a quarter clockwise, as each bit of the orientation says.
QImage orient(const QImage& image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    QImage out = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        out = out.transformed(QTransform().rotate(90));
    return out;
}

// The stored size and how the picture turns; the shown size is the stored one, its sides
// swapped when it turns a quarter.
struct Header {
    QSize stored;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    bool quarter() const { return turn.testFlag(QImageIOHandler::TransformationRotate90); }
    QSize shown() const { return quarter() ? stored.transposed() : stored; }
};

Header readHeader(QImageReader& reader)
{
    // Makes reader.read() turn the picture itself. The PNG path does not use read(), so readCapped
    // calls orient for it.
    reader.setAutoTransform(true);
    Header header;
    header.stored = reader.size();
    header.turn = reader.transformation();
    return header;
}

QImage readCapped(QImageReader& reader, const QString& source, QSize* declaredSize, const QSize& bound)
{
    const Header header = readHeader(reader);
    const QSize shown = header.shown();
    // Filled in before any refusal, so the caller learns the size even when no image is returned.
    if (declaredSize)
        *declaredSize = shown;
    if (!shown.isValid() || shown.isEmpty()) {
        VXLOG_WARNING("picture refused: no size before decoding", source);
        return QImage();
    }
    QSize fitted = imageSizeWithinCap(shown);
    // The bound applies to the shown size and only shrinks: 4000x3000 in a 400x400 bound gives
    // 400x300. A very thin picture could round to a side of 0, hence the minimum of one pixel.
    if (bound.isValid() && !bound.isEmpty() && (fitted.width() > bound.width() || fitted.height() > bound.height()))
        fitted = fitted.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Example: stored 12000x9000 with a quarter turn shows as 9000x12000 and is fitted to
    // 6144x8192; the decoder must then be asked for 8192x6144.
    if (fitted != shown) {
        VXLOG_INFO("picture decoded scaled down", source, shown, fitted);
        // Readers scale the stored picture, before it is turned.
        const QSize decoded = header.quarter() ? fitted.transposed() : fitted;
        // Qt's PNG reader takes a scaled size but decodes the whole picture first.
        if (reader.format() == "png")
            return orient(decodePngScaled(reader.device(), decoded, source), header.turn);
        if (!reader.supportsOption(QImageIOHandler::ScaledSize)) {
            VXLOG_WARNING("picture refused: too large for its format", source, reader.format());
            return QImage();
        }
        reader.setScaledSize(decoded);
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
    // The side limit comes first, then the pixel limit on what is left. 9000x9000 is first cut to
    // 8192x8192, about 67.1 million pixels; the square root spreads the remaining reduction over
    // both sides and gives 8000x8000, exactly 64 million.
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
    return readCapped(reader, path, nullptr, QSize());
}

QImage readImageWithinCap(QIODevice* device)
{
    if (!device)
        return QImage();
    QImageReader reader(device);
    return readCapped(reader, QStringLiteral("device"), nullptr, QSize());
}

QImage readImageWithinCap(const QString& path, const QByteArray& format, QSize* declaredSize, const QSize& bound)
{
    QImageReader reader(path, format);
    return readCapped(reader, path, declaredSize, bound);
}

QSize readImageShownSize(const QString& path, const QByteArray& format, bool* turned)
{
    QImageReader reader(path, format);
    const Header header = readHeader(reader);
    if (turned)
        *turned = header.turn != QImageIOHandler::TransformationNone;
    return header.shown();
}

} // namespace VX
