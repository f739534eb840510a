/*
 * Lists the OpenGL entry points once as a macro and expands that list into GlFunctions, a struct
 * with one function pointer per entry. A resolver turns a name into an address, load_gl_functions
 * stores the addresses in a table, and filters then call through the shared table gl, as in
 * gl.Clear(mask). The table has to be filled before the first call through it, since its pointers
 * start out null.
 */
#pragma once

// The OpenGL functions the library calls, resolved through GLFW into one table: nothing links
// libGL directly.

#include <GL/glcorearb.h>

namespace FaceBeauty {

// Takes a macro X and applies it to a pointer type from glcorearb.h and the function's name
// without its gl prefix. To add a function, add one row here: the struct member follows from it,
// and the name must be spelled as in OpenGL because the lookup puts "gl" in front, so Clear is
// looked up as glClear. Rows before the last need the trailing backslash, and a line comment
// between rows would swallow the rows after it.
#define FACEGLOSS_GL_FUNCTIONS(X)                                   \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                        \
    X(PFNGLATTACHSHADERPROC, AttachShader)                          \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                              \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                    \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                            \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                    \
    X(PFNGLBUFFERDATAPROC, BufferData)                              \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)      \
    X(PFNGLCLEARPROC, Clear)                                        \
    X(PFNGLCLEARCOLORPROC, ClearColor)                              \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                        \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                        \
    X(PFNGLCREATESHADERPROC, CreateShader)                          \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)              \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                        \
    X(PFNGLDELETESHADERPROC, DeleteShader)                          \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)              \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                          \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)    \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)          \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                              \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                    \
    X(PFNGLGENTEXTURESPROC, GenTextures)                            \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                    \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                      \
    X(PFNGLGETERRORPROC, GetError)                                  \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                          \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                  \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                            \
    X(PFNGLGETSTRINGPROC, GetString)                                \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage)                            \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv)      \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)              \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                            \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                            \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                          \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                              \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                        \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                        \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)            \
    X(PFNGLVIEWPORTPROC, Viewport)

// A member that has not been filled stays null, and calling through it is undefined, so a false
// result from load_gl_functions means the table must not be used.
struct GlFunctions {
// A row becomes a member with its own semicolon: the row for Clear gives PFNGLCLEARPROC Clear =
// nullptr;
#define FACEGLOSS_GL_MEMBER(type, name) type name = nullptr;
    FACEGLOSS_GL_FUNCTIONS(FACEGLOSS_GL_MEMBER)
#undef FACEGLOSS_GL_MEMBER
};

// The table every filter calls through. Filled while the first context of the process is
// current; GL function addresses do not depend on the context on this platform.
extern GlFunctions gl;

using GlProc = void (*)();
using GlResolver = GlProc (*)(const char* name);

// Fills table by name ("gl" + member); false when any function is missing.
bool load_gl_functions(GlFunctions& table, GlResolver resolve);

// The resolver the context code loads with: glfwGetProcAddress unless replaced (null restores it).
void set_gl_resolver(GlResolver resolve);
GlResolver gl_resolver();

} // namespace FaceBeauty
