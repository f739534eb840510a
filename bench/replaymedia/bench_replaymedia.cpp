// A one-hour class record with sound and pictures: members, 10,000 ink records and key-value
// writes, then a media section with the teacher's camera (real VP8 at 640x360, 15 pictures a
// second, a key every 3 s) and the sound of teacher and student (real Opus, 20 ms packets):
// a few seconds encoded once and repeated with advancing times.
// Each figure comes from a process of its own (best of three), with its peak resident size:
//   plain   the file's bytes read into memory (the reference);
//   open    the record read, checked and decoded, media section included;
//   seek    opened, the player started with its sound and pictures (sound into a null sink
//           of a sound server of the bench's own), until the first picture; then a seek to
//           the middle until the picture at that position is shown.
// The machine's load is printed with the figures.

#include "../childrun.h"
#include "pulseserver.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"
#include "sdk/orvix/replayplayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

using namespace OrvixSdk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHourMs = 3600000;
constexpr uint32_t kTeacher = 10001;
constexpr uint32_t kStudent = 10002;
constexpr int kFps = 15;
constexpr int kGopPictures = 3 * kFps;
constexpr int kRounds = 3;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

// The packets an encoding pipeline ending in an appsink named "out" makes, in order.
std::vector<ReplayMediaPacket> encode(const char* description)
{
    std::vector<ReplayMediaPacket> packets;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    if (!pipeline || error) {
        std::fprintf(stderr, "pipeline does not parse: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        return packets;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // Opus headers travel in caps, not as packets.
        if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER) && GST_BUFFER_PTS_IS_VALID(buffer)
            && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            ReplayMediaPacket p;
            p.timeMs = uint32_t(GST_BUFFER_PTS(buffer) / GST_MSECOND);
            p.key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            p.bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
            packets.push_back(std::move(p));
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return packets;
}

// `piece` (starting at 0, `pieceMs` long) repeated over the hour with advancing times.
ReplayMediaStream repeated(uint32_t uid, ReplayMediaKind kind, ReplayMediaCodec codec,
                           const std::vector<ReplayMediaPacket>& piece, uint32_t pieceMs)
{
    ReplayMediaStream stream;
    stream.uid = uid;
    stream.kind = kind;
    stream.codec = codec;
    for (uint32_t base = 0; base + pieceMs <= kHourMs; base += pieceMs) {
        for (const ReplayMediaPacket& p : piece) {
            stream.packets.push_back(p);
            stream.packets.back().timeMs = base + p.timeMs;
        }
    }
    return stream;
}

bool writeRecord(const std::string& path, size_t* mediaPackets)
{
    // A moving picture, so the coder has work between keys; the first picture of the piece a key.
    const std::string camera = "videotestsrc pattern=ball num-buffers=" + std::to_string(kGopPictures)
        + " ! video/x-raw,format=I420,width=640,height=360,framerate=" + std::to_string(kFps)
        + "/1 ! vp8enc keyframe-max-dist=" + std::to_string(kGopPictures)
        + " deadline=1 target-bitrate=500000 ! appsink name=out sync=false";
    const std::vector<ReplayMediaPacket> gop = encode(camera.c_str());
    const std::string tone = "audiotestsrc wave=sine freq=440 samplesperbuffer=960 num-buffers=50 ! "
                             "audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! appsink name=out sync=false";
    const std::vector<ReplayMediaPacket> second = encode(tone.c_str());
    if (gop.size() != size_t(kGopPictures) || !gop.front().key || second.size() < 45) {
        std::fprintf(stderr, "encoding gave %zu pictures, %zu sound packets\n", gop.size(), second.size());
        return false;
    }
    std::vector<ReplayMediaStream> streams{
        repeated(kTeacher, ReplayMediaKind::Camera, ReplayMediaCodec::Vp8, gop, 3000),
        repeated(kTeacher, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, second, 1000),
        repeated(kStudent, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, second, 1000)};
    *mediaPackets = 0;
    for (const ReplayMediaStream& stream : streams)
        *mediaPackets += stream.packets.size();

    ReplayWriter writer;
    ReplayHeader header;
    header.roomId = 4502;
    header.courseId = "bench-hour-media";
    header.startSecs = 1600000000;
    std::string error;
    if (!writer.open(path, header, &error))
        return false;
    for (uint32_t uid : {kTeacher, kStudent}) {
        RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
        add.user.uid = uid;
        add.user.identity = uid == kTeacher ? IDENTITY_TEACHER : IDENTITY_STUDENT;
        add.user.nick_name = "member " + std::to_string(uid);
        writer.append(0, add);
    }
    for (int i = 0; i < 10000; ++i) {
        const uint32_t at = uint32_t(uint64_t(i) * kHourMs / 10000);
        RoomEvent ink = RoomEvent::make(RoomEventKind::GraphData, kTeacher, 0, 1);
        ink.bytes = std::string(30, char(i));
        writer.append(at, ink);
        if (i % 50 == 0) {
            RoomEvent kv = RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_SET, 0x01000000u + uint32_t(i % 20));
            kv.bytes = "{\"type\":5,\"cw_id\":" + std::to_string(i % 20) + ",\"page\":" + std::to_string(i) + "}";
            writer.append(at, kv);
        }
    }
    if (!writer.finish(kHourMs))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return false;
    const bool written = writeReplayMedia(streams, kHourMs, [file](const std::string& piece) {
        return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    });
    return std::fclose(file) == 0 && written;
}

