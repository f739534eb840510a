/*
 * Gives OpenglFilter a conversion shader and binds the image to convert on unit 0.
 */
#include "transfilterrgbtoyuv.h"

namespace FaceBeauty {

namespace {

// White (1, 1, 1) gives Y = 0.859 + 16/255, about 0.922 or byte 235, while the U and V weights
// each add up to zero, so both stay at 0.5, the neutral value.
const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 FragColor;
uniform sampler2D inputTexture;
// Columns: the R, G and B weights of Y, U and V.
const mat3 rgbToYuv = mat3(0.257, -0.148, 0.439,
                           0.504, -0.291, -0.368,
                           0.098, 0.439, -0.071);
const vec3 yuvOffset = vec3(16.0 / 255.0, 0.5, 0.5);
void main()
{
    vec3 rgb = texture(inputTexture, textureCoordinate).rgb;
    FragColor = vec4(rgbToYuv * rgb + yuvOffset, 1.0);
}
)";

} // namespace

TransFilterRGBToYUV::TransFilterRGBToYUV(int width, int height)
    : OpenglFilter(width, height, kVertexShader, kFragmentShader)
{
}

void TransFilterRGBToYUV::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
}

} // namespace FaceBeauty
