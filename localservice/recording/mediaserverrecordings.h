#pragma once

// What the media server recorded of a class, turned into the streams of the
// class's record file (sdk/orvix/replaymedia.h). The server (Janus VideoRoom,
// "record" on the room) writes each stream it is sent into a file of its own,
// "videoroom-<room>-user-<feed>-<start>-(audio|video)-<n>.mjr", as it arrives:
//
//   "MJR00002", u16 length, that many bytes of JSON {"t": "a"|"v", "c": codec,
//   "s": made, "u": first packet, both microseconds since 1970}
//   then per packet: "MEET", u32 milliseconds since "u", u16 length, one RTP packet
//
// (integers big-endian). The packets are taken as sent: an Opus packet is one
// RTP payload; a VP8 frame is put together from its RTP packets, and a frame
// with a packet missing, and every frame after it up to the next key picture,
// is left out, so a player never decodes from a broken picture. Times are the
// arrival times, so all streams share the wall clock with the room record.

#include "sdk/orvix/replaymedia.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace LocalService {

// Where the media server recorded a class, and the number of the room it recorded under.
struct RecordedMedia {
    QString folder;
    uint64_t room = 0;
};

class MediaServerRecordings {
public:
    struct RtpPacket {
        uint16_t seq = 0;
        uint32_t timestamp = 0;
        uint8_t payloadType = 0;
        bool marker = false;
        std::string payload; // without padding
        int64_t wallMs = 0; // arrival, milliseconds since 1970
    };

    struct File {
        char type = 0; // 'a' sound, 'v' pictures
        std::string codec;
        int64_t firstWallUs = 0;
        std::vector<RtpPacket> packets;
        // Set when the file ends inside a packet or holds something else after its last
        // whole packet (a server that was killed); the packets before are kept.
        std::string damage;
    };

    // One file's bytes; false with the reason when even its header is unusable.
    static bool parseFile(const std::string& bytes, File* out, std::string* error);
    // One RTP packet (version 2; CSRCs, header extension and padding taken off).
    static bool parseRtp(const char* data, size_t size, RtpPacket* out);

    // The packets of a stream, ordered by sequence number, as timed packets of the record:
    // time in milliseconds after `originWallMs`; what falls outside 0..durationMs is left out.
    static std::vector<OrvixSdk::ReplayMediaPacket> opusPackets(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                                 uint32_t durationMs);
    static std::vector<OrvixSdk::ReplayMediaPacket> vp8Frames(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                               uint32_t durationMs);

    // Every stream the server recorded in room `room` into `folder`, one per member and kind,
    // for a record that began at `originWallMs` and lasted `durationMs`. Files of another room
    // are left out. What could not be used is said in `notes`.
    static std::vector<OrvixSdk::ReplayMediaStream> collect(const QString& folder, uint64_t room,
                                                             int64_t originWallMs, uint32_t durationMs,
                                                             QStringList* notes);

    // The largest file taken in.
    static constexpr int64_t kMaxFileSize = int64_t(1) << 31;
};

} // namespace LocalService
