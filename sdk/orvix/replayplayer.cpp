/*
 * Plays a recording on one thread and lets the client's calls steer it through shared fields. The
 * run loop indexes the records by second, hands on the entry sequence for time zero, then
 * repeatedly serves a pending seek, waits, or hands on the ticks and records that have fallen due.
 * Seek, Pause, Resume and stop change state under m_mutex and wake that loop; the clock is an
 * anchor position plus scaled time since an anchor instant. The folded room has its own
 * m_roomMutex. Media is set before start(), and a stopped player does not start again.
 */
#include "sdk/orvix/replayplayer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace OrvixSdk {

namespace {

constexpr unsigned kProgressDone = 1000;
// Divides the work to give the stride between progress notices. The division rounds down, so 25
// records give a stride of 2 and notices at 2, 4 and on to 24: the count can exceed ten.
constexpr unsigned kProgressSteps = 10;
// Both the spacing of the playing notices and the width of a slot in m_secondIndex.
constexpr uint32_t kTickMs = 1000;

std::atomic<double> g_speed{1.0};

double speedFromEnvironment(double fallback)
{
    const char* text = std::getenv("ORVIX_REPLAY_SPEED");
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text has to be a number in range: "2x" stops at the x and falls back, and so does
    // "0". A NaN fails both comparisons.
    return end && *end == '\0' && value >= 0.01 && value <= 10000 ? value : fallback;
}

UserInfo observerOf(const RoomParam& param)
{
    UserInfo self;
    self.uid = param.uid;
    self.identity = IDENTITY_OBSERVER;
    self.nick_name = param.nick_name;
    return self;
}

} // namespace

void ReplayPlayer::setSpeed(double factor)
{
    // Zero, negative and NaN factors leave the earlier value, since run() divides its waiting time
    // by the speed.
    if (factor > 0)
        g_speed.store(factor);
}

double ReplayPlayer::speed()
{
    return speedFromEnvironment(g_speed.load());
}

ReplayPlayer::ReplayPlayer(ReplayContent content, const RoomParam& param)
    : m_content(std::move(content))
    , m_self(observerOf(param))
    , m_speed(speed())
{
}

ReplayPlayer::~ReplayPlayer()
{
    // A std::thread still joinable when destroyed ends the process, so the threads are joined
    // first.
    stop();
}

void ReplayPlayer::setMedia(std::shared_ptr<const ReplayMedia> media, bool damaged, MediaOutput output)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once started, the threads read these fields without the lock, so they must not change any
    // more.
    if (m_thread.joinable())
        return;
    m_media = std::move(media);
    m_mediaDamaged = damaged;
    m_mediaOutput = std::move(output);
}

void ReplayPlayer::start(PostCall postCall, PostEvent postEvent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // stop() leaves m_stop set, which is what keeps a stopped player from starting again.
    if (m_thread.joinable() || m_stop)
        return;
    m_postCall = std::move(postCall);
    m_postEvent = std::move(postEvent);
    // Set before the thread exists, so a GetState right after start() already answers reading.
    m_state = REPLAY_STATE_READING;
    m_thread = std::thread(&ReplayPlayer::run, this);
    // With no streams there is no engine to load; a damaged section is still reported, by run().
    if (m_media && !m_media->streams.empty())
        m_mediaThread = std::thread(&ReplayPlayer::runMedia, this);
}

void ReplayPlayer::stop()
{
    {
        // The loop holds m_mutex from its test of m_stop until its wait releases it, so the
        // wake-up below cannot slip in between and be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_state = REPLAY_STATE_IDLE;
    }
    m_wake.notify_all();
    // A thread cannot join itself, so a stop() called on one of these threads skips that join.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    if (m_mediaThread.joinable() && m_mediaThread.get_id() != std::this_thread::get_id())
        m_mediaThread.join();
    std::unique_ptr<IReplayMediaPlayback> playback;
    {
        // Taken after the media thread has ended, because until then runMedia could still store a
        // playback here.
        std::lock_guard<std::mutex> lock(m_mutex);
        playback = std::move(m_playback);
    }
    // Its thread asks the clock under m_mutex: ended with the lock free.
    playback.reset();
}

