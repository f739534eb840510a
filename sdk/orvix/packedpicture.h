#pragma once

// A picture packed as its three I420 planes without padding (Y width x height,
// U and V half size), the form the library's picture sources, the
// media engine and the in-process room hand pictures over in.

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/sentpicture.h"

#include <cstddef>
#include <string>

namespace OrvixSdk {

// Largest pictures the library sends (I420): camera pictures, and shared screens.
constexpr int kMaxVideoWidth = sentPicture(PICTURE_CAMERA).maxWidth;
constexpr int kMaxVideoHeight = sentPicture(PICTURE_CAMERA).maxHeight;
constexpr int kMaxScreenWidth = sentPicture(PICTURE_SCREEN).maxWidth;
constexpr int kMaxScreenHeight = sentPicture(PICTURE_SCREEN).maxHeight;

// Bytes of a packed picture; 0 when the size is not one the library sends (not
// positive, odd, or above kMaxVideoWidth x kMaxVideoHeight; for the shared
// screen, picture 1, above kMaxScreenWidth x kMaxScreenHeight).
size_t packedPictureSize(int width, int height, unsigned char picture = PICTURE_CAMERA);

// The frame's planes packed; empty when the frame is incomplete or its size
// is not one the library sends.
std::string packPicture(const VideoFrame& frame);

// A frame owning copies of the packed planes; false when `packed` does not
// hold exactly one picture of that size.
bool unpackPicture(const std::string& packed, int width, int height, VideoFrame* out,
                   unsigned char picture = PICTURE_CAMERA);

} // namespace OrvixSdk
