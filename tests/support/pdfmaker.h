#pragma once

// PDFs made by the tests themselves: one page per size given in points, each page filled with
// a dark panel carrying its number, so a rendering shows where the page lies.

#include <QColor>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>
#include <QVector>

namespace VX {
namespace Test {

inline const QColor& pdfPageColor()
{
    static const QColor color(30, 60, 120);
    return color;
}

// A picture per page when withPicture is set (the benchmark's mix of text, shapes, image).
inline bool writePdf(const QString& path, const QVector<QSizeF>& pages, bool withPicture = false)
{
    if (pages.isEmpty())
        return false;
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(pages.first(), QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QImage picture;
    if (withPicture) {
        picture = QImage(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x, y * 2, (x + y) % 256));
    }
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(QPageSize(pages.at(i), QPageSize::Point));
            writer.newPage();
        }
        const QSizeF size = pages.at(i);
        painter.fillRect(QRectF(QPointF(0, 0), size), pdfPageColor());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(10, 10, size.width() - 20, 40), QStringLiteral("Page %1").arg(i + 1));
        if (withPicture) {
            painter.setBrush(QColor(200, 80, 40));
            painter.drawEllipse(QRectF(size.width() / 4, size.height() / 3, size.width() / 2, size.height() / 6));
            painter.drawLine(QPointF(0, size.height() / 2), QPointF(size.width(), size.height() / 2));
            painter.drawImage(QRectF(20, size.height() * 2 / 3, 160, 120), picture);
        }
    }
    return painter.end();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace Test
} // namespace VX
