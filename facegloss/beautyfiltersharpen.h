#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// Unsharp 4-neighbour sharpening; the sharpness is clamped to -4 ... 4 when drawn.
class BeautyFilterSharpen : public OpenglFilter {
public:
    BeautyFilterSharpen(int width, int height);
    void setSharpness(float sharpness) { m_sharpness = sharpness; }
    void setUniforms(unsigned inputTexture) override;

private:
    float m_sharpness = 0.2f;
};

} // namespace FaceBeauty
