// One side of the media benchmark in a process of its own, so that its CPU time is
// its own. Through the room library, each member on a room connection of its own (the first
// line of standard input is its room connection string), its media signalling going over it
// to the local service:
//   mediaroom_member publish UID ROOM SOURCE          enters, sends the generated camera; the
//                                                     line "sound" then sends a PulseAudio source
//   mediaroom_member watch UID ROOM FEED SINK         enters, plays FEED's sound on SINK and
//                                                     decodes its camera
//   mediaroom_member listen UID ROOM FEED SINK        enters, says "in room", and plays FEED's
//                                                     sound on SINK from the line "go" on
// or a plain GStreamer SRTP pipeline without the server, the reference (the first line of
// standard input is its SRTP master key and salt, 30 bytes in hex):
//   mediaroom_member plainsend HOST PORT SOURCE        Opus to PORT, VP8 to PORT+2
//   mediaroom_member plainrecv PORT SINK
// Prints "live" once it sends or receives ("camera live" and "sound live" for a publisher),
// then "frames N" each second (pictures decoded so far; a publisher's: pictures sent), and ends when its standard input
// closes. A receiver also checks one decoded picture a second against the frame it was sent as
// (the number in it, later than the last one checked, its scene and its colour) and prints "checked N W"
// after the count (pictures checked, of them wrong) and "wrong: ..." for the first wrong one.

#include "movingpicture.h"

#include "../roomentry.h"

#include "sdk/orvix/mediaengine.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 15;
// The plain pipeline's streams, named up front: its receiver is keyed per stream.
constexpr unsigned kPlainSoundSsrc = 0x50a0d001;
constexpr unsigned kPlainPictureSsrc = 0x50a0d002;
// AES-CM-128 with HMAC-SHA1-80, the profile webrtcbin's DTLS agrees on.
constexpr const char* kSrtpCiphers = "aes-128-icm";
constexpr const char* kSrtpAuth = "hmac-sha1-80";

std::atomic<long> g_frames {0};

// Every so many pictures decoded, one is checked; its scene may differ from the frame's by
// this much (mean of 16x16 block means, 0-255: the encoder's loss and the sensor noise), and
// the mean of each of its chroma planes from the frame's colour by this much.
constexpr long kCheckEvery = kFrameRate;
constexpr double kSceneTolerance = 12;
constexpr double kColourTolerance = 8;
std::atomic<long> g_checked {0};
std::atomic<long> g_wrong {0};
std::mutex g_checkMutex;
std::string g_firstWrong; // under g_checkMutex
long g_lastNumber = -1;   // under g_checkMutex

// A decoded picture (its luma and its chroma planes) against the frame it says it is, on the
// thread that decodes.
void checkPicture(const uint8_t* y, int stride, const uint8_t* const chroma[2], const int chromaStrides[2], int width,
                  int height)
{
    if ((g_frames.load() % kCheckEvery) != 0)
        return;
    static const MediaBench::MovingPicture reference(kWidth, kHeight);
    std::string why;
    const long number = MediaBench::MovingPicture::readNumber(y, stride, width, height, &why);
    std::lock_guard<std::mutex> lock(g_checkMutex);
    if (number >= 0 && number <= g_lastNumber)
        why = "frame " + std::to_string(number) + " after frame " + std::to_string(g_lastNumber);
    else if (number >= 0 && (width != kWidth || height != kHeight))
        why = "a picture " + std::to_string(width) + "x" + std::to_string(height) + ", not as sent";
    else if (number >= 0) {
        const double difference = reference.sceneDifference(number, y, stride);
        if (difference > kSceneTolerance) {
            char text[120];
            std::snprintf(text, sizeof text, "frame %ld's scene differs from the one sent by %.1f (at most %.0f)",
                          number, difference, kSceneTolerance);
            why = text;
        } else {
            double u = 0;
            double v = 0;
            const double off = reference.colourDifference(number, chroma, chromaStrides, &u, &v);
            if (off > kColourTolerance) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "frame %ld's colour (U %.1f, V %.1f) differs from the one sent (U %d, V %d) by %.1f "
                              "(at most %.0f)",
                              number, u, v, MediaBench::MovingPicture::colourOf(int(number), 0),
                              MediaBench::MovingPicture::colourOf(int(number), 1), off, kColourTolerance);
                why = text;
            }
        }
    }
    if (number >= 0)
        g_lastNumber = number;
    ++g_checked;
    if (!why.empty() && g_wrong++ == 0)
        g_firstWrong = "picture " + std::to_string(g_frames.load()) + ": " + why;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Standard input, a line at a time; a command is taken the moment it comes.
