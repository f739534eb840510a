#include "base/appchannel.h"

#include "base/logfront.h"
#include "base/singleapplication.h"

#include "base/unixstream.h"

#include <unistd.h>

namespace VX {

namespace {
const int kWaitMs = 1000;
}

// A program runs when its local server answers; a segment left by a killed run does not count.
bool AppChannel::IsRunning(const QString& key, const QString& runtimeFolder)
{
    return SingleApplication::serverAnswers(key, kWaitMs, runtimeFolder);
}

bool AppChannel::SendAppMsg(const QString& key, const QString& message, const QString& runtimeFolder)
{
    QString error;
    const int fd = UnixSocket::connectTo(SingleApplication::serverName(key, runtimeFolder), kWaitMs, &error);
    if (fd < 0) {
        VXLOG_CRITICAL("", error);
        return false;
    }
    // Closing after the write ends the message: the server reads up to the end of the stream.
    const bool sent = UnixSocket::writeAll(fd, message.toUtf8(), kWaitMs, &error);
    if (!sent)
        VXLOG_CRITICAL("", error);
    ::close(fd);
    return sent;
}

} // namespace VX
