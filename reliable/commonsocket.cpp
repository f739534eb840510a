/*
 * Carries length-prefixed frames over one non-blocking TCP connection. open_connection produces a
 * connected descriptor without touching the object, and adopt installs it. Outgoing frames queue
 * in m_out, with their sizes in m_frame_lengths, until flush hands them to the kernel; incoming
 * bytes collect in a ring from which recv_msg cuts whole frames. A failed send or receive ends in
 * do_destroy, which keeps the queue for the next connection. adopt leaves the status alone, yet
 * writing, flushing and reading need kConnected or kReconnected, so one of these must be set
 * before traffic can flow.
 */
#include "commonsocket.h"

#include "reliablecore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ReliableSdk {

namespace {

constexpr size_t kHostCapacity = 255;

// An interrupted call counts as "nothing moved yet", so callers keep the connection and try again
// on their next call.
bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// poll() that keeps its overall timeout across interruptions.
int poll_connect(int fd, int timeout_ms, short* revents)
{
    using namespace std::chrono;
    // The deadline is fixed once: with 5000 ms and an interruption after 2000, the next poll gets
    // 3000. A negative remainder is raised to 0 because poll would take it as waiting forever.
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    for (;;) {
        pollfd p{fd, short(POLLIN | POLLOUT), 0};
        const int left = int(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        const int ret = ::poll(&p, 1, left > 0 ? left : 0);
        if (ret < 0 && errno == EINTR)
            continue;
        *revents = p.revents;
        return ret;
    }
}

} // namespace

CCommonSocket::CCommonSocket(ISocketStatusCallBack* sink)
    : m_out(kSendBufferSize, 0)
    , m_ring(kRingSize, 0)
    , m_sink(sink)
{
}

CCommonSocket::~CCommonSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

CCommonSocket::Connection CCommonSocket::open_connection(const char* host, int port,
                                                         int timeout_seconds)
{
    Connection result;
    if (!host || !*host) {
        log(0, " common socket create server ip zero");
        return result;
    }
    if (port <= 0 || port > 65535) {
        log(0, " common socket invalid port %d", port);
        return result;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Set before the descriptor is checked: from here on a failure makes adopt close the current
    // connection, while a rejected host or port leaves it running.
    result.made_socket = true;
    if (fd < 0) {
        log(0, " common socket new socket failed %s:%d", host, port);
        return result;
    }
    // Later failures must leave through here, or the new descriptor leaks.
    auto fail = [&]() {
        ::close(fd);
        return result;
    };
    // Frames are written whole, so there is nothing to gain from Nagle's delay.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // A dotted IPv4 address skips the resolver; other text must pass the name check before it is
    // looked up. timeout_seconds covers the wait for the connection, not this lookup.
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        if (!is_valid_host_name(host)) {
            log(0, " common socket invalid host:%s:%d", host, port);
            return fail();
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found || !found->ai_addr
            || found->ai_addrlen < socklen_t(sizeof(sockaddr_in))) {
            if (found)
                ::freeaddrinfo(found);
            log(0, " common socket get host by name failed host:%s:%d", host, port);
            return fail();
        }
        // The first address found is used, copied out before the list is freed.
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        log(0, " common socket connect ok %s:%d ", host, port);
    } else if (errno != EINPROGRESS) {
        log(0, " common socket connect server failed 1 %s:%d", host, port);
        return fail();
    } else {
        short revents = 0;
        const int ret = poll_connect(fd, timeout_seconds * 1000, &revents);
        log(0, " common socket select ret:%d %s:%d", ret, host, port);
        if (ret < 0) {
            log(0, " common socket connect server failed 2 ret:%d error:%d %s:%d", ret, errno, host,
                port);
            return fail();
        }
        if (ret == 0) {
            log(0, " common socket connect server failed with timeout ret:%d %s:%d", ret, host,
                port);
            return fail();
        }
        // poll also reports a refused connection as ready, so the real outcome has to be read from
        // SO_ERROR.
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            log(0, " common socket connect server failed error:%d %s:%d", error, host, port);
            return fail();
        }
        log(0, " common socket connect server success 1 %s:%d ", host, port);
    }
    log(0, " common socket connect server success %s:%d", host, port);
    result.fd = fd;
    return result;
}

bool CCommonSocket::connect_server(const char* host, int port, int timeout_seconds)
{
    return adopt(open_connection(host, port, timeout_seconds), host, port);
}

