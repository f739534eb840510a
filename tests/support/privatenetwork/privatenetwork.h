#pragma once

#include <string>

namespace VX::Test {

// Moves the calling process into a network namespace of its own (a user namespace too
// when not root): loopback up, and a veth pair with both ends inside, kServerInterface
// (kServerAddress) for the media server and kClientInterface (kClientAddress) for the
// clients, with local addresses accepted on both. Nothing can enter or leave it, and
// every process the test starts shares it. Call first thing in main, before any thread
// exists. False with the reason when this machine cannot make one (no user namespaces,
// no veth driver); the caller skips what needs it and says why.
class PrivateNetwork {
public:
    static bool enter(std::string* why);
    // Drops `percent` of the UDP packets arriving anywhere in the namespace (0: none), through
    // nftables: every (100 / percent)-th of them as they arrive, never two in a row, not at
    // random. False with the reason where it cannot.
    static bool loseUdp(int percent, std::string* why);
    // Drops every RTCP packet (reports and feedback: requests to send again, key picture
    // requests) arriving anywhere in the namespace while `drop` holds; RTP goes on.
    static bool loseRtcp(bool drop, std::string* why);
    // Marks every connection that a process running with group `gid` opens from now on, so
    // cutGroup can cut them: call before those processes start.
    static bool markGroup(unsigned gid, std::string* why);
    // Drops every packet of the marked connections both ways, what those processes send and what
    // is sent to them, as when their network is gone (cut false mends it). New connections of
    // theirs get nowhere either.
    static bool cutGroup(bool cut, std::string* why);

    static constexpr const char* kServerInterface = "vxmedia0";
    static constexpr const char* kServerAddress = "10.99.0.1";
    static constexpr const char* kClientInterface = "vxmedia1";
    static constexpr const char* kClientAddress = "10.99.0.2";
};

} // namespace VX::Test
