#pragma once

// Moving frames between the caller's planes and textures: uploads at the caller's strides,
// the read-back of a result and its write-back into the planes.

#include <GL/glcorearb.h>

#include <vector>

namespace FaceBeauty {

// Uploads rows of bytesPerPixel * width bytes that lie stride bytes apart into texture on unit.
// A stride that is not a whole number of pixels is repacked into staging first (staging holds at
// least width * height * bytesPerPixel bytes).
void upload_plane(unsigned texture, int unit, const unsigned char* data, int width, int height, int stride,
                  GLenum format, int bytesPerPixel, std::vector<unsigned char>& staging);

// Reads a width x height RGB texture into buffer; false on a GL error or a texture of another size.
bool read_back(unsigned texture, int width, int height, std::vector<unsigned char>& buffer);

// Writes tight RGB-ordered Y, U, V bytes into the three planes at their strides: Y from every
// pixel, U and V both from the top-left pixel of each 2x2 block (odd edges included).
void write_yuv(const unsigned char* rgb, int width, int height, unsigned char** planes, const int strides[3]);

// Writes tight RGB rows into one plane at its stride.
void write_packed(const unsigned char* rgb, int width, int height, unsigned char* plane, int stride);

} // namespace FaceBeauty
