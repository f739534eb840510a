// Eight members on stage in the in-process room, each sending 320x240 I420 pictures at a
// camera's rate to the room library, the cameras out of step with each other, while the GUI
// thread runs its event loop and paints the camera strip as its tiles ask: the client's CPU per
// picture shown (the whole process less the thread that stands for the decoders), split into the
// GUI thread's and the rest's. The anchor is a plain Qt widget pipeline fed the same pictures
// the same way: the feeding thread copies each picture into a queue, a thread of its own scales
// and converts it to the tile's size with libyuv, and a 16 ms clock on the GUI thread repaints
// the plain widgets that have a new picture, each drawing its QImage. The tiles are the strip's,
// at the size a 1920-wide screen gives them (run under a display of that width; offscreen the
// screen is narrower and the goal is not judged). A plain libyuv convert-and-scale loop over
// the same pictures is a reference figure beside them. The sides alternate in short rounds; the
// ratio is the median of the rounds' ratios. Peak RSS at the end.
//
// A picture counts as shown when a paint of its tile shows it (a paint after it arrived), on
// both sides. Every member sends pictures of its own, new in every round, and at the round's end
// one more that differs from them: after each round every tile on the screen, read back from the
// window system, is compared pixel by pixel with that last picture, converted from I420 to RGB
// and scaled to the tile here from the pattern it was made of (neither side's code). A tile
// showing another member's picture, an earlier one, a blank or part of a picture gives no figure.

// Eight, because the strip shows nine tiles (the teacher's own and eight members) and scrolls
// the rest out of sight: a member scrolled away still has each picture converted, without the
// paint, and would count as a picture shown at a fraction of a shown one's cost.

#include "modeltestsupport.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewmanager.h"

#include "bench/goal.h"
#include "bench/rounds.h"
#include "bench/waveplanes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMembers = 8;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFramesPerSecond = 30;
constexpr int kRounds = 12;
constexpr int kRoundMs = 600;
// Passes over the eight pictures per round of the libyuv loop.
constexpr int kPlainPasses = 40;
constexpr double kGoal = 1.3;
constexpr int kRepaintMs = 16;
constexpr int kScreenWidth = 1920;
// After a round, the event loop runs this long for the paints its last pictures asked for.
constexpr int kSettleMs = 60;
// A tile's pixel matches the picture when no channel is further from it than this (0-255);
// at most kStrayShare of the pixels compared may be further, and the mean difference at most
// kMeanDifference. Scaling and converting in a way of their own moves a pixel by a few levels.
constexpr int kPixelTolerance = 24;
constexpr double kStrayShare = 0.02;
constexpr double kMeanDifference = 8;
// The tile's edge (its rounded corners) is left out; what the tile draws over the picture (the
// name bar) too, but at least this share of the tile must be compared.
constexpr int kEdge = 8;
constexpr double kComparedShare = 0.5;

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Each member's picture of each round, from a seed of its own.
struct Pattern : BenchPictures::WavePlanes {
    explicit Pattern(uint64_t seed = 0) : WavePlanes(seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull, 1.5) {}
    // The picture's colour at (x, y), as BT.601 (studio range) gives it, each channel 0-255.
    void rgb(double x, double y, double out[3]) const
    {
        const double yy = 1.164 * (at(0, x, y) - 16);
        const double u = at(1, x, y) - 128;
        const double v = at(2, x, y) - 128;
        out[0] = std::clamp(yy + 1.596 * v, 0.0, 255.0);
        out[1] = std::clamp(yy - 0.391 * u - 0.813 * v, 0.0, 255.0);
        out[2] = std::clamp(yy + 2.018 * u, 0.0, 255.0);
    }
};

