/*
 * Keeps one member's room session over a framed TCP connection. Callers' requests are numbered
 * into an outbox, and a library thread writes them, reads the service's frames, applies events to
 * a local mirror and passes them to the sink; reads are answered from that mirror without a round
 * trip. The thread enters with a hello and, when the link is lost, takes it up again with a token
 * and resends what was not acknowledged. m_mutex guards phase, sink and mirror, m_queueMutex
 * guards the queues; where both are needed m_mutex is taken first, and the sink is called with
 * neither held.
 */
#include "sdk/orvix/networkroomtransport.h"

#include "sdk/orvix/roomauthority.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <set>

namespace OrvixSdk {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds how long a stop keeps writing to a slow service, and with it how long disconnect() waits
// in the join.
constexpr int kLeaveFlushMs = 500;

// Milliseconds left in the form poll() takes. A passed deadline must come out as 0, since a
// negative timeout would make poll() wait forever. Fractions are cut off, so 0.6 ms left already
// counts as reached.
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// The heartbeat of an entered connection: when the next beat is due, and whether the
// service has been silent too long.
class KeepAlive {
public:
    // At least 1 ms each: with a silence of 0 silent() would hold at once and drop every
    // connection, and with a beat of 0 one would be due on every pass.
    KeepAlive(int beatMs, int silenceMs)
        : m_beat(std::max(1, beatMs))
        , m_silence(std::max(1, silenceMs))
    {
    }
    // The first beat is due at once, and silence is counted from the service's answer, not from
    // the time the object was made.
    void start()
    {
        m_lastHeard = Clock::now();
        m_nextBeat = m_lastHeard;
    }
    void heard() { m_lastHeard = Clock::now(); }
    bool silent() const { return Clock::now() - m_lastHeard >= m_silence; }
    long long silentMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastHeard).count();
    }
    bool beatDue() const { return Clock::now() >= m_nextBeat; }
    // The count of the beat going out now.
    uint32_t nextBeat()
    {
        // Counted from now and not from the missed due time, so a thread that was held up sends
        // one beat, not a burst of overdue ones.
        m_nextBeat = Clock::now() + m_beat;
        return ++m_count;
    }
    // The sooner of the two deadlines, so one poll timeout serves both the next beat and the
    // silence check.
    int msUntilDue() const { return std::min(msUntil(m_nextBeat), msUntil(m_lastHeard + m_silence)); }

private:
    const std::chrono::milliseconds m_beat;
    const std::chrono::milliseconds m_silence;
    Clock::time_point m_lastHeard;
    Clock::time_point m_nextBeat;
    uint32_t m_count = 0;
};

} // namespace

NetworkRoomTransport::NetworkRoomTransport()
    : NetworkRoomTransport(Options())
{
}

NetworkRoomTransport::NetworkRoomTransport(const Options& options)
    : m_options(options)
{
}

NetworkRoomTransport::~NetworkRoomTransport()
{
    // The thread works on this object's members, so it has to be joined before they are destroyed.
    disconnect();
}

// m_logger is assigned without a lock and read by the library thread, so set it before connect().
// Some messages are logged with m_queueMutex held: a logger that sends a request would deadlock.
void NetworkRoomTransport::setLogger(Logger logger)
{
    m_logger = std::move(logger);
}

void NetworkRoomTransport::log(int level, const std::string& text) const
{
    if (m_logger)
        m_logger(level, "room transport: " + text);
}

// Sleeps up to ms and returns true as soon as a stop is asked for. The predicate covers a stop set
// before the wait began as well as spurious wake-ups.
bool NetworkRoomTransport::waitStopFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

// The condition ends a pause between tries and the waker ends a poll, so the thread sees m_stop
// wherever it waits. Don't call this with m_mutex held, which the thread may need before it can
// end, nor from the thread itself, which cannot join itself.
void NetworkRoomTransport::stopThread()
{
    if (!m_thread.joinable())
        return;
    {
        // Under the lock the flag cannot change between waitStopFor's check and its sleep;
        // otherwise the notification could be missed and the join would last the whole pause.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop.store(true);
    }
    m_stopCondition.notify_all();
    m_waker.wake();
    m_thread.join();
    // Cleared only after the join: the old thread must still see it, and the next one must not.
    m_stop.store(false);
}

// RESULT_OK means only that the thread was started; whether the member got in reaches the sink
// later as a Connect event. The sink must stay alive until disconnect() has returned.
int NetworkRoomTransport::connect(const RoomParam& param, IRoomSink* sink)
{
    if (param.uid == 0 || param.room_id == 0 || sink == nullptr)
        return RESULT_INVALID_PARAM;
    RoomEndpoint endpoint;
    if (!parseRoomConnectionString(param.connection_string, &endpoint)) {
        // Only the length is logged, because the string carries the ticket.
        log(LOG_WARNING, "connection string refused, length " + std::to_string(param.connection_string.size()));
        return RESULT_INVALID_PARAM;
    }
    if (!isLoopbackHost(endpoint.host)) {
        // Tickets never travel in clear beyond this machine.
        log(LOG_WARNING, "plain connection refused for a host other than loopback: " + endpoint.host);
        return RESULT_INVALID_PARAM;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Idle and Ended both let a new session start; after Ended the old thread may still be
        // waiting to be joined.
        if (m_phase == Phase::Connecting || m_phase == Phase::Entered)
            return RESULT_REPEAT_CONNECT;
    }
    stopThread(); // a session that ended by itself
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_phase = Phase::Connecting;
        m_sink = sink;
        m_roomId = param.room_id;
        m_uid = param.uid;
        m_courseId = param.course_id;
        // Nothing of the former room may show through: members, values and the record of own
        // writes all start empty.
        m_mirror = Mirror();
        m_kicked = false;
        m_over = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // A new outbox starts the numbering over, so m_written and the chats kept by number have
        // to be reset together with it.
        m_outbox = ResendBuffer(m_options.maxQueuedBytes);
        m_chats.clear();
        m_written = 0;
        m_plain.clear();
        m_plainBytes = 0;
        m_stats = LinkStats();
    }
    // stopThread() may have woken a thread that had already stopped polling; the leftover wake-up
    // would end the new thread's first poll for nothing.
    m_waker.drain();
    // std::thread copies its arguments, so the caller's param and the local endpoint may go away
    // while the thread runs.
    m_thread = std::thread(&NetworkRoomTransport::run, this, param, endpoint.host, endpoint.port, endpoint.ticket);
    return RESULT_OK;
}

