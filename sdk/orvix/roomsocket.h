#pragma once

// Plain TCP pieces shared by the member's network transport and the room
// service: a non-blocking framed connection with a bounded outbound queue,
// and the loopback checks.

#include "sdk/orvix/roomframe.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace OrvixSdk {

// "127.0.0.1", any 127.x.y.z, "localhost" or "::1" (bracketed or not).
bool isLoopbackHost(const std::string& host);

// Where a member's connection string points, and the ticket it carries.
// Form: "orvix://HOST:PORT/TICKET", the ticket being 32 to 256 characters
// of [0-9A-Za-z_-].
struct RoomEndpoint {
    std::string host;
    uint16_t port = 0;
    std::string ticket;
};
bool parseRoomConnectionString(const std::string& text, RoomEndpoint* out);
std::string makeRoomConnectionString(const std::string& host, uint16_t port, const std::string& ticket);

enum class ConnectOutcome { Connected, Refused, TimedOut };

// Blocking connect with a time-out; the socket is non-blocking afterwards.
int connectTcp(const std::string& host, uint16_t port, int timeoutMs, ConnectOutcome* outcome);
// A listening non-blocking socket; the bound port goes to *boundPort.
int listenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
void closeSocket(int fd);

// One framed connection. Not thread-safe: its owner serialises access.
class FrameConnection {
public:
    FrameConnection(int fd, RoomFrameDirection incoming, size_t maxQueuedBytes);
    ~FrameConnection();
    FrameConnection(const FrameConnection&) = delete;
    FrameConnection& operator=(const FrameConnection&) = delete;

    int fd() const { return m_fd; }

    enum class ReadResult { Open, Closed, Broken };
    // Reads what the socket has, up to `budget` bytes, into the decoder.
    ReadResult readAvailable(size_t budget = 1 << 20);
    bool nextFrame(RoomFrame* frame) { return m_decoder.next(frame); }
    const std::string& decodeError() const { return m_decoder.error(); }

    // False when the queue would pass its bound; the frame is not queued then.
    bool queue(std::string&& frame);
    bool queue(const std::string& frame);
    // Writes what the socket takes; false on a write error.
    bool flush();
    bool wantsWrite() const { return m_queuedBytes > 0; }
    size_t queuedBytes() const { return m_queuedBytes; }
    void setMaxQueuedBytes(size_t bytes) { m_maxQueuedBytes = bytes; }
    void close();

private:
    // Counts the bytes in; false when they would pass the bound.
    bool admit(size_t bytes);
    bool joinsBack(size_t bytes) const;

    int m_fd;
    RoomFrameDecoder m_decoder;
    std::deque<std::string> m_out;
    size_t m_headOffset = 0;
    size_t m_queuedBytes = 0;
    size_t m_maxQueuedBytes;
};

// Wakes a poll loop from another thread.
class PollWaker {
public:
    PollWaker();
    ~PollWaker();
    PollWaker(const PollWaker&) = delete;
    PollWaker& operator=(const PollWaker&) = delete;
    int fd() const { return m_fd; }
    void wake();
    void drain();

private:
    int m_fd = -1;
};

} // namespace OrvixSdk
