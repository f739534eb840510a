/*
 * Runs four passes in a fixed order: blur the input, build the high-pass from input and blur, blur
 * that high-pass, then blend. Each pass needs textures made by earlier ones, and one unusable pass
 * makes the whole filter return its input.
 */
#include "beautyfilterbuffing.h"

namespace FaceBeauty {

BeautyFilterBuffing::BeautyFilterBuffing(int width, int height)
    : m_firstBlur(width, height, box_blur_vertex_shader(5), box_blur_fragment_shader(5))
    , m_highPass(width, height)
    , m_secondBlur(width, height, box_blur_vertex_shader(2), box_blur_fragment_shader(2))
    , m_adjust(width, height)
{
    m_usable = m_firstBlur.isUsable() && m_highPass.isUsable() && m_secondBlur.isUsable() && m_adjust.isUsable();
    m_enabled = m_usable;
}

void BeautyFilterBuffing::resize(int width, int height)
{
    m_firstBlur.resize(width, height);
    m_highPass.resize(width, height);
    m_secondBlur.resize(width, height);
    m_adjust.resize(width, height);
}

void BeautyFilterBuffing::setUniforms(unsigned)
{
}

unsigned BeautyFilterBuffing::draw(unsigned inputTexture, int width, int height)
{
    if (!m_usable || !m_enabled)
        return inputTexture;
    const unsigned blur = m_firstBlur.draw(inputTexture, width, height);
    m_highPass.setBlurTexture(blur);
    // At zero the high-pass filter sets no intensity uniform.
    m_highPass.setIntensity(0.0f);
    const unsigned highPass = m_secondBlur.draw(m_highPass.draw(inputTexture, width, height), width, height);
    // The first blur is used a second time here, as the smooth picture that gets mixed in.
    m_adjust.setTextures(blur, highPass);
    m_adjust.setIntensity(m_strength);
    return m_adjust.draw(inputTexture, width, height);
}

} // namespace FaceBeauty
