#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// One pass of a box blur along one axis: the centre and shiftSize taps on either side, equally
// weighted. The tap count is built into the shaders (box_blur_vertex_shader and friends).
class BeautyFilterGuassBlur : public OpenglFilter {
public:
    BeautyFilterGuassBlur(int width, int height, const char* vertexShader, const char* fragmentShader,
                          bool vertical, float scale);
    void setUniforms(unsigned inputTexture) override;

private:
    bool m_vertical;
    float m_scale;
};

// Shader sources of the box blur with shiftSize taps on each side (the library uses 5 and 2).
const char* box_blur_vertex_shader(int shiftSize);
const char* box_blur_fragment_shader(int shiftSize);

} // namespace FaceBeauty
