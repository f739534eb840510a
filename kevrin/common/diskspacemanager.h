#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QThread>
#include <QVector>

#include <functional>

namespace VX {

// Ages the per-account courseware, replay and temp caches once per start, on a thread of
// its own, and empties the courseware and replay caches on request on another thread.
// Removal never follows a symbolic link: a link is removed as a link.
class DiskSpaceManager : public QThread {
    Q_OBJECT

public:
    class ClearCacheTask;
    using Clock = std::function<QDateTime()>;
    using FreeSpace = std::function<qint64(const QString& folder)>;
    using EntryTime = std::function<QDateTime(const QFileInfo& entry)>;
    using Remover = std::function<void(const QFileInfo& entry)>;

    static DiskSpaceManager* instance();

    explicit DiskSpaceManager(QObject* parent = nullptr);
    ~DiskSpaceManager() override;

    bool startAgeing();
    void clearAllCache();
    void stopClearAllCache();
    // Interrupts the ageing pass and every clear, and waits for them; used at shutdown.
    void stop();

    // The cache folders under the data folder of the global settings.
    static QVector<QString> collectCacheFolders(bool includeTemp);
    static QVector<QString> collectCacheFoldersIn(const QString& root, bool includeTemp);
    // Days after which an entry goes, for the free space of its volume.
    static int ageLimitDays(qint64 freeBytes);
    // Creation time where the file system keeps it, else the modification time.
    static QDateTime entryTime(const QFileInfo& entry);
    // A link is removed as a link, a folder with its tree, a file plainly.
    static void removeEntry(const QFileInfo& entry);

    // Seams for tests; set them before starting anything.
    void setDataFolder(const QString& folder) { m_dataFolder = folder; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setFreeSpace(FreeSpace freeSpace) { m_freeSpace = std::move(freeSpace); }
    void setEntryTime(EntryTime entryTime) { m_entryTime = std::move(entryTime); }
    void setRemover(Remover remover) { m_remover = std::move(remover); }

    bool isClearing() const { return m_clearTask != nullptr; }

signals:
    void clearAllCacheStart();
    void clearAllCacheFinished();

protected:
    void run() override;

private slots:
    void onClearAllCacheFinished();

private:
    QVector<QString> cacheFolders(bool includeTemp) const;

    QVector<QString> m_folders;
    ClearCacheTask* m_clearTask = nullptr;
    // Every clear still running, the forgotten ones included, so shutdown can join them.
    QList<ClearCacheTask*> m_tasks;

    QString m_dataFolder;
    Clock m_clock;
    FreeSpace m_freeSpace;
    EntryTime m_entryTime;
    Remover m_remover;
};

class DiskSpaceManager::ClearCacheTask : public QThread {
    Q_OBJECT

public:
    ClearCacheTask(QVector<QString> folders, Remover remover);

protected:
    void run() override;

private:
    QVector<QString> m_folders;
    Remover m_remover;
};

} // namespace VX
