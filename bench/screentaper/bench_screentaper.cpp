// Screen capture plus H.264 encoding in frames per second at 1920x1080: the
// grabber feeding the writer (quality 2, the grabber never waiting) beside
// ffmpeg's x11grab with libx264 "veryfast", "zerolatency" and the same crf in
// the same run. Without the ffmpeg command the reference is a plain libx264
// loop over pictures of the same screen. Runs itself under its own Xvfb.
//
// Both write an MP4 file, and each file is decoded here (libavformat, none of our code): it
// must hold every picture its side counted, each 1920x1080, covered by the animation as the
// other side's pictures are (the share of pixels off black at least 0.9 of ffmpeg's median),
// changing from picture to picture at least half as often as ffmpeg's, and showing the still
// pattern of one-pixel lines at the top of the screen as well as ffmpeg's worst picture does (so
// a film of half the lines or columns, scaled back up, shows), and the colours of the still
// red, green and blue blocks under it (each block's mean U and V within 16 levels of ffmpeg's
// median); else no figure, and the first difference is named.

#include "../goal.h"

#include "mediafilerecorder.h"
#include "screenx11grabber.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

using namespace MediaFileRecorder;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSeconds = 6;
constexpr int kRate = 30;
constexpr const char* kCrf = "23"; // quality 2

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The top band of the screen holds a still pattern of one-pixel lines: white and black rows on
// the left half, white and black columns on the right, which a film of half the lines or half
// the columns cannot show. Under it a still band of a red, a green and a blue block, which a
// film of other colours (red and blue swapped, a plane of colour lost) cannot show. Below them,
// moving coloured rectangles, so every picture differs.
constexpr int kBand = 64;
constexpr int kColourRows = 32;
constexpr uint32_t kColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
constexpr const char* kColourNames[3] = {"red", "green", "blue"};

class ScreenAnimation {
public:
    bool start()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[2] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth,
                          kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        drawPattern();
        xcb_flush(connection_);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (connection_)
            xcb_disconnect(connection_);
    }

private:
    void drawPattern()
    {
        std::vector<xcb_rectangle_t> lines;
        for (int y = 0; y < kBand; y += 2)
            lines.push_back({0, int16_t(y), uint16_t(kWidth / 2), 1});
        for (int x = kWidth / 2; x < kWidth; x += 2)
            lines.push_back({int16_t(x), 0, 1, uint16_t(kBand)});
        const uint32_t white = 0xFFFFFF;
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &white);
        xcb_poly_fill_rectangle(connection_, window_, gc_, uint32_t(lines.size()), lines.data());
        for (int i = 0; i < 3; ++i) {
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &kColours[i]);
            const xcb_rectangle_t block{int16_t(i * kWidth / 3), int16_t(kBand), uint16_t(kWidth / 3), uint16_t(kColourRows)};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &block);
        }
    }

    void run()
    {
        uint32_t seed = 1;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int frame = 0; !stop_; ++frame) {
            for (int i = 0; i < 120; ++i) {
                const uint32_t colour = next() & 0xFFFFFF;
                xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
                const int16_t x = int16_t((next() >> 8) % kWidth);
                const int16_t y = int16_t(kBand + kColourRows
                                          + ((next() >> 8) + uint32_t(frame) * 7) % (kHeight - kBand - kColourRows));
                const xcb_rectangle_t box{x, y, uint16_t(40 + next() % 300), uint16_t(20 + next() % 200)};
                xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &box);
            }
            // Drawn again, the same, should anything have exposed the window.
            drawPattern();
            xcb_flush(connection_);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }

    xcb_connection_t* connection_ = nullptr;
    uint32_t window_ = 0;
    uint32_t gc_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Every reading moves one picture's length on: no picture meets the one before
// in the same tick, whatever the real pace.
class PictureClock final : public RecorderClock {
public:
    int64_t NowMs() const override { return calls_.fetch_add(1) * (1000 / kRate + 1); }

private:
    mutable std::atomic<int64_t> calls_{0};
};

class Forwarder : public IScreenGrabberDataCb {
public:
    explicit Forwarder(CMediaFileRecorder& writer) : writer_(writer) {}
    void OnScreenData(const uint8_t* pixels, const VideoFormat* format) override
    {
        ++grabbed;
        writer_.WriteVideo(pixels, format);
    }
    std::atomic<int64_t> grabbed{0};

private:
    CMediaFileRecorder& writer_;
};

