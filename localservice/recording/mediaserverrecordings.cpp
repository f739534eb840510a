#include "localservice/recording/mediaserverrecordings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace LocalService {

namespace {

using OrvixSdk::ReplayMediaCodec;
using OrvixSdk::ReplayMediaKind;
using OrvixSdk::ReplayMediaPacket;
using OrvixSdk::ReplayMediaStream;

constexpr char kFileMagic[] = "MJR00002";
constexpr size_t kFileMagicSize = 8;
constexpr char kPacketMagic[] = "MEET";
constexpr size_t kPacketHeadSize = 4 + 4 + 2;
constexpr size_t kMaxHeaderJson = 4096;

uint32_t byteAt(const std::string& b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint16_t u16At(const std::string& b, size_t i) { return static_cast<uint16_t>((byteAt(b, i) << 8) | byteAt(b, i + 1)); }
uint32_t u32At(const std::string& b, size_t i)
{
    return (byteAt(b, i) << 24) | (byteAt(b, i + 1) << 16) | (byteAt(b, i + 2) << 8) | byteAt(b, i + 3);
}

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

struct Sequenced {
    int64_t ext = 0; // the sequence number, unwrapped
    size_t arrival = 0;
    MediaServerRecordings::RtpPacket* packet = nullptr;
};

// The packets of the payload type most of them carry, in sequence order, duplicates dropped.
std::vector<Sequenced> inSequence(std::vector<MediaServerRecordings::RtpPacket>& packets)
{
    std::map<uint8_t, size_t> types;
    for (const auto& p : packets)
        ++types[p.payloadType];
    uint8_t type = 0;
    size_t most = 0;
    for (const auto& t : types) {
        if (t.second > most) {
            most = t.second;
            type = t.first;
        }
    }
    std::vector<Sequenced> out;
    out.reserve(packets.size());
    bool first = true;
    int64_t last = 0;
    uint16_t lastSeq = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        auto& p = packets[i];
        if (p.payloadType != type)
            continue;
        // Unwrapped against the packet that arrived before it: a step of at most half the range.
        const int64_t ext = first ? p.seq : last + static_cast<int16_t>(static_cast<uint16_t>(p.seq - lastSeq));
        first = false;
        last = ext;
        lastSeq = p.seq;
        out.push_back({ext, i, &p});
    }
    std::stable_sort(out.begin(), out.end(), [](const Sequenced& a, const Sequenced& b) { return a.ext < b.ext; });
    out.erase(std::unique(out.begin(), out.end(), [](const Sequenced& a, const Sequenced& b) { return a.ext == b.ext; }),
              out.end());
    return out;
}

bool recordTime(int64_t wallMs, int64_t originWallMs, uint32_t durationMs, uint32_t* out)
{
    const int64_t at = wallMs - originWallMs;
    if (at < 0 || at > int64_t(durationMs))
        return false;
    *out = static_cast<uint32_t>(at);
    return true;
}

// Where a VP8 payload descriptor ends, whether it starts a frame; false when it does not fit.
bool vp8Descriptor(const std::string& p, size_t* payloadAt, bool* startsFrame)
{
    if (p.empty())
        return false;
    const uint32_t b0 = byteAt(p, 0);
    size_t i = 1;
    if (b0 & 0x80) {
        if (p.size() < 2)
            return false;
        const uint32_t b1 = byteAt(p, 1);
        i = 2;
        if (b1 & 0x80) { // picture id, 7 or 15 bits
            if (p.size() < i + 1)
                return false;
            i += (byteAt(p, i) & 0x80) ? 2 : 1;
        }
        if (b1 & 0x40) // TL0PICIDX
            i += 1;
        if (b1 & 0x30) // TID / KEYIDX
            i += 1;
    }
    if (i >= p.size())
        return false;
    *payloadAt = i;
    *startsFrame = (b0 & 0x10) && (b0 & 0x07) == 0;
    return true;
}

} // namespace

bool MediaServerRecordings::parseRtp(const char* data, size_t size, RtpPacket* out)
{
    if (size < 12)
        return false;
    const std::string b(data, size);
    const uint32_t b0 = byteAt(b, 0);
    if ((b0 >> 6) != 2)
        return false;
    size_t at = 12 + 4 * (b0 & 0x0F);
    if (at > size)
        return false;
    if (b0 & 0x10) {
        if (at + 4 > size)
            return false;
        at += 4 + 4 * size_t(u16At(b, at + 2));
        if (at > size)
            return false;
    }
    size_t end = size;
    if (b0 & 0x20) {
        const size_t padding = byteAt(b, size - 1);
        if (padding == 0 || padding > end - at)
            return false;
        end -= padding;
    }
    out->marker = (byteAt(b, 1) & 0x80) != 0;
    out->payloadType = static_cast<uint8_t>(byteAt(b, 1) & 0x7F);
    out->seq = u16At(b, 2);
    out->timestamp = u32At(b, 4);
    out->payload.assign(b, at, end - at);
    return true;
}

