#pragma once

#include "kevrin/filesystem/upload/uploadfileinfoitem.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>

namespace VX {

// The client's one door to the upload library: starts it on first use for the signed-in
// user, hands it files with their header map, cancels and relays its progress reports.
// Made, used and released on the GUI thread.
class FileSystemUploader : public QObject {
    Q_OBJECT

public:
    // The version the library is told in its tracking record.
    static const char* const kTrackVersion;

    // Null while nobody is signed in or the library refuses to start; the next call retries.
    // The library is started for the signed-in account: an instance of an account that has
    // signed out since is released first and the library started again for the current one.
    static FileSystemUploader* instance();
    // Stops the library and deletes the instance; nothing when there is none. At shutdown and
    // at every sign-out.
    static void release();

    // True when the library accepted the upload. uid: the user id as decimal text.
    bool uploadFile(std::string uid, const UploadFileInfoItem* item);
    // True when an upload of that path was cancelled.
    bool cancel(QString localPath);

    // The header map of one file.
    static std::map<std::string, std::string> buildHeaders(const std::string& uid,
                                                           const UploadFileInfoItem& item,
                                                           const QString& netdiskAppName,
                                                           const QString& account);
    // The signed-in user's "vx-uid" and "vx-token", with which the file store knows who asks
    // for an upload slot; nothing while nobody is signed in.
    static void addSignInHeaders(std::map<std::string, std::string>* headers);

signals:
    void signal_fileUploadProgress(QString file_path, int ration);

private:
    FileSystemUploader();
    ~FileSystemUploader() override;

    bool init();
    // True while the signed-in account is the one the library was started for.
    bool startedForCurrentUser() const;

    quint32 m_uid = 0;
    QString m_account;
    QString m_userDir;
    // Runs on the library's thread.
    static void onProgress(const char* path, int progress, void* context);
};

} // namespace VX
