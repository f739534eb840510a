#include "localservice/rooms/roomhost.h"

#include "localservice/keptfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <optional>
#include <set>

namespace LocalService {

using namespace OrvixSdk;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTicketBytes = 32;
constexpr size_t kTicketsPerMember = 8;
constexpr int kTickMs = 20;
constexpr auto kLimitLogEvery = std::chrono::seconds(1);
// Connections taken per turn of the loop, so the hellos of those already in are read between
// a flood's connections; and the listener's rest when no descriptor is left.
constexpr int kAcceptsPerTurn = 64;
// Connections waiting to be taken: room for a flood's burst, so an honest member's connect is
// not dropped and tried again a second later.
constexpr int kListenBacklog = 4096;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// `bytes` random bytes as lower-case hex.
std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    size_t filled = 0;
    while (filled < raw.size()) {
        const ssize_t n = ::getrandom(raw.data() + filled, raw.size() - filled, 0);
        if (n > 0)
            filled += static_cast<size_t>(n);
        else if (errno != EINTR)
            std::abort(); // no randomness, no tickets
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : raw) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::string randomTicket() { return randomHex(kTicketBytes); }

// Compares secrets without telling by its time how much of them matched.
bool sameSecret(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

bool sameUser(const UserInfo& a, const UserInfo& b)
{
    return a.uid == b.uid && a.state_bits == b.state_bits && a.identity == b.identity && a.group_id == b.group_id
        && a.nick_name == b.nick_name && a.group_name == b.group_name;
}

bool sameEvent(const RoomEvent& a, const RoomEvent& b)
{
    return a.kind == b.kind && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e
        && a.bytes == b.bytes && a.ids == b.ids && sameUser(a.user, b.user);
}

class TokenBucket {
public:
    void configure(double perSecond, double burst)
    {
        m_rate = perSecond;
        m_burst = burst;
        m_tokens = burst;
        m_last = Clock::now();
    }
    bool take()
    {
        const Clock::time_point now = Clock::now();
        m_tokens = std::min(m_burst, m_tokens + std::chrono::duration<double>(now - m_last).count() * m_rate);
        m_last = now;
        if (m_tokens < 1.0)
            return false;
        m_tokens -= 1.0;
        return true;
    }
    // How long until the next token is in.
    Clock::duration untilNextToken() const
    {
        const double seconds = m_rate > 0 ? std::max(0.0, 1.0 - m_tokens) / m_rate : 1.0;
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

private:
    double m_rate = 0;
    double m_burst = 0;
    double m_tokens = 0;
    Clock::time_point m_last;
};

// What a member's frames are counted by, each with its own rate.
enum LimitKind { kInk, kKv, kControl, kChat, kPublish, kIds, kMedia, kLimitKinds };
const char* const kLimitNames[kLimitKinds] = {"ink", "key-value", "control", "chat", "publish", "id", "media"};

// Log lines of one kind of happening, at most one a second, each with the count since the last.
struct LogGate {
    uint64_t pending = 0;
    Clock::time_point last;
};

constexpr int kRequestKinds = 16;
constexpr auto kShortestRest = std::chrono::milliseconds(5);

} // namespace

struct RoomHost::Session : IRoomSink {
    // Waiting: hello checked, the room still being prepared.
    enum class State { AwaitHello, Waiting, Joined, Closing };

    Session(RoomHost& owner, int sessionId, int fd)
        : host(owner)
        , id(sessionId)
        , conn(std::make_unique<FrameConnection>(fd, RoomFrameDirection::ToService, owner.m_limits.maxQueuedBytes))
        , helloDeadline(Clock::now() + std::chrono::milliseconds(owner.m_limits.helloTimeoutMs))
        , resend(owner.m_limits.resendBytes)
    {
        const RoomHostLimits& l = owner.m_limits;
        buckets[kInk].configure(l.inkPerSecond, l.inkBurst);
        buckets[kKv].configure(l.kvPerSecond, l.kvBurst);
        buckets[kControl].configure(l.controlPerSecond, l.controlBurst);
        buckets[kChat].configure(l.chatPerSecond, l.chatBurst);
        buckets[kPublish].configure(l.publishPerSecond, l.publishBurst);
        buckets[kIds].configure(l.idsPerSecond, l.idsBurst);
        buckets[kMedia].configure(l.mediaPerSecond, l.mediaBurst);
    }

    bool heldFull() const
    {
        return heldKv.size() >= host.m_limits.maxHeldKeys || heldBytes >= host.m_limits.maxHeldBytes;
    }
    // Whether the member's next frames are taken now; otherwise they wait in its connection.
    bool takesFrames() const
    {
        return state != State::Closing && state != State::Waiting && !closeAfterFlush && !resting && !heldFull();
    }

    // Under the room's lock: encode and queue, nothing else.
    void deliver(const RoomEvent& event) override
    {
        if (overflowed || state == State::Closing)
            return;
        // Pictures never cross a room connection: they go through the media server.
        if (event.kind == RoomEventKind::Video)
            return;
        if (!queueReliable(host.encoded(event)))
            return;
        // Only the host's thread writes the count: no locked add on this hot path.
        host.m_eventsQueued.store(host.m_eventsQueued.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (event.kind == RoomEventKind::Connect && event.a != RESULT_OK)
            closeAfterFlush = true;
        if (event.kind == RoomEventKind::Kickout && event.a == ticket.uid) {
            kicked = true;
            closeAfterFlush = true;
        }
        if (event.kind == RoomEventKind::Disconnect)
            closeAfterFlush = true;
    }

    // A numbered frame: kept until the member acknowledges it, and sent while its connection
    // stands. A held place that can no longer be taken up whole is let go.
    template <typename Frame>
    bool queueReliable(const Frame& frame)
    {
        resend.push(frame, true);
        if (held) {
            if (resend.lostAny())
                overflowed = true;
            return !overflowed;
        }
        if (!conn->queue(frame)) {
            overflowed = true;
            return false;
        }
        return true;
    }

    // Tells the member how many of its requests were taken.
    void acknowledgeTaken()
    {
        if (held || toldTaken == takenRequests)
            return;
        toldTaken = takenRequests;
        if (!conn->queue(encodeAck(toldTaken)))
            overflowed = true;
    }

    RoomHost& host;
    const int id;
    std::unique_ptr<FrameConnection> conn;
    State state = State::AwaitHello;
    Clock::time_point helloDeadline;
    // When the member was last heard from, and when its next heartbeat goes out.
    Clock::time_point lastHeard = Clock::now();
    Clock::time_point nextBeat;
    uint32_t beats = 0;
    // The member sends heartbeats: its silence says it is gone. One that never sent any (a
    // bare peer of the tests) is let go only when its connection closes.
    bool beating = false;
    RoomTicket ticket;
    std::shared_ptr<RoomAuthority> room;
    bool overflowed = false;
    bool closeAfterFlush = false;
    bool kicked = false;
    TokenBucket buckets[kLimitKinds];
    // Over a rate: the request waits here, and no frame of this member is read or handled
    // until `restUntil`.
    bool resting = false;
    Clock::time_point restUntil;
    std::optional<RoomRequest> waiting;
    std::optional<RoomFrame> waitingSignal;
    // Key-value writes waiting for tokens: the latest value per key (none: delete), with
    // the sequence number of the write that set it.
    std::map<uint32_t, std::pair<uint32_t, std::optional<std::string>>> heldKv;
    size_t heldBytes = 0;
    // The entry sync is still going out in portions.
    bool syncing = false;
    // The member's link: its token (secret), the frames sent and not yet acknowledged, the
    // member's requests taken and how many of them it was told of.
    std::string linkToken;
    ResendBuffer resend;
    uint32_t takenRequests = 0;
    uint32_t toldTaken = 0;
    // The connection is lost and the place held until `heldUntil` for the link to come back.
    bool held = false;
    // Taken up again and nothing heard on the new connection since; the number of the try that
    // took it up last.
    bool resumedQuiet = false;
    uint32_t resumeAttempt = 0;
    Clock::time_point heldUntil;
    LogGate limitLogs[kLimitKinds];
    LogGate refusalLogs[kRequestKinds];
    LogGate oldPictureLog;
};

RoomHost::RoomHost(const RoomHostLimits& limits)
    : m_limits(limits)
{
}

RoomHost::~RoomHost()
{
    stop();
}

const SharedFrame& RoomHost::encoded(const RoomEvent& event)
{
    // A room hands one event to every member in turn: it is encoded once, and every member's
    // queue holds the same bytes.
    if (m_lastEncoded.buffer && sameEvent(event, m_lastEvent))
        return m_lastEncoded;
    m_lastEvent = event;
    m_lastEncoded = SharedFrame(); // lets a buffer no queue holds be written again
    m_lastEncoded = m_sharedFrames.add(encodeEvent(event));
    return m_lastEncoded;
}

size_t RoomHost::syncPortion() const
{
    // A portion always fits, with room to spare, in what may wait for a member.
    return std::max<size_t>(1, std::min(m_limits.syncPortionBytes, m_limits.maxQueuedBytes / 4));
}

void RoomHost::log(const std::string& line) const
{
    if (m_logger)
        m_logger(line);
}

bool RoomHost::start(const std::string& host, uint16_t port, std::string* error)
{
    if (m_thread.joinable()) {
        *error = "already running";
        return false;
    }
    uint16_t bound = 0;
    m_listenFd = listenTcp(host, port, &bound, error);
    if (m_listenFd < 0)
        return false;
    // Listening again only lengthens the queue (the system may cap it).
    ::listen(m_listenFd, kListenBacklog);
    m_host = host;
    m_port = bound;
    m_stop.store(false);
    m_thread = std::thread(&RoomHost::run, this);
    return true;
}

void RoomHost::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true);
    m_waker.wake();
    m_thread.join();
    m_sessions.clear();
    m_awaitingHello.clear();
    m_openSessions = 0;
    m_rooms.clear();
    closeSocket(m_listenFd);
    m_listenFd = -1;
}

std::string RoomHost::issueTicket(const RoomTicket& ticket)
{
    const std::string key = randomTicket();
    std::lock_guard<std::mutex> lock(m_ticketMutex);
    if (m_closedRooms.count(ticket.roomId))
        return std::string();
    const auto now = std::chrono::system_clock::now();
    for (auto it = m_tickets.begin(); it != m_tickets.end();) {
        if (it->second.validUntil <= now)
            it = m_tickets.erase(it);
        else
            ++it;
    }
    m_tickets[key] = ticket;
    // A member holds a few tickets at a time: asking again and again lets the oldest lapse.
    std::deque<std::string>& mine = m_ticketsOf[{ticket.roomId, ticket.uid}];
    mine.erase(std::remove_if(mine.begin(), mine.end(), [this](const std::string& k) { return !m_tickets.count(k); }),
               mine.end());
    while (mine.size() >= kTicketsPerMember) {
        m_tickets.erase(mine.front());
        mine.pop_front();
    }
    mine.push_back(key);
    return makeRoomConnectionString(m_host, m_port, key);
}

bool RoomHost::isClosed(uint32_t roomId) const
{
    std::lock_guard<std::mutex> lock(m_ticketMutex);
    return m_closedRooms.count(roomId) > 0;
}

namespace {

// The ended rooms, one number a line; a file far bigger than any list was not written here.
constexpr size_t kMaxClosedRoomsFile = 1 << 20;

bool parseClosedRooms(const std::string& text, std::set<uint32_t>* rooms)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        if (line.size() > 10 || line.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long id = std::stoull(line);
        if (id == 0 || id > UINT32_MAX)
            return false;
        rooms->insert(uint32_t(id));
    }
    return true;
}

bool writeClosedRooms(const std::string& file, const std::set<uint32_t>& rooms, std::string* notKept)
{
    std::string text;
    for (uint32_t id : rooms)
        text += std::to_string(id) + '\n';
    KeptFile::Failure failure;
    if (KeptFile::write(file, text, &failure))
        return true;
    if (notKept)
        *notKept = KeptFile::reasonFor(failure);
    return false;
}

} // namespace

