/*
 * Gets the picture for a video card, either from a web address or from a local snapshot, and keeps
 * web icons in a cache folder. setIcon takes both kinds: a URL is shown from the cache or
 * downloaded into it, while a local snapshot is shown and announced with snapshotted. Once that
 * snapshot is uploaded, uploadSucceeded stores its URL and copies the file to the name
 * iconCachePath gives that URL, so a later lookup finds it without a download.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediapath.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediawidget.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/userconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace VX {

BoardVideoMediaObject::BoardVideoMediaObject(BoardLayer* layer)
    : BoardAVMediaObject(false, layer, new BoardVideoMediaWidget)
{
    setShadow(QColor(QStringLiteral("#44000000")), QPointF(0, 4), 14);
}

BoardVideoMediaWidget* BoardVideoMediaObject::videoWidget() const
{
    // The cast holds because the constructor passes a BoardVideoMediaWidget to the base class.
    return static_cast<BoardVideoMediaWidget*>(widget());
}

QString BoardVideoMediaObject::iconCachePath(const QString& text)
{
    const QUrl url(text);
    if (!url.isValid() || text.isEmpty())
        return {};
    const UserConfig* config = UserConfig::GetInstance();
    if (!config)
        return {};
    // The name is the MD5 of the whole URL plus the extension. fileName() leaves out the query, so
    // "a.png?x=1" ends in ".png", yet a different query gives a different hash. Without a dot the
    // whole last path segment is appended.
    const QString fileName = url.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString tail = dot >= 0 ? fileName.mid(dot) : fileName;
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(url.toString().toUtf8(), QCryptographicHash::Md5).toHex()) + tail;
    // The tail comes from the URL, so the name is checked before it is joined to the folder.
    if (!UserConfig::IsSafePathComponent(name)) {
        VXLOG_WARNING("[Board][Video] icon name refused", name.size());
        return {};
    }
    const QString folder = config->GetCoursewareDir();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(name);
}

bool BoardVideoMediaObject::isOwnSnapshotFile(const QString& path)
{
    const UserConfig* config = UserConfig::GetInstance();
    if (!config || path.isEmpty())
        return false;
    const QFileInfo file(path);
    // Regular files only: no link, device or pipe.
    if (file.isSymLink() || !file.isFile())
        return false;
    if (!file.fileName().startsWith(QLatin1String("VideoSnapshot_")) || file.suffix() != QLatin1String("png"))
        return false;
    // Canonical paths are compared so that links in the folder part are resolved. A temp folder
    // that does not exist gives an empty path and refuses the file.
    const QString temp = QFileInfo(config->GetTempDir()).canonicalFilePath();
    return !temp.isEmpty() && file.canonicalPath() == temp;
}

void BoardVideoMediaObject::showIconFile(const QString& path)
{
    if (BoardVideoMediaWidget* shown = videoWidget())
        shown->setSnapshot(path);
}

void BoardVideoMediaObject::setIcon(const QString& icon)
{
    if (icon.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        if (!isBoardMediaUrl(icon)) {
            VXLOG_WARNING("[Board][Video] refused icon", getObjectId(), boardMediaUrlForLog(icon));
            return;
        }
        if (icon == m_iconUrl)
            return;
        // Stored before the picture is at hand, so getIcon returns the URL even if the download
        // fails.
        m_iconUrl = icon;
        const QString cached = iconCachePath(icon);
        if (cached.isEmpty())
            return;
        if (QFileInfo::exists(cached)) {
            showIconFile(cached);
            return;
        }
        // A newer icon replaces the download still running, which could otherwise put the older
        // picture on the card. m_download is a QPointer and turns null once a helper is deleted.
        if (m_download)
            m_download->deleteLater();
        auto* download = new DownloadHelper(this);
        m_download = download;
        // Captures its own helper, as m_download may point to a newer one by then. deleteLater is
        // needed because the helper is still emitting this signal.
        connect(download, &DownloadHelper::signal_downloadFileSucceed, this, [this, download](QString file) {
            showIconFile(file);
            download->deleteLater();
        });
        connect(download, &DownloadHelper::signal_downloadFileNetError, this, [this, download](QString, int code, QString) {
            // The card keeps what it shows.
            VXLOG_WARNING("[Board][Video] icon not downloaded", getObjectId(), code);
            download->deleteLater();
        });
        QDir().mkpath(QFileInfo(cached).absolutePath());
        download->DownloadFile(icon, cached);
        return;
    }
    if (icon.isEmpty() || icon == m_snapshotPath)
        return;
    if (!isOwnSnapshotFile(icon)) {
        VXLOG_WARNING("[Board][Video] refused icon file", getObjectId(), QFileInfo(icon).fileName());
        return;
    }
    // Set before the signal, so that receivers can read snapshotPath(); uploadSucceeded later
    // copies from it.
    m_snapshotPath = icon;
    emit snapshotted(icon);
    showIconFile(icon);
}

void BoardVideoMediaObject::uploadSucceeded(const QString& url)
{
    if (!isBoardMediaUrl(url)) {
        VXLOG_WARNING("[Board][Video] uploaded snapshot has no web address", getObjectId(), boardMediaUrlForLog(url));
        return;
    }
    m_iconUrl = url;
    const QString cached = iconCachePath(url);
    bool copied = false;
    if (!cached.isEmpty() && QFileInfo::exists(m_snapshotPath)) {
        // Copied aside first, then renamed over the cache name in one step.
        const QString aside = cached + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a leftover from an earlier attempt has to go first.
        QFile::remove(aside);
        QDir().mkpath(QFileInfo(cached).absolutePath());
        copied = QFile::copy(m_snapshotPath, aside)
                 && std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(cached).constData()) == 0;
        if (!copied)
            QFile::remove(aside);
    }
    if (!copied)
        VXLOG_WARNING("[Board][Video] snapshot not copied into the icon cache", getObjectId(), QFileInfo(cached).fileName());
    // The record carries the icon's URL either way.
    emit modified();
}

} // namespace VX
