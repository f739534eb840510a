#include "sdk/orvix/media/webrtcstream.h"

#include "sdk/orvix/media/packedpicture.h"
#include "sdk/orvix/media/sessioncheck.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/steadyclock.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace OrvixSdk::Media {

namespace {

// Janus: the room or the member's feed is not there (yet).
constexpr int kNoSuchRoom = 426;
constexpr int kNoSuchFeed = 428;
// The member's token is not the room's: trying again will not help.
constexpr int kUnauthorized = 433;
// Received sound is held this long against jitter (webrtcbin's 200 ms default doubles the delay).
constexpr guint kJitterMs = 50;
// Pictures are drawn as they come: the wait only holds those behind a lost packet while it is
// asked for again, and must cover a retransmission's round trip.
constexpr guint kPictureJitterMs = 200;
constexpr int kPlayBufferUs = 50000;
// The length of a sound packet, as our senders make them (opusenc frame-size).
constexpr GstClockTime kSoundPacket = 20 * GST_MSECOND;
// What the speaker played waits this long for a starved machine: the echo canceller takes it as
// one unbroken stream, and a gap puts it out of step for good.
constexpr int kReferenceBufferUs = 1000000;
// A microphone's pipeline with an echo canceller: what its sources take (10 ms pieces) and the
// canceller's own share.
constexpr GstClockTime kReferenceLatencyNs = 30 * GST_MSECOND;
constexpr guint kOpusPayload = 111;
constexpr guint kVp8Payload = 96;
// The loss the sound's redundancy is made for until the media server reports what it sees, and
// how often its reports are looked at.
constexpr int kExpectedLossPercent = 10;
constexpr int kLossCheckMs = 1000;
// How often a picture sender asks whether the media server reported receiving it.
constexpr int kSendReportCheckMs = 500;
// How often the worker looks whether a still picture is due, and how old the last one may get.
constexpr int kRepeatCheckMs = 250;
// The longest a played stream's worker sleeps with no watchdog due.
constexpr int kIdleCheckMs = 5000;
constexpr int kStillRepeatMs = 500;

int errorCodeOf(const rapidjson::Value& data)
{
    return data.HasMember("error_code") && data["error_code"].IsInt() ? data["error_code"].GetInt() : 0;
}

// Whether a subscription's list of streams still has one that carries something.
bool anyStreamActive(const rapidjson::Value& data)
{
    if (!data.HasMember("streams") || !data["streams"].IsArray())
        return true; // nothing said about them
    for (const rapidjson::Value& stream : data["streams"].GetArray()) {
        if (!stream.IsObject() || !stream.HasMember("active") || !stream["active"].IsBool() || stream["active"].GetBool())
            return true;
    }
    return false;
}

// A key picture asked for by the depayloader after a loss goes out as a picture loss indication:
// asked with all headers it would be a full intra request, which the media server lets drop.
GstPadProbeReturn askKeyPictureByLoss(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    GstClockTime runningTime = GST_CLOCK_TIME_NONE;
    gboolean allHeaders = FALSE;
    guint count = 0;
    if (event && gst_video_event_is_force_key_unit(event)
        && gst_video_event_parse_upstream_force_key_unit(event, &runningTime, &allHeaders, &count) && allHeaders) {
        GST_PAD_PROBE_INFO_DATA(info) = gst_video_event_new_upstream_force_key_unit(runningTime, FALSE, count);
        gst_event_unref(event);
    }
    return GST_PAD_PROBE_OK;
}

// With in-band FEC the decoder holds one packet back, to mend a lost one from the next; but it
// reports the longest packet Opus allows (120 ms) as its delay when it starts that way, and
// nothing when it is switched on while playing. While it mends, what it says is made what comes
// in plus one packet.
GstPadProbeReturn tellDecoderDelay(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!query || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY)
        return GST_PAD_PROBE_OK;
    GstElement* decoder = gst_pad_get_parent_element(pad);
    gboolean mending = FALSE;
    if (decoder)
        g_object_get(decoder, "use-inband-fec", &mending, nullptr);
    GstPad* in = decoder && mending ? gst_element_get_static_pad(decoder, "sink") : nullptr;
    GstQuery* upstream = gst_query_new_latency();
    gboolean live = FALSE;
    GstClockTime min = 0;
    GstClockTime max = GST_CLOCK_TIME_NONE;
    gboolean saidLive = FALSE;
    GstClockTime saidMin = 0;
    GstClockTime saidMax = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &saidLive, &saidMin, &saidMax);
    if (in && gst_pad_peer_query(in, upstream)) {
        gst_query_parse_latency(upstream, &live, &min, &max);
        const GstClockTime held = min + kSoundPacket;
        if (held != saidMin)
            gst_query_set_latency(
                query, saidLive, held, GST_CLOCK_TIME_IS_VALID(saidMax) ? std::max(saidMax, held) : saidMax);
    }
    gst_query_unref(upstream);
    if (in)
        gst_object_unref(in);
    if (decoder)
        gst_object_unref(decoder);
    return GST_PAD_PROBE_OK;
}

// webrtcbin takes each transport's packets from nicesrc through a queue to a thread of its own
// that decrypts them: a second wake-up for every packet. While that queue stands empty and
// open, a packet goes on past it on nicesrc's thread. The queue still takes them while webrtcbin
// holds it shut (until ICE connects) and while it drains: nicesrc's thread, which also answers
// the ICE checks, never waits on it.
struct QueueBypass {
    GstPad* out = nullptr; // the queue's source pad, where webrtcbin holds packets back
    GstPad* next = nullptr; // what the queue feeds
    std::atomic<bool> started {false}; // the queue has passed the stream's start on
    std::atomic<bool> taken {false}; // a packet went past it
    std::function<void()> onTaken;
};

void freeQueueBypass(gpointer data)
{
    auto* bypass = static_cast<QueueBypass*>(data);
    gst_object_unref(bypass->out);
    gst_object_unref(bypass->next);
    delete bypass;
}