bool RoomHost::keepClosedRoomsIn(const std::string& file, std::string* warning, std::string* error)
{
    std::set<uint32_t> kept;
    std::string text;
    KeptFile::Failure failure;
    const KeptFile::Read read = KeptFile::read(file, kMaxClosedRoomsFile, &text, &failure);
    if (read != KeptFile::Read::Missing && (read == KeptFile::Read::Unreadable || !parseClosedRooms(text, &kept))) {
        kept.clear();
        const std::string why = read == KeptFile::Read::Unreadable ? failure.what : "no list of rooms";
        const std::string aside = KeptFile::moveAside(file, why);
        if (aside.empty()) {
            if (error)
                *error = "ended classes in " + file + " cannot be read (" + why + ") nor moved aside";
            return false;
        }
        if (warning)
            *warning = "ended classes in " + file + " not read (" + why + "); kept aside as " + aside;
    }
    std::lock_guard<std::mutex> lock(m_ticketMutex);
    m_closedRoomsFile = file;
    m_closedRooms.insert(kept.begin(), kept.end());
    return true;
}

size_t RoomHost::ticketCount() const
{
    std::lock_guard<std::mutex> lock(m_ticketMutex);
    return m_tickets.size();
}

bool RoomHost::takeTicket(const std::string& key, RoomTicket* out)
{
    std::lock_guard<std::mutex> lock(m_ticketMutex);
    auto it = m_tickets.find(key);
    if (it == m_tickets.end())
        return false;
    if (it->second.validUntil <= std::chrono::system_clock::now()) {
        m_tickets.erase(it);
        return false;
    }
    *out = it->second;
    return true;
}

