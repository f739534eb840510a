#pragma once

#include <QString>

namespace VX {

// The log uploader's own log file. The uploader is started detached by the client and would
// otherwise write into whatever terminal the client was started from: once opened, the log
// front end, Qt's messages and the process's standard output and error all go to this file.
class CourierLog {
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;

    // Opens <folder>/logcourier.txt for appending; a file that has grown beyond maxBytes is
    // first moved to logcourier.old.txt (one earlier file is kept). False when it cannot be
    // opened; standard output and error then go nowhere.
    static bool open(const QString& folder, qint64 maxBytes = DefaultMaxBytes);
    static QString filePath(const QString& folder);
    // Detaches the sink and the message handler and closes the file.
    static void close();
};

} // namespace VX