GstPadProbeReturn bypassQueue(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* bypass = static_cast<QueueBypass*>(data);
    if (!bypass->started.load()) {
        GstEvent* segment = gst_pad_get_sticky_event(bypass->next, GST_EVENT_SEGMENT, 0);
        if (!segment)
            return GST_PAD_PROBE_OK;
        gst_event_unref(segment);
        bypass->started.store(true);
    }
    guint queued = 1;
    if (GstObject* queue = GST_OBJECT_PARENT(pad))
        g_object_get(queue, "current-level-buffers", &queued, nullptr);
    if (queued > 0 || gst_pad_is_blocked(bypass->out))
        return GST_PAD_PROBE_OK;
    GstFlowReturn flow = GST_FLOW_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        flow = gst_pad_chain_list(bypass->next, GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    else
        flow = gst_pad_chain(bypass->next, GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    if (!bypass->taken.exchange(true) && bypass->onTaken)
        bypass->onTaken();
    // Shut down meanwhile: nothing to say upstream, as a queue would not have.
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = flow == GST_FLOW_FLUSHING ? GST_FLOW_OK : flow;
    return GST_PAD_PROBE_HANDLED;
}

// A transport's receiving bin added to webrtcbin: its queue gets the bypass, which calls
// `onTaken` when the first packet goes past.
void bypassTransportQueue(GstElement* element, const std::function<void()>& onTaken)
{
    if (g_strcmp0(G_OBJECT_TYPE_NAME(element), "TransportReceiveBin") != 0)
        return;
    GstIterator* children = gst_bin_iterate_elements(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElement* child = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(child);
        GstPad* in = factory && g_strcmp0(GST_OBJECT_NAME(factory), "queue") == 0
            ? gst_element_get_static_pad(child, "sink")
            : nullptr;
        GstPad* out = in ? gst_element_get_static_pad(child, "src") : nullptr;
        GstPad* next = out ? gst_pad_get_peer(out) : nullptr;
        if (next) {
            auto* bypass = new QueueBypass;
            bypass->out = GST_PAD(gst_object_ref(out));
            bypass->next = GST_PAD(gst_object_ref(next));
            bypass->onTaken = onTaken;
            gst_pad_add_probe(in, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                bypassQueue, bypass, freeQueueBypass);
        }
        for (GstPad* held : {in, out, next})
            if (held)
                gst_object_unref(held);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
}

// The speaker this process plays on, as the first played sound alive names it (empty: the sound
// server's default sink), held by that stream from its chain's making until its pipeline ends.
// Its monitor is what the microphone's echo canceller takes away: all that the speaker plays.
std::mutex g_speakerMutex;
const void* g_speakerOwner = nullptr;
std::string g_speaker;

bool hasElement(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory)
        gst_object_unref(factory);
    return factory != nullptr;
}

void claimSpeaker(const void* owner, const std::string& device)
{
    std::lock_guard<std::mutex> lock(g_speakerMutex);
    if (g_speakerOwner && g_speakerOwner != owner)
        return;
    g_speakerOwner = owner;
    g_speaker = device;
}

// The speaker's stream moved to another sink: microphones started from now on hear that one.
void moveSpeaker(const void* owner, const std::string& device)
{
    std::lock_guard<std::mutex> lock(g_speakerMutex);
    if (g_speakerOwner == owner)
        g_speaker = device;
}

void releaseSpeaker(const void* owner)
{
    std::lock_guard<std::mutex> lock(g_speakerMutex);
    if (g_speakerOwner == owner) {
        g_speakerOwner = nullptr;
        g_speaker.clear();
    }
}

// The source that carries what the speaker plays. Before anything plays it is the default
// sink's: a microphone opened on entry (a host's) is cancelled against what plays later.
std::string speakerMonitor()
{
    std::lock_guard<std::mutex> lock(g_speakerMutex);
    return g_speaker.empty() ? std::string("@DEFAULT_MONITOR@") : g_speaker + ".monitor";
}

// "stun:host:port" as webrtcbin takes it ("stun://host:port").
std::string webrtcbinServer(const std::string& url, const char* scheme)
{
    const std::string prefix = std::string(scheme) + ":";
    if (url.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    const std::string rest = url.substr(prefix.size());
    return rest.compare(0, 2, "//") == 0 ? prefix + rest : prefix + "//" + rest;
}

} // namespace

WebRtcStream::WebRtcStream(Role role, Kind kind, MediaGrant grant, uint64_t member, std::string device, MediaLog log)
    : m_role(role)
    , m_kind(kind)
    , m_grant(std::move(grant))
    , m_member(member)
    , m_device(std::move(device))
    , m_log(std::move(log))
{
}

WebRtcStream::~WebRtcStream()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_janus.interrupt(); // a request that waits on the server ends now
    if (m_thread.joinable())
        m_thread.join();
    // A microphone started from now on finds no played sound to cancel.
    releaseSpeaker(this);
    tearDown();
}

void WebRtcStream::log(int level, const std::string& text) const
{
    if (m_log)
        m_log(level,
            std::string(m_kind == Kind::Sound ? "sound" : "picture")
                + (m_role == Role::Publish ? " out: " : " of " + std::to_string(m_member) + ": ") + text);
}

std::string WebRtcStream::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void WebRtcStream::fail(const std::string& why, bool permanent)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state.load() == MediaState::Failed)
            return;
        m_failure = why;
        m_permanent = permanent;
        m_state.store(MediaState::Failed);
    }
    m_wake.notify_all();
    // Silent from now on: the bus drops the readings of the sound still in the pipeline.
    m_level.store(0);
    m_levelAtMs.store(0);
    log(LOG_WARNING, why);
}

int WebRtcStream::mediaStalled()
{
    const int stallMs = m_kind == Kind::Picture ? settings.pictureStallMs : settings.soundStallMs;
    if (m_role == Role::Publish)
        return captureStalled();
    if (m_role != Role::Play || m_stop || m_state.load() != MediaState::Live || stallMs <= 0)
        return 0;
    const bool carried = m_mediaAtMs.load() >= m_liveAtMs.load();
    if (carried || m_firstMediaWaitMs <= 0)
        m_firstMediaWaitMs = stallMs;
    const int limit = carried ? stallMs : m_firstMediaWaitMs;
    if (steadyMs() - std::max(m_liveAtMs.load(), m_mediaAtMs.load()) <= limit)
        return 0;
    if (!carried)
        m_firstMediaWaitMs = std::min(2 * m_firstMediaWaitMs, std::max(settings.retryLastMs, stallMs));
    return limit;
}

int WebRtcStream::captureStalled() const
{
    // The microphone's level meter reports every 50 ms while its source delivers, silence too: a
    // source the sound server no longer feeds reports nothing.
    if (m_kind != Kind::Sound || m_stop || m_state.load() != MediaState::Live || settings.soundStallMs <= 0)
        return 0;
    const int64_t since = std::max(m_liveAtMs.load(), m_levelAtMs.load());
    return steadyMs() - since > settings.soundStallMs ? settings.soundStallMs : 0;
}

int WebRtcStream::sendingUnheard() const
{
    // Counted from the first picture sent: a source that gave none yet sends nothing to hear.
    if (m_role != Role::Publish || m_kind != Kind::Picture || m_stop || m_state.load() != MediaState::Live
        || settings.pictureStallMs <= 0 || m_sendReportAtMs.load() != 0 || m_firstSentAtMs == 0)
        return 0;
    const int64_t sending = steadyMs() - m_firstSentAtMs;
    return sending > settings.pictureStallMs ? int(sending) : 0;
}

int WebRtcStream::connectOverdue() const
{
    if (m_stop || m_state.load() != MediaState::Connecting || settings.connectMs <= 0)
        return 0;
    const int64_t waited = steadyMs() - m_connectingAtMs.load();
    return waited > settings.connectMs ? int(waited) : 0;
}

int WebRtcStream::sleepMs() const
{
    if (m_role != Role::Play)
        return kRepeatCheckMs;
    const int stallMs = m_kind == Kind::Picture ? settings.pictureStallMs : settings.soundStallMs;
    int64_t dueAt = 0;
    if (m_state.load() == MediaState::Connecting && settings.connectMs > 0) {
        dueAt = m_connectingAtMs.load() + settings.connectMs;
    } else if (m_state.load() == MediaState::Live && stallMs > 0) {
        // As mediaStalled counts it.
        const bool carried = m_mediaAtMs.load() >= m_liveAtMs.load();
        const int limit = carried || m_firstMediaWaitMs <= 0 ? stallMs : m_firstMediaWaitMs;
        dueAt = std::max(m_liveAtMs.load(), m_mediaAtMs.load()) + limit;
    }
    if (dueAt == 0)
        return kIdleCheckMs;
    return int(std::clamp<int64_t>(dueAt - steadyMs() + 1, 1, kIdleCheckMs));
}

