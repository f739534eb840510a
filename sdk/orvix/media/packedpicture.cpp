/*
 * Turns a sample's I420 picture into either a view of GStreamer's own memory or a tightly packed
 * copy. Both ways go through one mapping step, and a refusal there leaves the caller's picture
 * untouched. They differ in who ends the mapping: the lent view passes it to a shared holder, the
 * copy ends it before returning.
 */
#include "sdk/orvix/media/packedpicture.h"

#include <gst/video/video.h>

namespace OrvixSdk::Media {

namespace {

// A sample's picture mapped for reading, until it goes.
struct MappedSample {
    GstSample* sample = nullptr;
    GstVideoFrame frame;
    ~MappedSample()
    {
        gst_video_frame_unmap(&frame);
        gst_sample_unref(sample);
    }
};

// The sample's I420 picture mapped for reading; false for any other layout, whose planes are
// others (reading three I420 planes from it would run off its end), or when it does not map.
bool mapI420(GstSample* sample, GstVideoInfo* info, GstVideoFrame* frame)
{
    // Mapping comes last, so a false return leaves nothing to unmap.
    return gst_video_info_from_caps(info, gst_sample_get_caps(sample))
        && GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_I420
        && gst_video_frame_map(frame, info, gst_sample_get_buffer(sample), GST_MAP_READ);
}

} // namespace

bool sharePicture(GstSample* sample, SharedPicture* picture)
{
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!mapI420(sample, &info, &frame))
        return false;
    // Made only once the frame is mapped, since its destructor unmaps without asking. It takes
    // over the one mapping, so the local frame must not be unmapped as well.
    auto mapped = std::make_shared<MappedSample>();
    mapped->sample = gst_sample_ref(sample);
    mapped->frame = frame;
    picture->width = GST_VIDEO_INFO_WIDTH(&info);
    picture->height = GST_VIDEO_INFO_HEIGHT(&info);
    for (guint plane = 0; plane < 3; ++plane) {
        picture->planes[plane] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, plane));
        picture->strides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, plane);
    }
    picture->hold = std::move(mapped);
    return true;
}

bool packPicture(GstSample* sample, PackedPicture* picture)
{
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!mapI420(sample, &info, &frame))
        return false;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    picture->width = width;
    picture->height = height;
    picture->bytes.clear();
    picture->bytes.reserve(size_t(width) * height * 3 / 2);
    for (guint plane = 0; plane < 3; ++plane) {
        // Chroma halves round up: a 5x3 picture has 3x2 chroma planes, 15 + 6 + 6 = 27 bytes in
        // all. The reserve above counts 22 there, and the vector grows.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        const int bytes = plane == 0 ? width : (width + 1) / 2;
        const auto* row0 = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int row = 0; row < rows; ++row) {
            // The stride may exceed the row's bytes; the padding is left behind.
            const uint8_t* from = row0 + size_t(row) * stride;
            picture->bytes.insert(picture->bytes.end(), from, from + bytes);
        }
    }
    gst_video_frame_unmap(&frame);
    return true;
}

} // namespace OrvixSdk::Media
