// Frames per second and CPU time per frame of the QPainter video widget (setFrame, then
// paint), beside a plain libyuv I420-to-ARGB conversion of the same frames.
#include "base/widgets/video/videodisplaygdiwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QVector>

#include <libyuv/convert_argb.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Process-wide CPU time, so work done on threads other than the calling one is counted too.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The plane pointers lead into this object's own vectors, so a frame has to outlive every use of
// them.
struct Frame {
    int width;
    int height;
    QVector<uint8_t> y, u, v;
    const uint8_t* planes[3];
    int strides[3];

    Frame(int w, int h)
        : width(w)
        , height(h)
    {
        // Chroma planes halve each side rounding up: a width of 5 gives 3 columns, so an odd last
        // column or row still has chroma.
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        y.resize(w * h);
        u.resize(cw * ch);
        v.resize(cw * ch);
        // The pattern keeps luma in 16 to 235 and the chroma below in 16 to 239; i = 32 gives 224
        // % 220 = 4, so 20.
        for (int i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + (i * 7) % 220);
        for (int i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(16 + (i * 3) % 224);
            v[i] = uint8_t(16 + (i * 5) % 224);
        }
        planes[0] = y.constData();
        planes[1] = u.constData();
        planes[2] = v.constData();
        strides[0] = w;
        strides[1] = strides[2] = cw;
    }
};

struct Result {
    double fps;
    double cpuMsPerFrame;
};

template <typename Fn>
Result measure(Fn&& step)
{
    // These runs are not timed, so one-off costs such as first allocations stay out of the
    // figures.
    for (int i = 0; i < 5; ++i)
        step();
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    int frames = 0;
    // A slow step runs past the second until 20 frames are done, so the averages never rest on a
    // handful.
    while (wall.elapsed() < 1000 || frames < 20) {
        step();
        ++frames;
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    return {frames / seconds, cpu * 1000.0 / frames};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QSize display(640, 360);
    std::printf("widget %dx%d\n", display.width(), display.height());
    std::printf("%-10s %12s %14s %14s %16s %8s\n", "frame", "widget fps", "widget cpu ms",
                "libyuv fps", "libyuv cpu ms", "ratio");
    const QSize sizes[] = {{320, 240}, {640, 360}, {1280, 720}, {1920, 1080}};
    for (const QSize& size : sizes) {
        const Frame frame(size.width(), size.height());

        VX::VideoDisplayGDIWidget widget(nullptr);
        widget.resize(display);
        widget.show();
        // Handles the events that showing the widget queued, before the timing starts.
        QCoreApplication::processEvents();
        QImage target(display, QImage::Format_ARGB32_Premultiplied);
        const Result shown = measure([&] {
            widget.setFrame(frame.planes, frame.strides, frame.width, frame.height);
            // The painter ends with each step, which leaves the image free for the next step's
            // painter.
            QPainter painter(&target);
            widget.render(&painter);
        });

        // Four bytes per pixel at the frame's own size, 307200 for 320 x 240: the plain conversion
        // does not scale to the display size.
        std::vector<uint8_t> argb(size_t(size.width()) * size_t(size.height()) * 4);
        const Result plain = measure([&] {
            libyuv::I420ToARGB(frame.planes[0], frame.strides[0], frame.planes[1],
                               frame.strides[1], frame.planes[2], frame.strides[2], argb.data(),
                               size.width() * 4, size.width(), size.height());
        });
        QCoreApplication::processEvents();

        // The last column is widget CPU over libyuv CPU: 3 ms against 1.5 ms prints 2.00.
        std::printf("%4dx%-5d %12.1f %14.3f %14.1f %16.3f %8.2f\n", size.width(), size.height(),
                    shown.fps, shown.cpuMsPerFrame, plain.fps, plain.cpuMsPerFrame,
                    shown.cpuMsPerFrame / plain.cpuMsPerFrame);
    }
    return 0;
}
