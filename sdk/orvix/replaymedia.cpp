/*
 * Writes a recording's media section and reads it back: a marker and magic, a version and stream
 * count, a table with one entry per stream, then the packets of the streams in table order. The
 * writer goes through each source twice, first to count what it keeps for the table and then to
 * send the packets, so a source must give the same packets after a rewind. The reader checks the
 * header and table as a whole, then reads each stream on its own. A fault in one stream leaves the
 * others usable, while a fault before the packets refuses the section.
 */
#include "sdk/orvix/replaymedia.h"

#include "sdk/orvix/bigendian.h"

#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace OrvixSdk {

namespace {

constexpr size_t kMarkerSize = 8;
// One table entry: uid, kind, codec, packet count and byte count, 18 bytes in all, so a table of
// three streams takes 54.
constexpr size_t kTableEntrySize = 4 + 1 + 1 + 4 + 8;
// What precedes each packet's bytes: time, flags and length, 9 bytes.
constexpr size_t kPacketHeadSize = 4 + 1 + 4;

// Gives back false in every case, so a check can set its reason and leave in one statement;
// `error` may be null.
bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool validKind(uint8_t kind) { return kind >= 1 && kind <= 3; }
bool validCodec(uint8_t codec) { return codec == 1 || codec == 2; }

struct TableEntry {
    uint32_t uid = 0;
    uint8_t kind = 0;
    uint8_t codec = 0;
    uint32_t packets = 0;
    // Counts the packet heads as well as their contents: two packets of 100 and 50 bytes make 168.
    uint64_t bytes = 0;
};

std::string nameOf(const TableEntry& entry, size_t index)
{
    return "stream " + std::to_string(index) + " (uid " + std::to_string(entry.uid) + ", kind " +
           std::to_string(entry.kind) + ")";
}

// Reads one stream's packets from exactly its bytes; false with the reason on any fault.
bool readStream(const std::string& bytes, size_t at, const TableEntry& entry, uint32_t durationMs,
                ReplayMediaStream* out, std::string* why)
{
    // The reader ends where this stream ends, so a wrong length cannot draw bytes from the next
    // one. The caller has already checked that the range lies within the file.
    BigEndianReader in(bytes, at, at + entry.bytes);
    ReplayMediaStream stream;
    stream.uid = entry.uid;
    stream.kind = static_cast<ReplayMediaKind>(entry.kind);
    stream.codec = static_cast<ReplayMediaCodec>(entry.codec);
    // Each packet takes at least its head and one byte, so a count this large cannot fit.
    if (entry.packets > entry.bytes / (kPacketHeadSize + 1))
        return fail(why, "more packets than its bytes can hold");
    // The count comes from the file, so memory is set aside only after the check above: an entry
    // of 100 bytes may claim at most 10 packets.
    stream.packets.reserve(entry.packets);
    uint32_t last = 0;
    for (uint32_t i = 0; i < entry.packets; ++i) {
        ReplayMediaPacket packet;
        uint8_t flags = 0;
        uint32_t length = 0;
        if (!in.u32(&packet.timeMs) || !in.u8(&flags) || !in.u32(&length))
            return fail(why, "packet " + std::to_string(i) + " cut short");
        if (length == 0 || length > kReplayMediaMaxPacket)
            return fail(why, "packet " + std::to_string(i) + " length " + std::to_string(length) + " out of bounds");
        if ((flags & ~kReplayMediaKeyFlag) != 0)
            return fail(why, "packet " + std::to_string(i) + " has unknown flags");
        // Equal times are allowed; only a step back refuses the stream.
        if (packet.timeMs < last)
            return fail(why, "time goes back at packet " + std::to_string(i));
        if (packet.timeMs > durationMs)
            return fail(why, "packet " + std::to_string(i) + " after the end of the recording");
        if (!in.take(length, &packet.bytes))
            return fail(why, "packet " + std::to_string(i) + " runs past its stream");
        packet.key = (flags & kReplayMediaKeyFlag) != 0;
        last = packet.timeMs;
        stream.packets.push_back(std::move(packet));
    }
    // The packet count and the byte count must agree exactly, so leftover bytes refuse the stream
    // too.
    if (in.left() != 0)
        return fail(why, "bytes left after its last packet");
    *out = std::move(stream);
    return true;
}

} // namespace

bool isReplayMediaMarker(const std::string& bytes, size_t at)
{
    // `at` is compared first because the unsigned subtraction would wrap if it lay past the end.
    if (at > bytes.size() || bytes.size() - at < kMarkerSize)
        return false;
    BigEndianReader in(bytes, at, bytes.size());
    uint32_t marker = 0, magic = 0;
    return in.u32(&marker) && in.u32(&magic) && marker == kReplayMediaMarker && magic == kReplayMediaMagic;
}

