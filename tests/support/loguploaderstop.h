#pragma once

// Ends the log uploader a client program under test left behind. Header only: whoever
// includes it links vx_base.

#include "base/appchannel.h"
#include "base/constants.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

namespace VX::Test {

// The client starts `logcourier` beside itself, and with no upload service taking its rows
// that one never ends. It listens for "app_exit" on its single-instance key under the runtime
// folder it inherited from the client, so the message goes through that same folder. True
// when no uploader answers there any more.
inline bool endLogUploader(const QString& runtimeDir, int waitMs = 5000)
{
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    bool gone = !AppChannel::IsRunning(LogUploaderInstanceKey);
    if (!gone && AppChannel::SendAppMsg(LogUploaderInstanceKey, AppExitMessage)) {
        const QDeadlineTimer deadline(waitMs);
        while (!(gone = !AppChannel::IsRunning(LogUploaderInstanceKey)) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    return gone;
}

} // namespace VX::Test
