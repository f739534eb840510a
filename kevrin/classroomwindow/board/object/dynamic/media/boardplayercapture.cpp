/*
 * Takes video frames from the surface it derives from until one has been turned into a thumbnail
 * and written to disk. Each frame is scaled, cropped and rounded, then saved under a name built
 * from the local time. The stored thumbnail doubles as the done flag: while it is null, the next
 * frame gets another try.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"

#include "base/logfront.h"
#include "kevrin/settings/userconfig.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

namespace VX {

namespace {
constexpr double kWideAspect = 1.7777777777777777;
}

BoardPlayerCapture::BoardPlayerCapture(QObject* parent)
    : BoardVideoSurface(parent)
{
    connect(this, &BoardVideoSurface::frameReady, this, &BoardPlayerCapture::receiveFrame);
}

QImage BoardPlayerCapture::makeThumbnail(const QImage& picture)
{
    if (picture.isNull() || picture.height() == 0)
        return {};
    // The side that would fall short decides the scale, so the picture covers the whole thumbnail.
    // 640 x 480 (aspect 1.33) is scaled to 512 x 384, and 48 rows are then cut off at the top and
    // at the bottom.
    const double aspect = double(picture.width()) / picture.height();
    const QImage scaled = aspect < kWideAspect
                              ? picture.scaledToWidth(ThumbnailWidth, Qt::SmoothTransformation)
                              : picture.scaledToHeight(ThumbnailHeight, Qt::SmoothTransformation);
    const int x = qMax(0, (scaled.width() - ThumbnailWidth) / 2);
    const int y = qMax(0, (scaled.height() - ThumbnailHeight) / 2);
    const QImage middle = scaled.copy(x, y, qMin(ThumbnailWidth, scaled.width()), qMin(ThumbnailHeight, scaled.height()));

    QImage thumbnail(ThumbnailWidth, ThumbnailHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the corners outside the clip path are never painted and
    // would show them.
    thumbnail.fill(Qt::transparent);
    QPainter painter(&thumbnail);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, ThumbnailWidth, ThumbnailHeight), CornerRadius, CornerRadius);
    painter.setClipPath(rounded);
    painter.drawImage(0, 0, middle);
    painter.end();
    return thumbnail;
}

QString BoardPlayerCapture::snapshotPath(const QString& folder)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString base = QDir(folder).filePath(QStringLiteral("VideoSnapshot_%1").arg(stamp));
    QString path = base + QStringLiteral(".png");
    // Two snapshots in one second must not share a file.
    for (int i = 1; QFileInfo::exists(path); ++i)
        path = QStringLiteral("%1_%2.png").arg(base).arg(i);
    return path;
}

void BoardPlayerCapture::receiveFrame(const QImage& frame)
{
    // Frames that still arrive after a successful save must not write a second file.
    if (!m_thumbnail.isNull())
        return;
    QString folder = m_folder;
    if (folder.isEmpty() && UserConfig::GetInstance())
        folder = UserConfig::GetInstance()->GetTempDir();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        VXLOG_WARNING("[Board][Player] no folder for the snapshot");
        return;
    }
    const QImage thumbnail = makeThumbnail(frame);
    const QString path = snapshotPath(folder);
    QSaveFile file(path);
    // The tests run in order, so a null thumbnail opens no file. QSaveFile puts the file in place
    // only on commit, so a failed save leaves no partial picture under this path.
    if (thumbnail.isNull() || !file.open(QIODevice::WriteOnly) || !thumbnail.save(&file, "PNG") || !file.commit()) {
        VXLOG_WARNING("[Board][Player] snapshot not saved", path);
        return;
    }
    // Stored before finished is emitted, so that a directly connected slot can already read
    // thumbnail().
    m_thumbnail = QPixmap::fromImage(thumbnail);
    setAccepting(false);
    emit finished(path);
}

} // namespace VX
