/*
 * Shares one DownloadHelper among all requests and matches its results to callers by local path.
 * download() registers a tag under the path and starts the transfer; the helper's success or error
 * signal reaches finish(), which removes the tag, notifies those connected to it and disposes of
 * it. After shutdown() the helper is null and download() returns null.
 */
#include "kevrin/mainwindow/schedule/courseinfobox/coursedownloadmanager.h"

#include "base/logfront.h"
#include "kevrin/http/downloadhelper.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace VX {

CourseDownloadManager* CourseDownloadManager::getInstance()
{
    static CourseDownloadManager manager;
    return &manager;
}

CourseDownloadManager::CourseDownloadManager(QObject* parent)
    : QObject(parent), m_helper(new DownloadHelper(this))
{
    connect(m_helper, &DownloadHelper::signal_downloadFileNetError, this, &CourseDownloadManager::slotDownloadNetError);
    connect(m_helper, &DownloadHelper::signal_downloadFileSucceed, this, &CourseDownloadManager::slotDownloadSucceed);
}

CourseDownloadTag* CourseDownloadManager::download(const QString& url, const QString& localPath)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (url.isEmpty() || localPath.isEmpty() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        if (!url.isEmpty())
            VXLOG_WARNING("course file not downloaded: not a web address", url);
        return nullptr;
    }
    if (!m_helper)
        return nullptr;
    // The path alone decides: a second request with another url joins the running transfer, and
    // the tag keeps the first url.
    if (CourseDownloadTag* running = m_tags.value(localPath))
        return running;
    auto* tag = new CourseDownloadTag(this);
    tag->url = url;
    tag->localPath = localPath;
    // Registered before the transfer starts, as finish() ignores a path it cannot find.
    m_tags.insert(localPath, tag);
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    m_helper->DownloadFile(url, localPath);
    return tag;
}

void CourseDownloadManager::shutdown()
{
    // The helper goes first, so no result can arrive while the tags are being deleted.
    delete m_helper;
    m_helper = nullptr;
    const QList<CourseDownloadTag*> tags = m_tags.values();
    m_tags.clear();
    qDeleteAll(tags);
}

void CourseDownloadManager::finish(const QString& filePath, bool succeeded)
{
    // Taken out before the signals go out: a receiver that asks for the same path again gets a new
    // transfer, not this finished tag.
    CourseDownloadTag* tag = m_tags.take(filePath);
    if (!tag)
        return;
    tag->localPath = filePath;
    if (succeeded)
        emit tag->downloadFinished();
    else
        emit tag->downloadNetError();
    // Deferred, since this may run while receivers further up the stack still use the tag.
    tag->deleteLater();
}

void CourseDownloadManager::slotDownloadNetError(QString file_path, int code, QString msg)
{
    VXLOG_INFO("course file download failed", code, msg);
    finish(file_path, false);
}

void CourseDownloadManager::slotDownloadSucceed(QString file_path)
{
    finish(file_path, true);
}

} // namespace VX
