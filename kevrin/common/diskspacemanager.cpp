/*
 * Deletes old cache entries on its own thread and clears whole caches on separate task threads.
 * Both work on fixed subfolders of each account folder and remove only their direct entries,
 * keeping the folders themselves. Ageing takes its folder list before the thread starts and
 * compares each entry's age with a limit that depends on free space. Clearing ignores age, and
 * each of its tasks stays in m_tasks until it finishes or stop() joins it. Stopping is
 * cooperative: the loops check for interruption between entries.
 */
#include "kevrin/common/diskspacemanager.h"

#include "base/fileutility.h"
#include "base/logfront.h"
#include "kevrin/settings/globalconfig.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

namespace VX {

namespace {
const qint64 kLowSpaceBytes = 1073741824;
const int kLowSpaceDays = 3;
const int kNormalDays = 30;

QFileInfoList cacheEntries(const QString& folder)
{
    // Hidden and system entries are listed too, or they would never be removed.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::NoSort);
}

// A cache folder is used only when it is a real folder, not a link to somewhere else.
bool isRealFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir() && !info.isSymLink();
}
} // namespace

DiskSpaceManager* DiskSpaceManager::instance()
{
    static DiskSpaceManager manager;
    return &manager;
}

// Clock, free space, entry time and removal are held as callables, and the work goes through them
// rather than calling the system directly.
DiskSpaceManager::DiskSpaceManager(QObject* parent)
    : QThread(parent),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_freeSpace([](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); }),
      m_entryTime(&DiskSpaceManager::entryTime),
      m_remover(&DiskSpaceManager::removeEntry)
{
}

DiskSpaceManager::~DiskSpaceManager() { stop(); }

QVector<QString> DiskSpaceManager::collectCacheFolders(bool includeTemp)
{
    return collectCacheFoldersIn(GlobalConfig::GetInstance()->GetDataCacheDir(), includeTemp);
}

QVector<QString> DiskSpaceManager::collectCacheFoldersIn(const QString& root, bool includeTemp)
{
    QVector<QString> folders;
    // An empty path would make QDir mean the current directory.
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return folders;
    const QFileInfoList accounts =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    QStringList names{QStringLiteral("coursewares"), QStringLiteral("replays")};
    if (includeTemp)
        names << QStringLiteral("temp");
    for (const QFileInfo& account : accounts) {
        // An account folder that links elsewhere is not ours to age.
        if (account.isSymLink())
            continue;
        // An account folder "a" gives a/coursewares and a/replays, plus a/temp when asked for.
        // Whether they exist is checked later, by the threads.
        for (const QString& name : names) {
            const QString folder = account.absoluteFilePath() + QDir::separator() + name;
            if (folders.isEmpty() || folders.last() != folder)
                folders.append(folder);
        }
    }
    return folders;
}

QVector<QString> DiskSpaceManager::cacheFolders(bool includeTemp) const
{
    return m_dataFolder.isEmpty() ? collectCacheFolders(includeTemp) : collectCacheFoldersIn(m_dataFolder, includeTemp);
}

int DiskSpaceManager::ageLimitDays(qint64 freeBytes)
{
    // Exactly 1 GiB free still gives 30 days; one byte less gives 3.
    return freeBytes < kLowSpaceBytes ? kLowSpaceDays : kNormalDays;
}

QDateTime DiskSpaceManager::entryTime(const QFileInfo& entry)
{
    const QDateTime birth = entry.birthTime();
    // Not every file system records a creation time.
    return birth.isValid() ? birth : entry.lastModified();
}

void DiskSpaceManager::removeEntry(const QFileInfo& entry)
{
    // Links are tested first because isDir() follows them: a link to a folder would otherwise have
    // its target's path handled as a folder to empty.
    if (entry.isSymLink())
        QFile::remove(entry.absoluteFilePath());
    else if (entry.isDir())
        FileUtility::RemoveDir(entry.absoluteFilePath());
    else
        QFile::remove(entry.absoluteFilePath());
}

bool DiskSpaceManager::startAgeing()
{
    if (isRunning())
        return false;
    // Written before start(), since run() reads the list without a lock.
    m_folders = cacheFolders(true);
    start(QThread::InheritPriority);
    return true;
}

void DiskSpaceManager::run()
{
    int removed = 0;
    for (const QString& folder : qAsConst(m_folders)) {
        if (isInterruptionRequested())
            break;
        if (!isRealFolder(folder))
            continue;
        // Measured once per folder, so space freed by this pass does not change the limit midway.
        const int limit = ageLimitDays(m_freeSpace(folder));
        for (const QFileInfo& entry : cacheEntries(folder)) {
            if (isInterruptionRequested())
                break;
            const QDateTime created = m_entryTime(entry);
            // Counts calendar days, not hours: created late on the 1st and checked early on the
            // 4th is 3 days, enough for the short limit. An entry without a valid time counts as 0
            // days old and stays.
            const qint64 age = created.isValid() ? created.date().daysTo(m_clock().date()) : 0;
            if (age >= limit) {
                m_remover(entry);
                ++removed;
            }
        }
    }
    VXLOG_INFO("cache ageing done", removed);
}

void DiskSpaceManager::clearAllCache()
{
    // One clear at a time; a request during a running one is ignored and emits nothing.
    if (m_clearTask)
        return;
    auto* task = new ClearCacheTask(cacheFolders(false), m_remover);
    task->setParent(this);
    m_clearTask = task;
    m_tasks.append(task);
    // Queued, so the slot runs in the manager's thread and not in the task that is ending.
    connect(task, &QThread::finished, this, &DiskSpaceManager::onClearAllCacheFinished, Qt::QueuedConnection);
    task->start(QThread::InheritPriority);
    emit clearAllCacheStart();
}

void DiskSpaceManager::stopClearAllCache()
{
    if (m_clearTask && m_clearTask->isRunning()) {
        m_clearTask->requestInterruption();
        // Forgetting the task lets a new clear start while the old one winds down; m_tasks still
        // holds it for cleanup.
        m_clearTask = nullptr;
    }
}

void DiskSpaceManager::onClearAllCacheFinished()
{
    // Only the task that finished goes; a newer clear may be running meanwhile.
    auto* task = qobject_cast<ClearCacheTask*>(sender());
    if (task && m_tasks.removeOne(task)) {
        if (m_clearTask == task)
            m_clearTask = nullptr;
        // finished is emitted shortly before the thread really ends, and a QThread must not be
        // destroyed while running.
        task->wait();
        task->deleteLater();
    }
    emit clearAllCacheFinished();
}

void DiskSpaceManager::stop()
{
    // All threads are asked to stop before the first wait, so they wind down side by side.
    requestInterruption();
    for (ClearCacheTask* task : qAsConst(m_tasks))
        task->requestInterruption();
    wait();
    for (ClearCacheTask* task : qAsConst(m_tasks)) {
        task->wait();
        delete task;
    }
    m_tasks.clear();
    m_clearTask = nullptr;
}

DiskSpaceManager::ClearCacheTask::ClearCacheTask(QVector<QString> folders, Remover remover)
    : m_folders(std::move(folders)), m_remover(std::move(remover))
{
}

void DiskSpaceManager::ClearCacheTask::run()
{
    for (const QString& folder : qAsConst(m_folders)) {
        if (!isRealFolder(folder))
            continue;
        for (const QFileInfo& entry : cacheEntries(folder)) {
            // An entry already being removed is completed first; the rest stay.
            if (isInterruptionRequested())
                return;
            m_remover(entry);
        }
    }
}

} // namespace VX
