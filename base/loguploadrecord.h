#pragma once

#include <QString>
#include <QVector>

namespace VX {

// The list of log files and crash dumps waiting for upload, kept in a small SQLite
// database in the log folder. The log uploader opens the same file with this class.
class LogUploadRecord {
public:
    struct UploadRecord {
        QString logType;
        QString createTime;
        QString platform;
        QString key;
        QString v1;
        QString v2;
        QString uid;
        QString userName;
        QString userPhoneNum;
        QString system;
        QString version;
        QString model;
        QString filePath;
        QString fileName;
        int flag = 0;
    };

    enum LogType { LogTypeText = 4, LogTypeDump = 11, LogTypeCrashReport = 16 };
    enum Flag { FlagPending = 0, FlagReady = 1 };

    LogUploadRecord();
    ~LogUploadRecord();
    LogUploadRecord(const LogUploadRecord&) = delete;
    LogUploadRecord& operator=(const LogUploadRecord&) = delete;

    void SetEnvName(const QString& envName);
    void SetFilePrefix(const QString& prefix);
    void SetVersion(const QString& version);
    void SetUserInfo(unsigned int uid, const QString& account, const QString& userName);

    // Where the database lives: <app data>/log/upload_info.
    static QString DatabasePath();

    bool Init();
    bool IsOpened() const { return m_opened; }
    void Close();

    bool AddLogFile(const QString& path, int logType, int flag, const QString& fileName);
    // The row AddLogFile would write for a file, with the identity known so far.
    UploadRecord MakeRecord(const QString& path, int logType, int flag, const QString& fileName) const;
    bool AddRecord(const UploadRecord& record);
    bool DeleteRecord(const QString& path);
    bool GetRecord(QVector<UploadRecord>& records);
    bool UpdateRecordFlag(const QString& path, int flag);
    bool UpdateRecordOrderId(const QString& path, const QString& orderId);
    void MarkPendingReady();

    // The upload name of a path: the part after the last backslash, else after the last slash.
    static QString FileNameFromPath(const QString& path);
    // Creation time in seconds since 1970; 4294967295 when the file has none.
    static QString CreateTimeText(const QString& path);

private:
    bool m_opened = false;
    QString m_envName;
    QString m_version;
    QString m_filePrefix;
    unsigned int m_uid = 0;
    QString m_account;
    QString m_userName;
    QString m_orderId;
};

} // namespace VX