bool RoomHost::signInHolds(const RoomTicket& ticket) const
{
    if (ticket.signIn.empty())
        return true;
    return m_signInCheck && m_signInCheck(ticket.uid, ticket.signIn);
}

void RoomHost::endSignIn(const std::string& signIn)
{
    if (signIn.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_ticketMutex);
        for (auto it = m_tickets.begin(); it != m_tickets.end();) {
            if (it->second.signIn == signIn)
                it = m_tickets.erase(it);
            else
                ++it;
        }
    }
    post([this, signIn] {
        for (auto& entry : m_sessions) {
            Session& s = *entry.second;
            // Closed rather than held: the member cannot take its place up again.
            if (s.state != Session::State::AwaitHello && s.ticket.signIn == signIn)
                closeSession(s, "its sign-in ended");
        }
    });
}

void RoomHost::revokeTickets(uint32_t roomId, uint32_t uid)
{
    std::lock_guard<std::mutex> lock(m_ticketMutex);
    for (auto it = m_tickets.begin(); it != m_tickets.end();) {
        if (it->second.roomId == roomId && (uid == 0 || it->second.uid == uid))
            it = m_tickets.erase(it);
        else
            ++it;
    }
}

void RoomHost::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        m_tasks.push_back(std::move(task));
    }
    m_waker.wake();
}

void RoomHost::setRoomHooks(RoomHook opened, RoomHook closed)
{
    m_roomOpened = std::move(opened);
    m_roomClosed = std::move(closed);
}

std::shared_ptr<RoomAuthority> RoomHost::room(uint32_t roomId, int stageSeatCount)
{
    auto& slot = m_rooms[roomId];
    if (!slot) {
        slot = std::make_shared<RoomAuthority>(roomId);
        slot->setStageSeatCount(stageSeatCount);
        slot->setKeyLimit(m_limits.roomKeyLimit);
        slot->setValueByteLimit(m_limits.roomValueBytes);
        slot->setInkByteLimit(m_limits.roomInkBytes);
        slot->setSyncPortionBytes(syncPortion());
        if (m_roomPreparer) {
            m_preparing.insert(roomId);
            m_roomPreparer(roomId, slot, [this, roomId] { post([this, roomId] { roomReady(roomId); }); });
        } else if (m_roomOpened) {
            m_roomOpened(roomId, slot);
        }
    }
    return slot;
}

template <typename T>
T RoomHost::ask(std::function<T()> question, T none)
{
    if (!m_thread.joinable())
        return none;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    post([promise, question = std::move(question)] { promise->set_value(question()); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return none;
    return answer.get();
}

std::vector<uint32_t> RoomHost::membersOf(uint32_t roomId)
{
    return ask<std::vector<uint32_t>>(
        [this, roomId] {
            std::set<uint32_t> ids;
            for (auto& entry : m_sessions) {
                Session& s = *entry.second;
                if (s.state == Session::State::Joined && s.ticket.roomId == roomId
                    && s.room->isMember(s.ticket.uid, &s))
                    ids.insert(s.ticket.uid);
            }
            return std::vector<uint32_t>(ids.begin(), ids.end());
        },
        {});
}

bool RoomHost::closeRoom(uint32_t roomId, std::string* notKept)
{
    bool kept = true;
    {
        std::lock_guard<std::mutex> lock(m_ticketMutex);
        if (m_closedRooms.insert(roomId).second && !m_closedRoomsFile.empty()
            && !writeClosedRooms(m_closedRoomsFile, m_closedRooms, notKept)) {
            kept = false;
            log("the end of room " + std::to_string(roomId) + " not kept in " + m_closedRoomsFile);
        }
    }
    revokeTickets(roomId, 0);
    ask<bool>(
        [this, roomId] {
            const auto it = m_rooms.find(roomId);
            if (it == m_rooms.end())
                return false;
            it->second->classOver();
            if (m_roomClosed)
                m_roomClosed(roomId, it->second);
            for (auto& entry : m_sessions) {
                if (entry.second->room == it->second)
                    entry.second->closeAfterFlush = true;
            }
            m_rooms.erase(it);
            m_mediaRights.erase(m_mediaRights.lower_bound({roomId, 0}),
                                m_mediaRights.upper_bound({roomId, UINT32_MAX}));
            log("room " + std::to_string(roomId) + " closed");
            return true;
        },
        false);
    return kept;
}

size_t RoomHost::sendServiceMessage(uint32_t roomId, const std::vector<uint32_t>& uids, const std::string& bytes)
{
    return ask<size_t>(
        [this, roomId, uids, bytes] {
            const auto it = m_rooms.find(roomId);
            size_t reached = 0;
            if (it != m_rooms.end()) {
                for (uint32_t uid : std::set<uint32_t>(uids.begin(), uids.end()))
                    reached += it->second->sendServiceMessage(uid, bytes) ? 1 : 0;
            }
            return reached;
        },
        0);
}

RoomHost::Stats RoomHost::stats() const
{
    Stats s;
    s.eventsQueued = m_eventsQueued.load();
    s.inkLimited = m_inkLimited.load();
    s.controlLimited = m_controlLimited.load();
    s.chatLimited = m_chatLimited.load();
    s.publishLimited = m_publishLimited.load();
    s.mediaLimited = m_mediaLimited.load();
    s.kvHeld = m_kvHeld.load();
    s.slowDropped = m_slowDropped.load();
    s.refusedConnections = m_refusedConnections.load();
    s.droppedBeforeHello = m_droppedBeforeHello.load();
    s.heldPlaces = m_heldPlaces.load();
    s.resumes = m_resumes.load();
    s.refusedResumes = m_refusedResumes.load();
    s.sessions = m_sessionCount.load();
    s.awaitingHello = m_awaitingCount.load();
    return s;
}

std::pair<size_t, size_t> RoomHost::heldWrites()
{
    using Held = std::pair<size_t, size_t>;
    return ask<Held>(
        [this] {
            Held held{0, 0};
            for (const auto& entry : m_sessions) {
                held.first += entry.second->heldKv.size();
                held.second += entry.second->heldBytes;
            }
            return held;
        },
        Held{0, 0});
}

// ---------------------------------------------------------------------------
// The host's thread

void RoomHost::run()
{
    std::vector<pollfd> fds;
    std::vector<Session*> polled;
    while (!m_stop.load()) {
        fds.clear();
        polled.clear();
        fds.push_back({m_waker.fd(), POLLIN, 0});
        const bool acceptPaused = Clock::now() < m_acceptPausedUntil;
        fds.push_back({acceptPaused ? -1 : m_listenFd, POLLIN, 0});
        bool timed = acceptPaused;
        for (auto& entry : m_sessions) {
            Session& s = *entry.second;
            short events = s.conn->wantsWrite() ? POLLOUT : 0;
            if (s.takesFrames())
                events |= POLLIN;
            fds.push_back({s.conn->fd(), events, 0});
            polled.push_back(&s);
            timed = timed || s.state == Session::State::AwaitHello || !s.heldKv.empty() || s.resting || s.syncing;
        }
        const int rc = ::poll(fds.data(), fds.size(), timed ? kTickMs : std::max(kTickMs, m_limits.heartbeatMs / 2));
        if (rc < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            m_waker.drain();
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(m_taskMutex);
                tasks.swap(m_tasks);
            }
            for (auto& task : tasks)
                task();
        }
        if (fds[1].revents & POLLIN)
            accept();
        for (size_t i = 0; i < polled.size(); ++i) {
            Session& s = *polled[i];
            const short revents = fds[i + 2].revents;
            if (s.state == Session::State::Closing)
                continue;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                readSession(s);
            if (s.state != Session::State::Closing && !s.held && !s.conn->flush())
                connectionEnded(s, "write failed");
        }
        // Settle sessions now that no room's lock is held.
        const Clock::time_point now = Clock::now();
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            Session& s = *it->second;
            if (s.resting && now >= s.restUntil)
                s.resting = false;
            if (s.state == Session::State::Joined && !s.heldKv.empty())
                releaseHeldKv(s);
            // Frames read before the member had to wait are handled once it may go on.
            if (s.state == Session::State::Joined)
                processFrames(s);
            // A held place takes the rest of its sync once its link is back.
            if (s.syncing && s.state == Session::State::Joined && !s.overflowed && !s.held
                && s.conn->queuedBytes() < syncPortion())
                s.syncing = s.room->syncMore(s.ticket.uid, &s);
            if (s.overflowed && s.state != Session::State::Closing) {
                m_slowDropped.fetch_add(1);
                closeSession(s, s.held ? "too much for it while its link was lost ("
                                             + std::to_string(s.resend.bytes()) + " bytes)"
                                       : "too slow, " + std::to_string(s.conn->queuedBytes()) + " bytes waiting");
            }
            if (s.state == Session::State::AwaitHello && now >= s.helloDeadline)
                dropBeforeHello(s, "no hello in time");
            if (s.state == Session::State::Joined)
                keepAlive(s, now);
            if (s.closeAfterFlush && s.state != Session::State::Closing) {
                s.conn->flush();
                if (!s.conn->wantsWrite())
                    closeSession(s, s.kicked ? "kicked" : "done");
            }
            if (s.state == Session::State::Closing) {
                if (s.kicked)
                    revokeTickets(s.ticket.roomId, s.ticket.uid);
                it = m_sessions.erase(it);
                m_sessionCount.store(m_sessions.size());
            } else {
                ++it;
            }
        }
        if (m_noHelloPending > 0 && now - m_noHelloLogged >= kLimitLogEvery)
            flushNoHelloLog();
    }
}