int WebRtcStream::level() const
{
    if (m_state.load() == MediaState::Failed)
        return 0;
    return steadyMs() - m_levelAtMs.load() > kLevelStaleMs ? 0 : m_level.load();
}

void WebRtcStream::setVolume(int volume)
{
    m_volume.store(std::clamp(volume, 0, 255));
    applyVolume();
}

void WebRtcStream::applyVolume()
{
    GstElement* volume = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_volumeElement)
            volume = GST_ELEMENT(gst_object_ref(m_volumeElement));
    }
    if (volume) {
        g_object_set(volume, "volume", m_volume.load() / 255.0, nullptr);
        gst_object_unref(volume);
    }
}

bool WebRtcStream::moveTo(const std::string& device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (device == m_device)
            return true;
        // pulsesrc and pulsesink move an open stream to a named device only: unnamed, it fails.
        if (device.empty() && m_pipeline)
            return false;
        m_device = device;
        ++m_deviceChoice;
        m_moveDevice = true;
    }
    moveSpeaker(this, device);
    m_wake.notify_all();
    return true;
}

std::string WebRtcStream::device() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device;
}

void WebRtcStream::applyDevice()
{
    const char* name = m_role == Role::Publish ? "mic" : "speaker";
    for (;;) {
        GstElement* pulse = nullptr;
        std::string device;
        uint64_t choice = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_kind != Kind::Sound || !m_pipeline || m_stop)
                return;
            pulse = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
            device = m_device;
            choice = m_deviceChoice;
        }
        if (!pulse)
            return;
        // An open stream is moved by the sound server; a device that is gone fails it on the bus.
        if (!device.empty())
            g_object_set(pulse, "device", device.c_str(), nullptr);
        gst_object_unref(pulse);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (choice == m_deviceChoice)
            return;
    }
}

GstElement* WebRtcStream::webrtcRef() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_webrtc && !m_stop ? GST_ELEMENT(gst_object_ref(m_webrtc)) : nullptr;
}

void WebRtcStream::start()
{
    m_thread = std::thread([this] { run(); });
}

void WebRtcStream::addRoom(rapidjson::Document& body) const
{
    // Through the room connection the service puts its own room and admission in.
    if (m_grant.token.empty())
        return;
    auto& a = body.GetAllocator();
    body.AddMember("room", m_grant.room, a);
    body.AddMember("token", rapidjson::Value(m_grant.token.c_str(), a), a);
}

bool WebRtcStream::sendJoin(std::string* error)
{
    rapidjson::Document body(rapidjson::kObjectType);
    auto& a = body.GetAllocator();
    body.AddMember("request", "join", a);
    addRoom(body);
    if (m_role == Role::Publish) {
        body.AddMember("ptype", "publisher", a);
        body.AddMember("id", m_member, a);
    } else {
        body.AddMember("ptype", "subscriber", a);
        body.AddMember("private_id", m_privateId, a);
        rapidjson::Value streams(rapidjson::kArrayType);
        rapidjson::Value feed(rapidjson::kObjectType);
        feed.AddMember("feed", m_member, a);
        streams.PushBack(feed, a);
        body.AddMember("streams", streams, a);
    }
    return m_janus.message(m_handle, body, nullptr, error);
}

bool WebRtcStream::attempt(std::string* error)
{
    if (!m_janus.open(m_grant, error))
        return false;
    m_handle = m_janus.attach([this](const rapidjson::Value& event) { onEvent(event); }, error);
    if (!m_handle)
        return false;
    if (m_role == Role::Publish)
        return sendJoin(error);
    m_participant = m_janus.attach([this](const rapidjson::Value& event) { onParticipantEvent(event); }, error);
    rapidjson::Document body(rapidjson::kObjectType);
    auto& a = body.GetAllocator();
    body.AddMember("request", "join", a);
    body.AddMember("ptype", "publisher", a);
    addRoom(body);
    body.AddMember("display", "listener", a);
    return m_participant && m_janus.message(m_participant, body, nullptr, error);
}

void WebRtcStream::tearDown()
{
    // The session first: no late event may build a pipeline after this one ends.
    m_janus.close();
    GstElement* pipeline = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pipeline = m_pipeline;
        m_pipeline = nullptr;
        m_webrtc = nullptr;
        m_volumeElement = nullptr;
        m_appsrc = nullptr;
        m_pictureWidth = m_pictureHeight = 0;
    }
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    m_level.store(0);
    m_lossPercent.store(-1); // the next pipeline's encoder starts from the expected loss
}

void WebRtcStream::run()
{
    m_janus.setLostHandler([this](const std::string& why) { fail(why); });
    int backoffMs = settings.retryFirstMs;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_rejoin = m_joinNow = m_permanent = false;
        m_privateId = 0;
        const int64_t attemptAtMs = steadyMs();
        m_connectingAtMs.store(attemptAtMs);
        m_state.store(MediaState::Connecting);
        lock.unlock();
        std::string error;
        if (!attempt(&error))
            fail(error.empty() ? "no media handle" : error);
        lock.lock();
        while (!m_stop && m_state.load() != MediaState::Failed) {
            if (m_retuneLatency) {
                m_retuneLatency = false;
                GstElement* pipeline = m_pipeline ? GST_ELEMENT(gst_object_ref(m_pipeline)) : nullptr;
                lock.unlock();
                if (pipeline) {
                    gst_bin_recalculate_latency(GST_BIN(pipeline));
                    gst_object_unref(pipeline);
                }
                lock.lock();
                continue;
            }
            if (m_moveDevice) {
                m_moveDevice = false;
                lock.unlock();
                applyDevice();
                log(LOG_INFO, "moved to \"" + device() + "\"");
                lock.lock();
                continue;
            }
            if (m_joinNow || m_rejoin) {
                // A subscriber's turn to join; while the member does not send yet, a little later.
                if (m_rejoin
                    && m_wake.wait_for(lock, std::chrono::milliseconds(kJoinRetryMs), [this] { return m_stop; }))
                    break;
                m_joinNow = m_rejoin = false;
                lock.unlock();
                if (!sendJoin(&error))
                    fail(error);
                lock.lock();
                continue;
            }
            // Live is not enough for a played stream: a path that never carried media starts no
            // quicker next time.
            if (m_state.load() == MediaState::Live
                && (m_role != Role::Play || m_mediaAtMs.load() >= m_liveAtMs.load()))
                backoffMs = settings.retryFirstMs;
            const bool waiting = m_state.load() == MediaState::Connecting;
            m_wake.wait_for(lock, std::chrono::milliseconds(sleepMs()), [this, waiting] {
                return m_stop || m_rejoin || m_joinNow || m_moveDevice || m_retuneLatency
                    || m_state.load() == MediaState::Failed
                    || (waiting && m_state.load() != MediaState::Connecting);
            });
            if (const int waitedMs = mediaStalled()) {
                // The server may be gone without a word (webrtcbin never tells): start again.
                lock.unlock();
                fail(std::string(m_kind == Kind::Picture ? "no picture" : "no sound") + " for "
                    + std::to_string(waitedMs) + " ms");
                lock.lock();
                continue;
            }
            if (const int waitedMs = sendingUnheard()) {
                // Connected, yet nothing of ours reaches the server: its subscribers get no picture.
                lock.unlock();
                fail("the media server receives no picture after " + std::to_string(waitedMs) + " ms of sending");
                lock.lock();
                continue;
            }
            if (const int waitedMs = connectOverdue()) {
                lock.unlock();
                fail("not live after " + std::to_string(waitedMs) + " ms");
                lock.lock();
                continue;
            }
            repeatStillPicture(lock);
            askLoss(lock);
            askSendReport(lock);
        }
        if (m_stop)
            break;
        // A played stream sleeps past its first media: whether it carried any is looked at here too.
        if (m_role == Role::Play && m_liveAtMs.load() >= attemptAtMs && m_mediaAtMs.load() >= m_liveAtMs.load())
            backoffMs = settings.retryFirstMs;
        // Lost or refused: start again from nothing after a pause that doubles up to the last,
        // unless the room will not have this member.
        const bool permanent = m_permanent;
        lock.unlock();
        releaseSpeaker(this);
        tearDown();
        lock.lock();
        if (permanent) {
            m_wake.wait(lock, [this] { return m_stop; });
            break;
        }
        if (m_wake.wait_for(lock, std::chrono::milliseconds(backoffMs), [this] { return m_stop; }))
            break;
        backoffMs = std::min(backoffMs * 2, settings.retryLastMs);
        log(LOG_INFO, "trying again");
    }
}

