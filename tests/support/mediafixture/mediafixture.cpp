#include "mediafixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace MediaFixture {

namespace {

constexpr int kSampleRate = 44100;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// One output file with up to two encoders; everything is released by the destructor.
class Writer {
public:
    ~Writer()
    {
        for (auto& stream : m_streams) {
            avcodec_free_context(&stream.encoder);
            av_frame_free(&stream.frame);
        }
        av_packet_free(&m_packet);
        if (m_output) {
            if (m_output->pb)
                avio_closep(&m_output->pb);
            avformat_free_context(m_output);
        }
    }

    bool open(const QString& path, QString* error)
    {
        av_log_set_level(AV_LOG_ERROR);
        const QByteArray name = path.toLocal8Bit();
        if (avformat_alloc_output_context2(&m_output, nullptr, nullptr, name.constData()) < 0 || !m_output)
            return fail(error, "no container for " + path);
        m_packet = av_packet_alloc();
        m_path = name;
        return m_packet != nullptr;
    }

    // Returns the stream index or -1.
    int addAudio(AVCodecID id, const char* encoderName, QString* error)
    {
        const AVCodec* codec = encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr;
        if (!codec)
            codec = avcodec_find_encoder(id);
        if (!codec)
            return fail(error, "no audio encoder"), -1;
        AVCodecContext* encoder = avcodec_alloc_context3(codec);
        encoder->sample_rate = kSampleRate;
        encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&encoder->ch_layout, &mono);
        encoder->bit_rate = 64000;
        encoder->time_base = AVRational{1, kSampleRate};
        return addStream(encoder, codec, nullptr, error);
    }

    int addVideo(const ClipSpec& spec, QString* error)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return fail(error, "no H.264 encoder"), -1;
        AVCodecContext* encoder = avcodec_alloc_context3(codec);
        encoder->width = spec.size.width();
        encoder->height = spec.size.height();
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = AVRational{1, spec.frameRate};
        encoder->framerate = AVRational{spec.frameRate, 1};
        encoder->gop_size = spec.frameRate;
        encoder->max_b_frames = 0;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "qp", "10", 0);
        const int index = addStream(encoder, codec, &options, error);
        av_dict_free(&options);
        return index;
    }

    bool begin(QString* error)
    {
        if (!(m_output->oformat->flags & AVFMT_NOFILE) && avio_open(&m_output->pb, m_path.constData(), AVIO_FLAG_WRITE) < 0)
            return fail(error, "cannot write " + QString::fromLocal8Bit(m_path));
        // MP4 with its index first, so that a player can start on a partial download.
        AVDictionary* options = nullptr;
        if (QByteArray(m_output->oformat->name).contains("mp4"))
            av_dict_set(&options, "movflags", "faststart", 0);
        const int written = avformat_write_header(m_output, &options);
        av_dict_free(&options);
        if (written < 0)
            return fail(error, "cannot write the header");
        return true;
    }

    AVFrame* frame(int index) { return m_streams[size_t(index)].frame; }
    AVCodecContext* encoder(int index) { return m_streams[size_t(index)].encoder; }

    bool send(int index, AVFrame* frame)
    {
        Stream& stream = m_streams[size_t(index)];
        if (avcodec_send_frame(stream.encoder, frame) < 0)
            return false;
        while (avcodec_receive_packet(stream.encoder, m_packet) >= 0) {
            av_packet_rescale_ts(m_packet, stream.encoder->time_base, m_output->streams[index]->time_base);
            m_packet->stream_index = index;
            if (av_interleaved_write_frame(m_output, m_packet) < 0)
                return false;
        }
        return true;
    }

    bool finish(QString* error)
    {
        for (size_t i = 0; i < m_streams.size(); ++i) {
            if (!send(int(i), nullptr))
                return fail(error, "cannot flush the encoder");
        }
        if (av_write_trailer(m_output) < 0)
            return fail(error, "cannot write the trailer");
        return true;
    }

