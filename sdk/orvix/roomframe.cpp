/*
 * Turns the room's requests, events and answers into length-prefixed binary frames and back, for
 * both directions of a link. Outgoing records pass through a field writer that collects big-endian
 * bytes and fills in the length last. Incoming bytes go to a decoder that may get them in pieces
 * of any size: it checks each header against a size limit for its kind and direction, queues whole
 * frames, and hands them out one at a time to the decode functions. Each record's field list is
 * shared by encoding and decoding, so both sides keep one order. The size limits repeat those
 * lists by hand and have to change with them.
 */
#include "sdk/orvix/roomframe.h"

#include <algorithm>

namespace OrvixSdk {

namespace {

// The length counts the kind byte and the payload but not its own four bytes. A 4-byte payload
// therefore has length 5 and takes 9 bytes in the stream.
constexpr size_t kHeaderSize = 5; // length and kind
// A member record: four numbers and two names.
constexpr size_t kMaxUserSize = 4 * 4 + 2 * (2 + kMaxNameLength);
// In wire order: the event kind, the numbers a to e, a length-prefixed byte string, the user
// record, then an id count and the ids. A field added to eventFields needs room here, or the
// decoder refuses the largest events.
constexpr size_t kMaxEventPayload = 1 + 5 * 4 + 4 + MAX_KV_VALUE_LENGTH + kMaxUserSize + 4 + 4 * kMaxEventIds;
// An old picture piece: picture, sequence, width, height, offset and the piece (towards a
// member the publisher's uid first).
constexpr size_t kMaxOldPicturePayload = 1 + 4 + 2 + 2 + 4 + 4 + kOldPicturePieceBytes;
// Event kinds travel as their position in the enum, counted from 0, so VchStopPlay is 25. Video,
// at 26, and the kinds after it are refused when decoded. A kind inserted earlier in the enum
// renumbers those behind it for both ends of the link.
constexpr uint8_t kLastEventKind = static_cast<uint8_t>(RoomEventKind::VchStopPlay);

// Relies on the enum keeping the request kinds together between Leave and Publish. A kind placed
// between them counts as a request too.
bool isRequestKind(RoomFrameKind kind)
{
    return kind >= RoomFrameKind::Leave && kind <= RoomFrameKind::Publish;
}

} // namespace

// Gives the largest payload, without the 5-byte header, that a kind may have in one direction. 0
// means the kind is not accepted that way: a Hello towards a member gives 0, and the decoder then
// fails the stream. Variable fields count as their length prefix plus their maximum.
size_t maxRoomFramePayload(RoomFrameDirection direction, uint8_t kind)
{
    if (direction == RoomFrameDirection::ToService) {
        switch (static_cast<RoomFrameKind>(kind)) {
        // Magic, version, room id and uid, then the 2-byte prefix of the ticket and the ticket
        // itself, as helloFields lists them.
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
        case RoomFrameKind::MediaSignal: return kMaxMediaSignalBytes;
        case RoomFrameKind::Heartbeat: return 4;
        case RoomFrameKind::Ack: return 4;
        case RoomFrameKind::Resume: return 4 + 2 + 4 + 4 + 2 + kMaxTicketLength + 2 + kLinkTokenLength + 4 + 4;
        default: return 0;
        }
    }
    switch (static_cast<RoomFrameKind>(kind)) {
    case RoomFrameKind::HelloAnswer:
        return 4 + 2 + 4 + 2 + kMaxNameLength + 4 + 2 + kMaxNameLength + 2 + kLinkTokenLength + 4;
    case RoomFrameKind::ResumeAnswer: return 4 + 4;
    case RoomFrameKind::Ack: return 4;
    case RoomFrameKind::Event: return kMaxEventPayload;
    case RoomFrameKind::Refused: return 4 + 1 + 4 + 4 + 1 + 4 + MAX_KV_VALUE_LENGTH;
    case RoomFrameKind::MediaSignalEvent: return kMaxMediaSignalEventBytes;
    case RoomFrameKind::Heartbeat: return 4;
    default: return 0;
    }
}

// Limits for a kind that is still measured but no longer read: a non-zero result tells the decoder
// to step over the payload. Other kinds give 0 and fall through to maxRoomFramePayload.
size_t oldRoomFramePayload(RoomFrameDirection direction, uint8_t kind)
{
    if (static_cast<RoomFrameKind>(kind) != RoomFrameKind::OldPicture)
        return 0;
    return direction == RoomFrameDirection::ToService ? kMaxOldPicturePayload : kMaxOldPicturePayload + 4;
}

// ---------------------------------------------------------------------------

RoomFrameDecoder::RoomFrameDecoder(RoomFrameDirection direction)
    : m_direction(direction)
{
}

// Takes the next bytes of the stream, cut anywhere, even inside a header. False means the stream
// is broken for good, since after a refused header nothing shows where the next frame starts.
// Frames completed before the failure stay queued and can still be fetched with next().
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

// Walks the buffer from m_offset and queues every complete frame. The offset moves instead of the
// buffer being cut after each frame, which would copy the remainder every time.
bool RoomFrameDecoder::parse()
{
    while (m_buffer.size() - m_offset >= kHeaderSize) {
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_offset);
        const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        const uint8_t kind = p[4];
        // A valid length is at least 1 because it includes the kind byte. Refusing 0 here also
        // keeps length - 1 below from wrapping around to a huge number.
        if (length == 0) {
            m_error = "empty frame";
            break;
        }
        const size_t oldLimit = oldRoomFramePayload(m_direction, kind);
        const size_t limit = oldLimit ? oldLimit : maxRoomFramePayload(m_direction, kind);
        if (limit == 0) {
            m_error = "unknown frame kind " + std::to_string(kind);
            break;
        }
        // Checked as soon as the header is there, before waiting for the body. A header announcing
        // gigabytes thus fails at once instead of letting the buffer grow.
        if (length - 1 > limit) {
            m_error = "frame of kind " + std::to_string(kind) + " too long: " + std::to_string(length);
            break;
        }
        // A frame still coming: what came before it is dropped below all the same, or a
        // steady stream would keep every byte it ever sent.
        if (m_buffer.size() - m_offset < 4 + size_t(length))
            break;
        RoomFrame frame;
        frame.kind = static_cast<RoomFrameKind>(kind);
        // A frame of the old picture kind is queued with its kind and an empty payload, so its
        // bytes are consumed without being copied.
        if (!oldLimit)
            frame.payload.assign(m_buffer, m_offset + kHeaderSize, length - 1);
        m_frames.push_back(std::move(frame));
        m_offset += 4 + size_t(length);
    }
    // The loop ends the same way for a refused header and for a frame still incomplete; only the
    // first sets the error.
    if (failed()) {
        m_buffer.clear();
        m_offset = 0;
        return false;
    }
    // Drop what was consumed once it is worth the copy.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset > 65536)) {
        // With everything consumed there is nothing left to move. Otherwise the unread tail is
        // shifted to the front, so that waits until more than 64 KiB has been consumed.
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    return true;
}