struct Figure {
    double fps = 0;
    double grabbedFps = 0;
    long pictures = 0; // counted by the side itself
    std::string file;
};

// A file's pictures as decoded: how many, the first of another size, the median share of
// pixels off black, the share of pictures that differ from the one before.
struct Decoded {
    long pictures = 0;
    std::string error;
    double covered = 0;
    double changing = 0;
    // The pattern band of each picture, luma, as decoded.
    std::vector<std::vector<uint8_t>> bands;
    // Each picture's mean U and V of the inner part of each colour block.
    std::vector<std::array<double, 6>> colours;
};

// The mean U and V of the inner part of each colour block of a decoded 4:2:0 picture.
std::array<double, 6> coloursOf(const AVFrame* frame)
{
    std::array<double, 6> out{};
    const int top = (kBand + 8) / 2;
    const int bottom = (kBand + kColourRows - 8) / 2;
    for (int i = 0; i < 3; ++i) {
        const int left = (i * kWidth / 3 + 32) / 2;
        const int right = ((i + 1) * kWidth / 3 - 32) / 2;
        for (int c = 0; c < 2; ++c) {
            double sum = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    sum += frame->data[1 + c][size_t(y) * size_t(frame->linesize[1 + c]) + size_t(x)];
            out[size_t(i * 2 + c)] = sum / double((bottom - top) * (right - left));
        }
    }
    return out;
}

// The pattern band as the screen shows it, luma: white lines on black.
uint8_t patternAt(int x, int y) { return (x < kWidth / 2 ? y % 2 == 0 : x % 2 == 0) ? 255 : 0; }

// How far a decoded band is from the pattern drawn: the mean luma difference, its rows side
// (left) and its columns side (right) apart, and the first pixel off by more than half.
struct BandFit {
    double rows = 0;
    double columns = 0;
    std::string first;
};

BandFit fitOf(const std::vector<uint8_t>& band)
{
    BandFit fit;
    double sums[2] = {0, 0};
    for (int y = 0; y < kBand; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int off = std::abs(int(band[size_t(y) * kWidth + size_t(x)]) - int(patternAt(x, y)));
            sums[x < kWidth / 2 ? 0 : 1] += off;
            if (off > 128 && fit.first.empty())
                fit.first = "(" + std::to_string(x) + "," + std::to_string(y) + ") luma "
                    + std::to_string(band[size_t(y) * kWidth + size_t(x)]) + ", drawn " + std::to_string(patternAt(x, y));
        }
    }
    fit.rows = sums[0] / (kBand * kWidth / 2.0);
    fit.columns = sums[1] / (kBand * kWidth / 2.0);
    return fit;
}

Decoded decodeFile(const std::string& path)
{
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
        d.error = "the file does not open as a film";
        if (format)
            avformat_close_input(&format);
        return d;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder, codec, nullptr) < 0) {
        d.error = "no picture stream";
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return d;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<double> covered;
    std::vector<uint8_t> previous;
    long changed = 0;
    const auto take = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            ++d.pictures;
            if ((frame->width != kWidth || frame->height != kHeight) && d.error.empty())
                d.error = "picture " + std::to_string(d.pictures) + " is " + std::to_string(frame->width) + "x"
                    + std::to_string(frame->height);
            if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P && d.error.empty())
                d.error = "picture " + std::to_string(d.pictures) + " is not 4:2:0";
            if (frame->width != kWidth || frame->height != kHeight
                || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P))
                continue;
            d.colours.push_back(coloursOf(frame));
            std::vector<uint8_t> band(size_t(kBand) * kWidth);
            for (int y = 0; y < kBand; ++y)
                std::memcpy(band.data() + size_t(y) * kWidth, frame->data[0] + size_t(y) * size_t(frame->linesize[0]),
                            kWidth);
            d.bands.push_back(std::move(band));
            // Luma, every fourth pixel of every fourth row.
            std::vector<uint8_t> luma;
            long lit = 0;
            for (int y = 0; y < kHeight; y += 4) {
                const uint8_t* row = frame->data[0] + size_t(y) * size_t(frame->linesize[0]);
                for (int x = 0; x < kWidth; x += 4) {
                    luma.push_back(row[x]);
                    lit += row[x] > 24;
                }
            }
            covered.push_back(double(lit) / double(luma.size()));
            if (!previous.empty()) {
                long moved = 0;
                for (size_t i = 0; i < luma.size(); ++i)
                    moved += std::abs(int(luma[i]) - int(previous[i])) > 8;
                changed += moved * 1000 > long(luma.size());
            }
            previous.swap(luma);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
            take();
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (!covered.empty()) {
        std::sort(covered.begin(), covered.end());
        d.covered = covered[covered.size() / 2];
    }
    d.changing = d.pictures > 1 ? double(changed) / double(d.pictures - 1) : 0;
    return d;
}