bool CCommonSocket::adopt(const Connection& connection, const char* host, int port)
{
    if (connection.fd < 0) {
        if (connection.made_socket)
            close_socket();
        return false;
    }
    // The old descriptor is closed only once its replacement is connected.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = connection.fd;
    // The address is stored while m_port is 0, so later adoptions keep the one recorded first.
    if (m_port == 0) {
        m_host.assign(host, strnlen(host, kHostCapacity));
        m_port = port;
    }
    return true;
}

// Drops received bytes and reports kClosed; frames queued for sending stay until clear_buffers or
// a final do_destroy.
void CCommonSocket::close_socket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    empty_ring();
    change_status(kClosed);
}

void CCommonSocket::change_status(int status)
{
    // Stored before the callback, so a sink that queries the socket sees the new status.
    m_status = status;
    if (m_sink)
        m_sink->on_socket_status(status);
}

void CCommonSocket::empty_ring()
{
    m_count = 0;
    m_read = 0;
}

// The send fields are reset together because m_queued must equal the sum of m_frame_lengths, and
// m_head_sent is an offset into the first of those frames.
void CCommonSocket::clear_buffers()
{
    empty_ring();
    m_queued = 0;
    m_head_sent = 0;
    m_frame_lengths.clear();
}

// The reason is only logged. When reconnecting, the sink hears kClosed first and then kLost, by
// which time m_reconnect is already set.
void CCommonSocket::do_destroy(bool reconnect, int reason)
{
    log(0, " common socket do destroy reconnect:%d counter:%d socket_status:%d", reconnect ? 1 : 0,
        reason, m_status);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Nothing of the old stream may be glued to the next one: partial frames
    // received are dropped, and a frame sent only in part goes again whole.
    empty_ring();
    m_head_sent = 0;
    if (!reconnect) {
        m_queued = 0;
        m_frame_lengths.clear();
    }
    change_status(kClosed);
    log(0, " common socket do destroy 2 reconnect:%d socket_status:%d", reconnect ? 1 : 0,
        m_status);
    m_reconnect = reconnect;
    if (reconnect)
        change_status(kLost);
    log(0, " common socket do destroy 3 reconnect:%d socket_status:%d", reconnect ? 1 : 0,
        m_status);
    m_reconnect_count = 0;
}

// True means the frame was queued, not that it was sent.
bool CCommonSocket::write_buffer(const void* data, int len)
{
    if (!data || len <= 0)
        return false;
    if ((m_status != kConnected && m_status != kReconnected) || m_fd < 0)
        return false;
    if (len > kSendBufferSize) {
        // Could never fit; refusing it keeps the connection.
        log(0, " common socket write buffer frame too large len:%d", len);
        return false;
    }
    // With a capacity of 100, 90 bytes queued and a frame of 20, flushing must free room first; if
    // a 15-byte frame leaves, 75 + 20 fits. If there is still no room, the connection is dropped
    // for a reconnect and the new frame is refused, while the older ones stay queued.
    if (m_queued + len > kSendBufferSize) {
        flush();
        // flush may have destroyed the connection, which shows in the status.
        if (m_status != kConnected && m_status != kReconnected)
            return false;
        if (m_queued + len > kSendBufferSize) {
            do_destroy(true, 1);
            return false;
        }
    }
    std::memcpy(m_out.data() + m_queued, data, size_t(len));
    m_queued += len;
    m_frame_lengths.push_back(len);
    // The result can be ignored: a failed send keeps the queue, so this frame goes out on the next
    // connection.
    flush();
    return true;
}

int CCommonSocket::send_message(const void* data, int len)
{
    return write_buffer(data, len) ? 0 : -1;
}

// Space is released by whole frames, so a partly sent one can be repeated from its start. With
// frames of 10 and 20 and 4 bytes already sent, 12 more make 16: the first frame goes, m_head_sent
// becomes 6 and m_queued falls from 30 to 20.
void CCommonSocket::drop_sent(int bytes)
{
    m_head_sent += bytes;
    int whole = 0;
    while (!m_frame_lengths.empty() && m_head_sent >= m_frame_lengths.front()) {
        m_head_sent -= m_frame_lengths.front();
        whole += m_frame_lengths.front();
        m_frame_lengths.pop_front();
    }
    if (whole > 0) {
        std::memmove(m_out.data(), m_out.data() + whole, size_t(m_queued - whole));
        m_queued -= whole;
    }
}

