/*
 * Records short files with CMediaFileRecorder and reads them back with MediaFileProbe to compare
 * streams, times, colours and tones with what went in. A test sets the clock, calls Init() and
 * Start(), writes pictures and samples, and opens the file once Uninit() has finished it. Time
 * comes from a ManualClock, so recordings run faster than real time with exact timestamps, and
 * long feeds wait for the encoder where its queues fill up. Refused calls are checked by return
 * code and, in many cases, by the line in RecorderLog. HoldEncoding() freezes the queues for tests
 * that look inside them.
 */
#include "mediafileprobe.h"
#include "mediafilerecorder.h"
#include "screentaperlog.h"
#include "recorderlog.h"
#include "testenvironment.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

using namespace MediaFileRecorder;
using VX::Test::MediaFileProbe;
using VX::Test::RecorderLog;

namespace {

// Time stands still until a test moves it. The value is atomic, so a test may move it while
// another thread reads it.
class ManualClock final : public RecorderClock {
public:
    int64_t NowMs() const override { return now.load(); }
    std::atomic<int64_t> now{0};
};

RecordInfo makeInfo(const QString& path, bool video, bool mic, bool speaker, int width = 320,
                    int height = 240, int rate = 15, int quality = 2)
{
    RecordInfo info{};
    // The struct starts zeroed and at most size - 1 bytes are copied, so a path that is too long
    // is cut but still ends in a zero.
    std::strncpy(info.file_name, path.toUtf8().constData(), sizeof info.file_name - 1);
    info.record_video = video;
    info.record_mic = mic;
    info.record_speaker = speaker;
    info.dst_width = width;
    info.dst_height = height;
    info.frame_rate = rate;
    info.quality = quality;
    return info;
}

// Four quadrants: red, green, blue, white, as BGRA.
std::vector<uint8_t> quadrants(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Two bits pick the quadrant: 2 for the lower half, 1 for the right one. The lower
            // left pixel gets 2 + 0 = 2, which is blue.
            const int q = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // The table holds red, green, blue; the bytes go out in reverse order for BGRA.
            p[0] = colours[q][2];
            p[1] = colours[q][1];
            p[2] = colours[q][0];
            p[3] = 255;
        }
    }
    return pixels;
}

// One colour in the byte order of a pixel code; unknown codes get four bytes a pixel.
std::vector<uint8_t> solid(int width, int height, int code, QRgb colour)
{
    // The refused codes in pixelFormats() thus come with a buffer of full size, and what is tested
    // is the code, not a short buffer.
    const int bpp = (code == 1 || code == 2) ? 3 : 4;
    std::vector<uint8_t> pixels(size_t(width) * height * bpp);
    const uint8_t r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    // The size is a whole multiple of bpp, so the last step still has all its bytes.
    for (size_t i = 0; i < pixels.size(); i += bpp) {
        uint8_t* p = &pixels[i];
        switch (code) {
        case 1: p[0] = r; p[1] = g; p[2] = b; break;
        case 2: p[0] = b; p[1] = g; p[2] = r; break;
        case 3: p[0] = 255; p[1] = r; p[2] = g; p[3] = b; break;
        default: p[0] = b; p[1] = g; p[2] = r; p[3] = 255; break;
        }
    }
    return pixels;
}

// Scaling, the change to YUV and H.264 all lose a little, so each channel may differ by the
// tolerance. With 24, a red of 231 still counts as 255 and 230 does not.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Interleaved float stereo sine; the right channel is silent when leftOnly.
std::vector<float> sine(int count, int rate, double frequency, double amplitude, int64_t first = 0,
                        bool leftOnly = false)
{
    std::vector<float> samples(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        // first carries the phase over from block to block. At 48000 Hz a 1000 Hz period is 48
        // samples, so a block of 480 holds ten whole periods, and the same block sent again and
        // again joins without a click.
        const float v = float(amplitude * std::sin(2 * M_PI * frequency * double(first + i) / rate));
        samples[2 * size_t(i)] = v;
        samples[2 * size_t(i) + 1] = leftOnly ? 0.f : v;
    }
    return samples;
}

// Samples in any of the eight sample codes from float channel rows.
QByteArray encodeSamples(const std::vector<std::vector<float>>& channels, int code)
{
    const int count = int(channels[0].size());
    const int n = int(channels.size());
    // Codes 5 to 8 are the planar forms of 1 to 4: code 6 gives base 2, two bytes a sample.
    const bool planar = code >= 5;
    const int base = planar ? code - 4 : code;
    const int bytes = base == 1 ? 1 : base == 2 ? 2 : 4;
    QByteArray out(count * n * bytes, '\0');
    for (int c = 0; c < n; ++c) {
        for (int i = 0; i < count; ++i) {
            const float v = channels[size_t(c)][size_t(i)];
            // Planar puts a whole channel after the other, interleaved puts the channels side by
            // side. For 2 channels of 480, sample 3 of the second channel is at 480 + 3 = 483 or
            // at 3 * 2 + 1 = 7.
            const int index = planar ? c * count + i : i * n + c;
            char* p = out.data() + index * bytes;
            switch (base) {
            // Unsigned samples have their silence at 128, so -1 to 1 becomes 1 to 255.
            case 1: *reinterpret_cast<uint8_t*>(p) = uint8_t(std::lround(128 + v * 127)); break;
            case 2: { const int16_t s = int16_t(std::lround(v * 32767)); std::memcpy(p, &s, 2); break; }
            // Computed in double: a float cannot hold 2147483647 and would round it up to a value
            // that no longer fits int32_t.
            case 3: { const int32_t s = int32_t(std::llround(double(v) * 2147483647.0)); std::memcpy(p, &s, 4); break; }
            default: std::memcpy(p, &v, 4); break;
            }
        }
    }
    return out;
}

