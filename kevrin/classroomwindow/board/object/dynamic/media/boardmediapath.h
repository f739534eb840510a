#pragma once

#include <QString>

namespace VX {

// Media on the board comes from the network only: http and https URLs with a host.
bool isBoardMediaUrl(const QString& path);
// A URL as it may appear in a log line: no user name, password, query or fragment.
QString boardMediaUrlForLog(const QString& url);

} // namespace VX
