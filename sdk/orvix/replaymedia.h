#pragma once

// The sound and pictures of a recorded class: a section at the end of its
// record file (sdk/orvix/replayfile.h), after the room records, so one file
// holds the whole class. A file without it is a class recorded without media.
// The packets are what the members sent, as sent (no re-encoding).
//
// All integers are big-endian, like the rest of the file.
//
//   marker, where the next record's head would be (no record has this time)
//     u32  0xFFFFFFFF
//     u32  magic 0x56584D44 ("VXMD")
//   header
//     u16  version (1)
//     u16  number of streams S (at most 256)
//   stream table, S entries
//     u32  uid of the member who sent it
//     u8   kind: 1 sound, 2 camera, 3 shared screen
//     u8   codec: 1 Opus (48 kHz), 2 VP8
//     u32  number of packets P (at most 2^24)
//     u64  bytes of its packets B
//   the streams' packets, stream after stream in the table's order; a stream's
//   B bytes hold its P packets:
//     u32  milliseconds since the start of the record (the room records' time
//          origin); never less than the packet before in the stream, never more
//          than the record's duration
//     u8   flags: bit 0 set on a key picture (a sound packet has none); other
//          bits 0
//     u32  length L (1 up to 1 MiB)
//     L    one Opus packet, or one whole VP8 frame
//   nothing after the last stream.
//
// A reader refuses the section whole when the marker, version, stream count
// or table are damaged or the streams' bytes do not end exactly at the end of
// the file; a stream whose packets do not add up, run back in time or past
// the duration, or that repeats a (uid, kind) already read, is refused alone.
// The room records stay usable in both cases.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OrvixSdk {

constexpr uint32_t kReplayMediaMarker = 0xFFFFFFFFu;
constexpr uint32_t kReplayMediaMagic = 0x56584D44; // "VXMD"
constexpr uint16_t kReplayMediaVersion = 1;
constexpr size_t kReplayMediaMaxStreams = 256;
constexpr uint32_t kReplayMediaMaxPackets = 1u << 24;
constexpr uint32_t kReplayMediaMaxPacket = 1u << 20;
constexpr uint8_t kReplayMediaKeyFlag = 0x01;

enum class ReplayMediaKind : uint8_t { Sound = 1, Camera = 2, Screen = 3 };
enum class ReplayMediaCodec : uint8_t { Opus = 1, Vp8 = 2 };

struct ReplayMediaPacket {
    uint32_t timeMs = 0;
    bool key = false;
    std::string bytes;
};

struct ReplayMediaStream {
    uint32_t uid = 0;
    ReplayMediaKind kind = ReplayMediaKind::Sound;
    ReplayMediaCodec codec = ReplayMediaCodec::Opus;
    std::vector<ReplayMediaPacket> packets;
};

struct ReplayMedia {
    std::vector<ReplayMediaStream> streams;
    // Why each stream left out was refused.
    std::vector<std::string> refused;
};

// Whether `bytes` holds the media marker at `at`.
bool isReplayMediaMarker(const std::string& bytes, size_t at);

// A stream handed to the writer one packet at a time, so a long class is never held whole.
// The table before the packets says how many there are, so the writer goes through a stream
// twice: rewind() starts it again, and it must then give the same packets.
class ReplayMediaSource {
public:
    virtual ~ReplayMediaSource() = default;
    virtual uint32_t uid() const = 0;
    virtual ReplayMediaKind kind() const = 0;
    virtual ReplayMediaCodec codec() const = 0;
    // Back to the first packet; false when the stream cannot be read.
    virtual bool rewind() = 0;
    // The next packet; false after the last.
    virtual bool next(ReplayMediaPacket* out) = 0;
};

// What a writer put in its section.
struct ReplayMediaTotals {
    size_t streams = 0;
    uint64_t packets = 0;
};

// The section's bytes, marker first, for a record of this duration. What a reader
// would refuse is left out: packets of no bytes or over the limit, packets out of time
// order or after the duration, streams past the limit or repeating a (uid, kind); so is
// a stream left with no packet.
std::string encodeReplayMedia(const std::vector<ReplayMediaStream>& streams, uint32_t durationMs);
// The same bytes handed to `sink` in pieces of about a megabyte, so a long class is not held
// twice; false as soon as the sink says it could not take a piece, or a stream read again
// does not give what it gave the first time.
bool writeReplayMedia(const std::vector<ReplayMediaStream>& streams, uint32_t durationMs,
                      const std::function<bool(const std::string&)>& sink);
bool writeReplayMedia(const std::vector<std::unique_ptr<ReplayMediaSource>>& streams, uint32_t durationMs,
                      const std::function<bool(const std::string&)>& sink, ReplayMediaTotals* totals = nullptr);

// Reads the section that starts at `at` (its marker) and runs to the end of `bytes`. False
// with the reason, and `out` untouched, when the section is refused whole; damaged streams
// alone are left out and named in out->refused.
bool parseReplayMedia(const std::string& bytes, size_t at, uint32_t durationMs, ReplayMedia* out, std::string* error);

} // namespace OrvixSdk
