/*
 * Turns the files a media server recorded of a class, RTP packets of one stream each, into
 * time-ordered Opus packets and VP8 frames on the class record's own clock. Collecting reads each
 * fitting file through once, to learn its payload type and where it ends whole, and groups the
 * files by member and kind without keeping their packets. A stream handed out opens its files at
 * rewind, which must come before the first next; from then on packets are pulled one at a time
 * through a reader and a conversion per file. The conversion holds a bounded window to restore
 * sequence order, so a long class need not fit in memory.
 */
#include "localservice/recording/mediaserverrecordings.h"

#include "sdk/orvix/bigendian.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <map>

namespace LocalService {

namespace {

using OrvixSdk::BigEndianReader;
using OrvixSdk::ReplayMediaCodec;
using OrvixSdk::ReplayMediaKind;
using OrvixSdk::ReplayMediaPacket;
using OrvixSdk::ReplayMediaSource;
using RtpPacket = MediaServerRecordings::RtpPacket;

constexpr char kFileMagic[] = "MJR00002";
// Without the string's closing zero, which sizeof would count.
constexpr size_t kFileMagicSize = 8;
constexpr char kPacketMagic[] = "MEET";
// Magic, milliseconds since the first packet (32 bits), length of the RTP packet that follows (16
// bits).
constexpr size_t kPacketHeadSize = 4 + 4 + 2;
constexpr size_t kMaxHeaderJson = 4096;

// Always false, so a check can return it directly; `error` may be null, as it is when a stream
// rewinds.
bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Where a VP8 payload descriptor ends, whether it starts a frame; false when it does not fit.
bool vp8Descriptor(const std::string& p, size_t* payloadAt, bool* startsFrame)
{
    BigEndianReader in(p);
    uint8_t b0 = 0;
    if (!in.u8(&b0))
        return false;
    // Each flag announces an optional byte, in this order. 90 80 05 followed by data: 0x90 has the
    // extension bit and a start, 0x80 a picture id, 0x05 is the 7-bit form, so the payload is at
    // 3.
    if (b0 & 0x80) {
        uint8_t b1 = 0;
        if (!in.u8(&b1))
            return false;
        if (b1 & 0x80) { // picture id, 7 or 15 bits
            uint8_t id = 0;
            if (!in.u8(&id) || ((id & 0x80) && !in.skip(1)))
                return false;
        }
        if ((b1 & 0x40) && !in.skip(1)) // TL0PICIDX
            return false;
        // The two fields share one byte, so it is skipped once whether one flag or both are set.
        if ((b1 & 0x30) && !in.skip(1)) // TID / KEYIDX
            return false;
    }
    // A descriptor with nothing after it carries no picture data. Below, the start bit alone would
    // mark the start of any partition; only partition 0 begins a frame.
    if (in.left() == 0)
        return false;
    *payloadAt = in.pos();
    *startsFrame = (b0 & 0x10) && (b0 & 0x07) == 0;
    return true;
}

// The payload type most packets carry, by count per type: the stream's; others (retransmissions)
// are not.
uint8_t mainPayloadType(const std::map<uint8_t, size_t>& types)
{
    uint8_t type = 0;
    size_t most = 0;
    for (const auto& t : types) {
        // On equal counts the lowest type stays, as the map runs upward; no packets at all give 0.
        if (t.second > most) {
            most = t.second;
            type = t.first;
        }
    }
    return type;
}

// Converts packets that are all in memory, through the same conversion the streams use. The list
// is gone through twice because the payload type must be known before the first push.
std::vector<ReplayMediaPacket> convertHeld(bool vp8, std::vector<RtpPacket> packets, int64_t originWallMs,
                                           uint32_t durationMs)
{
    std::map<uint8_t, size_t> types;
    for (const RtpPacket& p : packets)
        ++types[p.payloadType];
    MediaServerRecordings::Conversion conversion(vp8, mainPayloadType(types), originWallMs, durationMs);
    for (RtpPacket& packet : packets)
        conversion.push(std::move(packet));
    conversion.finish();
    std::vector<ReplayMediaPacket> out;
    ReplayMediaPacket packet;
    while (conversion.take(&packet))
        out.push_back(std::move(packet));
    return out;
}

// One file of a stream as it was when the class was collected.
struct Part {
    QString path;
    bool vp8 = false;
    uint8_t payloadType = 0;
    // Given to the reader as its limit, so a torn tail is not read again.
    int64_t end = 0; // where its last whole packet ends
};

// A member's stream of one kind, read from its files (in name order: a server restarted
// mid-class began a new one) as it is handed on; the files' packets are merged by time.
class RecordedStream : public ReplayMediaSource {
public:
    RecordedStream(uint32_t uid, ReplayMediaKind kind, int64_t originWallMs, uint32_t durationMs)
        : m_uid(uid), m_kind(kind), m_originWallMs(originWallMs), m_durationMs(durationMs)
    {
    }
    // Parts must be added in name order: on equal times next() prefers the one added first.
    void add(const Part& part) { m_parts.push_back(part); }

