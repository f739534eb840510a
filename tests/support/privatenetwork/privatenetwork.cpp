#include "privatenetwork.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace VX::Test {

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Runs `program` with the arguments, its output silenced; true on exit code 0.
bool run(const char* program, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ip(std::vector<std::string> arguments) { return run("ip", std::move(arguments)); }

// Asked through a socket of this namespace (sysfs still shows the one it was mounted in).
bool carrierUp(const std::string& interface)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    const bool up
        = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING);
    ::close(fd);
    return up;
}

} // namespace

bool PrivateNetwork::enter(std::string* why)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
            return false;
        }
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("no unprivileged user and network namespace: ") + std::strerror(errno);
            return false;
        }
        // Root inside, mapped to ourselves outside, so `ip` may configure the namespace.
        if (!writeText("/proc/self/setgroups", "deny")
            || !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            *why = "cannot map the user into the new namespace";
            return false;
        }
    }
    if (!ip({"link", "set", "lo", "up"})) {
        *why = "cannot bring loopback up in the namespace (is iproute2 installed?)";
        return false;
    }
    if (!ip({"link", "add", kServerInterface, "type", "veth", "peer", "name", kClientInterface})) {
        *why = "cannot make a veth pair (is the veth driver available?)";
        return false;
    }
    if (!ip({"addr", "add", std::string(kServerAddress) + "/24", "dev", kServerInterface})
        || !ip({"addr", "add", std::string(kClientAddress) + "/24", "dev", kClientInterface})
        || !ip({"link", "set", kServerInterface, "up"}) || !ip({"link", "set", kClientInterface, "up"})) {
        *why = "cannot configure the veth pair";
        return false;
    }
    // Packets between two local addresses really cross the pair; without these the kernel
    // drops them as martians and ICE never completes.
    for (const std::string& conf : {std::string("all"), std::string(kServerInterface), std::string(kClientInterface)}) {
        const std::string base = "/proc/sys/net/ipv4/conf/" + conf + "/";
        if (!writeText(base + "accept_local", "1") || !writeText(base + "rp_filter", "0")) {
            *why = "cannot set accept_local in the namespace";
            return false;
        }
    }
    for (int i = 0; i < 200 && !(carrierUp(kServerInterface) && carrierUp(kClientInterface)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!carrierUp(kServerInterface) || !carrierUp(kClientInterface)) {
        *why = "the veth pair did not come up";
        return false;
    }
    return true;
}

bool PrivateNetwork::loseUdp(int percent, std::string* why)
{
    // A table of its own, made again each time: none left when the loss is taken away.
    run("nft", {"delete", "table", "inet", "vxloss"});
    if (percent <= 0)
        return true;
    // Every n-th packet, counted over all UDP packets: the same pattern each run, never two in a
    // row.
    const int every = std::max(1, int(std::lround(100.0 / std::min(percent, 100))));
    if (!run("nft", {"add", "table", "inet", "vxloss"})
        || !run("nft", {"add", "chain", "inet", "vxloss", "input", "{", "type", "filter", "hook", "input", "priority",
                           "0", ";", "}"})
        || !run("nft", {"add", "rule", "inet", "vxloss", "input", "meta", "l4proto", "udp", "numgen", "inc", "mod",
                           std::to_string(every), "==", "0", "drop"})) {
        *why = "nft cannot drop packets here (is nftables installed, with nf_tables in the kernel?)";
        run("nft", {"delete", "table", "inet", "vxloss"});
        return false;
    }
    return true;
}

bool PrivateNetwork::loseRtcp(bool drop, std::string* why)
{
    run("nft", {"delete", "table", "inet", "vxrtcp"});
    if (!drop)
        return true;
    // RTCP shares the media's port; its packet type (200-207) is the payload's second byte, in
    // the clear under SRTCP too. RTP has its marker bit and payload type there (96, 97, 111 here).
    if (!run("nft", {"add", "table", "inet", "vxrtcp"})
        || !run("nft", {"add", "chain", "inet", "vxrtcp", "input", "{", "type", "filter", "hook", "input", "priority",
                           "0", ";", "}"})
        || !run("nft", {"add", "rule", "inet", "vxrtcp", "input", "meta", "l4proto", "udp", "@th,72,8", "200-207",
                           "drop"})) {
        *why = "nft cannot drop packets here (is nftables installed, with nf_tables in the kernel?)";
        run("nft", {"delete", "table", "inet", "vxrtcp"});
        return false;
    }
    return true;
}

namespace {
const char* const kGroupMark = "0x7663";
}

bool PrivateNetwork::markGroup(unsigned gid, std::string* why)
{
    run("nft", {"delete", "table", "inet", "vxcut"});
    // Every packet leaves through the output hook, the ones towards those processes as well:
    // the mark sits on the connection, so both directions are told by it.
    if (!run("nft", {"add", "table", "inet", "vxcut"})
        || !run("nft", {"add", "chain", "inet", "vxcut", "marking", "{", "type", "filter", "hook", "output", "priority",
                           "0", ";", "}"})
        || !run("nft", {"add", "chain", "inet", "vxcut", "cutting", "{", "type", "filter", "hook", "output", "priority",
                           "1", ";", "}"})
        || !run("nft", {"add", "rule", "inet", "vxcut", "marking", "meta", "skgid", std::to_string(gid), "ct", "mark",
                           "set", kGroupMark})) {
        *why = "nft cannot mark connections here (is nftables installed, with conntrack in the kernel?)";
        run("nft", {"delete", "table", "inet", "vxcut"});
        return false;
    }
    return true;
}

bool PrivateNetwork::cutGroup(bool cut, std::string* why)
{
    const bool done = cut ? run("nft", {"add", "rule", "inet", "vxcut", "cutting", "ct", "mark", kGroupMark, "drop"})
                          : run("nft", {"flush", "chain", "inet", "vxcut", "cutting"});
    if (!done)
        *why = "nft cannot change the cut (was markGroup called?)";
    return done;
}

} // namespace VX::Test
