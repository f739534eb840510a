#pragma once

// A member's connection to a room of a room service over TCP. Calls come
// from the client's thread and never wait for the network: a mirror of the
// room (members, bits, groups, seats, key-value state), fed by the room's
// events and the member's own writes, answers reads; writes are checked
// against the room's rules on the mirror, answered at once and sent. One
// library thread owns the socket.
//
// A connection lost once in the room is taken up again by the library itself (the service
// holds the member's place for a while): the member is told it reconnects, writes wait and go
// once the link is back, the events it missed come then, and it is told the link is back.
// Only when that fails, or the service's grace runs out, is it told it lost the room.

#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roommediachannel.h"
#include "sdk/orvix/roomsocket.h"
#include "sdk/orvix/roomtransport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace OrvixSdk {

class NetworkRoomTransport : public IRoomTransport {
public:
    struct Options {
        int connectTimeoutMs = 3000;
        int helloTimeoutMs = 5000;
        // An unreachable service is tried this often, the pause doubling from firstPauseMs.
        int connectAttempts = 4;
        int firstPauseMs = 250;
        // Once in: a heartbeat goes out this often, and a connection that brought nothing for
        // silenceMs is given up (the member is told it lost the room).
        int heartbeatMs = kHeartbeatIntervalMs;
        int silenceMs = kSilentServiceMs;
        // Requests written and not yet acknowledged by the service, at most (beyond, writes
        // are refused).
        size_t maxQueuedBytes = 16u << 20;
        // Taking a lost link up again: each try's connect waits this long, and the next try
        // follows this pause; the tries go on until the service's grace is over.
        int resumeConnectMs = 1000;
        int resumePauseMs = 200;
    };

    // What the link went through, for tests and figures.
    struct LinkStats {
        uint32_t resumed = 0;     // connections taken up again
        uint32_t resent = 0;      // requests sent again on a resumed connection
        uint32_t eventsTaken = 0; // reliable frames of the service taken over the link
    };
    LinkStats linkStats() const;

    NetworkRoomTransport();
    explicit NetworkRoomTransport(const Options& options);
    ~NetworkRoomTransport() override;

    void setLogger(Logger logger) override;

    int connect(const RoomParam& param, IRoomSink* sink) override;
    int disconnect() override;
    bool isConnected() const override;
    uint32_t roomId() const override;
    uint32_t uid() const override;
    std::string courseId() const override;

    int userControl(int op, uint32_t uid, uint32_t mask) override;
    int kvSet(uint32_t key, const std::string& value) override;
    int kvDelete(uint32_t key) override;
    int kvGet(uint32_t key, std::string* value) const override;
    int kvGetAll(std::map<uint32_t, std::string>* entries) const override;
    int sendCtrl(uint32_t dst, unsigned short priv, const std::string& bytes) override;
    int sendChat(uint32_t dst, unsigned short priv, const std::string& bytes, uint32_t senderGroup) override;
    int sendGraph(bool keep, const std::string& bytes) override;
    int requestAtomicIds(unsigned char type, unsigned int count) override;
    int setPublishing(unsigned char picture, bool on) override;

    // Open while the member is in the room; lost with the connection.
    std::shared_ptr<IMediaSignalChannel> mediaChannel() const override { return m_mediaChannel; }

    int memberInfo(uint32_t uid, UserInfo* out) const override;
    int otherMembers(std::map<uint32_t, UserInfo>* out) const override;
    int memberIds(std::list<uint32_t>* out) const override;
    int groups(std::map<int, std::string>* out) const override;
    int stageSeatCount() const override;

    // Sends a request exactly as given, without the mirror's checks: for
    // tests that play a member who forges frames.
    bool sendUncheckedForTest(const RoomRequest& request);

private:
    enum class Phase { Idle, Connecting, Entered, Ended };

    struct Mirror {
        UserInfo self;
        std::map<uint32_t, UserInfo> others;
        std::map<uint32_t, std::string> kv;
        std::map<uint32_t, uint32_t> lastKvWrite; // key -> sequence number of our last write
        uint32_t roomMode = 0;
        int stageSeatCount = 0;
    };