    uint32_t uid() const override { return m_uid; }
    ReplayMediaKind kind() const override { return m_kind; }
    // Follows from the kind alone, because collect leaves out files whose codec does not fit it.
    ReplayMediaCodec codec() const override
    {
        return m_kind == ReplayMediaKind::Sound ? ReplayMediaCodec::Opus : ReplayMediaCodec::Vp8;
    }

    // Starts over with fresh readers and conversions, since neither can go back; false as soon as
    // one file cannot be opened.
    bool rewind() override
    {
        m_open.clear();
        for (const Part& part : m_parts) {
            // Held by pointer: the reader keeps the address of the file beside it, which must not
            // move while m_open grows.
            auto open = std::make_unique<Open>(part, m_originWallMs, m_durationMs);
            MediaServerRecordings::Header header;
            if (!open->file.open(QIODevice::ReadOnly) || !open->reader.open(&open->file, part.end, &header, nullptr))
                return false;
            // next() only compares packets already converted, so each file needs its first one
            // ready.
            open->fill();
            m_open.push_back(std::move(open));
        }
        return true;
    }

    // A merge of the files: each conversion gives out times that never fall, so taking the
    // earliest head keeps the whole stream in order. With heads at 5000 and 4980 the second goes
    // out first, and only its file is read on.
    bool next(ReplayMediaPacket* out) override
    {
        // The earliest of the files' next packets; on equal times the earlier file's.
        Open* first = nullptr;
        for (const auto& open : m_open) {
            if (open->hasNext && (!first || open->next.timeMs < first->next.timeMs))
                first = open.get();
        }
        if (!first) {
            m_open.clear(); // the files are closed once read through
            return false;
        }
        *out = std::move(first->next);
        first->fill();
        return true;
    }

private:
    struct Open {
        Open(const Part& part, int64_t originWallMs, uint32_t durationMs)
            : file(part.path), conversion(part.vp8, part.payloadType, originWallMs, durationMs)
        {
        }
        // Reads until one converted packet is ready or the file is through. A push may yield
        // nothing, while the window fills, or several packets, which the first take() of later
        // calls hands out before more is read.
        void fill()
        {
            hasNext = conversion.take(&next);
            RtpPacket packet;
            while (!hasNext && !finished) {
                if (reader.next(&packet)) {
                    conversion.push(std::move(packet));
                } else {
                    // The window still holds the file's last packets; finishing lets them out, and
                    // the take() below picks up the first.
                    conversion.finish();
                    finished = true;
                }
                hasNext = conversion.take(&next);
            }
        }
        QFile file;
        MediaServerRecordings::Reader reader;
        MediaServerRecordings::Conversion conversion;
        bool finished = false;
        bool hasNext = false;
        ReplayMediaPacket next;
    };