namespace {

// A stream held in memory, handed on as a source.
class HeldStream : public ReplayMediaSource {
public:
    // Keeps a reference, not a copy, so the stream must outlive this source.
    explicit HeldStream(const ReplayMediaStream& stream) : m_stream(stream) {}
    uint32_t uid() const override { return m_stream.uid; }
    ReplayMediaKind kind() const override { return m_stream.kind; }
    ReplayMediaCodec codec() const override { return m_stream.codec; }
    bool rewind() override
    {
        m_next = 0;
        return true;
    }
    bool next(ReplayMediaPacket* out) override
    {
        if (m_next >= m_stream.packets.size())
            return false;
        *out = m_stream.packets[m_next++];
        return true;
    }

private:
    const ReplayMediaStream& m_stream;
    size_t m_next = 0;
};

// Goes through a stream's packets that a reader takes, handing each to `take`; false when
// the stream cannot be read or `take` says stop.
bool eachKept(ReplayMediaSource& stream, uint32_t durationMs,
              const std::function<bool(const ReplayMediaPacket&)>& take)
{
    if (!stream.rewind())
        return false;
    ReplayMediaPacket packet;
    uint32_t last = 0;
    uint32_t kept = 0;
    // The limit counts packets kept, not packets offered; skipped ones use up none of it.
    while (kept < kReplayMediaMaxPackets && stream.next(&packet)) {
        // Drops singly the packets for which readStream would refuse a whole stream. A dropped
        // packet does not move `last`: times 100, 80, 120 keep 100 and 120.
        if (packet.bytes.empty() || packet.bytes.size() > kReplayMediaMaxPacket || packet.timeMs < last
            || packet.timeMs > durationMs)
            continue;
        last = packet.timeMs;
        ++kept;
        if (!take(packet))
            return false;
    }
    return true;
}

} // namespace

bool writeReplayMedia(const std::vector<ReplayMediaStream>& streams, uint32_t durationMs,
                      const std::function<bool(const std::string&)>& sink)
{
    std::vector<std::unique_ptr<ReplayMediaSource>> sources;
    sources.reserve(streams.size());
    for (const ReplayMediaStream& stream : streams)
        sources.push_back(std::make_unique<HeldStream>(stream));
    return writeReplayMedia(sources, durationMs, sink);
}

// False can come after `sink` has already taken some pieces, so the caller may be left with part
// of a section.
bool writeReplayMedia(const std::vector<std::unique_ptr<ReplayMediaSource>>& streams, uint32_t durationMs,
                      const std::function<bool(const std::string&)>& sink, ReplayMediaTotals* totals)
{
    // Which packets are kept is settled by a first pass, so the table can go out before them.
    struct Kept {
        TableEntry entry;
        ReplayMediaSource* stream = nullptr;
    };
    std::vector<Kept> kept;
    std::set<std::pair<uint32_t, uint8_t>> seen;
    for (const auto& stream : streams) {
        // Only kept streams count towards the limit; one that is skipped takes no place.
        if (kept.size() == kReplayMediaMaxStreams)
            break;
        Kept k;
        k.entry.uid = stream->uid();
        k.entry.kind = static_cast<uint8_t>(stream->kind());
        k.entry.codec = static_cast<uint8_t>(stream->codec());
        k.stream = stream.get();
        // A uid and kind are marked as seen only once a stream is kept, so an unreadable or empty
        // one does not shut out a later stream with the same pair.
        if (!validKind(k.entry.kind) || !validCodec(k.entry.codec) || seen.count({k.entry.uid, k.entry.kind}))
            continue;
        const bool read = eachKept(*stream, durationMs, [&k](const ReplayMediaPacket& packet) {
            ++k.entry.packets;
            k.entry.bytes += kPacketHeadSize + packet.bytes.size();
            return true;
        });
        if (!read || k.entry.packets == 0)
            continue;
        seen.insert({k.entry.uid, k.entry.kind});
        kept.push_back(k);
    }
    // The header and table wait in `out` and leave with the first piece. With no stream kept, the
    // section is still written, as 12 bytes.
    std::string out;
    putU32(out, kReplayMediaMarker);
    putU32(out, kReplayMediaMagic);
    putU16(out, kReplayMediaVersion);
    putU16(out, static_cast<uint16_t>(kept.size()));
    for (const Kept& k : kept) {
        putU32(out, k.entry.uid);
        putU8(out, k.entry.kind);
        putU8(out, k.entry.codec);
        putU32(out, k.entry.packets);
        putU64(out, k.entry.bytes);
    }
    // A piece is handed on once it reaches this size. Packets are not split, so a piece may be
    // larger by nearly one packet and its head.
    constexpr size_t kPiece = 1 << 20;
    uint64_t packets = 0;
    for (const Kept& k : kept) {
        TableEntry written;
        const bool whole = eachKept(*k.stream, durationMs, [&](const ReplayMediaPacket& packet) {
            // A stream that gives more the second time would not match its table entry.
            if (++written.packets > k.entry.packets)
                return false;
            written.bytes += kPacketHeadSize + packet.bytes.size();
            putU32(out, packet.timeMs);
            putU8(out, packet.key ? kReplayMediaKeyFlag : 0);
            putU32(out, static_cast<uint32_t>(packet.bytes.size()));
            out += packet.bytes;
            if (out.size() < kPiece)
                return true;
            const bool taken = sink(out);
            out.clear();
            return taken;
        });
        // The table's counts can no longer be changed here, so a second pass that gave fewer
        // packets or other sizes fails the write.
        if (!whole || written.packets != k.entry.packets || written.bytes != k.entry.bytes)
            return false;
        packets += written.packets;
    }
    // Sends what stayed below the piece size; for a small section this is the only call to `sink`.
    if (!out.empty() && !sink(out))
        return false;
    if (totals)
        *totals = {kept.size(), packets};
    return true;
}

