#include "sdk/orvix/packedpicture.h"

namespace OrvixSdk {

size_t packedPictureSize(int width, int height, unsigned char picture)
{
    const bool screen = picture == PICTURE_SCREEN;
    const int maxWidth = screen ? kMaxScreenWidth : kMaxVideoWidth;
    const int maxHeight = screen ? kMaxScreenHeight : kMaxVideoHeight;
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || width > maxWidth || height > maxHeight)
        return 0;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    return w * h + 2 * (w / 2) * (h / 2);
}

std::string packPicture(const VideoFrame& f)
{
    const size_t size = packedPictureSize(f.width, f.height);
    if (!size || !f.y_plane || !f.u_plane || !f.v_plane || f.y_stride < f.width || f.u_stride < f.width / 2 ||
        f.v_stride < f.width / 2)
        return std::string();
    std::string out;
    out.reserve(size);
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

} // namespace OrvixSdk
