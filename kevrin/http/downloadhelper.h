#pragma once

#include "kevrin/http/downloadtask.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

namespace VX {

// Downloads files through the download queue and relays each task's end and progress.
// Helpers asking for the same path share one task; a stop one of them asked for does not end
// the others' downloads: they download again, a few times at most, then fail with StoppedCode.
class DownloadHelper : public QObject {
    Q_OBJECT
public:
    explicit DownloadHelper(QObject* parent = nullptr);
    ~DownloadHelper() override;

    // The folder of savePath must exist. Connect to the signals first: with overwriting off
    // and the file present, success is reported from inside the call.
    void DownloadFile(const QString& url, const QString& savePath);
    void DownloadFile(QSharedPointer<DownloadTask> task);
    // Stops this helper's downloads; each ends with signal_downloadFileStopped.
    void cancel();
    void setCoverExisted(bool bCover);
    // Downloads started from a URL stop beyond this many bytes; 0 (the default) for no limit.
    void setByteLimit(qint64 bytes) { m_byteLimit = bytes; }

signals:
    void signal_downloadFileProgress(QString file_path, qint64 bytes_sent, qint64 bytes_total);
    void signal_downloadFileNetError(QString file_path, int code, QString msg);
    void signal_downloadFileSucceed(QString file_path);
    void signal_downloadFileStopped(QString file_path);

private slots:
    void slotDownloadSucceed(QString filePath);
    void slotDownloadFileNetError(QString filePath, int code, QString msg);
    void slotDownloadFileStopped(QString filePath);

private:
    struct Source {
        QString url;
        QString path;
        int restarts = 0;
    };

    void startFrom(const Source& source);
    void startPending(const QString& path);
    void connectTask(const QSharedPointer<DownloadTask>& task);
    void removeSender();

    static constexpr int kMaxRestarts = 3;

    QList<QSharedPointer<DownloadTask>> m_tasks;
    // Where the tasks started from a URL came from, to start them again.
    QHash<const DownloadTask*, Source> m_sources;
    // The tasks this helper asked to stop.
    QSet<const DownloadTask*> m_stopAsked;
    // Downloads again waiting for the loop, by path; those a cancel() came for meanwhile.
    QHash<QString, Source> m_pending;
    QSet<QString> m_pendingCancelled;
    bool m_coverExisted = true;
    qint64 m_byteLimit = 0;
};

} // namespace VX
