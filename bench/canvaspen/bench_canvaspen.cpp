// Pen segments posted from a thread through the canvas (postPenPoint) to the front
// courseware view's customEvent: rate and delay from post to delivery, beside the same
// number of events posted straight to a plain QObject with QCoreApplication::postEvent.
// Two runs each: a burst as fast as the thread can post, and a paced stream of one
// segment every 500 us (faster than a pen writes) for the delay of a free GUI thread.
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/pen/pensegment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurstEvents = 100000;
// At 500 us apart these take about one second to post, far inside the 60 s limit in measure().
constexpr int kPacedEvents = 2000;
constexpr auto kPace = std::chrono::microseconds(500);

// Send and arrival times by event index; each slot is written by one thread only.
struct Timing {
    int events = 0;
    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> received;
    // Written on the GUI thread, by reset() and arrived(), and read there once the loop has ended,
    // so it needs no atomic.
    int count = 0;
    QEventLoop* loop = nullptr;

    void reset(int n)
    {
        events = n;
        sent.assign(size_t(n), Clock::time_point());
        received.assign(size_t(n), Clock::time_point());
        count = 0;
    }

    void arrived(int index)
    {
        // The index comes out of an event's coordinate, so it is checked before it addresses a
        // slot; an event outside the run is not counted.
        if (index < 0 || index >= events)
            return;
        received[size_t(index)] = Clock::now();
        if (++count == events && loop)
            loop->quit();
    }
};

class TimedView : public VX::CoursewareBaseWidget {
public:
    TimedView(VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent, Timing* timing)
        : VX::CoursewareBaseWidget(mode, info, parent), m_timing(timing)
    {
    }

protected:
    // Does not call the base class, so its handling of the event adds nothing to the measured run.
    void customEvent(QEvent* event) override
    {
        // The start x of the segment carries the event index: both posters put i there, and a
        // double holds values up to 100000 exactly. The canvas path must deliver x1 unchanged for
        // the times to pair up.
        if (event->type() == VX::PenEvent::PenEventType)
            m_timing->arrived(int(static_cast<VX::PenEvent*>(event)->from().x()));
    }

private:
    Timing* m_timing;
};

class TimedSink : public QObject {
public:
    explicit TimedSink(Timing* timing) : m_timing(timing) {}

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == VX::PenEvent::PenEventType)
            m_timing->arrived(int(static_cast<VX::PenEvent*>(event)->from().x()));
    }

private:
    Timing* m_timing;
};

struct Result {
    // The figures stay 0 when nothing arrived.
    double eventsPerSecond = 0;
    double p50us = 0;
    double p99us = 0;
    int delivered = 0;
};

// Runs the poster on a thread while the GUI thread delivers.
template <typename Post>
Result measure(Timing& timing, int events, bool paced, Post post)
{
    // Must come before the thread starts: it reallocates the vectors the poster writes to.
    timing.reset(events);
    QEventLoop loop;
    timing.loop = &loop;
    // Ends the run if some events never arrive, leaving delivered below the number posted. With
    // the loop as context, the timer dies with it and cannot end a later run.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    std::thread poster([&timing, &post, events, paced] {
        Clock::time_point next = Clock::now();
        for (int i = 0; i < events; ++i) {
            if (paced) {
                // Deadlines are absolute, so a late wake does not shift the rest: waking at 700 us
                // instead of 500 still leaves the next one due at 1000.
                next += kPace;
                std::this_thread::sleep_until(next);
            }
            // Taken before the post, so the delay includes the cost of the posting call itself.
            timing.sent[size_t(i)] = Clock::now();
            post(i);
        }
    });
    loop.exec();
    // After a timeout the thread may still be posting; joining first makes the sent times safe to
    // read and keeps the captured references alive.
    poster.join();
    const Clock::time_point end = Clock::now();

    Result r;
    r.delivered = timing.count;
    std::vector<double> delays;
    delays.reserve(size_t(timing.count));
    for (int i = 0; i < events; ++i) {
        // A slot with no arrival still holds the default time point, which is not later than its
        // send time, so it is left out of the delays.
        if (timing.received[size_t(i)] > timing.sent[size_t(i)])
            delays.push_back(std::chrono::duration<double, std::micro>(timing.received[size_t(i)] - timing.sent[size_t(i)]).count());
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        r.p50us = delays[delays.size() / 2];
        // With 2000 delays this picks index 1980, and the median above index 1000.
        r.p99us = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
    }
    // In the paced run the posting rate caps this near 2000 events/s, so there the delay is the
    // telling figure.
    r.eventsPerSecond = timing.count / std::chrono::duration<double>(end - start).count();
    return r;
}

void print(const char* name, const Result& r)
{
    std::printf("%-34s %8d events  %10.0f events/s  delay p50 %8.1f us  p99 %8.1f us\n", name, r.delivered,
                r.eventsPerSecond, r.p50us, r.p99us);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin; a value
    // from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Declared before the window, so it outlives the view that keeps a pointer to it.
    Timing canvasTiming;
    // Registered before createCoursewareView() below, so that the board is built as a TimedView.
    VX::classroomFactories().coursewareViews.insert(
        VX::CoursewareBoard, [&canvasTiming](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
            return new TimedView(mode, info, parent, &canvasTiming);
        });
    QWidget window;
    window.resize(960, 540);
    auto* canvas = new VX::CanvasView(VX::ClassModeLive, &window);
    canvas->resize(960, 540);
    VX::CoursewareInfo board;
    board.id = 1;
    board.type = VX::CoursewareBoard;
    board.zorder = 1;
    canvas->switchToCourseware(canvas->createCoursewareView(board));
    canvas->applyPermissions(OrvixSdk::USER_STATE_PEN, false);
    window.show();
    window.activateWindow();
    QElapsedTimer wait;
    wait.start();
    // Gives up after 5 s and measures anyway if no window gets the focus.
    while (!QGuiApplication::focusWindow() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    auto viaCanvas = [canvas](int i) {
        VX::PenSegment segment;
        segment.flags = VX::PenSegment::Touching;
        segment.x1 = i;
        segment.x2 = i + 1;
        segment.pressure = 0.5;
        canvas->postPenPoint(segment);
    };
    Timing plainTiming;
    TimedSink sink(&plainTiming);
    auto plain = [&sink](int i) {
        // postEvent may be called from another thread and takes ownership of the event.
        QCoreApplication::postEvent(&sink,
                                    new VX::PenEvent(VX::PenEvent::PenMove, QPointF(i, 0), QPointF(i + 1, 0), 0, 0.5));
    };

    bool complete = true;
    for (bool paced : {false, true}) {
        const int events = paced ? kPacedEvents : kBurstEvents;
        const Result c = measure(canvasTiming, events, paced, viaCanvas);
        const Result p = measure(plainTiming, events, paced, plain);
        std::printf("%s\n", paced ? "paced, one segment per 500 us:" : "burst:");
        print("  canvas postPenPoint -> view", c);
        print("  plain postEvent -> QObject", p);
        if (p.eventsPerSecond > 0 && p.p50us > 0)
            std::printf("  ratio canvas/plain: rate %.2f, p50 delay %.2f\n", c.eventsPerSecond / p.eventsPerSecond,
                        c.p50us / p.p50us);
        // One run that falls short is enough to make the exit code 1.
        complete = complete && c.delivered == events && p.delivered == events;
    }
    std::fflush(stdout);
    return complete ? 0 : 1;
}
