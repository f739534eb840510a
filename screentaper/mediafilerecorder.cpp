/*
 * Turns pictures and sound blocks pushed in by callers into one H.264/AAC file. Init opens the
 * file and encoders, Start begins a run with one encode thread per track, the Write calls queue
 * input stamped with the recorded time, Pause ends the run, and Uninit drains the buffers and
 * closes the file. Recorded time counts the runs alone, so a pause leaves no hole. Encoders,
 * frames and pts counters have no lock: an encode thread uses them during a run, the controlling
 * thread after joining it. Both tracks share the muxer under writer_lock_.
 */
#include "mediafilerecorder.h"

#include "screentaperlog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace MediaFileRecorder {

namespace {

constexpr int kMaxSide = 8192;
// Unit of the recorded time, the source base when times are rescaled to encoder ticks.
constexpr AVRational kMilliseconds{1, 1000};

// A lower CRF means better pictures and a larger file, so 3 is the best setting and 1 the
// smallest. An unknown quality is not refused, it gets 23.
const char* crfFor(int quality)
{
    switch (quality) {
    case 1: return "28";
    case 3: return "18";
    default: return "23";
    }
}

} // namespace

CMediaFileRecorder::CMediaFileRecorder()
    : clock_(&SteadyRecorderClock())
{
    InstallFfmpegLogHandler();
}

CMediaFileRecorder::~CMediaFileRecorder()
{
    // Closes a file that is still open, so that it gets its trailer.
    if (inited_.load())
        Uninit();
    // Destroying a std::thread that is still joinable ends the process, so the join does not
    // depend on Uninit having run.
    StopThreads();
}

// The clock is not owned and must outlive its use here. Change it between runs: start_time_ and
// the later reading must come from the same clock for their difference to mean anything.
void CMediaFileRecorder::SetClock(const RecorderClock* clock)
{
    clock_ = clock ? clock : &SteadyRecorderClock();
}

// The threads test this before each pass, so a pass already under way still empties its buffer.
// Uninit drains whatever the hold says.
void CMediaFileRecorder::HoldEncoding(bool hold)
{
    hold_ = hold;
}

int64_t CMediaFileRecorder::Now() const
{
    return clock_.load()->NowMs();
}

// With 3000 ms in finished runs and a run started at clock 10000, a clock of 10250 gives 3250;
// while paused it stays 3000. The lock keeps a reader from seeing half of the change made by Start
// or EndRun, and it is not recursive, so callers must not hold it.
int64_t CMediaFileRecorder::RecordedTime() const
{
    std::lock_guard<std::mutex> guard(time_lock_);
    return running_.load() ? recorded_time_ + (Now() - start_time_) : recorded_time_;
}

