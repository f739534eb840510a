// Screen sharing's two hot paths. Watching: 1080p screen frames at 15 a second from another
// thread through the canvas's remote-video callback into the share view of a classroom window
// already on screen, with the frames per second the view refreshes, the longest stall of the
// GUI thread from the share's start (the view's set-up included) and the slowest event the GUI
// thread ran, named by receiver and type, beside the plain set-frame and paint of the video
// widget on the same frames. The presenter's GUI thread: the region picker built and shown,
// a drag of its region, the share's start and a second of sharing, each with its slowest
// event. Presenting: one capture per frame (MIT-SHM grab of the whole screen plus I420 at
// 1280x720) beside the bare grab. Both need an X display
// (scripts/bench.sh starts Xvfb): without one, or without an OpenGL context for the share
// view, no figure is given. Goal (bench/goal.h): the longest GUI stall from the share's start
// at most 50 ms, judged only when the view showed at least half the frames sent and what it
// showed was the frames sent: every frame differs all over and carries its number in a band of
// blocks at its top; a sample of the frames the window showed while sharing, read back from the
// window system, and what it shows once the last frame was sent are each compared pixel by
// pixel with the frame of the number they carry, worked out here from the pattern it was made
// of (the sample's read-backs are not counted in the stalls). The picker's and the capture's
// figures have no goal, and a part that could not run gives none.
#include "base/locale.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "base/widgets/video/videodisplayopenglwidget.h"
#include "base/widgets/video/videodisplayopenglwidgetimpl.h"
#include "base/widgets/video/videodisplaywidget.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"
#include "sdk/orvix/screengrabber.h"
#include "sdk/orvix/zoneframe.h"

#include "../goal.h"
#include "../rounds.h"
#include "../waveplanes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <memory>
#include <string>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using BenchPictures::kPi;
// The frame's number in blocks across the top of the frame, white for a 1, black for a 0.
constexpr int kNumberBits = 8;
constexpr double kNumberBand = 1.0 / 8; // of the frame's height
// Frames whose waves differ; frame n has the waves of n modulo this, made before the share.
constexpr int kPatterns = 6;

// Frame n's picture: smooth waves in each plane (those of n modulo kPatterns, so that the
// frames before and after it differ all over), its number in the band at the top.
struct FramePattern : BenchPictures::WavePlanes {
    int number = 0;
    explicit FramePattern(int n)
        : WavePlanes(uint64_t(n % kPatterns) * 0x9e3779b97f4a7c15ull + 0x2545f4914f6cdd1dull, 2.0), number(n)
    {
    }
    // The number's bit at x (0..1) of the band.
    bool bit(double x) const { return (number >> std::min(kNumberBits - 1, int(x * kNumberBits))) & 1; }
    // Plane c (Y, U, V) at (x, y) in units of the frame's width and height.
    double at(int c, double x, double y) const
    {
        if (y < kNumberBand)
            return c == 0 ? (bit(x) ? 235 : 16) : 128;
        return WavePlanes::at(c, x, y);
    }
    // The colour at (x, y) as BT.601 gives it at full range, as screen pictures are sent (each
    // channel 0-255).
    void rgb(double x, double y, double out[3]) const
    {
        const double yy = at(0, x, y);
        const double u = at(1, x, y) - 128;
        const double v = at(2, x, y) - 128;
        out[0] = std::clamp(yy + 1.402 * v, 0.0, 255.0);
        out[1] = std::clamp(yy - 0.344 * u - 0.714 * v, 0.0, 255.0);
        out[2] = std::clamp(yy + 1.772 * u, 0.0, 255.0);
    }
};

