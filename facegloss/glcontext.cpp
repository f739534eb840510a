/*
 * Shares one GLFW initialisation and one GL function table among all windows, counted in
 * g_windows. create_gl_window raises the count only once the context and the table are ready, and
 * destroy_gl_window lowers it; GLFW is shut down when no counted window is left.
 */
#include "glcontext.h"

#include "faceglosslog.h"
#include "glfunctions.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>

namespace FaceBeauty {

namespace {

std::mutex g_lock;
int g_windows = 0;      // guarded by g_lock
bool g_glLoaded = false; // guarded by g_lock

void onGlfwError(int code, const char* description)
{
    write_log(Error, "glfw failed, %d, %s", code, description ? description : "");
}

void onFramebufferSize(GLFWwindow*, int width, int height)
{
    // The table is empty until the first load succeeds, so the pointer can still be null.
    if (gl.Viewport)
        gl.Viewport(0, 0, width, height);
}

// Called with g_lock held. Clearing g_glLoaded makes the next first window load the functions
// afresh.
void terminateWhenUnused()
{
    if (g_windows == 0) {
        glfwTerminate();
        g_glLoaded = false;
    }
}

} // namespace

GLFWwindow* create_gl_window(int width, int height)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_windows == 0) {
        // Installed before glfwInit so that errors during initialisation are logged too.
        glfwSetErrorCallback(onGlfwError);
        if (!glfwInit()) {
            write_log(Error, "glfwInit failed, width: %d, height: %d", width, height);
            return nullptr;
        }
    }
    // GLFW keeps hints between windows, so they start from the defaults each time.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    const bool sized = width >= 1 && height >= 1;
    GLFWwindow* window = glfwCreateWindow(sized ? width : 320, sized ? height : 240, "beauty", nullptr, nullptr);
    if (!window) {
        terminateWhenUnused();
        return nullptr;
    }
    // Must precede the loading below, because glfwGetProcAddress needs a current context.
    glfwMakeContextCurrent(window);
    glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    if (!g_glLoaded && !load_gl_functions(gl, gl_resolver())) {
        write_log(Error, "init_glad error!");
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
        // The failed window was never counted, so the count is still right here.
        terminateWhenUnused();
        return nullptr;
    }
    g_glLoaded = true;
    ++g_windows;
    // Frames and pictures travel with tight rows (strides are handled by row lengths).
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    return window;
}

void destroy_gl_window(GLFWwindow* window)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (glfwGetCurrentContext() == window)
        glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window);
    --g_windows;
    terminateWhenUnused();
}

int gl_window_count()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_windows;
}

} // namespace FaceBeauty