// Checks the whole request before touching the disk. The order after that is fixed: output
// context, file, streams, header. A failure at any step releases what was made, so Init can be
// called again.
int CMediaFileRecorder::Init(const RecordInfo* info)
{
    if (!info) {
        Log(SDK_LOG_ERROR, "Init: null record info");
        return -1;
    }
    if (inited_.load()) {
        Log(SDK_LOG_ERROR, "Inited already!");
        return -1;
    }
    // The name is handed on as a C string, so its terminator must lie inside the array.
    if (!std::memchr(info->file_name, 0, sizeof info->file_name)) {
        Log(SDK_LOG_ERROR, "Init: file name has no end within %zu bytes",
            sizeof info->file_name);
        return -1;
    }
    if (!info->record_video && !info->record_mic && !info->record_speaker) {
        Log(SDK_LOG_ERROR, "Init: nothing to record");
        return -1;
    }
    // The sizes and the rate matter only when video is asked for. The rate must be at least 1
    // because it becomes the denominator of the encoder's time base.
    if (info->record_video
        && (info->dst_width < 1 || info->dst_width > kMaxSide || info->dst_height < 1
            || info->dst_height > kMaxSide || info->frame_rate < 1)) {
        Log(SDK_LOG_ERROR, "Init: video parameters not right, width: %d, height: %d, rate: %d",
            info->dst_width, info->dst_height, info->frame_rate);
        return -1;
    }
    info_ = *info;

    // With no format given, FFmpeg picks the container from the file name's extension.
    int result = avformat_alloc_output_context2(&output_, nullptr, nullptr, info_.file_name);
    if (result < 0 || !output_) {
        Log(SDK_LOG_ERROR, "avformat_alloc_output_context2, ret: %d", result);
        output_ = nullptr;
        return -1;
    }
    result = avio_open(&output_->pb, info_.file_name, AVIO_FLAG_WRITE);
    if (result < 0) {
        Log(SDK_LOG_ERROR, "avio_open failed, ret: %d", result);
        avformat_free_context(output_);
        output_ = nullptr;
        return -1;
    }

    // A track that was asked for and cannot be set up fails the whole file.
    bool ready = true;
    if (info_.record_video && !SetupVideoTrack()) {
        Log(SDK_LOG_ERROR, "Init video record failed");
        ready = false;
    }
    if (ready && (info_.record_mic || info_.record_speaker) && !SetupAudioTrack()) {
        Log(SDK_LOG_ERROR, "Init audio record failed");
        ready = false;
    }
    if (ready) {
        // Needs both streams in place. The muxer may replace their time bases here, which is why
        // StorePackets rescales each packet.
        result = avformat_write_header(output_, nullptr);
        if (result < 0) {
            Log(SDK_LOG_ERROR, "avformat_write_header failed, ret: %d", result);
            ready = false;
        }
    }
    if (!ready) {
        // Closes the file first, since some systems refuse to remove an open one.
        ReleaseAll();
        std::remove(info_.file_name);
        return -1;
    }

    {
        std::lock_guard<std::mutex> guard(time_lock_);
        start_time_ = 0;
        recorded_time_ = 0;
    }
    video_packets_ = 0;
    audio_packets_ = 0;
    last_video_pts_ = 0;
    any_video_pts_ = false;
    next_audio_pts_ = 0;
    dropped_late_pictures_ = 0;
    // Set last, so that a Write call on another thread is refused until the tracks and counters
    // are ready.
    inited_ = true;
    Log(SDK_LOG_INFO, "Init media file recorder succeed!");
    return 0;
}

// Call it after the encoder is opened, because opening fills in the codec data that is copied
// here. The stream belongs to output_ and is freed with it.
int CMediaFileRecorder::AddStream(const AVCodecContext* encoder)
{
    AVStream* stream = avformat_new_stream(output_, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return -1;
    stream->time_base = encoder->time_base;
    return stream->index;
}

// On failure it leaves what it allocated in the members, and Init's ReleaseAll frees them.
bool CMediaFileRecorder::SetupVideoTrack()
{
    // Preferred by name because the preset, tune and crf options below are libx264's own.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        Log(SDK_LOG_ERROR, "avcodec_findo_encoder failed\n");
        return false;
    }
    video_encoder_ = avcodec_alloc_context3(codec);
    if (!video_encoder_)
        return false;
    AVCodecContext* encoder = video_encoder_;
    encoder->width = info_.dst_width;
    encoder->height = info_.dst_height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture at the nominal rate: 40 ms at a rate of 25.
    encoder->time_base = AVRational{1, info_.frame_rate};
    encoder->framerate = AVRational{info_.frame_rate, 1};
    // Counted in pictures: at a rate of 25 a key frame comes after 250 pictures at the latest, and
    // keyint_min sets 25 as the usual least distance.
    encoder->gop_size = 10 * info_.frame_rate;
    encoder->keyint_min = info_.frame_rate;
    encoder->qmin = 0;
    encoder->qmax = 50;
    encoder->max_qdiff = 4;
    encoder->qcompress = 0.6f;
    encoder->thread_count = 5;
    // Containers such as MP4 keep the codec headers once in the file header instead of in the
    // packets. The flag has to be set before the encoder is opened.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "crf", crfFor(info_.quality), 0);
    const int result = avcodec_open2(encoder, codec, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so it must be freed
    // on success and on failure alike.
    av_dict_free(&options);
    if (result < 0) {
        Log(SDK_LOG_ERROR, "avcodec_open2 failed, ret: %d", result);
        return false;
    }

    video_stream_ = AddStream(encoder);
    if (video_stream_ < 0) {
        Log(SDK_LOG_ERROR, "Create new video stream failed\n");
        return false;
    }

    video_packet_ = av_packet_alloc();
    video_frame_ = av_frame_alloc();
    if (!video_packet_ || !video_frame_)
        return false;
    // At most two seconds of pictures wait for the encoder.
    if (video_.Init(info_.dst_width, info_.dst_height, 2 * info_.frame_rate) < 0) {
        Log(SDK_LOG_ERROR, "Failed to init video recorder");
        return false;
    }
    return true;
}

// The encoder must be opened first: its frame_size is known only then, and it sizes the frame, the
// scratch planes and both sources. Failures are cleaned up by Init, as for video.
bool CMediaFileRecorder::SetupAudioTrack()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        Log(SDK_LOG_ERROR, "Failed to find audio encoder! \n");
        return false;
    }
    audio_encoder_ = avcodec_alloc_context3(codec);
    if (!audio_encoder_)
        return false;
    AVCodecContext* encoder = audio_encoder_;
    // The same format in which CAudioRecord queues its samples, so mixing needs no conversion.
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = CAudioRecord::kSampleRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&encoder->ch_layout, &stereo);
    encoder->time_base = AVRational{1, CAudioRecord::kSampleRate};
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0) {
        Log(SDK_LOG_ERROR, "Failed to open audio codec context");
        return false;
    }

    audio_stream_ = AddStream(encoder);
    if (audio_stream_ < 0) {
        Log(SDK_LOG_ERROR, "Create audio stream failed! \n");
        return false;
    }

    audio_packet_ = av_packet_alloc();
    audio_frame_ = av_frame_alloc();
    if (!audio_packet_ || !audio_frame_)
        return false;
    // av_frame_get_buffer sizes the planes from the sample count, format and layout, so all three
    // are set before it.
    audio_frame_->nb_samples = encoder->frame_size;
    audio_frame_->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&audio_frame_->ch_layout, &stereo);
    if (av_frame_get_buffer(audio_frame_, 0) < 0)
        return false;
    mix_scratch_[0].assign(static_cast<size_t>(encoder->frame_size), 0.f);
    mix_scratch_[1].assign(static_cast<size_t>(encoder->frame_size), 0.f);

    if (info_.record_mic && mic_.Init(encoder->frame_size) < 0) {
        Log(SDK_LOG_ERROR, "Failed to init mic recorder \n");
        return false;
    }
    if (info_.record_speaker && speaker_.Init(encoder->frame_size) < 0) {
        Log(SDK_LOG_ERROR, "Failed to init speaker recorder \n");
        return false;
    }
    return true;
}

