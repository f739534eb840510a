// The supervision peeker over a full page of live thumbnails: 24 running classes whose hosts
// each send the small layer of a generated camera (320x180, 5 a second) to their class's media
// room; the local service's peek server receives all 24 and hands them to a peeker, the room
// library's own, whose filter makes the thumbnail list's 160x120 images. The publishers run in a
// second process (this program with --publish), each host on a room connection of its own
// into its class, its media signalling going over it to the local service; everything in a
// private network namespace (the media server offers no ICE candidates on loopback).
//
// --runs N (10) runs, each with a fresh service, publishers and peeker: how many of the 24 hosts
// reached the peeker with real pictures within 30 s (the goal: all 24 in every run). Figures
// over --seconds S (5) windows, median and range over the runs: CPU seconds per second of the
// local service (where the peek server runs) with the peeker and, in the same run, the same
// service before the peeker came; of the peeker's process (this one: nothing else runs here
// meanwhile); of the media server; pictures a second at the peeker; the machine's load.

#include "mediaserviceprocess.h"
#include "privatenetwork.h"

#include "../benchdata.h"
#include "../eventwait.h"
#include "../roomentry.h"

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
#include <cstdlib>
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
// The publishers: lines "uid room connection" on standard input, then "go"; each host enters its
// class and sends one small layer until standard input closes; "live" once every stream is.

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
        std::unique_ptr<BenchRoom::RoomEntry> room;
        std::unique_ptr<OrvixSdk::IVideoStream> stream;
    };
    std::vector<Sender> senders;
    char line[1024];
    while (std::fgets(line, sizeof(line), stdin) && std::strcmp(line, "go\n") != 0) {
        char connection[512] = {};
        unsigned uid = 0;
        unsigned room = 0;
        if (std::sscanf(line, "%u %u %511s", &uid, &room, connection) != 3)
            continue;
        Sender sender;
        sender.uid = uid;
        sender.room = std::make_unique<BenchRoom::RoomEntry>();
        OrvixSdk::MediaGrant grant;
        if (!sender.room->enter(uid, room, connection, &grant)) {
            std::fprintf(stderr, "publisher: host %u did not enter room %u\n", uid, room);
            return 1;
        }
        sender.stream = engine->publishVideo(grant, OrvixSdk::pictureFeed(uid, OrvixSdk::kThumbnailPicture),
            OrvixSdk::kThumbnailFrameRate, quiet);
        senders.push_back(std::move(sender));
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
        // A plain picture is one grey: the real ones carry the moving bar, which crosses every row
        // (a host whose own grey is the plain one's is told by it too).
        bool real = false;
        for (int x = 1; x < frame->width && !real; ++x)
            real = std::abs(int(frame->y_plane[x]) - int(frame->y_plane[0])) > 64;
        if (real && !thumbnail.isNull()) {
            std::lock_guard<std::mutex> lock(mutex);
            if (realHosts.insert(uid).second)
                lastFirstMs = clock.elapsed();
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
    // Since the peeker started; when the last host's first real picture came.
    QElapsedTimer clock;
    qint64 lastFirstMs = -1;
};

// The demo data with kPage more live classes, each hosted by a teacher of its own.
bool writeData(const QString& path, QString* error)
{
    QJsonArray accounts;
    for (int i = 0; i < kPage; ++i)
        accounts.append(BenchData::account(kFirstHost + quint32(i), i, QStringLiteral("teacher"),
            QStringLiteral("Host %1").arg(i + 1)));
    return BenchData::write(path, accounts,
        [](QJsonArray& courses) {
            for (int i = 0; i < kPage; ++i)
                courses.append(QJsonObject {{QStringLiteral("course_id"), QStringLiteral("bench-live-%1").arg(i + 1)},
                    {QStringLiteral("course_name"), QStringLiteral("Live class %1").arg(i + 1)},
                    {QStringLiteral("room_id"), double(kFirstRoom + i)}, {QStringLiteral("teacher"), double(kFirstHost + i)},
                    {QStringLiteral("assistant"), 0}, {QStringLiteral("students"), QJsonArray()},
                    {QStringLiteral("groups"), QJsonArray()}, {QStringLiteral("start_offset_minutes"), -5},
                    {QStringLiteral("duration_minutes"), 240}, {QStringLiteral("invitation_code"), QString::number(5100000 + i)},
                    {QStringLiteral("stagecount"), 6}, {QStringLiteral("class_type"), 0}, {QStringLiteral("classmode"), 0},
                    {QStringLiteral("allow_praise"), true}, {QStringLiteral("praise_total"), 30},
                    {QStringLiteral("can_give_score"), 1}, {QStringLiteral("mate_net_path"), QString()}});
        },
        error);
}

// One run's figures.
struct Run {
    int shown = 0; // hosts shown with real pictures
    QString missing; // the uids of the others
    qint64 lastFirstMs = -1; // when the last of them first came, after the peeker started
    int retries = 0; // the peek service's streams started again
    double serviceBefore = 0, serviceWith = 0, ownWith = 0, janusBefore = 0, janusWith = 0;
    long pictures = 0;
    QString loadBefore, loadWith;
};

bool runOnce(const QString& dataPath, int seconds, Run* out)
{
    VX::Test::MediaServiceProcess service;
    if (!service.start({QStringLiteral("--media-interface"), QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface),
            QStringLiteral("--data"), dataPath})) {
        std::fprintf(stderr, "the local service did not start: %s\n", service.log().right(2000).constData());
        return false;
    }
    const qint64 janusPid
        = QRegularExpression(QStringLiteral("\\(pid (\\d+)\\)")).match(service.mediaLine()).captured(1).toLongLong();
    if (janusPid <= 0) {
        std::fprintf(stderr, "no media server: %s\n", qPrintable(service.mediaLine()));
        return false;
    }

    // Each host's room ticket for its class, then the publishers.
    QByteArray tickets;
    std::vector<unsigned int> hosts;
    for (int i = 0; i < kPage; ++i) {
        const VX::Test::MediaSignIn host
            = service.signIn(BenchData::phoneOf(i), QString::fromLatin1(BenchData::kPassword));
        const QJsonObject answer = service.roomConnect(host, kFirstRoom + i);
        const QString connection = answer.value(QLatin1String("data")).toString();
        if (host.uid == 0 || connection.isEmpty()
            || answer.value(QLatin1String("media")).toObject().value(QLatin1String("address")).toString()
                != QLatin1String("room")) {
            std::fprintf(stderr, "no room ticket with a media grant for host %d\n", i + 1);
            return false;
        }
        tickets += QStringLiteral("%1 %2 %3\n").arg(host.uid).arg(kFirstRoom + i).arg(connection).toUtf8();
        hosts.push_back(host.uid);
    }
    QProcess publishers;
    publishers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publishers.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--publish")});
    if (!publishers.waitForStarted(5000))
        return false;
    publishers.write(tickets + "go\n");
    QByteArray said;
    if (!waitUntil([&] { return (said += publishers.readAllStandardOutput()).contains("live"); }, 90000)) {
        std::fprintf(stderr, "the publishers did not go live\n");
        std::fprintf(stderr, "%s\n", service.log().right(3000).constData());
        return false;
    }
    spin(2000);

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
    // The service before the peeker came.
    double ownBefore = 0;
    long unused = 0;
    out->loadBefore = loadAverage();
    measure(&out->serviceBefore, &ownBefore, &out->janusBefore, &unused, nullptr);

    // The peeker over the page.
    ThumbnailSink sink;
    sink.clock.start();
    OrvixSdk::IPeekFrameWork* peeker = OrvixSdk::create_peeker();
    peeker->set_peek_event(&sink);
    // As the supervision window takes it: the peek address of a supervisor's sign-in, its
    // ticket before the "@".
    const VX::Test::MediaSignIn supervisor = service.signIn(QStringLiteral("13800000003"), QStringLiteral("watch1234"));
    const QString served = QJsonDocument::fromJson(VX::Test::getFrom(QStringLiteral("http://%1/course/monitor/addr")
                                                                          .arg(service.httpAuthority()),
                                                                      10000, &supervisor))
                               .object()
                               .value(QLatin1String("service_addr"))
                               .toString();
    const QStringList address = served.split(QLatin1Char(':'));
    const QByteArray host = address.value(0).toLocal8Bit();
    peeker->start_peek(supervisor.uid, host.constData(), quint16(address.value(1).toUInt()), kPage, hosts.data(), &sink);
    // Measured whatever came by then; the figures say how many hosts were shown for real.
    waitUntil([&] { return sink.realCount() == kPage; }, 30000);
    spin(1000);
    out->shown = sink.realCount();
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        for (unsigned int uid : hosts)
            if (!sink.realHosts.count(uid))
                out->missing += QStringLiteral(" %1").arg(uid);
        out->lastFirstMs = sink.lastFirstMs;
    }
    out->loadWith = loadAverage();
    measure(&out->serviceWith, &out->ownWith, &out->janusWith, &out->pictures, &sink);
    OrvixSdk::destroy_peeker();
    const QByteArray log = service.log();
    static const QRegularExpression retry(QStringLiteral("peek: host \\d+: .*trying again"));
    for (auto it = retry.globalMatch(QString::fromUtf8(log)); it.hasNext(); it.next())
        ++out->retries;
    if (out->shown < kPage)
        std::fprintf(stderr, "%s\n", log.right(6000).constData());

    publishers.closeWriteChannel();
    if (!publishers.waitForFinished(15000))
        publishers.kill();
    service.stop();
    return true;
}

