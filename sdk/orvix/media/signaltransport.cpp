/*
 * Carries a media session's text messages over one of two paths, chosen by the address in a grant:
 * a Unix packet socket or a room's shared channel. The factory only picks and builds the
 * transport; open() makes the connection or registers the listener. On the socket, a thread
 * started by open() hands each packet to the receive callback until the connection ends, while
 * callers send on their own threads. One mutex guards the descriptor and the closing flag between
 * them. The channel variant has no thread and passes everything on to the channel.
 */
#include "sdk/orvix/media/signaltransport.h"

#include "sdk/orvix/roomframe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace OrvixSdk::Media {

namespace {

// The media server's own socket: one reader thread, sends from any thread.
class UnixTransport : public SignalTransport {
public:
    explicit UnixTransport(std::string path)
        : m_path(std::move(path))
    {
    }
    ~UnixTransport() override { close(); }

    bool open(Receive receive, Lost lost, std::string* error) override
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The `>=` leaves room for the terminating zero, which the zeroed address supplies: where
        // sun_path has 108 bytes, the longest path taken is 107.
        if (m_path.empty() || m_path.size() >= sizeof(address.sun_path)) {
            *error = "the media socket's path is empty or too long";
            return false;
        }
        std::memcpy(address.sun_path, m_path.data(), m_path.size());
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::string("no socket: ") + std::strerror(errno);
            return false;
        }
        // A media server that stops reading must not hold a sender for long.
        const timeval sendTimeout {3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            *error = std::string("media server does not answer (") + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            m_fd = fd;
        }
        m_thread = std::thread([this, fd, receive = std::move(receive), lost = std::move(lost)] {
            read(fd, receive, lost);
        });
        return true;
    }

    bool send(const std::string& message, std::string* error) override
    {
        // Held through the send itself, so close() cannot close the descriptor under it; another
        // sender or close() may wait here until the send timeout runs out.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (m_fd < 0) {
            *error = "closed";
            return false;
        }
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process; this way it comes back as EPIPE.
        const ssize_t sent = ::send(m_fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (sent == ssize_t(message.size()))
            return true;
        *error = std::string("media server does not take requests (")
            + (sent < 0 ? std::strerror(errno) : "cut short") + ")";
        return false;
    }

    void close() override
    {
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            // Set before the shutdown, so the reader it wakes finds the flag and does not report a
            // wanted close as a loss.
            m_closing = true;
            if (m_fd >= 0)
                ::shutdown(m_fd, SHUT_RDWR); // wakes the reader
        }
        // Joined without the lock, which the reader takes on its way out, and before the
        // descriptor is closed: its number could otherwise be reused while the reader still
        // receives on it.
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (m_fd >= 0)
            ::close(m_fd);
        // A second close(), such as the destructor's, then finds no thread and no descriptor and
        // does nothing.
        m_fd = -1;
    }

    bool needsKeepAlive() const override { return true; }
    std::string peer() const override { return "unix:" + m_path; }

private:
    void read(int fd, const Receive& receive, const Lost& lost)
    {
        std::string buffer(kMaxMediaSignalEventBytes, '\0');
        std::string why;
        while (why.empty()) {
            iovec part {&buffer[0], buffer.size()};
            msghdr header {};
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            // Each call takes one whole packet; one longer than the buffer is cut and flagged
            // MSG_TRUNC, which ends the loop instead of passing on broken JSON.
            const ssize_t n = ::recvmsg(fd, &header, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                why = std::string("media server lost (") + std::strerror(errno) + ")";
            else if (n == 0)
                why = "media server lost (it closed the connection)";
            else if (header.msg_flags & MSG_TRUNC)
                why = "media server sent a message over " + std::to_string(buffer.size()) + " bytes";
            else
                receive(std::string(buffer.data(), size_t(n)));
        }
        // `lost` runs with this lock held, so its handler must not call send() or close() on this
        // transport: both take the same mutex.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (!m_closing)
            lost(why);
    }

    const std::string m_path;
    std::mutex m_sendMutex; // the descriptor and the closing
    int m_fd = -1;
    bool m_closing = false;
    std::thread m_thread;
};

// The member's room connection: the channel's listener is this session's.
class ChannelTransport : public SignalTransport {
public:
    explicit ChannelTransport(std::shared_ptr<IMediaSignalChannel> channel)
        : m_channel(std::move(channel))
    {
    }
    ~ChannelTransport() override { close(); }

    bool open(Receive receive, Lost lost, std::string*) override
    {
        m_listener = m_channel->listen({std::move(receive), std::move(lost)});
        return true;
    }

    bool send(const std::string& message, std::string* error) override
    {
        return m_channel->send(message, error);
    }

    void close() override
    {
        // Zero means not listening, so a repeated close() does not unlisten twice.
        if (m_listener)
            m_channel->unlisten(m_listener);
        m_listener = 0;
    }

    // The service keeps a member's sessions while it is in the room.
    bool needsKeepAlive() const override { return false; }
    // The channel's address serves as its identity: transports sharing one channel give equal
    // strings.
    std::string peer() const override { return "room:" + std::to_string(reinterpret_cast<uintptr_t>(m_channel.get())); }

private:
    const std::shared_ptr<IMediaSignalChannel> m_channel;
    uint64_t m_listener = 0;
};

} // namespace

std::unique_ptr<SignalTransport> makeSignalTransport(const MediaGrant& grant, std::string* error)
{
    static const std::string unixScheme = "unix:";
    if (grant.address == "room") {
        if (grant.channel)
            return std::make_unique<ChannelTransport>(grant.channel);
        *error = "the media grant has no room connection";
        return nullptr;
    }
    // "unix:/run/media" matches on its first five characters and leaves "/run/media"; a bare
    // "unix:" passes here too, and open() then refuses the empty path.
    if (grant.address.compare(0, unixScheme.size(), unixScheme) == 0)
        return std::make_unique<UnixTransport>(grant.address.substr(unixScheme.size()));
    *error = "the media address is neither the room nor a unix: socket";
    return nullptr;
}

} // namespace OrvixSdk::Media
