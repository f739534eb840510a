/*
 * Keeps a table of the downloads in progress so that two tasks never write to the same local path
 * under it. Both download() overloads put the task into m_tasks before starting it, and the task's
 * finished, stopped or taskNetError signal leads through a slot to forget(), which takes the entry
 * out again. The table holds a shared reference, so a task lives on while it runs even if the
 * caller drops its own pointer.
 */
#include "kevrin/http/globaldownloadmanager.h"

#include <QCoreApplication>

#include "base/logfront.h"

namespace VX {

namespace {
// The last reference may drop while the application object clears its posted events at exit;
// posting a deferred delete from there would wait on the lock that clearing holds.
void releaseTask(DownloadTask* task)
{
    // Without an application object there is no event loop to carry out a deferred delete.
    // Otherwise deleteLater() matters because forget() may drop the last reference while the task
    // is still emitting the signal that led there.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        delete task;
    else
        task->deleteLater();
}
} // namespace

GlobalDownloadManager* GlobalDownloadManager::instance()
{
    // Allocated once and not deleted, so no destructor of the manager runs during static
    // destruction at exit.
    static GlobalDownloadManager* manager = new GlobalDownloadManager;
    return manager;
}

bool GlobalDownloadManager::addDownloadTask(QSharedPointer<DownloadTask> task)
{
    if (!task)
        return false;
    const QString localPath = task->getDownloadFilePath();
    if (localPath.isEmpty()) {
        VXLOG_WARNING("download task without a local path refused");
        return false;
    }
    if (m_tasks.contains(localPath)) {
        VXLOG_INFO("Download File Repeated :", localPath);
        return false;
    }
    // A task may be registered again after it ended, with its earlier connections still in place;
    // Qt::UniqueConnection keeps each slot from running twice for one signal.
    connect(task.data(), &DownloadTask::finished, this, &GlobalDownloadManager::slotTaskFinished, Qt::UniqueConnection);
    connect(task.data(), &DownloadTask::stopped, this, &GlobalDownloadManager::slotTaskStopped, Qt::UniqueConnection);
    connect(task.data(), &DownloadTask::taskNetError, this, &GlobalDownloadManager::slotTaskNetError,
            Qt::UniqueConnection);
    m_tasks.insert(localPath, task);
    return true;
}

bool GlobalDownloadManager::download(QSharedPointer<DownloadTask> task)
{
    // Registration comes before start(), so a task that ends at once already has its entry and
    // connections. A refused task is not started.
    if (!addDownloadTask(task))
        return false;
    task->start();
    const QString url = task->getUrl();
    const QString path = task->getDownloadFilePath();
    VXLOG_INFO("DownloadFile:", url, path);
    return true;
}

QSharedPointer<DownloadTask> GlobalDownloadManager::download(const QString& url, const QString& localPath,
                                                            qint64 byteLimit)
{
    const QString& downloadUrl = url;
    const QString& filePath = localPath;
    VXLOG_INFO("GlobalDownloadManager::download:", downloadUrl, filePath);
    if (localPath.isEmpty()) {
        VXLOG_WARNING("download without a local path refused");
        return {};
    }
    const auto running = m_tasks.constFind(localPath);
    // The running task is returned as it is: the url and byteLimit of this second call have no
    // effect on it.
    if (running != m_tasks.constEnd()) {
        VXLOG_INFO("Download File Repeated :", filePath);
        return running.value();
    }
    // The task gets no QObject parent, since a parent would delete it behind the shared pointer's
    // back.
    QSharedPointer<DownloadTask> task(new DownloadTask(localPath, url, nullptr), &releaseTask);
    task->setByteLimit(byteLimit);
    connect(task.data(), &DownloadTask::finished, this, &GlobalDownloadManager::slotTaskFinished);
    connect(task.data(), &DownloadTask::stopped, this, &GlobalDownloadManager::slotTaskStopped);
    connect(task.data(), &DownloadTask::taskNetError, this, &GlobalDownloadManager::slotTaskNetError);
    m_tasks.insert(localPath, task);
    task->start();
    return task;
}

void GlobalDownloadManager::slotTaskFinished(QString localPath)
{
    forget(localPath);
}

void GlobalDownloadManager::slotTaskStopped(QString localPath)
{
    forget(localPath);
}

void GlobalDownloadManager::slotTaskNetError(QString localPath, int code, QString msg)
{
    Q_UNUSED(code)
    Q_UNUSED(msg)
    forget(localPath);
}

// Removes the entry of the task that sent the signal. Without a sender the path alone decides.
void GlobalDownloadManager::forget(const QString& localPath)
{
    auto* task = qobject_cast<DownloadTask*>(sender());
    const auto entry = m_tasks.find(localPath);
    // The path may meanwhile belong to another task. If A reports path p while p is held by B, B
    // stays and the search below looks for A.
    if (entry != m_tasks.end() && (!task || entry.value().data() == task)) {
        m_tasks.erase(entry);
        return;
    }
    // Reached when the reported path is not the key the task was registered under, so the task is
    // looked up by its address.
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it.value().data() == task) {
            m_tasks.erase(it);
            return;
        }
    }
}

} // namespace VX
