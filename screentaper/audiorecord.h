#pragma once

// Input side of the writer's audio, one per source: resamples each block to the
// encoder's format (44100 Hz float planar stereo) on the producing thread and
// queues it.

#include "screentaper.h"

#include <atomic>
#include <cstdint>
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

    // Room for 100 encoder frames of frameSize samples.
    int Init(int frameSize);
    void Uninit();
    bool IsInited() const { return inited_.load(); }

    // 0 stored, -1 refused or dropped. now is the recorded time in ms.
    int FillAudio(const uint8_t* samples, int count, const AudioFormat* format, int64_t now);
    // Pushes out what the resampler still holds (at the end of the input).
    void FlushResampler();

    int AvailableSamples() const;
    // Moves up to count samples per channel into the two planes; returns how many.
    int Read(float* const planes[kChannels], int count);

    // Recorded time of the last stored block (or of the run's start).
    int64_t LastInput() const { return last_input_.load(); }
    void SetLastInput(int64_t now) { last_input_ = now; }

    int64_t SavedSamples() const { return saved_.load(); }
    int64_t DiscardedSamples() const { return discarded_.load(); }

private:
    bool ResetResampler(const AudioFormat& format);
    int Queue(int produced);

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

    std::atomic<int64_t> last_input_{0};
    std::atomic<int64_t> saved_{0};
    std::atomic<int64_t> discarded_{0};
};

} // namespace MediaFileRecorder
