// The receive ring and frame cutter on an arbitrary byte stream, written into a
// socket pair in pieces whose sizes the input chooses, so frames wrap the ring.

#include "commonsocket.h"
#include "messageparser.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace ReliableSdk;

namespace {

// Pushes the input through a real socket pair: this side writes pieces into one end, while a
// CCommonSocket that has adopted the other end cuts frames out of the stream. Sending and
// receiving alternate in one thread, so both ends are non-blocking.
class Status : public ISocketStatusCallBack {
public:
    int on_socket_status(int) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 256 * 1024)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    Status status;
    CCommonSocket socket(&status);
    CCommonSocket::Connection connection;
    connection.fd = pair[0];
    connection.made_socket = true;
    socket.adopt(connection, "127.0.0.1", 1);
    socket.change_status(CCommonSocket::kConnected);

    // Pieces range from 1 byte to 24736 (1 + 255 * 97).
    const size_t piece = 1 + data[0] * 97u;
    std::vector<char> area(kWorkAreaSize);
    size_t at = 1;
    int idle = 0;
    // Once the input is used up, four passes without a frame end the loop, even if the socket
    // still reports connected.
    while (socket.get_status() == CCommonSocket::kConnected && idle < 4) {
        if (at < size) {
            const size_t want = piece < size - at ? piece : size - at;
            const ssize_t n = ::send(pair[1], data + at, want, MSG_NOSIGNAL);
            // A full socket may take part of a piece or nothing; the rest is tried again after the
            // next receive.
            if (n > 0)
                at += size_t(n);
        } else if (pair[1] >= 0) {
            ::close(pair[1]);
            // Marks the end as closed, so neither a later pass nor the cleanup closes it twice.
            pair[1] = -1;
        }
        // Goes in as the capacity and comes back as the frame length, so it is set anew on each
        // pass.
        int room = int(area.size());
        if (socket.recv_msg(area.data(), &room)) {
            idle = 0;
            if (room < 16 || room > int(area.size()))
                __builtin_trap();
        } else if (at >= size) {
            ++idle;
        }
        if (socket.buffered() < 0 || socket.buffered() > CCommonSocket::kRingSize)
            __builtin_trap();
    }
    if (pair[1] >= 0)
        ::close(pair[1]);
    return 0;
}
