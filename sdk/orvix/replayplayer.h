#pragma once

// Plays a record file (sdk/orvix/replayfile.h) to the client as the room
// would have told a silent observer: the reading notices, the entry
// sequence as of the position, then each event at its time. A thread of
// its own keeps the clock; every notice and event is handed on through the
// room object's event thread, so they reach the client in order.
//
// The class-over record is not handed on: the finished notice stands for it.
//
// Seek, Pause, Resume and GetState come from the client's thread. A seek
// answers with the seeking progress and the seek notice, then the entry
// sequence as of the new position, and plays on from there (also after a
// pause or the end); a position past the end is refused at once by the result
// (RESULT_INVALID_PARAM), with no notice.
// Positions and durations are milliseconds; progress counts 0 to 1000.
//
// The record's sound and pictures, when given, play along the same clock on
// the media engine's threads; a thread of the player loads the engine, so the
// events never wait for it.

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/replayfile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OrvixSdk {

class ReplayPlayer : public IReplayPlayer {
public:
    // Hands a notice, or a room event, to the client's event thread; false when it is gone.
    using PostCall = std::function<bool(std::function<void(IWBZoneEvent*)>)>;
    using PostEvent = std::function<bool(const RoomEvent&)>;

    // The observer a replay enters as: uid of the entry record, identity 3.
    ReplayPlayer(ReplayContent content, const RoomParam& param);
    ~ReplayPlayer() override;
    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    // How many times faster than the wall clock a recording plays, for every
    // player made afterwards (1 by default; tests shorten it). The environment
    // variable ORVIX_REPLAY_SPEED, when set, takes precedence.
    static void setSpeed(double factor);
    static double speed();

    struct MediaOutput {
        std::string speaker; // the sound server's sink; empty its default
        ReplayPictureSink pictures;
        MediaLog log;
    };
    // Before start(): the record's sound and pictures and where they go. `damaged` says part of
    // them could not be read, which the client is told once.
    void setMedia(std::shared_ptr<const ReplayMedia> media, bool damaged, MediaOutput output);

    void start(PostCall postCall, PostEvent postEvent);
    // Joins the thread; nothing more is handed on afterwards.
    void stop();

    int Seek(unsigned int position_ms) override;
    int Pause() override;
    int Resume() override;
    int GetState() override;

    const ReplayHeader& header() const { return m_content.header; }
    // The position last handed on.
    uint32_t positionMs() const;
    // Where the clock stands now, to the millisecond; the sound and pictures follow it.
    ReplayClock mediaClock() const;

    // The room as handed on so far, for the room object's questions.
    int memberInfo(uint32_t uid, UserInfo* out) const;
    int otherMembers(std::map<uint32_t, UserInfo>* out) const;
    int memberIds(std::list<uint32_t>* out) const;
    int groups(std::map<int, std::string>* out) const;
    int kvGet(uint32_t key, std::string* value) const;
    int kvGetAll(std::map<uint32_t, std::string>* entries) const;
    uint32_t roomId() const;
    uint32_t observerUid() const { return m_self.uid; }
    std::string courseId() const { return m_content.header.courseId; }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // Folds the records up to `positionMs` into a fresh room; reports progress through `progress`.
    size_t fold(uint32_t positionMs, ReplayRoomState* room, const std::function<void(unsigned)>& progress) const;
    void enterAt(uint32_t positionMs, size_t next, ReplayRoomState room);
    void seekTo(uint32_t positionMs);
    uint32_t clockPositionLocked() const;
    bool post(std::function<void(IWBZoneEvent*)> call);
    void runMedia();
    void tellMediaUnreadable();

    const ReplayContent m_content;
    const UserInfo m_self;
    const double m_speed;
    PostCall m_postCall;
    PostEvent m_postEvent;

    mutable std::mutex m_mutex; // state, clock, seek request, stop
    std::condition_variable m_wake;
    int m_state = REPLAY_STATE_IDLE;
    bool m_stop = false;
    bool m_seekPending = false;
    uint32_t m_seekTarget = 0;
    uint32_t m_anchorPos = 0;     // the position at m_anchorTime while playing, the position while paused
    Clock::time_point m_anchorTime;
    std::atomic<uint32_t> m_position{0};
    uint64_t m_jumps = 0; // seeks done
    std::thread m_thread;

    std::shared_ptr<const ReplayMedia> m_media;
    bool m_mediaDamaged = false;
    MediaOutput m_mediaOutput;
    std::atomic<bool> m_mediaTold{false};
    std::thread m_mediaThread;
    std::unique_ptr<IReplayMediaPlayback> m_playback; // under m_mutex; ended outside it

    // Only the player's thread: the next record and tick to hand on.
    size_t m_next = 0;
    uint32_t m_nextTick = 1000;
    // First record at or after each whole second, made while reading.
    std::vector<size_t> m_secondIndex;

    mutable std::mutex m_roomMutex;
    ReplayRoomState m_room;
};

} // namespace OrvixSdk