// FFmpeg's free calls accept null and reset the pointer to null, so this works on a half-finished
// setup. The null encoder pointers also tell Start and Uninit which tracks exist.
void CMediaFileRecorder::ReleaseAll()
{
    avcodec_free_context(&video_encoder_);
    avcodec_free_context(&audio_encoder_);
    av_packet_free(&video_packet_);
    av_packet_free(&audio_packet_);
    av_frame_free(&video_frame_);
    av_frame_free(&audio_frame_);
    video_.Uninit();
    mic_.Uninit();
    speaker_.Uninit();
    if (output_) {
        // Freeing the context does not close the file, so that comes first.
        if (output_->pb)
            avio_closep(&output_->pb);
        avformat_free_context(output_);
        output_ = nullptr;
    }
    video_stream_ = -1;
    audio_stream_ = -1;
}

int CMediaFileRecorder::Start()
{
    if (!inited_.load()) {
        Log(SDK_LOG_ERROR, "Media recorder not inited\n");
        return -1;
    }
    if (running_.load()) {
        Log(SDK_LOG_ERROR, "Start: media recorder already running");
        return -1;
    }
    int64_t recorded;
    {
        // start_time_ and running_ change under one lock, otherwise RecordedTime could add the
        // elapsed time of an old start.
        std::lock_guard<std::mutex> guard(time_lock_);
        // Length of the finished runs, and so the file time where this run begins. For 1000 ms
        // that is sample 44100: a next_audio_pts_ of 44032 moves up to it, one of 45056 stays.
        recorded = recorded_time_;
        start_time_ = Now();
        running_ = true;
    }
    // Sound of this run begins at its start, never before the end of the last one.
    next_audio_pts_ = std::max(next_audio_pts_, av_rescale_q(recorded, kMilliseconds,
                                                             AVRational{1, CAudioRecord::kSampleRate}));
    // The sound's position is settled before the audio thread exists, because that thread uses
    // next_audio_pts_ without a lock.
    mic_.StartRun(recorded);
    speaker_.StartRun(recorded);
    if (video_encoder_ && video_.IsInited())
        video_thread_ = std::thread(&CMediaFileRecorder::VideoThread, this);
    if (audio_encoder_)
        audio_thread_ = std::thread(&CMediaFileRecorder::AudioThread, this);
    return 0;
}