// Writes audio in 10 ms blocks and pictures at the frame rate, moving the clock;
// returns the number of pictures. Waits for the encoder when it falls behind.
int feed(CMediaFileRecorder& writer, ManualClock& clock, int64_t fromMs, int64_t toMs, int rate,
         const std::vector<uint8_t>* picture, const VideoFormat* format, bool mic, bool speaker)
{
    const AudioFormat audio{48000, 4, 2};
    int pictures = 0;
    bool ok = true;
    for (int64_t t = fromMs; t < toMs && ok; t += 10) {
        clock.now = t;
        // Counts from the start rather than adding up a rounded interval, so no error builds up.
        // At 15 a second pictures are due at 0, 66 and 133 ms and go out at 0, 70 and 140, the
        // next 10 ms steps. The 45th is due at 2933 ms and goes out at 2940.
        if (picture && t >= fromMs + pictures * 1000 / rate) {
            // Faster than real time: a loaded machine's encoder may lag, so wait for room.
            const CVideoRecord& queue = writer.VideoBuffer();
            // A full queue discards pictures, so one is written only while more than one place is
            // free. If the wait times out, the && skips the write and the feed ends as failed.
            ok = QTest::qWaitFor([&] { return queue.PendingPictures() + 1 < queue.CapacityPictures(); },
                                 VX::Test::scaledTimeout(10000))
                && writer.WriteVideo(picture->data(), format) == 0;
            ++pictures;
        }
        // 48 samples a millisecond turn the time into the index of the block's first sample, which
        // keeps the sine running on across blocks and calls.
        const std::vector<float> block = sine(480, 48000, 1000, 0.5, t * 48);
        const auto* data = reinterpret_cast<const uint8_t*>(block.data());
        if (mic)
            ok = ok && writer.WriteMicAudio(data, 480, &audio) == 0;
        if (speaker)
            ok = ok && writer.WriteSpeakerAudio(data, 480, &audio) == 0;
        // Faster than real time: let the encoder keep up.
        const int waiting = std::max(writer.MicBuffer().AvailableSamples(),
                                     writer.SpeakerBuffer().AvailableSamples());
        // Waits until both buffers are down to 10240 samples, well below the limit of 51200, so
        // that one long wait replaces many short ones.
        if (waiting > 50 * 1024)
            ok = QTest::qWaitFor([&] { return writer.MicBuffer().AvailableSamples() < 10 * 1024
                                              && writer.SpeakerBuffer().AvailableSamples() < 10 * 1024; },
                                 VX::Test::scaledTimeout(10000));
    }
    // The loop leaves the clock one step early, at toMs - 10; callers compare RecordedTime() with
    // the full stretch.
    clock.now = toMs;
    return ok ? pictures : -1;
}

// Equal times fail too. Presentation times that rise in file order also mean that no picture is
// stored out of the order it is shown in. Lists with fewer than two packets pass.
bool increasing(const QVector<VX::Test::ProbedPacket>& packets)
{
    for (int i = 1; i < packets.size(); ++i) {
        if (packets[i].pts <= packets[i - 1].pts || packets[i].dts <= packets[i - 1].dts)
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs the slots in the order declared, with init() before each test and each data row.
// All tests share one folder and one clock. Rows of the same test mostly write the same file name
// again, so each row has to finish and read its file before the next begins.
class TestMediaFileRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { SetLogCallback(nullptr); }

    void recordsScaledVideoAndAudio();
    void pixelFormats_data();
    void pixelFormats();
    void pictureSizeChange();
    void sampleFormats_data();
    void sampleFormats();
    void channelLayouts_data();
    void channelLayouts();
    void badInput_data();
    void badInput();
    void quality_data();
    void quality();
    void lifecycle();
    void initFailures_data();
    void initFailures();
    void pauseAndResume();
    void stalledEncoderHoldsQueueAtCap_data();
    void stalledEncoderHoldsQueueAtCap();
    void mixing_data();
    void mixing();
    void soundKeepsTimeWhereInputIsMissing_data();
    void soundKeepsTimeWhereInputIsMissing();

private:
    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    // The folder and the files in it are removed when this object is destroyed.
    QTemporaryDir m_files;
    QString m_dir;
    ManualClock m_clock;
};

void TestMediaFileRecorder::initTestCase()
{
    SetLogCallback(RecorderLog::collect);
    QVERIFY(m_files.isValid());
    m_dir = m_files.path();
}

void TestMediaFileRecorder::init()
{
    // Some tests expect a message exactly once, so lines of an earlier test or row must not be
    // left over.
    RecorderLog::clear();
    m_clock.now = 0;
}

// Takes both tracks through a conversion: pictures from 1920x1080 to 1280x720, sound from 48000 Hz
// to the 44100 Hz of the file.
void TestMediaFileRecorder::recordsScaledVideoAndAudio()
{
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("scaled.mp4"), true, true, false, 1280, 720, 15);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const std::vector<uint8_t> picture = quadrants(1920, 1080);
    const VideoFormat format{1920, 1080, 4};
    const int pictures = feed(writer, m_clock, 0, 3000, 15, &picture, &format, true, false);
    QCOMPARE(pictures, 45);
    const int64_t stored = writer.VideoBuffer().SavedPictures();
    QCOMPARE(stored, int64_t(pictures));
    // Writes out what still waits in the queues and completes the file. Before this call the
    // packet count could fall short of the stored pictures.
    QCOMPARE(writer.Uninit(), 0);

    MediaFileProbe probe;
    QVERIFY2(probe.open(path("scaled.mp4")), qPrintable(probe.error()));
    QCOMPARE(probe.streams().size(), 2);
    const int v = probe.find("video");
    const int a = probe.find("audio");
    // find() gives -1 for a missing stream, which must not be used as an index below.
    QVERIFY(v >= 0 && a >= 0);
    const auto& video = probe.streams()[v];
    const auto& audio = probe.streams()[a];
    QCOMPARE(video.codec, QString("h264"));
    QCOMPARE(video.width, 1280);
    QCOMPARE(video.height, 720);
    QCOMPARE(audio.codec, QString("aac"));
    QCOMPARE(audio.sampleRate, 44100);
    QCOMPARE(audio.channels, 2);
    // Every stored picture is in the file, at the time it was stored.
    QCOMPARE(video.packets.size(), int(stored));
    QVERIFY(increasing(video.packets));
    QVERIFY(increasing(audio.packets));
    // The last picture was due at 2933 ms but went in at the 2940 ms step. The file has to carry
    // the time of the write, within one picture interval.
    QVERIFY2(std::abs(video.packets.last().pts - 2.94) < 1 / 15.0,
             qPrintable(QString::number(video.packets.last().pts)));
    // AAC works in frames of 1024 samples, about 23 ms at 44100 Hz, so the length cannot match to
    // the sample.
    QVERIFY2(std::abs(audio.duration - 3.0) < 0.05, qPrintable(QString::number(audio.duration)));

    int frames = 0;
    QImage middleFrame;
    probe.decodeVideo([&](double, const QImage& image) {
        if (++frames == 20)
            middleFrame = image;
        return true;
    });
    QCOMPARE(frames, 45);
    QCOMPARE(middleFrame.size(), QSize(1280, 720));
    // The four points are the centres of the quadrants, far from the edges where scaling blends
    // neighbouring colours.
    QVERIFY(near(middleFrame.pixel(320, 180), qRgb(255, 0, 0)));
    QVERIFY(near(middleFrame.pixel(960, 180), qRgb(0, 255, 0)));
    QVERIFY(near(middleFrame.pixel(320, 540), qRgb(0, 0, 255)));
    QVERIFY(near(middleFrame.pixel(960, 540), qRgb(255, 255, 255)));

    const VX::Test::DecodedAudio decoded = probe.decodeAudio();
    const int second = decoded.sampleRate;
    // The stretch measured below starts one second in, clear of the encoder's start, and lasts
    // half a second. Two seconds of samples keep it within the data.
    QVERIFY(decoded.left.size() >= 2 * second);
    const float* middle = decoded.left.constData() + second;
    QVERIFY(VX::Test::toneLevel(middle, second / 2, second, 1000) > 0.4);
    QVERIFY(VX::Test::toneLevel(middle, second / 2, second, 700) < 0.02);
}

