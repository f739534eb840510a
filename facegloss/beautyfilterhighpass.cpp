#include "beautyfilterhighpass.h"

#include <cmath>

namespace FaceBeauty {

namespace {

const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 FragColor;
uniform sampler2D inputTexture;
uniform sampler2D blurTexture;
const float intensity = 24.0;
void main()
{
    vec4 d = texture(inputTexture, textureCoordinate) - texture(blurTexture, textureCoordinate);
    FragColor = vec4(clamp(2.0 * d.rgb * d.rgb * intensity, 0.0, 1.0), 1.0);
}
)";

} // namespace

BeautyFilterHighpass::BeautyFilterHighpass(int width, int height)
    : OpenglFilter(width, height, kVertexShader, kFragmentShader)
{
}

void BeautyFilterHighpass::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
    bindTexture("blurTexture", m_blurTexture, 1);
    // The shader's intensity is a constant; a uniform of that name would take this value.
    if (std::fabs(m_intensity) >= 0.00001f)
        setFloat("intensity", m_intensity);
}

} // namespace FaceBeauty
