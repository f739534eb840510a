#pragma once

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace VX {

// Why a task may not be sent; 0 when it may.
enum UploadErrorType {
    UploadErrorNone = 0,
    UploadErrorReadFile = 1,
    UploadErrorIsDir = 2,
    UploadErrorEmpty = 3,
    UploadErrorExceed100M = 4,
    UploadErrorPptExceed30M = 5,
    UploadErrorNameRejected = 6,
    UploadErrorNameTooLong = 7,
    UploadErrorInvalidChar = 8,
    UploadErrorInvalidType = 9,
    UploadErrorNetwork = 10,
};

// One task of the upload list: a local file that is to become a file in a cloud-drive
// folder, with its progress and state. It decides before anything is sent whether the file
// may be uploaded at all. Valid exactly while the error type is 0.
class UploadFileInfoItem {
public:
    static constexpr int kMaxNameLength = 50;
    static constexpr qint64 kPptSizeLimit = 30LL * 1024 * 1024;
    static constexpr qint64 kSizeLimit = 100LL * 1024 * 1024;

    // A task without checks: the caller vouches for the file.
    UploadFileInfoItem(const QString& localPath, const QString& netPath);

    // Null when the local file does not exist; otherwise a checked task for folder (which
    // ends with "/") followed by the file's name.
    static UploadFileInfoItem* create(const QString& folder, const QString& localPath);

    // Sets the error type by the rules, first match wins.
    void check(const QFileInfo& file);
    // Re-arms the task for (another copy of) the file; net path and MD5 stay.
    void reset(const QString& localPath);
    void setErrorType(int type);
    // Only a rejected name (35) on a task without an error yet changes anything.
    void setServerError(int code);

    const QString& localPath() const { return m_localPath; }
    const QString& netPath() const { return m_netPath; }
    bool isValid() const { return m_valid; }
    int errorType() const { return m_errorType; }
    // The locale text of the error type; empty for none.
    QString errMsg() const;
    // "42%".
    QString progressText() const;

    // Lower-case hex MD5, set when the registration is sent.
    QString md5;
    // Bytes when the task was made or re-armed.
    qint64 size = 0;
    int progress = 0;
    bool finished = false;

    // Whether a file may be read. Tests replace it, since root reads everything.
    using ReadableProbe = bool (*)(const QFileInfo& file);
    static void setReadableProbe(ReadableProbe probe);

private:
    QString m_localPath;
    QString m_netPath;
    bool m_valid = true;
    int m_errorType = UploadErrorNone;
};

} // namespace VX