void TestMediaFileRecorder::pixelFormats_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("RGB24") << 1 << true;
    QTest::newRow("BGR24") << 2 << true;
    QTest::newRow("ARGB") << 3 << true;
    QTest::newRow("BGRA") << 4 << true;
    QTest::newRow("5") << 5 << false;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("-1") << -1 << false;
}

void TestMediaFileRecorder::pixelFormats()
{
    QFETCH(int, code);
    QFETCH(bool, accepted);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("pixels.mp4"), true, false, false, 160, 120, 10);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    // Three different values, at least 50 apart, so that any swap of channels goes far beyond the
    // tolerance of 8 used at the end.
    const QRgb colour = qRgb(200, 60, 110);
    const std::vector<uint8_t> picture = solid(160, 120, code, colour);
    const VideoFormat format{160, 120, code};
    QCOMPARE(writer.WriteVideo(picture.data(), &format), accepted ? 0 : -1);
    if (!accepted) {
        // Logged once for the one refused picture, with the code that was handed in.
        QCOMPARE(RecorderLog::count(QString("ResetConvertCtx: convert to av pixel format failed,pix fmt: %1").arg(code)), 1);
        QCOMPARE(writer.VideoBuffer().SavedPictures(), 0);
        // A refused picture does not stop the video: the next good one is stored.
        const std::vector<uint8_t> good = solid(160, 120, 4, colour);
        const VideoFormat goodFormat{160, 120, 4};
        // The good picture gets a time of its own instead of that of the refused one.
        m_clock.now = 100;
        QCOMPARE(writer.WriteVideo(good.data(), &goodFormat), 0);
    }
    // Both branches arrive here with exactly one stored picture of the same colour, so the checks
    // below serve them alike.
    QCOMPARE(writer.VideoBuffer().SavedPictures(), 1);
    QCOMPARE(writer.Uninit(), 0);
    MediaFileProbe probe;
    QVERIFY(probe.open(path("pixels.mp4")));
    QImage first;
    // Returning false ends the decoding after the first picture.
    probe.decodeVideo([&](double, const QImage& image) { first = image; return false; });
    QVERIFY(!first.isNull());
    QVERIFY2(near(first.pixel(80, 60), colour, 8),
             qPrintable(QString::number(first.pixel(80, 60), 16)));
}

// Changes size and pixel code in the middle of a recording and then goes back. The file keeps its
// 320x180, so the conversion has to follow each input; one left over from the picture before would
// give wrong colours or read the wrong number of bytes.
void TestMediaFileRecorder::pictureSizeChange()
{
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("sizes.mp4"), true, false, false, 320, 180, 10);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const std::vector<uint8_t> small = solid(640, 360, 4, qRgb(255, 0, 0));
    const std::vector<uint8_t> large = solid(1920, 1080, 2, qRgb(0, 0, 255));
    const VideoFormat smallFormat{640, 360, 4}, largeFormat{1920, 1080, 2};
    QCOMPARE(writer.WriteVideo(small.data(), &smallFormat), 0);
    m_clock.now = 100;
    QCOMPARE(writer.WriteVideo(large.data(), &largeFormat), 0);
    m_clock.now = 200;
    QCOMPARE(writer.WriteVideo(small.data(), &smallFormat), 0);
    QCOMPARE(writer.Uninit(), 0);
    MediaFileProbe probe;
    QVERIFY(probe.open(path("sizes.mp4")));
    QVector<QRgb> centres;
    probe.decodeVideo([&](double, const QImage& image) {
        // The centre of the 320x180 output, whatever the size of the input was.
        centres << image.pixel(160, 90);
        return true;
    });
    QCOMPARE(centres.size(), 3);
    QVERIFY(near(centres[0], qRgb(255, 0, 0)));
    QVERIFY(near(centres[1], qRgb(0, 0, 255)));
    QVERIFY(near(centres[2], qRgb(255, 0, 0)));
}

void TestMediaFileRecorder::sampleFormats_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("u8") << 1;
    QTest::newRow("s16") << 2;
    QTest::newRow("s32") << 3;
    QTest::newRow("float") << 4;
    QTest::newRow("u8 planar") << 5;
    QTest::newRow("s16 planar") << 6;
    QTest::newRow("s32 planar") << 7;
    QTest::newRow("float planar") << 8;
}

void TestMediaFileRecorder::sampleFormats()
{
    QFETCH(int, code);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("samples.mp4"), false, true, false);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    // Left: a 1 kHz tone; right: silence. Planar input keeps them apart only
    // when its planes are read one after the other.
    const int rate = 48000;
    // 50 blocks of 10 ms are half a second. The sine is computed from the running index block *
    // 480 + i, so it has no jumps between blocks.
    for (int block = 0; block < 50; ++block) {
        std::vector<std::vector<float>> channels(2, std::vector<float>(480, 0.f));
        for (int i = 0; i < 480; ++i)
            channels[0][size_t(i)] = float(0.5 * std::sin(2 * M_PI * 1000 * (block * 480 + i) / rate));
        const QByteArray data = encodeSamples(channels, code);
        const AudioFormat format{rate, code, 2};
        m_clock.now = block * 10;
        QCOMPARE(writer.WriteMicAudio(reinterpret_cast<const uint8_t*>(data.constData()), 480, &format), 0);
    }
    // Counts samples per channel at the input rate: 24000 here, although the file runs at 44100
    // Hz.
    QCOMPARE(writer.MicBuffer().SavedSamples(), 50 * 480);
    QCOMPARE(writer.Uninit(), 0);
    MediaFileProbe probe;
    QVERIFY(probe.open(path("samples.mp4")));
    const VX::Test::DecodedAudio audio = probe.decodeAudio();
    QCOMPARE(audio.sampleRate, 44100);
    // Half a second is 22050 samples. The margin of 1200 is a little more than one AAC frame of
    // 1024.
    QVERIFY2(std::abs(audio.left.size() - 0.5 * 44100) < 1200, qPrintable(QString::number(audio.left.size())));
    // From 100 ms on, for 200 ms: clear of both ends, and 200 whole periods of the tone. The
    // stretch ends at sample 13230 of about 22050.
    const int from = 4410, n = 8820;
    QVERIFY(VX::Test::toneLevel(audio.left.constData() + from, n, 44100, 1000) > 0.4);
    QVERIFY(VX::Test::rms(audio.right.constData() + from, n) < 0.02);
}