bool MediaServerRecordings::parseFile(const std::string& bytes, File* out, std::string* error)
{
    if (bytes.size() < kFileMagicSize + 2 || bytes.compare(0, kFileMagicSize, kFileMagic) != 0)
        return fail(error, "not a media server recording (magic)");
    const size_t jsonLength = u16At(bytes, kFileMagicSize);
    const size_t jsonAt = kFileMagicSize + 2;
    if (jsonLength == 0 || jsonLength > kMaxHeaderJson || bytes.size() - jsonAt < jsonLength)
        return fail(error, "recording header cut short");
    QJsonParseError parseError;
    const QJsonDocument doc
        = QJsonDocument::fromJson(QByteArray(bytes.data() + jsonAt, int(jsonLength)), &parseError);
    if (!doc.isObject())
        return fail(error, "recording header is not JSON");
    const QJsonObject info = doc.object();
    File file;
    const QString type = info.value(QLatin1String("t")).toString();
    if (type != QLatin1String("a") && type != QLatin1String("v"))
        return fail(error, "recording of neither sound nor pictures");
    file.type = type == QLatin1String("a") ? 'a' : 'v';
    file.codec = info.value(QLatin1String("c")).toString().toStdString();
    const double first = info.value(QLatin1String("u")).toDouble(-1);
    if (!(first > 0 && first < 9e15))
        return fail(error, "recording header has no start");
    file.firstWallUs = static_cast<int64_t>(first);

    size_t at = jsonAt + jsonLength;
    while (at < bytes.size()) {
        if (bytes.size() - at < kPacketHeadSize) {
            file.damage = "cut short at byte " + std::to_string(at);
            break;
        }
        if (bytes.compare(at, 4, kPacketMagic) != 0) {
            file.damage = "no packet at byte " + std::to_string(at);
            break;
        }
        const uint32_t sinceFirst = u32At(bytes, at + 4);
        const size_t length = u16At(bytes, at + 8);
        if (bytes.size() - at - kPacketHeadSize < length) {
            file.damage = "packet cut short at byte " + std::to_string(at);
            break;
        }
        RtpPacket packet;
        // One packet that is not RTP is skipped; its length still says where the next one is.
        if (parseRtp(bytes.data() + at + kPacketHeadSize, length, &packet)) {
            packet.wallMs = file.firstWallUs / 1000 + sinceFirst;
            file.packets.push_back(std::move(packet));
        }
        at += kPacketHeadSize + length;
    }
    *out = std::move(file);
    return true;
}

std::vector<ReplayMediaPacket> MediaServerRecordings::opusPackets(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                                   uint32_t durationMs)
{
    std::vector<ReplayMediaPacket> out;
    uint32_t last = 0;
    for (const Sequenced& s : inSequence(packets)) {
        const RtpPacket& p = *s.packet;
        uint32_t at = 0;
        if (p.payload.empty() || p.payload.size() > OrvixSdk::kReplayMediaMaxPacket
            || !recordTime(p.wallMs, originWallMs, durationMs, &at))
            continue;
        // In sequence order a late arrival would go back in time; it plays with the one before.
        last = std::max(last, at);
        out.push_back({last, false, p.payload});
    }
    return out;
}

std::vector<ReplayMediaPacket> MediaServerRecordings::vp8Frames(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                                 uint32_t durationMs)
{
    struct Frame {
        uint32_t timestamp = 0;
        int64_t wallMs = 0;
        std::string bytes;
        bool started = false;
        bool ended = false;
        bool broken = false;
    };
    std::vector<ReplayMediaPacket> out;
    bool needKey = true;
    bool keptKey = false;
    bool open = false;
    Frame frame;
    uint32_t last = 0;
    const auto close = [&] {
        if (!open)
            return;
        open = false;
        if (!frame.started || !frame.ended || frame.broken || frame.bytes.empty()
            || frame.bytes.size() > OrvixSdk::kReplayMediaMaxPacket) {
            needKey = true;
            return;
        }
        // Bit 0 of the frame tag is clear on a key picture.
        const bool key = (byteAt(frame.bytes, 0) & 0x01) == 0;
        if (key)
            needKey = false;
        uint32_t at = 0;
        if (needKey || !recordTime(frame.wallMs, originWallMs, durationMs, &at))
            return;
        // The stream begins on a key picture kept, never on one from before the record.
        if (!key && !keptKey)
            return;
        keptKey = keptKey || key;
        last = std::max(last, at);
        out.push_back({last, key, std::move(frame.bytes)});
    };
    bool first = true;
    int64_t previous = 0;
    for (const Sequenced& s : inSequence(packets)) {
        RtpPacket& p = *s.packet;
        const bool lost = !first && s.ext != previous + 1;
        first = false;
        previous = s.ext;
        if (p.payload.empty()) { // padding only
            if (lost && open)
                frame.broken = true;
            else if (lost)
                needKey = true;
            continue;
        }
        size_t payloadAt = 0;
        bool starts = false;
        const bool parsed = vp8Descriptor(p.payload, &payloadAt, &starts);
        if (!open || p.timestamp != frame.timestamp) {
            close();
            if (lost)
                needKey = true;
            frame = Frame();
            frame.timestamp = p.timestamp;
            frame.wallMs = p.wallMs;
            frame.started = parsed && starts;
            open = true;
        } else if (lost || frame.ended) {
            frame.broken = true;
        }
        if (!parsed) {
            frame.broken = true;
            continue;
        }
        if (frame.bytes.size() + (p.payload.size() - payloadAt) > OrvixSdk::kReplayMediaMaxPacket) {
            frame.broken = true;
            continue;
        }
        frame.bytes.append(p.payload, payloadAt, std::string::npos);
        // Each piece is held once: in its frame, not also in the packet.
        std::string().swap(p.payload);
        if (p.marker)
            frame.ended = true;
    }
    close();
    return out;
}