    const uint32_t m_uid;
    const ReplayMediaKind m_kind;
    const int64_t m_originWallMs;
    const uint32_t m_durationMs;
    std::vector<Part> m_parts;
    std::vector<std::unique_ptr<Open>> m_open;
};

} // namespace

// Checks an RTP packet and cuts out its payload. `out` is written only once the whole packet has
// passed, and its wallMs is left to the reader.
bool MediaServerRecordings::parseRtp(const char* data, size_t size, RtpPacket* out)
{
    BigEndianReader in(data, size);
    uint8_t b0 = 0, b1 = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    if (!in.u8(&b0) || !in.u8(&b1) || !in.u16(&seq) || !in.u32(&timestamp) || !in.skip(4)) // SSRC
        return false;
    // The version must be 2; the low four bits count up to 15 contributing sources of four bytes
    // each.
    if ((b0 >> 6) != 2 || !in.skip(4 * size_t(b0 & 0x0F))) // CSRCs
        return false;
    // The extension's length is in 32-bit words and leaves out its own four-byte head.
    if (b0 & 0x10) {
        uint16_t profile = 0, words = 0;
        if (!in.u16(&profile) || !in.u16(&words) || !in.skip(4 * size_t(words)))
            return false;
    }
    size_t end = size;
    // The last byte counts the padding, itself included, so 0 is invalid. With 20 bytes, a 12-byte
    // header and a last byte of 3, the payload is the 5 bytes up to 17. Padding may take up all
    // that is left, which gives an empty payload.
    if (b0 & 0x20) {
        const size_t padding = static_cast<unsigned char>(data[size - 1]);
        if (padding == 0 || padding > in.left())
            return false;
        end -= padding;
    }
    out->marker = (b1 & 0x80) != 0;
    out->payloadType = static_cast<uint8_t>(b1 & 0x7F);
    out->seq = seq;
    out->timestamp = timestamp;
    out->payload.assign(data + in.pos(), end - in.pos());
    return true;
}

// Reads the file head from the device's current position, which must be its start; the device is
// kept and must outlive the reading. Nothing past `limit` is read.
bool MediaServerRecordings::Reader::open(QIODevice* device, int64_t limit, Header* header, std::string* error)
{
    m_device = device;
    m_limit = limit;
    m_pos = 0;
    m_damage.clear();
    char head[kFileMagicSize + 2];
    if (limit < qint64(sizeof head) || device->read(head, sizeof head) != qint64(sizeof head)
        || std::memcmp(head, kFileMagic, kFileMagicSize) != 0)
        return fail(error, "not a media server recording (magic)");
    BigEndianReader in(head + kFileMagicSize, 2);
    uint16_t jsonLength = 0;
    in.u16(&jsonLength);
    m_pos = sizeof head;
    // The length is checked against the limit before anything is allocated or read for it.
    if (jsonLength == 0 || jsonLength > kMaxHeaderJson || limit - m_pos < jsonLength)
        return fail(error, "recording header cut short");
    QByteArray json(jsonLength, Qt::Uninitialized);
    if (device->read(json.data(), jsonLength) != jsonLength)
        return fail(error, "recording header cut short");
    m_pos += jsonLength;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject())
        return fail(error, "recording header is not JSON");
    const QJsonObject info = doc.object();
    const QString type = info.value(QLatin1String("t")).toString();
    if (type != QLatin1String("a") && type != QLatin1String("v"))
        return fail(error, "recording of neither sound nor pictures");
    // A missing or non-numeric start becomes -1 and is refused. The upper bound lies just below
    // 2^53, so a double still holds each whole microsecond exactly.
    const double first = info.value(QLatin1String("u")).toDouble(-1);
    if (!(first > 0 && first < 9e15))
        return fail(error, "recording header has no start");
    header->type = type == QLatin1String("a") ? 'a' : 'v';
    header->codec = info.value(QLatin1String("c")).toString().toStdString();
    header->firstWallUs = static_cast<int64_t>(first);
    m_firstWallMs = header->firstWallUs / 1000;
    return true;
}

// Gives the next RTP packet with its wall time. False means the limit was reached or the file is
// damaged, and damage is final: later calls return false at once.
bool MediaServerRecordings::Reader::next(RtpPacket* out)
{
    while (m_damage.empty() && m_pos < m_limit) {
        char head[kPacketHeadSize];
        const int64_t left = m_limit - m_pos;
        if (left < int64_t(kPacketHeadSize) || m_device->read(head, sizeof head) != qint64(sizeof head)) {
            // m_pos stays where the last whole packet ended; collect takes that place as the end
            // of the part.
            m_damage = "cut short at byte " + std::to_string(m_pos);
            break;
        }
        if (std::memcmp(head, kPacketMagic, 4) != 0) {
            m_damage = "no packet at byte " + std::to_string(m_pos);
            break;
        }
        BigEndianReader in(head + 4, sizeof head - 4);
        uint32_t sinceFirst = 0;
        uint16_t length = 0;
        in.u32(&sinceFirst);
        in.u16(&length);
        m_buffer.resize(length);
        if (left - int64_t(kPacketHeadSize) < length || m_device->read(&m_buffer[0], length) != length) {
            m_damage = "packet cut short at byte " + std::to_string(m_pos);
            break;
        }
        // Moved on before the packet is judged, so one that is not RTP is stepped over: a length
        // of 100 moves it by 110.
        m_pos += int64_t(kPacketHeadSize) + length;
        // One packet that is not RTP is skipped; its length still says where the next one is.
        if (parseRtp(m_buffer.data(), m_buffer.size(), out)) {
            out->wallMs = m_firstWallMs + sinceFirst;
            return true;
        }
    }
    return false;
}

