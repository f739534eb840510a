// Live sound and pictures through the local service: one publisher (its microphone and its
// camera, 640x360 at 15 a second) and 1, 10 and 30 subscribers, each in a process of its own
// under a uid of its own, entered in the class on a room connection of its own, playing the
// publisher's sound and decoding its camera through the room library's media engine. Their
// media signalling goes over their room connections to the local service, which alone talks
// to its Janus VideoRoom. All of it runs in a private network namespace (the media server
// offers no ICE candidates on loopback), with a private PulseAudio server as the sound
// devices, and the members' accounts added to the demo data (BenchData).
//
// Figures:
// - join to first sound: a member already in the room starts playing the publisher's sound,
//   until its speaker first hears the publisher's pips (one every 100 ms), median of --joins;
// - sound latency from the publisher's microphone to subscriber 1's speaker: clicks played
//   into the microphone's null sink, each of one of three tones in turn, found on the null
//   sinks' monitors by one recorder; a click heard pairs only with the last click of its own
//   tone played before it, so a late click is never taken for an early one;
// - client CPU per decoded camera stream (with its sound) against a plain GStreamer receiver
//   of RTP Opus+VP8 that also decrypts SRTP (srtpdec), fed over loopback UDP by a plain
//   sender, that runs beside ours the whole time: both read over the same short rounds, the
//   median and spread of the per-round ratios;
// - media server CPU per subscriber, and the camera stream's bitrate on the wire (the
//   namespace's counters while only the camera sends).
// A goal is judged only from at least 80 % of its samples (clicks heard, rounds read, joins
// heard).
//
// Options: --seconds S of each measured window (15), --subscribers 1,10,30, --joins N (7).

#include "mediaserviceprocess.h"
#include "privatenetwork.h"
#include "pulseserver.h"

#include "../benchdata.h"
#include "../eventwait.h"
#include "../goal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>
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
constexpr quint32 kTeacher = 10001;
constexpr quint32 kFirstStudent = 21001; // the bench's own students of that class
constexpr int kSampleRate = 48000;
// A click every 750 ms, 30 ms of one of three tones in turn; the recorder tells them apart by
// the usual spacing of their zero crossings over the click's first 20 ms (a gap in the sound
// does not change it).
constexpr int kClickPeriodSamples = kSampleRate * 3 / 4;
constexpr int kClickSamples = kSampleRate * 30 / 1000;
constexpr int kToneHz[3] = {500, 1500, 3500};
constexpr int kTagSamples = kSampleRate / 50;
constexpr int kClickThreshold = 8000;
constexpr qint64 kClickDeadNs = 300000000;
// While members join: a pip of 20 ms every 100 ms.
constexpr int kPipPeriodSamples = kSampleRate / 10;
constexpr int kPipSamples = kSampleRate / 50;
constexpr int kPipHz = 1000;
constexpr int kPlainPort = 47000;
constexpr int kRoundMs = 3000;

// Goals, and the share of samples a goal is judged from.
constexpr double kLatencyGoalMs = 170;
constexpr double kLatencyP95GoalMs = 200;
constexpr double kBitrateGoalKbit = 1000;
constexpr double kCpuRatioGoal = 1.25;
constexpr double kEnoughSamples = 0.8;
// Each subscriber must decode at least this share of the pictures the publisher sends over a
// window, or its CPU says nothing of a decoded stream.
constexpr double kEnoughPictures = 0.9;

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

// A fresh SRTP master key and salt (30 bytes) in hex, for the plain pipeline's two ends.
QByteArray srtpKey()
{
    QByteArray key(30, Qt::Uninitialized);
    for (char& byte : key)
        byte = char(QRandomGenerator::system()->bounded(256));
    return key.toHex();
}

// Raises every thread of process `pid` (0: this one) but its first to nice `value`, or all of
// them with `all`; how many it raised.
int raiseThreads(qint64 pid, int value, bool all)
{
    const QString self = pid > 0 ? QString::number(pid) : QStringLiteral("self");
    const qint64 first = pid > 0 ? pid : qint64(getpid());
    int raised = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(self)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!all && task.toLongLong() == first)
            continue;
        raised += setpriority(PRIO_PROCESS, id_t(task.toLongLong()), value) == 0 ? 1 : 0;
    }
    return raised;
}

// The private sound server's process, found by its socket on its command line.
qint64 soundServerPid(const QString& address)
{
    const QString socket = address.mid(address.indexOf(QLatin1Char(':')) + 1);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (entry.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll().contains(socket.toUtf8()) && entry.toLongLong() != getpid())
            return entry.toLongLong();
    }
    return 0;
}

