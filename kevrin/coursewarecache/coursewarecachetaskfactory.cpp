/*
 * Checks a record and picks the task class that can fetch it; no download is started here. Each
 * refusal is logged and returns a null pointer, so callers must test the result.
 */
#include "kevrin/coursewarecache/coursewarecachetaskfactory.h"

#include "base/logfront.h"
#include "kevrin/coursewarecache/coursecompressedcachetask.h"

#include <QUrl>

namespace VX {

QSharedPointer<CourseCacheTask> CoursewareCacheTaskFactory::createSharedTask(const CoursewareCacheInfo& info)
{
    if (!info.isValid()) {
        VXLOG_CRITICAL("CoursewareCacheTaskFactory::createSharedTask");
        return {};
    }
    const QString scheme = QUrl(info.url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        VXLOG_WARNING("courseware download refused, not a web address", scheme);
        return {};
    }
    // The task fixes its paths when it is made, so a missing cache path must be caught before.
    if (info.cachePath().isEmpty()) {
        VXLOG_WARNING("courseware download refused, no cache path");
        return {};
    }
    if (info.isZip())
        return QSharedPointer<CourseCompressedCacheTask>::create(info);
    return QSharedPointer<CourseCacheTask>::create(info);
}

} // namespace VX
