// One side of the media benchmark in a process of its own, so that its CPU time is
// its own. Through the room library's media engine and the media server:
//   mediaroom_member camera ADDRESS ROOM UID          sends the generated camera
//   mediaroom_member sound ADDRESS ROOM UID SOURCE     sends a PulseAudio source
//   mediaroom_member watch ADDRESS ROOM UID SINK       plays UID's sound on SINK, decodes its camera
// (the member's media token is the first line of standard input), or a plain GStreamer
// RTP pipeline without the server, the reference:
//   mediaroom_member plainsend HOST PORT SOURCE        Opus to PORT, VP8 to PORT+2
//   mediaroom_member plainrecv PORT SINK
// Prints "live" once it sends or receives, then "frames N" each second (pictures decoded
// so far), and ends when its standard input closes.

#include "movingpicture.h"

#include "sdk/orvix/mediaengine.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <functional>
#include <iostream>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 15;

std::atomic<long> g_frames {0};

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// True once the benchmark has closed this member's standard input: time to end.
bool inputClosed()
{
    pollfd input {STDIN_FILENO, POLLIN, 0};
    char buffer[256];
    while (::poll(&input, 1, 0) > 0) {
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
            return true;
    }
    return false;
}

// Waits until told to stop, reporting the pictures decoded once a second; `tick` runs in
// between (a sender pushes its pictures there) and `live` says when to say so.
void runUntilStopped(const std::function<bool()>& live, const std::function<void()>& tick)
{
    bool saidLive = false;
    auto nextReport = Clock::now() + std::chrono::seconds(1);
    auto nextTick = Clock::now();
    while (!inputClosed()) {
        if (!saidLive && live()) {
            saidLive = true;
            say("live");
        }
        if (Clock::now() >= nextReport) {
            nextReport += std::chrono::seconds(1);
            say("frames " + std::to_string(g_frames.load()));
        }
        if (tick)
            tick();
        nextTick += std::chrono::microseconds(1000000 / kFrameRate);
        std::this_thread::sleep_until(nextTick);
    }
}

void mediaLog(int level, const std::string& text)
{
    if (level >= 2)
        std::fprintf(stderr, "member: %s\n", text.c_str());
}

int runMember(int argc, char** argv)
{
    const std::string mode = argv[1];
    if (argc < 5 || (mode != "camera" && argc < 6))
        return 2;
    std::string error;
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine(&error);
    if (!engine) {
        std::fprintf(stderr, "no media engine: %s\n", error.c_str());
        return 1;
    }
    OrvixSdk::MediaGrant grant;
    grant.address = argv[2];
    grant.room = std::strtoull(argv[3], nullptr, 10);
    const uint32_t uid = uint32_t(std::strtoul(argv[4], nullptr, 10));
    if (!std::getline(std::cin, grant.token) || grant.token.empty())
        return 2;
    if (mode == "camera") {
        MediaBench::MovingPicture picture(kWidth, kHeight);
        auto camera = engine->publishVideo(grant, OrvixSdk::pictureFeed(uid, 0), kFrameRate, mediaLog);
        runUntilStopped([&] { return camera->state() == OrvixSdk::MediaState::Live; },
            [&] {
                const std::vector<uint8_t>& frame = picture.nextFrame();
                camera->pushPicture(kWidth, kHeight, frame.data(), frame.size());
            });
    } else if (mode == "sound") {
        auto sound = engine->publishAudio(grant, uid, argv[5], mediaLog);
        runUntilStopped([&] { return sound->state() == OrvixSdk::MediaState::Live; }, nullptr);
    } else if (mode == "watch") {
        auto sound = engine->playAudio(grant, uid, argv[5], mediaLog);
        auto camera = engine->playVideo(grant, OrvixSdk::pictureFeed(uid, 0),
            [](int, int, const uint8_t*, size_t) { ++g_frames; }, mediaLog);
        runUntilStopped(
            [&] { return sound->state() == OrvixSdk::MediaState::Live && g_frames.load() > 0; }, nullptr);
    } else {
        return 2;
    }
    return 0;
}

GstFlowReturn onPlainPicture(GstAppSink* sink, gpointer)
{
    if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
        ++g_frames;
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// The reference: the same encoders, decoders and sound sink settings as the engine's, RTP over
// loopback UDP sent as it comes (as webrtcbin does), a 50 ms jitter buffer as the engine's
// receiver has; no server, no ICE, DTLS or SRTP.
int runPlain(int argc, char** argv)
{
    const std::string mode = argv[1];
    if ((mode == "plainsend" && argc != 5) || (mode == "plainrecv" && argc != 4))
        return 2;
    gst_init(nullptr, nullptr);
    std::string description;
    if (mode == "plainsend") {
        const std::string host = argv[2];
        const int port = std::atoi(argv[3]);
        description = "pulsesrc device=\"" + std::string(argv[4])
            + "\" ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 "
              "frame-size=20 ! rtpopuspay pt=111 ! udpsink sync=false async=false host="
            + host + " port=" + std::to_string(port)
            + " appsrc name=src is-live=true format=time do-timestamp=true ! videoconvert ! queue leaky=downstream "
              "max-size-buffers=2 ! vp8enc deadline=1 cpu-used=8 target-bitrate=600000 end-usage=cbr "
              "keyframe-max-dist=30 error-resilient=partitions ! rtpvp8pay pt=96 picture-id-mode=15-bit mtu=1200 ! "
              "udpsink sync=false async=false host="
            + host + " port=" + std::to_string(port + 2);
    } else {
        const int port = std::atoi(argv[2]);
        description = "udpsrc port=" + std::to_string(port)
            + " caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\" ! "
              "rtpjitterbuffer latency=50 ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
              "pulsesink buffer-time=50000 latency-time=10000 device=\""
            + std::string(argv[3]) + "\" udpsrc port=" + std::to_string(port + 2)
            + " caps=\"application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96\" ! "
              "rtpjitterbuffer latency=50 ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420 ! "
              "appsink name=pictures sync=false max-buffers=2 drop=true";
    }
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    if (!pipeline) {
        std::fprintf(stderr, "plain pipeline: %s\n", parseError ? parseError->message : "?");
        g_clear_error(&parseError);
        return 1;
    }
    GstElement* appsrc = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    if (appsrc) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, kWidth,
            "height", G_TYPE_INT, kHeight, "framerate", GST_TYPE_FRACTION, kFrameRate, 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
        gst_caps_unref(caps);
    }
    if (GstElement* appsink = gst_bin_get_by_name(GST_BIN(pipeline), "pictures")) {
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = onPlainPicture;
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, nullptr, nullptr);
        gst_object_unref(appsink);
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "plain pipeline does not start\n");
        return 1;
    }
    MediaBench::MovingPicture picture(kWidth, kHeight);
    runUntilStopped([&] { return appsrc || g_frames.load() > 0; },
        [&] {
            if (!appsrc)
                return;
            const std::vector<uint8_t>& frame = picture.nextFrame();
            gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_new_memdup(frame.data(), frame.size()));
        });
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (appsrc)
        gst_object_unref(appsrc);
    gst_object_unref(pipeline);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mediaroom_member camera|sound|watch|plainsend|plainrecv ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int rc = mode.rfind("plain", 0) == 0 ? runPlain(argc, argv) : runMember(argc, argv);
    if (rc == 2)
        std::fprintf(stderr, "mediaroom_member: bad arguments\n");
    return rc;
}