// "met" or "MISSED", or why the goal is not judged: fewer than 80 % of the samples.
QString verdict(bool met, int samples, int wanted)
{
    if (wanted <= 0 || double(samples) < kEnoughSamples * double(wanted))
        return QStringLiteral("not judged: %1 of %2 samples").arg(samples).arg(wanted);
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// What the microphone's null sink is played: tagged clicks (latency), pips (joins) or nothing.
enum class Signal { Silence, Clicks, Pips };

// Plays the signal into the microphone's sink, and finds what comes out on the microphone's
// monitor and on the speakers' monitors with one recorder, so all are timed on one clock.
class ClickProbe {
public:
    struct Onset {
        qint64 at = 0; // on g_clock, ns
        int tag = -1; // the click's tone
    };

    explicit ClickProbe(const QStringList& speakers)
        : m_tracks(size_t(speakers.size() + 1))
        , m_names(QStringList {QStringLiteral("mic")} + speakers)
    {
    }
    ~ClickProbe()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }

    // The signal is played as fast as the sound server takes it, never against the clock: a
    // loaded machine's stall would leave every later buffer late, and a syncing sink would
    // drop them all.
    bool start(QString* error)
    {
        const QString caps = QStringLiteral("audio/x-raw,format=S16LE,rate=%1,channels=1,layout=interleaved").arg(kSampleRate);
        QString description = QStringLiteral("appsrc name=signal is-live=true format=time max-bytes=%2 caps=%1 ! pulsesink device=mic "
                                                 "buffer-time=200000 latency-time=10000 sync=false ")
                                  .arg(caps)
                                  .arg(kSampleRate / 100 * 2 * 10);
        for (const QString& name : m_names)
            description += QStringLiteral("pulsesrc device=%1.monitor buffer-time=1000000 latency-time=5000 ! audioconvert ! audioresample ! %2 ! "
                                          "appsink name=%1 sync=false ")
                               .arg(name, caps);
        GError* parseError = nullptr;
        m_pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
        if (!m_pipeline) {
            *error = QString::fromUtf8(parseError ? parseError->message : "?");
            g_clear_error(&parseError);
            return false;
        }
        GstElement* source = gst_bin_get_by_name(GST_BIN(m_pipeline), "signal");
        GstAppSrcCallbacks produce {};
        produce.need_data = onNeedData;
        gst_app_src_set_callbacks(GST_APP_SRC(source), &produce, this, nullptr);
        gst_object_unref(source);
        for (int i = 0; i < m_names.size(); ++i) {
            m_tracks[size_t(i)].probe = this;
            GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), m_names[i].toUtf8().constData());
            GstAppSinkCallbacks callbacks {};
            callbacks.new_sample = onSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &m_tracks[size_t(i)], nullptr);
            gst_object_unref(sink);
        }
        if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            *error = QStringLiteral("the click recorder does not start");
            return false;
        }
        return true;
    }

    void play(Signal signal) { m_signal.store(signal); }

    // The clock the onsets are on: the benchmark's.
    static qint64 now() { return g_clock.nsecsElapsed(); }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Track& track : m_tracks) {
            // An onset whose tone is still being told goes with the others.
            track.onsets.clear();
            track.tagLeft = 0;
            track.samples = 0;
        }
    }

    // Seconds of sound each recorder (the microphone's first) brought since clear().
    std::vector<double> recorded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> out;
        for (const Track& track : m_tracks)
            out.push_back(double(track.samples) / kSampleRate);
        return out;
    }

    // When something was first heard on `speaker` at or after `since` (now()), -1 if not.
    qint64 firstHeard(const QString& speaker, qint64 since)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Onset& onset : track(speaker).onsets)
            if (onset.at >= since)
                return onset.at;
        return -1;
    }

    // Latencies (ms) of the clicks played since clear() and heard on `speaker`, each paired
    // with the first click of its own tone heard after it and before the next click of that
    // tone; the clicks that could have been heard by `until` (now()) in *played.
    std::vector<double> latencies(const QString& speaker, qint64 until, int* played)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<Onset>& sent = m_tracks[0].onsets;
        const std::vector<Onset>& heard = track(speaker).onsets;
        const qint64 periodNs = qint64(kClickPeriodSamples) * 1000000000 / kSampleRate;
        // A click of one tone comes again three periods on: heard later than that it is lost.
        const qint64 longestNs = 3 * periodNs;
        std::vector<double> out;
        *played = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].at + longestNs > until)
                continue;
            // A click whose tone is not told counts as played and not heard.
            ++*played;
            if (sent[i].tag < 0)
                continue;
            for (const Onset& h : heard) {
                if (h.tag == sent[i].tag && h.at >= sent[i].at && h.at - sent[i].at < longestNs) {
                    out.push_back(double(h.at - sent[i].at) / 1e6);
                    break;
                }
            }
        }
        return out;
    }

