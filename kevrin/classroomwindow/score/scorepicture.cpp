/*
 * Maps gift picture URLs to local files and decides which of these files can be shown. localPath
 * names the file for a URL, and isPicture checks a file for use in a widget. displayFile goes
 * further for QML and may write a reduced or turned copy beside the original.
 */
#include "kevrin/classroomwindow/score/scorepicture.h"

#include "base/imagecap.h"
#include "base/logfront.h"
#include "kevrin/settings/userconfig.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace VX {
namespace ScorePicture {

QString placeholder()
{
    return QStringLiteral(":/Image/Score/default_img.png");
}

QString qmlPlaceholder()
{
    return QStringLiteral("../../Image/Score/default_img.png");
}

QString localPath(const QString& url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // A file: URL or a bare name such as gift.png ends here; callers take the empty path as
    // nothing to load.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    return UserConfig::LocalPathForUrl(address);
}

QString displayFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    if (!QImageReader(path).canRead()) {
        VXLOG_INFO("gift picture that does not decode", path);
        return QString();
    }
    bool turned = false;
    const QSize size = readImageShownSize(path, QByteArray(), &turned);
    if (!size.isValid()) {
        VXLOG_INFO("gift picture that does not decode", path);
        return QString();
    }
    // A picture small enough but stored turned still needs a copy, hence both conditions.
    if (imageSizeWithinCap(size) == size && !turned)
        return path;
    // QML decodes at full size and ignores the EXIF orientation: hand it a copy decoded within
    // the cap, the right way up.
    const QString capped = path + QStringLiteral(".capped.png");
    // The copy is found by name alone: for gift.jpg an existing gift.jpg.capped.png saves decoding
    // again.
    if (QFileInfo(capped).isFile())
        return capped;
    const QImage image = readImageWithinCap(path);
    if (image.isNull() || !image.save(capped, "PNG")) {
        VXLOG_INFO("oversized gift picture refused", path, size);
        return QString();
    }
    return capped;
}

bool isPicture(const QString& path)
{
    // Looks at format and size only; the pixels are not decoded.
    QImageReader reader(path);
    if (reader.canRead() && reader.size().isValid())
        return true;
    VXLOG_INFO("gift picture that does not decode", path);
    return false;
}

QString fileUrl(const QString& path)
{
    QString forward = path;
    forward.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (forward.startsWith(QLatin1Char('/')))
        forward.remove(0, 1);
    return QStringLiteral("file:///") + forward;
}

} // namespace ScorePicture
} // namespace VX
