#pragma once

// The wire format between a member's room library and a room service.
//
// Every frame is a 4-byte big-endian length L followed by L bytes: one kind
// byte and the kind's payload. Integers are big-endian; a text or byte
// string is its length (u16 for names and tickets, u32 for payloads) and its
// bytes. Each kind has its own largest payload, checked before a byte of the
// payload is buffered. The first frame of a member must be Hello; the service
// answers HelloAnswer and, when that says 0, the room's events follow.
//
// Once in, each end sends a Heartbeat every kHeartbeatIntervalMs, whatever else it sends, so
// the other end can tell a live connection from one whose peer or network went silent without
// a close: a member hears nothing for kSilentServiceMs and gives the connection up; the
// service holds a silent member's place, and takes a new connection of that member in at once
// when the old one has missed its last beats. Version 1 had no heartbeats.
//
// A member's link outlives its connections (version 3). The requests a member sends and the
// events and refusals the service sends are its reliable frames: each end numbers those it
// sends and those it takes 1, 2, 3, ... over the link's whole life, and tells the other end
// with an Ack how many it has taken, so each keeps only what the other has not acknowledged
// (bounded: a link that falls too far behind cannot be resumed). Heartbeats, acks, media
// signalling and the hello are not numbered. The hello's answer names the link (a random
// token) and how long the service holds a silent member's place. When a connection is lost
// the member connects again and sends Resume instead of Hello: its ticket (the same proof as
// the entry), the link's token and how many frames of the service it has taken; the service
// answers how many of the member's it has taken, sends what follows, and the member sends
// its own that follow. A resume that names another member's place, a count beyond what was
// sent or behind what was acknowledged, or a place no longer held is refused, and the member
// enters anew.

#include "sdk/orvix/roomevent.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace OrvixSdk {

constexpr uint32_t kRoomProtocolMagic = 0x4F525658; // "ORVX"
constexpr uint16_t kRoomProtocolVersion = 3;
constexpr int kHeartbeatIntervalMs = 1000;
constexpr int kSilentServiceMs = 4000;
// How long the service holds the place of a member whose link fell silent.
constexpr int kResumeGraceMs = 30000;
constexpr size_t kMaxTicketLength = 256;
// A link's token: 32 characters of [0-9a-f].
constexpr size_t kLinkTokenLength = 32;
// An end acknowledges what it took at every heartbeat, and sooner after this many frames.
constexpr uint32_t kAckEveryFrames = 64;
constexpr size_t kMaxNameLength = 1024;
constexpr size_t kMaxEventIds = 65536;
// Pictures no longer cross a room service (they go through the media server);
// an old peer's picture piece is still read past, never kept, up to its old bound.
constexpr size_t kOldPicturePieceBytes = 60000;

enum class RoomFrameKind : uint8_t {
    // member to service
    Hello = 1,
    Leave = 2,
    UserControl = 3,
    KvSet = 4,
    KvDelete = 5,
    Ctrl = 6,
    Chat = 7,
    Graph = 8,
    AtomicIds = 9,
    Publish = 10,
    OldPicture = 11, // an old peer's piece of a picture, both ways: read past and refused
    MediaSignal = 12, // a media signalling request: the payload is its JSON (below)
    Heartbeat = 13, // both ways: u32, the sender's count of beats on this connection
    Ack = 14,       // both ways: u32, how many reliable frames of the other end the sender took
    Resume = 15,    // instead of Hello, to take up a link whose connection was lost
    // service to member
    HelloAnswer = 64,
    Event = 65,
    Refused = 66,
    MediaSignalEvent = 67, // the answer to a media signalling request, or a media event: JSON
    ResumeAnswer = 68,
};

