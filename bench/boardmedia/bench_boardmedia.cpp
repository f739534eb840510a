/*
 * Times how long a short video served over loopback HTTP takes to give its first result, in two
 * ways. The program writes a clip into a temporary directory, serves it from an in-process server
 * and then, in every run, plays it first through the board engine with a capture attached and then
 * through a bare QMediaPlayer drawing to the board's surface. Both waits pump the GUI event loop
 * through the same helper. The medians and their ratio are printed without being judged; a wait
 * that times out ends the program with 1.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideosurface.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/globalconfig.h"

#include "httpserver.h"
#include "mediafixture.h"
#include "testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Runs the event loop until done() or the time-out; false on time-out.
template <typename Done>
bool spin(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // The 5 ms only caps the handling of pending events; the call does not sleep until one
        // arrives. The loop therefore polls, and done() is asked again soon after it turns true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: for 4 values, index 2, the
    // third smallest.
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    VX::Test::TestEnvironment environment;
    // Must come before QApplication, which picks its platform plugin on construction; a platform
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clipPath = dir.filePath("clip.mp4");
    MediaFixture::ClipSpec spec;
    spec.size = QSize(1280, 720);
    spec.seconds = 2.0;
    QString error;
    if (!MediaFixture::writeClip(clipPath, spec, &error)) {
        std::fprintf(stderr, "cannot write the clip: %s\n", qPrintable(error));
        return 1;
    }
    QFile file(clipPath);
    file.open(QIODevice::ReadOnly);
    VX::Test::HttpServer server;
    if (!server.start())
        return 1;
    VX::Test::HttpScript script;
    script.body = file.readAll();
    script.headers << "Content-Type: video/mp4";
    script.ranges = true;
    server.setReply("/clip.mp4", script);
    const QString url = server.url("/clip.mp4");
    VX::GlobalConfig::GetInstance()->SetMediaCacheDir(dir.filePath("cache"));
    VX::GlobalNetworkManager::instance()->startThread();

    // Without an argument there are 7 runs; text that is no number gives 0 from atoi and so 1 run,
    // which keeps the medians from being empty.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<double> thumbnails;
    std::vector<double> surfaces;
    for (int run = 0; run < runs; ++run) {
        {
            // Built anew in each run and destroyed at the end of the block, before the bare player
            // starts.
            VX::BoardPlayerEngine engine;
            VX::BoardPlayerCapture capture;
            capture.setFolder(dir.filePath("snapshots"));
            bool written = false;
            QObject::connect(&capture, &VX::BoardPlayerCapture::finished, [&](const QString&) { written = true; });
            engine.setCapture(&capture);
            engine.setFile(url);
            QElapsedTimer timer;
            // Started after setFile(), so only the time from play() onwards counts; the bare
            // player is timed likewise after setMedia().
            timer.start();
            engine.play();
            if (!spin([&] { return written; }, 10000)) {
                std::fprintf(stderr, "no thumbnail\n");
                return 1;
            }
            thumbnails.push_back(timer.nsecsElapsed() / 1e6);
        }
        {
            QMediaPlayer player(nullptr, QMediaPlayer::VideoSurface);
            VX::BoardVideoSurface surface;
            player.setMuted(true);
            player.setVideoOutput(&surface);
            player.setMedia(QUrl(url));
            QElapsedTimer timer;
            timer.start();
            player.play();
            if (!spin([&] { return surface.framesPresented() > 0; }, 10000)) {
                std::fprintf(stderr, "no frame\n");
                return 1;
            }
            surfaces.push_back(timer.nsecsElapsed() / 1e6);
            player.stop();
        }
    }
    const double thumbnail = median(thumbnails);
    const double surface = median(surfaces);
    std::printf("boardmedia: 1280x720 H.264 clip over loopback HTTP, %d runs (medians)\n", runs);
    std::printf("  play() to written thumbnail      %8.1f ms\n", thumbnail);
    std::printf("  play() to first present(), bare  %8.1f ms\n", surface);
    // A thumbnail median of 150 ms against 100 ms prints 1.50.
    std::printf("  ratio                            %8.2f\n", surface > 0 ? thumbnail / surface : 0.0);
    VX::GlobalNetworkManager::instance()->exitThread();
    return 0;
}
