#pragma once

// A long class as the media server records it (about 40 MB), made up packet by packet so a
// writer of its files never holds it: a member's sound (Opus) and camera (VP8), another's
// shared screen in two files (the server restarted), with packets arriving out of order,
// twice, of another payload type, and one lost. Alongside, what the record's media section
// holds of it: its streams in the record's order, each packet timed in milliseconds after the
// first file's start.

#include "sdk/orvix/replaymedia.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VX::Test {

struct RecordedClassMedia {
    // The room the files are recorded under.
    static constexpr uint64_t kRoom = 9;
    static constexpr uint32_t kTeacher = 501;
    static constexpr uint32_t kSharer = 20002;
    // Every packet of a file arrives within this many milliseconds of its start.
    static constexpr uint32_t kSpanMs = 400;

    // A file begins: its name and the JSON header; then its packets.
    std::function<void(const QString& name, const std::string& header)> file;
    std::function<void(uint32_t sinceFirstMs, const std::string& rtp)> packet;
    // A packet of the record's stream number `stream`.
    std::function<void(size_t stream, const OrvixSdk::ReplayMediaPacket& packet)> expected;

    static void putBig(std::string& out, uint64_t v, int bytes)
    {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(char(v >> shift));
    }

    // A recording file's head with its JSON header, and one packet's record in it.
    static std::string fileHead(const std::string& header)
    {
        std::string out = "MJR00002";
        putBig(out, header.size(), 2);
        return out + header;
    }
    static std::string filePacket(uint32_t sinceFirstMs, const std::string& rtp)
    {
        std::string out = "MEET";
        putBig(out, sinceFirstMs, 4);
        putBig(out, rtp.size(), 2);
        return out + rtp;
    }

    static std::string rtp(uint8_t payloadType, uint16_t seq, uint32_t timestamp, bool marker, const std::string& payload)
    {
        std::string out;
        putBig(out, 0x80, 1);
        putBig(out, (marker ? 0x80 : 0) | payloadType, 1);
        putBig(out, seq, 2);
        putBig(out, timestamp, 4);
        putBig(out, 0x1234, 4);
        return out + payload;
    }

    // The same bytes in every run.
    static std::string noise(uint32_t seed, size_t size)
    {
        std::string out(size, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (char& c : out) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        return out;
    }

    void make(int64_t firstWallMs) const
    {
        sound(firstWallMs);
        pictures(1, firstWallMs, 0, 4500, 60, 100);
        pictures(2, firstWallMs, 0, 600, 100, -1);
        pictures(2, firstWallMs, kSpanMs + 50, 600, 100, -1);
    }

private:
    void begin(int64_t wallMs, uint64_t feed, const char* kind, int restart) const
    {
        file(QStringLiteral("videoroom-%1-user-%2-%3-%4-0.mjr")
                 .arg(kRoom)
                 .arg(feed)
                 .arg(wallMs + restart)
                 .arg(QLatin1String(kind)),
             QStringLiteral("{\"t\": \"%1\", \"c\": \"%2\", \"s\": %3, \"u\": %4}")
                 .arg(QLatin1String(kind[0] == 'a' ? "a" : "v"), QLatin1String(kind[0] == 'a' ? "opus" : "vp8"))
                 .arg(wallMs * 1000 - 2000)
                 .arg(wallMs * 1000)
                 .toStdString());
    }

    // Opus packets with sequence numbers that wrap; now and then two swap places, one comes
    // twice or a retransmission of another payload type passes.
    void sound(int64_t firstWallMs) const
    {
        constexpr uint32_t kPackets = 40000;
        begin(firstWallMs, kTeacher, "audio", 0);
        std::vector<uint32_t> arrivals; // packet numbers in arrival order; kPackets + n: a retransmission
        for (uint32_t i = 0; i < kPackets; ++i) {
            if (i % 50 == 10 && i + 1 < kPackets) {
                arrivals.insert(arrivals.end(), {i + 1, i});
                ++i;
                continue;
            }
            arrivals.push_back(i);
            if (i % 97 == 3)
                arrivals.push_back(i);
            if (i % 500 == 7)
                arrivals.push_back(kPackets + i);
        }
        std::vector<uint32_t> firstArrival(kPackets, UINT32_MAX);
        for (size_t a = 0; a < arrivals.size(); ++a) {
            const uint32_t i = arrivals[a];
            const uint32_t at = uint32_t(a * kSpanMs / arrivals.size());
            const std::string payload = noise(i % kPackets, 100 + i % 40);
            if (i >= kPackets) {
                packet(at, rtp(97, uint16_t(i), 0, false, payload));
                continue;
            }
            firstArrival[i] = std::min(firstArrival[i], at);
            packet(at, rtp(111, uint16_t(65000 + i), i * 960, false, payload));
        }
        // In sequence order, a packet that arrived late plays with the one before it.
        uint32_t last = 0;
        for (uint32_t i = 0; i < kPackets; ++i) {
            last = std::max(last, firstArrival[i]);
            expected(0, {last, false, noise(i, 100 + i % 40)});
        }
    }

    // VP8 frames of several packets each in a file begun `startMs` after the first (a server
    // restarted), a key picture every `keyEvery`, the second and third packets of some frames
    // swapped; with `lostFrame` set, a packet of that frame is lost and the pictures up to the
    // next key are left out of the record.
    void pictures(size_t stream, int64_t firstWallMs, uint32_t startMs, uint32_t frames, uint32_t keyEvery,
                  int64_t lostFrame) const
    {
        const bool camera = stream == 1;
        const uint32_t uid = camera ? kTeacher : kSharer;
        const int restart = startMs > 0 ? 1 : 0;
        begin(firstWallMs + startMs, (uint64_t(camera ? 1 : 2) << 32) | uid, "video", restart);
        constexpr size_t kChunk = 1100;
        uint16_t seq = uint16_t(restart ? 31000 : 1000);
        bool waitKey = false;
        for (uint32_t f = 0; f < frames; ++f) {
            const bool key = f % keyEvery == 0;
            std::string frame = noise(uint32_t(stream * 100000 + restart * 50000 + f), (camera ? 5000 : 3000) + f * 37 % 2000);
            frame[0] = char(key ? (frame[0] & ~1) : (frame[0] | 1));
            const uint32_t at = uint32_t(uint64_t(f) * (kSpanMs - 10) / frames);
            std::vector<std::string> pieces;
            for (size_t i = 0; i < frame.size(); i += kChunk) {
                const bool last = i + kChunk >= frame.size();
                pieces.push_back(rtp(96, seq++, f * 3000, last, std::string(1, i == 0 ? '\x10' : '\0') + frame.substr(i, kChunk)));
            }
            if (f % 7 == 3 && pieces.size() >= 3)
                std::swap(pieces[1], pieces[2]);
            const bool lost = int64_t(f) == lostFrame;
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (!(lost && i == 1))
                    packet(at, pieces[i]);
            }
            waitKey = (waitKey && !key) || lost;
            if (!waitKey)
                expected(stream, {startMs + at, key, frame});
        }
    }
};

} // namespace VX::Test
