#pragma once

// The cards' info lines: cards are made again each time the list scrolls back to them, so a
// line is written only when it says something new about its course.

#include "base/logfront.h"

#include <QHash>
#include <QString>

namespace VX {

// Writes `line` at info level unless the last line of this `kind` for `courseId` said the same.
inline void logCardLine(const char* kind, const QString& courseId, const QString& line)
{
    static QHash<QString, QString> last;
    QString& seen = last[QLatin1String(kind) + QLatin1Char('/') + courseId];
    if (seen == line)
        return;
    seen = line;
    VXLOG_INFO(line);
}

} // namespace VX
