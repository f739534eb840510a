#pragma once

#include "kevrin/coursewarecache/coursecachetask.h"

#include <QMultiMap>
#include <QSharedPointer>

namespace VX {

// The waiting pre-downloads, earliest course first; among tasks of one start time the one
// queued last comes first. Nothing is taken while paused.
class CourseCacheTaskQueue {
public:
    void enqueue(qint64 courseTime, const QSharedPointer<CourseCacheTask>& task);
    // Null when empty or paused.
    QSharedPointer<CourseCacheTask> takeFirst();
    bool isBlocked() const { return m_paused || m_tasks.isEmpty(); }
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    void clear() { m_tasks.clear(); }
    int size() const { return m_tasks.size(); }
    // A waiting task with this cache path.
    bool contains(const QString& path) const;
    // The cache paths in the order they would be taken.
    QStringList paths() const;

private:
    QMultiMap<qint64, QSharedPointer<CourseCacheTask>> m_tasks;
    bool m_paused = false;
};

} // namespace VX
