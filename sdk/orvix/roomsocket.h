#pragma once

// Plain TCP pieces shared by the member's network transport and the room
// service: a non-blocking framed connection with a bounded outbound queue,
// and the loopback checks.

#include "sdk/orvix/roomframe.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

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

// Refused: the host answered that nobody listens there; Unreachable: no way to it now (no
// route, no network), or no address.
enum class ConnectOutcome { Connected, Refused, TimedOut, Unreachable };

// Blocking connect with a time-out; the socket is non-blocking afterwards.
int connectTcp(const std::string& host, uint16_t port, int timeoutMs, ConnectOutcome* outcome);
// A listening non-blocking socket; the bound port goes to *boundPort.
int listenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
void closeSocket(int fd);

// Bytes of one frame inside a buffer that many connections share: a connection queues a
// reference to them instead of a copy. The buffer only grows at its end and is never
// written before that.
struct SharedFrame {
    std::shared_ptr<const std::string> buffer;
    size_t offset = 0;
    size_t length = 0;
};

// Frames written once for many connections, one after another into shared buffers.
class SharedFrameWriter {
public:
    // The frame's bytes in the current buffer; a new one is begun when it is full.
    SharedFrame add(const std::string& frame);

private:
    std::shared_ptr<std::string> m_buffer;
};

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
    bool queue(const SharedFrame& frame);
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
    void releaseFront();

    // What waits to be written: bytes of its own, or a stretch of a shared buffer.
    struct Piece {
        std::shared_ptr<const std::string> shared;
        std::string own;
        size_t begin = 0;
        size_t end = 0;
        const char* data() const { return shared ? shared->data() + begin : own.data(); }
        size_t size() const { return shared ? end - begin : own.size(); }
    };

    int m_fd;
    RoomFrameDecoder m_decoder;
    std::deque<Piece> m_out;
    // Shared buffers the queue holds on to: at their full size they stay within about the
    // bound, so a member that takes in few of each buffer's frames keeps no more alive.
    size_t m_sharedBuffers = 0;
    size_t m_headOffset = 0;
    size_t m_queuedBytes = 0;
    size_t m_maxQueuedBytes;
};

// The reliable frames one end of a link sent, numbered from 1, and kept until the other end
// acknowledges them: what a resumed connection sends again. Bounded by `maxBytes` (the frames
// and their bookkeeping, and for frames of shared buffers the buffers they hold): `dropOldest`
// lets the oldest go to stay within it, after which only a peer that took them can take the
// link up again. Not thread-safe: its owner serialises access.
class ResendBuffer {
public:
    explicit ResendBuffer(size_t maxBytes);

    // Appends the next frame (numbered sent() + 1). Beyond the bound, with dropOldest, the
    // oldest frames go first; without it the frame is refused (false).
    bool push(std::string frame, bool dropOldest);
    bool push(const SharedFrame& frame, bool dropOldest);
    // The other end took the first `taken` frames; false (nothing changes) when it claims more
    // than were sent or fewer than it acknowledged before.
    bool acknowledge(uint32_t taken);
    // Whether a peer that took `taken` frames can be given all the rest.
    bool canResumeAfter(uint32_t taken) const;
    // Queues the frames numbered after `after` on `conn` while its queue holds less than
    // `budget` bytes; the number of the last frame queued (`after` when none).
    uint32_t queueAfter(uint32_t after, FrameConnection& conn, size_t budget) const;

    uint32_t sent() const { return m_sent; }
    uint32_t acknowledged() const { return m_acked; }
    size_t bytes() const { return m_bytes; }
    size_t frames() const { return m_entries.size(); }
    // Whether frames the other end has not acknowledged were let go.
    bool lostAny() const { return m_first > m_acked + 1; }

private:
    struct Entry {
        std::shared_ptr<const std::string> shared;
        std::string own;
        size_t offset = 0;
        size_t length = 0;
    };
    // Room for `bytes` more, and for `buffer` (a shared buffer, or none) when it is not held yet.
    bool admit(size_t bytes, const std::string* buffer, bool dropOldest);
    void popFront();

    std::deque<Entry> m_entries; // numbered m_first, m_first + 1, ...
    uint32_t m_first = 1;
    uint32_t m_sent = 0;
    uint32_t m_acked = 0;
    size_t m_bytes = 0;
    size_t m_maxBytes;
    // The shared buffers the frames hold alive, with the number of frames in each.
    std::unordered_map<const std::string*, size_t> m_buffers;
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