// The result only tells whether the member was in the room. The thread is joined and the state
// cleared in any case, so calling it twice, or after a failed entry, does no harm.
int NetworkRoomTransport::disconnect()
{
    int rc = RESULT_ROOM_STATE_ERROR;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_phase == Phase::Entered)
            rc = RESULT_OK;
    }
    stopThread();
    // Taken after the join, as the ending thread itself needs m_mutex. No event is being delivered
    // any more, so the sink can be dropped.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phase = Phase::Idle;
    m_sink = nullptr;
    m_mirror = Mirror();
    return rc;
}

bool NetworkRoomTransport::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_phase == Phase::Entered;
}

uint32_t NetworkRoomTransport::roomId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An ended session still answers with its ids; they read as 0 only once disconnect() has set
    // Idle.
    return m_phase == Phase::Idle ? 0 : m_roomId;
}

uint32_t NetworkRoomTransport::uid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_phase == Phase::Idle ? 0 : m_uid;
}

std::string NetworkRoomTransport::courseId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_phase == Phase::Idle ? std::string() : m_courseId;
}

// ---------------------------------------------------------------------------
// The library thread

void NetworkRoomTransport::deliver(const RoomEvent& event)
{
    // The sink is copied out and called without the lock, so from inside an event it may send
    // requests or read the mirror. It must not call disconnect() there, since the thread would be
    // joining itself.
    IRoomSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_sink;
    }
    // Once a stop is asked for, events still being processed are dropped.
    if (sink && !m_stop.load())
        sink->deliver(event);
}

// Ends the session and reports it at most once. From Connecting the sink gets a Connect event with
// connectResult; from Entered it gets the unsent chats and then Disconnect, and connectResult goes
// unused. If the phase was already Ended, as after a refused entry or a kickout, the sink has had
// its event and hears nothing more.
void NetworkRoomTransport::finish(uint32_t connectResult)
{
    Phase before;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        before = m_phase;
        m_phase = Phase::Ended;
    }
    // The caller asked for this end, so no event reports it.
    if (m_stop.load())
        return;
    if (before == Phase::Connecting) {
        deliver(RoomEvent::make(RoomEventKind::Connect, connectResult));
    } else if (before == Phase::Entered && !m_kicked) {
        // The chats the room never took go nowhere now: the member hears so before the loss.
        std::deque<WaitingChat> unsent;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // Chats already acknowledged go first, so that none the room took is reported as
            // unsent. The rest are swapped out so they can be delivered without the queue lock,
            // which a sink sending a request would need.
            forgetTakenChatsLocked();
            unsent.swap(m_chats);
        }
        if (!unsent.empty())
            log(LOG_WARNING, std::to_string(unsent.size()) + " chats were never taken by the room");
        for (const WaitingChat& chat : unsent) {
            RoomEvent ev = RoomEvent::make(RoomEventKind::ChatUnsent, chat.request.uid, 0, chat.request.priv,
                                           chat.request.group);
            ev.bytes = chat.request.bytes;
            deliver(ev);
        }
        deliver(RoomEvent::make(RoomEventKind::Disconnect));
    }
}

// Needs m_queueMutex. send() appends chats in rising number, so looking at the front is enough: of
// 4, 7 and 9 with 7 acknowledged, only 9 stays.
void NetworkRoomTransport::forgetTakenChatsLocked()
{
    while (!m_chats.empty() && m_chats.front().seq <= m_outbox.acknowledged())
        m_chats.pop_front();
}

// The thread's body: connects with a bounded number of attempts, talks on that connection, and
// goes through resume() each time the link is lost. A stop returns without finish(), as
// disconnect() sets the phase itself.
void NetworkRoomTransport::run(RoomParam param, std::string host, uint16_t port, std::string ticket)
{
    Link link;
    link.param = param;
    link.host = host;
    link.port = port;
    link.ticket = std::move(ticket);
    int fd = -1;
    ConnectOutcome outcome = ConnectOutcome::Refused;
    int pause = std::max(1, m_options.firstPauseMs);
    const int attempts = std::max(1, m_options.connectAttempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (m_stop.load())
            return;
        fd = connectTcp(host, port, m_options.connectTimeoutMs, &outcome);
        if (fd >= 0)
            break;
        log(LOG_WARNING, "room service not reachable, attempt " + std::to_string(attempt) + " of " +
                             std::to_string(attempts));
        // No pause follows the last attempt; its failure is reported straight away.
        if (attempt < attempts && waitStopFor(pause))
            return;
        // The pause doubles: a first pause of 500 with 4 attempts waits 500, 1000 and 2000 ms.
        pause *= 2;
    }
    if (fd < 0) {
        // The last attempt alone decides which of the two errors is reported.
        finish(outcome == ConnectOutcome::TimedOut ? RESULT_CONNECT_TIMEOUT : RESULT_CONNECT_NET_ERROR);
        return;
    }
    Outcome ended = converse(fd, link, false);
    // resume() also returns Lost when a link it had brought back breaks again, so each loss gets a
    // fresh grace period.
    while (ended == Outcome::Lost)
        ended = resume(link);
    link.lost.reset();
    // The media sessions lived on the link: their streams start again on the next one.
    m_mediaChannel->lose("the room connection ended");
}

