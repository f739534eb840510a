#pragma once

// Input side of the writer's video: converts each picture to YUV 4:2:0 at the
// encoder's size on the producing thread and queues it with its time.

#include "screentaper.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVFifo;
struct AVFrame;
struct SwsContext;

namespace MediaFileRecorder {

class CVideoRecord {
public:
    static constexpr int kInitialPictures = 30;

    CVideoRecord() = default;
    ~CVideoRecord();
    CVideoRecord(const CVideoRecord&) = delete;
    CVideoRecord& operator=(const CVideoRecord&) = delete;

    // Pictures are scaled to width x height; the queue starts with room for 30
    // and grows up to maxPictures, beyond which pictures are dropped and counted.
    int Init(int width, int height, int maxPictures);
    void Uninit();
    bool IsInited() const { return inited_.load(); }

    // 0 stored, -1 refused or dropped.
    int FillVideo(const uint8_t* pixels, const VideoFormat* format, int64_t timestamp);

    // Takes the oldest picture: frame's planes point into a buffer of this object
    // that stays valid until the next call. Only one thread reads.
    bool ReadPicture(AVFrame* frame, int64_t* timestamp);

    size_t PendingPictures() const;
    size_t CapacityPictures() const;
    int64_t SavedPictures() const { return saved_.load(); }
    int64_t DiscardedPictures() const { return discarded_.load(); }

private:
    bool ResetConvertCtx(const VideoFormat& format);
    void GrowIfNearlyFull();

    std::atomic<bool> inited_{false};
    int width_ = 0;
    int height_ = 0;
    size_t picture_size_ = 0;
    size_t max_pictures_ = 0;

    // Producer side: scaler and staging entry (timestamp, then the picture).
    std::mutex convert_lock_;
    VideoFormat last_format_{0, 0, 0};
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> staging_;

    // Queue of entries; the consumer copies one out under the lock.
    mutable std::mutex fifo_lock_;
    AVFifo* fifo_ = nullptr;
    std::vector<uint8_t> reading_;

    std::atomic<int64_t> saved_{0};
    std::atomic<int64_t> discarded_{0};
};

} // namespace MediaFileRecorder
