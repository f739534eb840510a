#pragma once

// Input side of the writer's audio, one per source: resamples each block to the
// encoder's format (44100 Hz float planar stereo) on the producing thread and
// queues it.

#include "screentaper.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct AVAudioFifo;
struct SwrContext;

namespace MediaFileRecorder {

class CAudioRecord {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kQueuedFrames = 100;

    CAudioRecord() = default;
    ~CAudioRecord();
    CAudioRecord(const CAudioRecord&) = delete;
    CAudioRecord& operator=(const CAudioRecord&) = delete;

    // Input missing for longer than this is kept as silence; input that would run further
    // ahead of the recorded time than this takes back silence kept before.
    static constexpr int64_t kGapMs = 50;

    // Room for 100 encoder frames of frameSize samples.
    int Init(int frameSize);
    void Uninit();
    bool IsInited() const { return inited_.load(); }

    // 0 stored, -1 refused or dropped. now is the recorded time in ms: the block ends there
    // on the sound's time line, after silence for a stretch the input delivered nothing.
    int FillAudio(const uint8_t* samples, int count, const AudioFormat* format, int64_t now);
    // Pushes out what the resampler still holds (at the end of the input).
    void FlushResampler();

    // Samples stored and silence kept before them.
    int AvailableSamples() const;
    // Moves up to count samples per channel into the two planes, silence where input was
    // missing; returns how many. The time line moves on by count: what is not there was
    // mixed as silence.
    int Read(float* const planes[kChannels], int count);

    // Recorded time of the last stored block (or of the run's start).
    int64_t LastInput() const { return last_input_.load(); }
    // A run starts at this recorded time: its sound is never placed before it.
    void StartRun(int64_t now);
    // A run ends at this recorded time: input missing before it is kept as silence.
    void EndRun(int64_t now);

    int64_t SavedSamples() const { return saved_.load(); }
    int64_t DiscardedSamples() const { return discarded_.load(); }

private:
    // A stretch of silence on the time line before the queued sample at that position.
    struct Gap {
        int64_t at;
        int64_t length;
    };

    bool ResetResampler(const AudioFormat& format);
    // Queues the converted samples; with endPosition >= 0 they end there on the time line.
    int Queue(int produced, int64_t endPosition);

    std::atomic<bool> inited_{false};
    int frame_size_ = 0;

    // Producer side.
    std::mutex convert_lock_;
    AudioFormat last_format_{0, 0, 0};
    int input_channels_ = 0;
    SwrContext* resampler_ = nullptr;
    std::vector<float> converted_[kChannels];

    mutable std::mutex fifo_lock_;
    AVAudioFifo* fifo_ = nullptr;
    // The time line, in samples at kSampleRate from the file's start: the position of the
    // next sample read, the silences still ahead, and silence kept that later input may
    // take back.
    int64_t read_position_ = 0;
    std::deque<Gap> gaps_;
    int64_t gap_samples_ = 0;
    int64_t silence_debt_ = 0;

    std::atomic<int64_t> last_input_{0};
    std::atomic<int64_t> saved_{0};
    std::atomic<int64_t> discarded_{0};
};

} // namespace MediaFileRecorder
