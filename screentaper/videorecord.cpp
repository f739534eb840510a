/*
 * Scales incoming pictures to planar YUV 4:2:0 and passes them through a bounded queue to one
 * reader. FillVideo converts into a staging entry under convert_lock_ and takes fifo_lock_ only
 * for the queue steps, so ReadPicture, which needs fifo_lock_ alone, does not wait for a
 * conversion. Init has to succeed before pictures are accepted, and Uninit throws away whatever is
 * still queued. Where both locks are held, convert_lock_ is taken first; reversing that order
 * could deadlock.
 */
#include "videorecord.h"

#include "screentaperlog.h"

#include <algorithm>

#include <chrono>
#include <cstring>

extern "C" {
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace MediaFileRecorder {

namespace {

constexpr size_t kStampSize = sizeof(int64_t);
constexpr int kMaxSide = 8192;

AVPixelFormat toAvPixelFormat(int code)
{
    switch (code) {
    case 1: return AV_PIX_FMT_RGB24;
    case 2: return AV_PIX_FMT_BGR24;
    case 3: return AV_PIX_FMT_ARGB;
    case 4: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

// Meaningful only for codes toAvPixelFormat accepts: 1 and 2 are three-byte formats, 3 and 4
// four-byte ones.
int bytesPerPixel(int code)
{
    return code <= 2 ? 3 : 4;
}

int64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

CVideoRecord::~CVideoRecord()
{
    Uninit();
}

int CVideoRecord::Init(int width, int height, int maxPictures)
{
    std::lock_guard<std::mutex> converting(convert_lock_);
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    if (inited_.load()) {
        Log(SDK_LOG_ERROR, "Already inited");
        return -1;
    }
    // Alignment 1 means no row padding: 640 x 480 takes 307200 bytes of luma plus twice 76800 of
    // chroma, 460800 in all.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || size <= 0) {
        Log(SDK_LOG_ERROR, "CVideoRecord: picture size not right, width: %d, height: %d", width,
            height);
        return -1;
    }
    width_ = width;
    height_ = height;
    picture_size_ = static_cast<size_t>(size);
    // A limit under 30 is raised to 30, the size the queue starts with.
    max_pictures_ = static_cast<size_t>(std::max(maxPictures, kInitialPictures));
    // One element is a whole entry, time stamp and picture together, so the two cannot get
    // separated. Without the auto-grow flag the queue grows only through GrowIfNearlyFull.
    fifo_ = av_fifo_alloc2(kInitialPictures, kStampSize + picture_size_, 0);
    if (!fifo_) {
        Log(SDK_LOG_ERROR, "CVideoRecord: allocating the picture queue failed");
        return -1;
    }
    staging_.assign(kStampSize + picture_size_, 0);
    reading_.assign(kStampSize + picture_size_, 0);
    // FillVideo refuses zero sizes, so this value matches no picture and the first one builds the
    // scaler.
    last_format_ = VideoFormat{0, 0, 0};
    saved_ = 0;
    discarded_ = 0;
    inited_ = true;
    return 0;
}

void CVideoRecord::Uninit()
{
    std::lock_guard<std::mutex> converting(convert_lock_);
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    inited_ = false;
    av_fifo_freep2(&fifo_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    last_format_ = VideoFormat{0, 0, 0};
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<uint8_t>().swap(staging_);
    std::vector<uint8_t>().swap(reading_);
}

bool CVideoRecord::ResetConvertCtx(const VideoFormat& format)
{
    const AVPixelFormat source = toAvPixelFormat(format.pixel_format);
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(format.width, format.height, source, width_, height_,
                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
        Log(SDK_LOG_ERROR, "ResetConvertCtx: get video convert context failed");
        // Forgetting the format makes the next picture try again instead of reaching sws_scale
        // with a null scaler.
        last_format_ = VideoFormat{0, 0, 0};
        return false;
    }
    last_format_ = format;
    return true;
}

void CVideoRecord::GrowIfNearlyFull()
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    const size_t used = av_fifo_can_read(fifo_);
    const size_t total = used + av_fifo_can_write(fifo_);
    if (total >= max_pictures_ || used * 10 < total * 9)
        return;
    // Growth starts at nine tenths full and adds a third: a queue of 30 grows at 27 entries to 40.
    // With a limit of 45 the next step would be 13 but is clipped to 5.
    const size_t grow = std::min(std::max<size_t>(total / 3, 1), max_pictures_ - total);
    const size_t entryKb = (kStampSize + picture_size_) / 1024;
    Log(SDK_LOG_DEBUG, "total size: %zu kb, space: %zu kb, used: %zu kb, grow: %zu kb",
        total * entryKb, (total - used) * entryKb, used * entryKb, grow * entryKb);
    // A failed growth leaves the queue and its entries as they were, so filling carries on until
    // it is full.
    if (av_fifo_grow2(fifo_, grow) < 0)
        Log(SDK_LOG_DEBUG, "grow failed");
    else
        Log(SDK_LOG_DEBUG, "grow succeed!");
}

int CVideoRecord::FillVideo(const uint8_t* pixels, const VideoFormat* format, int64_t timestamp)
{
    if (!pixels || !format) {
        Log(SDK_LOG_ERROR, "FillVideo: null picture");
        return -1;
    }
    if (format->width < 1 || format->height < 1 || format->width > kMaxSide
        || format->height > kMaxSide) {
        Log(SDK_LOG_ERROR, "FillVideo: picture size not right, width: %d, height: %d",
            format->width, format->height);
        return -1;
    }
    if (toAvPixelFormat(format->pixel_format) == AV_PIX_FMT_NONE) {
        Log(SDK_LOG_ERROR, "ResetConvertCtx: convert to av pixel format failed,pix fmt: %d",
            format->pixel_format);
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> converting(convert_lock_);
    // Tested under convert_lock_, which Uninit also takes, so the queue and scaler stay in place
    // until this call returns.
    if (!inited_.load())
        return -1;
    GrowIfNearlyFull();
    {
        // Checking before the scaling spares a conversion for a picture that would be dropped. The
        // free place is still there at the write below: only FillVideo adds entries, under
        // convert_lock_, and the reader can only make more room.
        std::lock_guard<std::mutex> queueing(fifo_lock_);
        if (av_fifo_can_write(fifo_) < 1) {
            ++discarded_;
            Log(SDK_LOG_DEBUG, "FillVideo: queue full, picture dropped, time: %lld",
                static_cast<long long>(timestamp));
            return -1;
        }
    }
    if ((format->width != last_format_.width || format->height != last_format_.height
         || format->pixel_format != last_format_.pixel_format)
        && !ResetConvertCtx(*format)) {
        Log(SDK_LOG_ERROR, "Reset video convert context failed");
        return -1;
    }

    const auto scaleStarted = std::chrono::steady_clock::now();
    uint8_t* planes[4] = {};
    int strides[4] = {};
    av_image_fill_arrays(planes, strides, staging_.data() + kStampSize, AV_PIX_FMT_YUV420P,
                         width_, height_, 1);
    const uint8_t* source[1] = {pixels};
    // Input rows must be tightly packed: a 1366-pixel row of a three-byte format is taken as 4098
    // bytes.
    const int sourceStride[1] = {bytesPerPixel(format->pixel_format) * format->width};
    sws_scale(scaler_, source, sourceStride, 0, format->height, planes, strides);
    const int64_t scaleMs = millisecondsSince(scaleStarted);
    std::memcpy(staging_.data(), &timestamp, kStampSize);
    {
        std::lock_guard<std::mutex> queueing(fifo_lock_);
        av_fifo_write(fifo_, staging_.data(), 1);
    }
    ++saved_;
    Log(SDK_LOG_DEBUG, "FillVideo spend time: %lld, scale time: %lld",
        static_cast<long long>(millisecondsSince(started)), static_cast<long long>(scaleMs));
    return 0;
}

bool CVideoRecord::ReadPicture(AVFrame* frame, int64_t* timestamp)
{
    {
        std::lock_guard<std::mutex> queueing(fifo_lock_);
        // The read fails on an empty queue, and fifo_ is null before Init and after Uninit; in
        // these cases the frame and timestamp are left untouched.
        if (!fifo_ || av_fifo_read(fifo_, reading_.data(), 1) < 0)
            return false;
    }
    std::memcpy(timestamp, reading_.data(), kStampSize);
    // Only pointers into reading_ are set, with no reference-counted buffer behind them, so the
    // frame does not own the pixels. Uninit ends their validity too.
    av_image_fill_arrays(frame->data, frame->linesize, reading_.data() + kStampSize,
                         AV_PIX_FMT_YUV420P, width_, height_, 1);
    frame->width = width_;
    frame->height = height_;
    frame->format = AV_PIX_FMT_YUV420P;
    return true;
}

size_t CVideoRecord::PendingPictures() const
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    return fifo_ ? av_fifo_can_read(fifo_) : 0;
}

size_t CVideoRecord::CapacityPictures() const
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    // The queue's capacity is the sum of its filled and free places, read under one lock so that
    // the two agree.
    return fifo_ ? av_fifo_can_read(fifo_) + av_fifo_can_write(fifo_) : 0;
}

} // namespace MediaFileRecorder
