/*
 * Downloads a zip package, has it unpacked on the thread pool and moves the resulting folder to
 * the cache path. notifyFinished() starts an UncompressZipTask once the package is whole; its
 * signals lead to onUncompressFinished() or onUncompressFailed(), which end the task with
 * finished, stopped or taskNetError. m_unpacking tells stop() whether to end the transfer or the
 * unpacking. The stop flag is the one piece of state shared with the pool thread, which is why it
 * is atomic.
 */
#include "kevrin/coursewarecache/coursecompressedcachetask.h"

#include "base/fileutility.h"
#include "base/logfront.h"
#include "kevrin/coursewarecache/uncompressziptask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cstdio>

namespace VX {

namespace {

const QString kPackageSuffix = QStringLiteral(".package");
const QString kUnpackSuffix = QStringLiteral(".unpacking");

// Removes a file or a folder tree, hidden entries too, never through a link; true when
// nothing is left.
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false for a broken one, so isSymLink() is asked too;
    // otherwise a dead link would be left behind.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// An empty cache path stays empty; the bare suffix would name a folder in the working directory.
QString unpackDirOf(const QString& cachePath) { return cachePath.isEmpty() ? QString() : cachePath + kUnpackSuffix; }

} // namespace

CourseCompressedCacheTask::CourseCompressedCacheTask(const CoursewareCacheInfo& info)
    : CourseCacheTask(info, coursewareCachePath(info) + kPackageSuffix),
      m_unpackDir(unpackDirOf(coursewareCachePath(info)))
{
    // The pool is waited for at exit: an unpacking under way stops first.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The lambda holds its own share of the flag and does not touch the task.
        connect(app, &QCoreApplication::aboutToQuit, this, [flag = m_stopUnpacking] { flag->store(true); });
    }
}

CourseCompressedCacheTask::~CourseCompressedCacheTask() { m_stopUnpacking->store(true); }

void CourseCompressedCacheTask::stop()
{
    m_stopRequested = true;
    if (!m_unpacking) {
        DownloadTask::stop();
        return;
    }
    // This only raises the flag; stopped is emitted later, from the slot that receives the
    // unpacking's result.
    m_stopUnpacking->store(true);
}

bool CourseCompressedCacheTask::prepare()
{
    // Left by an attempt that did not end (a crash, a kill).
    removeSideFiles();
    return DownloadTask::prepare();
}

void CourseCompressedCacheTask::removePackage()
{
    if (QFile::exists(packagePath()))
        QFile::remove(packagePath());
}

void CourseCompressedCacheTask::removeSideFiles()
{
    removePackage();
    removeEntry(uncompressDir());
}

void CourseCompressedCacheTask::notifyFinished()
{
    if (md5Unknown())
        renameWithFileMd5();
    // The whole body may arrive after the stop.
    if (stopAsked()) {
        endStopped();
        return;
    }
    const QString unpackDir = uncompressDir();
    // Leftovers would be mixed into the new content and end up in the cache.
    if (!removeEntry(unpackDir)) {
        removePackage();
        failLocally(QStringLiteral("clearing the unpack folder"));
        return;
    }
    m_unpacking = true;
    auto* unpacking = new UncompressZipTask(packagePath(), unpackDir);
    ZipUnpacker::Options options;
    options.limits = m_limits;
    options.stopRequested = [flag = m_stopUnpacking] { return flag->load(); };
    unpacking->setOptions(options);
    // The signals are emitted on a pool thread, so Qt queues them and the slots run on this task's
    // own thread.
    connect(unpacking, &UncompressZipTask::taskFinished, this, &CourseCompressedCacheTask::onUncompressFinished);
    connect(unpacking, &UncompressZipTask::taskFailed, this, &CourseCompressedCacheTask::onUncompressFailed);
    QThreadPool::globalInstance()->start(unpacking, 0);
}

void CourseCompressedCacheTask::onUncompressFinished()
{
    m_unpacking = false;
    if (m_stopRequested) {
        endStopped();
        return;
    }
    removePackage();
    const QString unpackDir = uncompressDir();
    const QString target = getDownloadFilePath();
    // An entry still there is not the one just made.
    if (!removeEntry(target)) {
        removeEntry(unpackDir);
        failLocally(QStringLiteral("clearing the cache path"));
        return;
    }
    // A rename makes the entry appear whole. Copying is the second choice, and a copy that breaks
    // off is removed, since a partial folder at the cache path would count as cached.
    if (std::rename(QFile::encodeName(unpackDir).constData(), QFile::encodeName(target).constData()) != 0) {
        VXLOG_CRITICAL("rename dir failed");
        const bool copied = FileUtility::CopyDir(unpackDir, target, true);
        removeEntry(unpackDir);
        if (!copied) {
            removeEntry(target);
            failLocally(QStringLiteral("copying the unpacked folder"));
            return;
        }
    }
    const QSharedPointer<DownloadTask> self = holdSelf();
    emit finished(target);
}

void CourseCompressedCacheTask::onUncompressFailed()
{
    m_unpacking = false;
    if (stopAsked()) {
        endStopped();
        return;
    }
    removeSideFiles();
    const QSharedPointer<DownloadTask> self = holdSelf();
    emit taskNetError(getDownloadFilePath(), FileErrorCode, QString());
}

void CourseCompressedCacheTask::endStopped()
{
    removeSideFiles();
    const QSharedPointer<DownloadTask> self = holdSelf();
    emit stopped(getDownloadFilePath());
}

} // namespace VX