void WebRtcStream::onEvent(const rapidjson::Value& event)
{
    const std::string kind = event.HasMember("janus") && event["janus"].IsString() ? event["janus"].GetString() : "";
    if (kind == "webrtcup") {
        GstElement* encoder = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state.load() == MediaState::Connecting) {
                m_sendReportAtMs.store(0);
                m_firstSentAtMs = 0;
                m_liveAtMs.store(steadyMs());
                m_state.store(MediaState::Live);
            }
            // Pictures pushed before now never left: the latest goes again at once, as a key
            // picture, so a source that sends few still shows.
            if (m_role == Role::Publish && m_kind == Kind::Picture && m_pipeline) {
                encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "enc");
                m_lastPush = {};
            }
        }
        if (encoder) {
            if (GstPad* pad = gst_element_get_static_pad(encoder, "src")) {
                gst_pad_send_event(pad,
                    gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                        gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, "count", G_TYPE_UINT,
                            0u, "running-time", G_TYPE_UINT64, GST_CLOCK_TIME_NONE, nullptr)));
                gst_object_unref(pad);
            }
            gst_object_unref(encoder);
        }
        m_wake.notify_all();
        log(LOG_INFO, "live");
        return;
    }
    if (kind == "hangup") {
        fail("media server hung up");
        return;
    }
    if (kind == "trickle") {
        addRemoteCandidate(event);
        return;
    }
    if (kind != "event" || !event.HasMember("plugindata") || !event["plugindata"].IsObject()
        || !event["plugindata"].HasMember("data") || !event["plugindata"]["data"].IsObject())
        return;
    const rapidjson::Value& data = event["plugindata"]["data"];
    const int code = errorCodeOf(data);
    if (code != 0) {
        if (m_role == Role::Play && (code == kNoSuchFeed || code == kNoSuchRoom)) {
            // Waiting for the member to send is not connecting.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connectingAtMs.store(steadyMs());
            m_rejoin = true;
            m_wake.notify_all();
            return;
        }
        const std::string text = data.HasMember("error") && data["error"].IsString() ? data["error"].GetString() : "";
        fail("media room refused (" + std::to_string(code) + "): " + text, code == kUnauthorized);
        return;
    }
    const std::string what
        = data.HasMember("videoroom") && data["videoroom"].IsString() ? data["videoroom"].GetString() : "";
    const rapidjson::Value* jsep = event.HasMember("jsep") && event["jsep"].IsObject() ? &event["jsep"] : nullptr;
    const std::string sdp
        = jsep && jsep->HasMember("sdp") && (*jsep)["sdp"].IsString() ? (*jsep)["sdp"].GetString() : "";
    std::string error;
    // What the server describes is checked first: webrtcbin takes almost any text and then
    // never connects, without a word.
    const char* expected = m_role == Role::Publish ? "answer" : "offer";
    const auto described = [&]() {
        const std::string type
            = jsep && jsep->HasMember("type") && (*jsep)["type"].IsString() ? (*jsep)["type"].GetString() : "";
        std::string why = type != expected ? "its type is not \"" + std::string(expected) + "\""
            : sdp.empty()                  ? std::string("it has no session description")
                                           : sessionProblem(sdp);
        if (why.empty())
            return true;
        fail("the media server's " + std::string(expected) + " does not parse: " + why);
        return false;
    };
    if (m_role == Role::Publish && what == "joined") {
        if (!buildPipeline(&error) || !startPipeline(&error))
            fail(error);
    } else if (m_role == Role::Publish && jsep) {
        if (described())
            setRemote(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    } else if (m_role == Role::Play && what == "updated" && !anyStreamActive(data)) {
        // The member stopped sending (left the stage, closed the microphone): this subscription
        // brings nothing more, even when the member sends again. Start over and wait for it.
        fail("the member stopped sending");
    } else if (m_role == Role::Play && what == "attached") {
        if (!described())
            return;
        if (!buildPipeline(&error) || !startPipeline(&error))
            fail(error);
        else
            setRemote(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    }
}

void WebRtcStream::addRemoteCandidate(const rapidjson::Value& event)
{
    // Janus puts its candidates in its descriptions; one trickled on its own is checked too.
    const rapidjson::Value* c
        = event.HasMember("candidate") && event["candidate"].IsObject() ? &event["candidate"] : nullptr;
    if (c && c->HasMember("completed"))
        return;
    std::string why;
    const std::string text = c && c->HasMember("candidate") && (*c)["candidate"].IsString()
        ? (*c)["candidate"].GetString()
        : std::string();
    if (text.empty())
        why = "it has no candidate";
    else if (!c->HasMember("sdpMLineIndex") || !(*c)["sdpMLineIndex"].IsUint() || (*c)["sdpMLineIndex"].GetUint() > 64)
        why = "it has no valid media line";
    else
        why = candidateProblem(text);
    if (!why.empty()) {
        fail("a candidate from the media server does not parse: " + why);
        return;
    }
    if (GstElement* webrtc = webrtcRef()) {
        g_signal_emit_by_name(webrtc, "add-ice-candidate", (*c)["sdpMLineIndex"].GetUint(), text.c_str());
        gst_object_unref(webrtc);
    }
}

void WebRtcStream::onParticipantEvent(const rapidjson::Value& event)
{
    if (!event.HasMember("plugindata") || !event["plugindata"].IsObject() || !event["plugindata"].HasMember("data")
        || !event["plugindata"]["data"].IsObject())
        return;
    const rapidjson::Value& data = event["plugindata"]["data"];
    if (const int code = errorCodeOf(data)) {
        const std::string text = data.HasMember("error") && data["error"].IsString() ? data["error"].GetString() : "";
        fail("media room refused (" + std::to_string(code) + "): " + text, code == kUnauthorized);
        return;
    }
    if (data.HasMember("videoroom") && data["videoroom"].IsString()
        && std::string(data["videoroom"].GetString()) == "joined" && data.HasMember("private_id")
        && data["private_id"].IsUint64()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_privateId = data["private_id"].GetUint64();
        m_joinNow = true;
        m_wake.notify_all();
    }
}

bool WebRtcStream::buildPipeline(std::string* error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pipeline || m_stop)
            return true;
    }
    // Built without the lock (only this thread builds), then handed over under it.
    GstElement* volumeElement = nullptr;
    GstElement* appsrc = nullptr;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc) {
        gst_object_unref(pipeline);
        *error = "no webrtcbin (gstreamer1.0-plugins-bad and gstreamer1.0-nice are needed)";
        return false;
    }
    // Janus bundles everything on one transport; without max-bundle only the first stream flows.
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    if (m_role == Role::Play)
        g_object_set(webrtc, "latency", m_kind == Kind::Picture ? kPictureJitterMs : kJitterMs, nullptr);
    for (const std::string& url : m_grant.iceServers) {
        const std::string stun = webrtcbinServer(url, "stun");
        const std::string turn = webrtcbinServer(url, "turn");
        if (!stun.empty())
            g_object_set(webrtc, "stun-server", stun.c_str(), nullptr);
        else if (!turn.empty())
            g_object_set(webrtc, "turn-server", turn.c_str(), nullptr);
    }
    gst_bin_add(GST_BIN(pipeline), webrtc);
    g_signal_connect(webrtc, "element-added", G_CALLBACK(onWebrtcElementAdded), this);
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // The server offers no TCP candidates; and no UPnP searches on every network.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                g_object_set(agent, "upnp", FALSE, nullptr);
            if (agent)
                g_object_unref(agent);
        }
        g_object_unref(ice);
    }
    if (m_role == Role::Publish) {
        // The device is set on the element, never written into the description it is parsed from.
        // The pipeline runs on the system clock, not on the microphone's: a source moved or
        // unplugged under it stops that clock, and webrtcbin's send path waits on it.
        const std::string source = "pulsesrc name=mic provide-clock=false";
        // Pictures: as they are pushed, never queued behind the encoder.
        const std::string pictures = "appsrc name=src is-live=true format=time do-timestamp=true ! videoconvert ! "
                                     "queue leaky=downstream max-size-buffers=2 ! vp8enc name=enc deadline=1 cpu-used=8 "
                                     "target-bitrate="
            + std::to_string(bitrate) + " end-usage=cbr keyframe-max-dist=" + std::to_string(keyframeDistance) + " "
                                     "error-resilient=partitions ! rtpvp8pay pt="
            + std::to_string(kVp8Payload)
            + " picture-id-mode=15-bit mtu=1200 ! capsfilter caps=\"application/x-rtp,media=video,"
              "encoding-name=VP8,clock-rate=90000,payload="
            + std::to_string(kVp8Payload) + "\"";
        // Echo cancelling, noise suppression and gain control on what the microphone takes.
        const bool processed = m_kind == Kind::Sound
            && (settings.echoCancel || settings.noiseSuppression || settings.gainControl) && hasElement("webrtcdsp");
        const std::string dsp = processed
            ? " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcdsp name=dsp"
            : "";
        // What the speaker plays, from the sound server's monitor of it, beside the microphone in
        // this pipeline: the canceller compares the two on one clock (its probe is of no use in
        // another pipeline).
        const std::string monitor = processed && settings.echoCancel && hasElement("webrtcechoprobe")
            ? speakerMonitor()
            : std::string();
        // The canceller finds its probe by name among all of the process's.
        static std::atomic<unsigned> probes {0};
        const std::string probe = "orvixecho" + std::to_string(++probes);
        const std::string reference = monitor.empty()
            ? std::string()
            : " pulsesrc name=reference provide-clock=false buffer-time=" + std::to_string(kReferenceBufferUs)
                + " ! audioconvert ! audioresample ! "
              "audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcechoprobe name="
                + probe + " ! queue leaky=downstream ! fakesink sync=true async=false";
        // A lost packet is made up from the next one's redundancy: a home link loses a few.
        const std::string description = m_kind == Kind::Picture ? pictures
                                                                : source + dsp
                + " ! audioconvert ! audioresample ! volume name=vol ! level name=lvl "
                  "interval=50000000 post-messages=true ! audioconvert ! audioresample ! "
                  "audio/x-raw,rate=48000,channels=1 ! opusenc name=opus bitrate=32000 frame-size=20 inband-fec=true "
                  "packet-loss-percentage=" + std::to_string(kExpectedLossPercent) + " ! "
                  "rtpopuspay pt="
                + std::to_string(kOpusPayload)
                + " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,"
                  "clock-rate=48000,useinbandfec=(string)1,payload="
                + std::to_string(kOpusPayload) + "\"" + reference;
        GError* parseError = nullptr;
        GstElement* chain = gst_parse_bin_from_description(description.c_str(), TRUE, &parseError);
        if (!chain) {
            *error = std::string("no capture chain: ") + (parseError ? parseError->message : "?");
            g_clear_error(&parseError);
            gst_object_unref(pipeline);
            return false;
        }
        gst_bin_add(GST_BIN(pipeline), chain);
        // The probe reads the pipeline's latency to place what was played against what the
        // microphone took; as measured it came out 0 now and then (a source not open yet) and
        // the canceller then took nothing away.
        if (!monitor.empty())
            gst_pipeline_set_latency(GST_PIPELINE(pipeline), kReferenceLatencyNs);
        volumeElement = gst_bin_get_by_name(GST_BIN(chain), "vol");
        if (volumeElement) {
            g_object_set(volumeElement, "volume", m_volume.load() / 255.0, nullptr);
            gst_object_unref(volumeElement); // the bin keeps it
        }
        if (GstElement* processing = gst_bin_get_by_name(GST_BIN(chain), "dsp")) {
            const bool cancel = !monitor.empty();
            if (GstElement* source = gst_bin_get_by_name(GST_BIN(chain), "reference")) {
                g_object_set(source, "device", monitor.c_str(), nullptr);
                gst_object_unref(source);
            }
            g_object_set(processing, "echo-cancel", gboolean(cancel), "noise-suppression",
                gboolean(settings.noiseSuppression), "gain-control", gboolean(settings.gainControl), "probe",
                probe.c_str(), nullptr);
            // Gently: a steady sound (a tone, a hum that is meant) is otherwise taken down by 12 dB.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(processing), "noise-suppression-level"))
                gst_util_set_object_arg(G_OBJECT(processing), "noise-suppression-level", "low");
            // The delay comes from the two sources' timestamps; left to find it itself, the
            // canceller took next to nothing away.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(processing), "delay-agnostic"))
                g_object_set(processing, "delay-agnostic", FALSE, nullptr);
            // A class is mostly one voice at a time: the echo that the filter leaves is taken down
            // firmly, at some cost when both ends talk at once.
            if (cancel && g_object_class_find_property(G_OBJECT_GET_CLASS(processing), "echo-suppression-level"))
                gst_util_set_object_arg(G_OBJECT(processing), "echo-suppression-level", "high");
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(processing), "extended-filter"))
                g_object_set(processing, "extended-filter", TRUE, nullptr);
            gst_object_unref(processing);
            log(LOG_INFO,
                std::string("sound processing: echo cancelling ") + (cancel ? "on, against \"" + monitor + "\"" : "off"));
        }
        appsrc = gst_bin_get_by_name(GST_BIN(chain), "src");
        if (appsrc)
            gst_object_unref(appsrc); // likewise
        GstPad* out = gst_element_get_static_pad(chain, "src");
        GstPad* in = gst_element_request_pad_simple(webrtc, "sink_%u");
        const bool linked = out && in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
        if (in) {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(in, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
                // Pictures lost on the way are sent again when asked (NACK, RTX).
                if (m_kind == Kind::Picture)
                    g_object_set(transceiver, "do-nack", TRUE, nullptr);
                gst_object_unref(transceiver);
            }
            gst_object_unref(in);
        }
        if (out)
            gst_object_unref(out);
        if (!linked) {
            *error = "the capture chain does not link to webrtcbin";
            gst_object_unref(pipeline);
            return false;
        }
        g_signal_connect(webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), this);
    } else {
        g_signal_connect(webrtc, "pad-added", G_CALLBACK(onPadAdded), this);
        g_signal_connect(webrtc, "on-new-transceiver", G_CALLBACK(onNewTransceiver), this);
        if (m_kind == Kind::Picture) {
            if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
                g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), this);
                gst_object_unref(rtpbin);
            }
        }
    }
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
    g_signal_connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), this);
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(onIceConnectionState), this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
    gst_object_unref(bus);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pipeline && !m_stop) {
            m_pipeline = pipeline;
            m_webrtc = webrtc;
            m_volumeElement = volumeElement;
            m_appsrc = appsrc;
            return true;
        }
    }
    gst_object_unref(pipeline);
    return true;
}

