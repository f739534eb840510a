// Writes the demo classes' media loop (localservice/demomedia.h) to the file named on the
// command line: a 440 Hz tone as Opus and scrolling colour bars as VP8, encoded by GStreamer.
// Run by the build beside the service.

#include "localservice/demomedia.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs one encoding pipeline to its end, its appsink named "out", and takes each buffer as a
// packet of the loop.
bool encode(const std::string& description, OrvixSdk::ReplayMediaStream* stream)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "makedemomedia: %s\n", error ? error->message : "no pipeline");
        g_clear_error(&error);
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    bool ok = sink && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    while (ok) {
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
        if (!sample)
            break; // the end
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Sound goes in 20 ms steps: the encoder's first packet is a short one (its look-ahead),
            // and a loop of more than kDemoMediaLoopMs would pile up where it repeats.
            const bool sound = stream->kind == OrvixSdk::ReplayMediaKind::Sound;
            const uint64_t ms = sound ? stream->packets.size() * 20 : GST_BUFFER_PTS(buffer) / GST_MSECOND;
            if (ms < LocalService::kDemoMediaLoopMs && map.size > 0) {
                OrvixSdk::ReplayMediaPacket packet;
                packet.timeMs = uint32_t(ms);
                packet.key = !sound && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
                packet.bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
                stream->packets.push_back(std::move(packet));
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        gst_message_parse_error(message, &error, nullptr);
        std::fprintf(stderr, "makedemomedia: %s\n", error ? error->message : "pipeline error");
        g_clear_error(&error);
        gst_message_unref(message);
        ok = false;
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink)
        gst_object_unref(sink);
    gst_object_unref(pipeline);
    return ok && !stream->packets.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makedemomedia <output file>\n");
        return 2;
    }
    gst_init(nullptr, nullptr);
    using namespace LocalService;
    const int frames = int(kDemoMediaLoopMs) * kDemoMediaFrameRate / 1000;
    OrvixSdk::ReplayMediaStream sound;
    sound.kind = OrvixSdk::ReplayMediaKind::Sound;
    sound.codec = OrvixSdk::ReplayMediaCodec::Opus;
    // 20 ms packets, as a microphone sends them.
    const std::string soundPipeline = "audiotestsrc wave=sine volume=0.3 freq=" + std::to_string(kDemoMediaTone)
        + " samplesperbuffer=960 num-buffers=" + std::to_string(kDemoMediaLoopMs / 20)
        + " ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=24000 frame-size=20"
          " ! appsink name=out sync=false";
    OrvixSdk::ReplayMediaStream camera;
    camera.kind = OrvixSdk::ReplayMediaKind::Camera;
    camera.codec = OrvixSdk::ReplayMediaCodec::Vp8;
    const std::string cameraPipeline = "videotestsrc pattern=smpte horizontal-speed=4 num-buffers="
        + std::to_string(frames) + " ! video/x-raw,format=I420,width=" + std::to_string(kDemoMediaWidth)
        + ",height=" + std::to_string(kDemoMediaHeight) + ",framerate=" + std::to_string(kDemoMediaFrameRate)
        + "/1 ! vp8enc deadline=1 target-bitrate=100000 keyframe-max-dist=" + std::to_string(kDemoMediaFrameRate)
        + " ! appsink name=out sync=false";
    if (!encode(soundPipeline, &sound) || !encode(cameraPipeline, &camera) || !camera.packets.front().key)
        return 1;
    const std::string section = OrvixSdk::encodeReplayMedia({sound, camera}, kDemoMediaLoopMs);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(section.data(), std::streamsize(section.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "makedemomedia: %s not written\n", argv[1]);
        return 1;
    }
    std::printf("makedemomedia: %zu sound packets, %zu pictures, %zu bytes\n", sound.packets.size(),
                camera.packets.size(), section.size());
    return 0;
}