// A member's picture: its pattern sampled into I420 planes.
struct Picture {
    std::vector<uint8_t> y, u, v;
    OrvixSdk::VideoFrame frame;
    Pattern pattern;
    Picture() : y(size_t(kWidth * kHeight)), u(size_t(kWidth / 2 * kHeight / 2)), v(u.size())
    {
        frame.y_plane = y.data();
        frame.u_plane = u.data();
        frame.v_plane = v.data();
        frame.width = kWidth;
        frame.height = kHeight;
        frame.y_stride = kWidth;
        frame.u_stride = frame.v_stride = kWidth / 2;
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    void draw(uint64_t seed)
    {
        pattern = Pattern(seed);
        const auto plane = [this](int c, std::vector<uint8_t>& out, int w, int h) {
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    out[size_t(j * w + i)] = uint8_t(std::lround(pattern.at(c, (i + 0.5) / w, (j + 0.5) / h)));
        };
        plane(0, y, kWidth, kHeight);
        plane(1, u, kWidth / 2, kHeight / 2);
        plane(2, v, kWidth / 2, kHeight / 2);
    }
};

// Counts the paints of a strip tile that show a picture it had not shown yet.
class PaintCount : public QObject {
public:
    explicit PaintCount(VX::VideoDisplayGDIWidget* tile) : m_tile(tile) { tile->installEventFilter(this); }
    long shown() const { return m_shown; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const int converted = m_tile->scaleCount();
            if (converted != m_converted) {
                m_converted = converted;
                ++m_shown;
            }
        }
        return false;
    }

private:
    VX::VideoDisplayGDIWidget* m_tile;
    int m_converted = 0;
    long m_shown = 0;
};

// How `area` of `screen` differs from `pattern` stretched over it: empty when it matches. The
// pixels left out are the area's edge and those `cover` (the tile's own drawing over the
// picture, in the area's coordinates; may be null) does not leave clear.
std::string compareTile(const QImage& screen, const QRect& area, const Pattern& pattern, const QImage& cover)
{
    if (area.isEmpty() || !screen.rect().contains(area))
        return "the tile is not on the screen";
    BenchPictures::PixelTally tally(kPixelTolerance);
    for (int y = kEdge; y < area.height() - kEdge; ++y) {
        for (int x = kEdge; x < area.width() - kEdge; ++x) {
            if (!cover.isNull() && cover.rect().contains(x, y) && qAlpha(cover.pixel(x, y)) != 0)
                continue;
            double want[3];
            pattern.rgb((x + 0.5) / area.width(), (y + 0.5) / area.height(), want);
            tally.add(x, y, screen.pixel(area.left() + x, area.top() + y), want);
        }
    }
    const long all = long(area.width()) * area.height();
    if (tally.compared < all * kComparedShare)
        return "only " + std::to_string(tally.compared) + " of its " + std::to_string(all)
               + " pixels are clear of what the tile draws over the picture";
    if (tally.matches(kStrayShare, kMeanDifference))
        return {};
    return tally.describe();
}

// One tile of the plain pipeline: its picture at the tile's size, written by the converting
// thread, drawn as it is.
class PlainTile : public QWidget {
public:
    PlainTile(const QSize& size, QWidget* parent)
        : QWidget(parent), m_size(size), m_argb(size_t(size.width() * size.height() * 4))
    {
        resize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The converting thread: the picture's scaled planes to ARGB.
    void setPicture(const uint8_t* y, const uint8_t* u, const uint8_t* v)
    {
        const int w = m_size.width();
        const int h = m_size.height();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            libyuv::I420ToARGB(y, w, u, (w + 1) / 2, v, (w + 1) / 2, m_argb.data(), w * 4, w, h);
            ++m_converted;
        }
        m_fresh.store(true);
    }
    // The GUI thread's clock: a tile with a new picture is repainted.
    void repaintIfFresh()
    {
        if (m_fresh.exchange(false))
            update();
    }
    // Paints that showed a picture not shown before.
    long shown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        std::lock_guard<std::mutex> lock(m_mutex);
        painter.drawImage(0, 0,
                          QImage(m_argb.data(), m_size.width(), m_size.height(), m_size.width() * 4,
                                 QImage::Format_RGB32));
        if (m_converted != m_painted) {
            m_painted = m_converted;
            ++m_shown;
        }
    }

