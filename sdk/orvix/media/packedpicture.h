#pragma once

// A GStreamer I420 picture with its planes packed one after the other (Y, then U, then V,
// rows back to back), as the room library hands pictures on, whatever GStreamer's strides.

#include <gst/gst.h>

#include <cstdint>
#include <vector>

namespace OrvixSdk::Media {

struct PackedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};

// The picture of an appsink's sample; false when the sample holds no I420 picture that maps.
bool packPicture(GstSample* sample, PackedPicture* picture);

} // namespace OrvixSdk::Media
