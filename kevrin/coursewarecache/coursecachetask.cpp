/*
 * Adds a last step to a finished download: when the MD5 was not known before, the file is hashed
 * and the digest appended to its path. notifyFinished() does this before the base class takes
 * over, so receivers get the final path; a failed rename ends in taskNetError instead.
 */
#include "kevrin/coursewarecache/coursecachetask.h"

#include "base/fileutility.h"
#include "base/logfront.h"

#include <QFile>

#include <cstdio>

namespace VX {

CourseCacheTask::CourseCacheTask(const CoursewareCacheInfo& info)
    : CourseCacheTask(info, coursewareCachePath(info))
{
}

CourseCacheTask::CourseCacheTask(const CoursewareCacheInfo& info, const QString& downloadPath)
    : DownloadTask(downloadPath, info.url), m_cacheInfo(info), m_resultPath(coursewareCachePath(info))
{
    if (!info.isValid())
        VXLOG_CRITICAL("CourseCacheTask: invalid task be created");
}

void CourseCacheTask::notifyFinished()
{
    if (m_md5Unknown && !renameWithFileMd5()) {
        failLocally(QStringLiteral("renaming with the file's MD5"));
        return;
    }
    DownloadTask::notifyFinished();
}

bool CourseCacheTask::renameWithFileMd5()
{
    const QString file = localPath();
    const QString md5 = FileUtility::GetFileMd5(file);
    // With no digest the file keeps its plain cache path and still counts as finished.
    if (md5.isEmpty())
        return true;
    const QString target = m_resultPath + md5;
    // A package keeps its side name; the folder of its content takes the new name.
    if (file == m_resultPath) {
        // A rename onto an existing file fails on some platforms, so the old one goes first.
        QFile::remove(target);
        if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(file);
            return false;
        }
    }
    m_resultPath = target;
    return true;
}

void CourseCacheTask::failLocally(const QString& what)
{
    const QString path = m_resultPath;
    VXLOG_CRITICAL("courseware cache entry not put in place", what, path);
    // Held over the emit, so a receiver may drop its own reference.
    const QSharedPointer<DownloadTask> self = holdSelf();
    emit taskNetError(path, FileErrorCode, QString());
}

} // namespace VX