private:
    const QSize m_size; // read by the converting thread too
    std::mutex m_mutex;
    std::vector<uint8_t> m_argb;
    long m_converted = 0; // under m_mutex
    long m_painted = 0;
    long m_shown = 0;
    std::atomic<bool> m_fresh{false};
};

// The plain pipeline: pictures handed over are copied into a queue; a thread of its own scales
// each to its tile's size and converts it; the GUI thread repaints the tiles on a 16 ms clock.
class PlainStrip {
public:
    PlainStrip(const std::vector<PlainTile*>& tiles, const QSize& tile)
        : m_tiles(tiles), m_tile(tile), m_worker([this] { run(); })
    {
        m_clock.setTimerType(Qt::PreciseTimer);
        m_clock.setInterval(kRepaintMs);
        QObject::connect(&m_clock, &QTimer::timeout, [this] {
            for (PlainTile* t : m_tiles)
                t->repaintIfFresh();
        });
    }
    ~PlainStrip()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_worker.join();
    }

    void startClock() { m_clock.start(); }
    void stopClock() { m_clock.stop(); }

    // Any thread: a copy of the picture goes to the converting thread.
    void deliver(int tile, const Picture& p)
    {
        Frame frame{tile, {}};
        frame.data.reserve(p.y.size() + p.u.size() + p.v.size());
        frame.data.insert(frame.data.end(), p.y.begin(), p.y.end());
        frame.data.insert(frame.data.end(), p.u.begin(), p.u.end());
        frame.data.insert(frame.data.end(), p.v.begin(), p.v.end());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(frame));
        }
        m_wake.notify_one();
    }
    // Until every picture handed over is converted, at most `ms`.
    bool waitIdle(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_queue.empty() && !m_busy; });
    }
    long converted() const { return m_converted.load(); }

private:
    struct Frame {
        int tile;
        std::vector<uint8_t> data;
    };

    void run()
    {
        const int w = m_tile.width();
        const int h = m_tile.height();
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        std::vector<uint8_t> y(size_t(w * h)), u(size_t(cw * ch)), v(size_t(cw * ch));
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            Frame frame = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            const uint8_t* py = frame.data.data();
            const uint8_t* pu = py + kWidth * kHeight;
            const uint8_t* pv = pu + kWidth / 2 * kHeight / 2;
            libyuv::I420Scale(py, kWidth, pu, kWidth / 2, pv, kWidth / 2, kWidth, kHeight, y.data(), w, u.data(), cw,
                              v.data(), cw, w, h, libyuv::kFilterBilinear);
            m_tiles[size_t(frame.tile)]->setPicture(y.data(), u.data(), v.data());
            ++m_converted;
            // The copy is freed here, as the library frees its copies on its video thread.
            std::vector<uint8_t>().swap(frame.data);
            lock.lock();
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    const std::vector<PlainTile*> m_tiles;
    const QSize m_tile;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Frame> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::atomic<long> m_converted{0};
    QTimer m_clock;
    std::thread m_worker;
};

} // namespace