bool WebRtcStream::startPipeline(std::string* error)
{
    GstElement* pipeline = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pipeline)
            pipeline = GST_ELEMENT(gst_object_ref(m_pipeline));
    }
    if (!pipeline)
        return true;
    applyDevice();
    // Not under the lock: errors of the change come back through the bus handler.
    const bool started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    gst_object_unref(pipeline);
    if (!started)
        *error = m_role == Role::Publish && m_kind == Kind::Sound ? "the microphone \"" + device() + "\" does not open"
                                                                  : std::string("the media pipeline does not start");
    return started;
}

void WebRtcStream::setRemote(GstWebRTCSDPType type, const std::string& sdp)
{
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || !message) {
        if (message)
            gst_sdp_message_free(message);
        fail("the media server's session description does not parse");
        return;
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
    GstElement* webrtc = webrtcRef();
    if (!webrtc) {
        gst_webrtc_session_description_free(description);
        return;
    }
    // Not under the lock: a webrtcbin that cannot take it answers the promise at once.
    GstPromise* promise = gst_promise_new_with_change_func(
        type == GST_WEBRTC_SDP_TYPE_OFFER ? onRemoteSet : onAnswerApplied, this, nullptr);
    g_signal_emit_by_name(webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
    gst_object_unref(webrtc);
}

void WebRtcStream::sendJsep(const char* request, GstWebRTCSessionDescription* description)
{
    gchar* text = gst_sdp_message_as_text(description->sdp);
    rapidjson::Document body(rapidjson::kObjectType);
    auto& a = body.GetAllocator();
    body.AddMember("request", rapidjson::Value(request, a), a);
    rapidjson::Document jsep(rapidjson::kObjectType);
    auto& j = jsep.GetAllocator();
    jsep.AddMember(
        "type", rapidjson::StringRef(description->type == GST_WEBRTC_SDP_TYPE_OFFER ? "offer" : "answer"), j);
    jsep.AddMember("sdp", rapidjson::Value(text, j), j);
    g_free(text);
    std::string error;
    if (!m_janus.message(m_handle, body, &jsep, &error))
        fail(error);
}

void WebRtcStream::onNegotiationNeeded(GstElement* webrtc, gpointer self)
{
    // Never wait on a promise here: this runs on webrtcbin's own thread.
    g_signal_emit_by_name(
        webrtc, "create-offer", nullptr, gst_promise_new_with_change_func(onOfferCreated, self, nullptr));
}

void WebRtcStream::onOfferCreated(GstPromise* promise, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    GstWebRTCSessionDescription* offer = nullptr;
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply)
        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    if (!offer) {
        self->fail("no offer made");
        return;
    }
    if (GstElement* webrtc = self->webrtcRef()) {
        g_signal_emit_by_name(webrtc, "set-local-description", offer, nullptr);
        gst_object_unref(webrtc);
    }
    self->sendJsep("publish", offer);
    gst_webrtc_session_description_free(offer);
}

