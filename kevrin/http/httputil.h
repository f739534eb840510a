#pragma once

#include <QByteArray>
#include <QString>

namespace VX {

// Inflates a gzip body (4096-byte steps). A body that is not gzip data comes back unchanged;
// a truncated one gives what could be inflated; output above maxOutput gives an empty result.
QByteArray gunzip(const QByteArray& body, qint64 maxOutput = 512LL * 1024 * 1024);

// Percent-encodes the path of a file URL (blanks, non-ASCII letters); "/" stays, and scheme,
// host, port, query and fragment are kept. An empty or unparsable URL comes back unchanged.
QString encodeUrlPath(const QString& url);

// A body as it may be logged: text with secrets masked, or only the size of binary data.
QByteArray bodyForLog(const QByteArray& body);

} // namespace VX
