#pragma once

#include "kevrin/http/downloadtask.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>

namespace VX {

// The running downloads, keyed by local path; one task per path at a time.
class GlobalDownloadManager : public QObject {
    Q_OBJECT
public:
    static GlobalDownloadManager* instance();

    // Registers without starting; false for a null task or a path already running.
    bool addDownloadTask(QSharedPointer<DownloadTask> task);
    bool download(QSharedPointer<DownloadTask> task);
    // A new started task, or the running one for that path; null for an empty path. A new
    // task stops beyond byteLimit bytes (0: no limit).
    QSharedPointer<DownloadTask> download(const QString& url, const QString& localPath, qint64 byteLimit = 0);

private slots:
    void slotTaskFinished(QString localPath);
    void slotTaskStopped(QString localPath);
    void slotTaskNetError(QString localPath, int code, QString msg);

private:
    GlobalDownloadManager() = default;
    void forget(const QString& localPath);

    QHash<QString, QSharedPointer<DownloadTask>> m_tasks;
};

} // namespace VX
