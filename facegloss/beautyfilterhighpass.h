#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// Squared difference between the input and its blur, strongly amplified: bright where the
// picture has detail.
class BeautyFilterHighpass : public OpenglFilter {
public:
    BeautyFilterHighpass(int width, int height);
    void setBlurTexture(unsigned texture) { m_blurTexture = texture; }
    void setIntensity(float intensity) { m_intensity = intensity; }
    void setUniforms(unsigned inputTexture) override;

private:
    unsigned m_blurTexture = 0;
    float m_intensity = 0.0f;
};

} // namespace FaceBeauty