// Tries to get the member's place back until the service's grace period is over. Failed tries stay
// inside this loop; Lost, Ended and Stopped go back to run(). The phase remains Entered meanwhile,
// so requests made while the link is down are still accepted into the outbox.
NetworkRoomTransport::Outcome NetworkRoomTransport::resume(Link& link)
{
    bool resumable = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_over counts here because ClassOver leaves the phase at Entered: a connection lost
        // after it ends the session instead of being taken up again.
        resumable = m_phase == Phase::Entered && !m_kicked && !m_over;
    }
    if (m_stop.load())
        return Outcome::Stopped;
    if (!resumable) {
        finish(RESULT_CONNECT_NET_ERROR);
        return Outcome::Ended;
    }
    // Both come from the hello's answer; without a token or a grace time there is nothing to ask
    // for.
    if (link.token.empty() || link.graceMs == 0) {
        log(LOG_WARNING, "the room connection was lost and the service holds no place for it");
        finish(RESULT_CONNECT_NET_ERROR);
        return Outcome::Ended;
    }
    // What the lost connection carried of media is gone with it; its streams start again.
    m_mediaChannel->lose("the room connection was lost");
    {
        // Plain frames belonged to the lost connection and must not turn up on the next. The
        // numbered requests in m_outbox stay, to be sent again.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_plain.clear();
        m_plainBytes = 0;
    }
    log(LOG_INFO, "taking the room link up again, for " + std::to_string(link.graceMs) + " ms at most");
    deliver(RoomEvent::make(RoomEventKind::Reconnect, 0));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(link.graceMs);
    // converse() also limits its wait for the answer by this, so a try cannot outlast the grace
    // period.
    link.resumeBy = deadline;
    int tries = 0;
    while (!m_stop.load()) {
        const int left = msUntil(deadline);
        if (left == 0) {
            log(LOG_WARNING, "the room link was not back within " + std::to_string(link.graceMs) + " ms, after " +
                                 std::to_string(tries) + " tries");
            link.lost.reset();
            finish(RESULT_CONNECT_NET_ERROR);
            return Outcome::Ended;
        }
        ++tries;
        ConnectOutcome outcome = ConnectOutcome::Refused;
        const Clock::time_point started = Clock::now();
        // Never longer than the grace left: a limit of 2000 with 700 ms to go becomes 700.
        const int connectMs = std::max(1, std::min(m_options.resumeConnectMs, left));
        const int fd = connectTcp(link.host, link.port, connectMs, &outcome);
        if (fd >= 0) {
            const Outcome outcomeOfTry = converse(fd, link, true);
            // A failed try has reported nothing to the sink and goes on to the pause; every other
            // outcome is settled and is handed up.
            if (outcomeOfTry != Outcome::Failed)
                return outcomeOfTry;
        } else if (outcome == ConnectOutcome::Refused) {
            // Reached, and nobody listens: the service that held the place is gone (a restart
            // holds none), and entering anew is all there is.
            log(LOG_WARNING, "the room service refuses connections, the link is given up");
            link.lost.reset();
            finish(RESULT_CONNECT_NET_ERROR);
            return Outcome::Ended;
        }
        // A connect that fails at once (no route now): the next try waits for the rest of its time.
        const int spent = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        // Keeps the tries evenly spaced however fast they fail. With a connect limit of 2000 and a
        // pause of 500, a try that failed after 300 ms waits 1700 + 500 = 2200, and one that took
        // 2000 waits just 500.
        const int rest = std::max(0, m_options.resumeConnectMs - spent) + std::max(0, m_options.resumePauseMs);
        // Cut at the deadline, so the loop comes round in time to report the link as gone.
        if (waitStopFor(std::min(rest, msUntil(deadline))))
            break;
    }
    return Outcome::Stopped;
}

// Queues a frame that has no number and is not sent again after a loss. The thread writes it once
// the connection has been answered.
bool NetworkRoomTransport::sendPlain(std::string frame, const char* what)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The new frame counts too: with a bound of 1000 and 900 bytes waiting, a frame of 100 fits
    // and one of 101 is refused.
    if (m_plainBytes + frame.size() > m_options.maxQueuedBytes) {
        log(LOG_WARNING, std::string("outbound queue full, ") + what + " refused");
        return false;
    }
    m_plainBytes += frame.size();
    m_plain.push_back(std::move(frame));
    // The thread may be asleep in poll() with nothing to write; without this the frame would wait
    // for the next beat or incoming data.
    m_waker.wake();
    return true;
}

bool NetworkRoomTransport::sendMediaSignal(const std::string& message)
{
    // The frame is its kind and the JSON itself.
    const uint32_t length = uint32_t(message.size() + 1);
    std::string frame;
    frame.reserve(4 + length);
    // The length goes first as four bytes, highest byte first, and counts the kind byte but not
    // itself. A message of 299 bytes has length 300 and is written 00 00 01 2C, then the kind,
    // then the text: 304 bytes in all.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(char((length >> shift) & 0xFF));
    frame.push_back(char(RoomFrameKind::MediaSignal));
    frame += message;
    return sendPlain(std::move(frame), "media request");
}

NetworkRoomTransport::LinkStats NetworkRoomTransport::linkStats() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_stats;
}

