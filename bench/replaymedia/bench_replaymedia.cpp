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
// And the local service's conversion at class over: the same hour as the media server's
// recording files (RTP in .mjr files, the camera's frames cut into packets of 1,100 bytes) turned
// into the media section and written out, beside a plain read of those files one after another.
// The machine's load is printed with the figures.

#include "../childrun.h"
#include "pulseserver.h"

#include "localservice/recording/mediaserverrecordings.h"
#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"
#include "sdk/orvix/replayplayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// The hour's streams: the teacher's camera and the sound of teacher and student.
bool makeStreams(std::vector<ReplayMediaStream>* streams)
{
    // A moving picture, so the coder has work between keys; the first picture of the piece a key.
    const std::string camera = "videotestsrc pattern=ball num-buffers=" + std::to_string(kGopPictures)
        + " ! video/x-raw,format=I420,width=640,height=360,framerate=" + std::to_string(kFps)
        + "/1 ! vp8enc keyframe-max-dist=" + std::to_string(kGopPictures)
        + " deadline=1 target-bitrate=500000 ! appsink name=out sync=false";
    const std::vector<ReplayMediaPacket> gop = encode(camera.c_str());
    const std::string tone = "audiotestsrc wave=sine freq=440 samplesperbuffer=960 num-buffers=50 ! "
                             "audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! appsink name=out sync=false";
    std::vector<ReplayMediaPacket> second = encode(tone.c_str());
    // Sound packets carry no key flag.
    for (ReplayMediaPacket& p : second)
        p.key = false;
    if (gop.size() != size_t(kGopPictures) || !gop.front().key || second.size() < 45) {
        std::fprintf(stderr, "encoding gave %zu pictures, %zu sound packets\n", gop.size(), second.size());
        return false;
    }
    // In the order the service puts them: by member, then kind.
    *streams = {repeated(kTeacher, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, second, 1000),
                repeated(kTeacher, ReplayMediaKind::Camera, ReplayMediaCodec::Vp8, gop, 3000),
                repeated(kStudent, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, second, 1000)};
    return true;
}

