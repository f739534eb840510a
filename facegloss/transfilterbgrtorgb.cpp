/*
 * Supplies a fragment shader and its one sampler to OpenglFilter, which does the compiling and
 * drawing.
 */
#include "transfilterbgrtorgb.h"

namespace FaceBeauty {

namespace {

// A texel of (0.1, 0.2, 0.3) comes out as (0.3, 0.2, 0.1).
const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 FragColor;
uniform sampler2D inputTexture;
void main()
{
    FragColor = vec4(texture(inputTexture, textureCoordinate).bgr, 1.0);
}
)";

} // namespace

TransFilterBGRToRGB::TransFilterBGRToRGB(int width, int height)
    : OpenglFilter(width, height, kVertexShader, kFragmentShader)
{
}

void TransFilterBGRToRGB::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
}

} // namespace FaceBeauty
