#pragma once

// The rooms of the local service: members connect over TCP, authenticate
// with a ticket the HTTP API issued, and each request goes to the room's
// authority with the uid of the session, never one from a frame. One thread
// runs the listener, every connection and every call into the rooms, so an
// authority's events are only encoded and queued while its lock is held; a
// slow or dead member is dropped after that lock is released.

#include "sdk/orvix/roomauthority.h"
#include "sdk/orvix/roomsocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace LocalService {

// What a ticket admits: one member of one room, with the identity, nick
// and group of the service's own data.
struct RoomTicket {
    uint32_t roomId = 0;
    uint32_t uid = 0;
    uint32_t identity = OrvixSdk::IDENTITY_STUDENT;
    std::string nickName;
    uint32_t groupId = 0;
    std::string groupName;
    int stageSeatCount = 6;
    std::chrono::system_clock::time_point validUntil; // the class end
    // The sign-in that took the ticket: its token's SHA-256 in hex. Empty only for rooms that
    // ask for no sign-in (the demo rooms).
    std::string signIn;
};

struct RoomHostLimits {
    // Token buckets per member: records per second and the burst allowed. A request over its
    // rate waits and the member's further frames stay unread.
    double inkPerSecond = 200;
    double inkBurst = 400;
    double kvPerSecond = 400;
    double kvBurst = 1000;
    double controlPerSecond = 100;
    double controlBurst = 400;
    double chatPerSecond = 5;
    double chatBurst = 10;
    double publishPerSecond = 5;
    double publishBurst = 10;
    double idsPerSecond = 200;
    double idsBurst = 1000;
    // Media signalling (requests, descriptions, candidates): a stream's start takes about
    // fifteen, and a member entering a class starts one per feed sent there.
    double mediaPerSecond = 200;
    double mediaBurst = 1000;
    // Key-value writes waiting for tokens, per member (the latest value per key): beyond
    // these the member's further frames wait unread in its connection.
    size_t maxHeldKeys = 4096;
    size_t maxHeldBytes = 4u << 20;
    // What one room holds at most: keys, bytes of their values, bytes of kept ink.
    size_t roomKeyLimit = 20000;
    size_t roomValueBytes = 64u << 20;
    size_t roomInkBytes = 64u << 20;
    // An entering member's sync goes out in portions of this size, each once its queue has
    // room, so a large room state never makes it "too slow".
    size_t syncPortionBytes = 256u << 10;
    // Bytes waiting for one member before it counts as too slow and is dropped.
    size_t maxQueuedBytes = 64u << 20;
    int helloTimeoutMs = 5000;
    // A member's connection gets a heartbeat this often; a member that sends heartbeats and
    // brought nothing for silentMemberMs loses its connection, and a new connection of the
    // same member replaces the old one at once when that has been silent for replaceSilentMs.
    int heartbeatMs = OrvixSdk::kHeartbeatIntervalMs;
    int silentMemberMs = 5000;
    int replaceSilentMs = 2500;
    // The place of a member whose connection fell silent is held this long for its link to be
    // taken up again (0: the member is let go at once); a new entry of the member takes it at
    // once. What the room sends a member and it has not acknowledged is kept up to
    // resendBytes: a held place that would need more is let go.
    int resumeGraceMs = OrvixSdk::kResumeGraceMs;
    size_t resendBytes = 8u << 20;
    // Connections that have not said hello yet: beyond this many the oldest of them is let go
    // for the new one. And room connections of any kind at once: beyond, a new one is refused
    // when none waits for its hello.
    size_t maxAwaitingHello = 256;
    size_t maxConnections = 4096;
    // Bytes read from one member per turn, so one member cannot starve the others.
    size_t readBudget = 256u << 10;
};

class RoomHost {
public:
    using Logger = std::function<void(const std::string& line)>;

    explicit RoomHost(const RoomHostLimits& limits = RoomHostLimits());
    ~RoomHost();
    RoomHost(const RoomHost&) = delete;
    RoomHost& operator=(const RoomHost&) = delete;