void TestMediaFileRecorder::channelLayouts_data()
{
    // The layout is a code and not a channel count: code 7 has 6 channels, 9 has 8 and 10 has 3.
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1 << 1;
    QTest::newRow("stereo") << 2 << 2;
    QTest::newRow("2.1") << 3 << 3;
    QTest::newRow("quad") << 4 << 4;
    QTest::newRow("4.1") << 5 << 5;
    QTest::newRow("5.1 side") << 6 << 6;
    QTest::newRow("5.1 back") << 7 << 6;
    QTest::newRow("7.1") << 8 << 8;
    QTest::newRow("7.1 wide") << 9 << 8;
    QTest::newRow("3.0") << 10 << 3;
}

void TestMediaFileRecorder::channelLayouts()
{
    QFETCH(int, layout);
    QFETCH(int, channels);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("layouts.mp4"), false, false, true);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    // Mono 16-bit at 48 kHz as in the simplest microphone; every channel the same tone.
    const int rate = 48000;
    for (int block = 0; block < 50; ++block) {
        // One row for each channel of the layout. The writer is told just the samples per channel
        // and the layout code, so the buffer must hold count * channels values or it would be read
        // past its end.
        std::vector<std::vector<float>> rows(size_t(channels), std::vector<float>(480));
        for (auto& row : rows) {
            for (int i = 0; i < 480; ++i)
                row[size_t(i)] = float(0.3 * std::sin(2 * M_PI * 1000 * (block * 480 + i) / rate));
        }
        const QByteArray data = encodeSamples(rows, 2);
        const AudioFormat format{rate, 2, layout};
        m_clock.now = block * 10;
        QCOMPARE(writer.WriteSpeakerAudio(reinterpret_cast<const uint8_t*>(data.constData()), 480, &format), 0);
    }
    QCOMPARE(writer.SpeakerBuffer().SavedSamples(), 50 * 480);
    QCOMPARE(writer.Uninit(), 0);
    MediaFileProbe probe;
    QVERIFY(probe.open(path("layouts.mp4")));
    const VX::Test::DecodedAudio audio = probe.decodeAudio();
    const int from = 4410, n = 8820;
    // The mix down to stereo weighs channels differently from layout to layout, so the level is
    // not fixed. What counts is that the 0.3 tone clearly reaches both sides.
    QVERIFY(VX::Test::toneLevel(audio.left.constData() + from, n, 44100, 1000) > 0.1);
    QVERIFY(VX::Test::toneLevel(audio.right.constData() + from, n, 44100, 1000) > 0.1);
}

void TestMediaFileRecorder::badInput_data()
{
    // Selects which call gets the row. Each row breaks one thing and keeps the other values its
    // call uses valid, so the logged text shows which check refused it.
    QTest::addColumn<int>("kind"); // 0 picture, 1 samples
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<bool>("nullFormat");
    QTest::addColumn<QString>("logged");
    QTest::newRow("null pixels") << 0 << 64 << 64 << 4 << 0 << 0 << 0 << true << false << "null";
    QTest::newRow("null picture format") << 0 << 64 << 64 << 4 << 0 << 0 << 0 << false << true << "null";
    QTest::newRow("width 0") << 0 << 0 << 64 << 4 << 0 << 0 << 0 << false << false << "size not right";
    QTest::newRow("width 8193") << 0 << 8193 << 4 << 4 << 0 << 0 << 0 << false << false << "size not right";
    QTest::newRow("height -1") << 0 << 64 << -1 << 4 << 0 << 0 << 0 << false << false << "size not right";
    QTest::newRow("null samples") << 1 << 0 << 0 << 4 << 480 << 48000 << 2 << true << false << "null";
    QTest::newRow("null sample format") << 1 << 0 << 0 << 4 << 480 << 48000 << 2 << false << true << "null";
    QTest::newRow("no samples") << 1 << 0 << 0 << 4 << 0 << 48000 << 2 << false << false << "count not right";
    // One sample more than a second holds at this rate.
    QTest::newRow("above one second") << 1 << 0 << 0 << 4 << 48001 << 48000 << 2 << false << false << "count not right";
    QTest::newRow("rate 0") << 1 << 0 << 0 << 4 << 480 << 0 << 2 << false << false << "sample rate not right";
    // These codes sit one step outside what sampleFormats_data() and channelLayouts_data() list as
    // good: 1 to 8 for samples, 1 to 10 for layouts.
    QTest::newRow("sample code 0") << 1 << 0 << 0 << 0 << 480 << 48000 << 2 << false << false << "audio format: 0";
    QTest::newRow("sample code 9") << 1 << 0 << 0 << 9 << 480 << 48000 << 2 << false << false << "audio format: 9";
    QTest::newRow("layout 0") << 1 << 0 << 0 << 4 << 480 << 48000 << 0 << false << false << "chl_layout: 0";
    QTest::newRow("layout 11") << 1 << 0 << 0 << 4 << 480 << 48000 << 11 << false << false << "chl_layout: 11";
}

void TestMediaFileRecorder::badInput()
{
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, code);
    QFETCH(int, count);
    QFETCH(int, rate);
    QFETCH(int, layout);
    QFETCH(bool, nullData);
    QFETCH(bool, nullFormat);
    QFETCH(QString, logged);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("bad.mp4"), true, true, false, 64, 64, 10);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    // Eight bytes a sample are stereo float. std::max keeps a count below zero from turning into a
    // huge size_t.
    std::vector<uint8_t> data(size_t(64) * 64 * 4 * 4 + size_t(std::max(count, 0)) * 8, 0);
    if (kind == 0) {
        const VideoFormat format{width, height, code};
        QCOMPARE(writer.WriteVideo(nullData ? nullptr : data.data(), nullFormat ? nullptr : &format), -1);
    } else {
        const AudioFormat format{rate, code, layout};
        QCOMPARE(writer.WriteMicAudio(nullData ? nullptr : data.data(), count, nullFormat ? nullptr : &format), -1);
    }
    QVERIFY2(RecorderLog::count(logged) >= 1, qPrintable(logged));
    // A refusal must come before anything is counted or queued, on the picture side as well as on
    // the sound side.
    QCOMPARE(writer.VideoBuffer().SavedPictures(), 0);
    QCOMPARE(writer.VideoBuffer().PendingPictures(), size_t(0));
    QCOMPARE(writer.MicBuffer().SavedSamples(), 0);
    QCOMPARE(writer.MicBuffer().AvailableSamples(), 0);
    // A recording that took in nothing at all still ends without an error.
    QCOMPARE(writer.Uninit(), 0);
}