// Media signalling. Members never reach the media server: they send their signalling to the
// room service on their room connection, and the service makes every media-server request
// itself (feed ids, display names, rooms and tokens are the service's; it forwards only the
// fields a member needs). Each payload is one compact JSON object, in the media server's own
// message shape, with ids the service chose:
//   {"janus":"create","transaction":T}                          -> {"janus":"success","transaction":T,"data":{"id":S}}
//   {"janus":"attach","transaction":T,"session_id":S,"plugin":"janus.plugin.videoroom"}
//                                                               -> {"janus":"success","transaction":T,"data":{"id":H}}
//   {"janus":"message","transaction":T,"session_id":S,"handle_id":H,"body":{...}[,"jsep":{"type","sdp"}]}
//                                                               -> {"janus":"ack","transaction":T}, then events
//   {"janus":"trickle","transaction":T,"session_id":S,"handle_id":H,"candidate":{...}} -> ack
//   {"janus":"detach","transaction":T,"session_id":S,"handle_id":H} -> success
//   {"janus":"destroy","transaction":T,"session_id":S}          -> success
// A refused request answers {"janus":"error","transaction":T,"error":{"code":N,"reason":"..."}}.
// Events come as the server sends them ("event", "webrtcup", "media", "hangup", "slowlink",
// "detached"), "session_id" and "sender" being the service's ids; {"janus":"timeout",
// "session_id":S} says the service ended the session (the member left, was put out, the class
// ended or the media server was lost). T is a text of at most 64 bytes; S and H are below 2^53.
constexpr size_t kMaxMediaSignalBytes = 64u << 10;
constexpr size_t kMaxMediaSignalEventBytes = 256u << 10;

// Which end reads the frames: each end accepts only the kinds sent to it.
enum class RoomFrameDirection { ToService, ToMember };

// Largest payload of a kind in that direction; 0 when the kind is not accepted.
size_t maxRoomFramePayload(RoomFrameDirection direction, uint8_t kind);
// Largest payload of a kind no longer accepted but still read past (OldPicture);
// 0 for every other kind.
size_t oldRoomFramePayload(RoomFrameDirection direction, uint8_t kind);

struct RoomFrame {
    RoomFrameKind kind = RoomFrameKind::Hello;
    std::string payload;
};

// Cuts a byte stream into frames. Lengths and kinds are checked as soon as
// the five header bytes are in, so an oversized or unknown frame is refused
// before its payload is kept. A frame of an old kind (oldRoomFramePayload)
// comes out with its kind and an empty payload, for the reader to refuse; the
// stream goes on.
class RoomFrameDecoder {
public:
    explicit RoomFrameDecoder(RoomFrameDirection direction);

    // False once the stream is broken (the error stays; the caller closes).
    bool feed(const char* data, size_t length);
    // The next whole frame, in order.
    bool next(RoomFrame* frame);
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    size_t buffered() const { return m_buffer.size() - m_offset; }

private:
    bool parse();

    RoomFrameDirection m_direction;
    std::string m_buffer;
    size_t m_offset = 0;
    std::deque<RoomFrame> m_frames;
    std::string m_error;
};

// Big-endian writing of one frame.
class RoomFrameWriter {
public:
    explicit RoomFrameWriter(RoomFrameKind kind);
    RoomFrameWriter& u8(uint8_t v);
    RoomFrameWriter& u16(uint16_t v);
    RoomFrameWriter& u32(uint32_t v);
    RoomFrameWriter& text16(const std::string& s); // cut at 65535 bytes
    RoomFrameWriter& bytes32(const std::string& s);
    // The finished frame, length included.
    std::string take();

private:
    std::string m_out;
};

// Bounds-checked reading of one payload; any short read sets failed().
class RoomFrameReader {
public:
    explicit RoomFrameReader(const std::string& payload) : m_data(payload) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    std::string text16(size_t maxLength);
    std::string bytes32(size_t maxLength);
    bool failed() const { return m_failed; }
    // True when everything was read and nothing is left over.
    bool complete() const { return !m_failed && m_pos == m_data.size(); }

private:
    bool need(size_t n);

    const std::string& m_data;
    size_t m_pos = 0;
    bool m_failed = false;
};

// ---------------------------------------------------------------------------
// The frames themselves.