    void setLogger(Logger logger) { m_logger = std::move(logger); }
    // Listens on host:port (port 0: any free one) and starts the thread.
    bool start(const std::string& host, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return m_port; }
    const std::string& host() const { return m_host; }

    // A fresh random ticket for `ticket`; returns the connection string
    // ("orvix://host:port/ticket") the member enters with, or an empty one when the room's
    // class is over.
    std::string issueTicket(const RoomTicket& ticket);
    // True once closeRoom ended the room: it takes nobody in again.
    bool isClosed(uint32_t roomId) const;
    // Keeps the ended rooms in `file` across restarts: takes in the rooms it lists and writes
    // it anew at each close (localservice/keptfile.h). A file that is no list of rooms is moved
    // aside, `warning` saying where; false, with the reason, when it cannot be moved aside.
    bool keepClosedRoomsIn(const std::string& file, std::string* warning, std::string* error);
    size_t ticketCount() const;

    // Whether the sign-in a ticket names still holds; asked on the host's thread at every entry
    // and resume, so it must not wait. Without it, no ticket naming a sign-in admits anybody.
    // Set before start().
    using SignInCheck = std::function<bool(uint32_t uid, const std::string& signIn)>;
    void setSignInCheck(SignInCheck check) { m_signInCheck = std::move(check); }
    // A sign-in ended: its tickets lapse, and its members are let go of their rooms at once,
    // no place held for them. Returns at once.
    void endSignIn(const std::string& signIn);

    // Told on the host's thread when a room is made and when closeRoom ends it (after the
    // class-over notice). Set before start().
    using RoomHook = std::function<void(uint32_t roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room)>;
    void setRoomHooks(RoomHook opened, RoomHook closed);
    // Told on the host's thread when a room is made, in place of the opened hook, for work that
    // may take long (reading the class's earlier record): the room admits nobody until `ready`
    // is called, from any thread; members entering meanwhile wait for their hello's answer,
    // while every other room goes on. Set before start().
    using RoomPreparer = std::function<void(uint32_t roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room,
                                            std::function<void()> ready)>;
    void setRoomPreparer(RoomPreparer preparer) { m_roomPreparer = std::move(preparer); }

    // What a member may do with sound and pictures as its room stands now (Absent: not in it).
    enum class MediaRight { Publish, Listen, Kicked, Absent };
    // Told on the host's thread when a member's right changes: on entry, after a change of
    // its state bits, when it leaves or is kicked. Set before start().
    using MemberHook = std::function<void(uint32_t roomId, uint32_t uid, MediaRight right)>;
    void setMemberHook(MemberHook hook) { m_memberHook = std::move(hook); }
    // Told on the host's thread of each media signalling request of a member in a room, with
    // the session's room and uid; must not wait. Set before start().
    using MediaSignalHook = std::function<void(uint32_t roomId, uint32_t uid, const std::string& json)>;
    void setMediaSignalHook(MediaSignalHook hook) { m_mediaSignalHook = std::move(hook); }
    // Told on the host's thread of each key value a room took, with its writer: the session's
    // uid, never one from a frame. Set before start().
    using KvHook = std::function<void(uint32_t roomId, uint32_t writer, uint32_t key, const std::string& value)>;
    void setKvHook(KvHook hook) { m_kvHook = std::move(hook); }
    // Hands a media event, or a service message, to a member in the room; returns at once.
    void sendMediaEvent(uint32_t roomId, uint32_t uid, const std::string& json);
    void sendServiceMessageLater(uint32_t roomId, uint32_t uid, const std::string& bytes);

    // Runs `task` on the host's thread (room-side happenings).
    void post(std::function<void()> task);
    // The room of `roomId`, made on first use; only for the host's thread.
    std::shared_ptr<OrvixSdk::RoomAuthority> room(uint32_t roomId, int stageSeatCount);