int plainRead(const std::string& path)
{
    const auto t = Clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 1;
    std::string bytes;
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    std::printf("%.2f %zu\n", msSince(t), bytes.size());
    return 0;
}

bool openRecord(const std::string& path, ReplayContent* content, ReplayMedia* media)
{
    std::string error;
    std::string mediaError;
    if (!readReplayFile(path, content, &error, media, &mediaError) || !mediaError.empty() || !media->refused.empty()
        || media->streams.size() != 3) {
        std::fprintf(stderr, "record refused: %s %s\n", error.c_str(), mediaError.c_str());
        return false;
    }
    return true;
}

int openOnly(const std::string& path)
{
    const auto t = Clock::now();
    ReplayContent content;
    ReplayMedia media;
    if (!openRecord(path, &content, &media))
        return 1;
    std::printf("%.2f %zu\n", msSince(t), content.records.size());
    return 0;
}

// Pictures the player shows, and when a seek's entry came.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    int pictures = 0;
    int entries = 0;

    bool waitFor(int* counter, int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return *counter >= count; });
    }
    void bump(int* counter)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++*counter;
        changed.notify_all();
    }
};

int openPlaySeek(const std::string& path)
{
    auto t = Clock::now();
    ReplayContent content;
    auto media = std::make_shared<ReplayMedia>();
    if (!openRecord(path, &content, media.get()))
        return 1;
    const double openMs = msSince(t);
    Watch watch;
    RoomParam param;
    param.uid = 88888888;
    param.replay = true;
    ReplayPlayer::MediaOutput output;
    output.pictures = [&watch](uint32_t, unsigned char, int, int, const uint8_t*, size_t) { watch.bump(&watch.pictures); };
    output.log = [](int level, const std::string& text) {
        if (level >= LOG_WARNING)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    t = Clock::now();
    ReplayPlayer player(std::move(content), param);
    player.setMedia(media, false, std::move(output));
    player.start([](std::function<void(IWBZoneEvent*)>) { return true; },
                 [&watch](const RoomEvent& ev) {
                     if (ev.kind == RoomEventKind::GraphSync && ev.a == SYNC_STATUS_COMPLETE)
                         watch.bump(&watch.entries);
                     return true;
                 });
    if (!watch.waitFor(&watch.pictures, 1))
        return 2;
    const double startMs = msSince(t);
    // Paused first, so no picture of the start is still on its way when the seek begins; the
    // seek plays on from the middle, whose picture is the first to come.
    player.Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int pictures = 0;
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        pictures = watch.pictures;
    }
    t = Clock::now();
    player.Seek(kHourMs / 2);
    if (!watch.waitFor(&watch.entries, 2))
        return 3;
    const double entryMs = msSince(t);
    if (!watch.waitFor(&watch.pictures, pictures + 1))
        return 4;
    const double pictureMs = msSince(t);
    const uint32_t at = player.mediaClock().positionMs;
    player.stop();
    std::printf("%.2f %.2f %.2f %.2f %u\n", openMs, startMs, entryMs, pictureMs, at);
    return 0;
}

