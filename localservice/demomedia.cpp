/*
 * Loads a short loop of sound and camera packets from a file and repeats it over a longer time
 * span. The reader hands the loop out only once its size, format and streams have passed, and as
 * const. The repeater leaves that loop unchanged and copies its packets with shifted times under
 * the given uid.
 */
#include "localservice/demomedia.h"

#include <QFile>

namespace LocalService {

namespace {

// A loop of a few seconds is some hundred kilobytes; anything much larger is not one.
constexpr qint64 kMaxFileSize = 8 << 20;

} // namespace

std::shared_ptr<const OrvixSdk::ReplayMedia> readDemoMedia(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return nullptr;
    }
    if (file.size() > kMaxFileSize) {
        *error = QStringLiteral("%1 is too large").arg(path);
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    const std::string section(bytes.constData(), size_t(bytes.size()));
    auto media = std::make_shared<OrvixSdk::ReplayMedia>();
    std::string why;
    // When the marker test fails the parser is not run, so `why` is still empty in the message.
    if (!OrvixSdk::isReplayMediaMarker(section, 0)
        || !OrvixSdk::parseReplayMedia(section, 0, kDemoMediaLoopMs, media.get(), &why)) {
        *error = QStringLiteral("%1 is not a media section: %2").arg(path, QString::fromStdString(why));
        return nullptr;
    }
    bool sound = false;
    bool camera = false;
    for (const OrvixSdk::ReplayMediaStream& stream : media->streams) {
        if (stream.packets.empty())
            continue;
        if (stream.kind == OrvixSdk::ReplayMediaKind::Sound && stream.codec == OrvixSdk::ReplayMediaCodec::Opus)
            sound = true;
        // Each repetition starts on the loop's first picture: it has to be a key.
        else if (stream.kind == OrvixSdk::ReplayMediaKind::Camera && stream.codec == OrvixSdk::ReplayMediaCodec::Vp8
                 && stream.packets.front().key)
            camera = true;
    }
    // Two streams with both flags set means one of each kind. A stream without packets counts
    // towards the two but sets no flag, so it gets the file refused.
    if (!media->refused.empty() || media->streams.size() != 2 || !sound || !camera) {
        *error = QStringLiteral("%1 does not hold one sound and one camera stream").arg(path);
        return nullptr;
    }
    return media;
}

// `durationMs` is an end time on the same clock as `fromMs`, not a length. With a loop of 4000 ms,
// 1000 to 10000 gives repetitions at 1000, 5000 and 9000, the last cut after its packet time 1000.
std::vector<OrvixSdk::ReplayMediaStream> repeatDemoMedia(const OrvixSdk::ReplayMedia& loop, uint32_t uid,
                                                         uint32_t fromMs, uint32_t durationMs)
{
    std::vector<OrvixSdk::ReplayMediaStream> out;
    for (const OrvixSdk::ReplayMediaStream& stream : loop.streams) {
        OrvixSdk::ReplayMediaStream repeated;
        repeated.uid = uid;
        repeated.kind = stream.kind;
        repeated.codec = stream.codec;
        // The 64-bit base cannot wrap when `durationMs` is near the 32-bit limit, which would keep
        // the loop running.
        for (uint64_t base = fromMs; base < durationMs; base += kDemoMediaLoopMs) {
            for (const OrvixSdk::ReplayMediaPacket& packet : stream.packets) {
                // A packet at the loop's very end would run into the next repetition's first.
                if (packet.timeMs >= kDemoMediaLoopMs || base + packet.timeMs > durationMs)
                    break;
                repeated.packets.push_back({uint32_t(base + packet.timeMs), packet.key, packet.bytes});
            }
        }
        if (!repeated.packets.empty())
            out.push_back(std::move(repeated));
    }
    return out;
}

} // namespace LocalService
