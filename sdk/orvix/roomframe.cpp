#include "sdk/orvix/roomframe.h"

#include <algorithm>

namespace OrvixSdk {

namespace {

constexpr size_t kHeaderSize = 5; // length and kind
// A member record: four numbers and two names.
constexpr size_t kMaxUserSize = 4 * 4 + 2 * (2 + kMaxNameLength);
constexpr size_t kMaxEventPayload = 1 + 5 * 4 + 4 + MAX_KV_VALUE_LENGTH + kMaxUserSize + 4 + 4 * kMaxEventIds;
constexpr size_t kMaxVideoPayload =
    1 + 2 * 4 + static_cast<size_t>(kMaxVideoWidth) * kMaxVideoHeight * 3 / 2 + 3 * 4;
constexpr uint8_t kLastEventKind = static_cast<uint8_t>(RoomEventKind::VchStopPlay);

bool isRequestKind(RoomFrameKind kind)
{
    return kind >= RoomFrameKind::Leave && kind <= RoomFrameKind::Publish;
}

} // namespace

size_t maxRoomFramePayload(RoomFrameDirection direction, uint8_t kind)
{
    if (direction == RoomFrameDirection::ToService) {
        switch (static_cast<RoomFrameKind>(kind)) {
        case RoomFrameKind::Hello: return 4 + 2 + 4 + 4 + 2 + kMaxTicketLength;
        case RoomFrameKind::Leave: return 4;
        case RoomFrameKind::UserControl: return 4 * 4;
        case RoomFrameKind::KvSet: return 4 + 4 + 4 + MAX_KV_VALUE_LENGTH;
        case RoomFrameKind::KvDelete: return 4 + 4;
        case RoomFrameKind::Ctrl: return 4 + 4 + 2 + 4 + MAX_MESSAGE_LENGTH;
        case RoomFrameKind::Chat: return 4 + 4 + 2 + 4 + 4 + MAX_MESSAGE_LENGTH;
        case RoomFrameKind::Graph: return 4 + 1 + 4 + MAX_GRAPH_DATA_LENGTH;
        case RoomFrameKind::AtomicIds: return 4 + 1 + 4;
        case RoomFrameKind::Publish: return 4 + 1 + 1;
        case RoomFrameKind::VideoFrame: return kMaxVideoPayload;
        default: return 0;
        }
    }
    switch (static_cast<RoomFrameKind>(kind)) {
    case RoomFrameKind::HelloAnswer: return 4 + 2 + 4 + 2 + kMaxNameLength + 4 + 2 + kMaxNameLength;
    case RoomFrameKind::Event: return kMaxEventPayload;
    case RoomFrameKind::Refused: return 4 + 1 + 4 + 4 + 1 + 4 + MAX_KV_VALUE_LENGTH;
    case RoomFrameKind::VideoFrame: return kMaxVideoPayload + 4;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------

RoomFrameDecoder::RoomFrameDecoder(RoomFrameDirection direction)
    : m_direction(direction)
{
}

bool RoomFrameDecoder::feed(const char* data, size_t length)
{
    if (failed())
        return false;
    if (length == 0)
        return true;
    // Headers are checked as they complete, so at most one bounded frame waits here.
    m_buffer.append(data, length);
    return parse();
}

bool RoomFrameDecoder::parse()
{
    while (m_buffer.size() - m_offset >= kHeaderSize) {
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_offset);
        const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        const uint8_t kind = p[4];
        if (length == 0) {
            m_error = "empty frame";
            break;
        }
        const size_t limit = maxRoomFramePayload(m_direction, kind);
        if (limit == 0) {
            m_error = "unknown frame kind " + std::to_string(kind);
            break;
        }
        if (length - 1 > limit) {
            m_error = "frame of kind " + std::to_string(kind) + " too long: " + std::to_string(length);
            break;
        }
        if (m_buffer.size() - m_offset < 4 + size_t(length))
            return true;
        RoomFrame frame;
        frame.kind = static_cast<RoomFrameKind>(kind);
        frame.payload.assign(m_buffer, m_offset + kHeaderSize, length - 1);
        m_frames.push_back(std::move(frame));
        m_offset += 4 + size_t(length);
    }
    if (failed()) {
        m_buffer.clear();
        m_offset = 0;
        return false;
    }
    // Drop what was consumed once it is worth the copy.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset > 65536)) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    return true;
}

bool RoomFrameDecoder::next(RoomFrame* frame)
{
    if (m_frames.empty())
        return false;
    *frame = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
}

// ---------------------------------------------------------------------------

RoomFrameWriter::RoomFrameWriter(RoomFrameKind kind)
{
    m_out.assign(4, '\0');
    m_out.push_back(static_cast<char>(kind));
}

RoomFrameWriter& RoomFrameWriter::u8(uint8_t v)
{
    m_out.push_back(static_cast<char>(v));
    return *this;
}

RoomFrameWriter& RoomFrameWriter::u16(uint16_t v)
{
    m_out.push_back(static_cast<char>(v >> 8));
    m_out.push_back(static_cast<char>(v));
    return *this;
}

RoomFrameWriter& RoomFrameWriter::u32(uint32_t v)
{
    m_out.push_back(static_cast<char>(v >> 24));
    m_out.push_back(static_cast<char>(v >> 16));
    m_out.push_back(static_cast<char>(v >> 8));
    m_out.push_back(static_cast<char>(v));
    return *this;
}

RoomFrameWriter& RoomFrameWriter::text16(const std::string& s)
{
    const size_t n = std::min<size_t>(s.size(), 0xFFFF);
    u16(static_cast<uint16_t>(n));
    m_out.append(s, 0, n);
    return *this;
}

RoomFrameWriter& RoomFrameWriter::bytes32(const std::string& s)
{
    u32(static_cast<uint32_t>(s.size()));
    m_out.append(s);
    return *this;
}

std::string RoomFrameWriter::take()
{
    const uint32_t length = static_cast<uint32_t>(m_out.size() - 4);
    m_out[0] = static_cast<char>(length >> 24);
    m_out[1] = static_cast<char>(length >> 16);
    m_out[2] = static_cast<char>(length >> 8);
    m_out[3] = static_cast<char>(length);
    return std::move(m_out);
}

// ---------------------------------------------------------------------------

bool RoomFrameReader::need(size_t n)
{
    if (m_failed || m_data.size() - m_pos < n) {
        m_failed = true;
        return false;
    }
    return true;
}

uint8_t RoomFrameReader::u8()
{
    if (!need(1))
        return 0;
    return static_cast<uint8_t>(m_data[m_pos++]);
}

uint16_t RoomFrameReader::u16()
{
    if (!need(2))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
    m_pos += 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t RoomFrameReader::u32()
{
    if (!need(4))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
    m_pos += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::string RoomFrameReader::text16(size_t maxLength)
{
    const size_t n = u16();
    if (n > maxLength)
        m_failed = true;
    if (!need(n))
        return std::string();
    std::string out = m_data.substr(m_pos, n);
    m_pos += n;
    return out;
}

std::string RoomFrameReader::bytes32(size_t maxLength)
{
    const size_t n = u32();
    if (n > maxLength)
        m_failed = true;
    if (!need(n))
        return std::string();
    std::string out = m_data.substr(m_pos, n);
    m_pos += n;
    return out;
}

// ---------------------------------------------------------------------------

std::string encodeHello(const HelloRequest& hello)
{
    return RoomFrameWriter(RoomFrameKind::Hello)
        .u32(hello.magic)
        .u16(hello.version)
        .u32(hello.roomId)
        .u32(hello.uid)
        .text16(hello.ticket)
        .take();
}

bool decodeHello(const RoomFrame& frame, HelloRequest* out)
{
    if (frame.kind != RoomFrameKind::Hello)
        return false;
    RoomFrameReader r(frame.payload);
    out->magic = r.u32();
    out->version = r.u16();
    out->roomId = r.u32();
    out->uid = r.u32();
    out->ticket = r.text16(kMaxTicketLength);
    return r.complete() && out->magic == kRoomProtocolMagic;
}

std::string encodeHelloAnswer(const HelloAnswer& answer)
{
    return RoomFrameWriter(RoomFrameKind::HelloAnswer)
        .u32(answer.result)
        .u16(answer.version)
        .u32(static_cast<uint32_t>(answer.stageSeatCount))
        .text16(answer.nickName.substr(0, kMaxNameLength))
        .u32(answer.groupId)
        .text16(answer.groupName.substr(0, kMaxNameLength))
        .take();
}

bool decodeHelloAnswer(const RoomFrame& frame, HelloAnswer* out)
{
    if (frame.kind != RoomFrameKind::HelloAnswer)
        return false;
    RoomFrameReader r(frame.payload);
    out->result = r.u32();
    out->version = r.u16();
    out->stageSeatCount = static_cast<int32_t>(r.u32());
    out->nickName = r.text16(kMaxNameLength);
    out->groupId = r.u32();
    out->groupName = r.text16(kMaxNameLength);
    return r.complete();
}

std::string encodeRequest(const RoomRequest& q)
{
    RoomFrameWriter w(q.kind);
    w.u32(q.seq);
    switch (q.kind) {
    case RoomFrameKind::UserControl:
        w.u32(static_cast<uint32_t>(q.op)).u32(q.uid).u32(q.mask);
        break;
    case RoomFrameKind::KvSet:
        w.u32(q.key).bytes32(q.bytes);
        break;
    case RoomFrameKind::KvDelete:
        w.u32(q.key);
        break;
    case RoomFrameKind::Ctrl:
        w.u32(q.uid).u16(q.priv).bytes32(q.bytes);
        break;
    case RoomFrameKind::Chat:
        w.u32(q.uid).u16(q.priv).u32(q.group).bytes32(q.bytes);
        break;
    case RoomFrameKind::Graph:
        w.u8(q.flag ? 1 : 0).bytes32(q.bytes);
        break;
    case RoomFrameKind::AtomicIds:
        w.u8(q.type).u32(q.count);
        break;
    case RoomFrameKind::Publish:
        w.u8(q.type).u8(q.flag ? 1 : 0);
        break;
    default:
        break;
    }
    return w.take();
}

bool decodeRequest(const RoomFrame& frame, RoomRequest* out)
{
    if (!isRequestKind(frame.kind))
        return false;
    RoomFrameReader r(frame.payload);
    RoomRequest q;
    q.kind = frame.kind;
    q.seq = r.u32();
    switch (frame.kind) {
    case RoomFrameKind::UserControl:
        q.op = static_cast<int32_t>(r.u32());
        q.uid = r.u32();
        q.mask = r.u32();
        break;
    case RoomFrameKind::KvSet:
        q.key = r.u32();
        q.bytes = r.bytes32(MAX_KV_VALUE_LENGTH);
        break;
    case RoomFrameKind::KvDelete:
        q.key = r.u32();
        break;
    case RoomFrameKind::Ctrl:
        q.uid = r.u32();
        q.priv = r.u16();
        q.bytes = r.bytes32(MAX_MESSAGE_LENGTH);
        break;
    case RoomFrameKind::Chat:
        q.uid = r.u32();
        q.priv = r.u16();
        q.group = r.u32();
        q.bytes = r.bytes32(MAX_MESSAGE_LENGTH);
        break;
    case RoomFrameKind::Graph: {
        const uint8_t keep = r.u8();
        q.flag = keep != 0;
        q.bytes = r.bytes32(MAX_GRAPH_DATA_LENGTH);
        if (keep > 1)
            return false;
        break;
    }
    case RoomFrameKind::AtomicIds:
        q.type = r.u8();
        q.count = r.u32();
        break;
    case RoomFrameKind::Publish: {
        q.type = r.u8();
        const uint8_t on = r.u8();
        q.flag = on != 0;
        if (on > 1)
            return false;
        break;
    }
    default:
        break;
    }
    if (!r.complete())
        return false;
    *out = std::move(q);
    return true;
}

std::string encodeEvent(const RoomEvent& ev)
{
    RoomFrameWriter w(RoomFrameKind::Event);
    w.u8(static_cast<uint8_t>(ev.kind)).u32(ev.a).u32(ev.b).u32(ev.c).u32(ev.d).u32(ev.e);
    w.bytes32(ev.bytes);
    w.u32(ev.user.uid).u32(ev.user.state_bits).u32(ev.user.identity);
    w.text16(ev.user.nick_name.substr(0, kMaxNameLength));
    w.u32(ev.user.group_id);
    w.text16(ev.user.group_name.substr(0, kMaxNameLength));
    const size_t ids = std::min(ev.ids.size(), kMaxEventIds);
    w.u32(static_cast<uint32_t>(ids));
    for (size_t i = 0; i < ids; ++i)
        w.u32(ev.ids[i]);
    return w.take();
}

bool decodeEvent(const RoomFrame& frame, RoomEvent* out)
{
    if (frame.kind != RoomFrameKind::Event)
        return false;
    RoomFrameReader r(frame.payload);
    const uint8_t kind = r.u8();
    if (kind > kLastEventKind)
        return false;
    RoomEvent ev;
    ev.kind = static_cast<RoomEventKind>(kind);
    ev.a = r.u32();
    ev.b = r.u32();
    ev.c = r.u32();
    ev.d = r.u32();
    ev.e = r.u32();
    ev.bytes = r.bytes32(MAX_KV_VALUE_LENGTH);
    ev.user.uid = r.u32();
    ev.user.state_bits = r.u32();
    ev.user.identity = r.u32();
    ev.user.nick_name = r.text16(kMaxNameLength);
    ev.user.group_id = r.u32();
    ev.user.group_name = r.text16(kMaxNameLength);
    const uint32_t ids = r.u32();
    if (r.failed() || ids > kMaxEventIds)
        return false;
    ev.ids.reserve(ids);
    for (uint32_t i = 0; i < ids && !r.failed(); ++i)
        ev.ids.push_back(r.u32());
    if (!r.complete())
        return false;
    *out = std::move(ev);
    return true;
}

std::string encodeRefusal(const RoomRefusal& f)
{
    return RoomFrameWriter(RoomFrameKind::Refused)
        .u32(f.seq)
        .u8(f.requestKind)
        .u32(f.result)
        .u32(f.key)
        .u8(f.present ? 1 : 0)
        .bytes32(f.value)
        .take();
}

bool decodeRefusal(const RoomFrame& frame, RoomRefusal* out)
{
    if (frame.kind != RoomFrameKind::Refused)
        return false;
    RoomFrameReader r(frame.payload);
    RoomRefusal f;
    f.seq = r.u32();
    f.requestKind = r.u8();
    f.result = r.u32();
    f.key = r.u32();
    const uint8_t present = r.u8();
    f.present = present != 0;
    f.value = r.bytes32(MAX_KV_VALUE_LENGTH);
    if (!r.complete() || present > 1)
        return false;
    *out = std::move(f);
    return true;
}

} // namespace OrvixSdk
