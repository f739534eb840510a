#pragma once

// The room's beautifying: packed I420 pictures through the facegloss filters (skin grade,
// smoothing, sharpening at their usual strengths), in the library's hidden OpenGL window.

#include "sdk/orvix/mediaengine.h"

#include <memory>

namespace FaceBeauty {
class Facegloss;
}

namespace OrvixSdk::Media {

class PictureBeautifier : public IPictureBeautifier {
public:
    PictureBeautifier();
    ~PictureBeautifier() override;

    // False, with facegloss's own reason, when no OpenGL context opens.
    bool open(int width, int height, std::string* error);
    bool apply(int width, int height, uint8_t* i420) override;

private:
    std::unique_ptr<FaceBeauty::Facegloss> m_filters;
};

} // namespace OrvixSdk::Media
