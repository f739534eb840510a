/*
 * Reads a media file with FFmpeg so that tests can look at its contents. open walks through the
 * whole file once and keeps each stream's properties and packets in memory. decodeVideo and
 * decodeAudio do not use those packets: they open the file again by the path that open stored, and
 * decode the first stream of their kind through decodeStream. toneLevel and rms then measure runs
 * of samples.
 */
#include "mediafileprobe.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace VX::Test {

namespace {

// Closes the file on each way out of a function. avformat_close_input accepts a null context, so a
// failed open needs no special case.
struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
};

// Owns the codec context and the one packet and frame that decodeStream reuses. The free functions
// accept null, so it can be destroyed before openDecoder has run.
struct Decoder {
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Decoder()
    {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

bool openInput(const QString& path, Input& input)
{
    if (avformat_open_input(&input.format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    return avformat_find_stream_info(input.format, nullptr) >= 0;
}

int firstOfType(AVFormatContext* format, AVMediaType type)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == type)
            return static_cast<int>(i);
    }
    return -1;
}

bool openDecoder(AVStream* stream, Decoder& decoder)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return false;
    decoder.context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder.context, stream->codecpar);
    // Tells the decoder the unit of the packet timestamps it will be given.
    decoder.context->pkt_timebase = stream->time_base;
    return avcodec_open2(decoder.context, codec, nullptr) >= 0;
}

// Feeds every packet of one stream (then the flush) and hands out each frame.
template <typename OnFrame>
void decodeStream(AVFormatContext* format, int index, Decoder& decoder, OnFrame onFrame)
{
    // Turns false when onFrame asks to stop. That ends the draining and the reading, and skips the
    // flush.
    bool more = true;
    auto drain = [&] {
        // One packet may yield no frame or several, so this runs until the decoder has nothing
        // ready. The frame is released right after the callback, which must copy whatever it wants
        // to keep.
        while (more && avcodec_receive_frame(decoder.context, decoder.frame) >= 0) {
            more = onFrame(decoder.frame);
            av_frame_unref(decoder.frame);
        }
    };
    while (more && av_read_frame(format, decoder.packet) >= 0) {
        if (decoder.packet->stream_index == index) {
            avcodec_send_packet(decoder.context, decoder.packet);
            drain();
        }
        // Packets of other streams are released too, since av_read_frame hands over a reference
        // each time.
        av_packet_unref(decoder.packet);
    }
    if (more) {
        // A null packet marks the end of input. Without it, frames the decoder still holds back,
        // for example for reordering, would be lost.
        avcodec_send_packet(decoder.context, nullptr);
        drain();
    }
}

// A value of 90000 in units of 1/90000 gives 1 second. A missing timestamp becomes 0 and cannot be
// told from a real zero.
double seconds(int64_t value, AVRational base)
{
    return value == AV_NOPTS_VALUE ? 0 : value * av_q2d(base);
}

} // namespace

bool MediaFileProbe::open(const QString& path)
{
    m_path = path;
    m_streams.clear();
    Input input;
    if (!openInput(path, input)) {
        m_error = QStringLiteral("cannot open ") + path;
        return false;
    }
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVCodecParameters* p = input.format->streams[i]->codecpar;
        ProbedStream stream;
        stream.kind = QString::fromLatin1(av_get_media_type_string(p->codec_type));
        stream.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
        stream.width = p->width;
        stream.height = p->height;
        stream.sampleRate = p->sample_rate;
        stream.channels = p->ch_layout.nb_channels;
        m_streams.push_back(stream);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.format, packet) >= 0) {
        const AVStream* s = input.format->streams[packet->stream_index];
        ProbedPacket probed;
        probed.pts = seconds(packet->pts, s->time_base);
        probed.dts = seconds(packet->dts, s->time_base);
        probed.key = packet->flags & AV_PKT_FLAG_KEY;
        // Copies the bytes, because the packet's own buffer is released at the end of the loop
        // body.
        probed.data = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        ProbedStream& stream = m_streams[packet->stream_index];
        stream.packets.push_back(probed);
        // Takes the latest end seen so far, because packets are stored in decoding order and the
        // last one need not be shown last. A packet at 1.96 lasting 0.04 gives 2.0.
        stream.duration = std::max(stream.duration, probed.pts + seconds(packet->duration, s->time_base));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return true;
}

