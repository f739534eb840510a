/*
 * Creates 2D textures with fixed sampling settings; the new texture stays bound so that the caller
 * can go on to attach or fill it.
 */
#include "gltexture.h"

#include "glfunctions.h"

namespace FaceBeauty {

void set_texture_parameters()
{
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter needs mipmaps; without this line a texture that has level 0
    // alone would be incomplete and sample as black.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

unsigned create_texture(int unit, int width, int height, GLenum format)
{
    unsigned texture = 0;
    gl.GenTextures(1, &texture);
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    set_texture_parameters();
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

} // namespace FaceBeauty
