#include "sdk/orvix/media/replayplayback.h"

#include "sdk/orvix/media/packedpicture.h"
#include "sdk/orvix/orvixsdk.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace OrvixSdk::Media {

namespace {

constexpr GstClockTime kMs = GST_MSECOND;
// A pause in a member's sound longer than this starts the sink afresh at the next packet's time.
constexpr uint32_t kSoundGapMs = 100;

// A damaged packet now and then is passed over; a run of them ends the stream.
const char kPictureChain[] = "appsrc name=src format=time ! vp8dec max-errors=10 ! videoconvert ! "
                             "video/x-raw,format=I420 ! appsink name=pictures sync=false async=false";
// Live, so the running time starts when the pipeline plays, not when the first packet comes.
const char kSoundChain[] = "appsrc name=src format=time is-live=true ! opusdec max-errors=10 ! audioconvert ! "
                           "audioresample ! pulsesink name=speaker sync=true discont-wait=0";

} // namespace

ReplayPlayback::ReplayPlayback(std::shared_ptr<const ReplayMedia> media, std::string sink, double speed,
    std::function<ReplayClock()> clock, ReplayPictureSink pictures, std::function<void(const std::string&)> unreadable,
    MediaLog log)
    : m_media(std::move(media))
    , m_sink(std::move(sink))
    , m_withSound(std::fabs(speed - 1.0) < 1e-9)
    , m_clock(std::move(clock))
    , m_pictures(std::move(pictures))
    , m_unreadable(std::move(unreadable))
    , m_log(std::move(log))
{
}

ReplayPlayback::~ReplayPlayback()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ReplayPlayback::start()
{
    if (!m_withSound && m_log)
        m_log(LOG_INFO, "replay sound plays only at normal speed");
    m_thread = std::thread(&ReplayPlayback::run, this);
}

void ReplayPlayback::run()
{
    for (const ReplayMediaStream& stream : m_media->streams) {
        auto lane = std::make_unique<Lane>();
        lane->owner = this;
        lane->stream = &stream;
        lane->picture = stream.kind == ReplayMediaKind::Screen ? 1 : 0;
        // A stream in a codec its kind does not carry does not decode.
        const bool sound = stream.kind == ReplayMediaKind::Sound;
        if (sound != (stream.codec == ReplayMediaCodec::Opus)) {
            lane->broken = true;
            m_unreadable("stream of member " + std::to_string(stream.uid) + " in the wrong codec");
        }
        if (sound && !m_withSound)
            lane->broken = true;
        m_lanes.push_back(std::move(lane));
    }

    bool built = false;
    bool running = false;
    uint64_t jumps = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const ReplayClock clock = m_clock();
        if (!built || clock.jumps != jumps) {
            tearDown();
            build(clock.positionMs, clock.running);
            built = true;
            jumps = clock.jumps;
            running = clock.running;
        } else if (clock.running != running) {
            setSoundRunning(clock.running, clock.positionMs);
            running = clock.running;
        }
        if (running)
            feed(clock.positionMs);
        checkErrors();
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return m_stop; });
    }
    lock.unlock();
    tearDown();
}

void ReplayPlayback::build(uint32_t positionMs, bool running)
{
    for (auto& lane : m_lanes) {
        // Sound has a pipeline only while the clock runs (see setSoundRunning).
        if (!running && lane->stream->kind == ReplayMediaKind::Sound)
            continue;
        if (!lane->broken && !buildLane(lane.get(), positionMs))
            lane->broken = true;
    }
}

bool ReplayPlayback::buildLane(Lane* lane, uint32_t positionMs)
{
    const bool sound = lane->stream->kind == ReplayMediaKind::Sound;
    const auto& packets = lane->stream->packets;
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(sound ? kSoundChain : kPictureChain, &parseError);
    if (!pipeline || parseError) {
        if (m_log)
            m_log(LOG_WARNING, std::string("no replay chain: ") + (parseError ? parseError->message : "?"));
        g_clear_error(&parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    lane->pipeline = pipeline;
    lane->src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    lane->pushed = false;
    lane->pushedCount = 0;
    lane->decoded.store(0);
    if (sound) {
        GstCaps* caps = gst_caps_from_string("audio/x-opus,rate=48000,channels=2,channel-mapping-family=0");
        g_object_set(lane->src, "caps", caps, nullptr);
        gst_caps_unref(caps);
        if (!m_sink.empty()) {
            if (GstElement* speaker = gst_bin_get_by_name(GST_BIN(pipeline), "speaker")) {
                g_object_set(speaker, "device", m_sink.c_str(), nullptr);
                gst_object_unref(speaker);
            }
        }
        // The system's monotonic clock, the one the replay's clock reads: the sound keeps in
        // step over a long class instead of drifting with the sound server's.
        GstClock* system = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), system);
        gst_object_unref(system);
        lane->originMs = positionMs;
        lane->next = size_t(std::lower_bound(packets.begin(), packets.end(), positionMs,
                                 [](const ReplayMediaPacket& p, uint32_t pos) { return p.timeMs < pos; })
            - packets.begin());
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        return true;
    }

    GstCaps* caps = gst_caps_from_string("video/x-vp8");
    g_object_set(lane->src, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (GstElement* appsink = gst_bin_get_by_name(GST_BIN(pipeline), "pictures")) {
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = onPicture;
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, lane, nullptr);
        gst_object_unref(appsink);
    }
    // The packets up to the position: decoding starts at the last key among them.
    const size_t upTo = size_t(std::upper_bound(packets.begin(), packets.end(), positionMs,
                                   [](uint32_t pos, const ReplayMediaPacket& p) { return pos < p.timeMs; })
        - packets.begin());
    size_t from = upTo;
    while (from > 0 && !packets[from - 1].key)
        --from;
    if (from > 0) {
        --from;
    } else {
        // No key before the position: the pictures start with the next key.
        from = upTo;
        while (from < packets.size() && !packets[from].key)
            ++from;
    }
    // Only the last of them is the picture at the position. vp8dec hands on one picture for
    // each frame it decodes, in order, so the ones before are counted off.
    lane->hidden.store(upTo > from ? upTo - from - 1 : 0);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (lane->next = from; lane->next < upTo; ++lane->next) {
        if (!push(lane, packets[lane->next]))
            return false;
    }
    return true;
}