int MediaFileProbe::find(const QString& kind) const
{
    for (int i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].kind == kind)
            return i;
    }
    return -1;
}

bool MediaFileProbe::decodeVideo(const std::function<bool(double, const QImage&)>& frame) const
{
    Input input;
    if (!openInput(m_path, input))
        return false;
    const int index = firstOfType(input.format, AVMEDIA_TYPE_VIDEO);
    Decoder decoder;
    if (index < 0 || !openDecoder(input.format->streams[index], decoder))
        return false;
    const AVRational base = input.format->streams[index]->time_base;
    SwsContext* scaler = nullptr;
    decodeStream(input.format, index, decoder, [&](AVFrame* f) {
        QImage image(f->width, f->height, QImage::Format_RGB32);
        // Returns the same scaler while size and format stay the same, and otherwise frees it and
        // makes a new one, so the result has to be stored back. Width and height are equal on both
        // sides: only the pixel format changes.
        scaler = sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format),
                                      f->width, f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                      nullptr, nullptr);
        uint8_t* planes[1] = {image.bits()};
        const int strides[1] = {static_cast<int>(image.bytesPerLine())};
        sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
        return frame(seconds(f->best_effort_timestamp, base), image);
    });
    sws_freeContext(scaler);
    // True means that the stream could be opened for decoding, even if no frame came out or the
    // callback stopped early.
    return true;
}

DecodedAudio MediaFileProbe::decodeAudio() const
{
    DecodedAudio out;
    Input input;
    if (!openInput(m_path, input))
        return out;
    const int index = firstOfType(input.format, AVMEDIA_TYPE_AUDIO);
    Decoder decoder;
    if (index < 0 || !openDecoder(input.format->streams[index], decoder))
        return out;
    const AVRational base = input.format->streams[index]->time_base;
    out.sampleRate = decoder.context->sample_rate;
    bool first = true;
    decodeStream(input.format, index, decoder, [&](AVFrame* f) {
        // Only the first frame's time is kept. Later samples are appended without regard to
        // timestamps, so a gap in the stream does not show in the result.
        if (first) {
            out.start = seconds(f->best_effort_timestamp, base);
            first = false;
        }
        // The decoder gives float planar.
        const auto* l = reinterpret_cast<const float*>(f->extended_data[0]);
        // A mono stream has no second plane, so its only channel is used for both sides and the
        // two lists stay equally long.
        const auto* r = reinterpret_cast<const float*>(
            f->extended_data[f->ch_layout.nb_channels > 1 ? 1 : 0]);
        for (int i = 0; i < f->nb_samples; ++i) {
            out.left.push_back(l[i]);
            out.right.push_back(r[i]);
        }
        return true;
    });
    return out;
}

// Goertzel filter: measures a single frequency without a full transform and returns its amplitude.
// A sine of amplitude 0.5 at 1000 Hz, over 480 samples at 48000 Hz, is ten whole cycles and gives
// about 0.5. Spans that cut a cycle short give less exact values.
double toneLevel(const float* samples, int count, int sampleRate, double frequency)
{
    if (count <= 0)
        return 0;
    const double w = 2 * M_PI * frequency / sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Rounding can push a power near zero slightly below it, and the square root would then be
    // NaN.
    return 2 * std::sqrt(std::max(0.0, power)) / count;
}

// Root mean square of the samples, 0 for an empty run. A full-cycle sine of amplitude 0.5 gives
// about 0.354.
double rms(const float* samples, int count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

} // namespace VX::Test
