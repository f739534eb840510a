#include "base/imagescalingtask.h"

#include "base/constants.h"
#include "base/imagecap.h"

#include <QImage>
#include <QSet>

#include <mutex>

namespace VX {

namespace {
QSet<QString>& failedPaths()
{
    static QSet<QString> paths;
    return paths;
}
} // namespace

ImageScalingTask::ImageScalingTask(const QString& path, const QSize& size) : m_path(path), m_size(size)
{
    setAutoDelete(true);
}

QString ImageScalingTask::cacheKey(const QString& path, const QSize& size)
{
    return path + QLatin1Char('_') + QString::number(size.width()) + QLatin1Char('_') + QString::number(size.height());
}

bool ImageScalingTask::hasFailed(const QString& path)
{
    std::lock_guard<std::mutex> lock(ImageScaleMutex);
    return failedPaths().contains(path);
}

QRect ImageScalingTask::centredSquare(const QSize& imageSize)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    if (w > h)
        return QRect((w - h) / 2, 0, h, h);
    return QRect(0, (h - w) / 2, w, w);
}

void ImageScalingTask::run()
{
    const QImage image = readImageWithinCap(m_path);
    if (image.isNull()) {
        {
            std::lock_guard<std::mutex> lock(ImageScaleMutex);
            failedPaths().insert(m_path);
        }
        emit taskFailed();
        return;
    }
    const QImage square = image.copy(centredSquare(image.size()));
    const QImage scaled = square.scaled(m_size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    emit taskFinished(QPixmap::fromImage(scaled), cacheKey(m_path, m_size));
}

} // namespace VX