struct Frame {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Frame(int w, int h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
    // Frame n's planes. The waves are sums of products of a row's and a column's table, as
    // sin(a + b) = sin a cos b + cos a sin b, so that a frame takes a few ms to make.
    void draw(int n)
    {
        const FramePattern p(n);
        const auto plane = [&p](int c, std::vector<uint8_t>& out, int w, int h) {
            std::vector<double> sx(static_cast<size_t>(w)), cx(sx.size()), sy(static_cast<size_t>(h)), cy(sy.size());
            for (int i = 0; i < w; ++i) {
                const double a = 2 * kPi * p.fx[c] * (i + 0.5) / w + p.phase[c];
                sx[size_t(i)] = std::sin(a);
                cx[size_t(i)] = std::cos(a);
            }
            for (int j = 0; j < h; ++j) {
                const double b = 2 * kPi * p.fy[c] * (j + 0.5) / h;
                sy[size_t(j)] = std::sin(b);
                cy[size_t(j)] = std::cos(b);
            }
            const double mid = c == 0 ? 130 : 128;
            const double amplitude = c == 0 ? 70 : 40;
            for (int j = 0; j < h; ++j) {
                uint8_t* row = out.data() + size_t(j) * size_t(w);
                if ((j + 0.5) / h < kNumberBand) {
                    for (int i = 0; i < w; ++i)
                        row[i] = uint8_t(std::lround(p.at(c, (i + 0.5) / w, (j + 0.5) / h)));
                    continue;
                }
                for (int i = 0; i < w; ++i)
                    row[i] = uint8_t(std::lround(mid + amplitude * (sx[size_t(i)] * cy[size_t(j)]
                                                                    + cx[size_t(i)] * sy[size_t(j)])));
            }
        };
        plane(0, y, width, height);
        plane(1, u, width / 2, height / 2);
        plane(2, v, width / 2, height / 2);
    }
    // Frame n from one drawn as a frame of the same waves: only the number's band changes.
    void renumber(int n)
    {
        const FramePattern p(n);
        for (int j = 0; (j + 0.5) / height < kNumberBand; ++j)
            for (int i = 0; i < width; ++i)
                y[size_t(j) * size_t(width) + size_t(i)] = uint8_t(std::lround(p.at(0, (i + 0.5) / width, 0)));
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

constexpr qint64 kEventGoalNs = 50 * 1000000LL; // no GUI event longer while sharing
constexpr double kStallGoalMs = 50;
// Every so many frames painted while sharing, the window is read back for the check.
constexpr int kSampleEvery = 6;
// A pixel matches the frame when no channel is further from it than this (0-255); at most
// kStrayShare of the pixels compared may be further (the number's block edges, scaled), and the
// mean difference at most kMeanDifference. The view's rounded edge is left out.
constexpr int kPixelTolerance = 24;
constexpr double kStrayShare = 0.03;
constexpr double kMeanDifference = 8;
constexpr int kEdge = 8;

// The number `area` of `screen` carries and whether the area shows that frame, stretched over
// it: the number, or -1 with what differs in *why.
int compareShown(const QImage& screen, const QRect& area, std::string* why)
{
    if (area.width() < 4 * kEdge || area.height() < 4 * kEdge || !screen.rect().contains(area)) {
        *why = "the view is not on the screen";
        return -1;
    }
    int number = 0;
    const int bandY = area.top() + int(area.height() * kNumberBand / 2);
    for (int k = 0; k < kNumberBits; ++k) {
        const int x = area.left() + int(area.width() * (k + 0.5) / kNumberBits);
        if (qGray(screen.pixel(x, bandY)) > 128)
            number |= 1 << k;
    }
    const FramePattern pattern(number);
    BenchPictures::PixelTally tally(kPixelTolerance);
    // Every other pixel of every other row: a part of the frame missing is still most of a row.
    for (int y = kEdge; y < area.height() - kEdge; y += 2) {
        for (int x = kEdge; x < area.width() - kEdge; x += 2) {
            double want[3];
            pattern.rgb((x + 0.5) / area.width(), (y + 0.5) / area.height(), want);
            tally.add(x, y, screen.pixel(area.left() + x, area.top() + y), want);
        }
    }
    if (tally.matches(kStrayShare, kMeanDifference))
        return number;
    *why = "it shows no frame sent: taken as frame " + std::to_string(number) + ", " + tally.describe();
    return -1;
}

// Times each event the GUI thread dispatches from its loop while `watching`, keeping the
// slowest of the view's set-up and of the running share apart.
class WatchedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Slowest {
        qint64 ns = 0;
        const char* receiver = "";
        int type = 0;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Only the GUI thread's own events: other threads' event loops pass through here too.
        if (!watching || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // The class name is static: it outlives a receiver that the event deletes.
        const char* name = receiver->metaObject()->className();
        const int type = event->type();
        ++m_depth;
        const qint64 excludedBefore = excludedNs;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed() - (excludedNs - excludedBefore);
        --m_depth;
        Slowest& slowest = settingUp ? setUp : running;
        if (ns > slowest.ns)
            slowest = Slowest{ns, name, type};
        overGoal += ns > kEventGoalNs;
        if (!settingUp && type == QEvent::UpdateRequest)
            repaintsMs.push_back(ns / 1e6);
        return handled;
    }

    static QByteArray typeName(int type)
    {
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        const char* key = types.valueToKey(type);
        return key ? QByteArray(key) : QByteArray::number(type);
    }

    void restart()
    {
        settingUp = true;
        setUp = running = Slowest();
        overGoal = 0;
        repaintsMs.clear();
    }

    bool watching = false;
    bool settingUp = true;
    qint64 excludedNs = 0; // the check's read-backs, left out of the events they ran in
    Slowest setUp;
    Slowest running;
    int overGoal = 0;
    std::vector<double> repaintsMs; // the window's repaints (composition included) while running

private:
    int m_depth = 0;
};

std::string slowestText(const WatchedApplication::Slowest& s)
{
    return QStringLiteral("%1 ms (%2 %3)")
        .arg(s.ns / 1e6, 0, 'f', 1)
        .arg(QString::fromLatin1(s.receiver), QString::fromLatin1(WatchedApplication::typeName(s.type)))
        .toStdString();
}

// Frames the share view's display refreshes on the GUI thread, the GUI thread's longest gap
// between two turns of a 1 ms timer and its slowest events, from the share's start while
// `frames` arrive at `rate` a second. False when no figure could be taken.
bool watching(WatchedApplication& app, int frames, int rate, BenchGoal::Verdicts& goals)
{
    const char* goal = "longest GUI stall watching a share";
    QWidget window;
    window.resize(1600, 900);
    auto* canvas = new VX::CanvasView(0, &window);
    canvas->resize(window.size());
    // The classroom window is on screen, painted, long before a member shares.
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The frames' waves are drawn before the share; while it runs only their numbers change.
    std::vector<std::unique_ptr<Frame>> made;
    for (int k = 0; k < kPatterns; ++k) {
        made.push_back(std::make_unique<Frame>(1920, 1080));
        made.back()->draw(k);
    }
    // Its first paints and the deferred work after them go through before the share.
    QElapsedTimer settled;
    settled.start();
    while (settled.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QElapsedTimer gap;
    qint64 excluded = 0; // the check's read-backs since the last turn of the timer
    qint64 longest = 0;
    qint64 longestSetUp = 0;
    int overFrame = 0; // stalls longer than one frame's interval
    int refreshed = 0;
    qint64 setUpNs = -1;
    QElapsedTimer wall;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 ns = gap.nsecsElapsed() - excluded;
        excluded = 0;
        qint64& worst = app.settingUp ? longestSetUp : longest;
        worst = qMax(worst, ns);
        overFrame += ns > 1000000000LL / rate;
        gap.restart();
    });
    app.watching = true;
    wall.start();
    gap.start();
    tick.start();
    canvas->OnVchStartPlay(1, OrvixSdk::PICTURE_SCREEN);
    VX::ScreenShareView* view = canvas->screenShareView();
    QObject::connect(view->display(), &VX::VideoDisplayWidget::displayFrame, view, [&refreshed] { ++refreshed; },
                     Qt::QueuedConnection);
    auto* gl = qobject_cast<VX::VideoDisplayOpenGLWidget*>(view->display());
    // What the window showed while sharing, read back once the paint went to the window
    // system, with the number of frames sent by then.
    struct Sample {
        QImage screen;
        int sent;
    };
    std::vector<Sample> samples;
    std::atomic<int> sent{0};
    int painted = 0;
    const auto grab = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    // The set-up ends once the first frame has been painted into the window.
    if (gl)
        QObject::connect(gl->impl(), &VX::VideoDisplayOpenGLWidgetImpl::framePainted, view, [&] {
            if (app.settingUp && refreshed > 0 && gl->impl()->frameSize().width() > 0) {
                app.settingUp = false;
                setUpNs = wall.nsecsElapsed();
            }
            if (app.settingUp || !app.watching || ++painted % kSampleEvery != 0)
                return;
            QTimer::singleShot(0, view, [&] {
                if (!app.watching)
                    return;
                QElapsedTimer cost;
                cost.start();
                const int by = sent.load();
                samples.push_back({grab(), by});
                const qint64 ns = cost.nsecsElapsed();
                excluded += ns;
                app.excludedNs += ns;
            });
        });
    std::atomic<bool> done{false};
    std::thread source([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            // The view copies the frame before the call returns.
            Frame& frame = *made[size_t(i % kPatterns)];
            frame.renumber(i);
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(1000000 / rate);
            canvas->on_remote_video(1, OrvixSdk::PICTURE_SCREEN, frame.lent());
            sent = i + 1;
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    source.join();
    QCoreApplication::processEvents();
    const double seconds = wall.nsecsElapsed() / 1e9;
    tick.stop();
    app.watching = false;
    // Then the last frame's paint, and what the window shows once it settled.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    samples.push_back({grab(), frames});
    std::string wrong;
    if (gl && gl->impl()) {
        const QRect area(gl->impl()->mapTo(&window, QPoint()), gl->impl()->size());
        int before = -1;
        for (size_t i = 0; i < samples.size() && wrong.empty(); ++i) {
            const bool last = i + 1 == samples.size();
            const std::string which = last ? "once the last frame was sent, the view" : "sample " + std::to_string(i + 1)
                                                                                          + " of the view";
            std::string why;
            const int shown = compareShown(samples[i].screen, area, &why);
            if (shown < 0)
                wrong = which + ": " + why;
            else if (last && shown != frames - 1)
                wrong = which + " shows frame " + std::to_string(shown) + ", not the last one, " + std::to_string(frames - 1);
            else if (shown >= samples[i].sent || shown < before)
                wrong = which + " shows frame " + std::to_string(shown) + " after frame " + std::to_string(before)
                        + ", with " + std::to_string(samples[i].sent) + " sent";
            before = shown;
        }
        std::printf("  check: %zu read-backs of the window compared with the frames they carry%s\n", samples.size(),
                    wrong.empty() ? ", each the frame sent" : "");
    }
    if (!gl || !gl->impl() || !gl->impl()->isValid()) {
        goals.none(goal, "the share view's OpenGL display has no context here");
        return false;
    }
    if (setUpNs < 0) {
        goals.none(goal, "no frame reached the window");
        return false;
    }
    std::printf("share view  %d frames 1920x1080 at %d/s: %.1f shown/s, longest GUI stall %.1f ms, %d stalls over"
                " a frame\n",
                frames, rate, refreshed / seconds, qMax(longest, longestSetUp) / 1e6, overFrame);
    std::printf("  set-up, share start to first frame on screen (%.0f ms): longest stall %.1f ms, slowest event %s\n",
                setUpNs / 1e6, longestSetUp / 1e6, slowestText(app.setUp).c_str());
    std::printf("  running: longest stall %.1f ms, slowest event %s; window repaint median %.1f ms, 90th"
                " percentile %.1f ms (%zu)\n",
                longest / 1e6, slowestText(app.running).c_str(), BenchRounds::median(app.repaintsMs),
                BenchRounds::quantile(app.repaintsMs, 0.9), app.repaintsMs.size());
    std::printf("  GUI events over %lld ms while sharing: %d\n", kEventGoalNs / 1000000, app.overGoal);
    // The view must have shown the frames it was sent, or the stall says nothing.
    if (!wrong.empty())
        goals.none(goal, wrong);
    else if (refreshed * 2 < frames)
        goals.none(goal, "the view showed " + std::to_string(refreshed) + " of " + std::to_string(frames) + " frames");
    else
        goals.atMost(goal, qMax(longest, longestSetUp) / 1e6, kStallGoalMs, " ms");

    // The reference: the video widget's own set-frame and paint of the same frame, flat out.
    VX::VideoDisplayGDIWidget plain(nullptr);
    plain.resize(1600, 900);
    QImage target(plain.size(), QImage::Format_ARGB32_Premultiplied);
    const Frame& frame = *made.front();
    const uint8_t* planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
    const int strides[3] = {frame.width, frame.width / 2, frame.width / 2};
    QElapsedTimer clock;
    clock.start();
    int plainPainted = 0;
    while (clock.elapsed() < 1000 || plainPainted < 10) {
        plain.setFrame(planes, strides, frame.width, frame.height);
        QPainter painter(&target);
        plain.render(&painter);
        ++plainPainted;
    }
    const double plainFps = plainPainted / (clock.nsecsElapsed() / 1e9);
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

void runEvents(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The presenter's GUI thread: the region picker put over the screen (its grab of the desktop
// and full-screen paints) and a drag of its region, then the share's start with the capture
// opened there as the room library opens it, and a second of sharing while another thread
// captures at the sent rate.
bool picking(WatchedApplication& app, BenchGoal::Verdicts& goals)
{
    app.restart();
    app.watching = true;
    QElapsedTimer clock;
    clock.start();
    auto* picker = new VX::ScreenShareSelectWnd(nullptr);
    const qint64 built = clock.nsecsElapsed();
    picker->show();
    while (!(picker->windowHandle() && picker->windowHandle()->isExposed()) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    runEvents(300);
    const WatchedApplication::Slowest shown = app.setUp;
    app.restart();
    app.settingUp = false;
    const QPoint from = picker->region().center();
    auto mouse = [picker](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, picker->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(picker, &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 20; ++step) {
        mouse(QEvent::MouseMove, from + QPoint(step * 5, step * 3), Qt::LeftButton);
        runEvents(15);
    }
    mouse(QEvent::MouseButtonRelease, from + QPoint(100, 60), Qt::NoButton);
    runEvents(100);
    const WatchedApplication::Slowest dragged = app.running;
    app.restart();
    app.settingUp = false;

    OrvixSdk::ScreenGrabber grabber;
    std::string why;
    qint64 opened = -1;
    QObject::connect(picker, &VX::ScreenShareSelectWnd::signal_startShare, [&](ShareRect rect) {
        QElapsedTimer open;
        open.start();
        const OrvixSdk::Rect capture{rect.x, rect.y, rect.width / 4 * 4, rect.height / 4 * 4};
        if (grabber.open(capture, &why))
            opened = open.nsecsElapsed();
    });
    clock.restart();
    picker->OnClickStartShare();
    const qint64 started = clock.nsecsElapsed();
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        int w = 0, h = 0;
        OrvixSdk::ScreenGrabber::pictureSize(grabber.rect().width, grabber.rect().height, &w, &h);
        while (opened >= 0 && !stop) {
            grabber.grabI420(w, h);
            std::this_thread::sleep_for(std::chrono::milliseconds(OrvixSdk::ZoneFrame::kScreenIntervalMs));
        }
    });
    runEvents(1000);
    stop = true;
    capture.join();
    const WatchedApplication::Slowest sharing = app.running;
    app.watching = false;
    picker->close();
    runEvents(50);
    if (opened < 0) {
        goals.figureMissing("region picker and share start", "the capture did not open (" + why + ")");
        return false;
    }
    std::printf("picker  built %.1f ms, slowest event while it comes up %s; dragging its region: slowest event"
                " %s\n",
                built / 1e6, slowestText(shown).c_str(), slowestText(dragged).c_str());
    std::printf("  start of share %.1f ms (capture opened in %.1f ms); 1 s of sharing: slowest event %s\n",
                started / 1e6, opened / 1e6, slowestText(sharing).c_str());
    return true;
}

bool presenting(BenchGoal::Verdicts& goals)
{
    OrvixSdk::ScreenGrabber probe;
    std::string why;
    if (!probe.open(OrvixSdk::Rect{0, 0, 4, 4}, &why)) {
        goals.figureMissing("capture, grab + I420", why);
        return false;
    }
    const OrvixSdk::Rect screen{0, 0, probe.screenWidth() / 4 * 4, probe.screenHeight() / 4 * 4};
    OrvixSdk::ScreenGrabber grabber;
    if (!grabber.open(screen, &why)) {
        goals.figureMissing("capture, grab + I420", why);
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
    BenchGoal::Verdicts goals("bench_screenshare");
    // What a user meets needs a real window system: the offscreen platform has no OpenGL
    // context for the share view and nothing to capture.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        goals.none("longest GUI stall watching a share",
                   "no X display (offscreen); run it under xvfb-run, as scripts/bench.sh does");
        return goals.finish();
    }
    // As the client starts: its GL contexts share from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WatchedApplication app(argc, argv);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    watching(app, 60, 15, goals);
    picking(app, goals);
    presenting(goals);
    std::printf("load average %s\n", BenchRounds::loadAverage().c_str());
    return goals.finish();
}
