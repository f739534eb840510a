#pragma once

#include "spywait.h"

// The local member in a room the driver plays, entered and left through the program's room
// wrapper as the class window does.

#include "orvixdriver.h"

#include "kevrin/room/zoneframewrapper.h"

#include <QSignalSpy>

#include <memory>

namespace VX::Test {

class DriverRoomEntry {
public:
    // Enters room `roomId` as `uid` with `identity`; false when the wrapper refuses or no
    // connect notice comes.
    bool enter(quint32 roomId, quint32 uid, quint32 identity, const char* nick, const char* connection)
    {
        auto* wrapper = VX::ZoneFrameWrapper::getInstance();
        if (!wrapper->getZoneFrame() && !wrapper->Init())
            return false;
        m_driver = std::make_unique<OrvixDriver>(roomId);
        m_driver->setIdentity(uid, identity);
        const QueuedSignalSpy connected(wrapper, &VX::ZoneFrameWrapper::signal_on_connect_notify);
        OrvixSdk::RoomParam param;
        param.uid = uid;
        param.room_id = m_driver->roomId();
        param.nick_name = nick;
        param.connection_string = connection;
        if (wrapper->EnterRoom(param) != 0)
            return false;
        return waitForSignals(connected);
    }

    void leave()
    {
        auto* wrapper = VX::ZoneFrameWrapper::getInstance();
        if (wrapper->getZoneFrame())
            wrapper->LeaveRoom();
        OrvixDriver::waitIdle();
        m_driver.reset();
    }

    OrvixDriver* driver() const { return m_driver.get(); }

private:
    std::unique_ptr<OrvixDriver> m_driver;
};

} // namespace VX::Test