// Runs one connection from its first frame to its end. Each pass queues what is due, flushes,
// polls until the next deadline, then reads and handles whole frames. Until the hello or resume is
// answered only that first frame goes out, and the wait is limited by answerDeadline; after that
// the heartbeat sets the pace.
NetworkRoomTransport::Outcome NetworkRoomTransport::converse(int fd, Link& link, bool resuming)
{
    auto conn = std::make_unique<FrameConnection>(fd, RoomFrameDirection::ToMember, m_options.maxQueuedBytes);
    const RoomParam& param = link.param;
    if (resuming) {
        ResumeRequest request;
        request.roomId = param.room_id;
        request.uid = param.uid;
        request.ticket = link.ticket;
        request.linkToken = link.token;
        // Tells the service how many events and refusals arrived here, the counterpart of the
        // count its answer gives for our requests.
        request.taken = link.taken;
        request.attempt = ++link.attempts;
        conn->queue(encodeResume(request));
    } else {
        HelloRequest hello;
        hello.roomId = param.room_id;
        hello.uid = param.uid;
        hello.ticket = link.ticket;
        conn->queue(encodeHello(hello));
        // The log gets the ticket's length and not the ticket.
        log(LOG_INFO, "hello sent, room " + std::to_string(param.room_id) + ", uid " + std::to_string(param.uid) +
                          ", ticket length " + std::to_string(link.ticket.size()));
    }
    bool answered = false;
    // A connection given up before its answer is an entry (or a try to take the link up) that
    // failed; once answered in the room, the link goes on on another.
    const auto lost = [&](uint32_t result, const std::string& why) {
        // No finish() here: the session is still Entered, and resume() decides whether there is
        // time for another try.
        if (resuming && !answered) {
            log(LOG_WARNING, why);
            return Outcome::Failed;
        }
        // A hello may be answered while the Connect event is still to come. The phase is then
        // Connecting, and the loss fails the entry instead of starting a resume.
        if (answered && isConnected()) {
            log(LOG_WARNING, why + ", the link is taken up again");
            // The old connection is kept until the next one is accepted or the link is given up.
            // conn is null from here on, so callers must return this result at once.
            link.lost = std::move(conn);
            return Outcome::Lost;
        }
        log(LOG_WARNING, why);
        finish(result);
        return Outcome::Ended;
    };

    Clock::time_point answerDeadline = Clock::now() + std::chrono::milliseconds(m_options.helloTimeoutMs);
    // A try to take the link up waits no longer than the service holds the place.
    if (resuming)
        answerDeadline = std::min(answerDeadline, link.resumeBy);
    // Counts per connection, so the warning about old pictures appears once on each.
    uint64_t oldPictures = 0;
    KeepAlive alive(m_options.heartbeatMs, m_options.silenceMs);
    while (true) {
        // A member who got in says leave, behind whatever was already queued on the connection.
        // Without an answer there is no place to leave.
        if (m_stop.load()) {
            if (answered) {
                RoomRequest leave;
                leave.kind = RoomFrameKind::Leave;
                // Lifts the connection's own bound, so that the leave is not turned away behind a
                // full queue.
                conn->setMaxQueuedBytes(SIZE_MAX);
                conn->queue(encodeRequest(leave));
            }
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLeaveFlushMs);
            // Writes until everything is out, a write fails or kLeaveFlushMs is over. The poll
            // only waits for room in the socket; the loop's conditions judge the rest.
            while (conn->wantsWrite() && conn->flush() && conn->wantsWrite() && msUntil(deadline) > 0) {
                pollfd p{conn->fd(), POLLOUT, 0};
                ::poll(&p, 1, msUntil(deadline));
            }
            return Outcome::Stopped;
        }
        if (answered) {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            conn->setMaxQueuedBytes(SIZE_MAX);
            // Hands over the requests after m_written and remembers the last one handed over. They
            // stay in m_outbox until acknowledged, so a lost connection loses none of them.
            m_written = m_outbox.queueAfter(m_written, *conn, m_options.maxQueuedBytes);
            // The limit is tested before each frame, so the last one may go over it; what remains
            // waits for a later pass.
            while (!m_plain.empty() && conn->queuedBytes() < m_options.maxQueuedBytes) {
                // The size has to be taken off before the move, which leaves the string without
                // its contents.
                m_plainBytes -= m_plain.front().size();
                conn->queue(std::move(m_plain.front()));
                m_plain.pop_front();
            }
        }
        if (answered && alive.beatDue()) {
            conn->setMaxQueuedBytes(SIZE_MAX);
            // Frames too few to set off an acknowledgement of their own are acknowledged along
            // with the beat.
            conn->queue(encodeHeartbeat(alive.nextBeat()));
            if (link.taken != link.toldTaken)
                conn->queue(encodeAck(link.toldTaken = link.taken));
        }
        if (!conn->flush())
            return lost(RESULT_CONNECT_NET_ERROR, "writing to the room service failed");
        // POLLOUT is asked for only while bytes wait. An idle socket is nearly always writable, so
        // asking regardless would make poll() return at once and spin.
        pollfd fds[2] = {{conn->fd(), static_cast<short>(POLLIN | (conn->wantsWrite() ? POLLOUT : 0)), 0},
                         {m_waker.fd(), POLLIN, 0}};
        const int timeout = answered ? alive.msUntilDue() : msUntil(answerDeadline);
        const int rc = ::poll(fds, 2, timeout);
        // A signal is no loss: revents still hold the zeros set above, so the pass goes on as if
        // nothing had arrived.
        if (rc < 0 && errno != EINTR)
            return lost(RESULT_CONNECT_NET_ERROR, "waiting on the room connection failed");
        if (fds[1].revents)
            m_waker.drain();
        if (fds[0].revents & POLLIN) {
            alive.heard();
        } else if (answered && alive.silent()) {
            // Only after a poll that found nothing waiting: a thread that was held up itself
            // reads what came meanwhile first.
            return lost(RESULT_CONNECT_NET_ERROR,
                        "nothing from the room service for " + std::to_string(alive.silentMs()) + " ms");
        }
        // An answer that arrives just as the time runs out is still read.
        if (!answered && msUntil(answerDeadline) == 0 && !(fds[0].revents & POLLIN))
            return lost(RESULT_CONNECT_TIMEOUT,
                        resuming ? "no answer to the resume in time" : "no answer to the hello in time");
        // Hang-up and error go on to the read as well, since that is where the end of the
        // connection is found out.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // The result is looked at only after the frames are handled, so events that arrived just
        // before a close are not lost.
        const FrameConnection::ReadResult read = conn->readAvailable();
        RoomFrame frame;
        bool ackNow = false;
        while (conn->nextFrame(&frame)) {
            if (!answered && resuming) {
                ResumeAnswer answer;
                if (!decodeResumeAnswer(frame, &answer)) {
                    log(LOG_ERROR, "the service did not answer the resume");
                    finish(RESULT_CONNECT_NET_ERROR);
                    return Outcome::Ended;
                }
                // The place's connection still speaks to the service: once it is silent there,
                // the next try takes the place.
                if (answer.result == RESULT_REPEAT_CONNECT) {
                    log(LOG_INFO, "the service still hears the lost connection, trying again");
                    return Outcome::Failed;
                }
                if (answer.result != RESULT_OK) {
                    log(LOG_WARNING, "the room link was not taken up again: result " + std::to_string(answer.result));
                    finish(RESULT_CONNECT_NET_ERROR);
                    return Outcome::Ended;
                }
                uint32_t resent = 0;
                uint32_t sent = 0;
                bool believable = false;
                {
                    std::lock_guard<std::mutex> lock(m_queueMutex);
                    // Read before the acknowledgement, for the count of resent requests and for
                    // the log.
                    sent = m_outbox.sent();
                    // What the service says it took must lie between what it acknowledged and
                    // what was sent, and all that follows must still be here.
                    believable = m_outbox.canResumeAfter(answer.taken) && m_outbox.acknowledge(answer.taken);
                    if (believable) {
                        forgetTakenChatsLocked();
                        // With 12 requests sent and 9 taken, 3 go again: m_written falls back to 9
                        // and the next pass starts from number 10.
                        resent = sent - answer.taken;
                        m_written = answer.taken;
                        ++m_stats.resumed;
                        m_stats.resent += resent;
                    }
                }
                // Ended outside the queue's lock: the client's calls take the session's lock first.
                if (!believable) {
                    log(LOG_ERROR, "the service's resume answer names request " + std::to_string(answer.taken) +
                                       " of " + std::to_string(sent) + ", link given up");
                    finish(RESULT_CONNECT_NET_ERROR);
                    return Outcome::Ended;
                }
                answered = true;
                alive.start();
                // The new connection holds the place now, so the old one can go.
                link.lost.reset();
                log(LOG_INFO, "the room link is back: " + std::to_string(resent) + " requests go again, " +
                                  std::to_string(link.taken) + " events were taken");
                m_mediaChannel->open([this](const std::string& message) { return sendMediaSignal(message); });
                // Second half of a pair: resume() delivered Reconnect with 0 when the link went
                // down, and 1 says it is back.
                deliver(RoomEvent::make(RoomEventKind::Reconnect, 1));
                continue;
            }
            if (!answered) {
                HelloAnswer answer;
                if (!decodeHelloAnswer(frame, &answer)) {
                    log(LOG_ERROR, "the service did not answer the hello");
                    finish(RESULT_CONNECT_NET_ERROR);
                    return Outcome::Ended;
                }
                if (answer.result != RESULT_OK) {
                    log(LOG_WARNING, "hello refused, result " + std::to_string(answer.result));
                    finish(answer.result);
                    return Outcome::Ended;
                }
                // The service has accepted the hello, but the member is not in yet: the phase
                // stays Connecting until the Connect event reaches applyEvent().
                answered = true;
                alive.start();
                // Kept for resume(), which can do nothing without them.
                link.token = answer.linkToken;
                link.graceMs = answer.graceMs;
                // Identity, state bits and room mode are not set here; they come with the Connect
                // event.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_mirror.stageSeatCount = answer.stageSeatCount;
                m_mirror.self.uid = param.uid;
                m_mirror.self.nick_name = answer.nickName;
                m_mirror.self.group_id = answer.groupId;
                m_mirror.self.group_name = answer.groupName;
                continue;
            }
            // False means finish() has already been called with the reason.
            if (!takeFrame(frame, link, &oldPictures, &ackNow))
                return Outcome::Ended;
        }
        // One acknowledgement after the whole batch covers every frame taken in this read.
        if (ackNow && answered) {
            conn->setMaxQueuedBytes(SIZE_MAX);
            conn->queue(encodeAck(link.toldTaken = link.taken));
        }
        // A stream that cannot be decoded ends the session; it is not treated as a lost link to be
        // taken up.
        if (read == FrameConnection::ReadResult::Broken) {
            log(LOG_ERROR, "broken stream from the service: " + conn->decodeError());
            finish(RESULT_CONNECT_NET_ERROR);
            return Outcome::Ended;
        }
        if (read == FrameConnection::ReadResult::Closed) {
            bool over = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // After a kickout, a disconnect notice or the end of the class a close is
                // expected, and before entry it is a failed entry. Only a close in the middle of a
                // session counts as a loss.
                over = m_phase != Phase::Entered || m_kicked || m_over;
            }
            if (over) {
                finish(RESULT_CONNECT_NET_ERROR);
                return Outcome::Ended;
            }
            return lost(RESULT_CONNECT_NET_ERROR, "connection to the room service lost");
        }
    }
}

