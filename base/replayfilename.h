#pragma once

#include <QString>

namespace VX {

// The one name a course's record file takes, on the client (the entry check and the download
// alike) and on the local service. A course id of letters, digits, "_" and "-" (at most 64)
// stays readable as "<course_id>.rec"; any other id becomes the hex SHA-1 of its UTF-8 bytes,
// so the name is always one plain component and a path built on it never leaves its folder.
QString replayFileName(const QString& courseId);

} // namespace VX
