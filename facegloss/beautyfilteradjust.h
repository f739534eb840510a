#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// Mixes the blur into the input where the picture is smooth (weak high-pass) and not dark.
class BeautyFilterAdjust : public OpenglFilter {
public:
    BeautyFilterAdjust(int width, int height);
    void setTextures(unsigned blurTexture, unsigned highPassBlurTexture);
    void setIntensity(float intensity) { m_intensity = intensity; }
    void setUniforms(unsigned inputTexture) override;

private:
    unsigned m_blurTexture = 0;
    unsigned m_highPassBlurTexture = 0;
    float m_intensity = 0.5f;
};

} // namespace FaceBeauty