// Makes one send attempt. True also covers an empty queue and a full kernel buffer, so bytes may
// remain for a later call.
bool CCommonSocket::flush()
{
    if (m_fd < 0 || (m_status != kConnected && m_status != kReconnected))
        return false;
    const int pending = m_queued - m_head_sent;
    if (pending <= 0)
        return true;
    // Resumes inside a partly sent frame; MSG_NOSIGNAL turns a closed peer into an error instead
    // of a SIGPIPE.
    const ssize_t sent =
        ::send(m_fd, m_out.data() + m_head_sent, size_t(pending), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (would_block(errno))
            return true;
        log(0, " common socket flush has error do destroy");
        do_destroy(true, 6);
        return false;
    }
    drop_sent(int(sent));
    return true;
}

// True means the connection is still usable, even if no bytes arrived, so callers must check
// m_count again.
bool CCommonSocket::recv_to_buffer()
{
    if (m_count >= kRingSize || m_fd < 0)
        return false;
    // In a ring of 100 with m_read 70, 20 stored bytes leave 10 free at position 90, up to the
    // end. With 40 stored the data wraps, and 60 are free from position 10 up to m_read.
    const bool wrapped = m_read + m_count >= kRingSize;
    const int write_pos = (m_read + m_count) % kRingSize;
    const int space = wrapped ? kRingSize - m_count : kRingSize - m_read - m_count;
    const ssize_t got = ::recv(m_fd, m_ring.data() + write_pos, size_t(space), MSG_DONTWAIT);
    if (got > 0) {
        m_count += int(got);
        if (got == space && !wrapped && m_count < kRingSize) {
            // The stretch up to the ring's end is full; the start may take more.
            const ssize_t more =
                ::recv(m_fd, m_ring.data(), size_t(kRingSize - m_count), MSG_DONTWAIT);
            if (more > 0) {
                m_count += int(more);
                return true;
            }
            if (more == 0) {
                do_destroy(true, 2);
                return false;
            }
            if (would_block(errno))
                return true;
            do_destroy(true, 3);
            return false;
        }
        return true;
    }
    // The requested space is at least 1 here, so zero means the peer closed its side.
    if (got == 0) {
        do_destroy(true, 4);
        return false;
    }
    if (would_block(errno))
        return true;
    do_destroy(true, 5);
    return false;
}

// Delivers one frame per call, prefix included. *size is the capacity of dst on entry and the
// frame's full size on success; on failure it is unchanged.
bool CCommonSocket::recv_msg(void* dst, int* size)
{
    if (!dst || !size || *size <= 0) {
        log(0, " common socket recv msg failed 1 nsize:%d", size ? *size : 0);
        return false;
    }
    if (m_status != kConnected && m_status != kReconnected)
        return false;
    if (m_fd < 0) {
        log(0, " common socket recv msg failed 2");
        return false;
    }
    // The smallest frame is 16 bytes, a 4-byte prefix plus a length of at least 12. With 12 to 15
    // bytes the prefix is readable, and the check against whole below catches the missing rest.
    if (m_count < 16) {
        if (!recv_to_buffer())
            return false;
        if (m_count < 12)
            return false;
    }
    // The prefix is big-endian and may straddle the ring's end: 00 00 01 2C gives 300, so the
    // whole frame is 304 bytes.
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length = (length << 8) | m_ring[size_t((m_read + i) % kRingSize)];
    // Without a usable length the next frame's start is unknown, so everything buffered is
    // discarded. A dst too small for the frame ends here too, so callers must pass room for the
    // largest one they expect.
    if (length < 12 || length > kMaxFrameLength || length + 4 > uint32_t(*size)) {
        empty_ring();
        log(3, " common socket recv msg packsize invalid too small or large packsize:%lu",
            static_cast<unsigned long>(length));
        return false;
    }
    const int whole = int(length) + 4;
    // An incomplete frame stays in the ring, and a later call picks it up again.
    if (m_count < whole) {
        if (!recv_to_buffer() || m_count < whole) {
            log(1, " common socket recv msg waiting the full package packsieze:%d", int(length));
            return false;
        }
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    // With a ring of 100, m_read 90 and a frame of 30, 10 bytes come from the end and 20 from the
    // start, leaving m_read at 20.
    const int first = std::min(whole, kRingSize - m_read);
    std::memcpy(out, m_ring.data() + m_read, size_t(first));
    if (first < whole)
        std::memcpy(out + first, m_ring.data(), size_t(whole - first));
    *size = whole;
    m_read = (m_read + whole) % kRingSize;
    m_count -= whole;
    return true;
}

} // namespace ReliableSdk
