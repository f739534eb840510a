/*
 * Sharpens by weighting up each pixel and subtracting its four direct neighbours. The vertex
 * shader prepares the neighbour positions and the two weights, the fragment shader does the sum,
 * and setUniforms supplies the texel size and the strength.
 */
#include "beautyfiltersharpen.h"

#include <algorithm>

namespace FaceBeauty {

namespace {

const char kSharpenVertexShader[] = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTextureCoord;
uniform float imageWidthFactor;
uniform float imageHeightFactor;
uniform float sharpness;
out vec2 textureCoordinate;
out vec2 leftCoordinate;
out vec2 rightCoordinate;
out vec2 topCoordinate;
out vec2 bottomCoordinate;
out float centreFactor;
out float edgeFactor;
void main()
{
    gl_Position = vec4(aPosition, 0.0, 1.0);
    textureCoordinate = aTextureCoord.xy;
    leftCoordinate = textureCoordinate - vec2(imageWidthFactor, 0.0);
    rightCoordinate = textureCoordinate + vec2(imageWidthFactor, 0.0);
    topCoordinate = textureCoordinate + vec2(0.0, imageHeightFactor);
    bottomCoordinate = textureCoordinate - vec2(0.0, imageHeightFactor);
    centreFactor = 1.0 + 4.0 * sharpness;
    edgeFactor = sharpness;
}
)";

// With sharpness 0.5, a centre of 0.6 among neighbours of 0.5 becomes 1.8 - 1.0 = 0.8, so the
// difference grows from 0.1 to 0.3.
const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
in vec2 leftCoordinate;
in vec2 rightCoordinate;
in vec2 topCoordinate;
in vec2 bottomCoordinate;
in float centreFactor;
in float edgeFactor;
out vec4 FragColor;
uniform sampler2D inputTexture;
void main()
{
    vec3 centre = texture(inputTexture, textureCoordinate).rgb;
    vec3 neighbours = texture(inputTexture, leftCoordinate).rgb + texture(inputTexture, rightCoordinate).rgb
                      + texture(inputTexture, topCoordinate).rgb;
    vec4 bottom = texture(inputTexture, bottomCoordinate);
    neighbours += bottom.rgb;
    FragColor = vec4(centre * centreFactor - neighbours * edgeFactor, bottom.a);
}
)";

} // namespace

BeautyFilterSharpen::BeautyFilterSharpen(int width, int height)
    : OpenglFilter(width, height, kSharpenVertexShader, kFragmentShader)
{
}

void BeautyFilterSharpen::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
    // One texel in texture coordinates, so that the neighbours are the adjacent pixels.
    setFloat("imageWidthFactor", 1.0f / float(m_width));
    setFloat("imageHeightFactor", 1.0f / float(m_height));
    // Limits the centre weight to at most 17. Zero leaves the colours unchanged, and slightly
    // negative values mix the neighbours in.
    setFloat("sharpness", std::clamp(m_sharpness, -4.0f, 4.0f));
}

} // namespace FaceBeauty