QString spread(std::vector<double> values, int decimals)
{
    if (values.empty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(values[(values.size() - 1) / 2], 0, 'f', decimals)
        .arg(values.front(), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

int run(int runs, int seconds)
{
    QTemporaryDir dir;
    QString error;
    const QString dataPath = dir.filePath(QStringLiteral("data.json"));
    if (!writeData(dataPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("supervision peeker, a page of %d live thumbnails (%dx%d at %d/s each), %d runs, %d s windows\n", kPage,
        OrvixSdk::kThumbnailWidth, OrvixSdk::kThumbnailHeight, OrvixSdk::kThumbnailFrameRate, runs, seconds);
    std::fflush(stdout);
    std::vector<double> page, peekerCpu, perPicture, janusWith, janusBefore, rates;
    int complete = 0;
    int done = 0;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!runOnce(dataPath, seconds, &r)) {
            std::printf("  run %d: did not run\n", i + 1);
            std::fflush(stdout);
            continue;
        }
        ++done;
        complete += r.shown == kPage ? 1 : 0;
        page.push_back(r.serviceWith - r.serviceBefore);
        peekerCpu.push_back(r.ownWith);
        if (r.pictures > 0)
            perPicture.push_back(r.ownWith * 1000.0 / double(r.pictures));
        janusWith.push_back(r.janusWith);
        janusBefore.push_back(r.janusBefore);
        rates.push_back(double(r.pictures));
        std::printf("  run %d: real pictures of %d of %d hosts%s%s, the last host's first after %lld ms, %d of the peek "
                    "service's streams started again; %ld pictures/s at the peeker; peek server %.3f CPU s/s for the "
                    "page; load %s before, %s with the peeker\n",
            i + 1, r.shown, kPage, r.missing.isEmpty() ? "" : ", none from", qPrintable(r.missing), r.lastFirstMs,
            r.retries, r.pictures,
            r.serviceWith - r.serviceBefore, qPrintable(r.loadBefore), qPrintable(r.loadWith));
        std::fflush(stdout);
    }
    std::printf("  all %d hosts shown for real in %d of %d runs (goal: every run: %s)\n", kPage, complete, runs,
        complete == runs ? "met" : "MISSED");
    std::printf("  median (range) over the runs: peek server (local service process) %s CPU s/s for the page; peeker "
                "(client process, thumbnails made) %s CPU s/s, %s ms per picture; media server %s CPU s/s with the "
                "peek service's %d subscriptions, %s before; %s pictures/s at the peeker (the hosts send %d/s)\n",
        qPrintable(spread(page, 3)), qPrintable(spread(peekerCpu, 3)), qPrintable(spread(perPicture, 2)),
        qPrintable(spread(janusWith, 3)), kPage, qPrintable(spread(janusBefore, 3)), qPrintable(spread(rates, 0)),
        kPage * OrvixSdk::kThumbnailFrameRate);
    std::fflush(stdout);
    return done == runs ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--publish") == 0)
        return publish();
    int seconds = 5;
    int runs = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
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
    return run(runs, seconds);
}
