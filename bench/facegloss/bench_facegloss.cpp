// Frames per second of Facegloss::render on 1280x720 "yuv" frames with skin, buffing and
// sharpen each alone and all three, beside the least a GPU frame costs here: the same plane
// uploads, one draw of a pass-through shader and the same read-back and write-back, in a
// context of the same kind in the same process. The ratio is what counts.

#include "facegloss.h"
#include "frametransfer.h"
#include "glcontext.h"
#include "glfunctions.h"
#include "gltexture.h"
#include "openglfilter.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace FaceBeauty;

namespace {

using Clock = std::chrono::steady_clock;

// The planes, textures and read-back buffer are all sized from these two. The chroma planes are
// half as large each way, rounded up: 640x360 here.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kSeconds = 2.0;

void logErrors(LogLevel level, const char* text)
{
    if (level == Error)
        std::fprintf(stderr, "facegloss: %s\n", text);
}

// Y, U and V planes of a still test frame with some texture.
struct Frame {
    // Declared before the vectors because members are initialised in that order: u is sized from
    // strides[1] and v from u. Moving the strides below them would size the planes from unset
    // values.
    int strides[3] = {kWidth, (kWidth + 1) / 2, (kWidth + 1) / 2};
    std::vector<unsigned char> y, u, v;
    // These point into the vectors of this very object, so a copied Frame would still point at the
    // planes of the original.
    unsigned char* planes[3];

    Frame()
        : y(size_t(kWidth) * kHeight)
        , u(size_t(strides[1]) * ((kHeight + 1) / 2))
        , v(u.size())
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<unsigned char>(60 + (i % kWidth) * 120 / kWidth + (i * 2654435761u >> 28));
        for (size_t i = 0; i < u.size(); ++i) {
            // U runs from 110 to 117 and changes every 128 samples; V runs from 150 down to 143
            // and changes every 512. At i = 640, U is 110 + 5 = 115 and V is 150 - 1 = 149.
            u[i] = static_cast<unsigned char>(110 + (i >> 7) % 8);
            v[i] = static_cast<unsigned char>(150 - (i >> 9) % 8);
        }
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
    }
};

// Copies its input: the cheapest draw a frame can take.
class PassThrough : public OpenglFilter {
public:
    // Samples the red channel of its input, here the Y plane, and gives a grey picture. U and V
    // are uploaded for their cost but not drawn from.
    PassThrough()
        : OpenglFilter(kWidth, kHeight, kVertexShader,
                       "#version 330 core\nin vec2 textureCoordinate;\nout vec4 FragColor;\n"
                       "uniform sampler2D inputTexture;\n"
                       "void main() { FragColor = vec4(texture(inputTexture, textureCoordinate).rrr, 1.0); }\n")
    {
    }
    void setUniforms(unsigned inputTexture) override { bindTexture("inputTexture", inputTexture, 0); }
};

double framesPerSecond(const std::function<bool()>& frame)
{
    // Five frames run before the clock starts, so one-time work of the first draws is not counted.
    // A frame that fails, here or later, makes the whole result 0.
    for (int i = 0; i < 5; ++i)
        if (!frame())
            return 0;
    int frames = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (elapsed < kSeconds) {
        if (!frame())
            return 0;
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The clock is read after a frame, so a case runs slightly past its time; dividing by the real
    // duration corrects for that. 401 frames in 2.004 s give 200.1.
    return frames / elapsed;
}

} // namespace

int main()
{
    Frame frame;
    Facegloss facegloss(logErrors);
    if (!facegloss.open(kWidth, kHeight, nullptr, "yuv")) {
        std::fprintf(stderr, "bench_facegloss: open failed (an X display is needed)\n");
        return 1;
    }

    GLFWwindow* window = create_gl_window(kWidth, kHeight);
    if (!window) {
        std::fprintf(stderr, "bench_facegloss: no context for the pass-through\n");
        return 1;
    }
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)));
    double passThrough = 0;
    {
        // One-channel textures on units 0, 1 and 2, the same units the uploads below name. The
        // surrounding block destroys the filter while this window's context is still current.
        unsigned textures[3] = {create_texture(0, kWidth, kHeight, GL_RED),
                                create_texture(1, (kWidth + 1) / 2, (kHeight + 1) / 2, GL_RED),
                                create_texture(2, (kWidth + 1) / 2, (kHeight + 1) / 2, GL_RED)};
        PassThrough copy;
        // Three bytes per pixel, 2764800 in all, for the read-back picture. The uploads are handed
        // the same buffer, so it is allocated once and outside the timing.
        std::vector<unsigned char> buffer(size_t(kWidth) * kHeight * 3);
        passThrough = framesPerSecond([&] {
            upload_plane(textures[0], 0, frame.planes[0], kWidth, kHeight, frame.strides[0], GL_RED, 1, buffer);
            for (int i = 1; i < 3; ++i)
                upload_plane(textures[i], i, frame.planes[i], (kWidth + 1) / 2, (kHeight + 1) / 2, frame.strides[i],
                             GL_RED, 1, buffer);
            const unsigned result = copy.draw(textures[0], kWidth, kHeight);
            if (!read_back(result, kWidth, kHeight, buffer))
                return false;
            // The result goes back into the planes that the next call uploads, so the frame's
            // contents change as the cases run.
            write_yuv(buffer.data(), kWidth, kHeight, frame.planes, frame.strides);
            return true;
        });
        gl.DeleteTextures(3, textures);
    }
    // Leaves no context current on this thread, so the renders below cannot draw in the
    // pass-through's context by accident.
    glfwMakeContextCurrent(nullptr);

    std::printf("%dx%d yuv, %.0f s per case\n", kWidth, kHeight, kSeconds);
    std::printf("%-22s %10s %12s\n", "case", "fps", "ratio/plain");
    std::printf("%-22s %10.1f %12.2f\n", "pass-through shader", passThrough, 1.0);
    const struct {
        const char* name;
        std::vector<FilterParam> params;
    } cases[] = {
        {"conversions only", {}},
        {"skin", {{0, 0.6f}}},
        {"buffing", {{1, 0.6f}}},
        {"sharpen", {{2, 0.2f}}},
        {"skin+buffing+sharpen", {{0, 0.6f}, {1, 0.6f}, {2, 0.2f}}},
    };
    for (const auto& c : cases) {
        // Made before the timed function, so copying the parameters is not measured. The first
        // number of a parameter picks the filter: 0 skin, 1 buffing, 2 sharpen. The first case
        // passes none.
        std::vector<FilterParam> params = c.params;
        const double fps = framesPerSecond([&] {
            return facegloss.render(frame.planes, kWidth, kHeight, nullptr, params.data(), int(params.size()));
        });
        // The ratio is the share of the pass-through's rate that is left: 100 fps beside 400 gives
        // 0.25. It is printed as 0 if the pass-through itself failed.
        std::printf("%-22s %10.1f %12.2f\n", c.name, fps, passThrough > 0 ? fps / passThrough : 0.0);
    }
    facegloss.close();
    destroy_gl_window(window);
    return 0;
}
