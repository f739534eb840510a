// The room frame decoder and every frame reader, on both ends of the wire.

#include "sdk/orvix/roomframe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace OrvixSdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the direction and how the input is cut into reads.
    const RoomFrameDirection direction = (data[0] & 1) ? RoomFrameDirection::ToMember : RoomFrameDirection::ToService;
    const size_t step = 1 + (data[0] >> 1);
    RoomFrameDecoder decoder(direction);
    for (size_t at = 1; at < size && !decoder.failed(); at += step) {
        const size_t n = std::min(step, size - at);
        decoder.feed(reinterpret_cast<const char*>(data + at), n);
        RoomFrame frame;
        while (decoder.next(&frame)) {
            HelloRequest hello;
            HelloAnswer answer;
            RoomRequest request;
            RoomEvent event;
            RoomRefusal refusal;
            // A frame that decodes must encode back to the same bytes' meaning.
            if (decodeRequest(frame, &request)) {
                RoomFrameDecoder again(RoomFrameDirection::ToService);
                const std::string bytes = encodeRequest(request);
                again.feed(bytes.data(), bytes.size());
                RoomFrame copy;
                RoomRequest back;
                if (!again.next(&copy) || !decodeRequest(copy, &back) || back.bytes != request.bytes)
                    __builtin_trap();
            }
            decodeHello(frame, &hello);
            decodeHelloAnswer(frame, &answer);
            decodeEvent(frame, &event);
            decodeRefusal(frame, &refusal);
        }
    }
    return 0;
}
