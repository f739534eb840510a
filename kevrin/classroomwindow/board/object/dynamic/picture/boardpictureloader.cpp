/*
 * Resolves a picture's source to a file on disk: a web address gets a downloader that writes to a
 * cache path derived from the address, any other source is kept as a path with no downloader.
 * Callers ask isCached first, since startDownload fetches without looking. The end of a download
 * comes back as loadedOk or loadedError, and storeLocalCopy can later tie a local file to its
 * uploaded address.
 */
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureloader.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/userconfig.h"

#include <QFile>
#include <QMetaObject>

#include <cstdio>

namespace VX {

BoardPictureLoader::BoardPictureLoader(const QString& source, QObject* parent) : QObject(parent)
{
    if (!isWebAddress(source)) {
        m_localPath = source;
        return;
    }
    m_url = QUrl(source);
    m_downloader = new DownloadHelper(this);
    m_downloader->setByteLimit(MaxDownloadBytes);
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &BoardPictureLoader::onDownloadOk);
    connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this, &BoardPictureLoader::onDownloadError);
    connect(m_downloader, &DownloadHelper::signal_downloadFileProgress, this, &BoardPictureLoader::onDownloadProgress);
}

QString BoardPictureLoader::cachePath() const
{
    const UserConfig* user = UserConfig::GetInstance();
    if (!m_url.isValid() || m_url.isEmpty() || !user)
        return QString();
    const QString name = UserConfig::CacheFileName(m_url);
    return name.isEmpty() ? QString() : user->GetCoursewareDir() + name;
}

bool BoardPictureLoader::isCached() const
{
    const QString path = cachePath();
    return !path.isEmpty() && QFile::exists(path);
}

bool BoardPictureLoader::startDownload()
{
    // A local file has nothing to fetch, so this returns with no signal to follow.
    if (!m_downloader)
        return true;
    const QString path = cachePath();
    if (path.isEmpty()) {
        VXLOG_WARNING("[Board] picture not downloaded, no cache place for its address");
        // Reported from the event loop, like every other end of a download.
        QMetaObject::invokeMethod(this, &BoardPictureLoader::loadedError, Qt::QueuedConnection);
        return true;
    }
    m_downloader->DownloadFile(m_url.toString(QUrl::FullyEncoded), path);
    return true;
}

bool BoardPictureLoader::storeLocalCopy(const QString& url)
{
    // From here on cachePath and isCached answer for the uploaded address; a non-web one clears
    // the URL, so the empty target below ends the call.
    m_url = isWebAddress(url) ? QUrl(url) : QUrl();
    const QString target = cachePath();
    if (target.isEmpty() || m_localPath.isEmpty() || !QFile::exists(m_localPath))
        return false;
    const QString aside = target + QStringLiteral(".part");
    // QFile::copy refuses to overwrite, so a part file left by a broken copy would make each later
    // one fail.
    QFile::remove(aside);
    if (!QFile::copy(m_localPath, aside))
        return false;
    // rename(2) replaces a file already there in one step.
    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(aside);
        return false;
    }
    return true;
}

void BoardPictureLoader::onDownloadOk(QString) { emit loadedOk(); }

void BoardPictureLoader::onDownloadError(QString file, int code, QString message)
{
    emit loadedError();
    VXLOG_WARNING(QStringLiteral("[Board] Download Picture Error! (File=%1 Code=%2 Message=%3)")
                      .arg(file)
                      .arg(code)
                      .arg(message));
}

void BoardPictureLoader::onDownloadProgress(QString, qint64 sentBytes, qint64 totalBytes)
{
    if (totalBytes == 0)
        return;
    // The division is done in doubles and cut to whole percent: 1 of 3 bytes gives 33.
    emit loadedProgress(int(double(sentBytes) / double(totalBytes) * 100));
}

} // namespace VX
