/*
 * Feeds the output texture of one single-axis pass into the other. With 5 taps on each side that
 * takes 11 + 11 reads per pixel instead of 121.
 */
#include "beautyfilterblur.h"

namespace FaceBeauty {

BeautyFilterBlur::BeautyFilterBlur(int width, int height, const char* vertexShader, const char* fragmentShader)
    : m_first(width, height, vertexShader, fragmentShader, true, 1.0f)
    , m_second(width, height, vertexShader, fragmentShader, false, 1.0f)
{
    m_usable = m_first.isUsable() && m_second.isUsable();
    m_enabled = m_usable;
}

void BeautyFilterBlur::resize(int width, int height)
{
    m_first.resize(width, height);
    m_second.resize(width, height);
}

void BeautyFilterBlur::setUniforms(unsigned)
{
}

unsigned BeautyFilterBlur::draw(unsigned inputTexture, int width, int height)
{
    // Handing back the input lets a caller go on with a valid chain when either pass is unusable.
    if (!m_usable || !m_enabled)
        return inputTexture;
    return m_second.draw(m_first.draw(inputTexture, width, height), width, height);
}

} // namespace FaceBeauty
