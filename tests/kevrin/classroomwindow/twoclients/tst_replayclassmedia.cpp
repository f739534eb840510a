// A class with sound and pictures recorded by the local service and replayed in the real window,
// under Xvfb inside a private network namespace with the media server (skipped, saying why, where
// none can be made). The teacher's microphone carries a 440 Hz tone and is open, closed and open
// again; both members have the generated test camera, whose pictures count themselves. The
// replay client has a sound server of its own: its speaker plays the tone while the replayed
// teacher's microphone is open and is silent while it was closed; the teacher's tile shows the
// camera's colour; a seek to the middle shows the picture of that moment (its counter looked up in
// the record's own pictures, decoded here); a pause stops sound and pictures (the tile keeps its
// last picture until its stall time lets the avatar back), playing on brings both back. PNGs of
// the window and the tile, a WAV of what the replay's speaker played and the replay client's
// output go to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "mediachecks.h"
#include "mediaservicetest.h"
#include "privatenetwork.h"
#include "pulseserver.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>

using TwoClients::Client;
using TwoClients::kHeard;
using TwoClients::kSilent;
using TwoClients::Speaker;
using TwoClients::uidOf;
using VX::Test::kProbeRate;
using VX::Test::peakOf;

namespace {

constexpr double kTone = 440;
// Sound and events of the replay may lie this far apart at a change, and the speaker's own
// buffering comes on top (longer in a slowed build).
constexpr int kEdgeMs = VX::Test::scaledTimeout(1000);
// How long the teacher's microphone stays open, then closed, during the class once the student
// hears the change, so that two seconds of each lie clear of the edges; then it is open again
// for the last stretch, to the class's end.
constexpr int kSpanMs = 2 * kEdgeMs + 3000;
constexpr int kLastSpanMs = 2 * kSpanMs;

// The number after `word` in a line of words; -1 without it.
int numberAfter(const QByteArray& line, const QByteArray& word)
{
    const QList<QByteArray> words = line.split(' ');
    const int at = words.indexOf(word);
    bool ok = false;
    const int value = at >= 0 ? words.value(at + 1).toInt(&ok) : -1;
    return ok ? value : -1;
}

// A picture of the teacher's tile in the replay: its counter and where the replay's clock stood.
struct Seen {
    quint32 counter = 0;
    int clockMs = -1;
    bool running = false;
    double share = 0;
    bool valid() const { return clockMs >= 0; }
};

// A picture of the record: when it is due and the generated camera's counter it shows.
struct Recorded {
    quint32 timeMs = 0;
    quint32 counter = 0;
};

// The record file a client downloaded into its home; empty when there is none.
QString recordIn(const QString& home)
{
    QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.read(4) == "VXRP")
            return file.fileName();
    }
    return QString();
}