void ReplayPlayer::runMedia()
{
    const MediaLog& log = m_mediaOutput.log;
    std::string why;
    IMediaEngine* engine = mediaEngine(&why);
    // The replay goes on without media; the reason goes to the log and the client gets no notice.
    if (!engine) {
        if (log)
            log(LOG_WARNING, "replay without sound and pictures: " + why);
        return;
    }
    // Made with m_mutex free, since the clock it is given locks that mutex.
    std::unique_ptr<IReplayMediaPlayback> playback = engine->playReplayMedia(
        m_media, m_mediaOutput.speaker, m_speed, [this] { return mediaClock(); }, m_mediaOutput.pictures,
        [this](const std::string&) { tellMediaUnreadable(); }, log);
    std::unique_lock<std::mutex> lock(m_mutex);
    // stop() may have come while the engine was loading. It then finds no playback to end, so this
    // thread ends its own, after releasing the lock.
    if (!m_stop) {
        m_playback = std::move(playback);
        return;
    }
    lock.unlock();
    playback.reset();
}

ReplayClock ReplayPlayer::mediaClock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ReplayClock clock;
    clock.positionMs = clockPositionLocked();
    clock.running = m_state == REPLAY_STATE_PLAYING && !m_seekPending && !m_stop;
    // Read under the same lock as the position. A landed seek changes both together, so the count
    // shows that the position jumped rather than ran on.
    clock.jumps = m_jumps;
    return clock;
}

void ReplayPlayer::tellMediaUnreadable()
{
    // Both the player's thread and the engine's callback can come here; the exchange lets the
    // first through.
    if (!m_mediaTold.exchange(true))
        post([](IWBZoneEvent* e) { e->on_rep_media_unreadable_notify(); });
}

bool ReplayPlayer::post(std::function<void(IWBZoneEvent*)> call)
{
    return m_postCall && m_postCall(std::move(call));
}

int ReplayPlayer::GetState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

uint32_t ReplayPlayer::positionMs() const
{
    return m_position.load();
}

// The caller holds m_mutex. With an anchor of 5000, speed 2 and 1.5 seconds gone, the position is
// 8000. It is limited to the duration while still a double, so a long elapsed time cannot overflow
// the conversion.
uint32_t ReplayPlayer::clockPositionLocked() const
{
    if (m_state != REPLAY_STATE_PLAYING)
        return m_anchorPos;
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - m_anchorTime).count() * m_speed;
    const double pos = double(m_anchorPos) + std::max(0.0, elapsedMs);
    return static_cast<uint32_t>(std::min(pos, double(m_content.header.durationMs)));
}

int ReplayPlayer::Pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != REPLAY_STATE_PLAYING)
        return RESULT_ROOM_STATE_ERROR;
    // Has to come before the state change: once the state is not playing, the clock answers the
    // old anchor and the time played since would be lost.
    m_anchorPos = clockPositionLocked();
    m_state = REPLAY_STATE_PAUSED;
    m_wake.notify_all();
    return RESULT_OK;
}

int ReplayPlayer::Resume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != REPLAY_STATE_PAUSED)
        return RESULT_ROOM_STATE_ERROR;
    // Restarts the elapsed time so the pause itself is not counted; the position is the one Pause
    // stored.
    m_anchorTime = Clock::now();
    m_state = REPLAY_STATE_PLAYING;
    m_wake.notify_all();
    return RESULT_OK;
}

int ReplayPlayer::Seek(unsigned int position_ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop || !m_thread.joinable())
        return RESULT_ROOM_STATE_ERROR;
    // Refused at once, by the result alone: no notice follows a refused seek.
    if (position_ms > m_content.header.durationMs)
        return RESULT_INVALID_PARAM;
    // One slot, not a queue: a second seek before the loop takes the first replaces its target.
    m_seekTarget = position_ms;
    m_seekPending = true;
    // During reading the state stays as it is; run() turns the waiting request into seeking once
    // the entry sequence is out.
    if (m_state != REPLAY_STATE_READING)
        m_state = REPLAY_STATE_SEEKING;
    m_wake.notify_all();
    return RESULT_OK;
}

size_t ReplayPlayer::fold(uint32_t positionMs, ReplayRoomState* room,
                          const std::function<void(unsigned)>& progress) const
{
    const auto& records = m_content.records;
    // The second's index narrows the search to that second's records.
    auto from = records.begin();
    auto to = records.end();
    const size_t second = positionMs / kTickMs;
    // Position 2500 is in second 2, so the search runs between the entries for seconds 2 and 3.
    // Without an entry for the following second the whole list is searched.
    if (second + 1 < m_secondIndex.size()) {
        from = records.begin() + std::ptrdiff_t(m_secondIndex[second]);
        to = records.begin() + std::ptrdiff_t(m_secondIndex[second + 1]);
    }
    // Records at exactly the position belong to the folded room; the count returned is the index
    // of the first later one.
    const auto end = std::upper_bound(from, to, positionMs,
                                      [](uint32_t pos, const ReplayRecord& r) { return pos < r.timeMs; });
    const size_t count = size_t(end - records.begin());
    const size_t step = std::max<size_t>(1, count / kProgressSteps);
    for (size_t i = 0; i < count; ++i) {
        room->apply(records[i].event);
        // Stays below 1000, which seekTo reports itself when the fold is complete.
        if (progress && i > 0 && i % step == 0)
            progress(unsigned(std::min<size_t>(kProgressDone - 1, i * kProgressDone / count)));
    }
    return count;
}

