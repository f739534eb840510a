// The reliability window fed with arbitrary frames: records of a u16 length
// and that many bytes, each handed over as one received frame.

#include "messageparser.h"
#include "reliableinterfaces.h"
#include "reliablewindow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ReliableSdk;

namespace {

// Cuts the input into records and hands them to one CReliableWindow, so that its state builds up
// over many frames. NullSocket stands at the sending end and checks the size of what the window
// sends; Sink takes delivered messages and window status. After the last record the pending count
// must be within the window's limit.
class NullSocket : public ISocketHandler {
public:
    int send_message(const void* data, int len) override
    {
        if (!data || len < 16 || len > int(kWorkAreaSize))
            __builtin_trap();
        return 0;
    }
    int get_status() override { return 2; }
    int get_reconnect_count() override { return 0; }
    int get_out_buf_len() override { return 0; }
};

class Sink : public IMessageRecver, public IReliableWindowStatusCallBack {
public:
    int on_message(unsigned short, const char* data, unsigned len) override
    {
        // Reads one byte past the message: the window must deliver a body with a terminating zero
        // that len does not count.
        if (data[len] != '\0')
            __builtin_trap();
        return 0;
    }
    int on_window_status(int) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NullSocket socket;
    Sink sink;
    CMessageParser parser;
    // Declared last, so it is destroyed before the objects it was given pointers to.
    CReliableWindow window(&socket, &sink, &sink, &parser);
    size_t at = 0;
    while (at + 2 <= size) {
        // High byte first: 0x01 0x02 means 258 bytes.
        const size_t len = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (len == 0xFFFF && at + 4 <= size) {
            // A marker record re-synchronises the start sequence.
            window.reset_start_seq(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16
                                   | uint32_t(data[at + 2]) << 8 | data[at + 3]);
            at += 4;
            continue;
        }
        // A length beyond the input is cut to what is left, so the final frame may be truncated or
        // empty.
        const size_t take = len < size - at ? len : size - at;
        std::vector<uint8_t> frame(data + at, data + at + take);
        window.on_recv_message(frame.data(), int(frame.size()));
        at += take;
    }
    if (window.pending_count() > CReliableWindow::kMaxPending)
        __builtin_trap();
    return 0;
}
