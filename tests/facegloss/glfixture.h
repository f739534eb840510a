#pragma once

#include "faceglossreference.h"

#include <QString>

struct GLFWwindow;

namespace VX::Test {

// The library's own kind of context (its invisible GLFW window), current on the calling thread
// for the fixture's life, with the library's log going to LogCapture.
class FaceglossGl {
public:
    FaceglossGl();
    ~FaceglossGl();
    FaceglossGl(const FaceglossGl&) = delete;
    FaceglossGl& operator=(const FaceglossGl&) = delete;

    bool isValid() const { return m_window != nullptr; }

    // An RGB texture with the library's texture conventions, holding picture.
    static unsigned upload(const RgbPicture& picture);
    // A one-channel (GL_RED) texture holding a tight plane.
    static unsigned uploadPlane(const std::vector<uint8_t>& plane, int width, int height);
    // The RGB bytes of a texture that must be width x height (an empty picture otherwise).
    static RgbPicture read(unsigned texture, int width, int height);
    // The RGBA bytes of a texture, with its size.
    static std::vector<uint8_t> readRgba(unsigned texture, int* width, int* height);
    static void remove(unsigned texture);

private:
    GLFWwindow* m_window = nullptr;
};

// Hands the library's log lines to LogCapture (and clears it).
void captureFaceglossLog();

} // namespace VX::Test