// Every picture's pattern band against the pattern drawn, ours within what ffmpeg's film holds
// of it: on each side (rows, columns) our mean luma difference from the pattern at most
// kPatternSlack levels above ffmpeg's worst picture's. Empty when alike, else the first picture
// that is not.
constexpr double kPatternSlack = 12;

std::string comparePattern(const Decoded& mine, const Decoded& theirs)
{
    if (theirs.bands.empty())
        return "ffmpeg's film holds no picture of the screen's size";
    double worstRows = 0;
    double worstColumns = 0;
    for (const std::vector<uint8_t>& band : theirs.bands) {
        const BandFit fit = fitOf(band);
        worstRows = std::max(worstRows, fit.rows);
        worstColumns = std::max(worstColumns, fit.columns);
    }
    std::printf("pattern band, mean luma off the lines drawn: ffmpeg's worst picture %.1f (rows), %.1f (columns)",
                worstRows, worstColumns);
    double oursRows = 0;
    double oursColumns = 0;
    std::string difference;
    for (size_t i = 0; i < mine.bands.size(); ++i) {
        const BandFit fit = fitOf(mine.bands[i]);
        oursRows = std::max(oursRows, fit.rows);
        oursColumns = std::max(oursColumns, fit.columns);
        if (difference.empty() && (fit.rows > worstRows + kPatternSlack || fit.columns > worstColumns + kPatternSlack))
            difference = "picture " + std::to_string(i + 1) + "'s pattern of lines is off by " + std::to_string(fit.rows).substr(0, 5)
                + " (rows) and " + std::to_string(fit.columns).substr(0, 5) + " (columns) levels on average, ffmpeg's by at most "
                + std::to_string(worstRows).substr(0, 5) + " and " + std::to_string(worstColumns).substr(0, 5) + (fit.first.empty() ? std::string() : "; the first pixel off by more than half: " + fit.first);
    }
    std::printf("; ours %.1f, %.1f\n", oursRows, oursColumns);
    return difference;
}

// Every picture's colour blocks against ffmpeg's film: each block's mean U and V within
// kColourSlack levels of the median of ffmpeg's pictures. Empty when alike, else the first
// picture that is not.
constexpr double kColourSlack = 16;

std::string compareColours(const Decoded& mine, const Decoded& theirs)
{
    if (theirs.colours.empty())
        return "ffmpeg's film holds no picture of the screen's size";
    std::array<double, 6> want{};
    for (size_t k = 0; k < want.size(); ++k) {
        std::vector<double> values;
        for (const auto& c : theirs.colours)
            values.push_back(c[k]);
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        want[k] = values[values.size() / 2];
    }
    std::printf("colour blocks (U, V), ffmpeg's median:");
    for (int i = 0; i < 3; ++i)
        std::printf(" %s %.0f, %.0f;", kColourNames[i], want[size_t(2 * i)], want[size_t(2 * i + 1)]);
    std::printf("\n");
    for (size_t p = 0; p < mine.colours.size(); ++p) {
        for (int i = 0; i < 3; ++i) {
            const double u = mine.colours[p][size_t(2 * i)];
            const double v = mine.colours[p][size_t(2 * i + 1)];
            if (std::abs(u - want[size_t(2 * i)]) > kColourSlack || std::abs(v - want[size_t(2 * i + 1)]) > kColourSlack)
                return "picture " + std::to_string(p + 1) + "'s " + kColourNames[i] + " block has U, V "
                    + std::to_string(int(std::lround(u))) + ", " + std::to_string(int(std::lround(v))) + ", ffmpeg's "
                    + std::to_string(int(std::lround(want[size_t(2 * i)]))) + ", "
                    + std::to_string(int(std::lround(want[size_t(2 * i + 1)])));
        }
    }
    return {};
}