// Decodes a camera stream of a record as a player does (VP8 to I420) and reads each picture's
// counter; empty when it does not decode.
QVector<Recorded> decodeCamera(const OrvixSdk::ReplayMediaStream& stream)
{
    QVector<Recorded> out;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch("appsrc name=in format=time caps=video/x-vp8 ! vp8dec ! videoconvert ! "
                                            "video/x-raw,format=I420 ! appsink name=out sync=false max-buffers=8",
                                            &error);
    if (!pipeline || error) {
        qWarning("no VP8 decoder: %s", error ? error->message : "?");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return out;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The packets are small beside the pictures: all of them go in at once, the pictures are
    // taken out as they come.
    for (const OrvixSdk::ReplayMediaPacket& packet : stream.packets) {
        GstBuffer* buffer = gst_buffer_new_memdup(packet.bytes.data(), packet.bytes.size());
        GST_BUFFER_PTS(buffer) = GstClockTime(packet.timeMs) * GST_MSECOND;
        if (!packet.key)
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    constexpr int block = OrvixSdk::ZoneFrame::kCounterBlock;
    // None within the wait: the decoder stopped short of the end.
    const GstClockTime wait = GstClockTime(VX::Test::scaledTimeout(10000)) * GST_MSECOND;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), wait)) {
        int width = 0;
        int height = 0;
        const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(format, "width", &width);
        gst_structure_get_int(format, "height", &height);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (width >= block * OrvixSdk::ZoneFrame::kCounterBits && height >= 2 * block
            && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // I420's luma rows are padded to four bytes.
            const int stride = (width + 3) / 4 * 4;
            Recorded picture;
            picture.timeMs = quint32(GST_BUFFER_PTS(buffer) / GST_MSECOND);
            for (int bit = 0; bit < OrvixSdk::ZoneFrame::kCounterBits; ++bit) {
                if (map.data[(block / 2) * stride + bit * block + block / 2] > 128)
                    picture.counter |= 1u << bit;
            }
            gst_buffer_unmap(buffer, &map);
            out.append(picture);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

} // namespace

class TstReplayClassMedia : public QObject {
    Q_OBJECT

private:
    VX::Test::PulseServer m_teacherPulse;
    VX::Test::PulseServer m_studentPulse;
    VX::Test::PulseServer m_replayPulse;
    std::unique_ptr<VX::Test::TonePlayer> m_tone;
    VX::Test::LocalServiceProcess m_service;
    quint32 m_teacher = 0;
    quint32 m_student = 0;
    Client m_replay;
    // When each stretch of the replay's output arrived, on m_clock: (ms, output size after it).
    QElapsedTimer m_clock;
    QVector<QPair<qint64, int>> m_arrivals;
    // Counters seen while the replay played on, by clock position.
    QVector<Seen> m_played;
    int m_endSecs = 0;
    // How long the class ran, from the teacher's start to class over.
    qint64 m_classMs = 0;

    QByteArray replayOutput() const { return m_replay.output.right(1200); }

    bool startPulse(VX::Test::PulseServer& pulse)
    {
        return pulse.start() && pulse.addNullSink(QStringLiteral("mic"))
            && pulse.setDefaultSource(QStringLiteral("mic.monitor"));
    }

    Seen grabTeacher(const QString& name)
    {
        Seen seen;
        const int before = m_replay.output.count("replayclock ");
        QSize frame;
        const QImage tile = TwoClients::grabTile(m_replay, m_teacher, name, &frame);
        if (tile.isNull() || frame.width() < OrvixSdk::ZoneFrame::kCounterBlock * OrvixSdk::ZoneFrame::kCounterBits
            || !QTest::qWaitFor([&] { return m_replay.output.count("replayclock ") > before; },
                                VX::Test::scaledTimeout(5000)))
            return seen;
        const QByteArray clock = "replayclock " + m_replay.last("replayclock");
        seen.counter = TwoClients::counterOf(tile, frame);
        seen.clockMs = numberAfter(clock, "replayclock");
        seen.running = numberAfter(clock, "running") == 1;
        seen.share = TwoClients::colourShare(tile, TwoClients::cameraRgb(m_teacher));
        return seen;
    }

    // Camera pictures a second, from the pictures seen while playing on.
    double pictureRate() const
    {
        if (m_played.size() < 2 || m_played.last().clockMs <= m_played.first().clockMs)
            return 0;
        return (m_played.last().counter - double(m_played.first().counter)) * 1000
            / (m_played.last().clockMs - m_played.first().clockMs);
    }

    // The ms on m_clock when the replay printed the output byte at `at`.
    qint64 arrivalOf(int at) const
    {
        for (const auto& arrival : m_arrivals) {
            if (arrival.second > at)
                return arrival.first;
        }
        return -1;
    }

    // The teacher's camera pictures of the record the replay client downloaded, in time order.
    QVector<Recorded> recordedTeacher()
    {
        const QString path = recordIn(m_replay.home.path());
        OrvixSdk::ReplayContent content;
        OrvixSdk::ReplayMedia media;
        std::string error;
        std::string mediaError;
        if (path.isEmpty() || !OrvixSdk::readReplayFile(path.toStdString(), &content, &error, &media, &mediaError)) {
            qWarning("no record read at '%s': %s", qPrintable(path), error.c_str());
            return {};
        }
        for (const OrvixSdk::ReplayMediaStream& stream : media.streams) {
            if (stream.uid == m_teacher && stream.kind == OrvixSdk::ReplayMediaKind::Camera)
                return decodeCamera(stream);
        }
        qWarning("the record has no camera of the teacher");
        return {};
    }

    // Seeks the replay to `second` and waits until it plays there.
    bool seekTo(int second)
    {
        const int before = m_replay.output.size();
        m_replay.send("replay-seek " + QByteArray::number(second));
        return QTest::qWaitFor(
            [&] {
                for (const QByteArray& line : m_replay.output.mid(before).split('\n')) {
                    if (line.startsWith("replay ") && numberAfter(line, "seeking") == 0
                        && numberAfter(line, "player") == 2 && numberAfter(line, "at") >= second)
                        return true;
                }
                return false;
            },
            VX::Test::scaledTimeout(30000));
    }

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so no class media "
                                        "is recorded");
        QVERIFY2(startPulse(m_teacherPulse), qPrintable(m_teacherPulse.lastError()));
        QVERIFY2(startPulse(m_studentPulse), qPrintable(m_studentPulse.lastError()));
        QVERIFY2(m_replayPulse.start(), qPrintable(m_replayPulse.lastError()));
        // A sine source hands its sound out in lumps of seconds, which a live stream cannot carry.
        m_tone = std::make_unique<VX::Test::TonePlayer>(QStringLiteral("mic"), m_teacherPulse.serverAddress());
        QVERIFY(m_tone->start(kTone, 0.5));
        VX_START_MEDIA_SERVICE(m_service);
        m_teacher = uidOf(TwoClients::kTeacherPhone);
        m_student = uidOf(TwoClients::kStudentPhone);
    }

    void cleanupTestCase()
    {
        // The messages of a failed check are cut short: the whole output is kept beside the PNGs.
        QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
        QFile out(VX::Test::built(VX_TEST_OUTPUT_DIR "/replayclassmedia-client.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(m_replay.output);
        if (m_replay.process.state() == QProcess::Running)
            QCOMPARE(m_replay.quit(), 0);
        // A tile grabbed before it shows a picture is refused; nothing else may be.
        QByteArrayList failures;
        for (const QByteArray& line : m_replay.output.split('\n')) {
            if ((line.contains("failed") || line.contains("refused")) && !line.startsWith("refused media-grab"))
                failures << line;
        }
        QVERIFY2(failures.isEmpty(), failures.join('\n').constData());
        m_service.stop();
        m_tone.reset();
        m_replayPulse.stop();
        m_studentPulse.stop();
        m_teacherPulse.stop();
    }

    // The class: the teacher's microphone open, closed and open again for a few seconds each,
    // the cameras on throughout; at class over the service puts its sound and pictures into the
    // record.
    void classIsRecorded()
    {
        const QString both = TwoClients::memberList(m_teacher, m_student);
        Client a;
        Client b;
        QElapsedTimer running;
        running.start();
        a.environment = QStringList{QStringLiteral("PULSE_SERVER=") + m_teacherPulse.serverAddress()};
        b.environment = QStringList{QStringLiteral("PULSE_SERVER=") + m_studentPulse.serverAddress()};
        a.start(m_service, TwoClients::kTeacherPhone, both, {QStringLiteral("--media-log")}, QString());
        b.start(m_service, TwoClients::kStudentPhone, both, {QStringLiteral("--media-log")}, QString());
        const auto outputs = [&] { return TwoClients::both(a, b); };
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher") && b.has("identity student"), outputs().constData(), 60000);
        const Speaker studentSpeaker{&m_studentPulse};
        const QByteArray teacher = QByteArray::number(m_teacher);
        a.send("media-mic " + teacher + " on");
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileField(b, m_teacher, "mic") == 1, outputs().constData(), 15000);
        QVERIFY2(studentSpeaker.heardWithin(60000), outputs().constData());
        // The teacher's pictures reach the media server once the student sees them.
        QTRY_VERIFY2_WITH_TIMEOUT(TwoClients::tileField(b, m_teacher, "picture") == 1, outputs().constData(), 60000);
        QTest::qWait(kSpanMs);
        a.send("media-mic " + teacher + " off");
        QVERIFY2(studentSpeaker.silentWithin(10000), outputs().constData());
        QTest::qWait(kSpanMs);
        a.send("media-mic " + teacher + " on");
        QVERIFY2(studentSpeaker.heardWithin(30000), outputs().constData());
        QTest::qWait(kLastSpanMs);

        const QJsonObject over = TwoClients::classOver(m_service);
        QCOMPARE(over.value(QLatin1String("code")).toInt(), 0);
        QVERIFY(!over.value(QLatin1String("record_md5")).toString().isEmpty());
        m_classMs = running.elapsed();
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        // The record holds at least the teacher's sound and camera.
        static const QRegularExpression finished(TwoClients::kCourse + QStringLiteral(" finished: \\d+ records, (\\d+) media streams"));
        QRegularExpressionMatch match;
        QTRY_VERIFY2_WITH_TIMEOUT((match = finished.match(QString::fromUtf8(m_service.log()))).hasMatch(),
                                  m_service.log().right(800).constData(), 60000);
        QVERIFY2(match.captured(1).toInt() >= 2, qPrintable(match.captured(0)));
    }

    // Played from the start to the end: the speaker plays the tone where the replayed teacher's
    // microphone is open and nothing where it is closed; the tile shows the teacher's camera.
    void replayPlaysSoundAndPictures()
    {
        QVERIFY2(m_classMs > 0, "the class was not recorded");
        const QString both = TwoClients::memberList(m_teacher, m_student);
        m_replay.environment = QStringList{QStringLiteral("PULSE_SERVER=") + m_replayPulse.serverAddress()};
        m_clock.start();
        m_replay.start(m_service, TwoClients::kStudentPhone, both, {QStringLiteral("--replay"), QStringLiteral("--media-log")},
                       QString());
        // After the client's own reader: when each stretch of output came.
        connect(&m_replay.process, &QProcess::readyReadStandardOutput, this,
                [this] { m_arrivals.append({m_clock.elapsed(), m_replay.output.size()}); });
        QTRY_VERIFY2_WITH_TIMEOUT(m_replay.has("replay launched"), replayOutput().constData(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter("replay " + m_replay.last("replay"), "player") == 2,
                                  replayOutput().constData(), 60000);

        // The speaker from now to past the end, while the pictures are looked at every second or so.
        const Speaker speaker{&m_replayPulse};
        const double classSecs = m_classMs / 1000.0 + 10;
        QVector<qint16> heard;
        std::atomic<bool> recorded{false};
        std::atomic<qint64> recordedAt{0};
        std::thread recorder([&] {
            heard = speaker.record(classSecs);
            recordedAt = m_clock.elapsed();
            recorded = true;
        });
        auto joinRecorder = qScopeGuard([&] { recorder.join(); });
        int grabs = 0;
        while (!recorded.load() && numberAfter("replay " + m_replay.last("replay"), "finished") != 1) {
            const Seen seen = grabTeacher(QStringLiteral("replayclassmedia-tile-%1.png").arg(grabs++ % 2));
            if (seen.valid() && seen.running && seen.share > 0.6)
                m_played.append(seen);
            QTest::qWait(700);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter("replay " + m_replay.last("replay"), "finished") == 1,
                                  replayOutput().constData(), 60000);
        qint64 finishedAt = -1;
        {
            int lineAt = 0;
            for (const QByteArray& line : m_replay.output.split('\n')) {
                if (finishedAt < 0 && line.startsWith("replay ") && numberAfter(line, "finished") == 1)
                    finishedAt = arrivalOf(lineAt);
                lineAt += line.size() + 1;
            }
        }
        m_endSecs = numberAfter("replay " + m_replay.last("replay"), "at");
        QVERIFY2(m_endSecs >= (2 * kSpanMs + kLastSpanMs) / 1000 && finishedAt > 0, replayOutput().constData());
        TwoClients::grab(m_replay, QStringLiteral("replayclassmedia-end.png"));
        QTRY_VERIFY_WITH_TIMEOUT(recorded.load(), VX::Test::scaledTimeout(int(classSecs * 1000) + 10000));
        joinRecorder.dismiss();
        recorder.join();
        QVERIFY(!heard.isEmpty());
        QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
        QVERIFY(TwoClients::saveWav(VX::Test::built(VX_TEST_OUTPUT_DIR "/replayclassmedia-heard.wav"), heard, kProbeRate));

        // The tile showed the teacher's camera, its pictures moving on with the replay.
        QVERIFY2(m_played.size() >= 4, qPrintable(QString::number(m_played.size())));
        const double rate = pictureRate();
        qInfo("%d pictures of the teacher's tile looked at; the camera's counter ran at %.1f a second", int(m_played.size()),
              rate);
        QVERIFY2(rate > 3 && rate < 40, qPrintable(QString::number(rate)));

        // The replayed teacher's microphone: when the window showed it open and closed.
        QVector<QPair<qint64, int>> micChanges; // (ms on m_clock, 0|1)
        int lineAt = 0;
        for (const QByteArray& line : m_replay.output.split('\n')) {
            if (line.startsWith("tile " + QByteArray::number(m_teacher) + ' ')) {
                const int mic = numberAfter(line, "mic");
                if (mic >= 0 && (micChanges.isEmpty() || micChanges.last().second != mic))
                    micChanges.append({arrivalOf(lineAt), mic});
            }
            lineAt += line.size() + 1;
        }
        QString changes;
        for (const auto& change : micChanges)
            changes += QStringLiteral(" %1@%2").arg(change.second).arg(change.first);
        qInfo("the replayed teacher's microphone:%s ms", qPrintable(changes));
        // Opened, closed, opened: the replay's first position may already be in the first span.
        while (!micChanges.isEmpty() && micChanges.first().second == 0)
            micChanges.removeFirst();
        QVERIFY2(micChanges.size() >= 3 && micChanges.at(1).second == 0 && micChanges.at(2).second == 1,
                 qPrintable(changes));

        // The microphone was open for kSpanMs before it was closed and for kLastSpanMs before the
        // class ended (once the student heard it each time).
        // Each sample's time on m_clock, reckoned back from when the recording was handed over.
        const auto sampleAt = [&](qint64 ms) {
            return heard.size() - int((recordedAt.load() - ms) * kProbeRate / 1000);
        };
        const auto span = [&](qint64 fromMs, qint64 toMs) {
            const int from = qMax(0, sampleAt(fromMs));
            const int to = qMin(heard.size(), sampleAt(toMs));
            return to > from ? heard.mid(from, to - from) : QVector<qint16>();
        };
        // The speaker's 250 ms blocks that are loud within a stretch of the replay.
        const auto loudShare = [&](const QVector<qint16>& samples) {
            const int block = kProbeRate / 4;
            int loud = 0;
            int blocks = 0;
            for (int at = 0; at + block <= samples.size(); at += block, ++blocks)
                loud += peakOf(samples.mid(at, block)) > kHeard ? 1 : 0;
            return blocks ? double(loud) / blocks : 0;
        };
        const qint64 opened = micChanges.at(0).first;
        const qint64 closed = micChanges.at(1).first;
        const qint64 reopened = micChanges.at(2).first;
        const QVector<QPair<qint64, qint64>> open{{qMax(opened, closed - kSpanMs), closed},
                                                  {qMax(reopened, finishedAt - kLastSpanMs), finishedAt}};
        for (const auto& stretch : open) {
            const QVector<qint16> samples = span(stretch.first + kEdgeMs, stretch.second - kEdgeMs);
            QVERIFY2(samples.size() >= kProbeRate, qPrintable(QString::number(samples.size())));
            const double share = loudShare(samples);
            const double frequency = VX::Test::dominantFrequency(samples);
            qInfo("open from %lld to %lld ms: %.0f%% of it loud, at %.1f Hz", stretch.first, stretch.second, share * 100,
                  frequency);
            QVERIFY2(share >= 0.8, qPrintable(QString::number(share)));
            QVERIFY2(std::abs(frequency - kTone) <= 3, qPrintable(QString::number(frequency)));
        }
        const QVector<qint16> closedSamples = span(closed + kEdgeMs, reopened - kEdgeMs);
        QVERIFY2(closedSamples.size() >= 2 * kProbeRate, qPrintable(QString::number(closedSamples.size())));
        const int closedPeak = peakOf(closedSamples);
        qInfo("closed from %lld to %lld ms: peak %d", closed, reopened, closedPeak);
        QVERIFY2(closedPeak < kSilent, qPrintable(QString::number(closedPeak)));
    }

    // A seek to the middle shows the picture of that moment, however late it comes: the first
    // picture of the teacher's camera after the seek is, within one picture's interval, the one
    // the record holds at the position. Then the tile shows one of the pictures from there on
    // that the replay's clock has reached.
    void seekToTheMiddleShowsItsPicture()
    {
        QVERIFY2(m_endSecs > 0, "the replay did not play through");
        gst_init(nullptr, nullptr);
        const QVector<Recorded> recorded = recordedTeacher();
        QVERIFY2(recorded.size() >= 4, qPrintable(QString::number(recorded.size())));
        const auto timesOf = [&](quint32 counter) {
            QVector<quint32> times;
            for (const Recorded& picture : recorded) {
                if (picture.counter == counter)
                    times.append(picture.timeMs);
            }
            return times;
        };
        // The last picture due at or before a position.
        const auto dueAt = [&](quint32 ms) {
            int at = -1;
            while (at + 1 < recorded.size() && recorded.at(at + 1).timeMs <= ms)
                ++at;
            return at;
        };

        // The middle of the teacher's pictures, in whole seconds as the slider seeks (on a loaded
        // machine his first picture may reach the media server late in the class).
        const quint32 middle = (recorded.first().timeMs + recorded.last().timeMs) / 2 / 1000 * 1000;
        const int due = dueAt(middle);
        QVERIFY2(due > 0 && due + 1 < recorded.size(), qPrintable(QString::number(due)));
        // One picture's interval there: the longer of the gaps to its neighbours.
        const quint32 interval = qMax(recorded.at(due).timeMs - recorded.at(due - 1).timeMs,
                                      recorded.at(due + 1).timeMs - recorded.at(due).timeMs);
        // The replay stands at its end: no picture is on its way when it jumps.
        QVERIFY2(numberAfter("replay " + m_replay.last("replay"), "finished") == 1, replayOutput().constData());
        const QByteArray teacher = QByteArray::number(m_teacher);
        m_replay.send("media-watch " + teacher);
        QTRY_VERIFY2_WITH_TIMEOUT(m_replay.has("watching " + teacher), replayOutput().constData(), 10000);
        const int before = m_replay.output.size();
        QVERIFY2(seekTo(int(middle / 1000)), replayOutput().constData());
        // The first picture after the seek, however late it comes.
        QByteArray first;
        const auto pictureAfterSeek = [&] {
            const int at = m_replay.output.indexOf("\njumppicture " + teacher + ' ', before - 1);
            const int end = at < 0 ? -1 : m_replay.output.indexOf('\n', at + 1);
            first = end < 0 ? QByteArray() : m_replay.output.mid(at + 1, end - at - 1);
            return !first.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(pictureAfterSeek(), replayOutput().constData(), 30000);
        const int counter = numberAfter(first, "counter");
        const QVector<quint32> times = timesOf(quint32(counter));
        qInfo("after the seek to %u ms the first picture shows counter %d, recorded at %s ms; %u is due there "
              "(recorded at %u ms), one picture every %u ms",
              middle, counter,
              qPrintable(std::accumulate(times.begin(), times.end(), QString(),
                                         [](const QString& text, quint32 t) { return text + QLatin1Char(' ') + QString::number(t); })),
              recorded.at(due).counter, recorded.at(due).timeMs, interval);
        QVERIFY2(counter >= 0 && !times.isEmpty(), first.constData());
        QVERIFY2(std::any_of(times.begin(), times.end(),
                             [&](quint32 t) { return t + interval >= middle && t <= middle + interval; }),
                 qPrintable(QStringLiteral("counter %1 is not of %2 ms").arg(counter).arg(middle)));

        // The tile: a picture from the position on, not past where the clock stood.
        Seen seen;
        QTRY_VERIFY2_WITH_TIMEOUT((seen = grabTeacher(QStringLiteral("replayclassmedia-middle-tile.png"))).valid()
                                      && seen.share > 0.6,
                                  replayOutput().constData(), 10000);
        TwoClients::grab(m_replay, QStringLiteral("replayclassmedia-middle.png"));
        const QVector<quint32> shownTimes = timesOf(seen.counter);
        qInfo("the tile then showed counter %u with the clock at %d ms", seen.counter, seen.clockMs);
        QVERIFY2(std::any_of(shownTimes.begin(), shownTimes.end(),
                             [&](quint32 t) { return t >= recorded.at(due).timeMs && t <= quint32(seen.clockMs); }),
                 qPrintable(QStringLiteral("counter %1 is not between %2 and %3 ms")
                                .arg(seen.counter)
                                .arg(recorded.at(due).timeMs)
                                .arg(seen.clockMs)));
    }

    // Paused while the tone plays, sound and pictures stop; played on, both come back.
    void pauseStopsSoundAndPictures()
    {
        QVERIFY2(m_endSecs > 0, "the replay did not play through");
        const Speaker speaker{&m_replayPulse};
        // Inside the last open stretch: the record's last seconds hold the tone.
        QVERIFY2(seekTo(m_endSecs - kLastSpanMs / 1000 + 2), replayOutput().constData());
        QVERIFY(speaker.heardWithin(10000));
        m_replay.send("replay-pause");
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter("replay " + m_replay.last("replay"), "mask") == 1, replayOutput().constData(),
                                  10000);
        // The picture stands still: the same one a moment later, the clock stopped with it.
        const Seen first = grabTeacher(QStringLiteral("replayclassmedia-paused-tile.png"));
        QVERIFY2(first.valid() && !first.running, replayOutput().constData());
        QTest::qWait(700);
        const Seen later = grabTeacher(QStringLiteral("replayclassmedia-paused-tile-later.png"));
        TwoClients::grab(m_replay, QStringLiteral("replayclassmedia-paused.png"));
        QVERIFY2(later.valid(), replayOutput().constData());
        QCOMPARE(later.counter, first.counter);
        QCOMPARE(later.clockMs, first.clockMs);
        QVERIFY(speaker.silentWithin(5000));
        const int pausedPeak = speaker.peak(1.0);
        QVERIFY2(pausedPeak < kSilent, qPrintable(QString::number(pausedPeak)));
        // No picture comes while paused, yet the tile keeps the frozen one past its stall time
        // (3 s) rather than giving way to the avatar.
        QTest::qWait(4000);
        const Seen held = grabTeacher(QStringLiteral("replayclassmedia-paused-tile-held.png"));
        QVERIFY2(held.valid() && held.share > 0.6, replayOutput().constData());
        QCOMPARE(held.counter, first.counter);

        m_replay.send("replay-play");
        QVERIFY(speaker.heardWithin(10000));
        Seen resumed;
        QTRY_VERIFY2_WITH_TIMEOUT((resumed = grabTeacher(QStringLiteral("replayclassmedia-resumed-tile.png"))).valid()
                                      && resumed.running && resumed.counter > first.counter,
                                  qPrintable(QStringLiteral("%1 after %2").arg(resumed.counter).arg(first.counter)), 10000);
    }
};

VX_PRIVATE_NETWORK_MAIN(TstReplayClassMedia)

#include "tst_replayclassmedia.moc"
