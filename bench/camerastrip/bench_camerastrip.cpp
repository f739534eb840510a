// Eight members on stage in the in-process room, each sending 320x240 I420 pictures at a
// camera's rate to the room library, the cameras out of step with each other, while the GUI
// thread runs its event loop and paints the camera strip as its tiles ask: the client's CPU per
// picture shown (the whole process less the thread that stands for the decoders), split into the
// GUI thread's and the rest's, beside a plain libyuv convert-and-scale loop over the same eight
// pictures. The two sides alternate in short rounds; the ratio is the median of the rounds'
// ratios. Peak RSS at the end.
//
// Eight, because the strip shows nine tiles (the teacher's own and eight members) and scrolls
// the rest out of sight: a member scrolled away still has each picture converted, without the
// paint, and would count as a picture shown at a fraction of a shown one's cost.

#include "modeltestsupport.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewmanager.h"

#include "bench/rounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kMembers = 8;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFramesPerSecond = 30;
constexpr int kRounds = 12;
constexpr int kRoundMs = 600;
// Passes over the sixteen pictures per round of the plain loop.
constexpr int kPlainPasses = 40;
constexpr double kGoal = 2.0;

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Picture {
    std::vector<uint8_t> y, u, v;
    OrvixSdk::VideoFrame frame;
    explicit Picture(int seed)
        : y(size_t(kWidth * kHeight)), u(size_t(kWidth / 2 * kHeight / 2)), v(u.size())
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + (i * 7 + size_t(seed) * 13) % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(16 + (i * 3 + size_t(seed)) % 224);
            v[i] = uint8_t(16 + (i * 5 + size_t(seed)) % 224);
        }
        frame.y_plane = y.data();
        frame.u_plane = u.data();
        frame.v_plane = v.data();
        frame.width = kWidth;
        frame.height = kHeight;
        frame.y_stride = kWidth;
        frame.u_stride = frame.v_stride = kWidth / 2;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The library copies each picture handed to it here (its own decoders lend theirs) and frees
    // the copy on its video thread; without this, glibc gives the memory back to the system after
    // each one and the strip's side pays for page faults the client never sees.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    if (!ModelTest::startModel()) {
        std::fprintf(stderr, "the room library did not start\n");
        return 1;
    }
    QWidget window;
    window.resize(1920, 300);
    auto* strip = new VX::CameraView(&window);
    strip->setGeometry(0, 0, 1920, strip->height());
    window.show();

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
        std::vector<Picture> pictures;
        for (int i = 0; i < kMembers; ++i)
            pictures.emplace_back(i);

        const auto shown = [&tiles] {
            long n = 0;
            for (VX::PeerView* t : tiles)
                n += t->videoWidget()->scaleCount();
            return n;
        };

        // One round of the strip: the pictures come at the cameras' rate from a thread that
        // stands for the decoders; its own CPU (the library copies each picture it is handed) is
        // not the client's. Afterwards the video thread and the GUI finish what they were given.
        auto* zf = VX::Test::OrvixDriver::zoneFrame();
        long stripPictures = 0;
        double stripSeconds = 0;
        // The strip's CPU split: the GUI thread's (this one) and the rest (the video thread).
        double stripGuiCpu = 0;
        double stripOtherCpu = 0;
        const auto stripRound = [&]() -> double {
            std::atomic<bool> stop{false};
            double feederCpu = 0;
            const long shown0 = shown();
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
                        zf->deliverRemoteVideo(uids[size_t(i)], 0, pictures[size_t(i)].frame);
                        std::this_thread::sleep_until(next + period * (i + 1) / kMembers);
                    }
                    next += period;
                    std::this_thread::sleep_until(next);
                }
                feederCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own0;
            });
            QEventLoop loop;
            QTimer::singleShot(kRoundMs, &loop, &QEventLoop::quit);
            loop.exec();
            stop.store(true);
            feeder.join();
            zf->waitIdle(1000);
            QCoreApplication::processEvents();
            const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - feederCpu;
            const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
            const long frames = shown() - shown0;
            stripPictures += frames;
            stripGuiCpu += gui;
            stripOtherCpu += cpu - gui;
            stripSeconds += wall.nsecsElapsed() / 1e9;
            return frames > 0 ? cpu * 1000.0 / double(frames) : 0.0;
        };

        // The same sixteen pictures, converted and scaled to the tile size in a plain loop.
        const QSize tile = VX::PeerView::stripTileSize(&window);
        std::vector<uint8_t> argb(size_t(kWidth * kHeight * 4));
        std::vector<uint8_t> scaled(size_t(tile.width() * tile.height() * 4));
        const auto plainRound = [&]() -> double {
            const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            for (int pass = 0; pass < kPlainPasses; ++pass) {
                for (const Picture& p : pictures) {
                    libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2,
                                       argb.data(), kWidth * 4, kWidth, kHeight);
                    libyuv::ARGBScale(argb.data(), kWidth * 4, kWidth, kHeight, scaled.data(), tile.width() * 4,
                                      tile.width(), tile.height(), libyuv::kFilterBilinear);
                }
            }
            return (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1000.0 / double(kPlainPasses * kMembers);
        };

        // A first round of each, not counted: buffers, caches and the first paints.
        stripRound();
        plainRound();
        stripPictures = 0;
        stripSeconds = 0;
        stripGuiCpu = stripOtherCpu = 0;
        const BenchRounds::Rounds rounds = BenchRounds::alternate(kRounds, stripRound, plainRound);

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("camerastrip: %d members, %dx%d I420 at %d pictures/s each, tiles %dx%d\n", kMembers, kWidth,
                    kHeight, kFramesPerSecond, tile.width(), tile.height());
        std::printf("  strip: %.1f pictures/s shown\n", stripSeconds > 0 ? stripPictures / stripSeconds : 0.0);
        if (stripPictures > 0)
            std::printf("  strip by thread: GUI %.4f ms, video thread and the rest %.4f ms per picture\n",
                        stripGuiCpu * 1000.0 / double(stripPictures), stripOtherCpu * 1000.0 / double(stripPictures));
        BenchRounds::report("CPU per picture", "strip", "libyuv", "ms", rounds);
        std::printf("  peak RSS: %ld KiB\n", usage.ru_maxrss);
        std::printf("  goal strip <= %.1fx libyuv per picture: %s\n", kGoal,
                    BenchRounds::verdict(rounds, rounds.ratio() <= kGoal).c_str());
        const bool allShown = std::all_of(tiles.begin(), tiles.end(),
                                          [](VX::PeerView* t) { return t->videoWidget()->isVisible(); });
        if (stripPictures <= 0 || tiles.size() != size_t(kMembers) || !allShown) {
            std::fprintf(stderr, "no picture reached the %zu tiles, or not all of them show\n", tiles.size());
            rc = 1;
        } else if (!rounds.enough()) {
            std::fprintf(stderr, "too few rounds measured\n");
            rc = 1;
        }
    }
    delete strip;
    VX::PeerViewManager::destroyInstance();
    ModelTest::stopModel();
    return rc;
}