Figure measureScreentaper()
{
    CMediaFileRecorder writer;
    PictureClock clock;
    writer.SetClock(&clock);
    char path[] = "/tmp/bench-screentaper-XXXXXX.mp4";
    Figure figure;
    const int fd = mkstemps(path, 4);
    if (fd >= 0)
        close(fd);
    RecordInfo info{};
    std::strncpy(info.file_name, path, sizeof info.file_name - 1);
    info.record_video = 1;
    info.dst_width = kWidth;
    info.dst_height = kHeight;
    info.frame_rate = kRate;
    info.quality = 2;
    if (writer.Init(&info) != 0 || writer.Start() != 0) {
        std::fprintf(stderr, "writer did not start\n");
        return figure;
    }
    CScreenX11Grabber grabber;
    Forwarder forwarder(writer);
    grabber.AddDataCb(&forwarder);
    grabber.SetFrameRate(100000); // interval 0: never waits
    const auto started = Clock::now();
    if (grabber.StartGrab() != 0) {
        std::fprintf(stderr, "grabber did not start\n");
        return figure;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const int64_t encoded = writer.VideoPacketCount();
    const double elapsed = secondsSince(started);
    grabber.StopGrab();
    writer.Uninit();
    figure.file = path;
    figure.pictures = writer.VideoPacketCount();
    figure.fps = double(encoded) / elapsed;
    figure.grabbedFps = double(forwarder.grabbed.load()) / elapsed;
    return figure;
}

// The ffmpeg command writing an MP4 file of its own, as ours does; frames per second, the
// pictures it counted and its file.
double measureFfmpeg(long* pictures, std::string* file)
{
    const char* display = std::getenv("DISPLAY");
    char path[] = "/tmp/bench-screentaper-ffmpeg-XXXXXX.mp4";
    const int fd = mkstemps(path, 4);
    if (fd >= 0)
        close(fd);
    *file = path;
    const std::string command =
        std::string("ffmpeg -hide_banner -loglevel error -nostats -progress pipe:1 -f x11grab "
                    "-draw_mouse 1 -framerate 1000 -video_size ")
        + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + display + " -t "
        + std::to_string(kSeconds) + " -c:v libx264 -preset veryfast -tune zerolatency -crf "
        + kCrf + " -pix_fmt yuv420p -fps_mode passthrough -y " + path + " 2>/dev/null";
    const auto started = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char line[256];
    long frames = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::strncmp(line, "frame=", 6) == 0)
            frames = std::atol(line + 6);
    }
    const int status = pclose(pipe);
    const double elapsed = secondsSince(started);
    if (status != 0 || frames <= 0)
        return -1;
    *pictures = frames;
    return double(frames) / std::min<double>(elapsed, kSeconds);
}

