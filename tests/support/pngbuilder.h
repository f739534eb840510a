#pragma once

// PNG files of any declared size, written straight from one repeated row, so that a test
// can hand the decoder a picture far larger than it would ever hold. Header only; whoever
// includes it links zlib.

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace VX::Test {

inline void appendPngChunk(QByteArray* png, const char* type, const QByteArray& data)
{
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    png->append(reinterpret_cast<const char*>(length), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png->append(body);
    uchar crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    png->append(reinterpret_cast<const char*>(crc), 4);
}

// Every row the same: filter 0 and rowBytes of `value`. Colour types as in the PNG header
// (0 grey, 2 RGB, 6 RGBA); rows beyond `rowsWritten` (when not -1) are left out, which
// makes a truncated file. `interlaced` only marks the header so.
inline QByteArray uniformPng(quint32 width, quint32 height, quint8 colorType, quint8 depth, quint8 value = 0,
                             qint64 rowsWritten = -1, bool interlaced = false)
{
    const int channels = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
    const qint64 rowBytes = (qint64(width) * channels * depth + 7) / 8;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(width, reinterpret_cast<uchar*>(header.data()));
    qToBigEndian(height, reinterpret_cast<uchar*>(header.data()) + 4);
    header[8] = char(depth);
    header[9] = char(colorType);
    header[12] = char(interlaced ? 1 : 0);
    appendPngChunk(&png, "IHDR", header);

    QByteArray row(int(rowBytes + 1), char(value));
    row[0] = 0;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    QByteArray compressed;
    QByteArray out(1 << 16, Qt::Uninitialized);
    const qint64 rows = rowsWritten < 0 ? qint64(height) : rowsWritten;
    for (qint64 y = 0; y <= rows; ++y) {
        const bool last = y == rows;
        stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendPngChunk(&png, "IDAT", compressed);
    appendPngChunk(&png, "IEND", QByteArray());
    return png;
}

} // namespace VX::Test