namespace {

// The error webrtcbin gave a description it did not take; empty when it took it.
std::string refusalOf(GstPromise* promise)
{
    const GstStructure* reply
        = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    GError* error = nullptr;
    if (reply && gst_structure_has_field(reply, "error"))
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    if (!error)
        return std::string();
    std::string text = error->message ? error->message : "?";
    g_error_free(error);
    return text;
}

} // namespace

void WebRtcStream::onAnswerApplied(GstPromise* promise, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    const std::string refused = refusalOf(promise);
    gst_promise_unref(promise);
    if (!refused.empty())
        self->fail("the media server's answer is not taken: " + refused);
}

void WebRtcStream::onRemoteSet(GstPromise* promise, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    const std::string refused = refusalOf(promise);
    gst_promise_unref(promise);
    if (!refused.empty()) {
        self->fail("the media server's offer is not taken: " + refused);
        return;
    }
    if (GstElement* webrtc = self->webrtcRef()) {
        g_signal_emit_by_name(
            webrtc, "create-answer", nullptr, gst_promise_new_with_change_func(onAnswerCreated, self, nullptr));
        gst_object_unref(webrtc);
    }
}

void WebRtcStream::onAnswerCreated(GstPromise* promise, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    GstWebRTCSessionDescription* answer = nullptr;
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply)
        gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    gst_promise_unref(promise);
    if (!answer) {
        self->fail("no answer made");
        return;
    }
    if (GstElement* webrtc = self->webrtcRef()) {
        g_signal_emit_by_name(webrtc, "set-local-description", answer, nullptr);
        gst_object_unref(webrtc);
    }
    self->sendJsep("start", answer);
    gst_webrtc_session_description_free(answer);
}

void WebRtcStream::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    if (candidate && *candidate)
        self->m_janus.trickle(self->m_handle, mline, candidate);
}

void WebRtcStream::onGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
        auto* self = static_cast<WebRtcStream*>(data);
        self->m_janus.trickleDone(self->m_handle);
    }
}

void WebRtcStream::onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const char* name = "new";
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: name = "new"; break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: name = "checking"; break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: name = "connected"; break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: name = "completed"; break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: name = "failed"; break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: name = "disconnected"; break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: name = "closed"; break;
    }
    if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED) {
        self->fail("the ICE connection failed");
        return;
    }
    self->log(state == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED ? LOG_WARNING : LOG_INFO,
        std::string("ICE connection ") + name);
}

void WebRtcStream::onNewTransceiver(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer data)
{
    // A lost picture packet is asked for again.
    if (transceiver && static_cast<WebRtcStream*>(data)->m_kind == Kind::Picture)
        g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void WebRtcStream::onNewJitterBuffer(GstElement* rtpbin, GstElement* jitterBuffer, guint session, guint, gpointer data)
{
    // A lost picture packet is asked for once a later one shows the gap, not timed in advance for
    // every packet: that timer woke a thread of its own for each packet received.
    if (jitterBuffer && g_object_class_find_property(G_OBJECT_GET_CLASS(jitterBuffer), "rtx-next-seqnum"))
        g_object_set(jitterBuffer, "rtx-next-seqnum", FALSE, nullptr);
    // Asking again for a lost packet or for a key picture goes out at once only while the session
    // may report often: its reports get a share of the session's bandwidth, which left unknown is
    // taken for 64 kbit/s, one report in about 0.6 s. Told what the sender sends, it may report
    // every tenth of a second, well inside the time a lost packet is waited for.
    GstElement* rtpSession = nullptr;
    if (rtpbin)
        g_signal_emit_by_name(rtpbin, "get-session", session, &rtpSession);
    if (rtpSession) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(rtpSession), "bandwidth"))
            g_object_set(rtpSession, "bandwidth", double(static_cast<WebRtcStream*>(data)->bitrate), nullptr);
        gst_object_unref(rtpSession);
    }
}

