/*
 * Wraps the process-wide upload library in one QObject tied to the signed-in account. A call to
 * instance() checks that account, restarts the library when it has changed, and otherwise hands
 * back the running object. Uploads go out with a header map built from the item, the user and the
 * server table. Progress comes back through a plain callback on the library's thread, which finds
 * the object through g_uploader and re-emits the report as a Qt signal.
 */
#include "kevrin/filesystem/upload/filesystemuploader.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/settings/userconfig.h"
#include "sdk/skyhaul/skyhaul.h"

#include <QCoreApplication>

#include <atomic>

namespace VX {

namespace {
// Written on the GUI thread only; read by the library's progress callback on its thread.
std::atomic<FileSystemUploader*> g_uploader{nullptr};
} // namespace

const char* const FileSystemUploader::kTrackVersion = "1.5.0.11";

FileSystemUploader::FileSystemUploader() = default;

FileSystemUploader::~FileSystemUploader()
{
    // Joins the library's thread: no progress report runs once this returns.
    destroy_upload_sdk();
}

// A caller should ask again for each use instead of keeping the pointer: after a change of account
// the old object is deleted here and a new one returned.
FileSystemUploader* FileSystemUploader::instance()
{
    if (FileSystemUploader* existing = g_uploader.load()) {
        if (existing->startedForCurrentUser())
            return existing;
        VXLOG_INFO("upload library restarted for another account");
        release();
    }
    auto* uploader = new FileSystemUploader();
    // Published first: reports may arrive as soon as the library runs.
    g_uploader.store(uploader);
    if (!uploader->init()) {
        // Cleared before the delete, so a report arriving from here on finds null and is dropped.
        g_uploader.store(nullptr);
        delete uploader;
        return nullptr;
    }
    return uploader;
}

void FileSystemUploader::release()
{
    FileSystemUploader* uploader = g_uploader.load();
    if (!uploader)
        return;
    // The pointer is cleared only after the delete: the destructor body joins the library's thread
    // first, so a report in that window still meets an object whose members exist.
    delete uploader;
    g_uploader.store(nullptr);
}

bool FileSystemUploader::init()
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user) {
        VXLOG_CRITICAL("init upload sdk failed, user config not created");
        return false;
    }
    const QString user_config_dir = user->GetUserDir();
    const QString config_dir = QCoreApplication::applicationDirPath();
    TrackInfo track;
    track.version = kTrackVersion;
    track.uid = user->GetUid();
    track.account = user->GetAccount().toStdString();
    const std::string env = ServerUrlTable::GetInstance()->GetEnvNameLower().toStdString();
    // These three values identify the account the library was started for; startedForCurrentUser()
    // compares against them on later calls to instance().
    m_uid = user->GetUid();
    m_account = user->GetAccount();
    m_userDir = user_config_dir;

    const bool ret = init_upload_sdk(user_config_dir.toStdString(), config_dir.toStdString(), &track,
                                     env.c_str());
    VXLOG_INFO("", user_config_dir, config_dir, ret);
    // Registered only after an accepted start. The context is null because onProgress looks the
    // object up in g_uploader, which lets it notice when there is none.
    if (ret)
        register_progress(&FileSystemUploader::onProgress, nullptr);
    return ret;
}

// All three values must match, so the same uid with another user directory also forces a restart.
// Without a user config the answer is false, and instance() then releases the old object and
// returns null.
bool FileSystemUploader::startedForCurrentUser() const
{
    const UserConfig* user = UserConfig::GetInstance();
    return user && user->GetUid() == m_uid && user->GetAccount() == m_account && user->GetUserDir() == m_userDir;
}

std::map<std::string, std::string> FileSystemUploader::buildHeaders(const std::string& uid,
                                                                    const UploadFileInfoItem& item,
                                                                    const QString& netdiskAppName,
                                                                    const QString& account)
{
    // The key is the net path with its slashes replaced: "/docs/a.txt" gives "_docs_a.txt", while
    // X-Vorda-Filepath keeps the path as it is. Both are UTF-8.
    const QByteArray netPath = item.netPath().toUtf8();
    const QByteArray fileKey = QString::fromUtf8(netPath).replace(QLatin1Char('/'), QLatin1Char('_')).toUtf8();
    // The item's md5 and size must already be final; the table model fills in md5 from the
    // finished hash before it registers the file.
    return {
        {"X-Key-Biz", "Kevrin"},
        {"X-Key-Uid", uid},
        {"X-Key-Filekey", fileKey.toStdString()},
        {"X-File-Type", "7"},
        {"Forward-Service-Name", netdiskAppName.toStdString()},
        {"X-Vorda-Uid", uid},
        {"X-Vorda-Md5", item.md5.toStdString()},
        {"X-Vorda-Filepath", netPath.toStdString()},
        {"X-Vorda-Filesize", std::to_string(item.size)},
        {"X-Status-Notify", "1"},
        {"X-Key-Telephone", account.toStdString()},
    };
}

void FileSystemUploader::addSignInHeaders(std::map<std::string, std::string>* headers)
{
    const UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    (*headers)["vx-uid"] = std::to_string(user->GetUid());
    // An empty token leaves "vx-token" out of the map altogether instead of sending an empty
    // value; "vx-uid" is still set.
    const QString token = user->GetToken();
    if (!token.isEmpty())
        (*headers)["vx-token"] = token.toStdString();
}

bool FileSystemUploader::uploadFile(std::string uid, const UploadFileInfoItem* item)
{
    if (!item) {
        VXLOG_WARNING("upload_file refused, no item");
        return false;
    }
    const std::string localPath = item->localPath().toStdString();
    // Logged as text: the log's form of a byte string would garble the UTF-8.
    const QString& localPathUtf8 = item->localPath();
    const QString& netPathUtf8 = item->netPath();
    // A missing user config does not stop the upload here: the account header is then empty and no
    // sign-in headers are added.
    UserConfig* user = UserConfig::GetInstance();
    std::map<std::string, std::string> headers =
        buildHeaders(uid, *item, ServerUrlTable::GetInstance()->GetNetdiskAppName(),
                     user ? user->GetAccount() : QString());
    addSignInHeaders(&headers);
    const int ret = upload_file(localPath.c_str(), headers);
    VXLOG_INFO("upload_file localPathUtf8", netPathUtf8, localPathUtf8, ret);
    // Zero means accepted here, whereas cancel_upload() reports success with a non-zero value.
    return ret == 0;
}

bool FileSystemUploader::cancel(QString localPath)
{
    return cancel_upload(localPath.toStdString().c_str()) != 0;
}

void FileSystemUploader::onProgress(const char* path, int progress, void* context)
{
    Q_UNUSED(context);
    // Never makes the uploader here: without one the report is dropped.
    FileSystemUploader* uploader = g_uploader.load();
    if (!uploader || !path)
        return;
    // The path is copied into a QString before the emit, so a receiver on the GUI thread, reached
    // by a queued connection, does not depend on the library's buffer.
    emit uploader->signal_fileUploadProgress(QString::fromUtf8(path), progress);
}

} // namespace VX