void RoomHost::accept()
{
    for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (Clock::now() - m_acceptFailLogged >= kLimitLogEvery) {
                    log("room port: no descriptor for a new connection (" + std::to_string(m_openSessions) +
                        " held), resting");
                    m_acceptFailLogged = Clock::now();
                }
                m_acceptPausedUntil = Clock::now() + kAcceptPause;
            }
            return;
        }
        // Connections not yet past their hello make room for a new one, oldest first; members
        // already in are never let go for it.
        if ((m_awaitingHello.size() >= m_limits.maxAwaitingHello || m_openSessions >= m_limits.maxConnections)
            && !dropOldestAwaitingHello()) {
            m_refusedConnections.fetch_add(1);
            closeSocket(fd);
            continue;
        }
        const int id = m_nextSessionId++;
        Session& s = *m_sessions.emplace(id, std::make_unique<Session>(*this, id, fd)).first->second;
        ++m_openSessions;
        m_awaitingHello.insert(id);
        m_sessionCount.store(m_sessions.size());
        m_awaitingCount.store(m_awaitingHello.size());
        // A hello sent right behind the connect is taken at once.
        readSession(s);
    }
}

bool RoomHost::dropOldestAwaitingHello()
{
    if (m_awaitingHello.empty())
        return false;
    const auto it = m_sessions.find(*m_awaitingHello.begin());
    if (it == m_sessions.end()) {
        m_awaitingHello.erase(m_awaitingHello.begin());
        return true;
    }
    dropBeforeHello(*it->second, "too many connections before their hello");
    return true;
}

void RoomHost::dropBeforeHello(Session& s, const char* why)
{
    m_droppedBeforeHello.fetch_add(1, std::memory_order_relaxed);
    closeSession(s, why);
}

void RoomHost::noteClosedBeforeHello(const std::string& why)
{
    ++m_noHelloPending;
    m_noHelloWhy = why;
    if (Clock::now() - m_noHelloLogged >= kLimitLogEvery)
        flushNoHelloLog();
}

void RoomHost::flushNoHelloLog()
{
    log("room connections let go before their hello: " + std::to_string(m_noHelloPending) + " since the last line (" +
        m_noHelloWhy + "), " + std::to_string(m_awaitingHello.size()) + " waiting");
    m_noHelloPending = 0;
    m_noHelloLogged = Clock::now();
}

void RoomHost::processFrames(Session& s)
{
    RoomFrame frame;
    while (s.takesFrames()) {
        if (s.waiting) {
            RoomRequest request = std::move(*s.waiting);
            s.waiting.reset();
            handleRequest(s, request);
            continue;
        }
        if (s.waitingSignal) {
            RoomFrame signal = std::move(*s.waitingSignal);
            s.waitingSignal.reset();
            handleMediaSignal(s, signal);
            continue;
        }
        if (!s.conn->nextFrame(&frame))
            break;
        handleFrame(s, frame);
    }
}

