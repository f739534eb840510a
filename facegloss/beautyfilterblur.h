/*
 * Holds both single-axis passes by value and passes resize and draw on to them.
 */
#pragma once

#include "beautyfilterguassblur.h"

namespace FaceBeauty {

// Box blur in two passes: vertical, then horizontal.
class BeautyFilterBlur : public OpenglFilter {
public:
    BeautyFilterBlur(int width, int height, const char* vertexShader, const char* fragmentShader);
    void resize(int width, int height) override;
    void setUniforms(unsigned inputTexture) override;
    unsigned draw(unsigned inputTexture, int width, int height) override;

private:
    // Its output texture is the input of m_second, so it must draw first.
    BeautyFilterGuassBlur m_first;
    BeautyFilterGuassBlur m_second;
};

} // namespace FaceBeauty