void CMediaFileRecorder::StopThreads()
{
    {
        // A waiting thread tests running_ while holding this lock, so the notify below cannot fall
        // between its test and its sleep.
        std::lock_guard<std::mutex> guard(wake_lock_);
        running_ = false;
    }
    wake_.notify_all();
    if (video_thread_.joinable())
        video_thread_.join();
    if (audio_thread_.joinable())
        audio_thread_.join();
}

// Fixes the run's length and clears running_ before joining, so the time the threads need to
// finish is not counted. With 3000 ms recorded, a start at 10000 and a clock of 12500, the total
// becomes 5500.
void CMediaFileRecorder::EndRun()
{
    int64_t recorded;
    {
        std::lock_guard<std::mutex> guard(time_lock_);
        recorded_time_ += Now() - start_time_;
        recorded = recorded_time_;
        running_ = false;
    }
    StopThreads();
    mic_.EndRun(recorded);
    speaker_.EndRun(recorded);
}

// The remaining sound is encoded on the caller's thread, which is possible because EndRun has
// joined the audio thread. Pictures still queued carry their own times and can wait for the next
// run or Uninit.
int CMediaFileRecorder::Pause()
{
    if (!running_.load())
        return -1;
    EndRun();
    // This run's input has ended: every full frame goes out with this run's times.
    if (!hold_.load())
        EncodeWaitingAudio(AudioDrain::InputEnd);
    return 0;
}

int CMediaFileRecorder::Uninit()
{
    if (!inited_.load())
        return -1;
    if (running_.load())
        EndRun();

    // Everything stored reaches the file before the trailer.
    if (video_encoder_) {
        // The null frame that follows puts the encoder into draining: it gives up the packets it
        // holds and takes no more pictures, so the queue must be emptied first.
        EncodeWaitingVideo();
        EncodeVideoFrame(nullptr);
    }
    if (audio_encoder_) {
        // The resampler's tail adds samples to the queues, so it has to come before the final
        // drain.
        mic_.FlushResampler();
        speaker_.FlushResampler();
        EncodeWaitingAudio(AudioDrain::Final);
        EncodeAudioFrame(nullptr);
    }
    {
        std::lock_guard<std::mutex> guard(writer_lock_);
        // Writes out packets still held for interleaving and, for MP4, completes the index that
        // players need.
        const int result = av_write_trailer(output_);
        if (result < 0)
            Log(SDK_LOG_ERROR, "av_write_trailer failed, ret: %d", result);
    }

    // The totals are read before ReleaseAll uninits the buffers. Pictures dropped for their time
    // count as discarded, although the buffer had accepted them.
    if (video_.IsInited()) {
        Log(SDK_LOG_INFO, "Video: saved frames: %lld, discarded frames: %lld\n",
            static_cast<long long>(video_.SavedPictures()),
            static_cast<long long>(video_.DiscardedPictures() + dropped_late_pictures_));
    }
    Log(SDK_LOG_INFO, "Write video packet count: %lld",
        static_cast<long long>(video_packets_.load()));
    for (const CAudioRecord* buffer : {&mic_, &speaker_}) {
        if (buffer->IsInited()) {
            Log(SDK_LOG_INFO, "Audio: save samples: %lld, discard samples: %lld",
                static_cast<long long>(buffer->SavedSamples()),
                static_cast<long long>(buffer->DiscardedSamples()));
        }
    }
    Log(SDK_LOG_INFO, "Write audio packet count: %lld",
        static_cast<long long>(audio_packets_.load()));
    Log(SDK_LOG_INFO, "MediaFileRecorder: total time: %lld", static_cast<long long>(RecordedTime()));

    ReleaseAll();
    {
        std::lock_guard<std::mutex> guard(time_lock_);
        start_time_ = 0;
        recorded_time_ = 0;
    }
    inited_ = false;
    return 0;
}

int CMediaFileRecorder::WriteVideo(const uint8_t* pixels, const VideoFormat* format)
{
    if (!pixels || !format) {
        Log(SDK_LOG_ERROR, "WriteVideo: null picture");
        return -1;
    }
    // Input between runs is refused, since it has no place in the recorded time.
    if (!info_.record_video || !inited_.load() || !running_.load() || !video_.IsInited())
        return -1;
    // Stamped on arrival, so a slow encoder does not shift a picture's time.
    return video_.FillVideo(pixels, format, RecordedTime());
}

