// Screen sharing's two hot paths. Watching: 1080p screen frames at 15 a second from another
// thread through the canvas's remote-video callback into the share view, with the frames per
// second the view refreshes and the longest stall of the GUI thread, beside the plain
// set-frame and paint of the video widget on the same frames. Presenting: one capture per
// frame (MIT-SHM grab of the whole screen plus I420 at 1280x720) beside the bare grab. Both
// need an X display (scripts/bench.sh starts Xvfb): without one, or without an OpenGL
// context for the share view, no figure is given.
#include "base/locale.h"
#include "base/widgets/videodisplaygdiwidget.h"
#include "base/widgets/videodisplayopenglwidget.h"
#include "base/widgets/videodisplayopenglwidgetimpl.h"
#include "base/widgets/videodisplaywidget.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"
#include "sdk/orvix/screengrabber.h"

#include "../rounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Frame {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Frame(int w, int h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size())
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + (i * 7) % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(16 + (i * 3) % 224);
            v[i] = uint8_t(16 + (i * 5) % 224);
        }
    }
    OrvixSdk::VideoFrame lent() const
    {
        OrvixSdk::VideoFrame f;
        f.width = width;
        f.height = height;
        f.y_plane = y.data();
        f.u_plane = u.data();
        f.v_plane = v.data();
        f.y_stride = width;
        f.u_stride = f.v_stride = width / 2;
        return f;
    }
};

// Frames the share view's display refreshes on the GUI thread, and the GUI thread's longest
// gap between two turns of a 1 ms timer, while `frames` arrive at `rate` a second.
// False when no figure could be taken.
bool watching(int frames, int rate)
{
    QWidget window;
    window.resize(1600, 900);
    auto* canvas = new VX::CanvasView(0, &window);
    canvas->resize(window.size());
    window.show();
    canvas->OnVchStartPlay(1, OrvixSdk::PICTURE_SCREEN);
    VX::ScreenShareView* view = canvas->screenShareView();
    int refreshed = 0;
    QObject::connect(view->display(), &VX::VideoDisplayWidget::displayFrame, view, [&refreshed] { ++refreshed; },
                     Qt::QueuedConnection);
    QElapsedTimer gap;
    qint64 longest = 0;
    int overFrame = 0; // stalls longer than one frame's interval
    QTimer tick;
    tick.setInterval(1);
    // Measured once the view shows frames: the display's first paint sets itself up.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (refreshed >= 3) {
            longest = qMax(longest, gap.nsecsElapsed());
            overFrame += gap.nsecsElapsed() > 1000000000LL / rate;
        }
        gap.restart();
    });
    const Frame frame(1920, 1080);
    std::atomic<bool> done{false};
    QElapsedTimer wall;
    wall.start();
    gap.start();
    tick.start();
    std::thread source([&] {
        const OrvixSdk::VideoFrame f = frame.lent();
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(1000000 / rate);
            canvas->on_remote_video(1, OrvixSdk::PICTURE_SCREEN, f);
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    source.join();
    QCoreApplication::processEvents();
    const double seconds = wall.nsecsElapsed() / 1e9;
    tick.stop();
    auto* gl = qobject_cast<VX::VideoDisplayOpenGLWidget*>(view->display());
    if (!gl || !gl->impl() || !gl->impl()->isValid()) {
        std::printf("share view: no figure, its OpenGL display has no context here\n");
        return false;
    }
    std::printf("share view  %d frames 1920x1080 at %d/s: %.1f shown/s, longest GUI stall %.1f ms, %d stalls over"
                " a frame\n",
                frames, rate, refreshed / seconds, longest / 1e6, overFrame);

    // The reference: the video widget's own set-frame and paint of the same frame, flat out.
    VX::VideoDisplayGDIWidget plain(nullptr);
    plain.resize(1600, 900);
    QImage target(plain.size(), QImage::Format_ARGB32_Premultiplied);
    const uint8_t* planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
    const int strides[3] = {frame.width, frame.width / 2, frame.width / 2};
    QElapsedTimer clock;
    clock.start();
    int painted = 0;
    while (clock.elapsed() < 1000 || painted < 10) {
        plain.setFrame(planes, strides, frame.width, frame.height);
        QPainter painter(&target);
        plain.render(&painter);
        ++painted;
    }
    const double plainFps = painted / (clock.nsecsElapsed() / 1e9);
    std::printf("plain widget set-frame + paint 1920x1080: %.1f /s (%.2f ms each); share view's %d/s is %.0f%% of it\n",
                plainFps, 1000.0 / plainFps, rate, 100.0 * rate / plainFps);
    return true;
}

template <typename Fn>
double msPerCall(Fn&& step)
{
    for (int i = 0; i < 3; ++i)
        step();
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    while (clock.elapsed() < 1000 || n < 10) {
        step();
        ++n;
    }
    return clock.nsecsElapsed() / 1e6 / n;
}

bool presenting()
{
    OrvixSdk::ScreenGrabber probe;
    std::string why;
    if (!probe.open(OrvixSdk::Rect{0, 0, 4, 4}, &why)) {
        std::printf("capture: no figure (%s)\n", why.c_str());
        return false;
    }
    const OrvixSdk::Rect screen{0, 0, probe.screenWidth() / 4 * 4, probe.screenHeight() / 4 * 4};
    OrvixSdk::ScreenGrabber grabber;
    if (!grabber.open(screen, &why)) {
        std::printf("capture: no figure (%s)\n", why.c_str());
        return false;
    }
    int w = 0, h = 0;
    OrvixSdk::ScreenGrabber::pictureSize(screen.width, screen.height, &w, &h);
    const double bare = msPerCall([&] { grabber.grab(); });
    const double full = msPerCall([&] { grabber.grabI420(w, h); });
    std::printf("capture %dx%d: bare MIT-SHM grab %.2f ms, grab + I420 %dx%d %.2f ms (%.1fx); 10/s takes %.0f%% of a core\n",
                screen.width, screen.height, bare, w, h, full, full / bare, full * 10 / 1000 * 100);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("load average %s\n", BenchRounds::loadAverage().c_str());
    // What a user meets needs a real window system: the offscreen platform has no OpenGL
    // context for the share view and nothing to capture.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        std::printf("no figure: no X display (offscreen); run it under xvfb-run, as scripts/bench.sh does\n");
        return 1;
    }
    QApplication app(argc, argv);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    const bool watched = watching(60, 15);
    const bool captured = presenting();
    std::printf("load average %s\n", BenchRounds::loadAverage().c_str());
    return watched && captured ? 0 : 1;
}
