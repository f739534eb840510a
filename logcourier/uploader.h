#pragma once

#include "base/loguploadrecord.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <string>

class QTimer;

namespace VX {

// Hands the log files and crash dumps that the client queued in the upload store to the
// upload library, removes each record once its file is uploaded, and asks to end once the
// client is gone and nothing is left. One upload per file at a time; a failed one is sent
// again only after a pause that doubles from 5 s up to 5 min.
class Uploader : public QObject {
    Q_OBJECT

public:
    static constexpr int PassIntervalMs = 5000;
    static constexpr int FirstRetryDelayMs = 5000;
    static constexpr int MaxRetryDelayMs = 5 * 60 * 1000;
    // The upload library's answer for a file it already holds.
    static constexpr int AlreadyUploaded = -3;

    Uploader();
    ~Uploader() override;

    bool Init();
    int uploadRecord(const LogUploadRecord::UploadRecord& record);
    // Asks to end (readyToQuit) when the client is gone and no record is left.
    void checkMainProgram();

    // The 16 headers of one record; an empty order id becomes the phone number and the date.
    static std::map<std::string, std::string> UploadHeaders(const LogUploadRecord::UploadRecord& record,
                                                            const QDate& today);

    void setPassIntervalMs(int ms) { m_passIntervalMs = ms; }
    void setRetryDelays(int firstMs, int maxMs);

signals:
    void uploadProgressChanged(QString file_path, int ratio);
    void readyToQuit();

public slots:
    void OnUploadProgress(QString file_path, int ratio);
    void OnUploadFileTimer();

private:
    // A regular file inside the log folder; anything else is never sent nor deleted.
    bool isLogFile(const QString& path) const;
    void scheduleRetry(const QString& path);

    LogUploadRecord m_store;
    QTimer* m_timer = nullptr;

    struct Retry {
        qint64 notBefore = 0;
        int delayMs = 0;
    };
    QString m_logFolder;
    QSet<QString> m_uploading;
    QHash<QString, Retry> m_retries;
    int m_passIntervalMs = PassIntervalMs;
    int m_firstRetryMs = FirstRetryDelayMs;
    int m_maxRetryMs = MaxRetryDelayMs;
};

} // namespace VX
