// A replay's sound and pictures: a record whose media section holds real Opus
// and VP8 made here with GStreamer plays through OpenReplay; the pictures reach
// the remote-video filters in the colours and order they were made and in step
// with the events, a seek shows the picture at the position decoded from the
// key before it, a pause stops sound and pictures, and the selected speaker
// hears the tone where there was one and silence in the gap. A damaged media
// section leaves the events playing and is told once.

#include "orvixeventrecorder.h"
#include "pulseserver.h"
#include "soundprobe.h"
#include "testenvironment.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"
#include "sdk/orvix/replayplayer.h"
#include "sdk/orvix/zoneframe.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QtTest>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

using namespace OrvixSdk;
using VX::Test::OrvixCall;
using VX::Test::OrvixEventRecorder;
using VX::Test::dominantFrequency;
using VX::Test::peakOf;
using VX::Test::recordSource;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr uint32_t kRoom = 4601;
constexpr uint32_t kTeacher = 11;
constexpr uint32_t kStudent = 12; // in the class, with no stream
constexpr uint32_t kObserver = 88888888;
constexpr uint32_t kDuration = 10000;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrameMs = 100;
constexpr int kKeyEvery = 20; // frames: keys at most 2 s apart
// One colour a second of the camera.
const uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff,
                             0x00ffff, 0xffffff, 0x000000, 0x808080, 0xff8000};
constexpr int kColourCount = int(sizeof(kColours) / sizeof(kColours[0]));
// The teacher spoke until 3 s, closed the microphone and spoke again from 7 s.
constexpr uint32_t kToneEnd = 3000;
constexpr uint32_t kToneAgain = 7000;
constexpr double kToneHz = 440;

struct Yuv {
    int y = 0, u = 0, v = 0;
};