// Hands out queued frames in the order they arrived. When the queue is empty it returns false and
// leaves *frame as it was.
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
    // Holds the place of the length, which is known only once the payload is complete; take()
    // overwrites these four bytes.
    m_out.assign(4, '\0');
    m_out.push_back(static_cast<char>(kind));
}

RoomFrameWriter& RoomFrameWriter::u8(uint8_t v)
{
    m_out.push_back(static_cast<char>(v));
    return *this;
}

// Numbers go out high byte first, whatever the machine's own order: 0x0102 becomes the bytes 01
// 02.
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
    // The prefix has 16 bits, so the text is cut at 65535 bytes. Prefix and appended bytes both
    // use n, otherwise the reader would lose its place.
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

// Fills in the length and gives the buffer away, so it has to be the last call on a writer.
// Subtracting 4 leaves out the length field but keeps the kind byte: 9 bytes collected give length
// 5.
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
    // Failure sticks: after one short read every later read fails too and yields 0 or an empty
    // string. Callers can therefore read a whole record without checks and ask once at the end.
    // m_pos never passes the end of the data, so the subtraction cannot wrap.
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
    // The bytes are widened to unsigned before the shift; as plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A length above maxLength fails the reader even when the bytes are there. An empty result may be
// an empty text or a failure; only the reader's failed state tells them apart.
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

