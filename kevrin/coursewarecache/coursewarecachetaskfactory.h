#pragma once

#include "kevrin/coursewarecache/coursecachetask.h"

#include <QSharedPointer>

namespace VX {

// Makes the cache task of a record: a package task for a ".zip" URL, a plain one otherwise.
class CoursewareCacheTaskFactory {
public:
    CoursewareCacheTaskFactory() = delete;

    // Null for an invalid record, a URL other than http or https, or a record without a
    // cache path (nobody signed in, a name that is not one safe file name).
    static QSharedPointer<CourseCacheTask> createSharedTask(const CoursewareCacheInfo& info);
};

} // namespace VX
