// Sixteen members on stage in the in-process room, 320x240 I420 pictures of each handed to
// the room library as fast as its video thread takes them, while the GUI thread paints the
// camera strip: pictures shown per second and CPU ms per picture, beside a plain libyuv
// convert-and-scale loop over the same sixteen pictures; peak RSS at the end.

#include "modeltestsupport.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/videodisplaygdiwidget.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewmanager.h"

#include <QApplication>
#include <QElapsedTimer>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kMembers = 16;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRunMs = 3000;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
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

        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            auto* zf = VX::Test::OrvixDriver::zoneFrame();
            while (!stop.load()) {
                for (int i = 0; i < kMembers; ++i)
                    zf->deliverRemoteVideo(uids[size_t(i)], 0, pictures[size_t(i)].frame);
                // As fast as the video thread takes them, never queued up without bound.
                zf->waitIdle(1000);
            }
        });

        const long shown0 = shown();
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        long paints = 0;
        while (wall.elapsed() < kRunMs) {
            window.repaint();
            QCoreApplication::processEvents();
            ++paints;
        }
        const double seconds = wall.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        const long frames = shown() - shown0;
        stop.store(true);
        feeder.join();

        // The same sixteen pictures, converted and scaled to the tile size in a plain loop.
        const QSize tile = VX::PeerView::stripTileSize(&window);
        std::vector<uint8_t> argb(size_t(kWidth * kHeight * 4));
        std::vector<uint8_t> scaled(size_t(tile.width() * tile.height() * 4));
        long plain = 0;
        const double plainCpu0 = cpuSeconds();
        QElapsedTimer plainWall;
        plainWall.start();
        while (plainWall.elapsed() < kRunMs / 2) {
            for (const Picture& p : pictures) {
                libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2, argb.data(),
                                   kWidth * 4, kWidth, kHeight);
                libyuv::ARGBScale(argb.data(), kWidth * 4, kWidth, kHeight, scaled.data(), tile.width() * 4,
                                  tile.width(), tile.height(), libyuv::kFilterBilinear);
                ++plain;
            }
        }
        const double plainSeconds = plainWall.nsecsElapsed() / 1e9;
        const double plainCpu = cpuSeconds() - plainCpu0;

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("camerastrip: %d members, %dx%d I420, tiles %dx%d\n", kMembers, kWidth, kHeight, tile.width(),
                    tile.height());
        std::printf("  strip:  %.1f pictures/s shown, %.3f CPU ms/picture, %.1f strip paints/s\n", frames / seconds,
                    frames ? cpu * 1000.0 / double(frames) : 0.0, paints / seconds);
        std::printf("  libyuv: %.1f pictures/s, %.3f CPU ms/picture (I420ToARGB + ARGBScale)\n", plain / plainSeconds,
                    plain ? plainCpu * 1000.0 / double(plain) : 0.0);
        std::printf("  peak RSS: %ld KiB\n", usage.ru_maxrss);
        if (frames <= 0 || tiles.size() != size_t(kMembers)) {
            std::fprintf(stderr, "no picture reached the %zu tiles\n", tiles.size());
            rc = 1;
        }
    }
    delete strip;
    VX::PeerViewManager::destroyInstance();
    ModelTest::stopModel();
    return rc;
}
