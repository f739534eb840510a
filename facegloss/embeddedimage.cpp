/*
 * Turns base64 picture text into a GL texture: decode_base64 restores the file's bytes, stb_image
 * unpacks them and load_texture uploads the pixels and builds the mipmaps. It needs a current GL
 * context and changes the binding of texture unit 0.
 */
#include "embeddedimage.h"

#include "faceglosslog.h"
#include "glfunctions.h"
#include "gltexture.h"

#include <stb_image.h>

#include <climits>

namespace FaceBeauty {

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::vector<unsigned char> decode_base64(const char* text)
{
    std::vector<unsigned char> out;
    if (!text)
        return out;
    unsigned bits = 0;
    int bitCount = 0;
    int place = 0; // place of the next character in its group of four
    for (const char* p = text; *p; ++p) {
        // An "=" in the first or second place falls through and is skipped like any other foreign
        // character.
        if (*p == '=' && place >= 2)
            break;
        const int value = base64Value(*p);
        if (value < 0)
            continue;
        place = (place + 1) % 4;
        // At most 12 bits are pending at a time, so the mask drops only bits already written. "TW"
        // gives 19 and 22, and the first byte out is 77.
        bits = (bits << 6 | unsigned(value)) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<unsigned char>(bits >> bitCount));
        }
    }
    return out;
}

bool load_texture(const char* base64, unsigned& texture)
{
    gl.GenTextures(1, &texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    set_texture_parameters();
    const std::vector<unsigned char> bytes = decode_base64(base64);
    int width = 0, height = 0, channels = 0;
    // stb_image takes the length as an int, so larger data is refused before the cast.
    unsigned char* pixels = bytes.empty() || bytes.size() > size_t(INT_MAX)
        ? nullptr
        : stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 0);
    if (!pixels) {
        write_log(Error, "load_texture error!, %u, %s", texture, base64 ? base64 : "");
        return false;
    }
    // Two channels travel as GL_RG: as GL_RGB they would be read past the decoded pixels.
    const GLenum format = channels == 1 ? GL_RED : channels == 2 ? GL_RG : channels == 4 ? GL_RGBA : GL_RGB;
    // Rows are tight, which relies on the unpack alignment of 1 set by create_gl_window: at GL's
    // default of 4, a 15-byte row would be read as 16.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    gl.GenerateMipmap(GL_TEXTURE_2D);
    stbi_image_free(pixels);
    return gl.GetError() == GL_NO_ERROR;
}

} // namespace FaceBeauty