// Shared path of both sources; asked is that source's flag from the record info.
int CMediaFileRecorder::WriteAudio(CAudioRecord& buffer, bool asked, const uint8_t* samples,
                                   int count, const AudioFormat* format)
{
    if (!samples || !format) {
        Log(SDK_LOG_ERROR, "WriteAudio: null samples");
        return -1;
    }
    if (!asked || !inited_.load() || !running_.load() || !buffer.IsInited())
        return -1;
    return buffer.FillAudio(samples, count, format, RecordedTime());
}

int CMediaFileRecorder::WriteMicAudio(const uint8_t* samples, int count, const AudioFormat* format)
{
    return WriteAudio(mic_, info_.record_mic, samples, count, format);
}

int CMediaFileRecorder::WriteSpeakerAudio(const uint8_t* samples, int count,
                                          const AudioFormat* format)
{
    return WriteAudio(speaker_, info_.record_speaker, samples, count, format);
}

// New input does not signal wake_, only StopThreads does. The encode threads therefore look for
// work about every 10 ms, and a stop cuts the wait short. False ends the thread's loop.
bool CMediaFileRecorder::WaitForWork()
{
    std::unique_lock<std::mutex> lock(wake_lock_);
    wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !running_.load(); });
    return running_.load();
}

void CMediaFileRecorder::VideoThread()
{
    do {
        if (!hold_.load())
            EncodeWaitingVideo();
    } while (WaitForWork());
}

// Takes full frames only; a smaller rest stays queued for the next run or for Uninit.
void CMediaFileRecorder::AudioThread()
{
    do {
        if (!hold_.load())
            EncodeWaitingAudio(AudioDrain::Live);
    } while (WaitForWork());
}

void CMediaFileRecorder::EncodeWaitingVideo()
{
    int64_t timestamp = 0;
    while (video_.ReadPicture(video_frame_, &timestamp)) {
        // Rounds to the nearest tick. At a rate of 25, pictures at 120 and 130 ms both become tick
        // 3, so the second is dropped, while one at 160 ms becomes tick 4. This also keeps the
        // output from exceeding the nominal rate.
        const int64_t pts = av_rescale_q(timestamp, kMilliseconds, video_encoder_->time_base);
        // The muxer refuses a time that does not pass the one before.
        if (any_video_pts_ && pts <= last_video_pts_) {
            ++dropped_late_pictures_;
            Log(SDK_LOG_DEBUG, "Picture at %lld ms does not pass the previous one, dropped",
                static_cast<long long>(timestamp));
            continue;
        }
        last_video_pts_ = pts;
        // Without this flag a first picture at tick 0 would fail the test against the initial
        // last_video_pts_ of 0.
        any_video_pts_ = true;
        video_frame_->pts = pts;
        EncodeVideoFrame(video_frame_);
    }
}

void CMediaFileRecorder::EncodeVideoFrame(AVFrame* frame)
{
    const auto started = std::chrono::steady_clock::now();
    // An encoder refuses input while its output is waiting to be fetched; StorePackets empties it
    // after each frame, so the next send finds room.
    if (avcodec_send_frame(video_encoder_, frame) < 0) {
        Log(SDK_LOG_ERROR, "avcodec_encode_video2 failed");
        return;
    }
    StorePackets(video_encoder_, video_packet_, video_stream_, video_packets_);
    Log(SDK_LOG_DEBUG, "encode frame : %lld",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count()));
}

void CMediaFileRecorder::EncodeWaitingAudio(AudioDrain drain)
{
    int count;
    while ((count = MakeAudioFrame(audio_frame_, drain)) > 0) {
        audio_frame_->pts = next_audio_pts_;
        // Pts count samples, so frames of 1024 get 0, 1024, 2048. The counter moves on even if the
        // encoder refuses the frame, which keeps later sound in its place.
        next_audio_pts_ += count;
        EncodeAudioFrame(audio_frame_);
    }
}

void CMediaFileRecorder::EncodeAudioFrame(AVFrame* frame)
{
    if (avcodec_send_frame(audio_encoder_, frame) < 0) {
        Log(SDK_LOG_ERROR, "avcodec_encode_audio2 failed");
        return;
    }
    StorePackets(audio_encoder_, audio_packet_, audio_stream_, audio_packets_);
}

