/*
 * Waits without blocking the event loop: each poll either books the next one through a single-shot
 * timer or ends the wait and hands the result to the callback.
 */
#include "refitter/clientexitwait.h"

#include "base/appchannel.h"
#include "base/constants.h"
#include "base/logfront.h"

#include <QDateTime>
#include <QTimer>

namespace VX {

void ClientExitWait::start(QObject* context, int timeoutMs, std::function<void(bool gone)> done)
{
    auto* wait = new ClientExitWait(context, timeoutMs, std::move(done));
    // The first check runs here, so done may be called before start() returns.
    wait->poll();
}

ClientExitWait::ClientExitWait(QObject* context, int timeoutMs, std::function<void(bool gone)> done)
    : QObject(context), m_done(std::move(done)),
      m_deadline(QDateTime::currentMSecsSinceEpoch() + qMax(0, timeoutMs))
{
}

void ClientExitWait::poll()
{
    const bool running = AppChannel::IsRunning(ClientProcessName);
    // With a timeout of 0 the deadline has already come, so one check decides.
    if (running && QDateTime::currentMSecsSinceEpoch() < m_deadline) {
        QTimer::singleShot(PollIntervalMs, this, &ClientExitWait::poll);
        return;
    }
    if (running)
        VXLOG_WARNING("client still running");
    // The callback may destroy the context and this with it.
    auto done = std::move(m_done);
    deleteLater();
    done(!running);
}

} // namespace VX
