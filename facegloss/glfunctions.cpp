/*
 * Fills the table of GL entry points the library calls through, looking each up by name with the
 * resolver set by set_gl_resolver or, without one, GLFW's.
 */
#include "glfunctions.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>

namespace FaceBeauty {

GlFunctions gl;

namespace {
std::atomic<GlResolver> g_resolver{nullptr};
} // namespace

bool load_gl_functions(GlFunctions& table, GlResolver resolve)
{
    // Loading goes into a local copy, and the first null stops it; the table ends up either
    // complete or empty, never half filled.
    GlFunctions loaded;
    bool complete = resolve != nullptr;
#define FACEGLOSS_GL_LOAD(type, name)                                          \
    if (complete) {                                                            \
        loaded.name = reinterpret_cast<type>(resolve("gl" #name));             \
        complete = loaded.name != nullptr;                                     \
    }
    FACEGLOSS_GL_FUNCTIONS(FACEGLOSS_GL_LOAD)
#undef FACEGLOSS_GL_LOAD
    table = complete ? loaded : GlFunctions{};
    return complete;
}

void set_gl_resolver(GlResolver resolve)
{
    g_resolver.store(resolve);
}

GlResolver gl_resolver()
{
    const GlResolver resolve = g_resolver.load();
    return resolve ? resolve : &glfwGetProcAddress;
}

} // namespace FaceBeauty
