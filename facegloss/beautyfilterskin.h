#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// Brightening colour grade: input levels, a tone curve and a colour lookup, mixed in by alpha.
class BeautyFilterSkin : public OpenglFilter {
public:
    BeautyFilterSkin(int width, int height);
    ~BeautyFilterSkin() override;
    void setAlpha(float alpha) { m_alpha = alpha; }
    void setUniforms(unsigned inputTexture) override;

    unsigned grayTexture() const { return m_grayTexture; }
    unsigned lookupTexture() const { return m_lookupTexture; }

    // Replaces the embedded pictures for filters created afterwards (null restores them).
    static void setImages(const char* grayCurve, const char* colourLookup);

private:
    unsigned m_grayTexture = 0;
    unsigned m_lookupTexture = 0;
    float m_alpha = 0.6f;
};

} // namespace FaceBeauty
