/*
 * Makes square thumbnails on pool threads and keeps two process-wide records: paths that failed to
 * load and cache keys still in work. Creating a task counts its key, and finishing or deleting it
 * takes the count back. ImageScaleMutex guards both records, since tasks and callers may reach
 * them from different threads.
 */
#include "base/imagescalingtask.h"

#include "base/constants.h"
#include "base/imagecap.h"

#include <QImage>
#include <QHash>
#include <QSet>

#include <mutex>

namespace VX {

namespace {
QSet<QString>& failedPaths()
{
    static QSet<QString> paths;
    return paths;
}

// Cache keys of tasks made and not finished, counted: two tasks may scale one picture.
QHash<QString, int>& pendingKeys()
{
    static QHash<QString, int> keys;
    return keys;
}

void releaseKey(const QString& key)
{
    std::lock_guard<std::mutex> lock(ImageScaleMutex);
    auto it = pendingKeys().find(key);
    // The key goes only with its last task, so isPending stays true while a second task for it is
    // open.
    if (it != pendingKeys().end() && --it.value() <= 0)
        pendingKeys().erase(it);
}
} // namespace

ImageScalingTask::ImageScalingTask(const QString& path, const QSize& size)
    : m_path(path), m_size(size), m_key(cacheKey(path, size))
{
    setAutoDelete(true);
    std::lock_guard<std::mutex> lock(ImageScaleMutex);
    ++pendingKeys()[m_key];
}

ImageScalingTask::~ImageScalingTask()
{
    // A task deleted without running still leaves the set.
    if (!m_done)
        releaseKey(m_key);
}

bool ImageScalingTask::isPending(const QString& key)
{
    std::lock_guard<std::mutex> lock(ImageScaleMutex);
    return pendingKeys().contains(key);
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
    // 400x300 gives a 300 square starting at x = 50.
    if (w > h)
        return QRect((w - h) / 2, 0, h, h);
    return QRect(0, (h - w) / 2, w, w);
}

void ImageScalingTask::run()
{
    const QImage image = readImageWithinCap(m_path);
    if (image.isNull()) {
        {
            // The lock ends with this block, because releaseKey takes the same non-recursive
            // mutex.
            std::lock_guard<std::mutex> lock(ImageScaleMutex);
            failedPaths().insert(m_path);
        }
        m_done = true;
        releaseKey(m_key);
        emit taskFailed();
        return;
    }
    const QImage square = image.copy(centredSquare(image.size()));
    const QImage scaled = square.scaled(m_size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Set before the release, so the destructor does not count the key down twice. Releasing
    // before the signal lets a directly called receiver see the key as no longer pending.
    m_done = true;
    releaseKey(m_key);
    emit taskFinished(scaled, m_key);
}

} // namespace VX