    // The link across its connections, as the library thread holds it.
    struct Link {
        RoomParam param;
        std::string host;
        uint16_t port = 0;
        std::string ticket; // secret
        std::string token;  // secret; empty: the link cannot be taken up again
        uint32_t graceMs = 0;
        uint32_t taken = 0;   // reliable frames of the service taken
        uint32_t toldTaken = 0; // the count last acknowledged
        uint32_t attempts = 0;  // tries to take the link up so far
        // The connection that was lost, kept open until the link is back or given up: closed
        // at once, it could reach the service (the network back) before the resume and end
        // the place.
        std::unique_ptr<FrameConnection> lost;
        // Until when the link is being taken up again.
        std::chrono::steady_clock::time_point resumeBy;
    };
    // How a connection of the link ended: the library stops, the link ended, the connection
    // was lost once answered (kept in `Link::lost`), or a try to take the link up failed.
    enum class Outcome { Stopped, Ended, Lost, Failed };

    void run(RoomParam param, std::string host, uint16_t port, std::string ticket);
    // One connection of the link: the hello (or the resume) and everything after it.
    Outcome converse(int fd, Link& link, bool resuming);
    // Takes the link up on new connections until it is back, refused or out of time.
    Outcome resume(Link& link);
    // Handles one frame of an answered connection; false when the link cannot go on.
    bool takeFrame(const RoomFrame& frame, Link& link, uint64_t* oldPictures, bool* ackNow);
    // Queues one media signalling request of the room's media channel.
    bool sendMediaSignal(const std::string& message);
    void deliver(const RoomEvent& event);
    void applyEvent(const RoomEvent& event);
    void applyRefusal(const RoomRefusal& refusal);
    int send(RoomRequest request, uint32_t* seq = nullptr);
    // Queues a frame for the current connection only (never sent again).
    bool sendPlain(std::string frame, const char* what);
    // Sends a key write (a delete when value is null) and applies it to the mirror.
    int writeKvLocked(uint32_t key, const std::string* value);
    void finish(uint32_t connectResult);
    const UserInfo* findLocked(uint32_t uid) const;
    // The frame of every read: a null out is refused; under the lock, only the mirror of an
    // entered member answers, through `fill`.
    template <typename Out, typename Fill>
    int readMirror(Out* out, Fill fill) const
    {
        if (!out)
            return RESULT_INVALID_PARAM;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_phase != Phase::Entered)
            return RESULT_ROOM_STATE_ERROR;
        return fill(*out);
    }
    void log(int level, const std::string& text) const;
    bool waitStopFor(int ms);
    void stopThread();

    const Options m_options;
    Logger m_logger;

    mutable std::mutex m_mutex; // phase, session fields and mirror
    Phase m_phase = Phase::Idle;
    IRoomSink* m_sink = nullptr;
    uint32_t m_roomId = 0;
    uint32_t m_uid = 0;
    std::string m_courseId;
    Mirror m_mirror;
    bool m_kicked = false;
    // The service ended the member's stay (class over, refused, dropped): no taking up again.
    bool m_over = false;

    mutable std::mutex m_queueMutex; // frames from the client's thread to the library thread
    // The member's requests, numbered, until the service acknowledges them.
    ResendBuffer m_outbox{0};
    // The last request handed to the current connection.
    uint32_t m_written = 0;
    // The chats among the requests above, until the service acknowledges them: those still
    // here when the link is given up are told to the member as never sent.
    struct WaitingChat {
        uint32_t seq = 0;
        RoomRequest request;
    };
    std::deque<WaitingChat> m_chats;
    // Drops the chats the service acknowledged; under the queue's lock.
    void forgetTakenChatsLocked();
    // Frames for the current connection only (media signalling, a test's leave).
    std::deque<std::string> m_plain;
    size_t m_plainBytes = 0;
    LinkStats m_stats;

    const std::shared_ptr<RoomMediaChannel> m_mediaChannel = std::make_shared<RoomMediaChannel>();

    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    std::atomic<bool> m_stop{false};
    PollWaker m_waker;
    std::thread m_thread;
};

} // namespace OrvixSdk