// Reads a whole file held in memory. Damage further in is no failure: the packets before it are
// kept and `damage` says what was met. `out` is untouched when the header is refused.
bool MediaServerRecordings::parseFile(const std::string& bytes, File* out, std::string* error)
{
    // Shares the caller's bytes without a copy, up to INT32_MAX of them.
    QByteArray raw = QByteArray::fromRawData(bytes.data(), int(std::min<size_t>(bytes.size(), INT32_MAX)));
    QBuffer device(&raw);
    device.open(QIODevice::ReadOnly);
    Reader reader;
    File file;
    if (!reader.open(&device, raw.size(), &file, error))
        return false;
    RtpPacket packet;
    while (reader.next(&packet))
        file.packets.push_back(std::move(packet));
    file.damage = reader.damage();
    *out = std::move(file);
    return true;
}

// ---------------------------------------------------------------------------

MediaServerRecordings::Conversion::Conversion(bool vp8, uint8_t payloadType, int64_t originWallMs, uint32_t durationMs)
    : m_vp8(vp8), m_payloadType(payloadType), m_originWallMs(originWallMs), m_durationMs(durationMs)
{
}

namespace {
// A heap's order that puts the lowest sequence number, then the earliest arrival, on top.
template <typename T>
bool laterInSequence(const T& a, const T& b)
{
    // The standard heap keeps the greatest on top, hence the reversed comparison.
    return a.ext != b.ext ? a.ext > b.ext : a.arrival > b.arrival;
}
} // namespace

// Takes a packet in arrival order and holds it until the window is over its bound in packets or
// bytes; then the lowest sequence numbers are let go.
void MediaServerRecordings::Conversion::push(RtpPacket packet)
{
    // Dropped before the last sequence number is touched, so other types cannot upset the
    // unwrapping.
    if (packet.payloadType != m_payloadType)
        return;
    // Unwrapped against the packet that arrived before it: a step of at most half the range.
    const int64_t ext = m_arrivals == 0
                            ? packet.seq
                            : m_lastExt + static_cast<int16_t>(static_cast<uint16_t>(packet.seq - m_lastSeq));
    // A first 65535 followed by 1 steps +2 to 65537; a late 0 then steps -1 to 65536, between the
    // two.
    m_lastExt = ext;
    m_lastSeq = packet.seq;
    m_windowBytes += packet.payload.size();
    m_window.push_back({ext, m_arrivals++, std::move(packet)});
    std::push_heap(m_window.begin(), m_window.end(), laterInSequence<Waiting>);
    while (m_window.size() > kWindowPackets || m_windowBytes > kWindowBytes)
        release();
}

// To be called after the last push: empties the window, then closes the last frame, which no later
// timestamp would close.
void MediaServerRecordings::Conversion::finish()
{
    while (!m_window.empty())
        release();
    closeFrame();
}