int main(int argc, char** argv)
{
    // The library copies each picture handed to it here (its own decoders lend theirs) and frees
    // the copy on its video thread; without this, glibc gives the memory back to the system after
    // each one and the strip's side pays for page faults the client never sees.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // The tile size follows the screen's width: a display 1920 wide gives the strip's usual tiles.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    if (!ModelTest::startModel()) {
        std::fprintf(stderr, "the room library did not start\n");
        return 1;
    }
    QWidget window;
    auto* strip = new VX::CameraView(&window);
    strip->setGeometry(0, 0, 1920, strip->height());
    const QSize tile = VX::PeerView::stripTileSize(&window);
    const int screenWidth = window.screen() ? window.screen()->geometry().width() : 0;
    // The plain pipeline's tiles in a row under the strip (placed once the strip has its tiles).
    std::vector<PlainTile*> plainTiles;
    for (int i = 0; i < kMembers; ++i)
        plainTiles.push_back(new PlainTile(tile, &window));
    window.resize(1920, strip->height() + tile.height() + 8);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    BenchGoal::Verdicts goals("bench_camerastrip");
    int rc = 0;
    {
        ModelTest::Classroom room;
        if (!room.enter(1000, OrvixSdk::IDENTITY_TEACHER)) {
            std::fprintf(stderr, "could not enter the class\n");
            return 1;
        }
        room.driver().setStageSeatCount(kMembers + 4);
        PCourseManager::getInstance()->getCurrentCourse()->updateInfo(
            QJsonObject{{QStringLiteral("course_conf"), QJsonObject{{QStringLiteral("stage_count"), kMembers + 2}}}});
        std::vector<uint32_t> uids;
        for (int i = 0; i < kMembers; ++i) {
            const uint32_t uid = 2001 + uint32_t(i);
            if (!room.join(uid, OrvixSdk::IDENTITY_STUDENT) || !room.roomSets(uid, OrvixSdk::USER_STATE_STAGE, true)) {
                std::fprintf(stderr, "member %u did not get on stage\n", uid);
                return 1;
            }
            uids.push_back(uid);
        }
        ModelTest::settle();
        std::vector<VX::PeerView*> tiles;
        for (uint32_t uid : uids)
            if (VX::PeerView* t = VX::PeerViewManager::getInstance()->findPeerView(uid))
                tiles.push_back(t);
        // The plain tiles go under the strip as the strip is now laid out: over its tiles they
        // would hide them, and a hidden part of a tile is not painted.
        int stripBottom = strip->geometry().bottom();
        for (VX::PeerView* t : tiles)
            stripBottom = std::max(stripBottom, t->videoWidget()->mapTo(&window, QPoint(0, t->videoWidget()->height())).y());
        for (int i = 0; i < kMembers; ++i)
            plainTiles[size_t(i)]->move(i * (tile.width() + 4), stripBottom + 8);
        window.resize(1920, stripBottom + 8 + tile.height() + 8);
        ModelTest::settle();
        std::vector<std::unique_ptr<PaintCount>> stripPaints;
        for (VX::PeerView* t : tiles)
            stripPaints.push_back(std::make_unique<PaintCount>(t->videoWidget()));
        const auto stripShown = [&stripPaints] {
            long n = 0;
            for (const auto& p : stripPaints)
                n += p->shown();
            return n;
        };
        const auto plainShown = [&plainTiles] {
            long n = 0;
            for (const PlainTile* t : plainTiles)
                n += t->shown();
            return n;
        };

        // One round of a side: the pictures come at the cameras' rate from a thread that stands
        // for the decoders; its own CPU (each side copies each picture it is handed) is not the
        // client's. Afterwards the side's threads and the GUI finish what they were given. The
        // CPU per picture shown, in ms; the GUI thread's and the rest's CPU add to *gui and *other.
        // Then each of the side's tiles on the screen must show its member's last picture.
        struct Tile {
            QRect area;   // in the window
            QImage cover; // what the tile draws over the picture, in its own coordinates
        };
        struct Side {
            std::function<void(int, const Picture&)> deliver; // member i's picture
            std::function<long()> shown;
            std::function<void()> drain;
            std::function<std::vector<Tile>()> tiles;
            uint64_t seedBase = 0;
            // Each member's pictures in a round, then the one that ends it.
            std::vector<std::unique_ptr<Picture>> running{};
            std::vector<std::unique_ptr<Picture>> last{};
            long round = 0;
            long pictures = 0;
            double seconds = 0;
            double gui = 0;
            double other = 0;
            int wrongRounds = 0;
            std::string wrong{};
        };
        const auto runRound = [&](Side& side) -> double {
            for (int i = 0; i < kMembers; ++i) {
                if (side.running.size() < size_t(kMembers)) {
                    side.running.push_back(std::make_unique<Picture>());
                    side.last.push_back(std::make_unique<Picture>());
                }
                const uint64_t seed = side.seedBase + uint64_t(side.round) * 2 * kMembers + uint64_t(i);
                side.running[size_t(i)]->draw(seed);
                side.last[size_t(i)]->draw(seed + kMembers);
            }
            ++side.round;
            std::atomic<bool> stop{false};
            double feederCpu = 0;
            const long shown0 = side.shown();
            const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const double gui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            QElapsedTimer wall;
            wall.start();
            std::thread feeder([&] {
                const double own0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                const auto period = std::chrono::microseconds(1000000 / kFramesPerSecond);
                auto next = std::chrono::steady_clock::now();
                while (!stop.load()) {
                    // The members' cameras are not in step: their pictures are spread over the
                    // period rather than sent together.
                    for (int i = 0; i < kMembers; ++i) {
                        side.deliver(i, *side.running[size_t(i)]);
                        std::this_thread::sleep_until(next + period * (i + 1) / kMembers);
                    }
                    next += period;
                    std::this_thread::sleep_until(next);
                }
                // The round ends on a picture of each member's that differs from the others.
                for (int i = 0; i < kMembers; ++i)
                    side.deliver(i, *side.last[size_t(i)]);
                feederCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own0;
            });
            QEventLoop loop;
            QTimer::singleShot(kRoundMs, &loop, &QEventLoop::quit);
            loop.exec();
            stop.store(true);
            feeder.join();
            side.drain();
            // The paints the last pictures asked for.
            QEventLoop settle;
            QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
            settle.exec();
            const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - feederCpu;
            const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
            const long frames = side.shown() - shown0;
            side.pictures += frames;
            side.gui += gui;
            side.other += cpu - gui;
            side.seconds += wall.nsecsElapsed() / 1e9;
            // What the window system shows, read back after the clock stopped.
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            const std::vector<Tile> shownTiles = side.tiles();
            for (size_t i = 0; i < shownTiles.size(); ++i) {
                const std::string difference =
                    compareTile(screen, shownTiles[i].area, side.last[i]->pattern, shownTiles[i].cover);
                if (difference.empty())
                    continue;
                if (side.wrong.empty())
                    side.wrong = "round " + std::to_string(side.round) + ", member " + std::to_string(i + 1)
                                 + "'s tile: " + difference;
                ++side.wrongRounds;
                return 0.0;
            }
            return frames > 0 ? cpu * 1000.0 / double(frames) : 0.0;
        };

        auto* zf = VX::Test::OrvixDriver::zoneFrame();
        Side stripSide{[&](int i, const Picture& p) { zf->deliverRemoteVideo(uids[size_t(i)], 0, p.frame); },
                       stripShown, [zf] { zf->waitIdle(1000); },
                       [&] {
                           std::vector<Tile> areas;
                           for (VX::PeerView* t : tiles) {
                               VX::VideoDisplayGDIWidget* video = t->videoWidget();
                               areas.push_back({QRect(video->mapTo(&window, QPoint()), video->size()),
                                                video->overlay().toImage()});
                           }
                           return areas;
                       }};
        stripSide.seedBase = 1;
        PlainStrip plain(plainTiles, tile);
        Side plainSide{[&](int i, const Picture& p) { plain.deliver(i, p); }, plainShown,
                       [&plain] { plain.waitIdle(1000); },
                       [&] {
                           std::vector<Tile> areas;
                           for (const PlainTile* t : plainTiles)
                               areas.push_back({t->geometry(), QImage()});
                           return areas;
                       }};
        plainSide.seedBase = 1u << 30;
        const auto stripRound = [&] { return runRound(stripSide); };
        const auto plainRound = [&] {
            plain.startClock();
            const double ms = runRound(plainSide);
            plain.stopClock();
            return ms;
        };

        // The same pictures, converted and scaled to the tile size in a loop: a reference figure.
        std::vector<uint8_t> argb(size_t(kWidth * kHeight * 4));
        std::vector<uint8_t> scaled(size_t(tile.width() * tile.height() * 4));
        std::vector<double> libyuvMs;
        const auto libyuvRound = [&] {
            const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            for (int pass = 0; pass < kPlainPasses; ++pass) {
                for (const auto& picture : stripSide.running) {
                    const Picture& p = *picture;
                    libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2,
                                       argb.data(), kWidth * 4, kWidth, kHeight);
                    libyuv::ARGBScale(argb.data(), kWidth * 4, kWidth, kHeight, scaled.data(), tile.width() * 4,
                                      tile.width(), tile.height(), libyuv::kFilterBilinear);
                }
            }
            libyuvMs.push_back((cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1000.0 / double(kPlainPasses * kMembers));
        };

        // A first round of each, not counted: buffers, caches and the first paints.
        stripRound();
        plainRound();
        libyuvRound();
        for (Side* side : {&stripSide, &plainSide}) {
            side->pictures = 0;
            side->seconds = side->gui = side->other = 0;
        }
        libyuvMs.clear();
        const BenchRounds::Rounds rounds = BenchRounds::alternate(kRounds, stripRound, [&] {
            libyuvRound();
            return plainRound();
        });

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("camerastrip: %d members, %dx%d I420 at %d pictures/s each, tiles %dx%d on a screen %d wide\n",
                    kMembers, kWidth, kHeight, kFramesPerSecond, tile.width(), tile.height(), screenWidth);
        for (const Side* side : {&stripSide, &plainSide}) {
            const char* name = side == &stripSide ? "strip" : "plain";
            std::printf("  %s: %.1f pictures/s shown", name, side->seconds > 0 ? side->pictures / side->seconds : 0.0);
            if (side->pictures > 0)
                std::printf("; by thread: GUI %.4f ms, converting thread and the rest %.4f ms per picture",
                            side->gui * 1000.0 / double(side->pictures), side->other * 1000.0 / double(side->pictures));
            std::printf("\n");
        }
        BenchRounds::report("CPU per picture", "strip", "plain", "ms", rounds);
        const double libyuvMedian = BenchRounds::median(libyuvMs);
        if (rounds.taken() > 0 && libyuvMedian > 0)
            std::printf("  reference: libyuv alone (convert, then scale) %.4f ms per picture; strip / libyuv %.2f\n",
                        libyuvMedian, BenchRounds::median(rounds.first) / libyuvMedian);
        std::printf("  peak RSS: %ld KiB\n", usage.ru_maxrss);
        const char* goal = "camera strip CPU per picture / plain Qt widget pipeline";
        const bool allShown = std::all_of(tiles.begin(), tiles.end(),
                                          [](VX::PeerView* t) { return t->videoWidget()->isVisible(); });
        if (stripSide.wrongRounds > 0 || plainSide.wrongRounds > 0) {
            const Side& wrong = stripSide.wrongRounds > 0 ? stripSide : plainSide;
            goals.none(goal, std::string(&wrong == &stripSide ? "the strip: " : "the plain pipeline: ") + wrong.wrong
                                 + ", in " + std::to_string(wrong.wrongRounds) + " rounds");
        } else if (stripSide.pictures <= 0 || tiles.size() != size_t(kMembers) || !allShown) {
            std::fprintf(stderr, "no picture reached the %zu tiles, or not all of them show\n", tiles.size());
            goals.none(goal, "the strip showed no pictures");
        } else if (plainSide.pictures <= 0) {
            goals.none(goal, "the plain pipeline showed no pictures");
        } else if (screenWidth != kScreenWidth) {
            goals.none(goal, "the screen is " + std::to_string(screenWidth) + " wide, not " +
                                 std::to_string(kScreenWidth));
        } else if (!rounds.enough()) {
            goals.none(goal, BenchRounds::verdict(rounds, false));
        } else {
            goals.atMost(goal, rounds.ratio(), kGoal, "x");
        }
        rc = goals.finish();
    }
    delete strip;
    VX::PeerViewManager::destroyInstance();
    ModelTest::stopModel();
    return rc;
}