void CMediaFileRecorder::StorePackets(AVCodecContext* encoder, AVPacket* packet, int streamIndex,
                                      std::atomic<int64_t>& counter)
{
    // Ends when the encoder wants more input or, after a null frame, when it has nothing left.
    while (avcodec_receive_packet(encoder, packet) >= 0) {
        packet->stream_index = streamIndex;
        // Pictures last one tick unless told otherwise: the last one keeps its length in the file.
        if (packet->duration <= 0 && encoder == video_encoder_)
            packet->duration = 1;
        // Comes after the duration is set, because that 1 is an encoder tick. From a base of 1/25
        // to a stream base of 1/12800, pts 3 becomes 1536 and duration 1 becomes 512.
        av_packet_rescale_ts(packet, encoder->time_base, output_->streams[streamIndex]->time_base);
        // Both encode threads end up here and the muxer is not made for concurrent calls. Encoding
        // itself stays outside the lock. The write takes over the packet's data and leaves it
        // blank for the next round.
        std::lock_guard<std::mutex> guard(writer_lock_);
        const int result = av_interleaved_write_frame(output_, packet);
        if (result < 0)
            Log(SDK_LOG_ERROR, "av_interleaved_write_frame failed, ret: %d", result);
        else
            ++counter;
    }
}

// First decides whether a block is due and how long it is, then reads that same count from each
// source, so their time lines advance together. It uses mix_scratch_ without a lock, so it must
// not run beside the audio thread.
int CMediaFileRecorder::MakeAudioFrame(AVFrame* frame, AudioDrain drain)
{
    if (!audio_encoder_ || !frame)
        return 0;
    CAudioRecord* sources[2] = {};
    int sourceCount = 0;
    if (info_.record_mic && mic_.IsInited())
        sources[sourceCount++] = &mic_;
    if (info_.record_speaker && speaker_.IsInited())
        sources[sourceCount++] = &speaker_;
    if (sourceCount == 0)
        return 0;

    const int frameSize = audio_encoder_->frame_size;
    // Read once, so that both sources are judged against the same moment.
    const int64_t now = RecordedTime();
    bool anyFull = false;
    bool allReady = true;
    int mostWaiting = 0;
    for (int i = 0; i < sourceCount; ++i) {
        // Live, with frames of 1024: the mic has 1500 samples, the speaker 200 and its last input
        // 40 ms ago, so the block waits. Once that input is 100 ms old the speaker counts as
        // silent and 1024 samples go out, its 200 included.
        const int waiting = sources[i]->AvailableSamples();
        const bool full = waiting >= frameSize;
        const bool silent =
            drain != AudioDrain::Live || now - sources[i]->LastInput() >= kSilentSourceMs;
        anyFull = anyFull || full;
        allReady = allReady && (full || silent);
        mostWaiting = std::max(mostWaiting, waiting);
    }
    int count = 0;
    // In a final drain, 1500 waiting samples give a frame of 1024, then one of 476, then 0, which
    // ends the caller's loop. The short frame is kept for the very end because a fixed-size
    // encoder accepts one only as its last.
    if (anyFull && allReady)
        count = frameSize;
    else if (drain == AudioDrain::Final && mostWaiting > 0)
        count = std::min(mostWaiting, frameSize);
    if (count == 0)
        return 0;

    // If the encoder still refers to the old data, av_frame_make_writable allocates new planes
    // sized by nb_samples. Setting the full size first keeps a short frame from shrinking them.
    frame->nb_samples = frameSize;
    if (av_frame_make_writable(frame) < 0)
        return 0;
    frame->nb_samples = count;
    // MixAudio adds to what is in the frame, so the previous block must be cleared.
    av_samples_set_silence(frame->data, 0, count, CAudioRecord::kChannels, AV_SAMPLE_FMT_FLTP);
    // A source short of samples adds silence for the rest.
    for (int i = 0; i < sourceCount; ++i) {
        float* scratch[CAudioRecord::kChannels] = {mix_scratch_[0].data(), mix_scratch_[1].data()};
        const int got = sources[i]->Read(scratch, count);
        for (int c = 0; c < CAudioRecord::kChannels; ++c)
            MixAudio(reinterpret_cast<float*>(frame->data[c]), scratch[c], got);
    }
    return count;
}

// The clamp is applied at each addition: 0.75 + 0.5 gives 1.0, not 1.25, and a single source that
// exceeds the range is limited too.
void CMediaFileRecorder::MixAudio(float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        a[i] = std::clamp(a[i] + b[i], -1.0f, 1.0f);
}

} // namespace MediaFileRecorder
