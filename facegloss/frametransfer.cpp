/*
 * Copies pixel rows between the caller's memory and textures. Uploads cope with padded rows,
 * read_back fetches tight RGB rows, and the two writers spread those over the caller's strides
 * without touching GL. The GL functions expect a current context with pack and unpack alignment 1,
 * as create_gl_window sets it.
 */
#include "frametransfer.h"

#include "glfunctions.h"

#include <cstring>

namespace FaceBeauty {

void upload_plane(unsigned texture, int unit, const unsigned char* data, int width, int height, int stride,
                  GLenum format, int bytesPerPixel, std::vector<unsigned char>& staging)
{
    const size_t row = size_t(width) * bytesPerPixel;
    int rowLength = 0;
    if (size_t(stride) != row) {
        // GL counts the row length in pixels: with 3 bytes each and a width of 100, a stride of
        // 312 becomes 104, while 302 has to be repacked into 300-byte rows.
        if (stride % bytesPerPixel == 0) {
            rowLength = stride / bytesPerPixel;
        } else {
            for (int y = 0; y < height; ++y)
                std::memcpy(staging.data() + y * row, data + size_t(y) * stride, row);
            data = staging.data();
        }
    }
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, data);
    // Back to 0, meaning rows as wide as the image, or later uploads would step by this plane's
    // stride.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

bool read_back(unsigned texture, int width, int height, std::vector<unsigned char>& buffer)
{
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    GLint textureWidth = 0, textureHeight = 0;
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &textureHeight);
    // glGetTexImage takes no buffer size and writes the whole level, so both sizes must be checked
    // before it runs.
    if (textureWidth != width || textureHeight != height || buffer.size() < size_t(width) * height * 3)
        return false;
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, buffer.data());
    return gl.GetError() == GL_NO_ERROR;
}

void write_yuv(const unsigned char* rgb, int width, int height, unsigned char** planes, const int strides[3])
{
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = rgb + size_t(y) * width * 3;
        unsigned char* luma = planes[0] + size_t(y) * strides[0];
        for (int x = 0; x < width; ++x)
            luma[x] = row[x * 3];
    }
    // A height of 5 gives three chroma rows, taken from rows 0, 2 and 4, so the last one stays
    // inside the picture.
    for (int cy = 0; cy < (height + 1) / 2; ++cy) {
        const unsigned char* row = rgb + size_t(2 * cy) * width * 3;
        unsigned char* u = planes[1] + size_t(cy) * strides[1];
        unsigned char* v = planes[2] + size_t(cy) * strides[2];
        for (int cx = 0; cx < (width + 1) / 2; ++cx) {
            u[cx] = row[cx * 6 + 1];
            v[cx] = row[cx * 6 + 2];
        }
    }
}

void write_packed(const unsigned char* rgb, int width, int height, unsigned char* plane, int stride)
{
    const size_t row = size_t(width) * 3;
    // Copies only the pixels; padding bytes in the caller's rows keep their content.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + size_t(y) * stride, rgb + y * row, row);
}

} // namespace FaceBeauty