void WebRtcStream::onWebrtcElementAdded(GstBin*, GstElement* element, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    // The pipeline, and with it the bypass, ends before the stream does.
    bypassTransportQueue(
        element, [self] { self->log(LOG_INFO, "received packets go on past the transport queue"); });
}

void WebRtcStream::onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
        static_cast<WebRtcStream*>(data)->addDecoder(pad);
}

void WebRtcStream::addDecoder(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const gchar* media = s ? gst_structure_get_string(s, "media") : nullptr;
    const gchar* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    const bool opus = media && g_strcmp0(media, "audio") == 0 && encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
    const bool vp8 = media && g_strcmp0(media, "video") == 0 && encoding && g_ascii_strcasecmp(encoding, "VP8") == 0;
    if (caps)
        gst_caps_unref(caps);
    std::string description;
    if (vp8 && m_kind == Kind::Picture) {
        // A picture lost for good is mended by a key picture, asked for at once. Until it comes the
        // pictures that build on the lost one are dropped, not shown broken, and each dropped one
        // asks again: a request lost on the way would otherwise leave the last good picture
        // standing until the sender's next scheduled key picture.
        description = "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec ! videoconvert ! "
                      "video/x-raw,format=I420 ! "
                      "appsink name=pictures sync=false max-buffers=2 drop=true";
    } else if (opus && m_kind == Kind::Sound) {
        // The sound server's 200 ms default buffer would be most of the delay.
        const std::string sink =
            "pulsesink name=speaker buffer-time=" + std::to_string(kPlayBufferUs) + " latency-time=10000";
        // In-band FEC decoding only once loss was seen (onSoundLost). The decoder's output is
        // converted before volume and level: left to negotiate with them directly, it played a
        // sound the microphone's echo canceller took about 10 dB less of back out.
        description = std::string("rtpopusdepay ! opusdec name=dec plc=true use-inband-fec=")
            + (m_lossSeen.load() ? "true" : "false")
            + " ! audioconvert ! audioresample ! volume name=vol ! level name=lvl interval=50000000 "
              "post-messages=true ! audioconvert ! audioresample ! "
            + sink;
    } else {
        description = "fakesink";
    }
    GError* parseError = nullptr;
    GstElement* chain = gst_parse_bin_from_description(description.c_str(), TRUE, &parseError);
    if (!chain) {
        fail(std::string("no playback chain: ") + (parseError ? parseError->message : "?"));
        g_clear_error(&parseError);
        return;
    }
    GstElement* pipeline = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pipeline && !m_stop)
            pipeline = GST_ELEMENT(gst_object_ref(m_pipeline));
    }
    if (!pipeline) {
        gst_object_unref(chain);
        return;
    }
    // From here on no lock of ours is held: opening the speaker may fail at once (no sound
    // server), and its error comes back through the bus handler on this very thread.
    gst_bin_add(GST_BIN(pipeline), chain);
    if (GstElement* appsink = gst_bin_get_by_name(GST_BIN(chain), "pictures")) {
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = onPicture;
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
        gst_object_unref(appsink);
    }
    if (opus) {
        if (GstElement* decoder = gst_bin_get_by_name(GST_BIN(chain), "dec")) {
            if (GstPad* out = gst_element_get_static_pad(decoder, "src")) {
                gst_pad_add_probe(out, GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_UPSTREAM | GST_PAD_PROBE_TYPE_PULL),
                    tellDecoderDelay, nullptr, nullptr);
                gst_object_unref(out);
            }
            gst_object_unref(decoder);
        }
        // What this speaker plays is what a microphone of this process hears back.
        claimSpeaker(this, device());
        applyDevice();
        if (GstElement* volume = gst_bin_get_by_name(GST_BIN(chain), "vol")) {
            g_object_set(volume, "volume", m_volume.load() / 255.0, nullptr);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_pipeline == pipeline)
                    m_volumeElement = volume; // the bin keeps it
            }
            gst_object_unref(volume);
        }
    }
    GstPad* in = gst_element_get_static_pad(chain, "sink");
    // Packets as they come, before any concealment makes up sound for them: the watchdog's.
    if (in && opus) {
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, onSoundPacket, this, nullptr);
        if (!m_lossSeen.load())
            gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSoundLost, this, nullptr);
    }
    if (in && vp8)
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, askKeyPictureByLoss, nullptr, nullptr);
    const bool started = gst_element_sync_state_with_parent(chain);
    if (!in || gst_pad_link(pad, in) != GST_PAD_LINK_OK)
        log(LOG_WARNING, "a received stream does not link");
    if (in)
        gst_object_unref(in);
    gst_object_unref(pipeline);
    if (!started)
        fail(opus ? "the speaker \"" + device() + "\" does not open" : "the playback chain does not start");
}

GstPadProbeReturn WebRtcStream::onSoundPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    static_cast<WebRtcStream*>(data)->m_mediaAtMs.store(steadyMs());
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn WebRtcStream::onSoundLost(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    const GstStructure* s = event ? gst_event_get_structure(event) : nullptr;
    if (!s || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM || !gst_structure_has_name(s, "GstRTPPacketLost"))
        return GST_PAD_PROBE_OK;
    // Switched on before the loss reaches the decoder: the packet that follows mends this one.
    GstElement* chain = gst_pad_get_parent_element(pad);
    if (GstElement* decoder = chain ? gst_bin_get_by_name(GST_BIN(chain), "dec") : nullptr) {
        g_object_set(decoder, "use-inband-fec", TRUE, nullptr);
        gst_object_unref(decoder);
    }
    if (chain)
        gst_object_unref(chain);
    if (!self->m_lossSeen.exchange(true))
        self->log(LOG_INFO, "packets lost: lost sound is mended from the next packet's redundancy from now on");
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_retuneLatency = true;
    }
    self->m_wake.notify_all();
    return GST_PAD_PROBE_REMOVE;
}

GstFlowReturn WebRtcStream::onPicture(GstAppSink* appsink, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return GST_FLOW_OK;
    self->m_mediaAtMs.store(steadyMs());
    SharedPicture shared;
    PackedPicture picture;
    if (self->sharedPictureSink) {
        if (sharePicture(sample, &shared))
            self->sharedPictureSink(shared);
    } else if (self->pictureSink && packPicture(sample, &picture)) {
        self->pictureSink(picture.width, picture.height, picture.bytes.data(), picture.bytes.size());
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void WebRtcStream::askLoss(std::unique_lock<std::mutex>& lock)
{
    if (m_role != Role::Publish || m_kind != Kind::Sound || m_state.load() != MediaState::Live || !m_webrtc
        || steadyMs() - m_lossAskedAtMs < kLossCheckMs)
        return;
    m_lossAskedAtMs = steadyMs();
    askStats(lock, onStats);
}

void WebRtcStream::askStats(std::unique_lock<std::mutex>& lock, GstPromiseChangeFunc onReply)
{
    // webrtcbin may answer on this thread: not under our lock.
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(m_webrtc));
    lock.unlock();
    g_signal_emit_by_name(webrtc, "get-stats", nullptr, gst_promise_new_with_change_func(onReply, this, nullptr));
    gst_object_unref(webrtc);
    lock.lock();
}

void WebRtcStream::onStats(GstPromise* promise, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    // The media server's receiver reports, as webrtcbin keeps them: the share lost of late.
    int percent = -1;
    const GstStructure* reply
        = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    if (reply) {
        for (int i = 0, n = gst_structure_n_fields(reply); i < n; ++i) {
            const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
            if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
                continue;
            const GstStructure* stats = gst_value_get_structure(value);
            GstWebRTCStatsType type {};
            double lost = 0;
            if (gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)
                && type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP && gst_structure_get_double(stats, "fraction-lost", &lost)
                && lost >= 0 && lost <= 1)
                percent = std::max(percent, int(std::lround(lost * 100)));
        }
    }
    gst_promise_unref(promise);
    if (percent < 0)
        return;
    const int before = self->m_lossPercent.exchange(percent);
    if (percent == before)
        return;
    if (before < 0 || std::abs(percent - before) >= 5)
        self->log(LOG_INFO, "the media server reports " + std::to_string(percent) + " % lost");
    GstElement* encoder = nullptr;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (self->m_pipeline && !self->m_stop)
            encoder = gst_bin_get_by_name(GST_BIN(self->m_pipeline), "opus");
    }
    if (encoder) {
        // Opus spends on redundancy as much as the loss asks for (none on a clean link).
        g_object_set(encoder, "packet-loss-percentage", percent, nullptr);
        gst_object_unref(encoder);
    }
}