void ReplayPlayer::enterAt(uint32_t positionMs, size_t next, ReplayRoomState room)
{
    const std::vector<RoomEvent> entry = room.entrySequence(m_self);
    {
        // The room is replaced before its entry events go out, so a question asked in answer to
        // one of them meets the new room.
        std::lock_guard<std::mutex> lock(m_roomMutex);
        m_room = std::move(room);
    }
    for (const RoomEvent& ev : entry)
        m_postEvent(ev);
    m_next = next;
    // The first tick strictly after the position: 2500 gives 3000, and 3000 gives 4000.
    m_nextTick = (positionMs / kTickMs + 1) * kTickMs;
    m_position.store(positionMs);
}

// Runs with m_mutex free, so the client can ask for another seek meanwhile; this one still
// completes its notices and entry sequence.
void ReplayPlayer::seekTo(uint32_t positionMs)
{
    post([](IWBZoneEvent* e) { e->on_rep_seeking(0); });
    ReplayRoomState room;
    const size_t next = fold(positionMs, &room, [this](unsigned p) {
        post([p](IWBZoneEvent* e) { e->on_rep_seeking(p); });
    });
    post([](IWBZoneEvent* e) { e->on_rep_seeking(kProgressDone); });
    post([](IWBZoneEvent* e) { e->on_rep_seek_notify(RESULT_OK); });
    enterAt(positionMs, next, std::move(room));
}

void ReplayPlayer::run()
{
    const auto& records = m_content.records;
    const uint32_t duration = m_content.header.durationMs;

    // Reading: the index of the first record of every second.
    post([](IWBZoneEvent* e) { e->on_rep_reading(0); });
    // One slot for each second begun, plus a closing one: a duration of 2500 gives 3 seconds and 4
    // entries.
    const size_t seconds = duration / kTickMs + 1;
    m_secondIndex.assign(seconds + 1, records.size());
    {
        size_t i = 0;
        const size_t step = std::max<size_t>(1, seconds / kProgressSteps);
        for (size_t s = 0; s <= seconds; ++s) {
            // The records are in time order, so the index moves forward once over the list for all
            // seconds together.
            while (i < records.size() && records[i].timeMs < s * kTickMs)
                ++i;
            m_secondIndex[s] = i;
            if (s > 0 && s % step == 0 && s < seconds)
                post([p = unsigned(s * kProgressDone / seconds)](IWBZoneEvent* e) { e->on_rep_reading(p); });
        }
    }
    post([](IWBZoneEvent* e) { e->on_rep_reading(kProgressDone); });
    const int64_t start = m_content.header.startSecs;
    post([duration, start](IWBZoneEvent* e) { e->on_rep_read_notify(duration, start); });
    if (m_mediaDamaged)
        tellMediaUnreadable();

    ReplayRoomState first;
    const size_t next = fold(0, &first, nullptr);
    enterAt(0, next, std::move(first));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        m_anchorPos = 0;
        m_anchorTime = Clock::now();
        m_state = m_seekPending ? REPLAY_STATE_SEEKING : REPLAY_STATE_PLAYING;
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_seekPending) {
            const uint32_t target = m_seekTarget;
            m_seekPending = false;
            m_state = REPLAY_STATE_SEEKING;
            lock.unlock();
            seekTo(target);
            lock.lock();
            // A newer request came during this one, so the clock is not anchored here and the jump
            // is not counted.
            if (m_seekPending || m_stop)
                continue;
            m_anchorPos = target;
            m_anchorTime = Clock::now();
            m_state = REPLAY_STATE_PLAYING;
            ++m_jumps;
            continue;
        }
        // Paused or finished: nothing to do until Resume, Seek or stop() wakes the loop.
        if (m_state != REPLAY_STATE_PLAYING) {
            m_wake.wait(lock);
            continue;
        }
        const uint32_t pos = clockPositionLocked();
        lock.unlock();

        // Everything due, ticks and records in time order (a tick before a record of its own time).
        for (;;) {
            // Past the last record the largest time stands in, so the remaining ticks still go
            // out.
            const uint32_t eventAt = m_next < records.size() ? records[m_next].timeMs : UINT32_MAX;
            const bool tickDue = m_nextTick <= duration && m_nextTick <= pos;
            if (tickDue && m_nextTick <= eventAt) {
                const uint32_t tick = m_nextTick;
                m_position.store(tick);
                post([tick](IWBZoneEvent* e) { e->on_rep_playing(tick); });
                m_nextTick += kTickMs;
                continue;
            }
            if (eventAt > pos)
                break;
            const RoomEvent& ev = records[m_next].event;
            {
                std::lock_guard<std::mutex> roomLock(m_roomMutex);
                m_room.apply(ev);
            }
            m_position.store(eventAt);
            // The class's end is the recording's end, told by the finished notice: a class-over
            // notice would make the client leave the room and close the replay.
            if (ev.kind != RoomEventKind::ClassOver)
                m_postEvent(ev);
            ++m_next;
            lock.lock();
            // Checked after each record so that a pause or seek cuts a long burst short. m_next
            // has already moved on, so nothing is handed on twice after a resume.
            const bool interrupted = m_stop || m_seekPending || m_state != REPLAY_STATE_PLAYING;
            lock.unlock();
            if (interrupted)
                break;
        }

        lock.lock();
        if (m_stop || m_seekPending || m_state != REPLAY_STATE_PLAYING)
            continue;
        // The end needs both: no record left and the clock at the duration, so silence after the
        // last record is played out.
        if (m_next >= records.size() && pos >= duration) {
            m_position.store(duration);
            m_anchorPos = duration;
            m_state = REPLAY_STATE_FINISHED;
            lock.unlock();
            post([](IWBZoneEvent* e) { e->on_rep_finished_notify(); });
            lock.lock();
            continue;
        }
        // Sleep until the next record, tick or the end, in record time scaled to the wall clock.
        uint32_t wakeAt = duration;
        if (m_next < records.size())
            wakeAt = std::min(wakeAt, records[m_next].timeMs);
        if (m_nextTick <= duration)
            wakeAt = std::min(wakeAt, m_nextTick);
        // A gap of 600 record milliseconds at speed 2 waits 300. Waking early does no harm,
        // because the next round reads the clock afresh.
        const double waitMs = wakeAt > pos ? double(wakeAt - pos) / m_speed : 0.0;
        if (waitMs > 0)
            m_wake.wait_for(lock, std::chrono::duration<double, std::milli>(std::min(waitMs, 1000.0)));
    }
}