// The fallback reference: libx264 with the same settings over pictures of the screen.
double measurePlainX264()
{
    CScreenX11Grabber grabber;
    struct Keeper : IScreenGrabberDataCb {
        std::vector<std::vector<uint8_t>> pictures;
        std::atomic<int> kept{0};
        void OnScreenData(const uint8_t* pixels, const VideoFormat* format) override
        {
            if (pictures.size() < 30) {
                pictures.emplace_back(pixels, pixels + size_t(format->width) * format->height * 4);
                ++kept;
            }
        }
    } keeper;
    grabber.AddDataCb(&keeper);
    grabber.SetFrameRate(30);
    if (grabber.StartGrab() != 0)
        return -1;
    while (keeper.kept.load() < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    grabber.StopGrab();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, kRate};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "crf", kCrf, 0);
    if (!codec || avcodec_open2(encoder, codec, &options) < 0)
        return -1;
    av_dict_free(&options);
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    long frames = 0;
    const auto started = Clock::now();
    for (int64_t i = 0; secondsSince(started) < kSeconds; ++i) {
        av_frame_make_writable(frame);
        const uint8_t* source[1] = {keeper.pictures[size_t(i) % keeper.pictures.size()].data()};
        const int stride[1] = {kWidth * 4};
        sws_scale(scaler, source, stride, 0, kHeight, frame->data, frame->linesize);
        frame->pts = i;
        avcodec_send_frame(encoder, frame);
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            ++frames;
            av_packet_unref(packet);
        }
    }
    const double elapsed = secondsSince(started);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scaler);
    avcodec_free_context(&encoder);
    return double(frames) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    // Always on a display of our own at 1920x1080.
    if (argc < 2 || std::strcmp(argv[1], "--on-xvfb") != 0) {
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", argv[0], "--on-xvfb",
               static_cast<char*>(nullptr));
        std::perror("xvfb-run");
        return 1;
    }
    av_log_set_level(AV_LOG_ERROR);
    ScreenAnimation animation;
    if (!animation.start()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const Figure ours = measureScreentaper();
    std::printf("screentaper grab + encode, %dx%d, crf %s: %.1f frames/s (grabbed %.1f/s)\n",
                kWidth, kHeight, kCrf, ours.fps, ours.grabbedFps);
    long referencePictures = 0;
    std::string referenceFile;
    double reference = measureFfmpeg(&referencePictures, &referenceFile);
    const char* referenceName = "ffmpeg x11grab + libx264 veryfast zerolatency, into an MP4 file";
    if (reference <= 0) {
        reference = measurePlainX264();
        referenceName = "plain libx264 veryfast zerolatency loop (no ffmpeg command)";
    }
    animation.stop();
    BenchGoal::Verdicts goals("bench_screentaper");
    const char* goal = "1080p capture and encode, frames per second / ffmpeg";
    if (reference <= 0) {
        std::printf("no reference could run\n");
        std::remove(ours.file.c_str());
        goals.none(goal, "no reference could run");
        return goals.finish();
    }
    std::printf("%s: %.1f frames/s\n", referenceName, reference);
    std::printf("ratio screentaper / reference: %.2f\n", ours.fps / reference);
    // Not timed: both files decoded and compared.
    const Decoded mine = decodeFile(ours.file);
    std::string difference = mine.error;
    if (referenceFile.empty()) {
        difference = "no ffmpeg file to compare with";
    } else {
        const Decoded theirs = decodeFile(referenceFile);
        std::printf("decoded: ours %ld pictures of %ld counted, %.2f off black (median), %.2f changing; ffmpeg's %ld of "
                    "%ld, %.2f, %.2f\n",
                    mine.pictures, ours.pictures, mine.covered, mine.changing, theirs.pictures, referencePictures,
                    theirs.covered, theirs.changing);
        if (!theirs.error.empty() || theirs.pictures < referencePictures || theirs.covered <= 0)
            difference = "ffmpeg's file: " + (theirs.error.empty() ? std::string("too few pictures") : theirs.error);
        else if (difference.empty() && mine.pictures < ours.pictures)
            difference = "our file holds " + std::to_string(mine.pictures) + " of the " + std::to_string(ours.pictures)
                + " pictures written";
        else if (difference.empty() && mine.covered < 0.9 * theirs.covered)
            difference = "our pictures are off black in " + std::to_string(mine.covered).substr(0, 4) + " of their pixels, "
                + "ffmpeg's in " + std::to_string(theirs.covered).substr(0, 4);
        else if (difference.empty() && mine.changing < 0.5 * theirs.changing)
            difference = "our pictures change from one to the next in " + std::to_string(mine.changing).substr(0, 4)
                + " of them, ffmpeg's in " + std::to_string(theirs.changing).substr(0, 4);
        if (difference.empty())
            difference = comparePattern(mine, theirs);
        if (difference.empty())
            difference = compareColours(mine, theirs);
        std::remove(referenceFile.c_str());
    }
    std::remove(ours.file.c_str());
    if (!difference.empty()) {
        std::printf("our film differs from ffmpeg's: %s\n", difference.c_str());
        goals.none(goal, "our film differs from ffmpeg's, " + difference);
        return goals.finish();
    }
    goals.atLeast(goal, ours.fps / reference, 1.0, "x");
    return goals.finish();
}