void RoomHost::readSession(Session& s)
{
    if (s.held)
        return;
    s.lastHeard = Clock::now();
    FrameConnection* conn = s.conn.get();
    const FrameConnection::ReadResult read = conn->readAvailable(m_limits.readBudget);
    processFrames(s);
    // A resume hands this connection to the place it takes up: what is left of it is theirs.
    if (s.state == Session::State::Closing || conn != s.conn.get())
        return;
    if (read == FrameConnection::ReadResult::Broken)
        closeSession(s, "bad frame: " + s.conn->decodeError());
    else if (read == FrameConnection::ReadResult::Closed)
        connectionEnded(s, "connection closed");
}

void RoomHost::connectionEnded(Session& s, const std::string& why)
{
    // A member closes its connection when it is done (or its process is); but one that took its
    // place up and was not heard on it since may have given that try up for a later one.
    if (s.resumedQuiet)
        holdPlace(s, why + " before a word on it after the resume");
    else
        closeSession(s, why);
}

void RoomHost::holdPlace(Session& s, const std::string& why)
{
    // Only for a member in the room, not on its way out, whose link can be taken up whole.
    const bool holdable = m_limits.resumeGraceMs > 0 && s.state == Session::State::Joined && !s.held && !s.kicked
        && !s.closeAfterFlush && !s.overflowed && !s.linkToken.empty() && !s.resend.lostAny() && s.room
        && s.room->isMember(s.ticket.uid, &s);
    if (!holdable) {
        closeSession(s, why);
        return;
    }
    s.held = true;
    s.heldUntil = Clock::now() + std::chrono::milliseconds(m_limits.resumeGraceMs);
    // The connection goes; the place, the room's events for it and its requests taken stay.
    s.conn = std::make_unique<FrameConnection>(-1, RoomFrameDirection::ToService, m_limits.maxQueuedBytes);
    m_heldPlaces.fetch_add(1, std::memory_order_relaxed);
    log("room connection " + std::to_string(s.id) + " lost (uid " + std::to_string(s.ticket.uid) + "): " + why +
        "; its place is held for " + std::to_string(m_limits.resumeGraceMs) + " ms");
}

void RoomHost::handleFrame(Session& s, const RoomFrame& frame)
{
    if (s.state == Session::State::AwaitHello) {
        if (frame.kind == RoomFrameKind::Resume)
            handleResume(s, frame);
        else
            handleHello(s, frame);
        return;
    }
    s.resumedQuiet = false;
    if (frame.kind == RoomFrameKind::OldPicture) {
        refuseOldPicture(s);
        return;
    }
    if (frame.kind == RoomFrameKind::MediaSignal) {
        handleMediaSignal(s, frame);
        return;
    }
    uint32_t beat = 0;
    if (decodeHeartbeat(frame, &beat)) {
        s.beating = true; // its arrival was all it had to say
        return;
    }
    uint32_t taken = 0;
    if (decodeAck(frame, &taken)) {
        // Never more than it was sent, never fewer than it said before.
        if (!s.resend.acknowledge(taken))
            closeSession(s, "acknowledges " + std::to_string(taken) + " events of " + std::to_string(s.resend.sent()) +
                                " sent, " + std::to_string(s.resend.acknowledged()) + " acknowledged before");
        return;
    }
    RoomRequest request;
    if (!decodeRequest(frame, &request)) {
        closeSession(s, "malformed or unexpected frame of kind " + std::to_string(int(frame.kind)));
        return;
    }
    if (isReliableFrame(RoomFrameDirection::ToService, request.kind)) {
        ++s.takenRequests;
        if (s.takenRequests - s.toldTaken >= kAckEveryFrames)
            s.acknowledgeTaken();
    }
    handleRequest(s, request);
}

void RoomHost::handleMediaSignal(Session& s, const RoomFrame& frame)
{
    // Over its rate a request waits, and with it everything after it from this member.
    if (!s.buckets[kMedia].take()) {
        noteLimited(s, kMedia, &m_mediaLimited);
        s.waitingSignal = frame;
        return;
    }
    // Only a member in the room signals, under its own uid and room.
    if (!m_mediaSignalHook || !s.room || !s.room->isMember(s.ticket.uid, &s)) {
        // Told at most once a second per member.
        LogGate& gate = s.refusalLogs[int(RoomFrameKind::MediaSignal) % kRequestKinds];
        ++gate.pending;
        const Clock::time_point now = Clock::now();
        if (now - gate.last >= kLimitLogEvery) {
            log("media signalling of uid " + std::to_string(s.ticket.uid) + " dropped: not in a room with media (" +
                std::to_string(gate.pending) + " requests)");
            gate.last = now;
            gate.pending = 0;
        }
        return;
    }
    m_mediaSignalHook(s.ticket.roomId, s.ticket.uid, frame.payload);
}

void RoomHost::sendMediaEvent(uint32_t roomId, uint32_t uid, const std::string& json)
{
    if (json.size() > kMaxMediaSignalEventBytes)
        return;
    post([this, roomId, uid, json] {
        std::string frame(5, '\0');
        const uint32_t length = uint32_t(json.size() + 1);
        frame[0] = char(length >> 24);
        frame[1] = char(length >> 16);
        frame[2] = char(length >> 8);
        frame[3] = char(length);
        frame[4] = char(RoomFrameKind::MediaSignalEvent);
        frame += json;
        for (auto& entry : m_sessions) {
            Session& s = *entry.second;
            if (s.state == Session::State::Joined && s.ticket.roomId == roomId && s.ticket.uid == uid
                && !s.closeAfterFlush && !s.held && s.room->isMember(uid, &s) && !s.conn->queue(frame))
                s.overflowed = true;
        }
    });
}

void RoomHost::sendServiceMessageLater(uint32_t roomId, uint32_t uid, const std::string& bytes)
{
    post([this, roomId, uid, bytes] {
        const auto it = m_rooms.find(roomId);
        if (it != m_rooms.end())
            it->second->sendServiceMessage(uid, bytes);
    });
}

void RoomHost::refuseOldPicture(Session& s)
{
    // Read past unkept by the decoder; the member's other frames go on as ever.
    LogGate& gate = s.oldPictureLog;
    ++gate.pending;
    const Clock::time_point now = Clock::now();
    if (now - gate.last < kLimitLogEvery)
        return;
    log("member " + std::to_string(s.ticket.uid) + " sent " + std::to_string(gate.pending) +
        " picture pieces over the room connection, refused: pictures go only through media");
    gate.last = now;
    gate.pending = 0;
}