// Handles one frame of an answered connection. Returns false when the frame broke the protocol,
// with finish() already called.
bool NetworkRoomTransport::takeFrame(
    const RoomFrame& frame, Link& link, uint64_t* oldPictures, bool* ackNow)
{
    if (frame.kind == RoomFrameKind::OldPicture) {
        // Pictures come only through the media server; an old service's pieces are dropped
        // unread, the connection goes on.
        if ((*oldPictures)++ == 0)
            log(LOG_WARNING, "picture piece from the service refused: pictures come only through media");
        return true;
    }
    if (frame.kind == RoomFrameKind::Heartbeat)
        return true; // its arrival was all it had to say
    // Media messages are left out of link.taken, as those we send are left out of the outbox:
    // neither kind is sent again.
    if (frame.kind == RoomFrameKind::MediaSignalEvent) {
        m_mediaChannel->receive(frame.payload);
        return true;
    }
    uint32_t acknowledged = 0;
    if (decodeAck(frame, &acknowledged)) {
        uint32_t written = 0;
        bool believable = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // Copied for the log line below, which is written after the lock is released.
            written = m_written;
            // The service cannot have taken more than was sent, nor fewer than it said before.
            believable = acknowledged <= m_written && m_outbox.acknowledge(acknowledged);
            forgetTakenChatsLocked();
        }
        // Ended outside the queue's lock: the client's calls take the session's lock first.
        if (!believable) {
            log(LOG_ERROR, "the service acknowledged request " + std::to_string(acknowledged) + " of " +
                               std::to_string(written) + " written, connection closed");
            finish(RESULT_CONNECT_NET_ERROR);
            return false;
        }
        return true;
    }
    if (frame.kind == RoomFrameKind::Event) {
        RoomEvent event;
        if (!decodeEvent(frame, &event)) {
            log(LOG_ERROR, "malformed event from the service, connection closed");
            finish(RESULT_CONNECT_NET_ERROR);
            return false;
        }
        // Counted once the frame has decoded, and refusals count as well. Acknowledgements and the
        // resume request both rest on this number.
        ++link.taken;
        // The mirror changes before the sink hears of the event, so a sink that reads members or
        // values while handling it sees the new state.
        applyEvent(event);
        // Open before the entry is told: the media grant follows it.
        if (event.kind == RoomEventKind::Connect && event.a == RESULT_OK && isConnected())
            m_mediaChannel->open([this](const std::string& message) { return sendMediaSignal(message); });
        else if (event.kind == RoomEventKind::Kickout && !isConnected())
            m_mediaChannel->lose("put out of the room");
        deliver(event);
    } else {
        RoomRefusal refusal;
        if (!decodeRefusal(frame, &refusal)) {
            log(LOG_ERROR, "unexpected frame from the service, connection closed");
            finish(RESULT_CONNECT_NET_ERROR);
            return false;
        }
        ++link.taken;
        applyRefusal(refusal);
    }
    // Smaller numbers wait for the next heartbeat.
    if (link.taken - link.toldTaken >= kAckEveryFrames)
        *ackNow = true;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stats.eventsTaken = link.taken;
    }
    return true;
}