private:
    struct Track {
        ClickProbe* probe = nullptr;
        std::vector<Onset> onsets;
        qint64 samples = 0;
        qint64 last = -kClickDeadNs;
        // What a recorder's timestamps are behind the benchmark's clock: the least of the last
        // buffers' (arrival - end), as a buffer can come late but never early.
        qint64 offsets[256] = {};
        size_t offsetCount = 0;
        // The samples of an onset still looked at for its tag, and the spacing of its crossings.
        int tagLeft = 0;
        int sinceCrossing = -1;
        std::vector<int> spacings;
        int sign = 0;
    };

    Track& track(const QString& name) { return m_tracks[size_t(std::max(0, m_names.indexOf(name)))]; }

    static void onNeedData(GstAppSrc* source, guint, gpointer data)
    {
        auto* probe = static_cast<ClickProbe*>(data);
        constexpr int kChunk = kSampleRate / 100;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kChunk * 2, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        auto* samples = reinterpret_cast<int16_t*>(map.data);
        const Signal signal = probe->m_signal.load();
        for (int i = 0; i < kChunk; ++i) {
            const qint64 n = probe->m_produced + i;
            double value = 0;
            if (signal == Signal::Clicks && n % kClickPeriodSamples < kClickSamples) {
                const int hz = kToneHz[(n / kClickPeriodSamples) % 3];
                value = std::sin(2 * M_PI * hz * double(n % kClickPeriodSamples) / kSampleRate);
            } else if (signal == Signal::Pips && n % kPipPeriodSamples < kPipSamples) {
                value = std::sin(2 * M_PI * kPipHz * double(n % kPipPeriodSamples) / kSampleRate);
            }
            samples[i] = int16_t(std::lround(value * 0.8 * 32767));
        }
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(probe->m_produced), GST_SECOND, kSampleRate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(kChunk, GST_SECOND, kSampleRate);
        probe->m_produced += kChunk;
        gst_app_src_push_buffer(source, buffer);
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* track = static_cast<Track*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const int16_t*>(map.data);
            const size_t count = map.size / 2;
            // Each recorder's timestamps carry an offset of their own, differing from one stream to
            // the next: they are put on the benchmark's clock by the least lateness seen lately.
            const qint64 length = qint64(count) * 1000000000 / kSampleRate;
            qint64 start = now() - length;
            if (GST_BUFFER_PTS_IS_VALID(buffer)) {
                const qint64 pts = qint64(GST_BUFFER_PTS(buffer));
                track->offsets[track->offsetCount++ % 256] = start - pts;
                const qint64* last = track->offsets + std::min<size_t>(track->offsetCount, 256);
                start = pts + *std::min_element(static_cast<const qint64*>(track->offsets), last);
            }
            std::lock_guard<std::mutex> lock(track->probe->m_mutex);
            track->samples += qint64(count);
            for (size_t i = 0; i < count; ++i) {
                const int value = samples[i];
                if (track->tagLeft > 0) {
                    // Crossings counted on the louder part only, so that noise adds none.
                    const int sign = value > 1000 ? 1 : value < -1000 ? -1 : 0;
                    if (track->sinceCrossing >= 0)
                        ++track->sinceCrossing;
                    if (sign != 0 && sign != track->sign) {
                        if (track->sinceCrossing > 0)
                            track->spacings.push_back(track->sinceCrossing);
                        track->sinceCrossing = 0;
                        track->sign = sign;
                    }
                    if (--track->tagLeft == 0 && track->spacings.size() >= 4 && !track->onsets.empty()) {
                        // The median spacing within a quarter of a tone's half period, else no
                        // tone of ours.
                        std::vector<int>& spacings = track->spacings;
                        std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
                        const double median = spacings[spacings.size() / 2];
                        for (int tag = 0; tag < 3; ++tag) {
                            const double half = double(kSampleRate) / (2 * kToneHz[tag]);
                            if (std::abs(median - half) <= half / 4)
                                track->onsets.back().tag = tag;
                        }
                    }
                    continue;
                }
                const qint64 at = start + qint64(i) * 1000000000 / kSampleRate;
                if (std::abs(value) >= kClickThreshold && at - track->last >= kClickDeadNs) {
                    track->onsets.push_back({at, -1});
                    track->last = at;
                    track->tagLeft = kTagSamples;
                    track->sinceCrossing = -1;
                    track->spacings.clear();
                    track->sign = value > 0 ? 1 : -1;
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    GstElement* m_pipeline = nullptr;
    std::atomic<Signal> m_signal {Signal::Silence};
    qint64 m_produced = 0; // samples, on the source's streaming thread
    std::mutex m_mutex;
    std::vector<Track> m_tracks; // the microphone's first
    const QStringList m_names;
};

// One member process: what it said, and its decoded picture count.
class Member {
public:
    Member(const QString& name, const QString& logFolder)
        : m_name(name)
    {
        m_process.setStandardErrorFile(logFolder + QLatin1Char('/') + name + QStringLiteral(".log"));
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("frames ")) {
                    m_frames = line.mid(7).toLong();
                    m_framesAtNs = g_clock.nsecsElapsed();
                } else if (line.startsWith("checked ")) {
                    const QList<QByteArray> counts = line.mid(8).split(' ');
                    m_checked = counts.value(0).toLong();
                    m_wrong = counts.value(1).toLong();
                } else if (line.startsWith("wrong: ")) {
                    m_firstWrong = QString::fromUtf8(line.mid(7));
                } else {
                    m_said.insert(line);
                }
            }
        });
    }
    ~Member() { stop(); }

    // `input` goes to its standard input first (a room connection string and its line end).
    bool start(const QStringList& arguments, const QByteArray& input)
    {
        m_process.start(QStringLiteral(VX_MEDIAROOM_MEMBER), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        m_process.write(input);
        return true;
    }
    void write(const QByteArray& line) { m_process.write(line); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(8000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool said(const QByteArray& line) const { return m_said.contains(line); }
    bool live() const { return said("live"); }
    bool running() const { return m_process.state() == QProcess::Running; }
    long frames() const { return m_frames; }
    // Decoded pictures checked against the frames sent, those that differed, the first of them.
    long checked() const { return m_checked; }
    long wrong() const { return m_wrong; }
    QString firstWrong() const { return m_firstWrong; }
    // When the last count came, on g_clock.
    qint64 framesAtNs() const { return m_framesAtNs; }
    qint64 pid() const { return m_process.processId(); }
    QString name() const { return m_name; }

private:
    QString m_name;
    QProcess m_process;
    QSet<QByteArray> m_said;
    long m_frames = 0;
    qint64 m_framesAtNs = 0;
    long m_checked = 0;
    long m_wrong = 0;
    QString m_firstWrong;
};

struct Figures {
    std::vector<double> latencies;
    int clicksPlayed = 0;
    std::vector<double> plainLatencies;
    int plainClicksPlayed = 0;
    std::vector<double> recorded; // s, by the recorders of the microphone, speaker, plain speaker
    double seconds = 0;
    std::vector<double> ratios; // ours / plain, per round
    int rounds = 0;
    double cpuPerMember = NAN; // % of one core, mean over the window
    double cpuMin = NAN;
    double cpuMax = NAN;
    double plainCpu = NAN;
    double fpsMin = NAN;
    double fpsMax = NAN;
    double senderFps = NAN; // the publisher's pictures sent a second
    int slowSubscribers = 0; // decoding less than kEnoughPictures of them
    // The first receiver (ours or the plain one) whose decoded pictures were not the frames
    // sent, or that checked none over the window, and why; empty when all were.
    std::string wrongPictures;
    double serverCpu = NAN; // % of one core
};

// Over `seconds`, in rounds of kRoundMs: each round's CPU of our members and of the plain
// receiver beside them, read over the same time.
Figures measure(ClickProbe& probe, const std::vector<Member*>& members, Member& plain, Member& sender, qint64 serverPid,
    int seconds)
{
    Figures figures;
    const long senderStart = sender.frames();
    const qint64 senderStartNs = sender.framesAtNs();
    std::vector<double> cpuStart;
    std::vector<long> checkedStart;
    for (Member* member : members)
        checkedStart.push_back(member->checked());
    const long plainCheckedStart = plain.checked();
    std::vector<long> framesStart;
    std::vector<qint64> framesStartNs;
    for (Member* member : members) {
        cpuStart.push_back(cpuSecondsOf(member->pid()));
        framesStart.push_back(member->frames());
        framesStartNs.push_back(member->framesAtNs());
    }
    const double plainStart = cpuSecondsOf(plain.pid());
    const double serverStart = cpuSecondsOf(serverPid);
    probe.clear();
    QElapsedTimer timer;
    timer.start();
    figures.rounds = std::max(3, seconds * 1000 / kRoundMs);
    std::vector<double> roundStart = cpuStart;
    double plainRoundStart = plainStart;
    for (int round = 0; round < figures.rounds; ++round) {
        const qint64 from = timer.nsecsElapsed();
        spin(kRoundMs);
        const double span = double(timer.nsecsElapsed() - from) / 1e9;
        double sum = 0;
        int read = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            const double now = cpuSecondsOf(members[i]->pid());
            if (now >= 0 && roundStart[i] >= 0) {
                sum += now - roundStart[i];
                ++read;
            }
            roundStart[i] = now;
        }
        const double plainNow = cpuSecondsOf(plain.pid());
        const double plainUsed = plainNow - plainRoundStart;
        // A round where either side read nothing is not a sample.
        if (read == int(members.size()) && plainNow >= 0 && plainRoundStart >= 0 && plainUsed > 0 && sum > 0)
            figures.ratios.push_back(sum / read / span / (plainUsed / span));
        plainRoundStart = plainNow;
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    figures.seconds = elapsed;
    figures.recorded = probe.recorded();
    const qint64 until = probe.now();
    figures.latencies = probe.latencies(QStringLiteral("speaker"), until, &figures.clicksPlayed);
    figures.plainLatencies = probe.latencies(QStringLiteral("plainspeaker"), until, &figures.plainClicksPlayed);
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
    const double plainEnd = cpuSecondsOf(plain.pid());
    if (plainStart >= 0 && plainEnd >= 0)
        figures.plainCpu = (plainEnd - plainStart) / elapsed * 100;
    if (!fps.empty()) {
        figures.fpsMin = *std::min_element(fps.begin(), fps.end());
        figures.fpsMax = *std::max_element(fps.begin(), fps.end());
    }
    const qint64 senderSpanNs = sender.framesAtNs() - senderStartNs;
    if (senderSpanNs > 0)
        figures.senderFps = double(sender.frames() - senderStart) * 1e9 / double(senderSpanNs);
    for (size_t i = 0; i <= members.size() && figures.wrongPictures.empty(); ++i) {
        const Member& m = i < members.size() ? *members[i] : plain;
        const long from = i < members.size() ? checkedStart[i] : plainCheckedStart;
        if (m.wrong() > 0)
            figures.wrongPictures = m.name().toStdString() + ", " + std::to_string(m.wrong()) + " of "
                + std::to_string(m.checked()) + " pictures checked not the frame sent, the first "
                + m.firstWrong().toStdString();
        else if (m.checked() <= from)
            figures.wrongPictures = m.name().toStdString() + " checked no decoded picture over the window";
    }
    // A member without a count over the window decoded nothing of it.
    figures.slowSubscribers = int(members.size() - fps.size());
    for (double f : fps)
        figures.slowSubscribers += !(f >= kEnoughPictures * figures.senderFps);
    const double serverEnd = cpuSecondsOf(serverPid);
    if (serverPid > 0 && serverStart >= 0 && serverEnd >= 0)
        figures.serverCpu = (serverEnd - serverStart) / elapsed * 100;
    return figures;
}

QString latencyText(const std::vector<double>& latencies, int played)
{
    if (latencies.empty())
        return QStringLiteral("no click heard (%1 played)").arg(played);
    return QStringLiteral("median %1 ms, p95 %2 ms (%3 of %4 clicks heard)")
        .arg(percentile(latencies, 0.5), 0, 'f', 1)
        .arg(percentile(latencies, 0.95), 0, 'f', 1)
        .arg(latencies.size())
        .arg(played);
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

// The demo data with `students` more students in the maths class, uids from kFirstStudent.
bool writeData(const QString& path, int students, QString* error)
{
    QJsonArray accounts;
    QJsonArray uids;
    for (int i = 0; i < students; ++i) {
        accounts.append(BenchData::account(kFirstStudent + quint32(i), i, QStringLiteral("student"),
            QStringLiteral("Listener %1").arg(i + 1)));
        uids.append(double(kFirstStudent + quint32(i)));
    }
    return BenchData::write(path, accounts,
        [&uids](QJsonArray& courses) {
            for (QJsonValueRef value : courses) {
                QJsonObject course = value.toObject();
                if (quint32(course.value(QLatin1String("room_id")).toDouble()) != kClassRoom)
                    continue;
                QJsonArray students = course.value(QLatin1String("students")).toArray();
                for (const QJsonValue& uid : uids)
                    students.append(uid);
                course.insert(QStringLiteral("students"), students);
                value = course;
            }
        },
        error);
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
    int joins = 7;
    std::vector<int> counts {1, 10, 30};
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--seconds")) {
            seconds = std::max(3, arguments[i + 1].toInt());
        } else if (arguments[i] == QLatin1String("--joins")) {
            joins = std::max(0, arguments[i + 1].toInt());
        } else if (arguments[i] == QLatin1String("--subscribers")) {
            counts.clear();
            for (const QString& n : arguments[i + 1].split(QLatin1Char(',')))
                if (n.toInt() > 0 && n.toInt() <= 100)
                    counts.push_back(n.toInt());
            std::sort(counts.begin(), counts.end());
        }
    }
    BenchGoal::Verdicts goals("bench_mediaroom");
    if (!privateNetwork) {
        print(QStringLiteral("bench_mediaroom: not run: no private network namespace here (%1); the media server "
                             "offers no ICE candidates on loopback")
                  .arg(QString::fromStdString(why)));
        goals.none("all", "no private network namespace");
        return goals.finish();
    }
    gst_init(nullptr, nullptr);
    QTemporaryDir logs(QDir::tempPath() + QStringLiteral("/bench-mediaroom-XXXXXX"));
    logs.setAutoRemove(false);
    const QString logFolder = logs.path();
    const int most = counts.empty() ? 0 : counts.back();

    VX::Test::PulseServer pulse;
    if (!pulse.start() || !pulse.addNullSink(QStringLiteral("mic")) || !pulse.addNullSink(QStringLiteral("speaker"))
        || !pulse.addNullSink(QStringLiteral("plainspeaker")) || !pulse.addNullSink(QStringLiteral("others")))
        return fail(QStringLiteral("no private PulseAudio server: ") + pulse.lastError());
    ClickProbe probe({QStringLiteral("speaker"), QStringLiteral("plainspeaker")});
    QString error;
    if (!probe.start(&error))
        return fail(error);
    // The sound server and the recorder are the benchmark's mouth and ears: raised as a
    // desktop's sound server is, so that a loaded machine does not starve what measures.
    // The members (started from the main thread, left as it is) stay at the usual priority.
    const qint64 soundPid = soundServerPid(pulse.serverAddress());
    const bool raised = soundPid > 0 && raiseThreads(soundPid, -11, true) > 0 && raiseThreads(0, -11, false) > 0;

    print(QStringLiteral("bench_mediaroom: one publisher (microphone + camera %1x%2 at %3/s, VP8 600 kbit/s CBR, "
                         "Opus 32 kbit/s), subscribers in processes of their own, each on a room connection of its "
                         "own, signalling through the local service; %4 s windows; load average %5%6")
              .arg(kWidth)
              .arg(kHeight)
              .arg(kFrameRate)
              .arg(seconds)
              .arg(loadAverage())
              .arg(raised ? QString() : QStringLiteral("; the sound server and recorder could not be raised")));

    const QString dataPath = logFolder + QStringLiteral("/data.json");
    if (!writeData(dataPath, most + joins, &error))
        return fail(error);
    VX::Test::MediaServiceProcess service;
    if (!service.start({QStringLiteral("--media-interface"),
            QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface), QStringLiteral("--data"), dataPath}))
        return fail(QStringLiteral("the local service does not start: ") + service.banner());
    static const QRegularExpression mediaPattern(QStringLiteral("^Media: Janus VideoRoom at (\\S+) \\(pid (\\d+)\\)"));
    const QRegularExpressionMatch media = mediaPattern.match(service.mediaLine());
    if (!media.hasMatch())
        return fail(QStringLiteral("the local service has no media server: ") + service.mediaLine());
    const qint64 janusPid = media.captured(2).toLongLong();

    // Each member's room connection string, from its own sign-in and room ticket.
    const auto connectionOf = [&](const QString& phone, const QString& password, quint32 uid) -> QByteArray {
        const VX::Test::MediaSignIn user = service.signIn(phone, password);
        if (user.uid != uid)
            return QByteArray();
        const QJsonObject answer = service.roomConnect(user, kClassRoom);
        if (answer.value(QLatin1String("media")).toObject().value(QLatin1String("address")).toString()
            != QLatin1String("room"))
            return QByteArray();
        return answer.value(QLatin1String("data")).toString().toUtf8() + '\n';
    };
    const QByteArray teacher = connectionOf(QStringLiteral("13800000001"), QStringLiteral("teach1234"), kTeacher);
    std::vector<QByteArray> students;
    for (int i = 0; i < most + joins; ++i) {
        students.push_back(connectionOf(BenchData::phoneOf(i), QString::fromLatin1(BenchData::kPassword),
            kFirstStudent + quint32(i)));
        if (students.back().isEmpty())
            return fail(QStringLiteral("student %1 has no room ticket with a media grant").arg(i + 1));
    }
    if (teacher.isEmpty())
        return fail(QStringLiteral("the teacher has no room ticket with a media grant"));
    const QString room = QString::number(kClassRoom);
    const QString publisherUid = QString::number(kTeacher);
    const auto studentUid = [](int index) { return QString::number(kFirstStudent + quint32(index)); };

    // The camera alone on the wire first: what the namespace sends while it sends, less what
    // it sends without it (the service's signalling), is its stream with its RTCP and ICE
    // checks, IP and UDP headers.
    const int bitrateMs = std::min(seconds, 10) * 1000;
    const double signallingKbit = kbitPerSecond(bitrateMs / 2);
    Member publisher(QStringLiteral("publisher"), logFolder);
    if (!publisher.start({QStringLiteral("publish"), publisherUid, room, QStringLiteral("mic.monitor")}, teacher)
        || !waitUntil([&] { return publisher.said("camera live"); }, 30000))
        return fail(QStringLiteral("the camera does not go live"), logFolder);
    spin(2000);
    const double cameraKbit = kbitPerSecond(bitrateMs) - signallingKbit;
    const double rawKbit = double(kWidth) * kHeight * 3 / 2 * kFrameRate * 8 / 1000;
    print(QStringLiteral("camera stream (VP8 %1x%2 at %3/s) on the wire: %4 kbit/s (goal <= %5: %6), %7 times less "
                         "than the raw I420 pieces (%8 kbit/s, computed from the frame size)")
              .arg(kWidth)
              .arg(kHeight)
              .arg(kFrameRate)
              .arg(cameraKbit, 0, 'f', 0)
              .arg(kBitrateGoalKbit, 0, 'f', 0)
              .arg(cameraKbit <= kBitrateGoalKbit ? QStringLiteral("met") : QStringLiteral("MISSED"))
              .arg(rawKbit / cameraKbit, 0, 'f', 0)
              .arg(rawKbit, 0, 'f', 0));
    print(QStringLiteral("  (%1 kbit/s of signalling without it taken off)").arg(signallingKbit, 0, 'f', 1));
    goals.atMost("camera stream on the wire", cameraKbit, kBitrateGoalKbit, " kbit/s");

    // The reference beside ours from now on: plain SRTP over loopback UDP, no server, the
    // same microphone, its own speaker; both ends keyed afresh on their standard input.
    Member plainReceiver(QStringLiteral("plainrecv"), logFolder);
    Member plainSender(QStringLiteral("plainsend"), logFolder);
    const QByteArray plainKey = srtpKey() + '\n';
    if (!plainReceiver.start({QStringLiteral("plainrecv"), QString::number(kPlainPort), QStringLiteral("plainspeaker")},
            plainKey)
        || !plainSender.start({QStringLiteral("plainsend"), QStringLiteral("127.0.0.1"), QString::number(kPlainPort),
                                  QStringLiteral("mic.monitor")},
            plainKey))
        return fail(QStringLiteral("the plain pipeline does not start"), logFolder);
    if (!waitUntil([&] { return plainReceiver.live() && plainReceiver.frames() > kFrameRate; }, 20000))
        return fail(QStringLiteral("the plain pipeline delivers no pictures"), logFolder);

    publisher.write("sound\n");
    if (!waitUntil([&] { return publisher.said("sound live"); }, 30000))
        return fail(QStringLiteral("the microphone does not go live"), logFolder);

    // Joins: a member in the room starts playing the publisher's sound while it pips.
    if (joins > 0) {
        probe.play(Signal::Pips);
        std::vector<double> joined;
        for (int i = 0; i < joins; ++i) {
            const int index = most + i;
            Member listener(QStringLiteral("join%1").arg(i + 1), logFolder);
            if (!listener.start({QStringLiteral("listen"), studentUid(index), room, publisherUid, QStringLiteral("speaker")},
                    students[size_t(index)])
                || !waitUntil([&] { return listener.said("in room") || !listener.running(); }, 30000)
                || !listener.said("in room")) {
                print(QStringLiteral("  join %1: the member did not enter the room").arg(i + 1));
                continue;
            }
            spin(500);
            const qint64 asked = probe.now();
            listener.write("go\n");
            qint64 heard = -1;
            waitUntil([&] { return (heard = probe.firstHeard(QStringLiteral("speaker"), asked)) >= 0; }, 20000);
            if (heard >= 0)
                joined.push_back(double(heard - asked) / 1e6);
            listener.stop();
            spin(1000);
        }
        probe.play(Signal::Silence);
        print(QStringLiteral("join to first sound (a member in the room starts playing the publisher's sound until its "
                             "speaker hears the first pip, one every 100 ms): median %1 ms (%2-%3), %4 of %5 joins heard; "
                             "load average %6")
                  .arg(percentile(joined, 0.5), 0, 'f', 0)
                  .arg(joined.empty() ? NAN : *std::min_element(joined.begin(), joined.end()), 0, 'f', 0)
                  .arg(joined.empty() ? NAN : *std::max_element(joined.begin(), joined.end()), 0, 'f', 0)
                  .arg(joined.size())
                  .arg(joins)
                  .arg(loadAverage()));
        spin(1000);
    }
    probe.play(Signal::Clicks);

    std::vector<std::unique_ptr<Member>> subscribers;
    for (const int count : counts) {
        while (int(subscribers.size()) < count) {
            const int index = int(subscribers.size());
            auto member = std::make_unique<Member>(QStringLiteral("watch%1").arg(index + 1), logFolder);
            // The first subscriber's speaker is the one listened to.
            if (!member->start({QStringLiteral("watch"), studentUid(index), room, publisherUid,
                                   index == 0 ? QStringLiteral("speaker") : QStringLiteral("others")},
                    students[size_t(index)]))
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
        const QString loadBefore = loadAverage();
        const Figures f = measure(probe, members, plainReceiver, publisher, janusPid, seconds);
        const double median = percentile(f.latencies, 0.5);
        const double p95 = percentile(f.latencies, 0.95);
        const double ratio = percentile(f.ratios, 0.5);
        print(QStringLiteral("%1 subscriber%2 (load average %3 before, %4 after):")
                  .arg(count)
                  .arg(count == 1 ? "" : "s")
                  .arg(loadBefore, loadAverage()));
        print(QStringLiteral("  sound latency microphone -> speaker: %1 (goal median <= %2 ms: %3; goal p95 <= %5 ms, "
                             "p95 %6 ms: %7); plain pipeline in the same window: %4")
                  .arg(latencyText(f.latencies, f.clicksPlayed))
                  .arg(kLatencyGoalMs, 0, 'f', 0)
                  .arg(verdict(!std::isnan(median) && median <= kLatencyGoalMs, int(f.latencies.size()), f.clicksPlayed))
                  .arg(latencyText(f.plainLatencies, f.plainClicksPlayed))
                  .arg(kLatencyP95GoalMs, 0, 'f', 0)
                  .arg(p95, 0, 'f', 0)
                  .arg(verdict(!std::isnan(p95) && p95 <= kLatencyP95GoalMs, int(f.latencies.size()), f.clicksPlayed)));
        print(QStringLiteral("    (the recorders brought %1 s from the microphone, %2 s from the speaker, %3 s from the plain "
                             "pipeline's speaker in the %4 s)")
                  .arg(f.recorded.at(0), 0, 'f', 1)
                  .arg(f.recorded.at(1), 0, 'f', 1)
                  .arg(f.recorded.at(2), 0, 'f', 1)
                  .arg(f.seconds, 0, 'f', 1));
        print(QStringLiteral("  client CPU per decoded camera stream (with its sound) / plain SRTP receiver's, per %1 s "
                             "round: median %2, %3-%4 over %5 of %6 rounds (goal <= %7: %8)")
                  .arg(kRoundMs / 1000)
                  .arg(ratio, 0, 'f', 2)
                  .arg(f.ratios.empty() ? NAN : *std::min_element(f.ratios.begin(), f.ratios.end()), 0, 'f', 2)
                  .arg(f.ratios.empty() ? NAN : *std::max_element(f.ratios.begin(), f.ratios.end()), 0, 'f', 2)
                  .arg(f.ratios.size())
                  .arg(f.rounds)
                  .arg(kCpuRatioGoal, 0, 'f', 2)
                  .arg(verdict(ratio <= kCpuRatioGoal, int(f.ratios.size()), f.rounds)));
        print(QStringLiteral("    ours %1 % of one core a member (%2-%3), plain %4 %; %5-%6 pictures/s decoded of the "
                             "publisher's %7 sent; under %9 % of it: %8 of the subscribers")
                  .arg(f.cpuPerMember, 0, 'f', 1)
                  .arg(f.cpuMin, 0, 'f', 1)
                  .arg(f.cpuMax, 0, 'f', 1)
                  .arg(f.plainCpu, 0, 'f', 1)
                  .arg(f.fpsMin, 0, 'f', 1)
                  .arg(f.fpsMax, 0, 'f', 1)
                  .arg(f.senderFps, 0, 'f', 1)
                  .arg(f.slowSubscribers)
                  .arg(kEnoughPictures * 100, 0, 'f', 0));
        print(QStringLiteral("  media server CPU: %1 % of one core, %2 % per subscriber")
                  .arg(f.serverCpu, 0, 'f', 1)
                  .arg(f.serverCpu / count, 0, 'f', 2));
        const std::string at = std::to_string(count) + (count == 1 ? " subscriber, " : " subscribers, ");
        if (double(f.latencies.size()) >= kEnoughSamples * double(f.clicksPlayed) && f.clicksPlayed > 0) {
            goals.atMost(at + "sound mouth to ear, median", median, kLatencyGoalMs, " ms");
            goals.atMost(at + "sound mouth to ear, p95", p95, kLatencyP95GoalMs, " ms");
        } else {
            const std::string heard = std::to_string(f.latencies.size()) + " of " + std::to_string(f.clicksPlayed)
                + " clicks heard";
            goals.none(at + "sound mouth to ear, median", heard);
            goals.none(at + "sound mouth to ear, p95", heard);
        }
        const std::string cpuGoal = at + "client CPU per decoded stream / plain SRTP receiver";
        if (!f.wrongPictures.empty())
            print(QStringLiteral("  decoded pictures: %1").arg(QString::fromStdString(f.wrongPictures)));
        else
            print(QStringLiteral("  decoded pictures: each subscriber's and the plain receiver's checked ones were the "
                                 "frames sent"));
        if (!f.wrongPictures.empty())
            goals.none(cpuGoal, f.wrongPictures);
        else if (f.slowSubscribers > 0 || !(f.senderFps > 0))
            goals.none(cpuGoal, std::to_string(f.slowSubscribers) + " of " + std::to_string(count)
                    + " subscribers decoded less than " + std::to_string(int(kEnoughPictures * 100))
                    + " % of the pictures sent (" + QString::number(f.fpsMin, 'f', 1).toStdString() + " of "
                    + QString::number(f.senderFps, 'f', 1).toStdString() + " a second at the least)");
        else if (double(f.ratios.size()) >= kEnoughSamples * double(f.rounds) && f.rounds > 0)
            goals.atMost(cpuGoal, ratio, kCpuRatioGoal, "x");
        else
            goals.none(cpuGoal, std::to_string(f.ratios.size()) + " of " + std::to_string(f.rounds) + " rounds read");
    }
    probe.play(Signal::Silence);
    subscribers.clear();
    plainSender.stop();
    plainReceiver.stop();
    publisher.stop();
    service.stop();
    logs.setAutoRemove(true);
    return goals.finish();
}