void RoomHost::handleHello(Session& s, const RoomFrame& frame)
{
    HelloRequest hello;
    if (!decodeHello(frame, &hello)) {
        m_refusedConnections.fetch_add(1);
        closeSession(s, "first frame is no hello");
        return;
    }
    HelloAnswer answer;
    RoomTicket ticket;
    if (hello.version < kRoomProtocolVersion) {
        answer.result = RESULT_CONNECT_VERSION_TOO_LOW;
    } else if (hello.version > kRoomProtocolVersion) {
        answer.result = RESULT_CONNECT_VERSION_TOO_HIGH;
    } else if (!takeTicket(hello.ticket, &ticket) || ticket.roomId != hello.roomId || ticket.uid != hello.uid
               || isClosed(ticket.roomId) || !signInHolds(ticket)) {
        answer.result = RESULT_CONNECT_INVALID;
    }
    if (answer.result == RESULT_OK) {
        s.ticket = ticket;
        replaceSilentConnection(s);
    }
    if (answer.result != RESULT_OK) {
        m_refusedConnections.fetch_add(1);
        log("room hello refused: result " + std::to_string(answer.result) + ", room " +
            std::to_string(hello.roomId) + ", uid " + std::to_string(hello.uid) + ", ticket length " +
            std::to_string(hello.ticket.size()));
        s.conn->queue(encodeHelloAnswer(answer));
        s.closeAfterFlush = true;
        return;
    }
    s.ticket = ticket;
    s.room = room(ticket.roomId, ticket.stageSeatCount);
    m_awaitingHello.erase(s.id);
    m_awaitingCount.store(m_awaitingHello.size());
    if (m_preparing.count(ticket.roomId)) {
        s.state = Session::State::Waiting;
        log("member " + std::to_string(ticket.uid) + " waits for room " + std::to_string(ticket.roomId) + " to open");
        return;
    }
    admit(s);
}

void RoomHost::admit(Session& s)
{
    const RoomTicket& ticket = s.ticket;
    HelloAnswer answer;
    s.room->setIdentity(ticket.uid, ticket.identity);
    answer.stageSeatCount = s.room->stageSeatCount();
    answer.nickName = ticket.nickName;
    answer.groupId = ticket.groupId;
    answer.groupName = ticket.groupName;
    // The link's name for taking it up again, while the service holds places at all.
    if (m_limits.resumeGraceMs > 0) {
        s.linkToken = randomHex(kLinkTokenLength / 2);
        answer.linkToken = s.linkToken;
        answer.graceMs = uint32_t(m_limits.resumeGraceMs);
    }
    s.conn->queue(encodeHelloAnswer(answer));
    s.state = Session::State::Joined;
    UserInfo user;
    user.uid = ticket.uid;
    user.nick_name = ticket.nickName;
    user.group_id = ticket.groupId;
    user.group_name = ticket.groupId ? ticket.groupName : std::string();
    log("member " + std::to_string(ticket.uid) + " enters room " + std::to_string(ticket.roomId));
    s.syncing = true;
    s.room->join(user, &s);
    reportMediaRight(ticket.roomId, s.room, ticket.uid);
}

void RoomHost::roomReady(uint32_t roomId)
{
    m_preparing.erase(roomId);
    const auto open = m_rooms.find(roomId);
    for (auto& entry : m_sessions) {
        Session& s = *entry.second;
        if (s.state != Session::State::Waiting || s.ticket.roomId != roomId)
            continue;
        // Ended while it was prepared: nobody comes in.
        if (open == m_rooms.end() || open->second != s.room || isClosed(roomId)) {
            HelloAnswer refused;
            refused.result = RESULT_CONNECT_INVALID;
            s.conn->queue(encodeHelloAnswer(refused));
            s.closeAfterFlush = true;
            continue;
        }
        s.lastHeard = Clock::now();
        admit(s);
    }
}

bool RoomHost::replaceSilentConnection(const Session& newcomer)
{
    const Clock::time_point now = Clock::now();
    for (auto& entry : m_sessions) {
        Session& old = *entry.second;
        if (&old == &newcomer || old.state != Session::State::Joined || old.ticket.roomId != newcomer.ticket.roomId
            || old.ticket.uid != newcomer.ticket.uid)
            continue;
        // A held place gives way to the member entering anew at once.
        if (old.held) {
            closeSession(old, "its held place given up for a new entry of the member");
            return true;
        }
        const auto silentMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - old.lastHeard).count();
        if (!old.beating || silentMs < m_limits.replaceSilentMs || !old.takesFrames())
            return false;
        closeSession(old, "replaced by a new connection of the member after " + std::to_string(silentMs) +
                              " ms without a word");
        return true;
    }
    return true;
}

void RoomHost::handleResume(Session& s, const RoomFrame& frame)
{
    ResumeRequest resume;
    if (!decodeResume(frame, &resume)) {
        m_refusedConnections.fetch_add(1);
        closeSession(s, "first frame is no hello");
        return;
    }
    ResumeAnswer answer;
    RoomTicket ticket;
    Session* place = nullptr;
    if (resume.version < kRoomProtocolVersion) {
        answer.result = RESULT_CONNECT_VERSION_TOO_LOW;
    } else if (resume.version > kRoomProtocolVersion) {
        answer.result = RESULT_CONNECT_VERSION_TOO_HIGH;
    } else if (!takeTicket(resume.ticket, &ticket) || ticket.roomId != resume.roomId || ticket.uid != resume.uid
               || isClosed(ticket.roomId) || !signInHolds(ticket)) {
        // The same proof as an entry: a ticket of this member for this room, of a sign-in that holds.
        answer.result = RESULT_CONNECT_INVALID;
    } else if (!(place = placeOfLink(ticket.roomId, ticket.uid, resume.linkToken))) {
        // No place of this member's link: another member's, let go, or never held.
        answer.result = RESULT_ROOM_STATE_ERROR;
    } else if (!place->resend.canResumeAfter(resume.taken)) {
        // More than it was sent, fewer than it acknowledged, or what is no longer held.
        answer.result = RESULT_INVALID_PARAM;
    } else if (resume.attempt <= place->resumeAttempt
               || (!place->held && !place->resumedQuiet
                   && Clock::now() - place->lastHeard < std::chrono::milliseconds(m_limits.replaceSilentMs))) {
        // A try the network held back behind a later one; or the place's connection still
        // speaks (one direction of it lost): the member tries again once it is silent.
        answer.result = RESULT_REPEAT_CONNECT;
    }
    if (answer.result != RESULT_OK) {
        m_refusedConnections.fetch_add(1);
        m_refusedResumes.fetch_add(1, std::memory_order_relaxed);
        log("room resume refused: result " + std::to_string(answer.result) + ", room " + std::to_string(resume.roomId) +
            ", uid " + std::to_string(resume.uid) + ", events taken " + std::to_string(resume.taken) +
            (place ? " of " + std::to_string(place->resend.sent()) + " sent, " +
                         std::to_string(place->resend.acknowledged()) + " acknowledged"
                   : std::string()));
        s.conn->queue(encodeResumeAnswer(answer));
        s.closeAfterFlush = true;
        return;
    }
    // The place takes this connection (and what was read of it after the resume); the one it
    // had, lost or not, goes with the newcomer.
    Session& p = *place;
    const bool wasHeld = p.held;
    p.resend.acknowledge(resume.taken);
    std::swap(p.conn, s.conn);
    p.held = false;
    p.resumedQuiet = true;
    p.resumeAttempt = resume.attempt;
    p.lastHeard = Clock::now();
    p.nextBeat = p.lastHeard;
    answer.taken = p.takenRequests;
    p.toldTaken = p.takenRequests;
    p.conn->queue(encodeResumeAnswer(answer));
    const uint32_t last = p.resend.queueAfter(resume.taken, *p.conn, SIZE_MAX);
    if (last != p.resend.sent())
        p.overflowed = true;
    m_resumes.fetch_add(1, std::memory_order_relaxed);
    log("member " + std::to_string(p.ticket.uid) + " takes up its place in room " + std::to_string(p.ticket.roomId) +
        (wasHeld ? " (held)" : "") + " on connection " + std::to_string(s.id) + ": " +
        std::to_string(last - resume.taken) + " events sent again, " + std::to_string(p.takenRequests) +
        " requests taken");
    closeSession(s, "done");
    // Its media sessions lived on the lost connection: they end, and its library is told again
    // where its media goes.
    if (m_memberHook) {
        tellMediaRight(p.ticket.roomId, p.ticket.uid, MediaRight::Absent);
        reportMediaRight(p.ticket.roomId, p.room, p.ticket.uid);
    }
}

