/*
 * Moves framed bytes over non-blocking TCP sockets and keeps what a resumed link has to send
 * again. Address text becomes a socket in connectTcp() or listenTcp(); a FrameConnection then
 * feeds received bytes to its decoder and queues outgoing pieces, which flush() writes as the
 * socket takes them. SharedFrameWriter stores a frame once, so that several connection queues and
 * resend buffers can refer to the same bytes. ResendBuffer numbers the frames and refills a
 * connection through queueAfter(). Queues and buffers take no locks, while PollWaker lets another
 * thread interrupt the owner's poll.
 */
#include "sdk/orvix/roomsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace OrvixSdk {

namespace {

constexpr const char* kScheme = "orvix://";
constexpr size_t kMinTicketLength = 32;
// Buffers handed to the kernel in one call, and how far small frames are joined into one.
constexpr int kFlushBatch = 64;
constexpr size_t kCoalesceBytes = 64 * 1024;
// Frames shared by many connections are written into buffers of this size.
constexpr size_t kSharedBufferBytes = 64 * 1024;

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Small frames leave at once instead of waiting for earlier data to be acknowledged. The result is
// ignored because a failure costs only delay.
void setNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

std::string unbracket(const std::string& host)
{
    // The size test comes first because front() and back() need a non-empty string.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// Numeric addresses only; "localhost" is 127.0.0.1.
bool socketAddress(const std::string& hostText, uint16_t port, sockaddr_storage* out, socklen_t* length)
{
    const std::string host = unbracket(hostText) == "localhost" ? std::string("127.0.0.1") : unbracket(hostText);
    // Clears the fields that are not set below, such as the IPv6 scope and flow label.
    std::memset(out, 0, sizeof(*out));
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool isTicketChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

} // namespace

bool isLoopbackHost(const std::string& hostText)
{
    const std::string host = unbracket(hostText);
    if (host == "localhost" || host == "::1")
        return true;
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1)
        return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

bool parseRoomConnectionString(const std::string& text, RoomEndpoint* out)
{
    const size_t schemeLength = std::strlen(kScheme);
    if (text.compare(0, schemeLength, kScheme) != 0)
        return false;
    const size_t slash = text.find('/', schemeLength);
    if (slash == std::string::npos)
        return false;
    const std::string authority = text.substr(schemeLength, slash - schemeLength);
    // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // gives "[::1]" and "8080". Refusing a colon at position 0 also keeps the host non-empty,
    // which host.front() below relies on.
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::string host = authority.substr(0, colon);
    const std::string portText = authority.substr(colon + 1);
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
    if (portText.empty() || portText.size() > 5)
        return false;
    unsigned long port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9')
            return false;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535)
        return false;
    if (host.find(':') != std::string::npos && host.front() != '[')
        return false; // an IPv6 address must be bracketed
    const std::string ticket = text.substr(slash + 1);
    if (ticket.size() < kMinTicketLength || ticket.size() > kMaxTicketLength)
        return false;
    for (char c : ticket) {
        if (!isTicketChar(c))
            return false;
    }
    // The address is built only to prove that the host is numeric or "localhost". *out is written
    // after every check has passed, so a refused string leaves it unchanged.
    sockaddr_storage probe{};
    socklen_t length = 0;
    if (!socketAddress(host, static_cast<uint16_t>(port), &probe, &length))
        return false;
    out->host = host;
    out->port = static_cast<uint16_t>(port);
    out->ticket = ticket;
    return true;
}

std::string makeRoomConnectionString(const std::string& host, uint16_t port, const std::string& ticket)
{
    // Adds brackets only where they are missing, so "::1" and "[::1]" give the same string and the
    // parser can find the port.
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    return std::string(kScheme) + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + ticket;
}

int connectTcp(const std::string& host, uint16_t port, int timeoutMs, ConnectOutcome* outcome)
{
    *outcome = ConnectOutcome::Unreachable;
    sockaddr_storage addr{};
    socklen_t length = 0;
    if (!socketAddress(host, port, &addr, &length))
        return -1;
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Must come before connect(): a non-blocking connect returns at once with EINPROGRESS, and the
    // wait moves to poll(), which has the time-out.
    if (!setNonBlocking(fd)) {
        ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            *outcome = ConnectOutcome::TimedOut;
            ::close(fd);
            return -1;
        }
        // The socket also becomes writable when the connect failed, so SO_ERROR tells the real
        // result. If poll() itself failed, error stays 0 and the outcome is Unreachable.
        int error = 0;
        socklen_t errorLength = sizeof(error);
        if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
            *outcome = error == ETIMEDOUT      ? ConnectOutcome::TimedOut
                     : error == ECONNREFUSED ? ConnectOutcome::Refused
                                             : ConnectOutcome::Unreachable;
            ::close(fd);
            return -1;
        }
        // poll() left the number of ready descriptors in rc, which the next check would take for a
        // failure.
        rc = 0;
    }
    if (rc != 0) {
        *outcome = errno == ECONNREFUSED ? ConnectOutcome::Refused : ConnectOutcome::Unreachable;
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    *outcome = ConnectOutcome::Connected;
    return fd;
}

int listenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error)
{
    sockaddr_storage addr{};
    socklen_t length = 0;
    if (!socketAddress(host, port, &addr, &length)) {
        *error = "not a numeric address: " + host;
        return -1;
    }
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    // Lets a restarted service bind its port while old connections still linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The error text is taken before close(), which may change errno.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 512) != 0
        || !setNonBlocking(fd)) {
        *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // With port 0 the kernel picks a free port, and only the bound socket can tell which.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    *boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

void closeSocket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// ---------------------------------------------------------------------------

FrameConnection::FrameConnection(int fd, RoomFrameDirection incoming, size_t maxQueuedBytes)
    : m_fd(fd)
    , m_decoder(incoming)
    , m_maxQueuedBytes(maxQueuedBytes)
{
    // Repeated here so that sockets that did not come from connectTcp() get it too.
    setNoDelay(fd);
}

FrameConnection::~FrameConnection()
{
    close();
}

void FrameConnection::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // A second close() then does nothing. The old number may by then belong to another
        // descriptor.
        m_fd = -1;
    }
}

FrameConnection::ReadResult FrameConnection::readAvailable(size_t budget)
{
    char buffer[65536];
    size_t taken = 0;
    // The budget is checked before each read, so the last one can pass it by up to 65535 bytes. It
    // keeps one busy peer from holding the caller for long.
    while (m_fd >= 0 && taken < budget) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            taken += static_cast<size_t>(n);
            if (!m_decoder.feed(buffer, static_cast<size_t>(n)))
                return ReadResult::Broken;
            continue;
        }
        // The peer ended its side. What arrived earlier has already been fed to the decoder.
        if (n == 0)
            return ReadResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return ReadResult::Closed;
    }
    return ReadResult::Open;
}

bool FrameConnection::queue(std::string&& frame)
{
    // Comes before the queue is touched, so a refused frame leaves it as it was.
    if (!admit(frame.size()))
        return false;
    if (joinsBack(frame.size())) {
        m_out.back().own += frame;
    } else {
        m_out.emplace_back();
        m_out.back().own = std::move(frame);
    }
    return true;
}

bool FrameConnection::queue(const std::string& frame)
{
    if (!admit(frame.size()))
        return false;
    if (joinsBack(frame.size())) {
        m_out.back().own += frame;
    } else {
        m_out.emplace_back();
        m_out.back().own = frame;
    }
    return true;
}

bool FrameConnection::queue(const SharedFrame& frame)
{
    if (!frame.buffer || frame.offset + frame.length > frame.buffer->size())
        return false;
    // The next frame of the buffer already referenced only lengthens the stretch.
    if (!m_out.empty() && m_out.back().shared == frame.buffer && m_out.back().end == frame.offset) {
        if (!admit(frame.length))
            return false;
        // A stretch from 0 to 100 followed by a frame at offset 100 of length 40 becomes 0 to 140,
        // with no new piece.
        m_out.back().end += frame.length;
        return true;
    }
    // Counted once per run of one buffer's stretches (own pieces may lie between them).
    const auto last = std::find_if(m_out.rbegin(), m_out.rend(), [](const Piece& p) { return bool(p.shared); });
    // Only the latest shared piece is compared: the order A, own, A counts one buffer, while A, B,
    // A counts three. releaseFront() counts down by the same rule.
    const bool another = last == m_out.rend() || last->shared != frame.buffer;
    // A bound of 1 MiB allows 1048576 / 65536 + 2 = 18 buffers. This test precedes admit(), which
    // would already have counted the bytes of a frame refused here.
    if (another && m_sharedBuffers + 1 > m_maxQueuedBytes / kSharedBufferBytes + 2)
        return false;
    if (!admit(frame.length))
        return false;
    m_out.emplace_back();
    Piece& piece = m_out.back();
    piece.shared = frame.buffer;
    piece.begin = frame.offset;
    piece.end = frame.offset + frame.length;
    m_sharedBuffers += another ? 1 : 0;
    return true;
}