struct HelloRequest {
    uint32_t magic = kRoomProtocolMagic;
    uint16_t version = kRoomProtocolVersion;
    uint32_t roomId = 0;
    uint32_t uid = 0;
    std::string ticket; // secret
};

// The member's own record as the service holds it (nick and group come
// from the service's data, never from the member), and the link it may resume: its token
// (secret; empty when the link cannot be resumed) and how long the service holds its place.
struct HelloAnswer {
    uint32_t result = 0;
    uint16_t version = kRoomProtocolVersion;
    int32_t stageSeatCount = 0;
    std::string nickName;
    uint32_t groupId = 0;
    std::string groupName;
    std::string linkToken;
    uint32_t graceMs = 0;
};

// Takes up a link: the ticket the member entered with, the link's token, how many reliable
// frames of the service the member took, and the number of this try on the link (each try
// numbered above the last, so a try the network held back cannot take the place from a later
// one).
struct ResumeRequest {
    uint32_t magic = kRoomProtocolMagic;
    uint16_t version = kRoomProtocolVersion;
    uint32_t roomId = 0;
    uint32_t uid = 0;
    std::string ticket;    // secret
    std::string linkToken; // secret
    uint32_t taken = 0;
    uint32_t attempt = 0;
};

// 0 when the link goes on: the service took `taken` of the member's reliable frames, and the
// frames of its own that the member lacks follow.
struct ResumeAnswer {
    uint32_t result = 0;
    uint32_t taken = 0;
};

// One request of a member; `seq` numbers them per connection.
struct RoomRequest {
    RoomFrameKind kind = RoomFrameKind::Leave;
    uint32_t seq = 0;
    int32_t op = 0;         // UserControl
    uint32_t uid = 0;       // UserControl target, Ctrl/Chat receiver
    uint32_t mask = 0;      // UserControl
    uint32_t key = 0;       // KvSet/KvDelete
    uint16_t priv = 0;      // Ctrl/Chat
    uint32_t group = 0;     // Chat
    uint8_t type = 0;       // AtomicIds type, Publish picture
    uint32_t count = 0;     // AtomicIds
    bool flag = false;      // Graph keep, Publish on
    std::string bytes;      // KvSet value, Ctrl/Chat/Graph payload
};

// A refused request; for key-value writes the room's value of the key, so
// the member's mirror can be put right; for ink the refused record itself (in
// `value`), so the member can take it off its own board.
struct RoomRefusal {
    uint32_t seq = 0;
    uint8_t requestKind = 0;
    uint32_t result = 0;
    uint32_t key = 0;
    bool present = false;
    std::string value;
};

std::string encodeHello(const HelloRequest& hello);
bool decodeHello(const RoomFrame& frame, HelloRequest* out);
std::string encodeHelloAnswer(const HelloAnswer& answer);
bool decodeHelloAnswer(const RoomFrame& frame, HelloAnswer* out);
std::string encodeRequest(const RoomRequest& request);
bool decodeRequest(const RoomFrame& frame, RoomRequest* out);
std::string encodeEvent(const RoomEvent& event);
bool decodeEvent(const RoomFrame& frame, RoomEvent* out);
std::string encodeRefusal(const RoomRefusal& refusal);
std::string encodeHeartbeat(uint32_t count);
bool decodeHeartbeat(const RoomFrame& frame, uint32_t* count);
std::string encodeAck(uint32_t taken);
bool decodeAck(const RoomFrame& frame, uint32_t* taken);
std::string encodeResume(const ResumeRequest& resume);
bool decodeResume(const RoomFrame& frame, ResumeRequest* out);
std::string encodeResumeAnswer(const ResumeAnswer& answer);
bool decodeResumeAnswer(const RoomFrame& frame, ResumeAnswer* out);
// Whether a link token has its form ([0-9a-f], kLinkTokenLength of them).
bool isLinkToken(const std::string& token);
// Whether a frame kind is numbered in that direction.
bool isReliableFrame(RoomFrameDirection direction, RoomFrameKind kind);
bool decodeRefusal(const RoomFrame& frame, RoomRefusal* out);

} // namespace OrvixSdk