RoomHost::Session* RoomHost::placeOfLink(uint32_t roomId, uint32_t uid, const std::string& token)
{
    if (!isLinkToken(token))
        return nullptr;
    for (auto& entry : m_sessions) {
        Session& s = *entry.second;
        if (s.state == Session::State::Joined && s.ticket.roomId == roomId && s.ticket.uid == uid && !s.closeAfterFlush
            && !s.kicked && !s.overflowed && sameSecret(s.linkToken, token) && s.room && s.room->isMember(uid, &s))
            return &s;
    }
    return nullptr;
}

bool RoomHost::keepAlive(Session& s, Clock::time_point now)
{
    if (s.held) {
        if (now < s.heldUntil)
            return true;
        closeSession(s, "its link was not taken up again within " + std::to_string(m_limits.resumeGraceMs) + " ms");
        return false;
    }
    // A member whose frames wait unread (over a rate, writes held) is not asked to speak.
    if (!s.takesFrames())
        s.lastHeard = std::max(s.lastHeard, now - std::chrono::milliseconds(m_limits.replaceSilentMs / 2));
    const auto silentMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.lastHeard).count();
    if (s.beating && silentMs >= m_limits.silentMemberMs) {
        holdPlace(s, "nothing from the member for " + std::to_string(silentMs) + " ms");
        return false;
    }
    if (now >= s.nextBeat) {
        s.nextBeat = now + std::chrono::milliseconds(m_limits.heartbeatMs);
        if (!s.conn->queue(encodeHeartbeat(++s.beats)))
            s.overflowed = true;
        s.acknowledgeTaken();
    }
    return true;
}

void RoomHost::reportMediaRight(uint32_t roomId, const std::shared_ptr<RoomAuthority>& room, uint32_t uid)
{
    if (!m_memberHook || !room)
        return;
    // Only a member in the room has a right to media; one that left is told apart.
    const auto known = m_mediaRights.find(std::make_pair(roomId, uid));
    const bool in = std::any_of(m_sessions.begin(), m_sessions.end(), [&](const auto& entry) {
        Session& s = *entry.second;
        return s.state == Session::State::Joined && s.ticket.roomId == roomId && s.ticket.uid == uid
            && s.room->isMember(uid, &s);
    });
    if (!room->wasKicked(uid) && !in && (known == m_mediaRights.end() || known->second == MediaRight::Absent))
        return;
    tellMediaRight(roomId, uid,
        room->wasKicked(uid)            ? MediaRight::Kicked
            : room->memberMayPublish(uid) ? MediaRight::Publish
                                          : MediaRight::Listen);
}

void RoomHost::tellMediaRight(uint32_t roomId, uint32_t uid, MediaRight right)
{
    if (!m_memberHook)
        return;
    const auto key = std::make_pair(roomId, uid);
    const auto it = m_mediaRights.find(key);
    if (it != m_mediaRights.end() && it->second == right)
        return;
    m_mediaRights[key] = right;
    m_memberHook(roomId, uid, right);
}

void RoomHost::reportAbsent(Session& s)
{
    if (!m_memberHook)
        return;
    const uint32_t uid = s.ticket.uid;
    tellMediaRight(s.ticket.roomId, uid, s.room->wasKicked(uid) ? MediaRight::Kicked : MediaRight::Absent);
}

void RoomHost::flushLimitLog(Session& s, int kind, bool force)
{
    LogGate& gate = s.limitLogs[kind];
    const Clock::time_point now = Clock::now();
    if (gate.pending == 0 || (!force && now - gate.last < kLimitLogEvery))
        return;
    log("member " + std::to_string(s.ticket.uid) + " over its " + kLimitNames[kind] + " rate: " +
        std::to_string(gate.pending) + " records held back");
    gate.last = now;
    gate.pending = 0;
}

void RoomHost::noteLimited(Session& s, int kind, std::atomic<uint64_t>* counter)
{
    counter->fetch_add(1, std::memory_order_relaxed);
    ++s.limitLogs[kind].pending;
    flushLimitLog(s, kind, false);
    // Nothing more of this member is read or handled until the kind has a token again; the
    // caller keeps the request waiting.
    s.resting = true;
    s.restUntil = Clock::now() + std::max<Clock::duration>(s.buckets[kind].untilNextToken(), kShortestRest);
}

void RoomHost::refuse(Session& s, const RoomRequest& request, int result)
{
    RoomRefusal refusal;
    refusal.seq = request.seq;
    refusal.requestKind = static_cast<uint8_t>(request.kind);
    refusal.result = static_cast<uint32_t>(result);
    if (request.kind == RoomFrameKind::KvSet || request.kind == RoomFrameKind::KvDelete) {
        refusal.key = request.key;
        refusal.present = s.room->kvGet(s.ticket.uid, &s, request.key, &refusal.value) == RESULT_OK;
    } else if (request.kind == RoomFrameKind::Graph) {
        // The member drew it already: it takes the record off its own board.
        refusal.value = request.bytes;
    }
    // Counted, and told at most once a second per member and kind.
    LogGate& gate = s.refusalLogs[int(request.kind) % kRequestKinds];
    ++gate.pending;
    const Clock::time_point now = Clock::now();
    if (now - gate.last >= kLimitLogEvery) {
        log("request of member " + std::to_string(s.ticket.uid) + " refused: kind " +
            std::to_string(int(request.kind)) + ", result " + std::to_string(result) +
            (gate.pending > 1 ? ", " + std::to_string(gate.pending) + " refused since the last line" : ""));
        gate.last = now;
        gate.pending = 0;
    }
    s.queueReliable(encodeRefusal(refusal));
}

