#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// Three 8-bit planes (Y on the draw's input, U and V at half size) to RGB, limited-range BT.601.
class TransFilterYUVToRGB : public OpenglFilter {
public:
    TransFilterYUVToRGB(int width, int height);
    void setTextures(unsigned y, unsigned u, unsigned v);
    void setUniforms(unsigned inputTexture) override;

private:
    unsigned m_textureY = 0;
    unsigned m_textureU = 0;
    unsigned m_textureV = 0;
};

} // namespace FaceBeauty