struct Figure {
    double ms = 1e18;
    long peakKb = 0;
    QByteArray line;
};

// Runs this program in `mode` kRounds times: the best time (the first number it printed) and
// the largest peak.
bool measure(const QString& mode, const QString& path, Figure* figure)
{
    for (int round = 0; round < kRounds; ++round) {
        long peakKb = 0;
        QByteArray line;
        if (!BenchChild::run({QCoreApplication::applicationFilePath(), mode, path}, &peakKb, &line)) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(mode), line.constData());
            return false;
        }
        const double ms = line.split(' ').value(0).toDouble();
        if (ms < figure->ms) {
            figure->ms = ms;
            figure->line = line;
        }
        figure->peakKb = std::max(figure->peakKb, peakKb);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        const std::string mode = argv[1];
        if (mode == "plain")
            return plainRead(argv[2]);
        if (mode == "open")
            return openOnly(argv[2]);
        if (mode == "seek") {
            gst_init(nullptr, nullptr);
            return openPlaySeek(argv[2]);
        }
        return 1;
    }
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    char folder[] = "/tmp/bench_replaymedia_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/hour.rec";
    size_t mediaPackets = 0;
    if (!writeRecord(path, &mediaPackets)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // The replay's sound goes to a sound server of the bench's own, into a null sink.
    VX::Test::PulseServer pulse;
    if (!pulse.start() || !pulse.addNullSink(QStringLiteral("speaker"))) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(pulse.lastError()));
        return 1;
    }
    qputenv("PULSE_SERVER", pulse.serverAddress().toLocal8Bit());

    const QString file = QString::fromStdString(path);
    Figure plain, open, seek;
    if (!measure(QStringLiteral("plain"), file, &plain) || !measure(QStringLiteral("open"), file, &open)
        || !measure(QStringLiteral("seek"), file, &seek))
        return 1;
    const QList<QByteArray> seekParts = seek.line.split(' ');
    const double fileMb = plain.line.split(' ').value(1).toDouble() / 1e6;
    std::printf("record: one hour, %.1f MB, %s room records, %zu media packets (camera 640x360 VP8, two Opus)\n",
                fileMb, open.line.split(' ').value(1).constData(), mediaPackets);
    std::printf("plain read of the file          %9.2f ms  peak %7.1f MB (reference)\n", plain.ms, plain.peakKb / 1024.0);
    std::printf("open (read, check, decode)      %9.2f ms  peak %7.1f MB  x%.1f\n", open.ms, open.peakKb / 1024.0,
                open.ms / plain.ms);
    std::printf("player start to first picture   %9.2f ms  x%.3f\n", seekParts.value(1).toDouble(),
                seekParts.value(1).toDouble() / plain.ms);
    std::printf("seek to the middle: room entry  %9.2f ms  x%.3f\n", seekParts.value(2).toDouble(),
                seekParts.value(2).toDouble() / plain.ms);
    std::printf("seek to the middle: its picture %9.2f ms  x%.3f (clock then at %s ms)\n", seekParts.value(3).toDouble(),
                seekParts.value(3).toDouble() / plain.ms, seekParts.value(4).constData());
    std::printf("open + play + seek, whole       peak %7.1f MB  x%.1f of the plain read's\n", seek.peakKb / 1024.0,
                double(seek.peakKb) / plain.peakKb);
    std::printf("load average: %s\n", qPrintable(loadAverage()));
    pulse.stop();
    std::remove(path.c_str());
    rmdir(folder);
    return 0;
}
