/*
 * Keeps the waiting tasks in a map sorted by course time, so begin() is the task to run next and
 * iteration follows the start order.
 */
#include "kevrin/mainwindow/predownload/coursecachetaskqueue.h"

namespace VX {

void CourseCacheTaskQueue::enqueue(qint64 courseTime, const QSharedPointer<CourseCacheTask>& task)
{
    // Refusing null here lets the other methods dereference each stored task unchecked.
    if (task)
        m_tasks.insert(courseTime, task);
}

QSharedPointer<CourseCacheTask> CourseCacheTaskQueue::takeFirst()
{
    if (isBlocked())
        return {};
    // isBlocked() has ruled out an empty map, so begin() points at an entry.
    const auto first = m_tasks.begin();
    const QSharedPointer<CourseCacheTask> task = first.value();
    m_tasks.erase(first);
    return task;
}

bool CourseCacheTaskQueue::contains(const QString& path) const
{
    for (const auto& task : m_tasks) {
        if (task->getDownloadFilePath() == path)
            return true;
    }
    return false;
}

QStringList CourseCacheTaskQueue::paths() const
{
    QStringList paths;
    for (const auto& task : m_tasks)
        paths << task->getDownloadFilePath();
    return paths;
}

} // namespace VX
