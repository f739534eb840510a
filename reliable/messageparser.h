#pragma once

#include "messagebuffer.h"

#include <cstddef>
#include <cstdint>

namespace ReliableSdk {

// Bytes after the length field that every frame carries before its body.
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kLengthFieldSize = 4;
// Largest whole frame (length field included) that the library sends or takes in.
constexpr size_t kWorkAreaSize = 10240;
constexpr unsigned short kParseError = 0xFFFF;

enum MessageId : uint16_t {
    kMsgAck = 10,
    kMsgReconnect = 11,
    kMsgReconnectAnswer = 12,
    kMsgHeartbeat = 13,
    kMsgHeartbeatAnswer = 14,
    kMsgCloseNotice = 15,
    kMsgHello = 16,
    kMsgHelloAnswer = 17,
    kMsgLoginAnswer = 101,
};

enum Channel : uint16_t {
    kChannelNotify = 1,
    kChannelReliable = 2,
    kChannelSequence = 3,
};

struct MessageHeader {
    uint32_t total_len = 0;
    uint16_t msgid = 0;
    uint16_t channel = 0;
    uint32_t uid = 0;
    uint32_t seq = 0;
};

class CMessageParser {
public:
    CMessageParser() = default;
    virtual ~CMessageParser() = default;
    CMessageParser(const CMessageParser&) = delete;
    CMessageParser& operator=(const CMessageParser&) = delete;

    // Reads one whole frame (length field included). Copies the body to `body`
    // and returns its length, or kParseError when the frame is short, its
    // length field is below the header size or the body would not fit.
    unsigned short parse(const void* frame, unsigned len, MessageHeader* out, void* body,
                         unsigned body_capacity, unsigned* body_len);

    // Worker-thread buffer (parsing and control frames) and caller-thread buffer.
    MessageBuffer& worker_buffer() { return m_worker; }
    MessageBuffer& caller_buffer() { return m_caller; }

    static void build_hello(MessageBuffer& out, uint32_t uid);
    static void build_ack(MessageBuffer& out, uint32_t seq, uint16_t channel, uint32_t uid);
    static bool build_reconnect(MessageBuffer& out, uint32_t uid, const char* token,
                                unsigned token_len);
    static bool build_heartbeat(MessageBuffer& out, uint32_t uid, const char* token,
                                unsigned token_len, const char* text, unsigned text_len);
    // False when the frame would not fit the send work area.
    static bool build_application(MessageBuffer& out, uint16_t msgid, uint32_t seq,
                                  const void* data, unsigned len);

private:
    MessageBuffer m_worker;
    MessageBuffer m_caller;
};

} // namespace ReliableSdk