private:
    struct Stream {
        AVCodecContext* encoder = nullptr;
        AVFrame* frame = nullptr;
    };

    int addStream(AVCodecContext* encoder, const AVCodec* codec, AVDictionary** options, QString* error)
    {
        m_streams.push_back(Stream{encoder, av_frame_alloc()});
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(encoder, codec, options) < 0)
            return fail(error, "cannot open the encoder"), -1;
        AVStream* stream = avformat_new_stream(m_output, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
            return fail(error, "cannot add a stream"), -1;
        stream->time_base = encoder->time_base;
        AVFrame* frame = m_streams.back().frame;
        if (encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
            frame->format = encoder->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            frame->sample_rate = encoder->sample_rate;
            frame->nb_samples = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        } else {
            frame->format = encoder->pix_fmt;
            frame->width = encoder->width;
            frame->height = encoder->height;
        }
        if (av_frame_get_buffer(frame, 0) < 0)
            return fail(error, "cannot allocate a frame"), -1;
        return int(m_streams.size() - 1);
    }

    AVFormatContext* m_output = nullptr;
    AVPacket* m_packet = nullptr;
    QByteArray m_path;
    std::vector<Stream> m_streams;
};

// Fills the audio frame with the tone from sample start on.
void fillTone(AVFrame* frame, int64_t start)
{
    av_frame_make_writable(frame);
    for (int i = 0; i < frame->nb_samples; ++i) {
        const double value = 0.3 * std::sin(2 * M_PI * 440.0 * double(start + i) / kSampleRate);
        switch (frame->format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
            reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(value * 32767);
            break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
            reinterpret_cast<int32_t*>(frame->data[0])[i] = int32_t(value * 2147483647.0);
            break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
            reinterpret_cast<float*>(frame->data[0])[i] = float(value);
            break;
        default:
            break;
        }
    }
    frame->pts = start;
}

bool writeAudioTrack(Writer& writer, int index, double seconds)
{
    const int64_t total = int64_t(seconds * kSampleRate);
    AVFrame* frame = writer.frame(index);
    const int chunk = frame->nb_samples;
    for (int64_t start = 0; start < total; start += chunk) {
        fillTone(frame, start);
        if (!writer.send(index, frame))
            return false;
    }
    return true;
}

void fillColour(AVFrame* frame, const QColor& colour, int64_t pts, bool grain)
{
    av_frame_make_writable(frame);
    const double r = colour.red(), g = colour.green(), b = colour.blue();
    const auto y = uint8_t(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
    const auto u = uint8_t(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
    const auto v = uint8_t(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
    uint32_t seed = uint32_t(pts * 2654435761u + 1);
    for (int row = 0; row < frame->height; ++row) {
        uint8_t* line = frame->data[0] + row * frame->linesize[0];
        memset(line, y, size_t(frame->width));
        if (!grain)
            continue;
        for (int x = 0; x < frame->width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = uint8_t(qBound(16, int(y) + int(seed >> 28) - 8, 235));
        }
    }
    for (int row = 0; row < frame->height / 2; ++row) {
        memset(frame->data[1] + row * frame->linesize[1], u, size_t(frame->width / 2));
        memset(frame->data[2] + row * frame->linesize[2], v, size_t(frame->width / 2));
    }
    frame->pts = pts;
}

} // namespace

bool writeTone(const QString& path, double seconds, QString* error)
{
    Writer writer;
    if (!writer.open(path, error))
        return false;
    const bool mp3 = path.endsWith(".mp3", Qt::CaseInsensitive);
    const int audio = mp3 ? writer.addAudio(AV_CODEC_ID_MP3, "libmp3lame", error)
                          : writer.addAudio(AV_CODEC_ID_PCM_S16LE, nullptr, error);
    if (audio < 0 || !writer.begin(error))
        return false;
    if (!writeAudioTrack(writer, audio, seconds))
        return fail(error, "cannot encode the tone");
    return writer.finish(error);
}

bool writeClip(const QString& path, const ClipSpec& spec, QString* error)
{
    Writer writer;
    if (!writer.open(path, error))
        return false;
    const int video = writer.addVideo(spec, error);
    if (video < 0)
        return false;
    const int audio = spec.withAudio ? writer.addAudio(AV_CODEC_ID_AAC, "aac", error) : -1;
    if (spec.withAudio && audio < 0)
        return false;
    if (!writer.begin(error))
        return false;
    const int frames = int(std::lround(spec.seconds * spec.frameRate));
    AVFrame* frame = writer.frame(video);
    for (int i = 0; i < frames; ++i) {
        fillColour(frame, i < frames / 2 ? spec.first : spec.last, i, spec.grain);
        if (!writer.send(video, frame))
            return fail(error, "cannot encode a frame");
    }
    if (audio >= 0 && !writeAudioTrack(writer, audio, spec.seconds))
        return fail(error, "cannot encode the sound");
    return writer.finish(error);
}

} // namespace MediaFixture