// Runs a pipeline that ends in an appsink named "out" (fed by an appsrc named "in" when
// `frames` is given) and returns its buffers.
std::vector<GstBuffer*> runPipeline(const char* description, const std::vector<GstBuffer*>& frames = {})
{
    std::vector<GstBuffer*> out;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    if (!pipeline || error) {
        qWarning("pipeline does not parse: %s", error ? error->message : "?");
        g_clear_error(&error);
        return out;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (src) {
        for (GstBuffer* frame : frames)
            gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_ref(frame));
        gst_app_src_end_of_stream(GST_APP_SRC(src));
    }
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        out.push_back(gst_buffer_ref(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (src)
        gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

std::string bytesOf(GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return std::string();
    std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

// One I420 picture of a solid colour, as videotestsrc paints it.
GstBuffer* solidPicture(uint32_t rgb)
{
    const QByteArray description = QStringLiteral(
        "videotestsrc pattern=solid-color foreground-color=%1 num-buffers=1 ! "
        "video/x-raw,format=I420,width=%2,height=%3 ! appsink name=out sync=false")
                                       .arg(0xff000000u | rgb)
                                       .arg(kWidth)
                                       .arg(kHeight)
                                       .toLatin1();
    std::vector<GstBuffer*> out = runPipeline(description.constData());
    for (size_t i = 1; i < out.size(); ++i)
        gst_buffer_unref(out[i]);
    return out.empty() ? nullptr : out[0];
}

Yuv middleOf(const std::string& i420)
{
    const size_t ySize = size_t(kWidth) * kHeight;
    const size_t cSize = ySize / 4;
    const int cx = kWidth / 2, cy = kHeight / 2;
    Yuv c;
    c.y = uint8_t(i420[size_t(cy) * kWidth + cx]);
    c.u = uint8_t(i420[ySize + size_t(cy / 2) * (kWidth / 2) + cx / 2]);
    c.v = uint8_t(i420[ySize + cSize + size_t(cy / 2) * (kWidth / 2) + cx / 2]);
    return c;
}

// The camera: ten seconds at 10 pictures a second, one colour a second, VP8 with keys at most
// kKeyEvery pictures apart.
bool encodeCamera(ReplayMediaStream* stream, std::vector<Yuv>* colours)
{
    std::vector<GstBuffer*> frames;
    for (int i = 0; i < kColourCount; ++i) {
        GstBuffer* picture = solidPicture(kColours[i]);
        if (!picture)
            return false;
        colours->push_back(middleOf(bytesOf(picture)));
        for (int f = 0; f < 1000 / kFrameMs; ++f) {
            GstBuffer* frame = gst_buffer_copy_deep(picture);
            const int index = i * (1000 / kFrameMs) + f;
            GST_BUFFER_PTS(frame) = GstClockTime(index) * kFrameMs * GST_MSECOND;
            GST_BUFFER_DURATION(frame) = kFrameMs * GST_MSECOND;
            frames.push_back(frame);
        }
        gst_buffer_unref(picture);
    }
    const QByteArray description = QStringLiteral(
        "appsrc name=in format=time caps=video/x-raw,format=I420,width=%1,height=%2,framerate=10/1 ! "
        "vp8enc keyframe-max-dist=%3 deadline=1 target-bitrate=400000 ! appsink name=out sync=false")
                                       .arg(kWidth)
                                       .arg(kHeight)
                                       .arg(kKeyEvery)
                                       .toLatin1();
    const std::vector<GstBuffer*> packets = runPipeline(description.constData(), frames);
    for (GstBuffer* frame : frames)
        gst_buffer_unref(frame);
    stream->uid = kTeacher;
    stream->kind = ReplayMediaKind::Camera;
    stream->codec = ReplayMediaCodec::Vp8;
    for (GstBuffer* buffer : packets) {
        ReplayMediaPacket p;
        p.timeMs = uint32_t(GST_BUFFER_PTS(buffer) / GST_MSECOND);
        p.key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        p.bytes = bytesOf(buffer);
        stream->packets.push_back(std::move(p));
        gst_buffer_unref(buffer);
    }
    return stream->packets.size() == size_t(kColourCount * 1000 / kFrameMs);
}

// The microphone: a tone from `fromMs` to `toMs` in Opus packets of 20 ms.
bool encodeTone(uint32_t fromMs, uint32_t toMs, std::vector<ReplayMediaPacket>* packets)
{
    const QByteArray description = QStringLiteral(
        "audiotestsrc wave=sine freq=%1 volume=0.5 samplesperbuffer=960 num-buffers=%2 ! "
        "audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! appsink name=out sync=false")
                                       .arg(kToneHz)
                                       .arg((toMs - fromMs) / 20)
                                       .toLatin1();
    const std::vector<GstBuffer*> out = runPipeline(description.constData());
    size_t made = 0;
    for (GstBuffer* buffer : out) {
        // The stream's headers travel in caps, not as packets.
        if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER) && GST_BUFFER_PTS_IS_VALID(buffer)) {
            ReplayMediaPacket p;
            p.timeMs = fromMs + uint32_t(GST_BUFFER_PTS(buffer) / GST_MSECOND);
            p.bytes = bytesOf(buffer);
            packets->push_back(std::move(p));
            ++made;
        }
        gst_buffer_unref(buffer);
    }
    return made >= (toMs - fromMs) / 20 - 2;
}

std::string roomRecord(uint32_t durationMs)
{
    ReplayHeader header;
    header.roomId = kRoom;
    header.startSecs = 1700000000;
    header.durationMs = durationMs;
    header.courseId = "c-4601";
    std::string out = encodeReplayHeader(header);
    for (uint32_t uid : {kTeacher, kStudent}) {
        RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
        add.user.uid = uid;
        add.user.identity = uid == kTeacher ? IDENTITY_TEACHER : IDENTITY_STUDENT;
        add.user.nick_name = uid == kTeacher ? "Teacher" : "Student";
        out += encodeReplayRecord(0, add);
    }
    RoomEvent chat = RoomEvent::make(RoomEventKind::ChatMessage);
    chat.a = kStudent;
    chat.bytes = "hi";
    out += encodeReplayRecord(durationMs / 2, chat);
    out += encodeReplayRecord(durationMs, RoomEvent::make(RoomEventKind::ClassOver));
    return out;
}

// What the remote-video filters were handed: the teacher's camera pictures by the colour they
// show, and whether anything else came.
class PictureWatcher : public IRemoteVideoFilter {
public:
    explicit PictureWatcher(std::vector<Yuv> colours)
        : m_colours(std::move(colours))
    {
    }

    void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (uid != kTeacher || stream != PICTURE_CAMERA || frame.width != kWidth || frame.height != kHeight) {
            ++m_others;
            return;
        }
        const int cx = frame.width / 2, cy = frame.height / 2;
        const int y = frame.y_plane[cy * frame.y_stride + cx];
        const int u = frame.u_plane[(cy / 2) * frame.u_stride + cx / 2];
        const int v = frame.v_plane[(cy / 2) * frame.v_stride + cx / 2];
        int best = -1;
        int bestDistance = 0;
        for (size_t i = 0; i < m_colours.size(); ++i) {
            const Yuv& c = m_colours[i];
            const int d = (c.y - y) * (c.y - y) + (c.u - u) * (c.u - u) + (c.v - v) * (c.v - v);
            if (best < 0 || d < bestDistance) {
                best = int(i);
                bestDistance = d;
            }
        }
        // A picture far from every colour (a broken decode) counts as none of them.
        m_seen.push_back(bestDistance < 300 ? best : -1);
    }

    // A copy of its own: Qt's shared containers would hand the filter's thread's writes over.
    QVector<int> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QVector<int> out;
        for (int colour : m_seen)
            out.append(colour);
        return out;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_seen.size());
    }
    int last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.empty() ? -2 : m_seen.back();
    }
    int others() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_others;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
        m_others = 0;
    }