bool writeRecord(const std::string& path, const std::vector<ReplayMediaStream>& streams, size_t* mediaPackets)
{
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

void putU16(std::string* out, uint32_t v)
{
    out->push_back(char(v >> 8));
    out->push_back(char(v));
}

void putU32(std::string* out, uint32_t v)
{
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

// The streams as the media server records them, one .mjr file each, the hour beginning at
// `originMs` (milliseconds since 1970).
bool writeServerFiles(const QString& folder, const std::vector<ReplayMediaStream>& streams, int64_t originMs)
{
    constexpr size_t kChunk = 1100;
    for (const ReplayMediaStream& stream : streams) {
        const bool sound = stream.kind == ReplayMediaKind::Sound;
        const uint64_t feed = (uint64_t(sound ? 0 : 1) << 32) | stream.uid;
        const QString name = QStringLiteral("videoroom-4502-user-%1-%2-%3-0.mjr")
                                  .arg(feed)
                                  .arg(originMs * 1000)
                                  .arg(sound ? QStringLiteral("audio") : QStringLiteral("video"));
        std::FILE* file = std::fopen(QFile::encodeName(QDir(folder).filePath(name)).constData(), "wb");
        if (!file)
            return false;
        const std::string json = std::string("{\"t\":\"") + (sound ? "a" : "v") + "\",\"c\":\"" + (sound ? "opus" : "vp8")
            + "\",\"s\":" + std::to_string(originMs * 1000) + ",\"u\":" + std::to_string(originMs * 1000) + "}";
        std::string out = "MJR00002";
        putU16(&out, uint32_t(json.size()));
        out += json;
        uint16_t seq = 0;
        for (const ReplayMediaPacket& p : stream.packets) {
            // Opus: one packet each; VP8: the frame in pieces behind a one-byte descriptor, the
            // first marked as the start, the last with the RTP marker.
            for (size_t at = 0; at < p.bytes.size() || at == 0; at += sound ? p.bytes.size() : kChunk) {
                const size_t piece = sound ? p.bytes.size() : std::min(kChunk, p.bytes.size() - at);
                const bool last = sound || at + piece >= p.bytes.size();
                std::string rtp;
                rtp.push_back(char(0x80));
                rtp.push_back(char((last ? 0x80 : 0) | (sound ? 111 : 96)));
                putU16(&rtp, seq++);
                putU32(&rtp, p.timeMs * (sound ? 48 : 90));
                putU32(&rtp, sound ? 0x1111 : 0x2222);
                if (!sound)
                    rtp.push_back(char(at == 0 ? 0x10 : 0x00));
                rtp.append(p.bytes, at, piece);
                out += "MEET";
                putU32(&out, p.timeMs);
                putU16(&out, uint32_t(rtp.size()));
                out += rtp;
            }
            if (out.size() > (1u << 20)) {
                std::fwrite(out.data(), 1, out.size(), file);
                out.clear();
            }
        }
        const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
        if (std::fclose(file) != 0 || !written)
            return false;
    }
    return true;
}

// The server's files read one after another, each whole, as the service reads them.
int plainServerRead(const QString& folder)
{
    const auto t = Clock::now();
    size_t total = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.mjr")}, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        total += size_t(file.readAll().size());
    }
    std::printf("%.2f %zu\n", msSince(t), total);
    return 0;
}

// What the service does at class over with the server's files: the streams collected, then the
// section written after the record (here into a file of its own).
int convert(const QString& folder, int64_t originMs, const QString& out)
{
    const auto t = Clock::now();
    QStringList notes;
    const std::vector<std::unique_ptr<ReplayMediaSource>> streams
        = LocalService::MediaServerRecordings::collect(folder, 4502, originMs, kHourMs, &notes);
    std::FILE* file = std::fopen(QFile::encodeName(out).constData(), "wb");
    if (!file || streams.size() != 3)
        return 1;
    const bool written = writeReplayMedia(streams, kHourMs, [file](const std::string& piece) {
        return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    });
    if (std::fclose(file) != 0 || !written)
        return 1;
    std::printf("%.2f\n", msSince(t));
    return 0;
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
bool measure(const QString& mode, const QString& path, Figure* figure, const QStringList& more = {})
{
    for (int round = 0; round < kRounds; ++round) {
        long peakKb = 0;
        QByteArray line;
        if (!BenchChild::run(QStringList{QCoreApplication::applicationFilePath(), mode, path} + more, &peakKb, &line)) {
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

constexpr int64_t kOriginMs = 1600000000000;

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "convert") {
        QCoreApplication app(argc, argv);
        return convert(QString::fromLocal8Bit(argv[2]), kOriginMs, QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && std::string(argv[1]) == "server") {
        QCoreApplication app(argc, argv);
        return plainServerRead(QString::fromLocal8Bit(argv[2]));
    }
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
    const QString serverFolder = QString::fromLocal8Bit(folder) + QStringLiteral("/server");
    {
        std::vector<ReplayMediaStream> streams;
        if (!makeStreams(&streams) || !writeRecord(path, streams, &mediaPackets) || !QDir().mkpath(serverFolder)
            || !writeServerFiles(serverFolder, streams, kOriginMs)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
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
    const QString converted = QString::fromLocal8Bit(folder) + QStringLiteral("/converted.media");
    Figure server, conversion;
    if (!measure(QStringLiteral("server"), serverFolder, &server)
        || !measure(QStringLiteral("convert"), serverFolder, &conversion, {converted}))
        return 1;
    // The conversion gives the very section the record holds.
    QFile convertedFile(converted);
    QFile recordFile(file);
    const bool same = convertedFile.open(QIODevice::ReadOnly) && recordFile.open(QIODevice::ReadOnly)
        && recordFile.size() > convertedFile.size() && recordFile.seek(recordFile.size() - convertedFile.size())
        && recordFile.readAll() == convertedFile.readAll();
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
    std::printf("media server files: %.1f MB in 3 files\n", server.line.split(' ').value(1).toDouble() / 1e6);
    std::printf("plain read of the server files  %9.2f ms  peak %7.1f MB (reference)\n", server.ms, server.peakKb / 1024.0);
    std::printf("conversion at class over        %9.2f ms  peak %7.1f MB  x%.1f; the section as in the record: %s\n",
                conversion.ms, conversion.peakKb / 1024.0, conversion.ms / server.ms, same ? "yes" : "NO");
    std::printf("load average: %s\n", qPrintable(loadAverage()));
    pulse.stop();
    QDir(QString::fromLocal8Bit(folder)).removeRecursively();
    return 0;
}
