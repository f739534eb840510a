#pragma once

#include "base/loguploadrecord.h"
#include "logcourier/clientsession.h"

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
// upload library, removes each record once its file is uploaded, and asks to end once its
// client is gone. One upload per file at a time; while the client runs, a failed one is sent
// again only after a pause that doubles from 5 s up to 5 min. Once the client is gone nothing
// is tried again: each ready record not tried yet gets one try, and when none is under way it
// asks to end, leaving what was not sent in the store for the next start (at the latest after
// a grace period). The client is the process that held the client's key when Init ran; a later
// client is another one.
class Uploader : public QObject {
    Q_OBJECT

public:
    static constexpr int PassIntervalMs = 5000;
    static constexpr int FirstRetryDelayMs = 5000;
    static constexpr int MaxRetryDelayMs = 5 * 60 * 1000;
    static constexpr int GoneGraceMs = 60 * 1000;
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
    void setGoneGraceMs(int ms) { m_goneGraceMs = ms; }
    // The client served; Init takes the holder of the client's key when none was set.
    void setClient(const ClientSession& client);
    const ClientSession& client() const { return m_client; }
    bool clientGone() const { return m_clientGone; }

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
    // Whether every ready record has had its try since the client went.
    bool nothingLeftToTry();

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
    int m_goneGraceMs = GoneGraceMs;
    ClientSession m_client;
    bool m_clientSet = false;
    bool m_clientGone = false;
    bool m_quitAsked = false;
    // Files given up on for this run once the client was gone; their records stay.
    QSet<QString> m_givenUp;
};

} // namespace VX
