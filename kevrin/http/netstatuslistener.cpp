/*
 * Turns the network manager's state signal into a one-shot callback that runs only if an error was
 * reported beforehand.
 */
#include "kevrin/http/netstatuslistener.h"

#include "kevrin/http/globalnetworkmanager.h"

namespace VX {

NetStatusListener::NetStatusListener(std::function<void()> callback, QObject* parent)
    : QObject(parent), m_callback(std::move(callback))
{
    GlobalNetworkManager* manager = GlobalNetworkManager::instance();
    connect(manager, &GlobalNetworkManager::netWorkStateChanged, this, &NetStatusListener::slotNetStatusChanged);
    connect(manager, &GlobalNetworkManager::httpFatalErrorOccurred, this, &NetStatusListener::httpFatalErrorOccurred);
}

void NetStatusListener::setNetErrorOccurred()
{
    m_armed = true;
}

void NetStatusListener::slotNetStatusChanged(int stateCdoe)
{
    if (stateCdoe != HttpStateOk || !m_armed)
        return;
    // Disarmed before the call, so a callback that reports a new error leaves the listener armed
    // for the next recovery.
    m_armed = false;
    if (m_callback)
        m_callback();
}

} // namespace VX
