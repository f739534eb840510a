// The supervision peeker over a full page of live thumbnails: 24 running classes whose hosts
// each send the small layer of a generated camera (320x180, 5 a second) to their class's media
// room; the local service's peek server receives all 24 and hands them to a peeker, the room
// library's own, whose filter makes the thumbnail list's 160x120 images. The publishers run in a
// second process (this program with --publish), everything in a private network namespace (the
// media server offers no ICE candidates on loopback).
//
// Figures over --seconds S (10): CPU seconds per second of the local service (where the peek
// server runs) with the peeker and, in the same run, the same service before the peeker came;
// of the peeker's process (this one: nothing else runs here meanwhile); of the media server;
// pictures a second at the peeker; the machine's load.

#include "mediaserviceprocess.h"
#include "privatenetwork.h"

#include "../eventwait.h"

#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using BenchWait::cpuSecondsOf;
using BenchWait::loadAverage;
using BenchWait::spin;
using BenchWait::waitUntil;

constexpr int kPage = 24;
constexpr quint32 kFirstHost = 50001;
constexpr quint32 kFirstRoom = 870001;

double ownCpu()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---------------------------------------------------------------------------------------------
// The publishers: lines "uid address room token" on standard input, one small layer each, until
// standard input closes; "live" once every stream is.

int publish()
{
    std::string why;
    OrvixSdk::IMediaEngine* engine = OrvixSdk::mediaEngine(&why);
    if (!engine) {
        std::fprintf(stderr, "no media engine: %s\n", why.c_str());
        return 1;
    }
    const auto quiet = [](int level, const std::string& text) {
        if (level >= OrvixSdk::LOG_WARNING)
            std::fprintf(stderr, "publisher: %s\n", text.c_str());
    };
    struct Sender {
        uint32_t uid = 0;
        std::unique_ptr<OrvixSdk::IVideoStream> stream;
    };
    std::vector<Sender> senders;
    char line[1024];
    while (std::fgets(line, sizeof(line), stdin) && std::strcmp(line, "go\n") != 0) {
        char address[512] = {};
        char token[256] = {};
        unsigned uid = 0;
        unsigned long long room = 0;
        if (std::sscanf(line, "%u %511s %llu %255s", &uid, address, &room, token) != 4)
            continue;
        OrvixSdk::MediaGrant grant;
        grant.address = address;
        grant.room = room;
        grant.token = token;
        senders.push_back({uid,
            engine->publishVideo(grant, OrvixSdk::pictureFeed(uid, OrvixSdk::kThumbnailPicture),
                OrvixSdk::kThumbnailFrameRate, quiet)});
    }
    std::atomic<bool> stop {false};
    std::thread pictures([&] {
        const int w = OrvixSdk::kThumbnailWidth;
        const int h = OrvixSdk::kThumbnailHeight;
        std::vector<uint8_t> picture(size_t(w) * h * 3 / 2);
        bool told = false;
        for (uint64_t index = 0; !stop; ++index) {
            int live = 0;
            for (const Sender& sender : senders) {
                // The sender's colour with a bar that moves, so every picture differs.
                std::memset(picture.data(), int(40 + sender.uid % 150), size_t(w) * h);
                for (int r = 0; r < h; ++r)
                    std::memset(&picture[size_t(r) * w + (index * 8) % (w - 16)], 235, 16);
                std::memset(&picture[size_t(w) * h], int(60 + sender.uid * 37 % 140), size_t(w) * h / 4);
                std::memset(&picture[size_t(w) * h * 5 / 4], int(60 + sender.uid * 53 % 140), size_t(w) * h / 4);
                sender.stream->pushPicture(w, h, picture.data(), picture.size());
                live += sender.stream->state() == OrvixSdk::MediaState::Live ? 1 : 0;
            }
            if (!told && live == int(senders.size())) {
                told = true;
                std::printf("live\n");
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / OrvixSdk::kThumbnailFrameRate));
        }
    });
    while (std::fgets(line, sizeof(line), stdin)) { }
    stop = true;
    pictures.join();
    senders.clear();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The peeker's side: the thumbnail list's work for each picture, counted.

