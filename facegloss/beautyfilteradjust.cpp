/*
 * Blends the input with its blur, weighted per pixel by brightness and by a blurred high-pass. The
 * two extra textures and the intensity have to be set before setUniforms passes them on.
 */
#include "beautyfilteradjust.h"

namespace FaceBeauty {

namespace {

// Blue up to 0.2 leaves the pixel unchanged, and from 0.4 it counts fully. With blue 0.3 in both
// pictures, high-pass 0.2 and intensity 0.6, k is 0.5 * 0.5 * 0.6 = 0.15.
const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 FragColor;
uniform sampler2D inputTexture;
uniform sampler2D blurTexture;
uniform sampler2D highPassBlurTexture;
uniform float intensity;
void main()
{
    vec4 src = texture(inputTexture, textureCoordinate);
    vec4 blur = texture(blurTexture, textureCoordinate);
    vec4 hp = texture(highPassBlurTexture, textureCoordinate);
    float value = clamp((min(src.b, blur.b) - 0.2) * 5.0, 0.0, 1.0);
    float m = max(max(hp.r, hp.g), hp.b);
    float k = (1.0 - m / (m + 0.2)) * value * intensity;
    FragColor = vec4(mix(src.rgb, blur.rgb, k), 1.0);
}
)";

} // namespace

BeautyFilterAdjust::BeautyFilterAdjust(int width, int height)
    : OpenglFilter(width, height, kVertexShader, kFragmentShader)
{
}

void BeautyFilterAdjust::setTextures(unsigned blurTexture, unsigned highPassBlurTexture)
{
    m_blurTexture = blurTexture;
    m_highPassBlurTexture = highPassBlurTexture;
}

void BeautyFilterAdjust::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
    bindTexture("blurTexture", m_blurTexture, 1);
    bindTexture("highPassBlurTexture", m_highPassBlurTexture, 2);
    setFloat("intensity", m_intensity);
}

} // namespace FaceBeauty