namespace {

// Every record's fields are listed once, in wire order, in a function template
// that runs with a FieldWriter to encode and with a FieldReader to decode.
class FieldWriter {
public:
    explicit FieldWriter(RoomFrameKind kind) : m_writer(kind) {}
    void u8(uint8_t v) { m_writer.u8(v); }
    void u16(uint16_t v) { m_writer.u16(v); }
    void u32(uint32_t v) { m_writer.u32(v); }
    // The sign travels as the two's complement bit pattern: -1 goes out as FF FF FF FF, and
    // FieldReader::i32 turns it back.
    void i32(int32_t v) { m_writer.u32(static_cast<uint32_t>(v)); }
    void flag(bool v) { m_writer.u8(v ? 1 : 0); }
    // Names are cut to what a reader takes; payloads go whole (a reader refuses an oversized one).
    void text(const std::string& s, size_t maxLength) { m_writer.text16(s.substr(0, maxLength)); }
    void bytes(const std::string& s, size_t) { m_writer.bytes32(s); }
    void ids(const std::vector<uint32_t>& ids)
    {
        // Cut to the number a reader accepts, since FieldReader::ids refuses the whole frame over
        // a larger count.
        const size_t n = std::min(ids.size(), kMaxEventIds);
        m_writer.u32(static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i)
            m_writer.u32(ids[i]);
    }
    std::string take() { return m_writer.take(); }

private:
    RoomFrameWriter m_writer;
};

// Has the same method names as FieldWriter but takes references to fill, which lets one field
// template serve both. Errors are only remembered, here or in the inner reader, and complete()
// reports them after the last field.
class FieldReader {
public:
    explicit FieldReader(const std::string& payload) : m_reader(payload) {}
    void u8(uint8_t& v) { v = m_reader.u8(); }
    void u16(uint16_t& v) { v = m_reader.u16(); }
    void u32(uint32_t& v) { v = m_reader.u32(); }
    void i32(int32_t& v) { v = static_cast<int32_t>(m_reader.u32()); }
    // A flag byte other than 0 or 1 spoils the frame.
    void flag(bool& v)
    {
        const uint8_t byte = m_reader.u8();
        v = byte != 0;
        if (byte > 1)
            spoil();
    }
    void text(std::string& s, size_t maxLength) { s = m_reader.text16(maxLength); }
    void bytes(std::string& s, size_t maxLength) { s = m_reader.bytes32(maxLength); }
    void ids(std::vector<uint32_t>& ids)
    {
        const uint32_t n = m_reader.u32();
        // The count is checked before reserve, so a false count cannot cause a large allocation.
        if (m_reader.failed() || n > kMaxEventIds) {
            spoil();
            return;
        }
        ids.reserve(n);
        for (uint32_t i = 0; i < n && !m_reader.failed(); ++i)
            ids.push_back(m_reader.u32());
    }
    void spoil() { m_bad = true; }
    bool complete() const { return !m_bad && m_reader.complete(); }

private:
    RoomFrameReader m_reader;
    bool m_bad = false;
};

template <typename Io, typename Hello>
void helloFields(Io& io, Hello& h)
{
    io.u32(h.magic);
    io.u16(h.version);
    io.u32(h.roomId);
    io.u32(h.uid);
    io.text(h.ticket, kMaxTicketLength);
}

template <typename Io, typename Answer>
void helloAnswerFields(Io& io, Answer& a)
{
    io.u32(a.result);
    io.u16(a.version);
    io.i32(a.stageSeatCount);
    io.text(a.nickName, kMaxNameLength);
    io.u32(a.groupId);
    io.text(a.groupName, kMaxNameLength);
    io.text(a.linkToken, kLinkTokenLength);
    io.u32(a.graceMs);
}

template <typename Io, typename Resume>
void resumeFields(Io& io, Resume& r)
{
    io.u32(r.magic);
    io.u16(r.version);
    io.u32(r.roomId);
    io.u32(r.uid);
    io.text(r.ticket, kMaxTicketLength);
    io.text(r.linkToken, kLinkTokenLength);
    io.u32(r.taken);
    io.u32(r.attempt);
}

template <typename Io, typename Answer>
void resumeAnswerFields(Io& io, Answer& a)
{
    io.u32(a.result);
    io.u32(a.taken);
}

// The kind comes from the frame's header.
template <typename Io, typename Request>
void requestFields(Io& io, Request& q)
{
    // The sequence number leads every request, and for Leave it is the whole payload. The switch
    // reads q.kind, so a decoder must set the kind before calling this.
    io.u32(q.seq);
    switch (q.kind) {
    case RoomFrameKind::UserControl:
        io.i32(q.op);
        io.u32(q.uid);
        io.u32(q.mask);
        break;
    case RoomFrameKind::KvSet:
        io.u32(q.key);
        io.bytes(q.bytes, MAX_KV_VALUE_LENGTH);
        break;
    case RoomFrameKind::KvDelete:
        io.u32(q.key);
        break;
    case RoomFrameKind::Ctrl:
        io.u32(q.uid);
        io.u16(q.priv);
        io.bytes(q.bytes, MAX_MESSAGE_LENGTH);
        break;
    case RoomFrameKind::Chat:
        io.u32(q.uid);
        io.u16(q.priv);
        io.u32(q.group);
        io.bytes(q.bytes, MAX_MESSAGE_LENGTH);
        break;
    case RoomFrameKind::Graph:
        io.flag(q.flag);
        io.bytes(q.bytes, MAX_GRAPH_DATA_LENGTH);
        break;
    case RoomFrameKind::AtomicIds:
        io.u8(q.type);
        io.u32(q.count);
        break;
    case RoomFrameKind::Publish:
        io.u8(q.type);
        io.flag(q.flag);
        break;
    default:
        break;
    }
}

// Everything after the event's kind byte.
template <typename Io, typename Event>
void eventFields(Io& io, Event& ev)
{
    // Every event carries all fields, used or not. One with empty strings and no ids has a payload
    // of 49 bytes: 1 for the kind, 20 for a to e, 4 for the empty byte string, 20 for the user and
    // 4 for the id count.
    io.u32(ev.a);
    io.u32(ev.b);
    io.u32(ev.c);
    io.u32(ev.d);
    io.u32(ev.e);
    io.bytes(ev.bytes, MAX_KV_VALUE_LENGTH);
    io.u32(ev.user.uid);
    io.u32(ev.user.state_bits);
    io.u32(ev.user.identity);
    io.text(ev.user.nick_name, kMaxNameLength);
    io.u32(ev.user.group_id);
    io.text(ev.user.group_name, kMaxNameLength);
    io.ids(ev.ids);
}

template <typename Io, typename Refusal>
void refusalFields(Io& io, Refusal& f)
{
    io.u32(f.seq);
    io.u8(f.requestKind);
    io.u32(f.result);
    io.u32(f.key);
    // Sent apart from the value, so that an empty value and no value stay distinct.
    io.flag(f.present);
    io.bytes(f.value, MAX_KV_VALUE_LENGTH);
}

// Reads a whole record of `kind`; *out is written only when the frame holds exactly one.
template <typename Record, typename Fields>
bool decodeRecord(const RoomFrame& frame, RoomFrameKind kind, Record* out, Fields fields)
{
    if (frame.kind != kind)
        return false;
    FieldReader reader(frame.payload);
    // Decoding fills a local record, so a frame that turns out bad halfway leaves the caller's
    // *out untouched.
    Record record;
    fields(reader, record);
    if (!reader.complete())
        return false;
    *out = std::move(record);
    return true;
}

} // namespace