// False means only that nothing is ready yet; a later push or finish may change that.
bool MediaServerRecordings::Conversion::take(ReplayMediaPacket* out)
{
    if (m_ready.empty())
        return false;
    *out = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

void MediaServerRecordings::Conversion::release()
{
    // Moves the lowest packet to the back, from where it can be taken out.
    std::pop_heap(m_window.begin(), m_window.end(), laterInSequence<Waiting>);
    Waiting waiting = std::move(m_window.back());
    m_window.pop_back();
    m_windowBytes -= waiting.packet.payload.size();
    // The same packet again, or one that came too late to be put in its place.
    if (m_released && waiting.ext <= m_releasedExt)
        return;
    // Released packets come with rising sequence numbers: a gap is a packet lost.
    const bool lost = m_released && waiting.ext != m_releasedExt + 1;
    m_released = true;
    m_releasedExt = waiting.ext;
    // Each Opus packet stands by itself, so only pictures need to know of a loss.
    if (m_vp8)
        handleVp8(lost, waiting.packet);
    else
        handleOpus(waiting.packet);
}

// Wall time to record time, both ends included: with an origin of 1000000, 1002500 becomes 2500
// and 999990 is refused.
bool MediaServerRecordings::Conversion::recordTime(int64_t wallMs, uint32_t* out) const
{
    const int64_t at = wallMs - m_originWallMs;
    if (at < 0 || at > int64_t(m_durationMs))
        return false;
    *out = static_cast<uint32_t>(at);
    return true;
}

void MediaServerRecordings::Conversion::handleOpus(const RtpPacket& p)
{
    uint32_t at = 0;
    if (p.payload.empty() || p.payload.size() > OrvixSdk::kReplayMediaMaxPacket || !recordTime(p.wallMs, &at))
        return;
    // In sequence order a late arrival would go back in time; it plays with the one before.
    m_last = std::max(m_last, at);
    // Arrivals at 500 and then 480 both go out at 500, so the times never fall.
    m_ready.push_back({m_last, false, p.payload});
}

// Judges the frame being gathered and queues it if it is whole, inside the record and decodable
// from the pictures kept before it.
void MediaServerRecordings::Conversion::closeFrame()
{
    if (!m_open)
        return;
    m_open = false;
    Frame& frame = m_frame;
    if (!frame.started || !frame.ended || frame.broken || frame.bytes.empty()
        || frame.bytes.size() > OrvixSdk::kReplayMediaMaxPacket) {
        // Later pictures build on the one dropped here, so they are held back until the next key
        // picture.
        m_needKey = true;
        return;
    }
    // Bit 0 of the frame tag is clear on a key picture.
    const bool key = (static_cast<unsigned char>(frame.bytes[0]) & 0x01) == 0;
    // Done before the time check. A key picture 200 ms before the record clears this but is not
    // kept; a dependent one at 40 ms is then stopped by m_keptKey, and the stream starts with the
    // next key picture inside the record.
    if (key)
        m_needKey = false;
    uint32_t at = 0;
    if (m_needKey || !recordTime(frame.wallMs, &at))
        return;
    // The stream begins on a key picture kept, never on one from before the record.
    if (!key && !m_keptKey)
        return;
    m_keptKey = m_keptKey || key;
    m_last = std::max(m_last, at);
    m_ready.push_back({m_last, key, std::move(frame.bytes)});
}

// Gathers packets into frames by timestamp. They come in sequence order, and `lost` says that
// something is missing just before this one.
void MediaServerRecordings::Conversion::handleVp8(bool lost, RtpPacket& p)
{
    if (p.payload.empty()) { // padding only
        // The packet adds no data, but the gap before it may have held some: of the frame being
        // gathered, or of a frame never seen.
        if (lost && m_open)
            m_frame.broken = true;
        else if (lost)
            m_needKey = true;
        return;
    }
    size_t payloadAt = 0;
    bool starts = false;
    const bool parsed = vp8Descriptor(p.payload, &payloadAt, &starts);
    // A new timestamp begins a new frame. With 10 and 11 (the marker) of one frame and then 13 of
    // the next, the first is kept and the second passes only if it is a key picture.
    if (!m_open || p.timestamp != m_frame.timestamp) {
        closeFrame();
        // Must follow closeFrame: closing a whole key picture clears the flag and would undo this.
        if (lost)
            m_needKey = true;
        m_frame = Frame();
        m_frame.timestamp = p.timestamp;
        m_frame.wallMs = p.wallMs;
        // When the packet with the frame's beginning is missing, this stays false and the frame is
        // dropped on closing.
        m_frame.started = parsed && starts;
        m_open = true;
    } else if (lost || m_frame.ended) {
        // A gap inside the frame, or more data after its marker, spoils it.
        m_frame.broken = true;
    }
    // Checked before appending, so the bytes gathered never exceed what one record packet may
    // hold.
    if (!parsed || m_frame.bytes.size() + (p.payload.size() - payloadAt) > OrvixSdk::kReplayMediaMaxPacket) {
        m_frame.broken = true;
        return;
    }
    // Without the descriptor, so the first byte gathered is the frame tag closeFrame looks at.
    m_frame.bytes.append(p.payload, payloadAt, std::string::npos);
    if (p.marker)
        m_frame.ended = true;
}

// ---------------------------------------------------------------------------

std::vector<ReplayMediaPacket> MediaServerRecordings::opusPackets(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                                   uint32_t durationMs)
{
    return convertHeld(false, std::move(packets), originWallMs, durationMs);
}

std::vector<ReplayMediaPacket> MediaServerRecordings::vp8Frames(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                                 uint32_t durationMs)
{
    return convertHeld(true, std::move(packets), originWallMs, durationMs);
}

// Finds a room's usable files and groups them into one source per member and kind. What is left
// out or cut short is told in `notes`, which must not be null. The files are opened again at
// rewind, so they must stay in place until the sources have been read.
std::vector<std::unique_ptr<ReplayMediaSource>> MediaServerRecordings::collect(const QString& folder, uint64_t room,
                                                                              int64_t originWallMs,
                                                                              uint32_t durationMs, QStringList* notes)
{
    static const QRegularExpression namePattern(
        QStringLiteral("^videoroom-(\\d{1,20})-user-(\\d{1,20})-\\d+-(audio|video)-\\d+\\.mjr$"));
    // By (uid, kind); the files of one stream in name order.
    std::map<std::pair<uint32_t, uint8_t>, std::unique_ptr<RecordedStream>> streams;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.mjr")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = namePattern.match(name);
        bool ok = false;
        const quint64 feed = match.hasMatch() ? match.captured(2).toULongLong(&ok) : 0;
        // The feed number holds the kind above its low 32 bits and the member's uid in them:
        // 4294967338 is 2^32 + 42, the camera of member 42. Twenty digits can overflow; `ok` is
        // then false and the file is left out.
        const quint64 picture = feed >> 32;
        if (!ok || picture > 2) {
            notes->append(QStringLiteral("%1: not a member's stream").arg(name));
            continue;
        }
        bool roomOk = false;
        // A number too large converts to 0, so roomOk is needed to keep it from passing as room 0.
        if (match.captured(1).toULongLong(&roomOk) != room || !roomOk) {
            notes->append(QStringLiteral("%1: of another room, left out").arg(name));
            continue;
        }
        const bool sound = match.captured(3) == QLatin1String("audio");
        if (sound != (picture == 0)) {
            notes->append(QStringLiteral("%1: feed and kind do not match").arg(name));
            continue;
        }
        // Read through once here: the header, the payload type and where the file ends whole.
        QFile handle(dir.filePath(name));
        if (handle.size() > kMaxFileSize || !handle.open(QIODevice::ReadOnly)) {
            notes->append(QStringLiteral("%1: cannot be read").arg(name));
            continue;
        }
        Reader reader;
        Header header;
        std::string why;
        if (!reader.open(&handle, handle.size(), &header, &why)) {
            notes->append(QStringLiteral("%1: %2").arg(name, QString::fromStdString(why)));
            continue;
        }
        std::map<uint8_t, size_t> types;
        RtpPacket packet;
        while (reader.next(&packet))
            ++types[packet.payloadType];
        // Damage does not drop the file; what was read before it is still used.
        if (!reader.damage().empty())
            notes->append(
                QStringLiteral("%1: %2; kept up to there").arg(name, QString::fromStdString(reader.damage())));
        const bool opus = header.type == 'a' && header.codec == "opus";
        const bool vp8 = header.type == 'v' && header.codec == "vp8";
        // The codec must also fit the kind in the file name: a VP8 file named as audio is refused
        // here.
        if ((!opus && !vp8) || opus != sound) {
            notes->append(QStringLiteral("%1: codec %2 not kept").arg(name, QString::fromStdString(header.codec)));
            continue;
        }
        Part part;
        part.path = handle.fileName();
        part.vp8 = vp8;
        part.end = reader.position();
        // Counted over the whole file, as the conversion needs it before the first packet. A file
        // without packets gets 0 and gives nothing out.
        part.payloadType = mainPayloadType(types);
        const uint32_t uid = uint32_t(feed & 0xFFFFFFFFu);
        const ReplayMediaKind kind = picture == 0 ? ReplayMediaKind::Sound
                                   : picture == 1 ? ReplayMediaKind::Camera
                                                  : ReplayMediaKind::Screen;
        // Made only here, after the checks, so a member whose files were all refused gets no
        // source.
        auto& stream = streams[{uid, uint8_t(kind)}];
        if (!stream)
            stream = std::make_unique<RecordedStream>(uid, kind, originWallMs, durationMs);
        stream->add(part);
    }
    // The map's order carries over: by uid, then by kind.
    std::vector<std::unique_ptr<ReplayMediaSource>> out;
    for (auto& entry : streams)
        out.push_back(std::move(entry.second));
    return out;
}

} // namespace LocalService