class InputLines {
public:
    // The next line, waiting up to `ms` (-1: for ever); false without one. A line cut
    // off by the end of input is taken whole.
    bool next(std::string* line, int ms = -1)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (!take(line)) {
            if (m_closed)
                return false;
            int wait = -1;
            if (ms >= 0) {
                // Rounded up: the last part of a millisecond is waited, never polled for in a loop.
                const auto left = deadline - Clock::now();
                if (left <= Clock::duration::zero())
                    return false;
                wait = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            }
            pollfd in {STDIN_FILENO, POLLIN, 0};
            if (::poll(&in, 1, wait) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0) {
                m_closed = true;
                if (!m_pending.empty())
                    m_pending += '\n';
            } else {
                m_pending.append(buffer, size_t(n));
            }
        }
        return true;
    }
    bool closed() const { return m_closed && m_pending.empty(); }

private:
    bool take(std::string* line)
    {
        const size_t end = m_pending.find('\n');
        if (end == std::string::npos)
            return false;
        *line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        return true;
    }

    std::string m_pending;
    bool m_closed = false;
};

InputLines& input()
{
    static InputLines lines;
    return lines;
}

// Waits until told to stop, reporting the pictures decoded once a second; `tick` runs in
// between (a sender pushes its pictures there), each line given goes to `command`, and
// `live` says when to say "live".
void runUntilStopped(const std::function<bool()>& live, const std::function<void()>& tick,
    const std::function<void(const std::string&)>& command = nullptr)
{
    bool saidLive = false;
    auto nextReport = Clock::now() + std::chrono::seconds(1);
    auto nextTick = Clock::now();
    std::string line;
    while (!input().closed()) {
        if (!saidLive && live && live()) {
            saidLive = true;
            say("live");
        }
        if (Clock::now() >= nextReport) {
            nextReport += std::chrono::seconds(1);
            say("frames " + std::to_string(g_frames.load()));
            if (g_checked.load() > 0) {
                std::lock_guard<std::mutex> lock(g_checkMutex);
                say("checked " + std::to_string(g_checked.load()) + " " + std::to_string(g_wrong.load()));
                if (!g_firstWrong.empty())
                    say("wrong: " + g_firstWrong);
            }
        }
        if (tick)
            tick();
        nextTick += std::chrono::microseconds(1000000 / kFrameRate);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
            if (!input().next(&line, int(std::max<long long>(0, left))))
                break;
            if (command)
                command(line);
        }
        if (Clock::now() < nextTick)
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
    if ((mode == "publish" && argc != 5) || (mode != "publish" && argc != 6))
        return 2;
    const uint32_t uid = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const uint32_t room = uint32_t(std::strtoul(argv[3], nullptr, 10));
    std::string connection;
    if (!input().next(&connection) || connection.empty())
        return 2;
    std::string error;
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine(&error);
    if (!engine) {
        std::fprintf(stderr, "no media engine: %s\n", error.c_str());
        return 1;
    }
    BenchRoom::RoomEntry entry;
    OrvixSdk::MediaGrant grant;
    if (!entry.enter(uid, room, connection, &grant)) {
        std::fprintf(stderr, "member %u: not in room %u\n", unsigned(uid), unsigned(room));
        return 1;
    }
    if (mode == "publish") {
        const std::string source = argv[4];
        MediaBench::MovingPicture picture(kWidth, kHeight);
        auto camera = engine->publishVideo(grant, OrvixSdk::pictureFeed(uid, 0), kFrameRate, mediaLog);
        std::unique_ptr<OrvixSdk::IAudioStream> sound;
        bool saidCamera = false;
        bool saidSound = false;
        runUntilStopped(nullptr,
            [&] {
                const std::vector<uint8_t>& frame = picture.nextFrame();
                camera->pushPicture(kWidth, kHeight, frame.data(), frame.size());
                // A sender counts the pictures it sent.
                ++g_frames;
                if (!saidCamera && camera->state() == OrvixSdk::MediaState::Live) {
                    saidCamera = true;
                    say("camera live");
                }
                if (!saidSound && sound && sound->state() == OrvixSdk::MediaState::Live) {
                    saidSound = true;
                    say("sound live");
                }
            },
            [&](const std::string& line) {
                if (line == "sound" && !sound)
                    sound = engine->publishAudio(grant, uid, source, mediaLog);
            });
        return 0;
    }
    const uint32_t feed = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const std::string sink = argv[5];
    if (mode == "watch") {
        auto sound = engine->playAudio(grant, feed, sink, mediaLog);
        // Lent as decoded, as the class window's tiles take them.
        auto camera = engine->playSharedVideo(grant, OrvixSdk::pictureFeed(feed, 0),
            [](const OrvixSdk::SharedPicture& picture) {
                ++g_frames;
                checkPicture(picture.planes[0], picture.strides[0], picture.planes + 1, picture.strides + 1,
                             picture.width, picture.height);
            },
            mediaLog);
        runUntilStopped(
            [&] { return sound->state() == OrvixSdk::MediaState::Live && g_frames.load() > 0; }, nullptr);
    } else if (mode == "listen") {
        say("in room");
        std::string line;
        while (input().next(&line) && line != "go") { }
        if (line != "go")
            return 0;
        auto sound = engine->playAudio(grant, feed, sink, mediaLog);
        runUntilStopped([&] { return sound->state() == OrvixSdk::MediaState::Live; }, nullptr);
    } else {
        return 2;
    }
    return 0;
}

