#pragma once

#include "beautyfilteradjust.h"
#include "beautyfilterblur.h"
#include "beautyfilterhighpass.h"

namespace FaceBeauty {

// Skin smoothing: an 11-tap blur mixed into the input where a 5-tap blurred high-pass is weak.
class BeautyFilterBuffing : public OpenglFilter {
public:
    BeautyFilterBuffing(int width, int height);
    void setStrength(float strength) { m_strength = strength; }
    void resize(int width, int height) override;
    void setUniforms(unsigned inputTexture) override;
    unsigned draw(unsigned inputTexture, int width, int height) override;

private:
    BeautyFilterBlur m_firstBlur;
    BeautyFilterHighpass m_highPass;
    BeautyFilterBlur m_secondBlur;
    BeautyFilterAdjust m_adjust;
    float m_strength = 0.6f;
};

} // namespace FaceBeauty