std::string encodeHello(const HelloRequest& hello)
{
    FieldWriter w(RoomFrameKind::Hello);
    helloFields(w, hello);
    return w.take();
}

bool decodeHello(const RoomFrame& frame, HelloRequest* out)
{
    // Decoded into a local first because the magic can be judged only afterwards; a wrong one must
    // not reach *out. The version is not compared here but passed on to the caller.
    HelloRequest hello;
    if (!decodeRecord(frame, RoomFrameKind::Hello, &hello, helloFields<FieldReader, HelloRequest>)
        || hello.magic != kRoomProtocolMagic)
        return false;
    *out = std::move(hello);
    return true;
}

std::string encodeHelloAnswer(const HelloAnswer& answer)
{
    FieldWriter w(RoomFrameKind::HelloAnswer);
    helloAnswerFields(w, answer);
    return w.take();
}

bool decodeHelloAnswer(const RoomFrame& frame, HelloAnswer* out)
{
    // The token may be empty, but one that is present has to have the exact form isLinkToken
    // demands. The reader already refuses longer ones; this also catches short ones and wrong
    // characters.
    HelloAnswer answer;
    if (!decodeRecord(frame, RoomFrameKind::HelloAnswer, &answer, helloAnswerFields<FieldReader, HelloAnswer>)
        || (!answer.linkToken.empty() && !isLinkToken(answer.linkToken)))
        return false;
    *out = std::move(answer);
    return true;
}

std::string encodeResume(const ResumeRequest& resume)
{
    FieldWriter w(RoomFrameKind::Resume);
    resumeFields(w, resume);
    return w.take();
}

