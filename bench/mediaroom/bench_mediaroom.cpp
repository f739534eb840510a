// Live sound and pictures through the media server: one publisher (its microphone and
// its camera, 640x360 at 15 a second) and 1, 10 and 30 subscribers, each in a process
// of its own playing the publisher's sound and decoding its camera through the room
// library's media engine, with the local service's Janus VideoRoom in between. All of
// it runs in a private network namespace (the media server offers no ICE candidates
// on loopback), with a private PulseAudio server as the sound devices.
//
// Figures: sound latency from the publisher's microphone to subscriber 1's speaker
// (clicks played into the microphone's null sink, found on both null sinks' monitors
// by one recorder, median and p95), client CPU per decoded camera stream (with its
// sound), media server CPU per subscriber (/proc/<janus pid>/stat), bitrate of the
// camera stream on the wire (the veth pair's counters while only the camera sends).
// Reference in the same run: a plain GStreamer RTP Opus+VP8 pipeline over loopback UDP
// without the server (latency, receiver CPU), and the raw I420 pieces' bitrate,
// computed from the frame size.
//
// Options: --seconds S of each measured window (15), --subscribers 1,10,30.

#include "mediaserviceprocess.h"
#include "privatenetwork.h"
#include "pulseserver.h"

#include "../eventwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using BenchWait::cpuSecondsOf;
using BenchWait::loadAverage;
using BenchWait::spin;
using BenchWait::waitUntil;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 15;
constexpr quint32 kClassRoom = 880001; // the demo maths class
constexpr int kSampleRate = 48000;
// A click of 10 periods of 1 kHz every 750 ms: longer than any latency worth measuring, so
// each click heard pairs with the last one played.
constexpr qint64 kClickIntervalNs = 750000000;
constexpr int kClickThreshold = 8000;
constexpr qint64 kClickDeadNs = 300000000;
constexpr int kPlainPort = 47000;

// Goals.
constexpr double kLatencyGoalMs = 150;
constexpr double kBitrateGoalKbit = 1000;
constexpr double kCpuRatioGoal = 1.5;

// The benchmark's clock, started first thing.
QElapsedTimer g_clock;

// Bytes all interfaces of this network namespace have sent so far (/proc/net/dev is the
// namespace's own; sysfs shows the one it was mounted in). A client may reach the server's
// address through loopback or across the veth pair, whichever pair ICE picks: each packet
// is sent once on one of them.
qint64 bytesSent()
{
    QFile file(QStringLiteral("/proc/net/dev"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 sum = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() > 8)
            sum += fields[8].toLongLong();
    }
    return sum;
}

// Bits a second sent in this network namespace over `ms`.
double kbitPerSecond(int ms)
{
    const qint64 before = bytesSent();
    QElapsedTimer timer;
    timer.start();
    spin(ms);
    return double(bytesSent() - before) * 8 / 1000 / (double(timer.nsecsElapsed()) / 1e9);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

QString verdict(bool met) { return met ? QStringLiteral("met") : QStringLiteral("MISSED"); }

// Plays a click into the microphone's sink now and then, and finds the clicks on the
// microphone's monitor and on the speaker's monitor with one recorder, so both are timed
// on one clock.
class ClickProbe {
public:
    ~ClickProbe()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }

    bool start(const QString& micSink, const QString& speakerSink, QString* error)
    {
        const QString caps = QStringLiteral("audio/x-raw,format=S16LE,rate=%1,channels=1").arg(kSampleRate);
        const QString description
            = QStringLiteral("audiotestsrc is-live=true wave=ticks freq=1000 volume=0.8 tick-interval=%1 ! "
                             "audioconvert ! pulsesink device=%2 "
                             "pulsesrc device=%2.monitor ! audioconvert ! audioresample ! %4 ! appsink name=mic "
                             "sync=false pulsesrc device=%3.monitor ! audioconvert ! audioresample ! %4 ! "
                             "appsink name=speaker sync=false")
                  .arg(kClickIntervalNs)
                  .arg(micSink, speakerSink, caps);
        GError* parseError = nullptr;
        m_pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
        if (!m_pipeline) {
            *error = QString::fromUtf8(parseError ? parseError->message : "?");
            g_clear_error(&parseError);
            return false;
        }
        connect("mic", &m_mic);
        connect("speaker", &m_speaker);
        if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            *error = QStringLiteral("the click recorder does not start");
            return false;
        }
        return true;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mic.onsets.clear();
        m_speaker.onsets.clear();
    }

    // Latencies of the clicks heard since clear(), in ms; the number played in *played.
    std::vector<double> latencies(int* played)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> out;
        for (const qint64 heard : m_speaker.onsets) {
            qint64 best = -1;
            for (const qint64 sent : m_mic.onsets)
                if (sent <= heard && heard - sent < kClickIntervalNs)
                    best = sent;
            if (best >= 0)
                out.push_back(double(heard - best) / 1e6);
        }
        *played = int(m_mic.onsets.size());
        return out;
    }

