// A room member in a process of its own, for tests that kill a member
// mid-class. Arguments: uid, room id, ink records per second; the
// connection string comes on stdin. Prints "entered" once in the room.

#include "sdk/orvix/networkroomtransport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

class Sink : public OrvixSdk::IRoomSink {
public:
    void deliver(const OrvixSdk::RoomEvent& event) override
    {
        if (event.kind == OrvixSdk::RoomEventKind::Connect)
            result.store(int(event.a));
        if (event.kind == OrvixSdk::RoomEventKind::Disconnect)
            lost.store(true);
    }
    std::atomic<int> result{-1};
    std::atomic<bool> lost{false};
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    std::string connection;
    if (!std::getline(std::cin, connection))
        return 2;
    OrvixSdk::RoomParam param;
    param.uid = static_cast<unsigned int>(std::stoul(argv[1]));
    param.room_id = static_cast<unsigned int>(std::stoul(argv[2]));
    param.connection_string = connection;
    const int inkPerSecond = std::stoi(argv[3]);
    Sink sink;
    OrvixSdk::NetworkRoomTransport transport;
    if (transport.connect(param, &sink) != OrvixSdk::RESULT_OK)
        return 3;
    for (int i = 0; i < 1000 && sink.result.load() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (sink.result.load() != OrvixSdk::RESULT_OK)
        return 4;
    std::printf("entered\n");
    std::fflush(stdout);
    unsigned counter = 0;
    while (!sink.lost.load()) {
        if (inkPerSecond > 0) {
            transport.sendGraph(true, "ink " + std::to_string(param.uid) + " " + std::to_string(counter++));
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / inkPerSecond));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return 0;
}
