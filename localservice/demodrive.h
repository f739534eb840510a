#pragma once

// The cloud drive the local service keeps for its users: every account has a
// drive of its own, made from the demo content on first use, and all share one
// public, read-only folder. Paths are cloud paths only ("/" separators,
// folders end with "/"); nothing here touches the local file system. Every
// member function may be called from any thread.

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

#include <functional>
#include <mutex>

namespace LocalService {

struct DriveEntry {
    QString path;
    bool folder = false;
    bool isPublic = false;
    qint64 createTime = 0;
    qint64 size = 0;
    // 1 and 4 converting, 2 converted, 3 failed; 0 nothing to convert.
    int transStatus = 0;
    // 1 being handled, 2 uploaded.
    int uploadStatus = 2;
    // Above 1000: the page that failed, plus 1000.
    int transResultCode = 0;
    QString transResultMsg;
    QString md5;
};

// Answers of the drive besides success (0); the client shows their texts.
enum DriveCode {
    DriveOk = 0,
    DriveInvalidParam = 16,
    DriveCannotRemove = 17,
    DriveConvertState = 18,
    DriveNoNeedToConvert = 22,
    DriveInvalidDirName = 23,
    // The drive does not hold the file yet: the client sends it.
    DriveFileNotHeld = 24,
    DriveNotFound = 26,
    DrivePermissionDenied = 27,
    DriveInvalidDir = 34,
    DriveInvalidFileName = 35,
    // Above the client's table of codes, so that it shows the message: the change could not
    // be written (the drive stays as it was), and the drive holds as many entries as it may.
    DriveNotKept = 60,
    DriveFull = 61,
};

class DemoDrive {
public:
    static const QString kPublicFolder;
    static constexpr int kMaxPathLength = 1024;
    static constexpr int kMaxNameLength = 255;
    static constexpr qint64 kMaxFileSize = 100LL * 1024 * 1024;
    // Folders and files of one user's own drive at most (the shared folder is not counted).
    static constexpr int kMaxEntriesPerDrive = 2000;
    // The most a user's drive file may hold: what is read back at a start is what may be written.
    static constexpr qint64 kMaxUserDriveFile = 4 * 1024 * 1024;

    // A path the drive takes: absolute, no empty, "." or ".." segment, no control character
    // or backslash; a folder ends with "/", a file does not.
    static bool isFolderPath(const QString& path);
    static bool isFilePath(const QString& path);
    // Names the client refuses to upload are refused here too.
    static bool isValidName(const QString& name);
    // The folder part of a file path, ending with "/".
    static QString folderOf(const QString& path);

    // The entries directly in a folder, folders first; *isPublic tells whether it is the
    // public area.
    int list(quint32 uid, const QString& folder, QVector<DriveEntry>* entries, bool* isPublic);
    int file(quint32 uid, const QString& path, DriveEntry* out);
    int createDir(quint32 uid, const QString& path);
    int removeDir(quint32 uid, const QString& path);
    int removeFile(quint32 uid, const QString& path);
    int moveFile(quint32 uid, const QString& source, const QString& target);
    // Marks a file converting; finishConversion ends it.
    int startConversion(quint32 uid, const QString& path, DriveEntry* out);
    // The file after its conversion; false when it is gone or not converting any more.
    bool finishConversion(quint32 uid, const QString& path, DriveEntry* out);

    // A file the client is about to upload into folder (as the client names it: "/" or a
    // folder without its last "/"). DriveOk when the drive holds it already, DriveFileNotHeld
    // when it is expected; *netPath is its path either way.
    int registerUpload(quint32 uid, const QString& folder, const QString& name, const QString& md5, qint64 size,
                       QString* netPath);
    // A stored upload that matches a registration of that user becomes the entry, uploaded
    // and converting; false for anything else, `code` saying why (DriveNotKept, DriveFull, or
    // DriveNotFound when nothing matches).
    bool completeUpload(quint32 uid, const QString& netPath, const QString& md5, qint64 size, DriveEntry* out,
                        int* code = nullptr);

    // Keeps each user's drive in a file of its own in `folder` ("<uid>.json"), written before a
    // change of that drive is answered (a change that cannot be written is refused with
    // DriveNotKept and the drive stays as it was). The drives of an older single `legacyFile`
    // are taken in for users without a file and split into theirs; it goes once they are
    // written. A file that cannot be taken in is moved aside (named in `warning`; that user's
    // drive starts from the demo content). False, with the reason, when the folder cannot be
    // made or a damaged file cannot be moved aside.
    bool keepIn(const QString& folder, const QString& legacyFile, QString* warning, QString* error);
    // Why the last change refused with DriveNotKept on the calling thread could not be kept,
    // in words a member is shown.
    static QString lastNotKeptReason();
    // Why the last change refused with DriveFull on the calling thread was, in those words.
    static QString lastFullReason();

    // The content (MD5 as the drive holds it; empty for the demo content) of a file of the user's
    // own drive; false when there is no such file. Never waits for a drive's write: the rooms ask.
    bool contentOf(quint32 uid, const QString& path, QString* md5) const;
    // Told, on the changing thread, of each file of a user's drive that went or whose content
    // changed (removed, moved away, replaced), once the change is kept. Set before other threads
    // run.
    void setFileEnded(std::function<void(quint32 uid, const QString& path)> ended);

private:
    struct Registration {
        QString netPath;
        QString md5;
        qint64 size = 0;
    };
    static constexpr int kMaxRegistrations = 100;

    // The user's entries by path, made from the demo content on first use. Under the lock.
    QMap<QString, DriveEntry>& driveOf(quint32 uid);
    // A file of the user's own drive (not the shared folder), or why not. Under the lock.
    int ownFile(quint32 uid, const QString& path, QMap<QString, DriveEntry>::iterator* out);
    void seedPublic();
    static bool inPublicArea(const QString& path);
    // Writes the user's drive to its file, if drives are kept; when that fails the drive goes
    // back to `before` and the answer is DriveNotKept. Under the lock.
    int saveLocked(quint32 uid, const QMap<QString, DriveEntry>& before);
    QString fileOf(quint32 uid) const;
    // The files of the user's drive as it stands now, for contentOf; tells of those ended. Under
    // the lock.
    void publishLocked(quint32 uid);

    std::mutex m_mutex;
    QMap<quint32, QMap<QString, DriveEntry>> m_drives;
    QMap<QString, DriveEntry> m_public;
    QMap<quint32, QVector<Registration>> m_registrations;
    QString m_folder;
    std::function<void(quint32, const QString&)> m_fileEnded;
    // Path to content of the files of each drive made so far, taken only briefly.
    mutable std::mutex m_contentMutex;
    QHash<quint32, QHash<QString, QString>> m_contents;
};

} // namespace LocalService
