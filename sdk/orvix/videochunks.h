#pragma once

// Pictures crossing a room service. A picture is packed as its three I420
// planes without padding (Y width x height, U and V half size rounded up)
// and sent as numbered pieces, each well under a message's limit, that the
// other end puts together again.

#include "sdk/orvix/roomframe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OrvixSdk {

// Bytes of a packed picture; 0 when the size cannot cross a service (not
// positive, odd, or above kMaxVideoWidth x kMaxVideoHeight; for the shared
// screen, picture 1, above kMaxScreenWidth x kMaxScreenHeight).
size_t packedPictureSize(int width, int height, unsigned char picture = PICTURE_CAMERA);

// The frame's planes packed; empty when the frame is incomplete or its size
// cannot cross a service.
std::string packPicture(const VideoFrame& frame);

// A frame owning copies of the packed planes; false when `packed` does not
// hold exactly one picture of that size.
bool unpackPicture(const std::string& packed, int width, int height, VideoFrame* out,
                   unsigned char picture = PICTURE_CAMERA);

struct VideoChunk {
    uint32_t uid = 0;      // the publisher; only towards a member
    uint8_t picture = 0;
    uint32_t sequence = 0; // the picture's number, per publisher and picture
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t offset = 0;   // where the bytes belong in the packed picture
    std::string bytes;
};

// The frames of one packed picture, in order.
std::vector<std::string> encodeVideoChunks(RoomFrameDirection direction, uint32_t uid, uint8_t picture,
                                           uint32_t sequence, int width, int height, const std::string& packed);
bool decodeVideoChunk(RoomFrameDirection direction, const RoomFrame& frame, VideoChunk* out);

// Puts the pieces of pictures together, one picture at a time per
// (publisher, picture). A piece out of order or of another size drops the
// picture under way; a piece of a newer picture starts over with it.
class VideoAssembler {
public:
    struct Picture {
        uint32_t uid = 0;
        uint8_t picture = 0;
        int width = 0;
        int height = 0;
        std::string packed;
    };

    // True when `chunk` completed a picture, which is moved into `out`.
    // False for a piece that does not fit (size, offset) as well.
    bool add(VideoChunk chunk, Picture* out);

private:
    struct Pending {
        uint32_t sequence = 0;
        int width = 0;
        int height = 0;
        std::string packed;
        bool active = false;
    };
    std::vector<std::pair<uint64_t, Pending>> m_pending;
};

} // namespace OrvixSdk