    // Members in a room now, ascending; asks the host's thread and waits for it.
    std::vector<uint32_t> membersOf(uint32_t roomId);
    // Ends a room for good: its members get the class-over notice and are let go, its tickets
    // lapse and no new ones are issued. False, with the reason, when the end could not be kept
    // in the closed-rooms file (the room is ended all the same).
    bool closeRoom(uint32_t roomId, std::string* notKept = nullptr);
    // A control message of the service to each listed member in the room; how many it reached.
    size_t sendServiceMessage(uint32_t roomId, const std::vector<uint32_t>& uids, const std::string& bytes);

    struct Stats {
        uint64_t eventsQueued = 0;
        uint64_t inkLimited = 0;
        uint64_t controlLimited = 0;
        uint64_t chatLimited = 0;
        uint64_t publishLimited = 0;
        uint64_t mediaLimited = 0;
        uint64_t kvHeld = 0;
        uint64_t slowDropped = 0;
        uint64_t refusedConnections = 0;
        uint64_t droppedBeforeHello = 0; // over the cap or out of time
        uint64_t heldPlaces = 0;     // members whose connection fell silent, their place held
        uint64_t resumes = 0;        // links taken up again
        uint64_t refusedResumes = 0;
        size_t sessions = 0;
        size_t awaitingHello = 0;
    };
    Stats stats() const;
    // Key-value writes held now over all members, and the bytes of their values; asks the
    // host's thread and waits for it.
    std::pair<size_t, size_t> heldWrites();

private:
    struct Session;
    friend struct Session;

    // Runs `question` on the host's thread and waits for its answer; `none` when the host
    // does not run or does not answer in time.
    template <typename T>
    T ask(std::function<T()> question, T none);

    void run();
    void accept();
    // Lets go of the oldest connection still waiting for its hello; false when there is none.
    bool dropOldestAwaitingHello();
    // Closes a session that is over the cap or out of time before its hello.
    void dropBeforeHello(Session& s, const char* why);
    // Connections closed before their hello are logged at most once a second, with their count.
    void noteClosedBeforeHello(const std::string& why);
    void flushNoHelloLog();
    void readSession(Session& s);
    void processFrames(Session& s);
    void handleFrame(Session& s, const OrvixSdk::RoomFrame& frame);
    void handleHello(Session& s, const OrvixSdk::RoomFrame& frame);
    // The member of a checked hello into its room, now that the room admits members.
    void admit(Session& s);
    // A room's preparer is done: the members waiting for it come in.
    void roomReady(uint32_t roomId);
    // A lost link taken up again on a new connection: the place it names takes the connection.
    void handleResume(Session& s, const OrvixSdk::RoomFrame& frame);
    // The joined session of a member's link in a room; null when none.
    Session* placeOfLink(uint32_t roomId, uint32_t uid, const std::string& token);
    // The member's connection is gone: its place is held for the link to come back, or, when
    // it cannot be, let go.
    void holdPlace(Session& s, const std::string& why);
    // The member's connection closed or failed: it is let go, or its place held.
    void connectionEnded(Session& s, const std::string& why);
    // Heartbeats out, and a member silent too long let go; false when the session was closed.
    bool keepAlive(Session& s, std::chrono::steady_clock::time_point now);
    // Lets go of the member's connection in the room when it has gone silent, so its new one
    // comes in; false when a live one holds the place.
    bool replaceSilentConnection(const Session& newcomer);
    // An old member's picture piece: dropped unread and logged at most once a second.
    void refuseOldPicture(Session& s);
    void handleRequest(Session& s, const OrvixSdk::RoomRequest& request);
    void handleMediaSignal(Session& s, const OrvixSdk::RoomFrame& frame);
    void applyKv(Session& s, uint32_t seq, uint32_t key, const std::string* value);
    void releaseHeldKv(Session& s);
    void refuse(Session& s, const OrvixSdk::RoomRequest& request, int result);
    void closeSession(Session& s, const std::string& why);
    // A frame over its kind's rate: counted, logged at most once a second per member and kind,
    // and the member's connection rests until the kind has a token again.
    void noteLimited(Session& s, int kind, std::atomic<uint64_t>* counter);
    void flushLimitLog(Session& s, int kind, bool force);
    bool takeTicket(const std::string& ticket, RoomTicket* out);
    // Whether the sign-in that took the ticket still holds.
    bool signInHolds(const RoomTicket& ticket) const;
    // Every ticket of the room when uid is 0.
    void revokeTickets(uint32_t roomId, uint32_t uid);
    // Tells the member hook the member's right when it changed since last told.
    void reportMediaRight(uint32_t roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room, uint32_t uid);
    // Tells the member hook that the session's member is no longer in the room.
    void reportAbsent(Session& s);
    // Tells the member hook, unless it was told that very right last.
    void tellMediaRight(uint32_t roomId, uint32_t uid, MediaRight right);
    void log(const std::string& line) const;
    size_t syncPortion() const;
    // The frame of an event; only for the host's thread.
    const OrvixSdk::SharedFrame& encoded(const OrvixSdk::RoomEvent& event);

