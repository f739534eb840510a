/*
 * Grades the colours of a frame in one shader pass: it stretches the levels, sends each channel
 * through a curve texture, looks the result up in a tiled colour table and blends by alpha. The
 * constructor loads both pictures into textures the object owns and the destructor deletes them,
 * so both need a current GL context.
 */
#include "beautyfilterskin.h"

#include "embeddedimage.h"
#include "faceglossimages.h"
#include "glfunctions.h"

#include <atomic>

namespace FaceBeauty {

namespace {

// With c.b = 0.5 after the curve, blue is 7.5: tile1 is (3, 1), tile2 is (0, 2) and the two are
// mixed half and half. The half-texel inset in inTile keeps linear sampling from bleeding into the
// neighbouring tile.
const char kFragmentShader[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 FragColor;
uniform sampler2D inputTexture;
uniform sampler2D grayTexture;
uniform sampler2D lookupTexture;
uniform float levelRangeInv;
uniform float levelBlack;
uniform float alpha;
void main()
{
    vec3 c = texture(inputTexture, textureCoordinate).rgb;
    c = clamp((c - vec3(levelBlack)) * levelRangeInv, 0.0, 1.0);
    c.r = texture(grayTexture, vec2(c.r, 0.5)).r;
    c.g = texture(grayTexture, vec2(c.g, 0.5)).g;
    c.b = texture(grayTexture, vec2(c.b, 0.5)).b;
    // 16 blue levels as 4x4 tiles; red across and green down inside a tile.
    float blue = c.b * 15.0;
    vec2 tile1;
    tile1.y = floor(blue / 4.0);
    tile1.x = floor(blue) - 4.0 * tile1.y;
    vec2 tile2;
    tile2.y = floor(ceil(blue) / 4.0);
    tile2.x = ceil(blue) - 4.0 * tile2.y;
    vec2 inTile = vec2(0.5 / 64.0) + (0.25 - 1.0 / 64.0) * c.rg;
    vec3 graded = mix(texture(lookupTexture, tile1 * 0.25 + inTile).rgb,
                      texture(lookupTexture, tile2 * 0.25 + inTile).rgb, fract(blue));
    FragColor = vec4(mix(c, graded, alpha), 1.0);
}
)";

// Null selects the embedded picture. Only the pointers are kept, so the texts must outlive every
// later construction.
std::atomic<const char*> g_grayCurve{nullptr};
std::atomic<const char*> g_colourLookup{nullptr};

} // namespace

BeautyFilterSkin::BeautyFilterSkin(int width, int height)
    : OpenglFilter(width, height, kVertexShader, kFragmentShader)
{
    const char* grayCurve = g_grayCurve.load();
    const char* colourLookup = g_colourLookup.load();
    // If the curve fails, the lookup is not tried and its texture stays 0, which the destructor
    // skips.
    const bool loaded = load_texture(grayCurve ? grayCurve : kGrayCurveImage, m_grayTexture)
                        && load_texture(colourLookup ? colourLookup : kColourLookupImage, m_lookupTexture);
    m_usable = m_usable && loaded;
    m_enabled = m_usable;
}

BeautyFilterSkin::~BeautyFilterSkin()
{
    if (m_grayTexture)
        gl.DeleteTextures(1, &m_grayTexture);
    if (m_lookupTexture)
        gl.DeleteTextures(1, &m_lookupTexture);
}

void BeautyFilterSkin::setUniforms(unsigned inputTexture)
{
    bindTexture("inputTexture", inputTexture, 0);
    bindTexture("grayTexture", m_grayTexture, 1);
    bindTexture("lookupTexture", m_lookupTexture, 2);
    // These two values map an 8-bit input of 5 to 0 and 250 to 1; the shader clamps what lies
    // outside.
    setFloat("levelRangeInv", 1.040816f);
    setFloat("levelBlack", 0.01960784f);
    setFloat("alpha", m_alpha);
}

void BeautyFilterSkin::setImages(const char* grayCurve, const char* colourLookup)
{
    g_grayCurve.store(grayCurve);
    g_colourLookup.store(colourLookup);
}

} // namespace FaceBeauty