void TestMediaFileRecorder::quality_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QByteArray>("crf");
    QTest::newRow("1") << 1 << QByteArray("crf=28.0");
    QTest::newRow("2") << 2 << QByteArray("crf=23.0");
    QTest::newRow("3") << 3 << QByteArray("crf=18.0");
    // Values outside 1 to 3 are not refused; they are encoded like quality 2. A lower crf means
    // better pictures and larger files.
    QTest::newRow("0") << 0 << QByteArray("crf=23.0");
    QTest::newRow("7") << 7 << QByteArray("crf=23.0");
}

void TestMediaFileRecorder::quality()
{
    QFETCH(int, quality);
    QFETCH(QByteArray, crf);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("quality.mp4"), true, false, false, 64, 64, 15, quality);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const std::vector<uint8_t> picture = quadrants(64, 64);
    const VideoFormat format{64, 64, 4};
    QCOMPARE(writer.WriteVideo(picture.data(), &format), 0);
    QCOMPARE(writer.Uninit(), 0);
    MediaFileProbe probe;
    QVERIFY(probe.open(path("quality.mp4")));
    const int v = probe.find("video");
    QVERIFY(v >= 0);
    // x264 writes its settings as text into the first picture.
    const QByteArray first = probe.streams()[v].packets.value(0).data;
    // The spaces on both sides make the whole setting match, not the beginning or end of a longer
    // one. On failure the settings text itself is printed.
    QVERIFY2(first.contains(" " + crf + " "), first.mid(first.indexOf("options"), 400).constData());
    // 150 pictures between key frames are 10 s at the 15 a second asked for here.
    QVERIFY(first.contains(" keyint=150 "));
    QVERIFY(first.contains(" keyint_min=") && first.contains(" qpmin=0 ") && first.contains(" qpmax=50 "));
    QVERIFY(first.contains(" qpstep=4 ") && first.contains(" qcomp=0.60 "));
}

// Walks through the states: not set up, set up, running, paused, closed, and set up again. At each
// stage calls that do not fit are refused, and a refusal must leave the state as it was, since the
// next valid call has to succeed.
void TestMediaFileRecorder::lifecycle()
{
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    QCOMPARE(writer.Start(), -1);
    QCOMPARE(RecorderLog::count("Media recorder not inited\n"), 1);
    QCOMPARE(writer.Pause(), -1);
    QCOMPARE(writer.Uninit(), -1);
    QCOMPARE(writer.Init(nullptr), -1);
    const RecordInfo info = makeInfo(path("life.mp4"), true, false, false, 64, 64, 10);
    QCOMPARE(writer.Init(&info), 0);
    // Refused without harm to the first setup: Start() and the writes below still go to life.mp4.
    QCOMPARE(writer.Init(&info), -1);
    QCOMPARE(RecorderLog::count("Inited already!"), 1);
    const std::vector<uint8_t> picture = quadrants(64, 64);
    const VideoFormat format{64, 64, 4};
    // Not running: refused, nothing stored.
    QCOMPARE(writer.WriteVideo(picture.data(), &format), -1);
    QCOMPARE(writer.Start(), 0);
    QCOMPARE(writer.Start(), -1);
    // The picture bytes stand in for samples. Ten stereo float samples take 80 bytes, far fewer
    // than the picture has.
    QCOMPARE(writer.WriteMicAudio(picture.data(), 10, nullptr), -1);
    const AudioFormat audio{48000, 4, 2};
    QCOMPARE(writer.WriteMicAudio(picture.data(), 10, &audio), -1); // not asked for
    QCOMPARE(writer.WriteVideo(picture.data(), &format), 0);
    QCOMPARE(writer.Pause(), 0);
    QCOMPARE(writer.Pause(), -1);
    QCOMPARE(writer.WriteVideo(picture.data(), &format), -1);
    // Of the pictures offered so far, just the one between Start() and Pause() counts.
    QCOMPARE(writer.VideoBuffer().SavedPictures(), 1);
    // Closing from the paused state needs no further Start().
    QCOMPARE(writer.Uninit(), 0);
    QCOMPARE(writer.Uninit(), -1);
    // The same writer takes a second file.
    const RecordInfo second = makeInfo(path("life2.mp4"), false, false, true);
    QCOMPARE(writer.Init(&second), 0);
    QCOMPARE(writer.Start(), 0);
    // The second file has sound only, so a picture is refused although the writer is running and
    // the picture is good.
    QCOMPARE(writer.WriteVideo(picture.data(), &format), -1);
    const std::vector<float> block = sine(4800, 48000, 1000, 0.5);
    QCOMPARE(writer.WriteSpeakerAudio(reinterpret_cast<const uint8_t*>(block.data()), 4800, &audio), 0);
    QCOMPARE(writer.Uninit(), 0);
    MediaFileProbe probe;
    QVERIFY(probe.open(path("life.mp4")));
    QCOMPARE(probe.streams().size(), 1);
    QCOMPARE(probe.streams()[0].packets.size(), 1);
    // The same probe opens a second file. Its list must be replaced, not added to, or the size
    // below would be 2.
    QVERIFY(probe.open(path("life2.mp4")));
    QCOMPARE(probe.streams().size(), 1);
    QCOMPARE(probe.streams()[0].kind, QString("audio"));
}

void TestMediaFileRecorder::initFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("mic");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("logged");
    // Each row has a file name of its own, because the test checks that the failed Init() left no
    // file behind.
    QTest::newRow("nothing to record") << "none.mp4" << false << false << 64 << 10 << "nothing to record";
    QTest::newRow("folder missing") << "no/such/folder/x.mp4" << true << false << 64 << 10 << "avio_open failed";
    // The container follows from the ending of the file name, so an ending that libavformat does
    // not know fails here.
    QTest::newRow("unknown container") << "x.unknownext" << true << false << 64 << 10 << "avformat_alloc_output_context2";
    // x264 refuses an odd width for 4:2:0: the file is not made at all.
    QTest::newRow("encoder refuses size") << "odd.mp4" << true << true << 65 << 10 << "Init video record failed";
    QTest::newRow("width 0") << "zero.mp4" << true << false << 0 << 10 << "video parameters not right";
    QTest::newRow("rate 0") << "rate.mp4" << true << false << 64 << 0 << "video parameters not right";
}

