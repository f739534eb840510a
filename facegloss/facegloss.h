#pragma once

// Face-beautifying video filter: frames are uploaded to the graphics card, run through a
// chain of shader filters in an invisible OpenGL window and written back in place.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#if defined(FACEGLOSS_BUILDING)
#define FACEGLOSS_API __attribute__((visibility("default")))
#else
#define FACEGLOSS_API
#endif

struct GLFWwindow;

namespace FaceBeauty {

enum LogLevel {
    Info = 1,
    Warning = 2,
    Error = 3,
};

// One filter request of a frame: the filter slot (0 skin, 1 buffing, 2 sharpen) and its strength.
struct FilterParam {
    int type;
    float value;
};
static_assert(sizeof(FilterParam) == 8, "FilterParam is 8 bytes");

class OpenglFilter;

class FACEGLOSS_API Facegloss {
public:
    using LogCallback = void (*)(LogLevel level, const char* text);

    // The callback serves every object of the process: the object constructed last wins.
    explicit Facegloss(LogCallback log);
    virtual ~Facegloss();
    Facegloss(const Facegloss&) = delete;
    Facegloss& operator=(const Facegloss&) = delete;

    // format "yuv" (three 8-bit planes), "bgr" or any other text (one packed RGB plane).
    // strides: null (tight rows) or three byte counts.
    bool open(int width, int height, int* strides, const char* format);
    bool is_open();
    bool close();
    // Processes one frame in place; params are applied in their order.
    bool render(unsigned char** planes, int width, int height, int* strides, FilterParam* params,
                int count);

private:
    bool release();
    bool resize(int width, int height, int* strides);
    unsigned render(unsigned texture, FilterParam* params, int count, unsigned char* data);

    static constexpr int kSlotCount = 11;

    std::mutex m_mutex;
    std::atomic<bool> m_open{false};
    GLFWwindow* m_window = nullptr;
    std::unique_ptr<OpenglFilter> m_filters[kSlotCount];
    std::unique_ptr<OpenglFilter> m_inputFilter;
    std::unique_ptr<OpenglFilter> m_outputFilter;
    int m_width = 320;
    int m_height = 240;
    int m_strides[3] = {0, 0, 0};
    unsigned m_textures[3] = {0, 0, 0};
    std::vector<unsigned char> m_buffer;
    char m_format[11] = {};
};

} // namespace FaceBeauty
