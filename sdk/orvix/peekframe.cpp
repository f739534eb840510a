/*
 * Turns peek messages into bytes and back, and cuts a received stream into frames.
 * PeekFrameDecoder::feed() appends bytes to one buffer, parse() judges each frame head by
 * direction and kind and queues the whole frames, and next() hands them out for the decodePeek
 * functions to take apart. A picture whose sizes are refused is skipped and counted while the
 * stream goes on; a bad length or kind ends the stream for good. Picture sizes pass the same check
 * in the stream and again in decodePeekPicture(), so a frame that came another way is held to the
 * same rules.
 */
#include "sdk/orvix/peekframe.h"

#include "sdk/orvix/roomframe.h"

#include <algorithm>

namespace OrvixSdk {

namespace {

constexpr size_t kHeader = 5;            // length and kind
constexpr size_t kPictureHeader = 28;    // seven u32
// A u32 count and one u32 for each host: 4 + 4 * 1024 = 4100 bytes.
constexpr size_t kHostListPayload = 4 + 4 * kMaxPeekHosts;

uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Largest payload of a kind in a direction; 0 when the kind is not accepted.
size_t maxPayload(PeekDirection direction, uint8_t kind)
{
    if (direction == PeekDirection::ToService) {
        switch (PeekFrameKind(kind)) {
        case PeekFrameKind::Hello:
            // Fixed fields, a full host list, then the ticket with its u16 length: 10 + 4100 + 2 +
            // 128 = 4240 bytes.
            return 4 + 2 + 4 + kHostListPayload + 2 + kMaxPeekTicket;
        case PeekFrameKind::Users:
            return 1 + kHostListPayload;
        default:
            return 0;
        }
    }
    switch (PeekFrameKind(kind)) {
    case PeekFrameKind::HelloAnswer:
        return 4;
    case PeekFrameKind::Picture:
        return kPictureHeader + kMaxPeekPicturePayload;
    case PeekFrameKind::Stopped:
        return 8;
    default:
        return 0;
    }
}

void writeHosts(RoomFrameWriter& w, const std::vector<uint32_t>& uids)
{
    w.u32(uint32_t(uids.size()));
    for (uint32_t uid : uids)
        w.u32(uid);
}

// The count is checked before the reserve, so a forged count cannot make it allocate more than
// kMaxPeekHosts entries. On failure the list may be partly filled.
bool readHosts(RoomFrameReader& r, std::vector<uint32_t>* uids)
{
    const uint32_t count = r.u32();
    if (r.failed() || count > kMaxPeekHosts)
        return false;
    uids->clear();
    uids->reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        uids->push_back(r.u32());
    return !r.failed();
}

} // namespace

// For 640x480 with strides 640, 320 and 320 the planes take 307200 + 76800 + 76800 = 460800 bytes.
// On false, planeBytes is left untouched.
bool peekPictureSizesValid(int width, int height, int yStride, int uStride, int vStride, size_t* planeBytes)
{
    // Both limits are needed: 8192x8192 passes the side limit but has 67108864 pixels, which is
    // over the pixel limit.
    if (width <= 0 || height <= 0 || width > kMaxPeekSide || height > kMaxPeekSide
        || int64_t(width) * height > kMaxPeekPixels)
        return false;
    // Chroma sides round up, so a 5x5 picture has 3x3 chroma planes.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    if (yStride < width || uStride < chromaWidth || vStride < chromaWidth)
        return false;
    // Strides have no upper limit of their own; this sum bounds them. It is done in 64 bits
    // because a stride near 2^31 times the height would overflow an int.
    const uint64_t bytes = uint64_t(yStride) * uint64_t(height) + uint64_t(uStride) * uint64_t(chromaHeight)
                           + uint64_t(vStride) * uint64_t(chromaHeight);
    if (bytes > kMaxPeekPicturePayload)
        return false;
    if (planeBytes)
        *planeBytes = size_t(bytes);
    return true;
}

bool PeekFrameDecoder::feed(const char* data, size_t length)
{
    if (failed())
        return false;
    // The rest of a refused picture comes first in the new bytes. The buffer holds nothing at that
    // point, because parse() sets m_skip only after using up all it had.
    if (m_skip > 0) {
        const size_t dropped = std::min(m_skip, length);
        m_skip -= dropped;
        data += dropped;
        length -= dropped;
    }
    m_buffer.append(data, length);
    return parse();
}

bool PeekFrameDecoder::parse()
{
    while (m_skip == 0) {
        const size_t available = m_buffer.size() - m_offset;
        if (available < kHeader)
            break;
        const char* head = m_buffer.data() + m_offset;
        const uint32_t length = readU32(head);
        const uint8_t kind = uint8_t(head[4]);
        const size_t limit = maxPayload(m_direction, kind);
        // The length counts the kind byte, so zero is impossible; testing it first also keeps
        // length - 1 from wrapping round.
        if (length < 1 || limit == 0 || length - 1 > limit) {
            m_error = "peek frame of kind " + std::to_string(kind) + " refused";
            return false;
        }
        const size_t payload = length - 1;
        if (PeekFrameKind(kind) == PeekFrameKind::Picture) {
            // Too short for its own header, yet its length is known, so the stream can go on
            // behind it.
            if (payload < kPictureHeader) {
                ++m_refused;
                const size_t inBuffer = std::min(available - kHeader, payload);
                m_skip = payload - inBuffer;
                m_offset += kHeader + inBuffer;
                continue;
            }
            // Wait for all seven header fields before judging the picture; its planes need not
            // have arrived.
            if (available < kHeader + kPictureHeader)
                break;
            // Past uid and roomId, to the width.
            const char* p = head + kHeader + 8;
            size_t planes = 0;
            // The mask keeps each value non-negative as an int. The payload must match the sizes
            // exactly: 28 + 460800 for the 640x480 picture above.
            const bool valid = peekPictureSizesValid(int(readU32(p) & 0x7fffffff), int(readU32(p + 4) & 0x7fffffff),
                                                     int(readU32(p + 8) & 0x7fffffff), int(readU32(p + 12) & 0x7fffffff),
                                                     int(readU32(p + 16) & 0x7fffffff), &planes)
                               && kPictureHeader + planes == payload;
            if (!valid) {
                // Skip the picture without keeping its planes.
                ++m_refused;
                // Drop what has arrived and leave the rest to feed(). With 1000 payload bytes of
                // 5000 here, m_skip becomes 4000 and the loop ends.
                const size_t inBuffer = std::min(available - kHeader, payload);
                m_skip = payload - inBuffer;
                m_offset += kHeader + inBuffer;
                continue;
            }
        }
        if (available < kHeader + payload)
            break;
        PeekFrame frame;
        frame.kind = PeekFrameKind(kind);
        frame.payload.assign(head + kHeader, payload);
        m_frames.push_back(std::move(frame));
        m_offset += kHeader + payload;
    }
    // Frames are consumed by moving m_offset. The used front is erased only when nothing is left
    // behind it or it exceeds 64 KiB, so small frames don't each shift the buffer.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset > 65536)) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    return true;
}

bool PeekFrameDecoder::next(PeekFrame* frame)
{
    if (m_frames.empty())
        return false;
    *frame = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
}

int PeekFrameDecoder::takeRefusedPictures()
{
    const int n = m_refused;
    m_refused = 0;
    return n;
}

std::string encodePeekHello(const PeekHello& hello)
{
    // The room frame writer produces the same head of length and kind, so the peek kind is only
    // cast to its type.
    RoomFrameWriter w{RoomFrameKind(PeekFrameKind::Hello)};
    w.u32(hello.magic).u16(hello.version).u32(hello.selfId);
    writeHosts(w, hello.uids);
    // The ticket, when there is one, ends the hello.
    if (!hello.ticket.empty())
        w.text16(hello.ticket.substr(0, kMaxPeekTicket));
    return w.take();
}

// Magic and version are handed out unchecked; comparing them is left to the caller.
bool decodePeekHello(const PeekFrame& frame, PeekHello* out)
{
    if (frame.kind != PeekFrameKind::Hello)
        return false;
    RoomFrameReader r(frame.payload);
    out->magic = r.u32();
    out->version = r.u16();
    out->selfId = r.u32();
    if (!readHosts(r, &out->uids))
        return false;
    out->ticket.clear();
    // Bytes left after the hosts can only be a ticket; a hello without one ends here.
    if (!r.complete())
        out->ticket = r.text16(kMaxPeekTicket);
    return !r.failed() && r.complete();
}

std::string encodePeekUsers(const PeekUsers& users)
{
    RoomFrameWriter w{RoomFrameKind(PeekFrameKind::Users)};
    w.u8(users.flush ? 1 : 0);
    writeHosts(w, users.uids);
    return w.take();
}

bool decodePeekUsers(const PeekFrame& frame, PeekUsers* out)
{
    if (frame.kind != PeekFrameKind::Users)
        return false;
    RoomFrameReader r(frame.payload);
    const uint8_t flush = r.u8();
    if (r.failed() || flush > 1)
        return false;
    out->flush = flush == 1;
    return readHosts(r, &out->uids) && r.complete();
}

std::string encodePeekHelloAnswer(uint32_t result)
{
    return RoomFrameWriter(RoomFrameKind(PeekFrameKind::HelloAnswer)).u32(result).take();
}

bool decodePeekHelloAnswer(const PeekFrame& frame, uint32_t* result)
{
    if (frame.kind != PeekFrameKind::HelloAnswer)
        return false;
    RoomFrameReader r(frame.payload);
    *result = r.u32();
    return r.complete();
}

std::string encodePeekPicture(const PeekPicture& p)
{
    RoomFrameWriter w{RoomFrameKind(PeekFrameKind::Picture)};
    w.u32(p.uid).u32(p.roomId).u32(uint32_t(p.width)).u32(uint32_t(p.height));
    w.u32(uint32_t(p.yStride)).u32(uint32_t(p.uStride)).u32(uint32_t(p.vStride));
    std::string frame = w.take();
    // The planes follow the header as they are; the length covers them.
    const uint32_t length = uint32_t(frame.size() - 4 + p.y.size() + p.u.size() + p.v.size());
    // The writer counted only the kind and the picture header, so the length is written anew: 33 -
    // 4 + 460800 = 460829 for the 640x480 picture.
    frame[0] = char(length >> 24);
    frame[1] = char(length >> 16);
    frame[2] = char(length >> 8);
    frame[3] = char(length);
    frame += p.y;
    frame += p.u;
    frame += p.v;
    return frame;
}

// The fields of out are filled before the check, so they mean nothing when this returns false.
bool decodePeekPicture(const PeekFrame& frame, PeekPicture* out)
{
    if (frame.kind != PeekFrameKind::Picture || frame.payload.size() < kPictureHeader)
        return false;
    const char* p = frame.payload.data();
    out->uid = readU32(p);
    out->roomId = readU32(p + 4);
    out->width = int(readU32(p + 8) & 0x7fffffff);
    out->height = int(readU32(p + 12) & 0x7fffffff);
    out->yStride = int(readU32(p + 16) & 0x7fffffff);
    out->uStride = int(readU32(p + 20) & 0x7fffffff);
    out->vStride = int(readU32(p + 24) & 0x7fffffff);
    size_t planes = 0;
    if (!peekPictureSizesValid(out->width, out->height, out->yStride, out->uStride, out->vStride, &planes)
        || frame.payload.size() != kPictureHeader + planes)
        return false;
    // The check above proved that the three sizes add up to the rest of the payload, so the slices
    // below stay inside it.
    const size_t ySize = size_t(out->yStride) * size_t(out->height);
    const size_t chromaHeight = size_t((out->height + 1) / 2);
    const size_t uSize = size_t(out->uStride) * chromaHeight;
    const size_t vSize = size_t(out->vStride) * chromaHeight;
    out->y.assign(p + kPictureHeader, ySize);
    out->u.assign(p + kPictureHeader + ySize, uSize);
    out->v.assign(p + kPictureHeader + ySize + uSize, vSize);
    return true;
}

std::string encodePeekStopped(uint32_t uid, uint32_t roomId)
{
    return RoomFrameWriter(RoomFrameKind(PeekFrameKind::Stopped)).u32(uid).u32(roomId).take();
}

bool decodePeekStopped(const PeekFrame& frame, uint32_t* uid, uint32_t* roomId)
{
    if (frame.kind != PeekFrameKind::Stopped)
        return false;
    RoomFrameReader r(frame.payload);
    *uid = r.u32();
    *roomId = r.u32();
    return r.complete();
}

} // namespace OrvixSdk