// ---------------------------------------------------------------------------
// Questions about the room as handed on

uint32_t ReplayPlayer::roomId() const
{
    return m_content.header.roomId;
}

int ReplayPlayer::memberInfo(uint32_t uid, UserInfo* out) const
{
    if (!out)
        return RESULT_INVALID_PARAM;
    if (uid == m_self.uid) {
        *out = m_self;
        return RESULT_OK;
    }
    std::lock_guard<std::mutex> lock(m_roomMutex);
    const auto it = m_room.members().find(uid);
    if (it == m_room.members().end())
        return RESULT_INVALID_PARAM;
    *out = it->second;
    return RESULT_OK;
}

int ReplayPlayer::otherMembers(std::map<uint32_t, UserInfo>* out) const
{
    if (!out)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_roomMutex);
    *out = m_room.members();
    out->erase(m_self.uid);
    return RESULT_OK;
}

int ReplayPlayer::memberIds(std::list<uint32_t>* out) const
{
    if (!out)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_roomMutex);
    // The map merges the observer with the recorded members, giving ascending ids without
    // duplicates.
    std::map<uint32_t, bool> ids{{m_self.uid, true}};
    for (const auto& entry : m_room.members())
        ids[entry.first] = true;
    out->clear();
    for (const auto& entry : ids)
        out->push_back(entry.first);
    return RESULT_OK;
}

int ReplayPlayer::groups(std::map<int, std::string>* out) const
{
    if (!out)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_roomMutex);
    out->clear();
    for (const auto& entry : m_room.members()) {
        const UserInfo& info = entry.second;
        // Group 0 is no group, and ids above INT_MAX do not fit the key. The first member found
        // names the group, since emplace keeps an existing entry.
        if (info.group_id != 0 && info.group_id <= static_cast<unsigned int>(INT_MAX))
            out->emplace(static_cast<int>(info.group_id), info.group_name);
    }
    return RESULT_OK;
}

int ReplayPlayer::kvGet(uint32_t key, std::string* value) const
{
    if (!value)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_roomMutex);
    const auto it = m_room.values().find(key);
    if (it == m_room.values().end())
        return RESULT_INVALID_PARAM;
    *value = it->second;
    return RESULT_OK;
}

int ReplayPlayer::kvGetAll(std::map<uint32_t, std::string>* entries) const
{
    if (!entries)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_roomMutex);
    *entries = m_room.values();
    return RESULT_OK;
}

} // namespace OrvixSdk