void TestMediaFileRecorder::initFailures()
{
    QFETCH(QString, file);
    QFETCH(bool, video);
    QFETCH(bool, mic);
    QFETCH(int, width);
    QFETCH(int, rate);
    QFETCH(QString, logged);
    CMediaFileRecorder writer;
    const RecordInfo info = makeInfo(path(file), video, mic, false, width, 64, rate);
    QCOMPARE(writer.Init(&info), -1);
    QVERIFY2(RecorderLog::count(logged) >= 1, qPrintable(logged));
    QVERIFY(!QFile::exists(path(file)));
    // After a failed Init() the writer counts as not set up.
    QCOMPARE(writer.Start(), -1);
    // Nothing is left half set up: a good file follows.
    const RecordInfo good = makeInfo(path("after.mp4"), true, true, false, 64, 64, 10);
    // Done with the same writer on purpose: anything still held from the failed try would make
    // this Init() fail.
    QCOMPARE(writer.Init(&good), 0);
    QCOMPARE(writer.Uninit(), 0);
}

void TestMediaFileRecorder::pauseAndResume()
{
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("pause.mp4"), true, true, false, 64, 64, 10);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const std::vector<uint8_t> picture = quadrants(64, 64);
    const VideoFormat format{64, 64, 4};
    // Pictures at 0, 100 and so on up to 4900 ms; the feed leaves the clock at 5000.
    QCOMPARE(feed(writer, m_clock, 0, 5000, 10, &picture, &format, true, false), 50);
    QCOMPARE(writer.RecordedTime(), 5000);
    QCOMPARE(writer.Pause(), 0);
    // Paused time does not count, and nothing is taken meanwhile.
    m_clock.now = 65000;
    QCOMPARE(writer.RecordedTime(), 5000);
    QCOMPARE(writer.WriteVideo(picture.data(), &format), -1);
    QCOMPARE(writer.Start(), 0);
    m_clock.now = 67000;
    // The clock stood at 65000 when the recording went on, so 2000 ms are added to the 5000 from
    // before the pause.
    QCOMPARE(writer.RecordedTime(), 7000);
    QCOMPARE(writer.WriteVideo(picture.data(), &format), 0);
    const std::vector<float> block = sine(480, 48000, 1000, 0.5);
    const AudioFormat audio{48000, 4, 2};
    // Half a second of sound handed over in one go at recorded time 7 s. It therefore belongs to
    // 6.5 to 7 s, with 1.5 s of silence before it.
    for (int i = 0; i < 50; ++i)
        QCOMPARE(writer.WriteMicAudio(reinterpret_cast<const uint8_t*>(block.data()), 480, &audio), 0);
    QCOMPARE(writer.Uninit(), 0);

    MediaFileProbe probe;
    QVERIFY(probe.open(path("pause.mp4")));
    const auto& video = probe.streams()[probe.find("video")];
    QCOMPARE(video.packets.size(), 51);
    QVERIFY(increasing(video.packets));
    // The times on both sides of the pause are exact: the picture written at clock time 67000 sits
    // at 7.0 s, with the 60 s of the pause taken out.
    QVERIFY(std::abs(video.packets[50 - 1].pts - 4.9) < 1e-6);
    QVERIFY(std::abs(video.packets.last().pts - 7.0) < 1e-6);
    // The second run's sound goes on from its start (5 s): the 2 s its input gave nothing
    // are kept as silence, and the sound handed over at 7 s ends there.
    const auto& sound = probe.streams()[probe.find("audio")];
    QVERIFY(increasing(sound.packets));
    QVERIFY2(sound.duration > 6.99 && sound.duration < 7.08, qPrintable(QString::number(sound.duration)));
}

void TestMediaFileRecorder::stalledEncoderHoldsQueueAtCap_data()
{
    QTest::addColumn<int>("rate");
    // The most pictures that may wait. In both rows that is two seconds' worth.
    QTest::addColumn<int>("cap");
    QTest::newRow("15 per second: 30") << 15 << 30;
    QTest::newRow("30 per second: 2 s") << 30 << 60;
}

void TestMediaFileRecorder::stalledEncoderHoldsQueueAtCap()
{
    QFETCH(int, rate);
    QFETCH(int, cap);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("stall.mp4"), true, true, false, 64, 64, rate);
    QCOMPARE(writer.Init(&info), 0);
    // Set before Start(), so not one picture leaves the queue and the counts below are exact.
    writer.HoldEncoding(true);
    QCOMPARE(writer.Start(), 0);
    const std::vector<uint8_t> picture = quadrants(64, 64);
    const VideoFormat format{64, 64, 4};
    int stored = 0;
    // Offers more than twice what fits. At 15 a second these are 70 pictures: 30 are stored and 40
    // discarded. New pictures are turned away, while those already waiting stay.
    for (int i = 0; i < 2 * cap + 10; ++i) {
        m_clock.now = int64_t(i) * 1000 / rate;
        stored += writer.WriteVideo(picture.data(), &format) == 0;
    }
    QCOMPARE(stored, cap);
    QCOMPARE(writer.VideoBuffer().PendingPictures(), size_t(cap));
    QCOMPARE(writer.VideoBuffer().CapacityPictures(), size_t(cap));
    QCOMPARE(writer.VideoBuffer().DiscardedPictures(), int64_t(cap + 10));
    QCOMPARE(writer.VideoPacketCount(), 0);
    // 1.5 s of sound waits too, and a part frame at its end.
    const std::vector<float> block = sine(480, 48000, 1000, 0.5);
    const AudioFormat audio{48000, 4, 2};
    for (int i = 0; i < 150; ++i)
        QCOMPARE(writer.WriteMicAudio(reinterpret_cast<const uint8_t*>(block.data()), 480, &audio), 0);
    QCOMPARE(writer.AudioPacketCount(), 0);
    // Released first, so that Uninit() can encode what has waited: the full queue of pictures and
    // all of the sound.
    writer.HoldEncoding(false);
    QCOMPARE(writer.Uninit(), 0);

    MediaFileProbe probe;
    QVERIFY(probe.open(path("stall.mp4")));
    QCOMPARE(probe.streams()[probe.find("video")].packets.size(), cap);
    // Nothing came in before the sound was handed over: that time is kept as silence, and
    // the 1.5 s end where they were handed over.
    const double handedOver = m_clock.now / 1000.0;
    const auto& sound = probe.streams()[probe.find("audio")];
    QVERIFY2(sound.duration > handedOver - 0.01 && sound.duration < handedOver + 0.08,
             qPrintable(QString::number(sound.duration)));
    const VX::Test::DecodedAudio decoded = probe.decodeAudio();
    int toneBlocks = 0;
    // Counts 10 ms steps with sound in them; 441 samples at 44100 Hz. The tone's rms is about 0.35
    // against 0 for silence. 1.5 s make 150 steps, and a few may be lost or gained at the edges.
    for (int start = 0; start + 441 <= decoded.left.size(); start += 441)
        toneBlocks += VX::Test::rms(decoded.left.constData() + start, 441) > 0.2;
    QVERIFY2(std::abs(toneBlocks - 150) <= 3, qPrintable(QString::number(toneBlocks)));
}

