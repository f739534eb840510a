#pragma once

namespace FaceBeauty {

// One image operation: a linked GLSL program that renders a full-frame quad from an input
// texture into the filter's own RGB output texture. Filters chain by texture ids; all of them
// live while the library's context is current.
class OpenglFilter {
public:
    // Vertex shader shared by the simple filters: position through, texture coordinate out.
    static const char* const kVertexShader;

    OpenglFilter(int width, int height, const char* vertexShader, const char* fragmentShader);
    virtual ~OpenglFilter();
    OpenglFilter(const OpenglFilter&) = delete;
    OpenglFilter& operator=(const OpenglFilter&) = delete;

    virtual void resize(int width, int height);
    // Binds the filter's input textures and sets its uniforms for one draw.
    virtual void setUniforms(unsigned inputTexture) = 0;
    // The texture holding the result; inputTexture itself when the filter did not draw.
    virtual unsigned draw(unsigned inputTexture, int width, int height);

    bool isUsable() const { return m_usable; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    unsigned program() const { return m_program; }
    unsigned outputTexture() const { return m_outputTexture; }
    int width() const { return m_width; }
    int height() const { return m_height; }

protected:
    // Composite filters: no program, framebuffer or quad of their own.
    OpenglFilter();
    // Binds texture to unit and points the sampler uniform name at it (not for texture 0).
    void bindTexture(const char* name, unsigned texture, int unit);
    void setFloat(const char* name, float value);

    bool m_usable = false;
    bool m_enabled = false;
    bool m_ownsFramebuffer = false;
    bool m_ownsQuad = false;
    unsigned m_program = 0;
    unsigned m_vertexArray = 0;
    unsigned m_vertexBuffer = 0;
    unsigned m_indexBuffer = 0;
    unsigned m_framebuffer = 0;
    unsigned m_outputTexture = 0;
    // Second output, made when a draw reads the filter's own output (a request listed twice):
    // the two then take turns, as GL cannot read the texture it draws into.
    unsigned m_spareTexture = 0;
    int m_width = 320;
    int m_height = 240;

private:
    bool buildProgram(const char* vertexShader, const char* fragmentShader);
    bool createFramebuffer();
    bool createQuad();
    bool swapOutput();
};

} // namespace FaceBeauty
