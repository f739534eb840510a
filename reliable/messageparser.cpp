/*
 * Takes frames apart into header and body and builds the outgoing ones. A frame is a 4-byte
 * length, a 12-byte header (message id, channel, uid, sequence number) and the body; the length
 * counts header and body but not itself. The builders start by resetting the buffer they are
 * given, and parse resets the worker buffer, so a control frame still lying there is lost when the
 * next frame is parsed.
 */
#include "messageparser.h"

#include <cstring>

namespace ReliableSdk {

namespace {

void write_header(MessageBuffer& out, uint32_t body_len, uint16_t msgid, uint16_t channel,
                  uint32_t uid, uint32_t seq)
{
    out.reset();
    out.write_u32(kHeaderSize + body_len);
    out.write_u16(msgid);
    out.write_u16(channel);
    out.write_u32(uid);
    out.write_u32(seq);
}

} // namespace

unsigned short CMessageParser::parse(const void* frame, unsigned len, MessageHeader* out,
                                     void* body, unsigned body_capacity, unsigned* body_len)
{
    MessageBuffer& in = m_worker;
    in.reset();
    in.append(frame, len);
    MessageHeader header;
    header.total_len = in.read_u32();
    header.msgid = in.read_u16();
    header.channel = in.read_u16();
    header.uid = in.read_u32();
    header.seq = in.read_u32();
    if (out)
        *out = header;
    // Reads past the end gave 0, so a short frame gets this far with zeros in its header, which
    // has already been copied to out.
    if (header.total_len < kHeaderSize || len < kLengthFieldSize + kHeaderSize) {
        if (body_len)
            *body_len = 0;
        return kParseError;
    }
    // Cannot wrap, as total_len is at least 12 here; a total_len of 20 gives a body of 8. Sizes
    // from 0xFFFF up are refused below so that a returned length is never mistaken for
    // kParseError.
    const uint32_t size = header.total_len - kHeaderSize;
    if (body_len)
        *body_len = size;
    if (size >= kParseError || size > body_capacity || in.remaining() < size)
        return kParseError;
    if (!in.read_raw(body, size))
        return kParseError;
    return static_cast<unsigned short>(size);
}

void CMessageParser::build_hello(MessageBuffer& out, uint32_t uid)
{
    // The length goes out before the body, so it must match the writes that follow: two u32 values
    // make 8.
    write_header(out, 8, kMsgHello, kChannelNotify, uid, 0);
    out.write_u32(1);
    out.write_u32(0);
}

void CMessageParser::build_ack(MessageBuffer& out, uint32_t seq, uint16_t channel, uint32_t uid)
{
    write_header(out, 6, kMsgAck, channel, uid, seq);
    out.write_u32(seq);
    out.write_u16(channel);
}

bool CMessageParser::build_reconnect(MessageBuffer& out, uint32_t uid, const char* token,
                                     unsigned token_len)
{
    if (6u + token_len + kHeaderSize + kLengthFieldSize > kWorkAreaSize)
        return false;
    write_header(out, 6 + token_len, kMsgReconnect, kChannelNotify, uid, 0);
    out.write_u32(uid);
    return out.write_bytes(token, token_len);
}

bool CMessageParser::build_heartbeat(MessageBuffer& out, uint32_t uid, const char* token,
                                     unsigned token_len, const char* text, unsigned text_len)
{
    // The uid (4) and two length prefixes (2 each) make the 8. If a write_bytes below fails, out
    // holds an incomplete frame that must not be sent.
    const size_t body = 8u + size_t(token_len) + text_len;
    if (body + kHeaderSize + kLengthFieldSize > kWorkAreaSize)
        return false;
    write_header(out, uint32_t(body), kMsgHeartbeat, kChannelNotify, uid, 0);
    out.write_u32(uid);
    return out.write_bytes(token, token_len) && out.write_bytes(text, text_len);
}

bool CMessageParser::build_application(MessageBuffer& out, uint16_t msgid, uint32_t seq,
                                       const void* data, unsigned len)
{
    if (size_t(len) + kHeaderSize + kLengthFieldSize > kWorkAreaSize || (len > 0 && !data))
        return false;
    write_header(out, len, msgid, kChannelNotify, 0, seq);
    out.append(data, len);
    return true;
}

} // namespace ReliableSdk
