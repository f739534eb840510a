#pragma once

#include "base/zipunpacker.h"

#include <QString>

namespace VX {

// Unpacks an update package next to itself so the tree can be copied over the client.
// outDir becomes zipPath without its last suffix (hotfix_1.5.0.12.zip -> hotfix_1.5.0.12),
// unless the file is missing or its suffix is not "zip" in any letter case. Any bad entry
// fails the whole package and leaves no folder behind.
bool zipUncompress(QString zipPath, QString& outDir,
                   const ZipLimits& limits = ZipLimits());

} // namespace VX
