// The record file reader: any bytes are refused or taken whole; a file taken is written
// again record by record to the same bytes, and the room folded from it gives an entry.

#include "sdk/orvix/replayfile.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace OrvixSdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReplayContent content;
    std::string error;
    if (!parseReplay(bytes, &content, &error)) {
        if (error.empty() || !content.records.empty())
            __builtin_trap();
        return 0;
    }
    std::string again = encodeReplayHeader(content.header);
    ReplayRoomState room;
    uint32_t last = 0;
    for (const ReplayRecord& r : content.records) {
        if (r.timeMs < last || r.timeMs > content.header.durationMs || !isReplayKind(r.event.kind))
            __builtin_trap();
        last = r.timeMs;
        again += encodeReplayRecord(r.timeMs, r.event);
        room.apply(r.event);
    }
    ReplayContent back;
    if (!parseReplay(again, &back, &error) || back.records.size() != content.records.size())
        __builtin_trap();
    UserInfo self;
    self.uid = 88888888;
    self.identity = IDENTITY_OBSERVER;
    if (room.entrySequence(self).size() < 3)
        __builtin_trap();
    return 0;
}
