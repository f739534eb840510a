#pragma once

// A record's sound and pictures played along a replay's clock. One thread of
// its own asks the clock every few milliseconds and pushes each stream's
// packets into a pipeline of that stream when their time comes: pictures
// through vp8dec to an appsink, sound through opusdec to pulsesink, stamped so
// that the sink plays them at their time (a pause ends the sound's pipeline,
// playing on builds it again at the position).
// A jump tears the pipelines down and builds them again at the new position;
// pictures start from the key at or before it, and only the one at the
// position is shown.

#include "sdk/orvix/mediaengine.h"

#include <gst/gst.h>
#include <gst/app/gstappsink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace OrvixSdk::Media {

class ReplayPlayback : public IReplayMediaPlayback {
public:
    ReplayPlayback(std::shared_ptr<const ReplayMedia> media, std::string sink, double speed,
        std::function<ReplayClock()> clock, ReplayPictureSink pictures,
        std::function<void(const std::string&)> unreadable, MediaLog log);
    ~ReplayPlayback() override;

    void start();

    // How far ahead of the clock sound is handed to its sink, and how often the clock is asked.
    static constexpr uint32_t kSoundLeadMs = 250;
    static constexpr int kPollMs = 10;
    // vp8dec passes over what it cannot start from without a word: a picture stream that has
    // had this many packets and this long without one picture does not decode.
    static constexpr size_t kUndecodedPackets = 20;
    static constexpr int kUndecodedMs = 2000;

private:
    struct Lane {
        ReplayPlayback* owner = nullptr;
        const ReplayMediaStream* stream = nullptr;
        unsigned char picture = 0;
        GstElement* pipeline = nullptr;
        GstElement* src = nullptr;
        size_t next = 0;
        uint32_t originMs = 0; // sound: the position at the pipeline's running time 0
        uint32_t lastPushedMs = 0;
        bool pushed = false;
        bool broken = false;
        // Since the pipeline was built: packets pushed, from when, and pictures decoded.
        size_t pushedCount = 0;
        std::chrono::steady_clock::time_point firstPushAt;
        std::atomic<uint64_t> decoded {0};
        // Pictures decoded on the way from a key to a jump's position, not shown.
        std::atomic<size_t> hidden {0};
    };

    void run();
    void build(uint32_t positionMs, bool running);
    bool buildLane(Lane* lane, uint32_t positionMs);
    void tearDown();
    void tearDownLane(Lane* lane);
    void feed(uint32_t positionMs);
    bool push(Lane* lane, const ReplayMediaPacket& packet);
    void setSoundRunning(bool running, uint32_t positionMs);
    void checkErrors();
    void failLane(Lane* lane, const std::string& why);
    static GstFlowReturn onPicture(GstAppSink* appsink, gpointer lane);

    const std::shared_ptr<const ReplayMedia> m_media;
    const std::string m_sink;
    const bool m_withSound;
    const std::function<ReplayClock()> m_clock;
    const ReplayPictureSink m_pictures;
    const std::function<void(const std::string&)> m_unreadable;
    const MediaLog m_log;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;

    // Only the thread.
    std::vector<std::unique_ptr<Lane>> m_lanes;
};

} // namespace OrvixSdk::Media
