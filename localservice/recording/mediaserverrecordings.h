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
//
// A class's files are read as the record's media section is written, a packet
// at a time: what is held at once is a window of packets put back in sequence
// order (a packet arriving later than that behind its successors counts as
// lost), never a whole stream.

#include "sdk/orvix/replaymedia.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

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

    // The JSON header of a file.
    struct Header {
        char type = 0; // 'a' sound, 'v' pictures
        std::string codec;
        int64_t firstWallUs = 0;
    };

    // Reads a file's packets one at a time from a device, never past `limit` bytes.
    class Reader {
    public:
        // Reads the header; false with the reason when it is unusable.
        bool open(QIODevice* device, int64_t limit, Header* header, std::string* error);
        // The next RTP packet (one that is not RTP is skipped); false at the end, or where
        // the file is damaged, with `damage()` saying how.
        bool next(RtpPacket* out);
        const std::string& damage() const { return m_damage; }
        // Where the last whole packet ends.
        int64_t position() const { return m_pos; }

    private:
        QIODevice* m_device = nullptr;
        int64_t m_limit = 0;
        int64_t m_pos = 0;
        int64_t m_firstWallMs = 0;
        std::string m_damage;
        std::string m_buffer;
    };

    // One file's packets in arrival order turned into timed packets of the record: put in
    // sequence order, those of the payload type `payloadType` only (the one most of the
    // file's packets carry; others are retransmissions); the time in milliseconds
    // after `originWallMs`; what falls outside 0..durationMs is left out.
    class Conversion {
    public:
        Conversion(bool vp8, uint8_t payloadType, int64_t originWallMs, uint32_t durationMs);
        void push(RtpPacket packet);
        // No packet comes after.
        void finish();
        // The next timed packet ready; false when none is yet.
        bool take(OrvixSdk::ReplayMediaPacket* out);

        // Packets held at most to put them back in order.
        static constexpr size_t kWindowPackets = 1024;
        static constexpr size_t kWindowBytes = 2u << 20;

    private:
        struct Waiting {
            int64_t ext = 0; // the sequence number, unwrapped
            uint64_t arrival = 0;
            RtpPacket packet;
        };
        struct Frame {
            uint32_t timestamp = 0;
            int64_t wallMs = 0;
            std::string bytes;
            bool started = false;
            bool ended = false;
            bool broken = false;
        };
        void release();
        void handleOpus(const RtpPacket& packet);
        void handleVp8(bool lost, RtpPacket& packet);
        void closeFrame();
        bool recordTime(int64_t wallMs, uint32_t* out) const;

        const bool m_vp8;
        const uint8_t m_payloadType;
        const int64_t m_originWallMs;
        const uint32_t m_durationMs;
        // In arrival order: unwrapping against the packet before.
        uint64_t m_arrivals = 0;
        int64_t m_lastExt = 0;
        uint16_t m_lastSeq = 0;
        // Put back in sequence order.
        std::vector<Waiting> m_window; // a heap, lowest (ext, arrival) first
        size_t m_windowBytes = 0;
        bool m_released = false;
        int64_t m_releasedExt = 0;
        // Turned into timed packets.
        uint32_t m_last = 0;
        bool m_needKey = true;
        bool m_keptKey = false;
        bool m_open = false;
        Frame m_frame;
        std::deque<OrvixSdk::ReplayMediaPacket> m_ready;
    };

    // One file's bytes read whole; false with the reason when even its header is unusable.
    struct File : Header {
        std::vector<RtpPacket> packets;
        // Set when the file ends inside a packet or holds something else after its last
        // whole packet (a server that was killed); the packets before are kept.
        std::string damage;
    };
    static bool parseFile(const std::string& bytes, File* out, std::string* error);
    // One RTP packet (version 2; CSRCs, header extension and padding taken off).
    static bool parseRtp(const char* data, size_t size, RtpPacket* out);
    // A Conversion over packets held whole.
    static std::vector<OrvixSdk::ReplayMediaPacket> opusPackets(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                                 uint32_t durationMs);
    static std::vector<OrvixSdk::ReplayMediaPacket> vp8Frames(std::vector<RtpPacket> packets, int64_t originWallMs,
                                                               uint32_t durationMs);

    // Every stream the server recorded in room `room` into `folder`, one per member and kind,
    // for a record that began at `originWallMs` and lasted `durationMs`, each read from its
    // files as it is handed on. Files of another room are left out. What could not be used
    // is said in `notes`.
    static std::vector<std::unique_ptr<OrvixSdk::ReplayMediaSource>>
    collect(const QString& folder, uint64_t room, int64_t originWallMs, uint32_t durationMs, QStringList* notes);

    // The largest file taken in.
    static constexpr int64_t kMaxFileSize = int64_t(1) << 31;
};

} // namespace LocalService