void TestMediaFileRecorder::mixing_data()
{
    QTest::addColumn<float>("micValue");
    QTest::addColumn<int>("micSamples");
    QTest::addColumn<float>("speakerValue");
    QTest::addColumn<int>("speakerSamples");
    QTest::addColumn<bool>("speakerAsked");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QVector<float>>("frames"); // per frame: value at its start and at its end
    // One frame as MakeAudioFrame() makes it, 1024 samples per channel.
    const int f = 1024;
    QTest::newRow("sum") << 0.25f << f << 0.5f << f << true << 0 << QVector<float>{0.75f, 0.75f};
    // 0.75 + 0.5 would be 1.25; sums are held within -1 to 1.
    QTest::newRow("clamped high") << 0.75f << f << 0.5f << f << true << 0 << QVector<float>{1.f, 1.f};
    QTest::newRow("clamped low") << -0.75f << f << -0.5f << f << true << 0 << QVector<float>{-1.f, -1.f};
    QTest::newRow("two negatives") << -0.25f << f << -0.25f << f << true << 0 << QVector<float>{-0.5f, -0.5f};
    QTest::newRow("speaker not asked for") << 0.25f << f << 0.f << 0 << false << 0 << QVector<float>{0.25f, 0.25f};
    // This row and the next mark the limit: at 99 ms the missing speaker is still waited for, at
    // 100 ms the microphone goes out alone.
    QTest::newRow("speaker silent 99 ms: wait") << 0.25f << f << 0.f << 0 << true << 99 << QVector<float>{};
    QTest::newRow("speaker silent 100 ms") << 0.25f << f << 0.f << 0 << true << 100 << QVector<float>{0.25f, 0.25f};
    // The microphone is short and still live: nothing goes out for the speaker alone.
    QTest::newRow("mic short, live") << 0.25f << 512 << 0.5f << f << true << 50 << QVector<float>{};
    // The first 512 samples are the sum, 0.25 + 0.5. After them just the speaker is left, so the
    // frame ends at 0.5.
    QTest::newRow("mic short, then silent") << 0.25f << 512 << 0.5f << f << true << 100
                                            << QVector<float>{0.75f, 0.5f};
    // Whoever delivers first, no frame of the other is dropped.
    QTest::newRow("speaker ahead by a frame") << 0.25f << f << 0.5f << 2 * f << true << 0
                                              << QVector<float>{0.75f, 0.75f};
    // Two frames with two values each, so four numbers are expected.
    QTest::newRow("both two frames") << 0.1f << 2 * f << 0.2f << 2 * f << true << 0
                                     << QVector<float>{0.3f, 0.3f, 0.3f, 0.3f};
}

// Calls MakeAudioFrame() directly and looks at the samples before AAC changes them. Each input has
// one constant value, so the first and last sample of a frame show who was mixed in at its start
// and at its end.
void TestMediaFileRecorder::mixing()
{
    QFETCH(float, micValue);
    QFETCH(int, micSamples);
    QFETCH(float, speakerValue);
    QFETCH(int, speakerSamples);
    QFETCH(bool, speakerAsked);
    QFETCH(int, waitMs);
    QFETCH(QVector<float>, frames);
    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const RecordInfo info = makeInfo(path("mix.mp4"), false, true, speakerAsked);
    QCOMPARE(writer.Init(&info), 0);
    // Otherwise the writer's own encoding could take the samples before the loop below gets them.
    writer.HoldEncoding(true);
    QCOMPARE(writer.Start(), 0);
    // 44100 Hz float stereo goes through unchanged.
    const AudioFormat format{44100, 4, 2};
    const std::vector<float> mic(size_t(micSamples) * 2, micValue);
    const std::vector<float> speaker(size_t(std::max(speakerSamples, 1)) * 2, speakerValue);
    QCOMPARE(writer.WriteMicAudio(reinterpret_cast<const uint8_t*>(mic.data()), micSamples, &format), 0);
    if (speakerSamples > 0)
        QCOMPARE(writer.WriteSpeakerAudio(reinterpret_cast<const uint8_t*>(speaker.data()),
                                          speakerSamples, &format),
                 0);
    // Moved after the writes, so this is how long both inputs have been quiet when the frames are
    // made.
    m_clock.now = waitMs;

    // Planar float stereo, one plane per channel. Sample count, format and layout have to be set
    // before av_frame_get_buffer(), which works out the size from them.
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = 1024;
    frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&frame->ch_layout, 2);
    QCOMPARE(av_frame_get_buffer(frame, 0), 0);
    QVector<float> made;
    int count;
    // Goes on until no frame is ready. In the rows that have to wait, the first call already gives
    // none and the list stays empty.
    while ((count = writer.MakeAudioFrame(frame, CMediaFileRecorder::AudioDrain::Live)) > 0) {
        QCOMPARE(count, 1024);
        for (int c = 0; c < 2; ++c) {
            const auto* samples = reinterpret_cast<const float*>(frame->data[c]);
            // The left channel is noted down; the right one has to start with the same value, as
            // both got the same input.
            if (c == 0)
                made << samples[0] << samples[count - 1];
            else
                QCOMPARE(samples[0], reinterpret_cast<const float*>(frame->data[0])[0]);
        }
    }
    av_frame_free(&frame);
    QCOMPARE(made.size(), frames.size());
    for (int i = 0; i < made.size(); ++i)
        QVERIFY2(std::abs(made[i] - frames[i]) < 1e-6f, qPrintable(QString("%1: %2").arg(i).arg(made[i])));
    // Lets Uninit() write out samples that the loop left waiting.
    writer.HoldEncoding(false);
    QCOMPARE(writer.Uninit(), 0);
}

void TestMediaFileRecorder::soundKeepsTimeWhereInputIsMissing_data()
{
    // Pairs of recorded times in ms: input that never came, and input held back to the
    // stretch's end and then handed over at once.
    QTest::addColumn<QVector<int>>("missing");
    // The stretches in both columns keep clear of the marked moments at 3200, 4800 and 5600 ms, so
    // three tones must be found in each row.
    QTest::addColumn<QVector<int>>("late");
    QTest::newRow("nothing for the first 1.5 s") << QVector<int>{0, 1500} << QVector<int>{};
    QTest::newRow("first 1.5 s, then 300 ms lost")
        << QVector<int>{0, 1500, 2600, 2900} << QVector<int>{};
    QTest::newRow("first 1.5 s, 300 ms lost, 300 ms late")
        << QVector<int>{0, 1500, 2600, 2900} << QVector<int>{3700, 4000};
    QTest::newRow("nothing for the first 3 s") << QVector<int>{0, 3000} << QVector<int>{};
    // The loop below ends at 6500 ms, so nothing arrives after 5800: that is the 0.7 s. The last
    // tone ends just at 5800 and is still complete.
    QTest::newRow("first 1.5 s and the last 0.7 s") << QVector<int>{0, 1500, 5800, 6600} << QVector<int>{};
}

