#pragma once

#include "base/replayfilename.h"

namespace VX {

// The folder, the platform's separator and the file name.
QString replayFilePath(const QString& replayDir, const QString& courseId);

} // namespace VX
