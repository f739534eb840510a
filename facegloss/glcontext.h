#pragma once

struct GLFWwindow;

namespace FaceBeauty {

// Creates an invisible window with an OpenGL 3.3 core context, current on the calling thread
// when it returns. GLFW lives as long as one such window: the first creation initialises it,
// the last destruction terminates it, all under one process-wide lock. The GL function table
// is loaded with the context that follows an initialisation. Returns null after logging the
// reason; nothing stays initialised for a failed window.
GLFWwindow* create_gl_window(int width, int height);

// Destroys a window from create_gl_window (its context must not be current on another thread).
void destroy_gl_window(GLFWwindow* window);

// Number of live windows (for tests).
int gl_window_count();

} // namespace FaceBeauty
