/*
 * Joins a folder and a course's replay file name, adding a separator only where the folder lacks
 * one.
 */
#include "kevrin/classroomwindow/replay/replayfilename.h"

#include <QDir>

namespace VX {

QString replayFilePath(const QString& replayDir, const QString& courseId)
{
    QString dir = replayDir;
    // An empty folder gets no separator, so the result is a bare file name and not a path from the
    // root.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir + replayFileName(courseId);
}

} // namespace VX
