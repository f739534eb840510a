/*
 * Finds a courseware file in the local cache or downloads it there, and reports the outcome by
 * signals. start() looks at the cache path first; a hit is checked and reported at once, otherwise
 * a task goes to the global download manager, and its result passes the same check. An unpacked
 * zip that fails the check is deleted, so a later start() does not find it again. m_task holds the
 * running task, and reset() stops it before the record changes.
 */
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"

#include "base/logfront.h"
#include "kevrin/coursewarecache/coursewarecachetaskfactory.h"
#include "kevrin/http/globaldownloadmanager.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace VX {

CoursewareCacheSolver::CoursewareCacheSolver(const CoursewareInfo* info, QObject* parent) : QObject(parent)
{
    if (info)
        m_info = *info;
    buildCacheInfo(m_info);
}

CoursewareCacheSolver::~CoursewareCacheSolver() { stopTask(); }

void CoursewareCacheSolver::buildCacheInfo(const CoursewareInfo& info)
{
    // Takes what follows the last slash: a/b/deck.ppt gives deck.ppt. Without a slash, lastIndexOf
    // gives -1 and the whole path is kept.
    const QString fileName = info.net_path.mid(info.net_path.lastIndexOf(QLatin1Char('/')) + 1);
    // A fresh record: without a URL there is no digest of an earlier one.
    m_cacheInfo = CoursewareCacheInfo();
    m_cacheInfo.reset(fileName, urlForType(info.type));
}

// Reads the URLs from m_info, so m_info must be set before buildCacheInfo is called.
QString CoursewareCacheSolver::urlForType(int type) const
{
    QString url;
    if (type == CoursewareWord)
        url = m_info.converted_file_url;
    else if (type == CoursewarePpt)
        url = m_info.zip_file_url;
    else
        url = m_info.original_file_url;
    return QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

void CoursewareCacheSolver::start()
{
    const QString path = m_cacheInfo.cachePath();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (checkDownloadResult(path))
            emit cacheDownloadFinished(path);
        return;
    }
    if (m_downloadEnabled) {
        emit downloadStart();
        startDownload();
        return;
    }
    emitCacheMiss(DownloadNotAllowed);
}

void CoursewareCacheSolver::reset(const CoursewareInfo& info)
{
    stopTask();
    m_info = info;
    buildCacheInfo(m_info);
    start();
}

void CoursewareCacheSolver::startDownload()
{
    const QSharedPointer<CourseCacheTask> task = CoursewareCacheTaskFactory::createSharedTask(m_cacheInfo);
    // A refused task is never stored in m_task, so stopTask has nothing to stop.
    if (!task || !GlobalDownloadManager::instance()->addDownloadTask(task)) {
        emitCacheMiss(TaskRefused);
        return;
    }
    m_task = task;
    connect(task.data(), &DownloadTask::taskNetError, this, &CoursewareCacheSolver::onDownloadNetError);
    connect(task.data(), &DownloadTask::progressChanged, this,
            [this](QString path, qint64 cur, qint64 total) { emit downloadProgressChanged(path, cur, total); });
    connect(task.data(), &DownloadTask::finished, this, &CoursewareCacheSolver::onTaskFinished);
    // Started last, so no early signal is missed.
    task->start();
}

void CoursewareCacheSolver::stopTask()
{
    if (!m_task)
        return;
    // Cut off first, so that nothing the task emits while stopping is taken for a result.
    disconnect(m_task.data(), nullptr, this, nullptr);
    m_task->stop();
    m_task.clear();
}

void CoursewareCacheSolver::onDownloadNetError()
{
    emitCacheMiss(DownloadNetError);
    m_task.clear();
}

void CoursewareCacheSolver::onTaskFinished(QString filePath)
{
    VXLOG_INFO(QStringLiteral("filePath=%1").arg(filePath));
    m_task.clear();
    // Success depends on the expected cache path, not only on the path the task reports.
    if (QFileInfo::exists(m_cacheInfo.cachePath())) {
        if (checkDownloadResult(filePath))
            emit cacheDownloadFinished(filePath);
        return;
    }
    emitCacheMiss(NotAtCachePath);
    VXLOG_INFO("CoursewareCacheSolver::onTaskFinished erro");
    VXLOG_CRITICAL("CoursewareCacheSolver::onTaskFinished error");
}

bool CoursewareCacheSolver::checkDownloadResult(const QString& path)
{
    VXLOG_INFO(QStringLiteral("dir=%1").arg(path));
    // Other files are accepted as they are; only a zip has an unpacked folder to examine.
    if (!m_cacheInfo.url.endsWith(QLatin1String(".zip")))
        return true;
    if (checkUncompressedResult(path))
        return true;
    const QFileInfo entry(path);
    // For a link only the link itself is removed, not the folder it points to.
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    emitCacheMiss(PackageIncomplete);
    return false;
}

// Walks the tree and fails on the first link or empty file. An empty folder passes, since its loop
// has nothing to reject.
bool CoursewareCacheSolver::checkUncompressedResult(const QString& dirPath)
{
    VXLOG_INFO(QStringLiteral("dirPath=%1").arg(dirPath));
    const QFileInfo folder(dirPath);
    if (!folder.isDir() || folder.isSymLink())
        return false;
    const QFileInfoList entries = QDir(dirPath).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Nothing an unpacking makes is a link.
        if (entry.isSymLink())
            return false;
        if (entry.isDir() ? !checkUncompressedResult(entry.filePath()) : entry.size() == 0)
            return false;
    }
    return true;
}

void CoursewareCacheSolver::emitCacheMiss(CacheMissReason reason)
{
    VXLOG_INFO(QStringLiteral("reason=%1").arg(int(reason)));
    emit cacheMiss();
}

} // namespace VX
