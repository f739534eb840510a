#pragma once

#include "base/crashhandler.h"
#include "base/loguploadrecord.h"

#include <QDateTime>
#include <condition_variable>
#include <mutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class QFile;

namespace VX {

enum LogLevel { LogDebug = 0, LogInfo = 1, LogWarning = 2, LogError = 3 };

// Owns the client's log file: lines are queued by any thread and written by this thread.
// Also routes Qt's messages into the file, installs the crash handler and registers logs
// and dumps in the upload store for the log uploader.
class Log : public QThread {
    Q_OBJECT

public:
    static Log* GetInstance();
    // Hands the line to GetInstance's log while it exists; dropped once it is destroyed, so a
    // sink may be called from destructors that run at exit.
    static bool Write(LogLevel level, const QString& text);

    // A line's text beyond this many characters is cut (with a note of the rest).
    static constexpr int MaxTextChars = 4096;

    Log();
    ~Log() override;

    // When the log uploader is started: by Init, or later by StartUploadProcOnce.
    enum class UploaderStart { AtInit, Later };

    void SetFilePrefix(const QString& prefix);
    bool Init(UploaderStart uploader = UploaderStart::AtInit);
    // True when the line was queued (or, in debug mode, printed); false when dropped.
    bool LogMsg(LogLevel level, const QString& text);
    void LogPrintf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void SetUserInfo(unsigned int uid, const QString& user_account, const QString& user_name);
    void SetLogOrderId(const QString& orderId);
    void UploadLogFile();
    bool StartUploadProc();
    // Starts the uploader unless this run has started it already; true when it runs.
    bool StartUploadProcOnce();
    void Stop();
    // The crash handler's callback; runs inside the signal handler.
    static void OnCrashHandler(const char* report, const char* dumpPath);

    // Registers dumps (and the logs of the runs that wrote them) left by crashed runs.
    int RegisterCrashLeftovers();
    static void RemoveOldLogs(const QString& folder, int days);
    // One line as written to the file: time stamp, level tag, ":", text, CR LF.
    static QString FormatLine(int level, const QString& text, const QDateTime& time);
    static QString composeLine(int level, const QString& text, const QString& stamp);
    static QString DefaultLogFolder();

    // Defaults: <app data>/log, 1000 MiB, 7 days, logcourier beside the program.
    void SetLogFolder(const QString& folder);
    void SetMaxFileSize(qint64 bytes);
    void SetMaxAgeDays(int days);
    void SetUploaderPath(const QString& path);

    QString LogFolder() const { return m_logFolder; }
    QString FilePath() const { return m_filePath; }
    bool IsDebugMode() const { return m_debug; }
    // Opened by Init when the uploader starts there, else on first need.
    QSharedPointer<LogUploadRecord> UploadRecords();

protected:
    void run() override;

private:
    bool OpenLogFile(const QString& folder);
    void CreateConnections();
    void InitUploadRecord();
    void EnsureUploadRecords();
    bool ReopenFile();
    void WriteLinesLocked(const QStringList& lines);
    void WriteDirect(const QString& line);
    void CloseFile();

    bool m_debug = false;
    bool m_uploaderStarted = false;
    // Init ran and the upload records are not opened yet.
    bool m_uploadRecordsDue = false;
    // Old logs and dumps are removed when the records are opened (a deferred uploader start).
    bool m_oldLogsDue = false;
    std::unique_ptr<QFile> m_file;
    QString m_filePath;
    std::shared_ptr<CrashHandler> m_crashHandler;
    QSharedPointer<LogUploadRecord> m_uploadRecords;
    QString m_filePrefix;
    bool m_running = false;
    std::atomic<bool> m_accepting{false};
    std::mutex m_queueLock;
    std::condition_variable m_queueSignal;
    QStringList m_queue;
    Qt::HANDLE m_guiThreadId = nullptr;

    // Guards the file between the writer thread and direct writes.
    std::mutex m_fileLock;
    qint64 m_fileBytes = 0;

    QString m_logFolder;
    QString m_uploaderPath;
    qint64 m_maxFileSize = 1048576000;
    int m_maxAgeDays = 7;
};

} // namespace VX
