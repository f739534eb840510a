#pragma once

// Ends programs a test left running, through their own single-instance channel. Header only:
// whoever includes it links vx_base.

#include "base/appchannel.h"
#include "base/constants.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

namespace VX::Test {

// Sends "app_exit" to the program holding the key under that runtime folder (this process's
// when empty) and waits, events running, until it no longer answers. True when nothing answers
// there any more.
inline bool endProgram(const QString& key, const QString& runtimeFolder, int waitMs = 10000)
{
    if (!AppChannel::IsRunning(key, runtimeFolder))
        return true;
    if (!AppChannel::SendAppMsg(key, AppExitMessage, runtimeFolder))
        return false;
    const QDeadlineTimer deadline(waitMs);
    while (AppChannel::IsRunning(key, runtimeFolder)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

// The client starts `logcourier` beside itself, and with no upload service taking its files
// that one never ends. It listens under the runtime folder it inherited from the client.
inline bool endLogUploader(const QString& runtimeFolder)
{
    return endProgram(LogUploaderInstanceKey, runtimeFolder);
}

} // namespace VX::Test
