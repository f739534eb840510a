#pragma once

// The MP4 writer: pictures and samples come in on any thread, are converted at
// once into the buffers, and two threads of the writer encode them (H.264 and
// AAC, both sources mixed into one track) and store them.

#include "audiorecord.h"
#include "screentaper.h"
#include "screentaperclock.h"
#include "videorecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace MediaFileRecorder {

class CMediaFileRecorder final : public IMediaFileRecorder {
public:
    // A source with nothing stored for this long mixes as silence.
    static constexpr int64_t kSilentSourceMs = 100;

    // What an audio step may take beyond full frames of every live source.
    enum class AudioDrain {
        Live,     // a source counts as silent after kSilentSourceMs without input
        InputEnd, // every source counts as silent; partial rests wait
        Final,    // as InputEnd, then the rest goes out as one short frame
    };

    CMediaFileRecorder();
    ~CMediaFileRecorder() override;

    int Init(const RecordInfo* info) override;
    int Uninit() override;
    int Start() override;
    int Pause() override;
    int WriteVideo(const uint8_t* pixels, const VideoFormat* format) override;
    int WriteMicAudio(const uint8_t* samples, int count, const AudioFormat* format) override;
    int WriteSpeakerAudio(const uint8_t* samples, int count, const AudioFormat* format) override;

    // Seams: the clock behind the recorded time (null: the steady clock), and a
    // hold that keeps the encode threads from taking anything out of the buffers.
    void SetClock(const RecorderClock* clock);
    void HoldEncoding(bool hold);

    bool IsInited() const { return inited_.load(); }
    bool IsRunning() const { return running_.load(); }
    int64_t RecordedTime() const;
    const CVideoRecord& VideoBuffer() const { return video_; }
    const CAudioRecord& MicBuffer() const { return mic_; }
    const CAudioRecord& SpeakerBuffer() const { return speaker_; }
    int64_t VideoPacketCount() const { return video_packets_.load(); }
    int64_t AudioPacketCount() const { return audio_packets_.load(); }

    // Fills frame (float planar stereo, sized to the encoder's frame) with the
    // next mixed block; returns its sample count, 0 when none is due.
    int MakeAudioFrame(AVFrame* frame, AudioDrain drain);

    // a = a + b, clamped to [-1, 1].
    static void MixAudio(float* a, const float* b, int count);

private:
    int64_t Now() const;
    int WriteAudio(CAudioRecord& buffer, bool asked, const uint8_t* samples, int count,
                   const AudioFormat* format);
    // A stream for an opened encoder; its index, or -1.
    int AddStream(const AVCodecContext* encoder);
    bool SetupVideoTrack();
    bool SetupAudioTrack();
    void ReleaseAll();
    void StopThreads();
    void EndRun();
    void VideoThread();
    void AudioThread();
    void EncodeWaitingVideo();
    void EncodeWaitingAudio(AudioDrain drain);
    void EncodeVideoFrame(AVFrame* frame);
    void EncodeAudioFrame(AVFrame* frame);
    void StorePackets(AVCodecContext* encoder, AVPacket* packet, int streamIndex,
                      std::atomic<int64_t>& counter);
    bool WaitForWork();

    std::atomic<bool> inited_{false};
    std::atomic<bool> running_{false};
    RecordInfo info_{};

    AVFormatContext* output_ = nullptr;
    AVCodecContext* video_encoder_ = nullptr;
    AVCodecContext* audio_encoder_ = nullptr;
    AVPacket* video_packet_ = nullptr;
    AVPacket* audio_packet_ = nullptr;
    AVFrame* video_frame_ = nullptr;
    AVFrame* audio_frame_ = nullptr;
    int video_stream_ = -1;
    int audio_stream_ = -1;

    std::atomic<const RecorderClock*> clock_;
    // Start of the current run and the length of the finished runs, in ms.
    mutable std::mutex time_lock_;
    int64_t start_time_ = 0;
    int64_t recorded_time_ = 0;
    int64_t last_video_pts_ = 0;
    bool any_video_pts_ = false;
    int64_t next_audio_pts_ = 0;
    int64_t dropped_late_pictures_ = 0;

    std::atomic<int64_t> video_packets_{0};
    std::atomic<int64_t> audio_packets_{0};

    CVideoRecord video_;
    CAudioRecord mic_;
    CAudioRecord speaker_;

    std::vector<float> mix_scratch_[CAudioRecord::kChannels];

    std::thread video_thread_;
    std::thread audio_thread_;
    std::mutex wake_lock_;
    std::condition_variable wake_;
    std::atomic<bool> hold_{false};

    std::mutex writer_lock_;
};

} // namespace MediaFileRecorder
