#include "base/appchannel.h"

#include "base/logfront.h"
#include "base/singleapplication.h"

#include <QLocalSocket>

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
    QLocalSocket socket;
    socket.connectToServer(SingleApplication::serverName(key, runtimeFolder), QIODevice::WriteOnly);
    if (!socket.waitForConnected(kWaitMs)) {
        VXLOG_CRITICAL("", socket.errorString());
        return false;
    }
    socket.write(message.toUtf8());
    if (!socket.waitForBytesWritten(kWaitMs)) {
        VXLOG_CRITICAL("", socket.errorString());
        return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    return true;
}

} // namespace VX
