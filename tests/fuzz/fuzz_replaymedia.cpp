// The media section reader of record files: any bytes are refused whole with a reason, or
// read into streams that keep the format's rules; what was read is written again and reads
// back the same, but for streams of no packets, which the writer leaves out. The first four bytes give the record's duration, the rest is the section.

#include "sdk/orvix/replaymedia.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

using namespace OrvixSdk;

namespace {

bool same(const ReplayMedia& a, const ReplayMedia& b)
{
    if (a.streams.size() != b.streams.size())
        return false;
    for (size_t i = 0; i < a.streams.size(); ++i) {
        const ReplayMediaStream& x = a.streams[i];
        const ReplayMediaStream& y = b.streams[i];
        if (x.uid != y.uid || x.kind != y.kind || x.codec != y.codec || x.packets.size() != y.packets.size())
            return false;
        for (size_t j = 0; j < x.packets.size(); ++j)
            if (x.packets[j].timeMs != y.packets[j].timeMs || x.packets[j].key != y.packets[j].key
                || x.packets[j].bytes != y.packets[j].bytes)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t duration = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
    ReplayMedia media;
    std::string error;
    if (!parseReplayMedia(bytes, 0, duration, &media, &error)) {
        if (error.empty() || !media.streams.empty() || !media.refused.empty())
            __builtin_trap();
        return 0;
    }
    if (media.streams.size() + media.refused.size() > kReplayMediaMaxStreams)
        __builtin_trap();
    std::set<std::pair<uint32_t, ReplayMediaKind>> seen;
    for (const ReplayMediaStream& stream : media.streams) {
        if (!seen.insert({stream.uid, stream.kind}).second)
            __builtin_trap();
        uint32_t last = 0;
        for (const ReplayMediaPacket& packet : stream.packets) {
            if (packet.timeMs < last || packet.timeMs > duration || packet.bytes.empty()
                || packet.bytes.size() > kReplayMediaMaxPacket)
                __builtin_trap();
            last = packet.timeMs;
        }
    }
    for (const std::string& why : media.refused)
        if (why.empty())
            __builtin_trap();
    ReplayMedia written;
    for (const ReplayMediaStream& stream : media.streams)
        if (!stream.packets.empty())
            written.streams.push_back(stream);
    ReplayMedia again;
    if (!parseReplayMedia(encodeReplayMedia(media.streams, duration), 0, duration, &again, &error)
        || !again.refused.empty() || !same(written, again))
        __builtin_trap();
    return 0;
}
