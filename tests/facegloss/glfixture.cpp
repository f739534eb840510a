/*
 * Gives the tests an OpenGL context and moves pictures between memory and textures. The
 * constructor redirects the library's log before it creates the window, and the destructor closes
 * that window. Uploading and reading are static and work on whichever context is current, so a
 * fixture has to be alive while they run. Reading first asks the texture for its size, which also
 * binds it for the transfer.
 */
#include "glfixture.h"

#include "facegloss.h"
#include "faceglosslog.h"
#include "glcontext.h"
#include "glfunctions.h"
#include "gltexture.h"
#include "logcapture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace VX::Test {

using namespace FaceBeauty;

namespace {

void toLogCapture(LogLevel level, const char* text)
{
    LogCapture::sink(int(level), text);
}

bool textureSize(unsigned texture, int* width, int* height)
{
    // Leaves the texture bound on unit 0. read and readRgba depend on that, as their GetTexImage
    // calls name no texture.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
    return gl.GetError() == GL_NO_ERROR;
}

} // namespace

void captureFaceglossLog()
{
    LogCapture::clear();
    set_log_callback(toLogCapture);
}

FaceglossGl::FaceglossGl()
{
    // Comes before the window, so messages from creating it are captured too.
    captureFaceglossLog();
    m_window = create_gl_window(64, 64);
}

FaceglossGl::~FaceglossGl()
{
    destroy_gl_window(m_window);
}

unsigned FaceglossGl::upload(const RgbPicture& picture)
{
    const unsigned texture = create_texture(0, picture.width, picture.height, GL_RGB);
    // Writes into the texture bound at this moment, so it has to follow create_texture directly.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_BYTE,
                     picture.bytes.data());
    return texture;
}

unsigned FaceglossGl::uploadPlane(const std::vector<uint8_t>& plane, int width, int height)
{
    const unsigned texture = create_texture(0, width, height, GL_RED);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, plane.data());
    return texture;
}

RgbPicture FaceglossGl::read(unsigned texture, int width, int height)
{
    int w = 0, h = 0;
    // A wrong size gives an empty picture, because reading it anyway could write past the buffer
    // sized for the expected dimensions.
    if (!textureSize(texture, &w, &h) || w != width || h != height)
        return {};
    RgbPicture picture(width, height);
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, picture.bytes.data());
    return picture;
}

std::vector<uint8_t> FaceglossGl::readRgba(unsigned texture, int* width, int* height)
{
    std::vector<uint8_t> bytes;
    if (!textureSize(texture, width, height))
        return bytes;
    // Widens to size_t before multiplying, so the byte count is not computed in int.
    bytes.resize(size_t(*width) * *height * 4);
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

void FaceglossGl::remove(unsigned texture)
{
    gl.DeleteTextures(1, &texture);
}

} // namespace VX::Test
