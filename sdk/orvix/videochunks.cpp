/*
 * Packs I420 pictures into one string without row padding, cuts the string into room frames and
 * rebuilds it at the other end. The byte count from packedPictureSize is the common measure for
 * packing, splitting, decoding and assembling, and 0 means the size is refused. The encoder and
 * the decoder must handle the fields in the same order, including a uid that is present only
 * towards a member. VideoAssembler joins decoded chunks that arrive in offset order, and
 * unpackPicture gives back a frame with its own memory.
 */
#include "sdk/orvix/videochunks.h"

#include <algorithm>
#include <cstring>

namespace OrvixSdk {

size_t packedPictureSize(int width, int height, unsigned char picture)
{
    const bool screen = picture == PICTURE_SCREEN;
    const int maxWidth = screen ? kMaxScreenWidth : kMaxVideoWidth;
    const int maxHeight = screen ? kMaxScreenHeight : kMaxVideoHeight;
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || width > maxWidth || height > maxHeight)
        return 0;
    // A 320 x 180 picture takes 57600 bytes of Y and 160 * 90 = 14400 each of U and V, 86400 in
    // all.
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    return w * h + 2 * (w / 2) * (h / 2);
}

std::string packPicture(const VideoFrame& f)
{
    // No picture number is passed, so the camera's limits apply to every frame packed here.
    const size_t size = packedPictureSize(f.width, f.height);
    if (!size || !f.y_plane || !f.u_plane || !f.v_plane || f.y_stride < f.width || f.u_stride < f.width / 2 ||
        f.v_stride < f.width / 2)
        return std::string();
    std::string out;
    out.reserve(size);
    // Rows are copied one by one because a stride may be longer than the row, and the padding must
    // not enter the packed form.
    const auto rows = [&out](const unsigned char* plane, int stride, int w, int h) {
        for (int r = 0; r < h; ++r)
            out.append(reinterpret_cast<const char*>(plane + static_cast<size_t>(r) * stride), w);
    };
    rows(f.y_plane, f.y_stride, f.width, f.height);
    rows(f.u_plane, f.u_stride, f.width / 2, f.height / 2);
    rows(f.v_plane, f.v_stride, f.width / 2, f.height / 2);
    return out;
}

bool unpackPicture(const std::string& packed, int width, int height, VideoFrame* out, unsigned char picture)
{
    const size_t size = packedPictureSize(width, height, picture);
    if (!out || !size || packed.size() != size)
        return false;
    const auto* base = reinterpret_cast<const unsigned char*>(packed.data());
    const size_t ySize = static_cast<size_t>(width) * height;
    const size_t cSize = static_cast<size_t>(width / 2) * (height / 2);
    // This frame only points into the packed string and owns nothing, so it must not outlive this
    // call.
    VideoFrame lent;
    lent.width = width;
    lent.height = height;
    lent.y_stride = width;
    lent.u_stride = lent.v_stride = width / 2;
    lent.y_plane = base;
    lent.u_plane = base + ySize;
    lent.v_plane = base + ySize + cSize;
    *out = lent; // the copy owns its planes
    return true;
}

std::vector<std::string> encodeVideoChunks(RoomFrameDirection direction, uint32_t uid, uint8_t picture,
                                           uint32_t sequence, int width, int height, const std::string& packed)
{
    std::vector<std::string> frames;
    // A refused size gives 0, which would match an empty string, so emptiness is tested as well.
    if (packedPictureSize(width, height, picture) != packed.size() || packed.empty())
        return frames;
    // If a chunk held 1000 bytes, a picture of 2500 would go out at offsets 0, 1000 and 2000, the
    // last with 500 bytes.
    for (size_t offset = 0; offset < packed.size(); offset += kVideoChunkBytes) {
        RoomFrameWriter w(RoomFrameKind::VideoFrame);
        if (direction == RoomFrameDirection::ToMember)
            w.u32(uid);
        w.u8(picture).u32(sequence).u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(height));
        w.u32(static_cast<uint32_t>(offset));
        w.bytes32(packed.substr(offset, std::min(kVideoChunkBytes, packed.size() - offset)));
        frames.push_back(w.take());
    }
    return frames;
}

bool decodeVideoChunk(RoomFrameDirection direction, const RoomFrame& frame, VideoChunk* out)
{
    if (!out || frame.kind != RoomFrameKind::VideoFrame)
        return false;
    RoomFrameReader r(frame.payload);
    VideoChunk c;
    if (direction == RoomFrameDirection::ToMember)
        c.uid = r.u32();
    c.picture = r.u8();
    c.sequence = r.u32();
    c.width = r.u16();
    c.height = r.u16();
    c.offset = r.u32();
    c.bytes = r.bytes32(kVideoChunkBytes);
    if (!r.complete() || c.bytes.empty())
        return false;
    const size_t size = packedPictureSize(c.width, c.height, c.picture);
    // The offset is compared first, so size - c.offset cannot wrap below zero. Nothing is written
    // to out until this last check has passed.
    if (!size || c.offset >= size || c.bytes.size() > size - c.offset)
        return false;
    *out = std::move(c);
    return true;
}

bool VideoAssembler::add(VideoChunk chunk, Picture* out)
{
    // The picture number takes the low 8 bits and the uid the bits above: uid 5 with picture 1
    // gives 0x501, which no other pair shares.
    const uint64_t key = (uint64_t(chunk.uid) << 8) | chunk.picture;
    auto it = std::find_if(m_pending.begin(), m_pending.end(), [key](const auto& e) { return e.first == key; });
    if (it == m_pending.end()) {
        m_pending.emplace_back(key, Pending());
        it = m_pending.end() - 1;
    }
    Pending& p = it->second;
    const size_t size = packedPictureSize(chunk.width, chunk.height, chunk.picture);
    // Offset 0 starts a new picture whatever was under way, so an unfinished one is simply given
    // up.
    if (chunk.offset == 0) {
        p.active = size != 0;
        p.sequence = chunk.sequence;
        p.width = chunk.width;
        p.height = chunk.height;
        p.packed.clear();
        p.packed.reserve(size);
    } else if (!p.active || p.sequence != chunk.sequence || p.width != chunk.width || p.height != chunk.height ||
               chunk.offset != p.packed.size()) {
        // Once a piece is missing, the rest of that picture is refused too, until a chunk with
        // offset 0 arrives.
        p.active = false;
        p.packed.clear();
        return false;
    }
    if (!p.active || chunk.bytes.size() > size - p.packed.size()) {
        p.active = false;
        p.packed.clear();
        return false;
    }
    p.packed += chunk.bytes;
    if (p.packed.size() < size)
        return false;
    p.active = false;
    if (out) {
        out->uid = chunk.uid;
        out->picture = chunk.picture;
        out->width = p.width;
        out->height = p.height;
        out->packed = std::move(p.packed);
    }
    p.packed = std::string();
    return true;
}

} // namespace OrvixSdk
