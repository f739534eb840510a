/*
 * Runs one shader program over a whole image and hands back a texture id, so filters can be
 * chained by feeding one draw's result to the next. The constructor builds the program, then the
 * framebuffer with its output texture, then the quad, and marks the filter usable if all succeed.
 * A draw binds these, lets the subclass set its inputs through setUniforms, and renders six
 * indices. The GL error flag is shared state: setup steps and draw read it to decide whether they
 * succeeded.
 */
#include "openglfilter.h"

#include "faceglosslog.h"
#include "glfunctions.h"
#include "gltexture.h"

#include <utility>

namespace FaceBeauty {

// Locations 0 and 1 must match the attribute numbers that createQuad sets up.
const char* const OpenglFilter::kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTextureCoord;
out vec2 textureCoordinate;
void main()
{
    gl_Position = vec4(aPosition, 0.0, 1.0);
    textureCoordinate = aTextureCoord.xy;
}
)";

namespace {

// x, y, u, v per corner; texture row 0 is image row 0.
const float kQuadVertices[16] = {-1.f, -1.f, 0.f, 0.f, 1.f, -1.f, 1.f, 0.f,
                                 -1.f, 1.f,  0.f, 1.f, 1.f, 1.f,  1.f, 1.f};
// Two triangles that share the edge between corners 1 and 2, both counter-clockwise: 0, 1, 2
// covers the lower left half and 2, 1, 3 the upper right.
const unsigned kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Compiles one shader; 0 when it does not compile, with the compiler's message in info.
unsigned compileShader(GLenum type, const char* source, char (&info)[1024])
{
    const unsigned shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint status = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        gl.GetShaderInfoLog(shader, sizeof(info), nullptr, info);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

OpenglFilter::OpenglFilter() = default;

// Ownership is set before anything is built, so the destructor frees whatever a failed setup left
// behind. A filter that fails stays unusable and its draw passes the input through.
OpenglFilter::OpenglFilter(int width, int height, const char* vertexShader, const char* fragmentShader)
    : m_ownsFramebuffer(true)
    , m_ownsQuad(true)
    , m_width(width)
    , m_height(height)
{
    if (!buildProgram(vertexShader, fragmentShader))
        return;
    const bool framebuffer = createFramebuffer();
    const bool quad = createQuad();
    m_usable = framebuffer && quad;
    m_enabled = m_usable;
}

// Needs the context current. A filter made with the default constructor has both ownership flags
// false, so ids placed in those fields are left alone, while a program is deleted whenever it is
// set.
OpenglFilter::~OpenglFilter()
{
    if (m_ownsFramebuffer) {
        if (m_outputTexture)
            gl.DeleteTextures(1, &m_outputTexture);
        if (m_spareTexture)
            gl.DeleteTextures(1, &m_spareTexture);
        if (m_framebuffer)
            gl.DeleteFramebuffers(1, &m_framebuffer);
    }
    if (m_ownsQuad) {
        if (m_vertexArray)
            gl.DeleteVertexArrays(1, &m_vertexArray);
        if (m_vertexBuffer)
            gl.DeleteBuffers(1, &m_vertexBuffer);
        if (m_indexBuffer)
            gl.DeleteBuffers(1, &m_indexBuffer);
    }
    if (m_program)
        gl.DeleteProgram(m_program);
}

bool OpenglFilter::buildProgram(const char* vertexShader, const char* fragmentShader)
{
    char info[1024] = {};
    const unsigned vertex = compileShader(GL_VERTEX_SHADER, vertexShader, info);
    if (!vertex) {
        write_log(Error, "init_shader veretx error, %s", info);
        return false;
    }
    const unsigned fragment = compileShader(GL_FRAGMENT_SHADER, fragmentShader, info);
    if (!fragment) {
        write_log(Error, "init_shader fragment error! %s", info);
        gl.DeleteShader(vertex);
        return false;
    }
    m_program = gl.CreateProgram();
    gl.AttachShader(m_program, vertex);
    gl.AttachShader(m_program, fragment);
    gl.LinkProgram(m_program);
    // The program keeps attached shaders alive, so these calls just mark them and GL frees them
    // together with the program.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint status = GL_FALSE;
    gl.GetProgramiv(m_program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        gl.GetProgramInfoLog(m_program, sizeof(info), nullptr, info);
        write_log(Error, "init_shader program error! %s", info);
        gl.DeleteProgram(m_program);
        m_program = 0;
        return false;
    }
    return gl.GetError() == GL_NO_ERROR;
}

bool OpenglFilter::createFramebuffer()
{
    gl.GenFramebuffers(1, &m_framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_outputTexture = create_texture(0, m_width, m_height, GL_RGB);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_outputTexture, 0);
    const bool complete = m_outputTexture && gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        write_log(Error, "init_frame_buffer error!");
        if (m_outputTexture)
            gl.DeleteTextures(1, &m_outputTexture);
        gl.DeleteFramebuffers(1, &m_framebuffer);
        m_outputTexture = 0;
        m_framebuffer = 0;
        return false;
    }
    return gl.GetError() == GL_NO_ERROR;
}

bool OpenglFilter::createQuad()
{
    gl.GenVertexArrays(1, &m_vertexArray);
    gl.GenBuffers(1, &m_vertexBuffer);
    gl.GenBuffers(1, &m_indexBuffer);
    gl.BindVertexArray(m_vertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, GL_STATIC_DRAW);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    // A corner takes 16 bytes: position at byte 0, texture coordinate at byte 8.
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                           reinterpret_cast<const void*>(2 * sizeof(float)));
    gl.EnableVertexAttribArray(1);
    // The vertex array remembers its index buffer, so that buffer must not be unbound while the
    // array is bound; the GL_ARRAY_BUFFER binding is not part of it.
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return gl.GetError() == GL_NO_ERROR;
}

