#pragma once

// A GStreamer I420 picture with its planes packed one after the other (Y, then U, then V,
// rows back to back), as the room library hands pictures on, whatever GStreamer's strides.

#include "sdk/orvix/mediaengine.h"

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

// The same picture lent, not copied: the sample's buffer stays mapped while the picture's hold
// lives. False when the sample holds no I420 picture that maps.
bool sharePicture(GstSample* sample, SharedPicture* picture);

} // namespace OrvixSdk::Media