class ThumbnailSink : public OrvixSdk::IPeekEvent, public OrvixSdk::IPeekerFilter {
public:
    void on_connect_notify(unsigned int) override {}
    void on_disconnect_notify() override {}
    void on_reconnect_notify() override {}
    void on_peek_stopped(unsigned int, unsigned int) override {}
    int on_peek_video(unsigned int uid, unsigned int, const OrvixSdk::VideoFrame* frame) override
    {
        const QImage thumbnail = VX::SupervisionListView::thumbnailOf(*frame, QSize(160, 120));
        pictures.fetch_add(1);
        // A plain picture is one grey: the real ones carry the moving bar.
        const bool real = frame->y_plane[0] != frame->y_plane[frame->width / 2] || frame->y_plane[0] != 110;
        if (real && !thumbnail.isNull()) {
            std::lock_guard<std::mutex> lock(mutex);
            realHosts.insert(uid);
        }
        return 0;
    }
    int realCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(realHosts.size());
    }

    std::atomic<long> pictures {0};
    std::mutex mutex;
    std::set<unsigned int> realHosts;
};

// The demo data with kPage more live classes, each hosted by a teacher of its own.
bool writeData(const QString& path, QString* error)
{
    QFile source(QStringLiteral(VX_DEMO_DATA));
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(source.fileName());
        return false;
    }
    QJsonObject data = QJsonDocument::fromJson(source.readAll()).object();
    QJsonArray accounts = data.value(QLatin1String("accounts")).toArray();
    QJsonArray courses = data.value(QLatin1String("courses")).toArray();
    for (int i = 0; i < kPage; ++i) {
        accounts.append(QJsonObject {{QStringLiteral("uid"), double(kFirstHost + i)},
            {QStringLiteral("phone"), QStringLiteral("139%1").arg(70000000 + i)},
            {QStringLiteral("password"), QStringLiteral("bench1234")},
            {QStringLiteral("nick_name"), QStringLiteral("Host %1").arg(i + 1)}, {QStringLiteral("role"), QStringLiteral("teacher")},
            {QStringLiteral("photo_url"), QString()}});
        courses.append(QJsonObject {{QStringLiteral("course_id"), QStringLiteral("bench-live-%1").arg(i + 1)},
            {QStringLiteral("course_name"), QStringLiteral("Live class %1").arg(i + 1)},
            {QStringLiteral("room_id"), double(kFirstRoom + i)}, {QStringLiteral("teacher"), double(kFirstHost + i)},
            {QStringLiteral("assistant"), 0}, {QStringLiteral("students"), QJsonArray()}, {QStringLiteral("groups"), QJsonArray()},
            {QStringLiteral("start_offset_minutes"), -5}, {QStringLiteral("duration_minutes"), 240},
            {QStringLiteral("invitation_code"), QString::number(5100000 + i)}, {QStringLiteral("stagecount"), 6},
            {QStringLiteral("class_type"), 0}, {QStringLiteral("classmode"), 0}, {QStringLiteral("allow_praise"), true},
            {QStringLiteral("praise_total"), 30}, {QStringLiteral("can_give_score"), 1},
            {QStringLiteral("mate_net_path"), QString()}});
    }
    data.insert(QStringLiteral("accounts"), accounts);
    data.insert(QStringLiteral("courses"), courses);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(data).toJson()) <= 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

