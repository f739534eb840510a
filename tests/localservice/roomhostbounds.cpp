// A room host alone in a process of its own, with small bounds, so a test can measure its
// memory under attack. Arguments: value bytes, held keys, held bytes, queued bytes per member.
// Prints "ticket UID CONNECTION" for uids 1 (teacher), 2 and 3 (students), then "ready"; ends
// when its standard input closes.

#include "localservice/rooms/roomhost.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 5)
        return 2;
    LocalService::RoomHostLimits limits;
    limits.roomValueBytes = std::stoul(argv[1]);
    limits.maxHeldKeys = std::stoul(argv[2]);
    limits.maxHeldBytes = std::stoul(argv[3]);
    limits.maxQueuedBytes = std::stoul(argv[4]);
    // Writes as fast as they come: the bounds, not the rate, hold the attack.
    limits.kvPerSecond = 1e6;
    limits.kvBurst = 1e6;
    LocalService::RoomHost host(limits);
    host.setLogger([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    std::string error;
    if (!host.start("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    for (uint32_t uid = 1; uid <= 3; ++uid) {
        LocalService::RoomTicket ticket;
        ticket.roomId = 7;
        ticket.uid = uid;
        ticket.identity = uid == 1 ? OrvixSdk::IDENTITY_TEACHER : OrvixSdk::IDENTITY_STUDENT;
        ticket.nickName = "m" + std::to_string(uid);
        ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
        std::printf("ticket %u %s\n", uid, host.issueTicket(ticket).c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    host.stop();
    return 0;
}
