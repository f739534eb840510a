#pragma once

#include <QEnableSharedFromThis>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

namespace VX {

class HttpProgressReply;

// One file download: GET with progress into "<path>.tmp", moved onto the path only when the
// whole body arrived. The old file stays until then. Ends with exactly one of finished,
// stopped or taskNetError.
class DownloadTask : public QObject, public QEnableSharedFromThis<DownloadTask> {
    Q_OBJECT
public:
    // Code of taskNetError for failures of the local file (open, write, move).
    static constexpr int FileErrorCode = -1;
    // Code of taskNetError for a body larger than the task's byte limit.
    static constexpr int TooLargeCode = -2;
    // Code a download helper fails with when others kept stopping the task it shared.
    static constexpr int StoppedCode = -3;

    DownloadTask(const QString& localPath, const QString& url, QObject* parent = nullptr);
    ~DownloadTask() override;

    void start();
    // Asks a running transfer to stop; it ends with stopped.
    virtual void stop();
    QString getUrl() const;
    // The path the task is known by; the local path unless a subclass names another.
    virtual QString getDownloadFilePath() const;
    // Where the transfer puts the file.
    QString localPath() const { return m_localPath; }

    // Give up after this long without new bytes (10000 ms unless set).
    void setInactivityInterval(int ms);
    int inactivityInterval() const;
    // Stop once the body announces or passes this many bytes; 0 (the default) for no limit.
    void setByteLimit(qint64 bytes) { m_byteLimit = bytes; }
    qint64 byteLimit() const { return m_byteLimit; }
    // The interval new tasks start with.
    static void setDefaultInactivityInterval(int ms);
    static int defaultInactivityInterval();

signals:
    void finished(QString filePath);
    void stopped(QString filePath);
    void progressChanged(QString filePath, qint64 cur, qint64 total);
    void taskNetError(QString filePath, int code, QString msg);

protected:
    // Opens the temporary file; false when it cannot be written.
    virtual bool prepare();
    virtual void notifyFinished();

    QString tempPath() const;
    // Keeps the task alive through its end signal and frees it later from the event loop.
    QSharedPointer<DownloadTask> holdSelf();

private slots:
    void slotWriteLocalFile(QByteArray data);
    void slotProgressChanged();
    void slotProgressStopped();
    void slotFinished();
    void slotActiveTimeout();

private:
    void netError(int code, const QString& message);
    // True, and the transfer stopped, once the body passes the limit.
    bool overLimit(qint64 bytes);
    // The end a transfer stopped for a local reason reports.
    bool endForLocalReason();
    void closeAndRemoveTemp();
    void abandonReply();

    QString m_url;
    QString m_localPath;
    QFile* m_tmpFile = nullptr;
    QPointer<HttpProgressReply> m_reply;
    QTimer* m_activeTimer = nullptr;
    bool m_replyAbandoned = false;
    qint64 m_lastReceived = 0;
    bool m_writeFailed = false;
    qint64 m_byteLimit = 0;
    qint64 m_written = 0;
    bool m_tooLarge = false;
    bool m_ended = false;
};

} // namespace VX