int run(int seconds)
{
    QTemporaryDir dir;
    QString error;
    const QString dataPath = dir.filePath(QStringLiteral("data.json"));
    if (!writeData(dataPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    VX::Test::MediaServiceProcess service;
    if (!service.start({QStringLiteral("--media-interface"), QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface),
            QStringLiteral("--data"), dataPath})) {
        std::fprintf(stderr, "the local service did not start: %s\n", service.log().right(2000).constData());
        return 1;
    }
    const qint64 janusPid
        = QRegularExpression(QStringLiteral("\\(pid (\\d+)\\)")).match(service.mediaLine()).captured(1).toLongLong();
    if (janusPid <= 0) {
        std::fprintf(stderr, "no media server: %s\n", qPrintable(service.mediaLine()));
        return 1;
    }

    // Each host's grant for its class, then the publishers.
    QByteArray grants;
    std::vector<unsigned int> hosts;
    for (int i = 0; i < kPage; ++i) {
        const VX::Test::MediaSignIn host
            = service.signIn(QStringLiteral("139%1").arg(70000000 + i), QStringLiteral("bench1234"));
        const QJsonObject media
            = service.roomConnect(host, kFirstRoom + i).value(QLatin1String("media")).toObject();
        if (host.uid == 0 || media.isEmpty()) {
            std::fprintf(stderr, "no grant for host %d\n", i + 1);
            return 1;
        }
        grants += QStringLiteral("%1 %2 %3 %4\n")
                      .arg(host.uid)
                      .arg(media.value(QLatin1String("address")).toString())
                      .arg(quint64(media.value(QLatin1String("room")).toDouble()))
                      .arg(media.value(QLatin1String("token")).toString())
                      .toUtf8();
        hosts.push_back(host.uid);
    }
    QProcess publishers;
    publishers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publishers.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--publish")});
    if (!publishers.waitForStarted(5000))
        return 1;
    publishers.write(grants + "go\n");
    QByteArray said;
    if (!waitUntil([&] { return (said += publishers.readAllStandardOutput()).contains("live"); }, 60000)) {
        std::fprintf(stderr, "the publishers did not go live\n");
        return 1;
    }
    spin(2000);

    // The service before the peeker came.
    const auto measure = [&](double* serviceCpu, double* ownCpuUsed, double* janusCpu, long* pictures,
                             ThumbnailSink* sink) {
        const double s0 = cpuSecondsOf(service.pid());
        const double o0 = ownCpu();
        const double j0 = cpuSecondsOf(janusPid);
        const long p0 = sink ? sink->pictures.load() : 0;
        QElapsedTimer clock;
        clock.start();
        spin(seconds * 1000);
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        *serviceCpu = (cpuSecondsOf(service.pid()) - s0) / elapsed;
        *ownCpuUsed = (ownCpu() - o0) / elapsed;
        *janusCpu = (cpuSecondsOf(janusPid) - j0) / elapsed;
        *pictures = sink ? long((sink->pictures.load() - p0) / elapsed) : 0;
    };
    double serviceBefore = 0, ownBefore = 0, janusBefore = 0;
    long unused = 0;
    const QString loadBefore = loadAverage();
    measure(&serviceBefore, &ownBefore, &janusBefore, &unused, nullptr);

    // The peeker over the page.
    ThumbnailSink sink;
    OrvixSdk::IPeekFrameWork* peeker = OrvixSdk::create_peeker();
    peeker->set_peek_event(&sink);
    const QStringList address = service.peekAuthority().split(QLatin1Char(':'));
    const QByteArray host = address.value(0).toLocal8Bit();
    peeker->start_peek(1, host.constData(), quint16(address.value(1).toUInt()), kPage, hosts.data(), &sink);
    // Measured whatever came by then; the figures say how many hosts were shown for real.
    waitUntil([&] { return sink.realCount() == kPage; }, 30000);
    spin(2000);
    const int shown = sink.realCount();
    double serviceWith = 0, ownWith = 0, janusWith = 0;
    long pictures = 0;
    const QString loadWith = loadAverage();
    measure(&serviceWith, &ownWith, &janusWith, &pictures, &sink);
    OrvixSdk::destroy_peeker();

    std::printf("supervision peeker, a page of %d live thumbnails (%dx%d at %d/s each), %d s windows\n", kPage,
        OrvixSdk::kThumbnailWidth, OrvixSdk::kThumbnailHeight, OrvixSdk::kThumbnailFrameRate, seconds);
    std::printf("  peek server (local service process): %.3f CPU s/s with the peeker, %.3f before it: %.3f for the page\n",
        serviceWith, serviceBefore, serviceWith - serviceBefore);
    std::printf("  peeker (client process, thumbnails made): %.3f CPU s/s (%.1f ms per picture)\n", ownWith,
        pictures > 0 ? ownWith * 1000.0 / double(pictures) : 0.0);
    std::printf("  media server: %.3f CPU s/s with the peek service's %d subscriptions, %.3f before\n", janusWith, kPage,
        janusBefore);
    std::printf("  pictures at the peeker: %ld/s (the hosts send %d/s); real pictures of %d of %d hosts\n", pictures,
        kPage * OrvixSdk::kThumbnailFrameRate, shown, kPage);
    std::printf("  load before: %s; with the peeker: %s\n", qPrintable(loadBefore), qPrintable(loadWith));
    std::fflush(stdout);

    publishers.closeWriteChannel();
    if (!publishers.waitForFinished(15000))
        publishers.kill();
    service.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--publish") == 0)
        return publish();
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    // The namespace is entered before any thread exists: the application object comes after.
    std::string why;
    const bool inside = VX::Test::PrivateNetwork::enter(&why);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!inside) {
        std::printf("no private network namespace (%s): nothing measured\n", why.c_str());
        return 0;
    }
    return run(seconds);
}