// Brings the mirror in line with one event, under m_mutex because callers read it from other
// threads. This is also where the phase becomes Entered.
void NetworkRoomTransport::applyEvent(const RoomEvent& ev)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Mirror& m = m_mirror;
    switch (ev.kind) {
    case RoomEventKind::Connect:
        if (ev.a == RESULT_OK && m_phase == Phase::Connecting) {
            m.self.identity = ev.b;
            m.self.state_bits = ev.c;
            m.roomMode = ev.d;
            m_phase = Phase::Entered;
        } else if (ev.a != RESULT_OK) {
            // Ended before finish() runs, which therefore stays silent: this event itself carries
            // the refusal to the sink.
            m_phase = Phase::Ended;
        }
        break;
    case RoomEventKind::AddUser:
        // The member's own entry lives in self alone, so others can be handed out as the other
        // members.
        if (ev.user.uid != m.self.uid)
            m.others[ev.user.uid] = ev.user;
        break;
    case RoomEventKind::DelUser:
        m.others.erase(ev.user.uid);
        break;
    case RoomEventKind::UserState: {
        UserInfo* target = ev.a == m.self.uid ? &m.self : nullptr;
        auto it = m.others.find(ev.a);
        if (it != m.others.end())
            target = &it->second;
        // A uid not in the mirror is ignored. With state bits 5, setting mask 2 gives 7 and
        // clearing mask 4 gives 1.
        if (target)
            target->state_bits = ev.c ? (target->state_bits | ev.b) : (target->state_bits & ~ev.b);
        break;
    }
    case RoomEventKind::RoomState:
        m.roomMode = ev.b;
        break;
    case RoomEventKind::KVOp:
        if (ev.a == KV_OPERATION_SET)
            m.kv[ev.b] = ev.bytes;
        else if (ev.a == KV_OPERATION_DELETE)
            m.kv.erase(ev.b);
        break;
    case RoomEventKind::KVSync:
        // Only this status carries a key and value; the others leave the mirror alone.
        if (ev.a == SYNC_STATUS_ENTRY)
            m.kv[ev.b] = ev.bytes;
        break;
    case RoomEventKind::Disconnect:
        // The service let the member go: its place is gone.
        m_over = true;
        // The sink gets this very event, and the Ended phase keeps finish() from sending a second
        // Disconnect.
        m_phase = Phase::Ended;
        break;
    case RoomEventKind::ClassOver:
        // The phase stays Entered, so requests are still accepted; only taking up a lost link is
        // ruled out from now on.
        m_over = true;
        break;
    case RoomEventKind::Kickout:
        // Someone else's kickout changes nothing here.
        if (ev.a == m.self.uid) {
            // The room drops us without a disconnect notice, as it does in-process.
            m_kicked = true;
            m_phase = Phase::Ended;
        }
        break;
    default:
        break;
    }
}

