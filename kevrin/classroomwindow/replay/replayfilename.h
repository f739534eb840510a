#pragma once

#include <QString>

namespace VX {

// The one name a course's record file takes in the replay folder, used by the entry check
// and by the download alike. A course id of letters, digits, "_" and "-" (at most 64) stays
// readable as "<course_id>.rec"; any other id becomes the hex SHA-1 of its UTF-8 bytes, so
// the name is always one plain component and the path never leaves the folder.
QString replayFileName(const QString& courseId);
// The folder, the platform's separator and the file name.
QString replayFilePath(const QString& replayDir, const QString& courseId);

} // namespace VX
