#pragma once

#include "base/zipunpacker.h"
#include "kevrin/coursewarecache/coursecachetask.h"

#include <atomic>
#include <memory>

namespace VX {

// A courseware zip package: downloaded under a side name, unpacked on the thread pool into
// a side folder, which then takes the cache path by one rename. A failure leaves nothing at
// the cache path and ends as taskNetError (-1); the next attempt clears the side files.
class CourseCompressedCacheTask : public CourseCacheTask {
    Q_OBJECT
public:
    explicit CourseCompressedCacheTask(const CoursewareCacheInfo& info);
    ~CourseCompressedCacheTask() override;

    QString packagePath() const { return localPath(); }
    // Named from the cache path, so same-named packages never share it. Both are fixed when
    // the task is made: the account's settings may go (a sign-out) before the task ends.
    QString uncompressDir() const { return m_unpackDir; }
    void setZipLimits(const ZipLimits& limits) { m_limits = limits; }

    // While unpacking: the unpacking ends between two chunks and the task with stopped. A
    // package whose download ends after a stop is not unpacked.
    void stop() override;

protected:
    bool prepare() override;
    void notifyFinished() override;

private slots:
    void onUncompressFinished();
    void onUncompressFailed();

private:
    void removePackage();
    void removeSideFiles();
    // A stop asked for, or the program quits.
    bool stopAsked() const { return m_stopRequested || m_stopUnpacking->load(); }
    // The end after a stop: side files gone, stopped.
    void endStopped();

    const QString m_unpackDir;
    ZipLimits m_limits;
    // Shared with the unpacking, which may outlive the task.
    std::shared_ptr<std::atomic<bool>> m_stopUnpacking = std::make_shared<std::atomic<bool>>(false);
    bool m_unpacking = false;
    bool m_stopRequested = false;
};

} // namespace VX