// A refused key write has to be undone, because writeKvLocked() showed it in the mirror before the
// room had agreed. A refused graph goes back to the sink; other kinds are only logged.
void NetworkRoomTransport::applyRefusal(const RoomRefusal& refusal)
{
    log(LOG_WARNING, "request " + std::to_string(refusal.seq) + " of kind " + std::to_string(refusal.requestKind) +
                         " refused by the room, result " + std::to_string(refusal.result));
    const auto kind = static_cast<RoomFrameKind>(refusal.requestKind);
    if (kind == RoomFrameKind::Graph && !refusal.value.empty()
        && refusal.value.size() <= size_t(MAX_GRAPH_DATA_LENGTH)) {
        RoomEvent ev = RoomEvent::make(RoomEventKind::GraphRefused);
        ev.bytes = refusal.value;
        // Delivered before m_mutex is taken below, since deliver() locks it itself.
        deliver(ev);
        return;
    }
    if (kind != RoomFrameKind::KvSet && kind != RoomFrameKind::KvDelete)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // If key 5 was written as request 10 and again as 12, a refusal of 10 is ignored and only one
    // of 12 puts the room's value back.
    auto last = m_mirror.lastKvWrite.find(refusal.key);
    // A later write of ours to the key is under way: its own answer decides.
    if (last == m_mirror.lastKvWrite.end() || last->second != refusal.seq)
        return;
    // When the room has no such key, the value written here must vanish instead of turning into an
    // empty one.
    if (refusal.present)
        m_mirror.kv[refusal.key] = refusal.value;
    else
        m_mirror.kv.erase(refusal.key);
}

// ---------------------------------------------------------------------------
// Requests

int NetworkRoomTransport::send(RoomRequest request, uint32_t* seq)
{
    // Only requests are numbered and sent again; anything else goes on this connection alone.
    if (!isReliableFrame(RoomFrameDirection::ToService, request.kind))
        return sendPlain(encodeRequest(request), "request") ? RESULT_OK : RESULT_REQUEST_DENIED;
    // Numbering and pushing share one lock, so two callers cannot get the same number or enter the
    // outbox out of order. Callers may hold m_mutex already; taking it inside this lock would
    // reverse the order and could deadlock.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    request.seq = m_outbox.sent() + 1;
    std::string frame = encodeRequest(request);
    // Kept until the service acknowledges it: while the link is down they wait, up to the bound.
    if (!m_outbox.push(std::move(frame), false)) {
        log(LOG_WARNING, "outbound queue full, request of kind " + std::to_string(int(request.kind)) + " refused");
        return RESULT_REQUEST_DENIED;
    }
    if (seq)
        *seq = request.seq;
    if (request.kind == RoomFrameKind::Chat) {
        // A copy of each chat is kept until it is acknowledged, so that finish() can report those
        // the room never took. Clearing the taken ones here keeps the list short.
        forgetTakenChatsLocked();
        WaitingChat chat;
        chat.seq = request.seq;
        // Moved last, as the number and kind are read from the request before this.
        chat.request = std::move(request);
        m_chats.push_back(std::move(chat));
    }
    m_waker.wake();
    return RESULT_OK;
}

// Skips the entered check and the room's rules that the other request methods apply first.
bool NetworkRoomTransport::sendUncheckedForTest(const RoomRequest& request)
{
    return send(request) == RESULT_OK;
}

// Needs m_mutex, and the pointer is good only while it is held: the next event may change or erase
// the entry. Null for a uid that is not in the mirror.
const UserInfo* NetworkRoomTransport::findLocked(uint32_t uid) const
{
    if (uid == m_mirror.self.uid)
        return &m_mirror.self;
    auto it = m_mirror.others.find(uid);
    return it == m_mirror.others.end() ? nullptr : &it->second;
}

// Returns from the method that uses it, and must come after m_mutex is locked because it reads the
// phase.
#define ORVIX_REQUIRE_ENTERED()              \
    if (m_phase != Phase::Entered)           \
        return RESULT_ROOM_STATE_ERROR

// Checked against the mirror first, so a request the rules forbid costs no round trip. RESULT_OK
// means queued: the room decides for itself and may still refuse.
int NetworkRoomTransport::userControl(int op, uint32_t uid, uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    // findLocked() gives null for a uid that is not here, so the check has to cope with that.
    const int rc = RoomAuthority::checkUserControl(m_mirror.self, findLocked(uid), op, uid, mask);
    if (rc != RESULT_OK)
        return rc;
    RoomRequest q;
    q.kind = RoomFrameKind::UserControl;
    q.op = op;
    q.uid = uid;
    q.mask = mask;
    return send(q);
}

