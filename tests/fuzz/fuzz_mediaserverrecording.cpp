// The reader of the media server's recording files and the frames put together from their
// packets: any bytes are refused or read; frames are whole, in time and within the limits,
// and a stream never starts on a picture that is not a key picture.

#include "localservice/recording/mediaserverrecordings.h"

#include <cstddef>
#include <cstdint>
#include <string>

using LocalService::MediaServerRecordings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MediaServerRecordings::File file;
    std::string error;
    if (!MediaServerRecordings::parseFile(bytes, &file, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const int64_t origin = file.firstWallUs / 1000;
    const uint32_t duration = 600000;
    const auto check = [duration](const std::vector<OrvixSdk::ReplayMediaPacket>& packets, bool pictures) {
        uint32_t last = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            if (p.timeMs < last || p.timeMs > duration || p.bytes.empty() || p.bytes.size() > OrvixSdk::kReplayMediaMaxPacket)
                __builtin_trap();
            if (pictures && (p.key != ((static_cast<unsigned char>(p.bytes[0]) & 1) == 0) || (i == 0 && !p.key)))
                __builtin_trap();
            last = p.timeMs;
        }
    };
    check(MediaServerRecordings::opusPackets(file.packets, origin, duration), false);
    check(MediaServerRecordings::vp8Frames(file.packets, origin, duration), true);
    return 0;
}
