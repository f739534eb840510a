#pragma once

// PDFs made by the tests themselves: one page per size given in points, each page filled with
// a dark panel carrying its number, so a rendering shows where the page lies.

#include <QColor>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSizeF>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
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

// An encrypted copy made by qpdf (scripts/install-deps.sh installs it): encryption holds qpdf's
// --encrypt arguments, "user-password owner-password key-length [restrictions]". RC4 keys are
// allowed, as older tools still write them. False, with the reason in *error, when it failed.
inline bool encryptPdf(const QString& in, const QString& out, const QStringList& encryption, QString* error)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty()) {
        *error = QStringLiteral("qpdf is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    QProcess process;
    process.start(qpdf, QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt")} + encryption
                            + QStringList{QStringLiteral("--"), in, out});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("qpdf failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace Test
} // namespace VX
