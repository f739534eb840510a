#pragma once

#include "openglfilter.h"

namespace FaceBeauty {

// RGB to limited-range BT.601 Y, U, V in the red, green and blue channels.
class TransFilterRGBToYUV : public OpenglFilter {
public:
    TransFilterRGBToYUV(int width, int height);
    void setUniforms(unsigned inputTexture) override;
};

} // namespace FaceBeauty
