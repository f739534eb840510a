#pragma once

#include <GL/glcorearb.h>

namespace FaceBeauty {

// Edge clamping, nearest minifying and linear magnifying filter, on the bound 2D texture.
void set_texture_parameters();

// A new 8-bit texture of the given format on the given unit, bound, without data; 0 when GL
// reported an error.
unsigned create_texture(int unit, int width, int height, GLenum format);

} // namespace FaceBeauty
