#pragma once

// The wire format between the peeker and a supervision peek service.
//
// A frame is a 4-byte big-endian length L and L bytes: one kind byte and its
// payload; integers are big-endian. The peeker opens with Hello (its self id
// and peeked hosts) and may replace the hosts with Users; the service answers
// HelloAnswer, then sends Picture frames of peeked hosts and Stopped when a
// host's class ends. A picture's sizes are checked as soon as its header is in:
// a picture out of bounds is skipped without buffering its planes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace OrvixSdk {

constexpr uint32_t kPeekProtocolMagic = 0x4F52504B; // "ORPK"
constexpr uint16_t kPeekProtocolVersion = 1;
constexpr size_t kMaxPeekHosts = 1024;
// The longest ticket a hello carries.
constexpr size_t kMaxPeekTicket = 128;
constexpr int kMaxPeekSide = 8192;
constexpr int64_t kMaxPeekPixels = 64LL * 1000 * 1000;
// Largest picture payload: the planes of a largest picture with some stride slack.
constexpr size_t kMaxPeekPicturePayload = 100u * 1024 * 1024;

enum class PeekFrameKind : uint8_t {
    // peeker to service
    Hello = 1,
    Users = 2,
    // service to peeker
    HelloAnswer = 64,
    Picture = 65,
    Stopped = 66,
};

enum class PeekDirection { ToService, ToPeeker };

struct PeekFrame {
    PeekFrameKind kind = PeekFrameKind::Hello;
    std::string payload;
};

struct PeekHello {
    uint32_t magic = kPeekProtocolMagic;
    uint16_t version = kPeekProtocolVersion;
    uint32_t selfId = 0;
    std::vector<uint32_t> uids;
    // What the service handed out with its address ("ticket@host:port") to let the peeker in;
    // on the wire after the hosts, when there is one.
    std::string ticket;
};

struct PeekUsers {
    bool flush = false;
    std::vector<uint32_t> uids;
};

// One I420 picture of a host; the planes are rows of their strides.
struct PeekPicture {
    uint32_t uid = 0;
    uint32_t roomId = 0;
    int width = 0;
    int height = 0;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    std::string y, u, v;
};

// True when the sizes describe a picture we accept; `planeBytes` gets the
// byte count of the three planes.
bool peekPictureSizesValid(int width, int height, int yStride, int uStride, int vStride, size_t* planeBytes);

// Cuts a byte stream into frames of one direction.
class PeekFrameDecoder {
public:
    explicit PeekFrameDecoder(PeekDirection direction) : m_direction(direction) {}

    // False once the stream is broken (unknown kind or oversized frame).
    bool feed(const char* data, size_t length);
    bool next(PeekFrame* frame);
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    // Pictures skipped for their sizes since the last call.
    int takeRefusedPictures();

private:
    bool parse();

    PeekDirection m_direction;
    std::string m_buffer;
    size_t m_offset = 0;
    size_t m_skip = 0;
    int m_refused = 0;
    std::deque<PeekFrame> m_frames;
    std::string m_error;
};

std::string encodePeekHello(const PeekHello& hello);
bool decodePeekHello(const PeekFrame& frame, PeekHello* out);
std::string encodePeekUsers(const PeekUsers& users);
bool decodePeekUsers(const PeekFrame& frame, PeekUsers* out);
std::string encodePeekHelloAnswer(uint32_t result);
bool decodePeekHelloAnswer(const PeekFrame& frame, uint32_t* result);
std::string encodePeekPicture(const PeekPicture& picture);
bool decodePeekPicture(const PeekFrame& frame, PeekPicture* out);
std::string encodePeekStopped(uint32_t uid, uint32_t roomId);
bool decodePeekStopped(const PeekFrame& frame, uint32_t* uid, uint32_t* roomId);

} // namespace OrvixSdk