int NetworkRoomTransport::kvSet(uint32_t key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    if (RoomAuthority::checkKvValue(value.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    return writeKvLocked(key, &value);
}

int NetworkRoomTransport::kvDelete(uint32_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    return writeKvLocked(key, nullptr);
}

// Needs m_mutex held by the caller. A null value means delete, while an empty string is a value
// like any other.
int NetworkRoomTransport::writeKvLocked(uint32_t key, const std::string* value)
{
    RoomRequest q;
    q.kind = value ? RoomFrameKind::KvSet : RoomFrameKind::KvDelete;
    q.key = key;
    if (value)
        q.bytes = *value;
    uint32_t seq = 0;
    // m_mutex stays held from here until lastKvWrite is set. Otherwise the thread could handle a
    // refusal before the number is recorded and leave the refused value in the mirror.
    const int rc = send(std::move(q), &seq);
    // When the queue is full nothing was sent, so the mirror must not change either.
    if (rc != RESULT_OK)
        return rc;
    // The writer reads its own write at once; a refusal puts the room's value back.
    if (value)
        m_mirror.kv[key] = *value;
    else
        m_mirror.kv.erase(key);
    // Lets applyRefusal() tell the latest write of a key from earlier ones.
    m_mirror.lastKvWrite[key] = seq;
    return RESULT_OK;
}

int NetworkRoomTransport::sendCtrl(uint32_t dst, unsigned short priv, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    if (RoomAuthority::checkMessage(bytes.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    RoomRequest q;
    q.kind = RoomFrameKind::Ctrl;
    q.uid = dst;
    q.priv = priv;
    q.bytes = bytes;
    return send(std::move(q));
}

int NetworkRoomTransport::sendChat(uint32_t dst, unsigned short priv, const std::string& bytes, uint32_t senderGroup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    if (RoomAuthority::checkMessage(bytes.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    // Unlike sendCtrl(), a chat also depends on the member's own state and the room's mode, both
    // taken from the mirror.
    const int rc = RoomAuthority::checkChat(m_mirror.self, m_mirror.roomMode);
    if (rc != RESULT_OK)
        return rc;
    RoomRequest q;
    q.kind = RoomFrameKind::Chat;
    q.uid = dst;
    q.priv = priv;
    q.group = senderGroup;
    q.bytes = bytes;
    return send(std::move(q));
}

int NetworkRoomTransport::sendGraph(bool keep, const std::string& bytes)
{
    // The size needs no mirror and is checked before the lock, so a graph of a bad size gives
    // RESULT_INVALID_PARAM even outside the room.
    if (RoomAuthority::checkGraph(bytes.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    RoomRequest q;
    q.kind = RoomFrameKind::Graph;
    q.flag = keep;
    q.bytes = bytes;
    return send(std::move(q));
}

int NetworkRoomTransport::requestAtomicIds(unsigned char type, unsigned int count)
{
    // 65535 is the most one request may ask for; 0 and 65536 are refused before the phase is
    // looked at.
    if (count == 0 || count > 0xFFFF)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    if (RoomAuthority::checkAtomicIds(type, count) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    RoomRequest q;
    q.kind = RoomFrameKind::AtomicIds;
    q.type = type;
    q.count = count;
    return send(q);
}

int NetworkRoomTransport::setPublishing(unsigned char picture, bool on)
{
    if (RoomAuthority::checkPublishing(picture) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    ORVIX_REQUIRE_ENTERED();
    RoomRequest q;
    q.kind = RoomFrameKind::Publish;
    q.type = picture;
    q.flag = on;
    return send(q);
}

// ---------------------------------------------------------------------------
// Reads, answered by the mirror

int NetworkRoomTransport::memberInfo(uint32_t uid, UserInfo* out) const
{
    // findLocked() needs m_mutex, so readMirror has to hold it while this runs. An unknown uid
    // gives RESULT_INVALID_PARAM.
    return readMirror(out, [this, uid](UserInfo& answer) {
        const UserInfo* info = findLocked(uid);
        if (!info)
            return int(RESULT_INVALID_PARAM);
        answer = *info;
        return int(RESULT_OK);
    });
}

int NetworkRoomTransport::otherMembers(std::map<uint32_t, UserInfo>* out) const
{
    return readMirror(out, [this](std::map<uint32_t, UserInfo>& answer) {
        answer = m_mirror.others;
        return int(RESULT_OK);
    });
}

int NetworkRoomTransport::memberIds(std::list<uint32_t>* out) const
{
    return readMirror(out, [this](std::list<uint32_t>& answer) {
        // The set merges the member's own uid in order: self 7 with others 9 and 3 gives 3, 7, 9.
        std::set<uint32_t> all{m_mirror.self.uid};
        for (const auto& entry : m_mirror.others)
            all.insert(entry.first);
        answer.assign(all.begin(), all.end());
        return int(RESULT_OK);
    });
}

int NetworkRoomTransport::groups(std::map<int, std::string>* out) const
{
    return readMirror(out, [this](std::map<int, std::string>& answer) {
        answer.clear();
        // Ascending uid, as the room itself walks its members.
        std::map<uint32_t, const UserInfo*> all{{m_mirror.self.uid, &m_mirror.self}};
        for (const auto& entry : m_mirror.others)
            all[entry.first] = &entry.second;
        for (const auto& entry : all) {
            const UserInfo& info = *entry.second;
            // Group 0 is left out, and so are ids that do not fit the map's int key. emplace keeps
            // the first name it gets, so when members 3 and 8 give group 2 different names, that
            // of member 3 stands.
            if (info.group_id != 0 && info.group_id <= static_cast<unsigned int>(INT_MAX))
                answer.emplace(static_cast<int>(info.group_id), info.group_name);
        }
        return int(RESULT_OK);
    });
}

int NetworkRoomTransport::kvGet(uint32_t key, std::string* value) const
{
    return readMirror(value, [this, key](std::string& answer) {
        auto it = m_mirror.kv.find(key);
        // A missing key is an error, which sets it apart from a key whose value is empty.
        if (it == m_mirror.kv.end())
            return int(RESULT_INVALID_PARAM);
        answer = it->second;
        return int(RESULT_OK);
    });
}

int NetworkRoomTransport::kvGetAll(std::map<uint32_t, std::string>* entries) const
{
    return readMirror(entries, [this](std::map<uint32_t, std::string>& answer) {
        answer = m_mirror.kv;
        return int(RESULT_OK);
    });
}

int NetworkRoomTransport::stageSeatCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Filled by the hello's answer, so it can be read before the member has entered, and after the
    // session ended until disconnect().
    return m_phase == Phase::Idle ? 0 : m_mirror.stageSeatCount;
}

#undef ORVIX_REQUIRE_ENTERED

} // namespace OrvixSdk