    const RoomHostLimits m_limits;
    Logger m_logger;
    RoomHook m_roomOpened;
    RoomHook m_roomClosed;
    RoomPreparer m_roomPreparer;
    MemberHook m_memberHook;
    MediaSignalHook m_mediaSignalHook;
    KvHook m_kvHook;
    SignInCheck m_signInCheck;
    std::string m_host;
    uint16_t m_port = 0;
    int m_listenFd = -1;
    OrvixSdk::PollWaker m_waker;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    std::mutex m_taskMutex;
    std::vector<std::function<void()>> m_tasks;

    mutable std::mutex m_ticketMutex;
    std::map<std::string, RoomTicket> m_tickets;
    // The keys of each member's tickets (room, uid), oldest first.
    std::map<std::pair<uint32_t, uint32_t>, std::deque<std::string>> m_ticketsOf;
    std::set<uint32_t> m_closedRooms;
    std::string m_closedRoomsFile;

    // Only the host's thread touches these.
    std::map<uint32_t, std::shared_ptr<OrvixSdk::RoomAuthority>> m_rooms;
    // Rooms their preparer still works on.
    std::set<uint32_t> m_preparing;
    std::map<int, std::unique_ptr<Session>> m_sessions;
    std::map<std::pair<uint32_t, uint32_t>, MediaRight> m_mediaRights; // last told, by (room, uid)
    int m_nextSessionId = 1;
    // Ids of the sessions waiting for their hello: the lowest is the oldest.
    std::set<int> m_awaitingHello;
    size_t m_openSessions = 0; // accepted and not closed
    // No descriptor left: the listener rests until then instead of waking the loop at once.
    std::chrono::steady_clock::time_point m_acceptPausedUntil;
    uint64_t m_noHelloPending = 0;
    std::string m_noHelloWhy;
    std::chrono::steady_clock::time_point m_noHelloLogged;
    std::chrono::steady_clock::time_point m_acceptFailLogged;
    OrvixSdk::RoomEvent m_lastEvent;
    OrvixSdk::SharedFrameWriter m_sharedFrames;
    OrvixSdk::SharedFrame m_lastEncoded;

    std::atomic<uint64_t> m_eventsQueued{0};
    std::atomic<uint64_t> m_inkLimited{0};
    std::atomic<uint64_t> m_controlLimited{0};
    std::atomic<uint64_t> m_chatLimited{0};
    std::atomic<uint64_t> m_publishLimited{0};
    std::atomic<uint64_t> m_mediaLimited{0};
    std::atomic<uint64_t> m_kvHeld{0};
    std::atomic<uint64_t> m_slowDropped{0};
    std::atomic<uint64_t> m_refusedConnections{0};
    std::atomic<uint64_t> m_droppedBeforeHello{0};
    std::atomic<uint64_t> m_heldPlaces{0};
    std::atomic<uint64_t> m_resumes{0};
    std::atomic<uint64_t> m_refusedResumes{0};
    std::atomic<size_t> m_sessionCount{0};
    std::atomic<size_t> m_awaitingCount{0};
};

} // namespace LocalService