void ReplayPlayback::tearDown()
{
    for (auto& lane : m_lanes)
        tearDownLane(lane.get());
}

void ReplayPlayback::tearDownLane(Lane* lane)
{
    if (!lane->pipeline)
        return;
    // Waits for the streaming threads: no picture of this pipeline is handed over afterwards.
    gst_element_set_state(lane->pipeline, GST_STATE_NULL);
    if (lane->src)
        gst_object_unref(lane->src);
    gst_object_unref(lane->pipeline);
    lane->src = nullptr;
    lane->pipeline = nullptr;
}

bool ReplayPlayback::push(Lane* lane, const ReplayMediaPacket& packet)
{
    const bool sound = lane->stream->kind == ReplayMediaKind::Sound;
    GstBuffer* buffer = gst_buffer_new_memdup(packet.bytes.data(), packet.bytes.size());
    const uint32_t at = sound ? packet.timeMs - std::min(packet.timeMs, lane->originMs) : packet.timeMs;
    GST_BUFFER_PTS(buffer) = GstClockTime(at) * kMs;
    if (!sound && !packet.key)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    if (sound && lane->pushed && packet.timeMs > lane->lastPushedMs + kSoundGapMs)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    lane->pushed = true;
    lane->lastPushedMs = packet.timeMs;
    if (lane->pushedCount++ == 0)
        lane->firstPushAt = std::chrono::steady_clock::now();
    return gst_app_src_push_buffer(GST_APP_SRC(lane->src), buffer) == GST_FLOW_OK;
}

void ReplayPlayback::feed(uint32_t positionMs)
{
    for (auto& lane : m_lanes) {
        if (!lane->pipeline)
            continue;
        const bool sound = lane->stream->kind == ReplayMediaKind::Sound;
        const uint32_t until = sound ? positionMs + kSoundLeadMs : positionMs;
        const auto& packets = lane->stream->packets;
        while (lane->next < packets.size() && packets[lane->next].timeMs <= until) {
            if (!push(lane.get(), packets[lane->next]))
                break;
            ++lane->next;
        }
    }
}

// A paused sound pipeline is not played on: just after pulsesink uncorks its stream its clock
// now and then reads a wild time, and the sink then puts every later sample far ahead: silent
// for good. A pause ends the sound's pipelines and playing on builds them afresh at the
// position, as a jump does.
void ReplayPlayback::setSoundRunning(bool running, uint32_t positionMs)
{
    for (auto& lane : m_lanes) {
        if (lane->broken || lane->stream->kind != ReplayMediaKind::Sound)
            continue;
        tearDownLane(lane.get());
        if (running && !buildLane(lane.get(), positionMs))
            lane->broken = true;
    }
}

void ReplayPlayback::checkErrors()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto& lane : m_lanes) {
        if (!lane->pipeline)
            continue;
        GstBus* bus = gst_element_get_bus(lane->pipeline);
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (message) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const std::string why = error ? error->message : "unknown";
            g_clear_error(&error);
            gst_message_unref(message);
            failLane(lane.get(), why);
            continue;
        }
        if (lane->stream->kind != ReplayMediaKind::Sound && lane->pushedCount >= kUndecodedPackets
            && lane->decoded.load() == 0 && now - lane->firstPushAt > std::chrono::milliseconds(kUndecodedMs))
            failLane(lane.get(), "no picture decodes");
    }
}

void ReplayPlayback::failLane(Lane* lane, const std::string& why)
{
    const std::string what = "replay stream of member " + std::to_string(lane->stream->uid) + " ended: " + why;
    if (m_log)
        m_log(LOG_WARNING, what);
    // No more of it this replay: its packets would fail the same way after a seek.
    tearDownLane(lane);
    lane->broken = true;
    m_unreadable(what);
}

GstFlowReturn ReplayPlayback::onPicture(GstAppSink* appsink, gpointer data)
{
    auto* lane = static_cast<Lane*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return GST_FLOW_OK;
    lane->decoded.fetch_add(1);
    // Set before the pipeline plays; only this streaming thread counts it down.
    if (lane->hidden.load() > 0) {
        lane->hidden.fetch_sub(1);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    PackedPicture picture;
    if (lane->owner->m_pictures && packPicture(sample, &picture))
        lane->owner->m_pictures(lane->stream->uid, lane->picture, picture.width, picture.height, picture.bytes.data(),
            picture.bytes.size());
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace OrvixSdk::Media