bool FrameConnection::admit(size_t bytes)
{
    if (m_queuedBytes + bytes > m_maxQueuedBytes)
        return false;
    m_queuedBytes += bytes;
    return true;
}

// Even a partly sent front piece can grow, because m_headOffset counts from its start and bytes
// are added at its end. Shared pieces are left alone, as other holders read the same buffer.
bool FrameConnection::joinsBack(size_t bytes) const
{
    // Small frames share a buffer: fewer pieces to allocate and to hand to the kernel.
    return !m_out.empty() && !m_out.back().shared && m_out.back().own.size() + bytes <= kCoalesceBytes;
}

bool FrameConnection::flush()
{
    while (m_fd >= 0 && !m_out.empty()) {
        // Many buffers leave in one call.
        iovec parts[kFlushBatch];
        int count = 0;
        for (auto it = m_out.begin(); it != m_out.end() && count < kFlushBatch; ++it, ++count) {
            // Only the front piece can be partly sent, so only it starts at an offset.
            const size_t skip = count == 0 ? m_headOffset : 0;
            parts[count].iov_base = const_cast<char*>(it->data() + skip);
            parts[count].iov_len = it->size() - skip;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL turns writing to a closed connection into an error return instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full socket is no failure: the pieces stay queued for a later flush once it is
            // writable.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (n == 0)
            return true;
        size_t sent = static_cast<size_t>(n);
        m_queuedBytes -= sent;
        // Takes the sent bytes off the front. With pieces of 100 and 50, an offset of 30 and 90
        // bytes sent, the first piece uses up its remaining 70 and goes, and the second is left
        // with an offset of 20.
        while (sent > 0) {
            const size_t left = m_out.front().size() - m_headOffset;
            if (sent < left) {
                m_headOffset += sent;
                break;
            }
            sent -= left;
            releaseFront();
            m_headOffset = 0;
        }
    }
    return m_fd >= 0;
}

void FrameConnection::releaseFront()
{
    // Holds the buffer past pop_front(), so the comparison below is made with a live object.
    const std::shared_ptr<const std::string> buffer = std::move(m_out.front().shared);
    m_out.pop_front();
    if (!buffer)
        return;
    // The last stretch of its run gone: the buffer no longer counts.
    const auto next = std::find_if(m_out.begin(), m_out.end(), [](const Piece& p) { return bool(p.shared); });
    if ((next == m_out.end() || next->shared != buffer) && m_sharedBuffers > 0)
        --m_sharedBuffers;
}

SharedFrame SharedFrameWriter::add(const std::string& frame)
{
    if (!m_buffer || m_buffer->size() + frame.size() > kSharedBufferBytes) {
        // A full buffer that no queue holds any more is written again from its start.
        if (m_buffer && m_buffer.use_count() == 1 && frame.size() <= kSharedBufferBytes) {
            // A use count of 1 means only the writer holds it. Clearing it earlier would change
            // bytes that a queue has yet to send.
            m_buffer->clear();
        } else {
            // A frame larger than the usual size gets a buffer with room for all of it. Reserving
            // ahead means that append() does not have to move bytes already written.
            m_buffer = std::make_shared<std::string>();
            m_buffer->reserve(std::max(kSharedBufferBytes, frame.size()));
        }
    }
    SharedFrame shared;
    shared.offset = m_buffer->size();
    shared.length = frame.size();
    m_buffer->append(frame);
    shared.buffer = m_buffer;
    return shared;
}

// ---------------------------------------------------------------------------

ResendBuffer::ResendBuffer(size_t maxBytes)
    : m_maxBytes(maxBytes)
{
}

void ResendBuffer::popFront()
{
    const Entry& front = m_entries.front();
    m_bytes -= front.length + sizeof(Entry);
    if (front.shared) {
        // The entry must leave the map before pop_front() can free the buffer, or a new buffer at
        // the same address would pass for one already held.
        const auto held = m_buffers.find(front.shared.get());
        if (held != m_buffers.end() && --held->second == 0)
            m_buffers.erase(held);
    }
    m_entries.pop_front();
    ++m_first;
}

bool ResendBuffer::admit(size_t bytes, const std::string* buffer, bool dropOldest)
{
    // Each frame costs its bookkeeping too: many tiny frames are bounded as well.
    bytes += sizeof(Entry);
    const size_t maxBuffers = m_maxBytes / kSharedBufferBytes + 2;
    // Dropping the oldest may let go of the last frame of the buffer this frame is in.
    const auto over = [&] {
        const bool another = buffer && m_buffers.find(buffer) == m_buffers.end();
        return m_bytes + bytes > m_maxBytes || (another && m_buffers.size() + 1 > maxBuffers);
    };
    if (over() && !dropOldest)
        return false;
    // The oldest go one by one until the frame fits. The final check still refuses a frame too big
    // for an empty buffer.
    while (over() && !m_entries.empty())
        popFront();
    return !over();
}

bool ResendBuffer::push(std::string frame, bool dropOldest)
{
    // At the highest number the frame is refused, since wrapping to 0 would break the order that
    // acknowledgements rely on.
    if (m_sent == UINT32_MAX || !admit(frame.size(), nullptr, dropOldest))
        return false;
    Entry entry;
    // Read before the move below, which may leave frame empty.
    entry.length = frame.size();
    entry.own = std::move(frame);
    m_bytes += entry.length + sizeof(Entry);
    m_entries.push_back(std::move(entry));
    ++m_sent;
    return true;
}

bool ResendBuffer::push(const SharedFrame& frame, bool dropOldest)
{
    if (!frame.buffer || frame.offset + frame.length > frame.buffer->size() || m_sent == UINT32_MAX)
        return false;
    // Must run before the buffer's count is raised, because it looks in m_buffers to see whether
    // the buffer would be a new one.
    if (!admit(frame.length, frame.buffer.get(), dropOldest))
        return false;
    Entry entry;
    entry.shared = frame.buffer;
    entry.offset = frame.offset;
    entry.length = frame.length;
    ++m_buffers[frame.buffer.get()];
    m_bytes += entry.length + sizeof(Entry);
    m_entries.push_back(std::move(entry));
    ++m_sent;
    return true;
}

bool ResendBuffer::acknowledge(uint32_t taken)
{
    if (taken > m_sent || taken < m_acked)
        return false;
    m_acked = taken;
    // An acknowledgement covers all frames up to its number: with 4 to 10 kept, taking 6 removes
    // 4, 5 and 6 and leaves m_first at 7. Repeating the same number changes nothing.
    while (!m_entries.empty() && m_first <= taken)
        popFront();
    // Frames dropped for room and now acknowledged: the numbering goes on after them.
    if (m_entries.empty())
        m_first = m_sent + 1;
    return true;
}

bool ResendBuffer::canResumeAfter(uint32_t taken) const
{
    // The first frame the peer lacks must still be kept. With m_first at 5, a peer that took 4 can
    // resume, but one that took 3 cannot.
    return taken >= m_acked && taken <= m_sent && taken + 1 >= m_first;
}

uint32_t ResendBuffer::queueAfter(uint32_t after, FrameConnection& conn, size_t budget) const
{
    // Either the next frame needed is no longer kept or there is nothing newer. Both return the
    // number unchanged.
    if (after + 1 < m_first || after >= m_sent)
        return after;
    uint32_t last = after;
    // The index follows from the numbering: with m_first at 5 and after at 6, it starts at index
    // 2, which is frame 7. The budget is checked before each frame, so the last one may pass it.
    for (size_t i = after + 1 - m_first; i < m_entries.size() && conn.queuedBytes() < budget; ++i) {
        const Entry& e = m_entries[i];
        const bool queued = e.shared ? conn.queue(SharedFrame{e.shared, e.offset, e.length}) : conn.queue(e.own);
        // Stopping at the first refusal leaves no gap, and the caller can go on later from the
        // returned number.
        if (!queued)
            break;
        ++last;
    }
    return last;
}

// ---------------------------------------------------------------------------

PollWaker::PollWaker()
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

PollWaker::~PollWaker()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PollWaker::wake()
{
    // An eventfd takes 8-byte values and adds them up, so several wakes before a drain make the
    // descriptor readable just once.
    const uint64_t one = 1;
    // The result can be ignored: a write refused because the counter is full leaves it above zero,
    // so the poll wakes anyway.
    const ssize_t n = ::write(m_fd, &one, sizeof(one));
    (void)n;
}

void PollWaker::drain()
{
    uint64_t value = 0;
    // One read sets the counter back to zero, however many wakes came. With none pending it fails
    // at once, as the descriptor is non-blocking.
    const ssize_t n = ::read(m_fd, &value, sizeof(value));
    (void)n;
}

} // namespace OrvixSdk
