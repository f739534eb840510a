#pragma once

// A simulated member's room connection in the media benchmarks: entered with the connection
// string of its room ticket, its media signalling channel put into the grant its streams are
// made with. Leaves when it goes. The including target links orvix_sdk.

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/networkroomtransport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace BenchRoom {

class RoomEntry : public OrvixSdk::IRoomSink {
public:
    ~RoomEntry() override { m_room.disconnect(); }

    // Enters class `room` as `uid`; false when it is not in within 30 s.
    bool enter(uint32_t uid, uint32_t room, const std::string& connection, OrvixSdk::MediaGrant* grant)
    {
        OrvixSdk::RoomParam param;
        param.uid = uid;
        param.room_id = room;
        param.connection_string = connection;
        param.nick_name = "bench";
        if (m_room.connect(param, this) != OrvixSdk::RESULT_OK)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_result >= 0; })
            || m_result != OrvixSdk::RESULT_OK)
            return false;
        grant->address = "room";
        grant->room = room;
        grant->channel = m_room.mediaChannel();
        return grant->channel != nullptr;
    }

private:
    void deliver(const OrvixSdk::RoomEvent& event) override
    {
        if (event.kind != OrvixSdk::RoomEventKind::Connect)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = int(event.a);
        m_changed.notify_all();
    }

    OrvixSdk::NetworkRoomTransport m_room;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_result = -1;
};

} // namespace BenchRoom