void OpenglFilter::resize(int width, int height)
{
    if (!m_usable)
        return;
    m_width = width;
    m_height = height;
    gl.ActiveTexture(GL_TEXTURE0);
    // New storage under the same ids keeps the framebuffer attachment valid; the spare must change
    // too, or a later swap would bring back the old size.
    for (unsigned texture : {m_outputTexture, m_spareTexture})
        if (texture) {
            gl.BindTexture(GL_TEXTURE_2D, texture);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        }
    gl.BindTexture(GL_TEXTURE_2D, 0);
}

// Example: with output 5 and no spare, texture 6 is created and attached, and 5 becomes the spare
// that the draw reads. When 6 comes in next, the two change places again.
bool OpenglFilter::swapOutput()
{
    if (!m_spareTexture && !(m_spareTexture = create_texture(0, m_width, m_height, GL_RGB)))
        return false;
    std::swap(m_outputTexture, m_spareTexture);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_outputTexture, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

unsigned OpenglFilter::draw(unsigned inputTexture, int width, int height)
{
    if (!m_usable || !m_enabled)
        return inputTexture;
    if (inputTexture == m_outputTexture && !swapOutput())
        return inputTexture;
    m_width = width;
    m_height = height;
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.Viewport(0, 0, width, height);
    gl.ClearColor(0.2f, 0.3f, 0.3f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.UseProgram(m_program);
    gl.BindVertexArray(m_vertexArray);
    // The program must be current here, because glUniform calls act on the program in use.
    setUniforms(inputTexture);
    gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    if (gl.GetError() != GL_NO_ERROR)
        return inputTexture;
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return m_outputTexture;
}

void OpenglFilter::bindTexture(const char* name, unsigned texture, int unit)
{
    if (!texture)
        return;
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.Uniform1i(gl.GetUniformLocation(m_program, name), unit);
    // Clears the error flag, so that a failed uniform does not make draw give up its result. A
    // name the shader does not use has location -1, which GL ignores.
    gl.GetError();
}

void OpenglFilter::setFloat(const char* name, float value)
{
    gl.Uniform1f(gl.GetUniformLocation(m_program, name), value);
    gl.GetError();
}

} // namespace FaceBeauty