private:
    struct Track {
        ClickProbe* probe = nullptr;
        std::vector<qint64> onsets; // running time, ns
        qint64 last = -kClickDeadNs;
    };

    void connect(const char* name, Track* track)
    {
        track->probe = this;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, track, nullptr);
        gst_object_unref(sink);
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* track = static_cast<Track*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const int16_t*>(map.data);
            const size_t count = map.size / 2;
            const qint64 start = qint64(GST_BUFFER_PTS(buffer));
            std::lock_guard<std::mutex> lock(track->probe->m_mutex);
            for (size_t i = 0; i < count; ++i) {
                const qint64 at = start + qint64(i) * 1000000000 / kSampleRate;
                if (std::abs(int(samples[i])) >= kClickThreshold && at - track->last >= kClickDeadNs) {
                    track->onsets.push_back(at);
                    track->last = at;
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    GstElement* m_pipeline = nullptr;
    std::mutex m_mutex;
    Track m_mic;
    Track m_speaker;
};

// One member process: its "live" line and its decoded picture count.
class Member {
public:
    Member(const QString& name, const QString& logFolder)
        : m_name(name)
    {
        m_process.setStandardErrorFile(logFolder + QLatin1Char('/') + name + QStringLiteral(".log"));
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line == "live")
                    m_live = true;
                else if (line.startsWith("frames ")) {
                    m_frames = line.mid(7).toLong();
                    m_framesAtNs = g_clock.nsecsElapsed();
                }
            }
        });
    }
    ~Member() { stop(); }

    bool start(const QStringList& arguments, const QByteArray& input)
    {
        m_process.start(QStringLiteral(VX_MEDIAROOM_MEMBER), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        m_process.write(input);
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool live() const { return m_live; }
    bool running() const { return m_process.state() == QProcess::Running; }
    long frames() const { return m_frames; }
    // When the last count came, on g_clock.
    qint64 framesAtNs() const { return m_framesAtNs; }
    qint64 pid() const { return m_process.processId(); }
    QString name() const { return m_name; }

private:
    QString m_name;
    QProcess m_process;
    bool m_live = false;
    long m_frames = 0;
    qint64 m_framesAtNs = 0;
};

struct Figures {
    std::vector<double> latencies;
    int clicksPlayed = 0;
    double cpuPerMember = NAN; // % of one core, mean
    double cpuMin = NAN;
    double cpuMax = NAN;
    double fpsMin = NAN;
    double fpsMax = NAN;
    double serverCpu = NAN; // % of one core
};

Figures measure(ClickProbe& probe, const std::vector<Member*>& members, qint64 serverPid, int seconds)
{
    Figures figures;
    std::vector<double> cpuStart;
    std::vector<long> framesStart;
    std::vector<qint64> framesStartNs;
    for (Member* member : members) {
        cpuStart.push_back(cpuSecondsOf(member->pid()));
        framesStart.push_back(member->frames());
        framesStartNs.push_back(member->framesAtNs());
    }
    const double serverStart = cpuSecondsOf(serverPid);
    probe.clear();
    QElapsedTimer timer;
    timer.start();
    spin(seconds * 1000);
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    figures.latencies = probe.latencies(&figures.clicksPlayed);
    std::vector<double> cpu;
    std::vector<double> fps;
    for (size_t i = 0; i < members.size(); ++i) {
        const double now = cpuSecondsOf(members[i]->pid());
        if (now >= 0 && cpuStart[i] >= 0)
            cpu.push_back((now - cpuStart[i]) / elapsed * 100);
        // Between the counts the member sent nearest the window's ends, on their arrival times.
        const qint64 spanNs = members[i]->framesAtNs() - framesStartNs[i];
        if (spanNs > 0)
            fps.push_back(double(members[i]->frames() - framesStart[i]) * 1e9 / double(spanNs));
    }
    if (!cpu.empty()) {
        double sum = 0;
        for (double c : cpu)
            sum += c;
        figures.cpuPerMember = sum / double(cpu.size());
        figures.cpuMin = *std::min_element(cpu.begin(), cpu.end());
        figures.cpuMax = *std::max_element(cpu.begin(), cpu.end());
    }
    if (!fps.empty()) {
        figures.fpsMin = *std::min_element(fps.begin(), fps.end());
        figures.fpsMax = *std::max_element(fps.begin(), fps.end());
    }
    const double serverEnd = cpuSecondsOf(serverPid);
    if (serverPid > 0 && serverStart >= 0 && serverEnd >= 0)
        figures.serverCpu = (serverEnd - serverStart) / elapsed * 100;
    return figures;
}

QString latencyText(const Figures& f)
{
    if (f.latencies.empty())
        return QStringLiteral("no click heard (%1 played)").arg(f.clicksPlayed);
    return QStringLiteral("median %1 ms, p95 %2 ms (%3 of %4 clicks heard)")
        .arg(percentile(f.latencies, 0.5), 0, 'f', 1)
        .arg(percentile(f.latencies, 0.95), 0, 'f', 1)
        .arg(f.latencies.size())
        .arg(f.clicksPlayed);
}

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int fail(const QString& why, const QString& logFolder = QString())
{
    std::fprintf(stderr, "bench_mediaroom: %s%s\n", why.toUtf8().constData(),
        logFolder.isEmpty() ? "" : qPrintable(QStringLiteral(" (logs kept in ") + logFolder + QLatin1Char(')')));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // First, before any thread exists.
    std::string why;
    const bool privateNetwork = VX::Test::PrivateNetwork::enter(&why);
    QCoreApplication app(argc, argv);
    g_clock.start();
    int seconds = 15;
    std::vector<int> counts {1, 10, 30};
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--seconds")) {
            seconds = std::max(3, arguments[i + 1].toInt());
        } else if (arguments[i] == QLatin1String("--subscribers")) {
            counts.clear();
            for (const QString& n : arguments[i + 1].split(QLatin1Char(',')))
                if (n.toInt() > 0)
                    counts.push_back(n.toInt());
            std::sort(counts.begin(), counts.end());
        }
    }
    if (!privateNetwork) {
        print(QStringLiteral("bench_mediaroom: not run: no private network namespace here (%1); the media server "
                             "offers no ICE candidates on loopback")
                  .arg(QString::fromStdString(why)));
        return 0;
    }
    gst_init(nullptr, nullptr);
    QTemporaryDir logs(QDir::tempPath() + QStringLiteral("/bench-mediaroom-XXXXXX"));
    logs.setAutoRemove(false);
    const QString logFolder = logs.path();

    VX::Test::PulseServer pulse;
    if (!pulse.start() || !pulse.addNullSink(QStringLiteral("mic")) || !pulse.addNullSink(QStringLiteral("speaker"))
        || !pulse.addNullSink(QStringLiteral("others")))
        return fail(QStringLiteral("no private PulseAudio server: ") + pulse.lastError());
    ClickProbe probe;
    QString error;
    if (!probe.start(QStringLiteral("mic"), QStringLiteral("speaker"), &error))
        return fail(error);

    print(QStringLiteral("bench_mediaroom: one publisher (microphone + camera %1x%2 at %3/s, VP8 600 kbit/s CBR, "
                         "Opus 32 kbit/s), subscribers in processes of their own, %4 s windows; load average %5")
              .arg(kWidth)
              .arg(kHeight)
              .arg(kFrameRate)
              .arg(seconds)
              .arg(loadAverage()));

    // The reference: plain RTP over loopback UDP, no server.
    Figures plain;
    {
        Member receiver(QStringLiteral("plainrecv"), logFolder);
        Member sender(QStringLiteral("plainsend"), logFolder);
        if (!receiver.start({QStringLiteral("plainrecv"), QString::number(kPlainPort), QStringLiteral("speaker")}, {})
            || !sender.start({QStringLiteral("plainsend"), QStringLiteral("127.0.0.1"), QString::number(kPlainPort),
                                 QStringLiteral("mic.monitor")},
                {}))
            return fail(QStringLiteral("the plain pipeline does not start"), logFolder);
        if (!waitUntil([&] { return receiver.live() && receiver.frames() > kFrameRate; }, 20000))
            return fail(QStringLiteral("the plain pipeline delivers no pictures"), logFolder);
        plain = measure(probe, {&receiver}, 0, seconds);
        print(QStringLiteral("reference, plain RTP Opus+VP8 over 127.0.0.1 (no server, no ICE/DTLS/SRTP, 50 ms jitter "
                             "buffer): latency %1; receiver CPU %2 % of one core, %3 pictures/s")
                  .arg(latencyText(plain))
                  .arg(plain.cpuPerMember, 0, 'f', 1)
                  .arg(plain.fpsMin, 0, 'f', 1));
    }
    const double rawKbit = double(kWidth) * kHeight * 3 / 2 * kFrameRate * 8 / 1000;
    print(QStringLiteral("reference, raw I420 pieces %1x%2 at %3/s: %4 kbit/s (computed from the frame size, %5 bytes "
                         "a picture; not measured)")
              .arg(kWidth)
              .arg(kHeight)
              .arg(kFrameRate)
              .arg(rawKbit, 0, 'f', 0)
              .arg(kWidth * kHeight * 3 / 2));

    VX::Test::MediaServiceProcess service;
    if (!service.start({QStringLiteral("--media-interface"),
            QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface)}))
        return fail(QStringLiteral("the local service does not start: ") + service.banner());
    static const QRegularExpression mediaPattern(QStringLiteral("^Media: Janus VideoRoom at (\\S+) \\(pid (\\d+)\\)"));
    const QRegularExpressionMatch media = mediaPattern.match(service.mediaLine());
    if (!media.hasMatch())
        return fail(QStringLiteral("the local service has no media server: ") + service.mediaLine());
    const qint64 janusPid = media.captured(2).toLongLong();
    const VX::Test::MediaSignIn teacher = service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
    const VX::Test::MediaSignIn student = service.signIn(QStringLiteral("13800000012"), QStringLiteral("learn1234"));
    const QJsonObject teacherGrant
        = service.roomConnect(teacher, kClassRoom).value(QLatin1String("media")).toObject();
    const QJsonObject studentGrant
        = service.roomConnect(student, kClassRoom).value(QLatin1String("media")).toObject();
    if (teacherGrant.isEmpty() || studentGrant.isEmpty())
        return fail(QStringLiteral("no media grant with the room ticket"));
    const QString address = teacherGrant.value(QLatin1String("address")).toString();
    const QString room = QString::number(quint64(teacherGrant.value(QLatin1String("room")).toDouble()));
    const QString publisherUid = QString::number(teacher.uid);
    const QByteArray teacherToken = teacherGrant.value(QLatin1String("token")).toString().toLatin1() + '\n';
    const QByteArray studentToken = studentGrant.value(QLatin1String("token")).toString().toLatin1() + '\n';

    // The camera alone on the wire first: what the namespace sends while it sends, less what
    // it sends without it (the service's signalling), is its stream with its RTCP and ICE
    // checks, IP and UDP headers.
    const int bitrateMs = std::min(seconds, 10) * 1000;
    const double signallingKbit = kbitPerSecond(bitrateMs / 2);
    Member camera(QStringLiteral("camera"), logFolder);
    if (!camera.start({QStringLiteral("camera"), address, room, publisherUid}, teacherToken)
        || !waitUntil([&] { return camera.live(); }, 30000))
        return fail(QStringLiteral("the camera does not go live"), logFolder);
    spin(2000);
    const double cameraKbit = kbitPerSecond(bitrateMs) - signallingKbit;
    print(QStringLiteral("camera stream (VP8 %1x%2 at %3/s) on the wire: %4 kbit/s (goal <= %5: %6), %7 times less "
                         "than the raw pieces")
              .arg(kWidth)
              .arg(kHeight)
              .arg(kFrameRate)
              .arg(cameraKbit, 0, 'f', 0)
              .arg(kBitrateGoalKbit, 0, 'f', 0)
              .arg(verdict(cameraKbit <= kBitrateGoalKbit))
              .arg(rawKbit / cameraKbit, 0, 'f', 0));
    print(QStringLiteral("  (%1 kbit/s of signalling without it taken off)").arg(signallingKbit, 0, 'f', 1));

    Member sound(QStringLiteral("sound"), logFolder);
    if (!sound.start({QStringLiteral("sound"), address, room, publisherUid, QStringLiteral("mic.monitor")},
            teacherToken)
        || !waitUntil([&] { return sound.live(); }, 30000))
        return fail(QStringLiteral("the microphone does not go live"), logFolder);

    std::vector<std::unique_ptr<Member>> subscribers;
    for (const int count : counts) {
        while (int(subscribers.size()) < count) {
            const int index = int(subscribers.size());
            auto member = std::make_unique<Member>(QStringLiteral("watch%1").arg(index + 1), logFolder);
            // The first subscriber's speaker is the one listened to.
            if (!member->start({QStringLiteral("watch"), address, room, publisherUid,
                                   index == 0 ? QStringLiteral("speaker") : QStringLiteral("others")},
                    studentToken))
                return fail(QStringLiteral("a subscriber does not start"), logFolder);
            subscribers.push_back(std::move(member));
        }
        if (!waitUntil(
                [&] {
                    return std::all_of(subscribers.begin(), subscribers.end(),
                        [](const std::unique_ptr<Member>& m) { return m->live() || !m->running(); });
                },
                30000 + 2000 * count))
            return fail(QStringLiteral("not all %1 subscribers went live").arg(count), logFolder);
        const auto gone = std::count_if(subscribers.begin(), subscribers.end(),
            [](const std::unique_ptr<Member>& m) { return !m->running(); });
        if (gone)
            return fail(QStringLiteral("%1 subscribers ended early").arg(gone), logFolder);
        spin(2000);
        std::vector<Member*> members;
        for (const auto& m : subscribers)
            members.push_back(m.get());
        const Figures f = measure(probe, members, janusPid, seconds);
        const double median = percentile(f.latencies, 0.5);
        const double ratio = f.cpuPerMember / plain.cpuPerMember;
        print(QStringLiteral("%1 subscriber%2 (load average %3):").arg(count).arg(count == 1 ? "" : "s").arg(loadAverage()));
        print(QStringLiteral("  sound latency microphone -> speaker: %1 (goal median <= %2 ms: %3; plain pipeline "
                             "median %4 ms)")
                  .arg(latencyText(f))
                  .arg(kLatencyGoalMs, 0, 'f', 0)
                  .arg(verdict(!std::isnan(median) && median <= kLatencyGoalMs))
                  .arg(percentile(plain.latencies, 0.5), 0, 'f', 1));
        print(QStringLiteral("  client CPU per decoded camera stream (with its sound): %1 % of one core (%2-%3), "
                             "plain pipeline %4 %, ratio %5 (goal <= %6: %7); %8-%9 pictures/s")
                  .arg(f.cpuPerMember, 0, 'f', 1)
                  .arg(f.cpuMin, 0, 'f', 1)
                  .arg(f.cpuMax, 0, 'f', 1)
                  .arg(plain.cpuPerMember, 0, 'f', 1)
                  .arg(ratio, 0, 'f', 2)
                  .arg(kCpuRatioGoal, 0, 'f', 1)
                  .arg(verdict(ratio <= kCpuRatioGoal))
                  .arg(f.fpsMin, 0, 'f', 1)
                  .arg(f.fpsMax, 0, 'f', 1));
        print(QStringLiteral("  media server CPU: %1 % of one core, %2 % per subscriber")
                  .arg(f.serverCpu, 0, 'f', 1)
                  .arg(f.serverCpu / count, 0, 'f', 2));
    }
    subscribers.clear();
    sound.stop();
    camera.stop();
    service.stop();
    logs.setAutoRemove(true);
    return 0;
}
