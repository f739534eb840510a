/*
 * Decides which addresses a media object accepts as its path, and shortens addresses for the log.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediapath.h"

#include <QUrl>

namespace VX {

bool isBoardMediaUrl(const QString& path)
{
    // Strict mode rejects a malformed address where the default mode would try to repair it.
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString boardMediaUrlForLog(const QString& text)
{
    const QUrl url(text);
    // Text without a scheme is taken for a file path and only its last part is logged:
    // /media/a/song.mp3 gives song.mp3.
    if (!url.isValid() || url.scheme().isEmpty())
        return QUrl::fromLocalFile(text).fileName();
    // User info, query and fragment stay out of the log.
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace VX