GstFlowReturn onPlainPicture(GstAppSink* sink, gpointer)
{
    if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
        ++g_frames;
        int width = 0;
        int height = 0;
        GstCaps* caps = gst_sample_get_caps(sample);
        const GstStructure* shape = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        GstMapInfo map;
        if (shape && gst_structure_get_int(shape, "width", &width) && gst_structure_get_int(shape, "height", &height)
            && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
            // I420 as GStreamer lays it out: rows of whole 4-byte words, the planes one after
            // the other, each of an even number of rows.
            const int stride = (width + 3) / 4 * 4;
            const int chromaStride = ((width + 1) / 2 + 3) / 4 * 4;
            const size_t chromaRows = size_t(height + 1) / 2;
            const size_t uAt = size_t(stride) * chromaRows * 2;
            const size_t vAt = uAt + size_t(chromaStride) * chromaRows;
            const uint8_t* const chroma[2] = {map.data + uAt, map.data + vAt};
            const int chromaStrides[2] = {chromaStride, chromaStride};
            if (map.size >= vAt + size_t(chromaStride) * chromaRows)
                checkPicture(map.data, stride, chroma, chromaStrides, width, height);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        }
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// An SRTP master key and salt in hex, as the benchmark hands it over.
bool isSrtpKey(const std::string& key)
{
    return key.size() == 60 && std::all_of(key.begin(), key.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
}

// What srtpenc is set to, and what srtpdec's stream caps carry.
std::string srtpEncoder(const std::string& key)
{
    return std::string("srtpenc key=") + key + " rtp-cipher=" + kSrtpCiphers + " rtp-auth=" + kSrtpAuth
        + " rtcp-cipher=" + kSrtpCiphers + " rtcp-auth=" + kSrtpAuth;
}
std::string srtpCaps(const std::string& media, unsigned ssrc, const std::string& key)
{
    return "application/x-srtp," + media + ",ssrc=(uint)" + std::to_string(ssrc) + ",srtp-key=(buffer)" + key
        + ",srtp-cipher=(string)" + kSrtpCiphers + ",srtp-auth=(string)" + kSrtpAuth + ",srtcp-cipher=(string)"
        + kSrtpCiphers + ",srtcp-auth=(string)" + kSrtpAuth;
}

// The reference: the same encoders, decoders and sound sink settings as the engine's, RTP over
// loopback UDP sent as it comes (as webrtcbin does) and encrypted and decrypted with SRTP of
// the profile webrtcbin uses, a 50 ms jitter buffer as the engine's receiver has; no server,
// no ICE, no DTLS handshake (the key comes on standard input), no RTCP.
int runPlain(int argc, char** argv)
{
    const std::string mode = argv[1];
    if ((mode == "plainsend" && argc != 5) || (mode == "plainrecv" && argc != 4))
        return 2;
    std::string key;
    if (!input().next(&key) || !isSrtpKey(key))
        return 2;
    gst_init(nullptr, nullptr);
    std::string description;
    if (mode == "plainsend") {
        const std::string host = argv[2];
        const int port = std::atoi(argv[3]);
        description = "pulsesrc device=\"" + std::string(argv[4])
            + "\" ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 "
              "frame-size=20 ! rtpopuspay pt=111 ssrc="
            + std::to_string(kPlainSoundSsrc) + " ! " + srtpEncoder(key) + " ! udpsink sync=false async=false host="
            + host + " port=" + std::to_string(port)
            + " appsrc name=src is-live=true format=time do-timestamp=true ! videoconvert ! queue leaky=downstream "
              "max-size-buffers=2 ! vp8enc deadline=1 cpu-used=8 target-bitrate=600000 end-usage=cbr "
              "keyframe-max-dist=30 error-resilient=partitions ! rtpvp8pay pt=96 picture-id-mode=15-bit mtu=1200 ssrc="
            + std::to_string(kPlainPictureSsrc) + " ! " + srtpEncoder(key) + " ! udpsink sync=false async=false host="
            + host + " port=" + std::to_string(port + 2);
    } else {
        const int port = std::atoi(argv[2]);
        description = "udpsrc port=" + std::to_string(port) + " caps=\""
            + srtpCaps("media=audio,encoding-name=OPUS,clock-rate=48000,payload=111", kPlainSoundSsrc, key)
            + "\" ! srtpdec ! rtpjitterbuffer latency=50 ! rtpopusdepay ! opusdec plc=true ! audioconvert ! "
              "audioresample ! pulsesink buffer-time=50000 latency-time=10000 device=\""
            + std::string(argv[3]) + "\" udpsrc port=" + std::to_string(port + 2) + " caps=\""
            + srtpCaps("media=video,encoding-name=VP8,clock-rate=90000,payload=96", kPlainPictureSsrc, key)
            + "\" ! srtpdec ! rtpjitterbuffer latency=50 ! rtpvp8depay ! vp8dec ! videoconvert ! "
              "video/x-raw,format=I420 ! appsink name=pictures sync=false max-buffers=2 drop=true";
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
        std::fprintf(stderr, "usage: mediaroom_member publish|watch|listen|plainsend|plainrecv ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int rc = mode.rfind("plain", 0) == 0 ? runPlain(argc, argv) : runMember(argc, argv);
    if (rc == 2)
        std::fprintf(stderr, "mediaroom_member: bad arguments\n");
    return rc;
}