std::string encodeReplayMedia(const std::vector<ReplayMediaStream>& streams, uint32_t durationMs)
{
    std::string out;
    // The result needs no check: this sink takes every piece, and streams held in memory give the
    // same packets on both passes.
    writeReplayMedia(streams, durationMs, [&out](const std::string& piece) {
        out += piece;
        return true;
    });
    return out;
}

// `out` is set only on success. Success may still leave streams out, each named with its reason in
// `refused`.
bool parseReplayMedia(const std::string& bytes, size_t at, uint32_t durationMs, ReplayMedia* out, std::string* error)
{
    if (!isReplayMediaMarker(bytes, at))
        return fail(error, "no media section (marker)");
    BigEndianReader in(bytes, at + kMarkerSize, bytes.size());
    uint16_t version = 0, count = 0;
    if (!in.u16(&version) || !in.u16(&count))
        return fail(error, "media header cut short");
    if (version != kReplayMediaVersion)
        return fail(error, "media section version " + std::to_string(version) + " not supported");
    if (count > kReplayMediaMaxStreams)
        return fail(error, "too many media streams (" + std::to_string(count) + ")");
    // With the whole table known to be present, the reads in the loop below need no checks of
    // their own.
    if (in.left() < size_t(count) * kTableEntrySize)
        return fail(error, "media stream table cut short");
    std::vector<TableEntry> table(count);
    for (size_t i = 0; i < count; ++i) {
        TableEntry& entry = table[i];
        in.u32(&entry.uid);
        in.u8(&entry.kind);
        in.u8(&entry.codec);
        in.u32(&entry.packets);
        in.u64(&entry.bytes);
        if (!validKind(entry.kind) || !validCodec(entry.codec))
            return fail(error, nameOf(entry, i) + " has an unknown kind or codec");
        if (entry.packets > kReplayMediaMaxPackets)
            return fail(error, nameOf(entry, i) + " has too many packets");
    }
    // What follows the table is the streams' bytes. Each length is checked against what is
    // left of them before it is added, so the sum cannot wrap.
    const uint64_t streamBytes = in.left();
    // Never exceeds `streamBytes`: with 100 bytes left, entries of 60 and 50 fail at the second,
    // since only 40 remain.
    uint64_t total = 0;
    for (const TableEntry& entry : table) {
        if (entry.bytes > streamBytes - total)
            return fail(error, "media streams run past the end of the file");
        total += entry.bytes;
    }
    if (total != streamBytes)
        return fail(error, "media streams do not end at the end of the file");

    ReplayMedia media;
    std::set<std::pair<uint32_t, uint8_t>> seen;
    size_t pos = in.pos();
    for (size_t i = 0; i < count; ++i) {
        const TableEntry& entry = table[i];
        const size_t start = pos;
        // Moves on before anything can refuse the stream, so the next one is still read from its
        // own start.
        pos += static_cast<size_t>(entry.bytes);
        // The pair is noted before the packets are read, so a later entry with the same uid and
        // kind is refused even if the first one was.
        if (!seen.insert({entry.uid, entry.kind}).second) {
            media.refused.push_back(nameOf(entry, i) + ": repeats a stream read before");
            continue;
        }
        ReplayMediaStream stream;
        std::string why;
        if (!readStream(bytes, start, entry, durationMs, &stream, &why)) {
            media.refused.push_back(nameOf(entry, i) + ": " + why);
            continue;
        }
        media.streams.push_back(std::move(stream));
    }
    *out = std::move(media);
    return true;
}

} // namespace OrvixSdk