// Flash and tone at three marked moments: pictures come on time, sound in 10 ms blocks
// handed over as they end, except where the table leaves it out or holds it back.
void TestMediaFileRecorder::soundKeepsTimeWhereInputIsMissing()
{
    QFETCH(QVector<int>, missing);
    QFETCH(QVector<int>, late);
    // The end does not belong to a stretch: 1490 lies within 0 to 1500, 1500 does not. An empty
    // list holds no time at all.
    const auto within = [](const QVector<int>& stretches, int64_t t) {
        for (int i = 0; i + 1 < stretches.size(); i += 2) {
            if (t >= stretches[i] && t < stretches[i + 1])
                return true;
        }
        return false;
    };
    const QVector<int64_t> events{3200, 4800, 5600};
    // Each flash and tone lasts 200 ms from its moment, five pictures or twenty blocks of sound.
    const auto marked = [&](int64_t t) {
        for (const int64_t e : events) {
            if (t >= e && t < e + 200)
                return true;
        }
        return false;
    };

    CMediaFileRecorder writer;
    writer.SetClock(&m_clock);
    const int side = 64;
    // A picture every 40 ms. The marked moments are multiples of 40, so the first white picture
    // falls exactly on each of them.
    const int rate = 25;
    const RecordInfo info = makeInfo(path("sync.mp4"), true, true, false, side, side, rate);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const VideoFormat format{side, side, 4};
    const std::vector<uint8_t> grey = solid(side, side, 4, qRgb(64, 64, 64));
    const std::vector<uint8_t> white = solid(side, side, 4, qRgb(255, 255, 255));
    const AudioFormat audio{48000, 4, 2};
    // Quiet but not silent between the tones; its rms of about 0.014 stays far below the 0.3 that
    // counts as a tone.
    const std::vector<float> quiet = sine(480, 48000, 1000, 0.02);
    const std::vector<float> loud = sine(480, 48000, 1000, 0.8);
    QVector<int64_t> held;
    const CVideoRecord& pictures = writer.VideoBuffer();
    for (int64_t t = 0; t <= 6500; t += 10) {
        m_clock.now = t;
        // Pictures come at 0, 40 and so on up to 6480 ms.
        if (t % (1000 / rate) == 0) {
            QVERIFY(QTest::qWaitFor([&] { return pictures.PendingPictures() + 1 < pictures.CapacityPictures(); },
                                    VX::Test::scaledTimeout(10000)));
            QCOMPARE(writer.WriteVideo((marked(t) ? white : grey).data(), &format), 0);
        }
        // The block of [t - 10, t).
        const int64_t block = t - 10;
        if (block < 0 || within(missing, block))
            continue;
        held << block;
        // Held back while the time is still inside the late stretch. For 3700 to 4000 the blocks
        // pile up until t = 4000, which is outside, and then all 30 go out at once.
        if (within(late, block) && within(late, t))
            continue;
        // Loud or quiet goes by the block's own time, not by the time it is handed over.
        for (const int64_t b : held)
            QCOMPARE(writer.WriteMicAudio(reinterpret_cast<const uint8_t*>((marked(b) ? loud : quiet).data()), 480,
                                          &audio),
                     0);
        held.clear();
        if (writer.MicBuffer().AvailableSamples() > 50 * 1024)
            QVERIFY(QTest::qWaitFor([&] { return writer.MicBuffer().AvailableSamples() < 10 * 1024; },
                                    VX::Test::scaledTimeout(10000)));
    }
    QCOMPARE(writer.Uninit(), 0);

    MediaFileProbe probe;
    QVERIFY2(probe.open(path("sync.mp4")), qPrintable(probe.error()));
    QVector<double> flashes;
    bool wasWhite = false;
    probe.decodeVideo([&](double time, const QImage& frame) {
        const bool isWhite = near(frame.pixel(side / 2, side / 2), qRgb(255, 255, 255));
        // Notes just the first white picture of each flash, so three events give three times.
        if (isWhite && !wasWhite)
            flashes << time;
        wasWhite = isWhite;
        return true;
    });
    const VX::Test::DecodedAudio sound = probe.decodeAudio();
    QVector<double> tones;
    // 10 ms of samples. The check for step > 0 in the loop keeps it from running forever when no
    // sound was decoded and the rate is 0.
    const int step = sound.sampleRate / 100;
    bool wasLoud = false;
    for (int start = 0; step > 0 && start + step <= sound.left.size(); start += step) {
        const bool isLoud = VX::Test::rms(sound.left.constData() + start, step) > 0.3;
        // The first sample need not be at time 0, so its start is added to get times on the same
        // scale as the pictures.
        if (isLoud && !wasLoud)
            tones << sound.start + double(start) / sound.sampleRate;
        wasLoud = isLoud;
    }
    // The sizes are compared first, because the loop below indexes both lists by event.
    QCOMPARE(flashes.size(), events.size());
    QCOMPARE(tones.size(), events.size());
    for (int i = 0; i < events.size(); ++i) {
        // One picture lasts 40 ms, so a flash may be off by about one picture.
        QVERIFY2(std::abs(flashes[i] - events[i] / 1000.0) < 0.045, qPrintable(QString::number(flashes[i])));
        // The tone is held against the flash as found in the file, not against the planned time:
        // sound and picture must agree with each other, also after missing or late input.
        QVERIFY2(std::abs(tones[i] - flashes[i]) <= 0.100,
                 qPrintable(QString("event %1: flash at %2 s, tone at %3 s").arg(i).arg(flashes[i]).arg(tones[i])));
    }
    // The sound lasts as long as the pictures.
    const auto& video = probe.streams()[probe.find("video")];
    const auto& track = probe.streams()[probe.find("audio")];
    // Matters most in the row without sound at the end: its last 0.7 s have to be filled up with
    // silence.
    QVERIFY2(std::abs(track.duration - video.duration) < 0.1,
             qPrintable(QString("sound %1 s, pictures %2 s").arg(track.duration).arg(video.duration)));
}

VX_TEST_CORE_MAIN(TestMediaFileRecorder)
#include "tst_mediafilerecorder.moc"
