// Frame parser and byte buffer reads on arbitrary bytes.

#include "messagebuffer.h"
#include "messageparser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace ReliableSdk;

// Runs the input through the frame parser with a body buffer of varying size, then uses the same
// bytes both as the content of a MessageBuffer and as the choice of reads made on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    CMessageParser parser;
    MessageHeader header;
    // Odd room sizes catch copies that trust the length field.
    const unsigned room = size > 0 ? data[0] * 41u : 0;
    // With a first byte of 3 the room is 123; the extra byte keeps the vector non-empty when the
    // room is 0.
    std::vector<char> body(room + 1, 0);
    unsigned body_len = 0;
    const unsigned short got =
        parser.parse(data, unsigned(size), &header, body.data(), room, &body_len);
    if (got != kParseError) {
        // The body follows a 16-byte header, so both must fit in the input.
        if (got > room || got + 16u > size || std::memcmp(body.data(), data + 16, got) != 0)
            __builtin_trap();
    }

    MessageBuffer buffer;
    buffer.append(data, size);
    char sink[300];
    for (size_t i = 0; i < size && buffer.remaining() > 0; ++i) {
        const size_t before = buffer.read_offset();
        switch (data[i] % 3) {
        case 0:
            buffer.read_u16();
            break;
        case 1:
            buffer.read_u32();
            break;
        default:
            buffer.read_raw(sink, data[i] % sizeof(sink));
            break;
        }
        // A read that runs short must still leave the offset within the buffer, and never move it
        // back.
        if (buffer.read_offset() < before || buffer.read_offset() > buffer.length())
            __builtin_trap();
    }
    return 0;
}
