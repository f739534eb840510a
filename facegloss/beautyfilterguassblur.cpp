/*
 * Generates box blur shaders for a given number of taps and runs them along one axis. blurSource
 * puts the version line and the SHIFT_SIZE define in front of a shared body, and setUniforms picks
 * the axis by setting the other offset to zero. Both shaders of a program need the same shiftSize,
 * since it sizes the array passed between them.
 */
#include "beautyfilterguassblur.h"

#include <map>
#include <mutex>
#include <string>

namespace FaceBeauty {

namespace {

// Has no version line of its own, because that must come before the define. Each vec4 packs two
// positions: xy lies i + 1 steps before the centre, zw as many after it.
const char kVertexBody[] = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTextureCoord;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec2 textureCoordinate;
out vec4 blurShiftCoordinates[SHIFT_SIZE];
void main()
{
    gl_Position = vec4(aPosition, 0.0, 1.0);
    textureCoordinate = aTextureCoord.xy;
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    for (int i = 0; i < SHIFT_SIZE; ++i) {
        vec2 offset = float(i + 1) * step;
        blurShiftCoordinates[i] = vec4(aTextureCoord.xy - offset, aTextureCoord.xy + offset);
    }
}
)";

// Divides by the number of reads, 2 * 5 + 1 = 11 for a SHIFT_SIZE of 5, so brightness is kept.
// Alpha is the centre's and is not blurred.
const char kFragmentBody[] = R"(
in vec2 textureCoordinate;
in vec4 blurShiftCoordinates[SHIFT_SIZE];
out vec4 FragColor;
uniform sampler2D inputTexture;
void main()
{
    vec4 centre = texture(inputTexture, textureCoordinate);
    vec3 sum = centre.rgb;
    for (int i = 0; i < SHIFT_SIZE; ++i) {
        sum += texture(inputTexture, blurShiftCoordinates[i].xy).rgb;
        sum += texture(inputTexture, blurShiftCoordinates[i].zw).rgb;
    }
    FragColor = vec4(sum / float(2 * SHIFT_SIZE + 1), centre.a);
}
)";

// The sources live as long as the process; each variant is built once.
const char* blurSource(int shiftSize, bool vertex)
{
    static std::mutex lock;
    static std::map<std::pair<int, bool>, std::string> sources;
    std::lock_guard<std::mutex> guard(lock);
    // A new key yields an empty string, which is filled once. Map entries do not move on later
    // insertions, so pointers handed out earlier stay valid.
    std::string& source = sources[{shiftSize, vertex}];
    if (source.empty())
        source = "#version 330 core\n#define SHIFT_SIZE " + std::to_string(shiftSize) + "\n"
                 + (vertex ? kVertexBody : kFragmentBody);
    return source.c_str();
}

} // namespace

const char* box_blur_vertex_shader(int shiftSize)
{
    return blurSource(shiftSize, true);
}

const char* box_blur_fragment_shader(int shiftSize)
{
    return blurSource(shiftSize, false);
}

BeautyFilterGuassBlur::BeautyFilterGuassBlur(int width, int height, const char* vertexShader,
                                             const char* fragmentShader, bool vertical, float scale)
    : OpenglFilter(width, height, vertexShader, fragmentShader)
    , m_vertical(vertical)
    , m_scale(scale)
{
}

void BeautyFilterGuassBlur::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
    // One step is scale texels in texture coordinates: 1 / 1280 for scale 1 and a width of 1280.
    setFloat("texelWidthOffset", m_vertical ? 0.0f : m_scale / float(m_width));
    setFloat("texelHeightOffset", m_vertical ? m_scale / float(m_height) : 0.0f);
}

} // namespace FaceBeauty