private:
    const std::vector<Yuv> m_colours;
    mutable std::mutex m_mutex;
    std::vector<int> m_seen;
    int m_others = 0;
};

int speakerPeak(double seconds = 0.5)
{
    return peakOf(recordSource(QStringLiteral("replayspeaker.monitor"), seconds));
}

} // namespace

class TstReplayPlayerMedia : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_pulse;
    QTemporaryDir m_dir;
    std::string m_file;
    std::string m_events;
    ReplayMediaStream m_camera;
    ReplayMediaStream m_sound;
    std::vector<Yuv> m_colours;
    uint32_t m_seekMs = 0;
    OrvixEventRecorder m_recorder;
    IZoneFrame* m_frame = nullptr;
    std::unique_ptr<PictureWatcher> m_watcher;

    RoomParam replayParam(const std::string& file) const
    {
        RoomParam p;
        p.uid = kObserver;
        p.room_id = kRoom;
        p.course_id = "c-4601";
        p.replay = true;
        p.replay_file = file;
        return p;
    }

    // The colour a tick of the replay's clock found last shown, by the tick's time.
    QMap<quint64, int> m_atTick;
    std::mutex m_tickMutex;

    void watchTicks()
    {
        m_recorder.setHook([this](const OrvixCall& c) {
            if (c.name != "on_rep_playing")
                return;
            std::lock_guard<std::mutex> lock(m_tickMutex);
            m_atTick.insert(c.args.value(0), m_watcher->last());
        });
    }

    quint64 lastTick() const
    {
        const QVector<OrvixCall> ticks = m_recorder.named("on_rep_playing");
        return ticks.isEmpty() ? 0 : ticks.last().args.value(0);
    }

    struct Heard {
        QVector<qint16> samples; // empty: the tick never came, or the speaker could not be read
        quint64 from = 0, to = 0; // the replay's ticks around the listening
        int peak() const { return samples.isEmpty() ? -1 : peakOf(samples); }
        // Slow (seconds on a loaded sanitized build): taken only once the listening is over.
        double frequency() const { return dominantFrequency(samples); }
        QString text() const
        {
            return QStringLiteral("peak %1, %2 Hz, ticks %3 to %4").arg(peak()).arg(frequency()).arg(from).arg(to);
        }
    };

    // What the speaker plays in the second after the tick.
    Heard hearAfter(quint64 tick)
    {
        Heard heard;
        if (!QTest::qWaitFor([&] { return lastTick() >= tick; }, VX::Test::scaledTimeout(15000)))
            return heard;
        heard.from = lastTick();
        heard.samples = recordSource(QStringLiteral("replayspeaker.monitor"), 0.4);
        heard.to = lastTick();
        return heard;
    }

    int atTick(quint64 tick)
    {
        std::lock_guard<std::mutex> lock(m_tickMutex);
        return m_atTick.value(tick, -3);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        QVERIFY2(m_pulse.addNullSink(QStringLiteral("replayspeaker")), qPrintable(m_pulse.lastError()));

        GError* error = nullptr;
        QVERIFY2(gst_init_check(nullptr, nullptr, &error), error ? error->message : "?");
        QVERIFY(encodeCamera(&m_camera, &m_colours));
        // The seek below lands in the middle of a second whose colour is not the colour of the
        // key before it: the first key after the start with such a second before the next key.
        const auto& packets = m_camera.packets;
        QVERIFY(packets.front().key);
        for (size_t k = 1; k < packets.size() && !m_seekMs; ++k) {
            if (!packets[k].key)
                continue;
            const uint32_t next = (packets[k].timeMs / 1000 + 1) * 1000 + 500;
            bool keyBetween = false;
            for (size_t i = k + 1; i < packets.size() && packets[i].timeMs <= next; ++i)
                keyBetween = keyBetween || packets[i].key;
            if (!keyBetween && next + 1000 < kDuration)
                m_seekMs = next;
        }
        QVERIFY2(m_seekMs > 0, "the encoder put a key at every change of colour");
        m_sound.uid = kTeacher;
        m_sound.kind = ReplayMediaKind::Sound;
        m_sound.codec = ReplayMediaCodec::Opus;
        QVERIFY(encodeTone(0, kToneEnd, &m_sound.packets));
        QVERIFY(encodeTone(kToneAgain, kDuration, &m_sound.packets));

        m_events = roomRecord(kDuration);
        m_file = m_dir.filePath("c-4601.rec").toStdString();
        std::ofstream(m_file, std::ios::binary) << m_events + encodeReplayMedia({m_sound, m_camera}, kDuration);

        std::string why;
        QVERIFY2(mediaEngine(&why), why.c_str());
        m_frame = create_zone_frame();
        QVERIFY(m_frame);
        QCOMPARE(m_frame->Init(&m_recorder, nullptr, nullptr, 1), int(RESULT_OK));
        QVERIFY(m_frame->GetSpeakerCount() >= 2);
        QCOMPARE(m_frame->SelectSpeaker("replayspeaker", int(std::strlen("replayspeaker"))), int(RESULT_OK));
        m_watcher = std::make_unique<PictureWatcher>(m_colours);
        QCOMPARE(m_frame->AddRemoteVideoFilter(m_watcher.get()), int(RESULT_OK));
    }

    void cleanupTestCase()
    {
        if (m_frame) {
            m_frame->RemoveRemoteVideoFilter(m_watcher.get());
            destroy_zone_frame();
        }
        m_pulse.stop();
    }

    void init()
    {
        m_recorder.setHook(nullptr);
        m_recorder.clear();
        m_watcher->clear();
        std::lock_guard<std::mutex> lock(m_tickMutex);
        m_atTick.clear();
    }

    void cleanup()
    {
        m_recorder.setHook(nullptr);
        m_frame->LeaveRoom();
    }

    // From the start to the end: the pictures in their colours and order, each second's colour
    // shown about when its second ticks; the tone, the silence of the gap and the tone again.
    void playsAlongTheEvents()
    {
        watchTicks();
        QVERIFY(m_frame->OpenReplay(replayParam(m_file)));

        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_playing", 0), 10000);
        const QVector<int> first = m_watcher->seen();
        // The replay does not wait for the test: all three listened to before any is judged.
        const Heard tone = hearAfter(1000);
        // The middle of the gap: silence.
        const Heard gap = hearAfter(5000);
        const Heard again = hearAfter(8000);
        QVERIFY2(tone.peak() > 3000, qPrintable(tone.text()));
        QVERIFY2(qAbs(tone.frequency() - kToneHz) < 5, qPrintable(tone.text()));
        QVERIFY2(gap.peak() >= 0 && gap.peak() < 300, qPrintable(gap.text()));
        QVERIFY2(again.peak() > 3000, qPrintable(again.text()));

        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_finished_notify", 0), 15000);
        QVERIFY(!first.isEmpty());
        const QVector<int> seen = m_watcher->seen();
        QVERIFY(!seen.contains(-1));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        for (int i = 0; i < kColourCount; ++i)
            QVERIFY2(seen.contains(i), qPrintable(QString::number(i)));
        // Ten a second, give or take what a slow machine drops at the start.
        QVERIFY2(seen.size() >= 85 && seen.size() <= 100, qPrintable(QString::number(seen.size())));
        for (quint64 tick = 1000; tick < kDuration; tick += 1000) {
            const int shown = atTick(tick);
            QVERIFY2(qAbs(shown - int(tick / 1000)) <= 1, qPrintable(QStringLiteral("%1: %2").arg(tick).arg(shown)));
        }
        // The student sent nothing: no picture of anyone else.
        QCOMPARE(m_watcher->others(), 0);
        QVERIFY(m_recorder.named("on_rep_media_unreadable_notify").isEmpty());

        // The end stops them.
        const int atEnd = m_watcher->count();
        QTest::qWait(VX::Test::scaledTimeout(500));
        QCOMPARE(m_watcher->count(), atEnd);
        QVERIFY(speakerPeak(0.3) < 300);
    }

    // A pause stops sound and pictures; a seek into the middle of a key's group shows the picture
    // at the position first (not the key's), and the replay goes on from there.
    void pauseAndSeek()
    {
        IReplayPlayer* player = m_frame->OpenReplay(replayParam(m_file));
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_playing", 0), 10000);
        QCOMPARE(player->Pause(), int(RESULT_OK));
        QTest::qWait(VX::Test::scaledTimeout(300));
        const int paused = m_watcher->count();
        QVERIFY(paused > 0);
        const int quiet = speakerPeak(0.5);
        QVERIFY2(quiet < 300, qPrintable(QString::number(quiet)));
        QCOMPARE(m_watcher->count(), paused);

        // The key before the position shows another second's colour than the position.
        const int colour = int(m_seekMs / 1000);
        m_watcher->clear();
        QCOMPARE(player->Seek(m_seekMs), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_seek_notify", 0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->count() > 0, 10000);
        QCOMPARE(m_watcher->seen().first(), colour);
        // Played on from there: the next second's colour follows.
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->last() == colour + 1, 10000);
        QCOMPARE(m_watcher->others(), 0);

        // Paused again, resumed: the pictures stop and come back, and the tone after the gap.
        QCOMPARE(player->Pause(), int(RESULT_OK));
        QTest::qWait(VX::Test::scaledTimeout(300));
        const int before = m_watcher->count();
        QTest::qWait(VX::Test::scaledTimeout(600));
        QCOMPARE(m_watcher->count(), before);
        QCOMPARE(player->Resume(), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->count() > before, 5000);
        const Heard heard = hearAfter(kToneAgain + 1000);
        QVERIFY2(heard.peak() > 3000, qPrintable(heard.text()));
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_finished_notify", 0), 15000);
        const QVector<int> seen = m_watcher->seen();
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }

    // Paused inside the tone and played on, again and again: the tone comes back every time.
    // (pulsesink played on after a pause can go silent for good, about once in a few dozen
    // resumes: each one is listened to.)
    void soundComesBackAfterEachPause()
    {
        constexpr uint32_t kLong = 60000;
        constexpr int kPauses = 30;
        ReplayMediaStream tone = m_sound;
        tone.packets.clear();
        QVERIFY(encodeTone(0, kLong, &tone.packets));
        const std::string path = m_dir.filePath("tone.rec").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << roomRecord(kLong) + encodeReplayMedia({tone}, kLong);
        IReplayPlayer* player = m_frame->OpenReplay(replayParam(path));
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_playing", 0), 10000);
        for (int pause = 0; pause <= kPauses; ++pause) {
            QVERIFY2(VX::Test::waitForPeak(QStringLiteral("replayspeaker.monitor"), QString(), VX::Test::PeakCheck::Above,
                                           3000, 3000),
                     qPrintable(QStringLiteral("silent after %1 pauses, tick %2").arg(pause).arg(lastTick())));
            if (pause == kPauses)
                break;
            QCOMPARE(player->Pause(), int(RESULT_OK));
            QTest::qWait(300);
            QCOMPARE(player->Resume(), int(RESULT_OK));
        }
        QVERIFY(m_recorder.named("on_rep_media_unreadable_notify").isEmpty());
    }

    // Whatever is wrong with the media, the events play to the end and the client hears of it
    // once; a record without media says nothing.
    void damagedMedia_data()
    {
        QTest::addColumn<std::string>("media");
        QTest::addColumn<int>("notices");
        constexpr uint32_t kShort = 2000;
        ReplayMediaStream camera = m_camera;
        camera.packets.resize(kShort / kFrameMs);
        const std::string good = encodeReplayMedia({camera}, kShort);
        QTest::newRow("none") << std::string() << 0;
        std::string version = good;
        version[9] = char(0x7f); // the version's high byte, after the marker and magic
        QTest::newRow("bad version") << version << 1;
        QTest::newRow("cut short") << good.substr(0, good.size() - 10) << 1;
        // Parses, but no picture decodes.
        ReplayMediaStream junk = camera;
        for (ReplayMediaPacket& p : junk.packets)
            p.bytes = std::string(200, char(0x5a));
        QTest::newRow("pictures that do not decode") << encodeReplayMedia({junk}, kShort) << 1;
        // One stream refused alone (the sound's last packet runs back in time); the camera plays.
        ReplayMediaStream sound;
        sound.uid = kTeacher;
        sound.packets = {m_sound.packets[5], m_sound.packets[6]};
        std::string back = encodeReplayMedia({camera, sound}, kShort);
        const size_t lastPacket = back.size() - (4 + 1 + 4 + sound.packets[1].bytes.size());
        std::memset(&back[lastPacket], 0, 4);
        QTest::newRow("a stream refused") << back << 1;
    }

    void damagedMedia()
    {
        QFETCH(std::string, media);
        QFETCH(int, notices);
        const std::string path = m_dir.filePath("damaged.rec").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << roomRecord(2000) + media;
        QVERIFY(m_frame->OpenReplay(replayParam(path)));
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder.waitFor("on_rep_finished_notify", 0), 15000);
        QCOMPARE(m_recorder.named("on_chat_message").size(), 1);
        if (notices > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_recorder.named("on_rep_media_unreadable_notify").size(), notices, 10000);
        QTest::qWait(VX::Test::scaledTimeout(500));
        QCOMPARE(m_recorder.named("on_rep_media_unreadable_notify").size(), notices);
        QVERIFY(!m_watcher->seen().contains(-1));
    }
};

QTEST_GUILESS_MAIN(TstReplayPlayerMedia)
#include "tst_replayplayermedia.moc"