bool decodeResume(const RoomFrame& frame, ResumeRequest* out)
{
    ResumeRequest resume;
    if (!decodeRecord(frame, RoomFrameKind::Resume, &resume, resumeFields<FieldReader, ResumeRequest>)
        || resume.magic != kRoomProtocolMagic)
        return false;
    *out = std::move(resume);
    return true;
}

std::string encodeResumeAnswer(const ResumeAnswer& answer)
{
    FieldWriter w(RoomFrameKind::ResumeAnswer);
    resumeAnswerFields(w, answer);
    return w.take();
}

bool decodeResumeAnswer(const RoomFrame& frame, ResumeAnswer* out)
{
    return decodeRecord(frame, RoomFrameKind::ResumeAnswer, out, resumeAnswerFields<FieldReader, ResumeAnswer>);
}

// Exact length and lower-case hexadecimal digits only; an upper-case 'A' makes it false.
bool isLinkToken(const std::string& token)
{
    return token.size() == kLinkTokenLength && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Towards the service the range starts at UserControl, so Leave is not included although it is a
// request. Towards a member only events and refusals count; heartbeats, acks and media signals do
// not.
bool isReliableFrame(RoomFrameDirection direction, RoomFrameKind kind)
{
    if (direction == RoomFrameDirection::ToService)
        return kind >= RoomFrameKind::UserControl && kind <= RoomFrameKind::Publish;
    return kind == RoomFrameKind::Event || kind == RoomFrameKind::Refused;
}

std::string encodeRequest(const RoomRequest& q)
{
    FieldWriter w(q.kind);
    requestFields(w, q);
    return w.take();
}

bool decodeRequest(const RoomFrame& frame, RoomRequest* out)
{
    if (!isRequestKind(frame.kind))
        return false;
    return decodeRecord(frame, frame.kind, out, [&frame](FieldReader& reader, RoomRequest& q) {
        // The kind is not in the payload, and requestFields chooses the fields by it, so it is
        // copied from the header first.
        q.kind = frame.kind;
        requestFields(reader, q);
    });
}

std::string encodeEvent(const RoomEvent& ev)
{
    FieldWriter w(RoomFrameKind::Event);
    w.u8(static_cast<uint8_t>(ev.kind));
    eventFields(w, ev);
    return w.take();
}

bool decodeEvent(const RoomFrame& frame, RoomEvent* out)
{
    return decodeRecord(frame, RoomFrameKind::Event, out, [](FieldReader& reader, RoomEvent& ev) {
        uint8_t kind = 0;
        reader.u8(kind);
        // Reading goes on after an unknown kind, but the spoiled reader makes decodeRecord drop
        // the result, so the cast below never reaches the caller.
        if (kind > kLastEventKind)
            reader.spoil();
        ev.kind = static_cast<RoomEventKind>(kind);
        eventFields(reader, ev);
    });
}

std::string encodeRefusal(const RoomRefusal& f)
{
    FieldWriter w(RoomFrameKind::Refused);
    refusalFields(w, f);
    return w.take();
}

bool decodeRefusal(const RoomFrame& frame, RoomRefusal* out)
{
    return decodeRecord(frame, RoomFrameKind::Refused, out, refusalFields<FieldReader, RoomRefusal>);
}

std::string encodeHeartbeat(uint32_t count)
{
    return RoomFrameWriter(RoomFrameKind::Heartbeat).u32(count).take();
}

namespace {

// Shared by heartbeats and acks, whose payload is a single 32-bit number. *count is written only
// when the frame has the wanted kind and reads completely.
bool decodeCount(const RoomFrame& frame, RoomFrameKind kind, uint32_t* count)
{
    if (frame.kind != kind)
        return false;
    RoomFrameReader reader(frame.payload);
    const uint32_t value = reader.u32();
    if (!reader.complete())
        return false;
    *count = value;
    return true;
}

} // namespace

bool decodeHeartbeat(const RoomFrame& frame, uint32_t* count)
{
    return decodeCount(frame, RoomFrameKind::Heartbeat, count);
}

std::string encodeAck(uint32_t taken)
{
    return RoomFrameWriter(RoomFrameKind::Ack).u32(taken).take();
}

bool decodeAck(const RoomFrame& frame, uint32_t* taken)
{
    return decodeCount(frame, RoomFrameKind::Ack, taken);
}

} // namespace OrvixSdk
