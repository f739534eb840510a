#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// Swaps the red and blue channels (so it also turns RGB back into BGR).
class TransFilterBGRToRGB : public OpenglFilter {
public:
    TransFilterBGRToRGB(int width, int height);
    void setUniforms(unsigned inputTexture) override;
};

} // namespace FaceBeauty
