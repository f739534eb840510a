/*
 * Joins three single-channel planes into one RGB image: the Y plane arrives as the draw's input,
 * while U and V come from ids that must be set with setTextures before the draw.
 */
#include "transfilteryuvtorgb.h"

namespace FaceBeauty {

namespace {

// Y of 235/255 with both chroma samples at 0.5 gives 1.164 * 219/255, about 1.0, in all three
// channels: white.
const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 FragColor;
uniform sampler2D inputTexture;
uniform sampler2D textureU;
uniform sampler2D textureV;
// Columns: the Y, U and V weights of R, G and B.
const mat3 yuvToRgb = mat3(1.164, 1.164, 1.164,
                           0.0, -0.392, 2.017,
                           1.596, -0.813, 0.0);
void main()
{
    vec3 yuv = vec3(texture(inputTexture, textureCoordinate).r - 16.0 / 255.0,
                    texture(textureU, textureCoordinate).r - 0.5,
                    texture(textureV, textureCoordinate).r - 0.5);
    FragColor = vec4(yuvToRgb * yuv, 1.0);
}
)";

} // namespace

TransFilterYUVToRGB::TransFilterYUVToRGB(int width, int height)
    : OpenglFilter(width, height, kVertexShader, kFragmentShader)
{
}

// The ids are borrowed: the filter does not delete them.
void TransFilterYUVToRGB::setTextures(unsigned y, unsigned u, unsigned v)
{
    m_textureY = y;
    m_textureU = u;
    m_textureV = v;
}

void TransFilterYUVToRGB::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
    bindTexture("textureU", m_textureU, 1);
    bindTexture("textureV", m_textureV, 2);
}

} // namespace FaceBeauty