void WebRtcStream::askSendReport(std::unique_lock<std::mutex>& lock)
{
    if (m_role != Role::Publish || m_kind != Kind::Picture || m_state.load() != MediaState::Live || !m_webrtc
        || m_sendReportAtMs.load() != 0 || steadyMs() - m_sendReportAskedAtMs < kSendReportCheckMs)
        return;
    m_sendReportAskedAtMs = steadyMs();
    askStats(lock, onSendReport);
}

void WebRtcStream::onSendReport(GstPromise* promise, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    // The server's receiver reports name only what reached it: one on our stream is proof enough.
    bool reported = false;
    const GstStructure* reply
        = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    for (int i = 0, n = reply ? gst_structure_n_fields(reply) : 0; i < n && !reported; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        GstWebRTCStatsType type {};
        reported = value && GST_VALUE_HOLDS_STRUCTURE(value)
            && gst_structure_get(gst_value_get_structure(value), "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)
            && type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP;
    }
    gst_promise_unref(promise);
    if (!reported || self->m_state.load() != MediaState::Live)
        return;
    int64_t none = 0;
    if (self->m_sendReportAtMs.compare_exchange_strong(none, steadyMs()))
        self->log(LOG_INFO, "the media server receives the pictures");
}

void WebRtcStream::repeatStillPicture(std::unique_lock<std::mutex>& lock)
{
    // A source that stands still (or whose pictures came before the stream was ready) is
    // sent again now and then: the offer waits for a first picture, and a member who comes
    // later needs one to start from.
    if (m_role != Role::Publish || m_kind != Kind::Picture || !m_appsrc || m_lastPicture.empty()
        || std::chrono::steady_clock::now() - m_lastPush < std::chrono::milliseconds(kStillRepeatMs))
        return;
    const std::vector<uint8_t> picture = m_lastPicture;
    const int width = m_lastWidth;
    const int height = m_lastHeight;
    lock.unlock();
    pushPicture(width, height, picture.data(), picture.size());
    lock.lock();
}

GstBuffer* WebRtcStream::i420Buffer(int width, int height, const uint8_t* packed)
{
    // GStreamer lays I420 rows out at strides rounded up to four bytes: a width whose half is
    // not a multiple of four (180, 1004) has chroma rows longer than the packed ones, and a
    // packed buffer under those caps is read past its end.
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(width), guint(height));
    const size_t packedSize = size_t(width) * height * 3 / 2;
    if (GST_VIDEO_INFO_SIZE(&info) == packedSize && GST_VIDEO_INFO_PLANE_STRIDE(&info, 1) == width / 2)
        return gst_buffer_new_memdup(packed, packedSize);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    const uint8_t* from = packed;
    for (int plane = 0; plane < 3; ++plane) {
        const int rowBytes = plane == 0 ? width : width / 2;
        const int rows = plane == 0 ? height : height / 2;
        uint8_t* to = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
        for (int row = 0; row < rows; ++row, from += rowBytes)
            std::memcpy(to + size_t(row) * stride, from, size_t(rowBytes));
    }
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

bool WebRtcStream::pushPicture(int width, int height, const uint8_t* i420, size_t size)
{
    if (m_role != Role::Publish || m_kind != Kind::Picture || width <= 0 || height <= 0 || width % 2 || height % 2
        || !i420 || size < size_t(width) * height * 3 / 2)
        return false;
    // One push at a time: the caller's and the still picture's repeat would otherwise race, one
    // pushing a picture of the new size before the other has set the caps that say it.
    std::lock_guard<std::mutex> pushing(m_pushMutex);
    GstElement* appsrc = nullptr;
    bool newSize = false;
    {
        // The latest picture is kept whatever the stream's state, to be sent once it is ready.
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t bytes = size_t(width) * height * 3 / 2;
        if (i420 != m_lastPicture.data())
            m_lastPicture.assign(i420, i420 + bytes);
        m_lastWidth = width;
        m_lastHeight = height;
        if (!m_appsrc || m_stop || m_state.load() == MediaState::Failed)
            return false;
        m_lastPush = std::chrono::steady_clock::now();
        if (m_firstSentAtMs == 0 && m_state.load() == MediaState::Live)
            m_firstSentAtMs = steadyMs();
        appsrc = GST_ELEMENT(gst_object_ref(m_appsrc));
        newSize = width != m_pictureWidth || height != m_pictureHeight;
        m_pictureWidth = width;
        m_pictureHeight = height;
    }
    if (newSize) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
            "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, std::max(1, frameRate), 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
        gst_caps_unref(caps);
    }
    GstBuffer* buffer = i420Buffer(width, height, i420);
    const bool pushed = buffer && gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer) == GST_FLOW_OK;
    gst_object_unref(appsrc);
    return pushed;
}

GstBusSyncReply WebRtcStream::onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<WebRtcStream*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level")) {
            const GValue* peaks = gst_structure_get_value(s, "peak");
            double loudest = -200;
            // `level` still posts a GValueArray.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (peaks && G_VALUE_TYPE(peaks) == g_value_array_get_type()) {
                auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
                for (guint i = 0; array && i < array->n_values; ++i)
                    loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(array, i)));
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
            // Peak in dB to a linear 0..100, as the meters show it.
            const double linear = loudest <= -120 ? 0.0 : std::pow(10.0, loudest / 20.0);
            if (self->m_state.load() == MediaState::Failed)
                break;
            self->m_level.store(std::clamp(int(std::lround(linear * 100)), 0, 100));
            self->m_levelAtMs.store(steadyMs());
            // Failed meanwhile: fail() may have zeroed the meter before these stores.
            if (self->m_state.load() == MediaState::Failed)
                self->m_level.store(0);
        }
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        gchar* element = GST_MESSAGE_SRC(message) ? gst_object_get_name(GST_MESSAGE_SRC(message)) : nullptr;
        self->fail(std::string("the pipeline failed at ") + (element ? element : "?") + ": "
            + (error && error->message ? error->message : "error"));
        g_free(element);
        g_clear_error(&error);
        break;
    }
    default:
        break;
    }
    return GST_BUS_DROP;
}

} // namespace OrvixSdk::Media