void RoomHost::applyKv(Session& s, uint32_t seq, uint32_t key, const std::string* value)
{
    RoomRequest request;
    request.kind = value ? RoomFrameKind::KvSet : RoomFrameKind::KvDelete;
    request.seq = seq;
    request.key = key;
    const int rc = value ? s.room->kvSet(s.ticket.uid, &s, key, *value) : s.room->kvDelete(s.ticket.uid, &s, key);
    if (rc != RESULT_OK)
        refuse(s, request, rc);
    else if (value && m_kvHook)
        m_kvHook(s.ticket.roomId, s.ticket.uid, key, *value);
}

void RoomHost::releaseHeldKv(Session& s)
{
    while (!s.heldKv.empty() && s.buckets[kKv].take()) {
        auto it = s.heldKv.begin();
        const uint32_t key = it->first;
        const uint32_t seq = it->second.first;
        const std::optional<std::string> value = std::move(it->second.second);
        s.heldBytes -= value ? value->size() : 0;
        s.heldKv.erase(it);
        applyKv(s, seq, key, value ? &*value : nullptr);
    }
}

void RoomHost::handleRequest(Session& s, const RoomRequest& q)
{
    const uint32_t uid = s.ticket.uid;
    int rc = RESULT_OK;
    switch (q.kind) {
    case RoomFrameKind::Leave: {
        const bool member = s.room->isMember(uid, &s);
        s.room->leave(uid, &s);
        s.closeAfterFlush = true;
        if (member)
            reportAbsent(s);
        return;
    }
    case RoomFrameKind::KvSet:
    case RoomFrameKind::KvDelete: {
        // Never dropped: over the rate the write waits (the latest value per key) and the
        // member's further frames stay unread until the next token.
        const bool set = q.kind == RoomFrameKind::KvSet;
        if (s.heldKv.empty() && s.buckets[kKv].take()) {
            applyKv(s, q.seq, q.key, set ? &q.bytes : nullptr);
        } else {
            if (s.heldKv.empty())
                m_kvHeld.fetch_add(1, std::memory_order_relaxed);
            auto& slot = s.heldKv[q.key];
            s.heldBytes -= slot.second ? slot.second->size() : 0;
            slot = {q.seq, set ? std::optional<std::string>(q.bytes) : std::nullopt};
            s.heldBytes += set ? q.bytes.size() : 0;
            s.resting = true;
            s.restUntil = Clock::now() + std::max<Clock::duration>(s.buckets[kKv].untilNextToken(), kShortestRest);
        }
        return;
    }
    case RoomFrameKind::UserControl:
    case RoomFrameKind::Ctrl:
    case RoomFrameKind::Chat:
    case RoomFrameKind::Graph:
    case RoomFrameKind::AtomicIds:
    case RoomFrameKind::Publish: {
        // Over its kind's rate a request waits, and with it everything after it from this member.
        const LimitKind kind = q.kind == RoomFrameKind::Chat      ? kChat
                             : q.kind == RoomFrameKind::Graph     ? kInk
                             : q.kind == RoomFrameKind::AtomicIds ? kIds
                             : q.kind == RoomFrameKind::Publish   ? kPublish
                                                                  : kControl;
        if (!s.buckets[kind].take()) {
            std::atomic<uint64_t>* counter = kind == kChat ? &m_chatLimited
                                           : kind == kInk  ? &m_inkLimited
                                           : kind == kPublish ? &m_publishLimited
                                                              : &m_controlLimited;
            noteLimited(s, kind, counter);
            s.waiting = q;
            return;
        }
        switch (q.kind) {
        case RoomFrameKind::UserControl: rc = s.room->userControl(uid, &s, q.op, q.uid, q.mask); break;
        case RoomFrameKind::Ctrl: rc = s.room->sendCtrl(uid, &s, q.uid, q.priv, q.bytes); break;
        case RoomFrameKind::Chat: rc = s.room->sendChat(uid, &s, q.uid, q.priv, q.bytes, q.group); break;
        case RoomFrameKind::Graph: rc = s.room->sendGraph(uid, &s, q.flag, q.bytes); break;
        case RoomFrameKind::AtomicIds: rc = s.room->requestAtomicIds(uid, &s, q.type, q.count); break;
        default: rc = s.room->setPublishing(uid, &s, q.type, q.flag); break;
        }
        break;
    }
    default:
        closeSession(s, "unexpected request kind " + std::to_string(int(q.kind)));
        return;
    }
    if (rc != RESULT_OK)
        refuse(s, q, rc);
    else if (q.kind == RoomFrameKind::UserControl
             && (q.op == USER_CONTROL_SET_STATE || q.op == USER_CONTROL_CLEAR_STATE))
        reportMediaRight(s.ticket.roomId, s.room, q.uid);
}

void RoomHost::closeSession(Session& s, const std::string& why)
{
    if (s.state == Session::State::Closing)
        return;
    --m_openSessions;
    m_awaitingHello.erase(s.id);
    m_awaitingCount.store(m_awaitingHello.size());
    const bool wasJoined = s.state == Session::State::Joined;
    for (int kind = 0; kind < kLimitKinds; ++kind)
        flushLimitLog(s, kind, true);
    for (int kind = 0; kind < kRequestKinds; ++kind) {
        if (s.refusalLogs[kind].pending > 0)
            log("request of member " + std::to_string(s.ticket.uid) + " refused: kind " + std::to_string(kind) + ", " +
                std::to_string(s.refusalLogs[kind].pending) + " more since the last line");
    }
    s.state = Session::State::Closing;
    // A lost member leaves the room; the room goes on with the others. A member whose
    // connection was taken over by a newer one stays in.
    if (wasJoined && s.room && s.room->isMember(s.ticket.uid, &s)) {
        s.room->dropMember(s.ticket.uid);
        reportAbsent(s);
    }
    if (wasJoined)
        log("room connection " + std::to_string(s.id) + " closed (uid " + std::to_string(s.ticket.uid) + "): " + why);
    else if (why != "done")
        noteClosedBeforeHello(why);
    s.conn->close();
}

} // namespace LocalService
