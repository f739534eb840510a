/*
 * Gives VideoFrame its copy and move behaviour. Copying always builds storage of the frame's own,
 * even from a frame that only points at someone else's planes, while moving hands over the
 * pointers together with any storage behind them. A moved frame that borrowed its planes therefore
 * still borrows them.
 */
#include "sdk/orvix/orvixsdk.h"

#include <cstring>

namespace OrvixSdk {

VideoFrame::VideoFrame(const VideoFrame& other)
{
    copyFrom(other);
}

VideoFrame& VideoFrame::operator=(const VideoFrame& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

VideoFrame::VideoFrame(VideoFrame&& other) noexcept
{
    *this = std::move(other);
}

VideoFrame& VideoFrame::operator=(VideoFrame&& other) noexcept
{
    if (this == &other)
        return *this;
    y_plane = other.y_plane;
    u_plane = other.u_plane;
    v_plane = other.v_plane;
    width = other.width;
    height = other.height;
    y_stride = other.y_stride;
    u_stride = other.u_stride;
    v_stride = other.v_stride;
    // Moving a vector keeps its buffer, so the plane pointers stay valid.
    m_storage = std::move(other.m_storage);
    other.m_storage.clear();
    other.y_plane = other.u_plane = other.v_plane = nullptr;
    return *this;
}

void VideoFrame::copyFrom(const VideoFrame& other)
{
    width = other.width;
    height = other.height;
    y_stride = other.y_stride;
    u_stride = other.u_stride;
    v_stride = other.v_stride;
    const bool complete = other.y_plane && other.u_plane && other.v_plane && other.height > 0 &&
                          other.y_stride > 0 && other.u_stride > 0 && other.v_stride > 0;
    // A frame without all its planes or strides is copied as one without pixels, though its width,
    // height and strides are kept.
    if (!complete) {
        m_storage.clear();
        y_plane = u_plane = v_plane = nullptr;
        return;
    }
    // Odd heights round up: 5 rows of Y go with 3 rows of chroma. The sizes count whole strides,
    // so the source's last row must be readable for its full stride.
    const size_t chromaRows = static_cast<size_t>((other.height + 1) / 2);
    const size_t ySize = static_cast<size_t>(other.height) * static_cast<size_t>(other.y_stride);
    const size_t uSize = chromaRows * static_cast<size_t>(other.u_stride);
    const size_t vSize = chromaRows * static_cast<size_t>(other.v_stride);
    // The new buffer is filled before m_storage is replaced, because the other frame's planes may
    // point into this frame's old storage.
    std::vector<unsigned char> storage(ySize + uSize + vSize);
    std::memcpy(storage.data(), other.y_plane, ySize);
    std::memcpy(storage.data() + ySize, other.u_plane, uSize);
    std::memcpy(storage.data() + ySize + uSize, other.v_plane, vSize);
    m_storage = std::move(storage);
    y_plane = m_storage.data();
    u_plane = m_storage.data() + ySize;
    v_plane = m_storage.data() + ySize + uSize;
}

} // namespace OrvixSdk