std::vector<ReplayMediaStream> MediaServerRecordings::collect(const QString& folder, uint64_t room,
                                                               int64_t originWallMs, uint32_t durationMs,
                                                               QStringList* notes)
{
    static const QRegularExpression namePattern(
        QStringLiteral("^videoroom-(\\d{1,20})-user-(\\d{1,20})-\\d+-(audio|video)-\\d+\\.mjr$"));
    // By (uid, kind); the files of one stream (a server restarted mid-class) in name order.
    std::map<std::pair<uint32_t, uint8_t>, ReplayMediaStream> streams;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.mjr")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = namePattern.match(name);
        bool ok = false;
        const quint64 feed = match.hasMatch() ? match.captured(2).toULongLong(&ok) : 0;
        const quint64 picture = feed >> 32;
        if (!ok || picture > 2) {
            notes->append(QStringLiteral("%1: not a member's stream").arg(name));
            continue;
        }
        bool roomOk = false;
        if (match.captured(1).toULongLong(&roomOk) != room || !roomOk) {
            notes->append(QStringLiteral("%1: of another room, left out").arg(name));
            continue;
        }
        const bool sound = match.captured(3) == QLatin1String("audio");
        if (sound != (picture == 0)) {
            notes->append(QStringLiteral("%1: feed and kind do not match").arg(name));
            continue;
        }
        QFile handle(dir.filePath(name));
        std::string bytes;
        if (handle.size() > kMaxFileSize || !handle.open(QIODevice::ReadOnly)) {
            notes->append(QStringLiteral("%1: cannot be read").arg(name));
            continue;
        }
        bytes.resize(size_t(handle.size()));
        bytes.resize(size_t(std::max<qint64>(0, handle.read(&bytes[0], qint64(bytes.size())))));
        File file;
        std::string why;
        const bool parsed = parseFile(bytes, &file, &why);
        std::string().swap(bytes);
        if (!parsed) {
            notes->append(QStringLiteral("%1: %2").arg(name, QString::fromStdString(why)));
            continue;
        }
        if (!file.damage.empty())
            notes->append(QStringLiteral("%1: %2; kept up to there").arg(name, QString::fromStdString(file.damage)));
        const ReplayMediaKind kind = picture == 0 ? ReplayMediaKind::Sound
                                   : picture == 1 ? ReplayMediaKind::Camera
                                                  : ReplayMediaKind::Screen;
        const bool opus = file.type == 'a' && file.codec == "opus";
        const bool vp8 = file.type == 'v' && file.codec == "vp8";
        if ((!opus && !vp8) || opus != sound) {
            notes->append(QStringLiteral("%1: codec %2 not kept").arg(name, QString::fromStdString(file.codec)));
            continue;
        }
        ReplayMediaStream& stream = streams[{uint32_t(feed & 0xFFFFFFFFu), uint8_t(kind)}];
        stream.uid = uint32_t(feed & 0xFFFFFFFFu);
        stream.kind = kind;
        stream.codec = opus ? ReplayMediaCodec::Opus : ReplayMediaCodec::Vp8;
        std::vector<ReplayMediaPacket> packets = opus ? opusPackets(std::move(file.packets), originWallMs, durationMs)
                                                      : vp8Frames(std::move(file.packets), originWallMs, durationMs);
        stream.packets.insert(stream.packets.end(), std::make_move_iterator(packets.begin()),
                              std::make_move_iterator(packets.end()));
    }
    std::vector<ReplayMediaStream> out;
    for (auto& entry : streams) {
        ReplayMediaStream& stream = entry.second;
        std::stable_sort(stream.packets.begin(), stream.packets.end(),
                         [](const ReplayMediaPacket& a, const ReplayMediaPacket& b) { return a.timeMs < b.timeMs; });
        if (!stream.packets.empty())
            out.push_back(std::move(stream));
    }
    return out;
}

} // namespace LocalService
