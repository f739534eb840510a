/*
 * Converts sound blocks of several formats to stereo float planes at kSampleRate and queues them
 * for a reader, aligned to a clock. FillAudio converts, Queue compares each block's end with the
 * recorded time and adds or takes back silence, and Read hands out samples and silence in time
 * order. Silence is kept as gaps beside the fifo, not as stored samples. convert_lock_ guards the
 * resampler and its buffers, fifo_lock_ the queue and time line; where both are held,
 * convert_lock_ is taken first.
 */
#include "audiorecord.h"

#include "screentaperlog.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace MediaFileRecorder {

namespace {

constexpr int kMaxInputRate = 384000;

AVSampleFormat toAvSampleFormat(int code)
{
    switch (code) {
    case 1: return AV_SAMPLE_FMT_U8;
    case 2: return AV_SAMPLE_FMT_S16;
    case 3: return AV_SAMPLE_FMT_S32;
    case 4: return AV_SAMPLE_FMT_FLT;
    case 5: return AV_SAMPLE_FMT_U8P;
    case 6: return AV_SAMPLE_FMT_S16P;
    case 7: return AV_SAMPLE_FMT_S32P;
    case 8: return AV_SAMPLE_FMT_FLTP;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

// Returns 0 for an unknown code, which FillAudio turns into an error before the resampler is
// touched.
uint64_t toChannelMask(int code)
{
    switch (code) {
    case 1: return AV_CH_LAYOUT_MONO;
    case 2: return AV_CH_LAYOUT_STEREO;
    case 3: return AV_CH_LAYOUT_2_1;
    case 4: return AV_CH_LAYOUT_QUAD;
    case 5: return AV_CH_LAYOUT_4POINT1;
    case 6: return AV_CH_LAYOUT_5POINT1;
    case 7: return AV_CH_LAYOUT_5POINT1_BACK;
    case 8: return AV_CH_LAYOUT_7POINT1;
    case 9: return AV_CH_LAYOUT_7POINT1_WIDE_BACK;
    case 10: return AV_CH_LAYOUT_SURROUND;
    default: return 0;
    }
}

} // namespace

CAudioRecord::~CAudioRecord()
{
    Uninit();
}

int CAudioRecord::Init(int frameSize)
{
    std::lock_guard<std::mutex> converting(convert_lock_);
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    if (inited_.load()) {
        Log(SDK_LOG_ERROR, "AudioRecorder: Already inited \n");
        return -1;
    }
    if (frameSize < 1) {
        Log(SDK_LOG_ERROR, "AudioRecorder: frame size not right: %d", frameSize);
        return -1;
    }
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kChannels, kQueuedFrames * frameSize);
    if (!fifo_) {
        Log(SDK_LOG_ERROR, "AudioRecorder: allocating the sample queue failed");
        return -1;
    }
    frame_size_ = frameSize;
    // No accepted block has a rate of 0, so the first one always differs from this and builds the
    // resampler.
    last_format_ = AudioFormat{0, 0, 0};
    saved_ = 0;
    discarded_ = 0;
    last_input_ = 0;
    read_position_ = 0;
    gaps_.clear();
    gap_samples_ = 0;
    silence_debt_ = 0;
    inited_ = true;
    return 0;
}

// Holding both locks means no conversion or read is under way while the buffers are freed. May be
// called again, as the destructor does: the pointers are null by then.
void CAudioRecord::Uninit()
{
    std::lock_guard<std::mutex> converting(convert_lock_);
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    inited_ = false;
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    swr_free(&resampler_);
    last_format_ = AudioFormat{0, 0, 0};
    // Swapping with an empty vector gives the memory back, which clear() would not.
    for (auto& plane : converted_)
        std::vector<float>().swap(plane);
}

// The caller holds convert_lock_. On success resampler_ and last_format_ match; on failure both
// are cleared, so the next block tries again instead of using a half-built context.
bool CAudioRecord::ResetResampler(const AudioFormat& format)
{
    AVChannelLayout input;
    av_channel_layout_from_mask(&input, toChannelMask(format.channel_layout));
    AVChannelLayout output = AV_CHANNEL_LAYOUT_STEREO;
    swr_free(&resampler_);
    int result = swr_alloc_set_opts2(&resampler_, &output, AV_SAMPLE_FMT_FLTP, kSampleRate,
                                     &input, toAvSampleFormat(format.sample_format),
                                     format.sample_rate, 0, nullptr);
    if (result >= 0)
        result = swr_init(resampler_);
    if (result < 0) {
        Log(SDK_LOG_ERROR, "swr_init failed.");
        swr_free(&resampler_);
        last_format_ = AudioFormat{0, 0, 0};
        return false;
    }
    input_channels_ = input.nb_channels;
    last_format_ = format;
    return true;
}

// endPosition is where the block should end on the time line, in samples at kSampleRate; a
// negative value appends it without alignment. Returns -1 if the fifo lacks room.
int CAudioRecord::Queue(int produced, int64_t endPosition)
{
    if (produced <= 0)
        return 0;
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    const int64_t tolerance = av_rescale(kGapMs, kSampleRate, 1000);
    // The position just after everything queued: with 1000 read, 480 samples in the fifo and 20 of
    // silence, it is 1500. A block of 480 that should end at 9980 starts at 9500, so a gap of 8000
    // is added if that exceeds the tolerance.
    const int64_t end = read_position_ + av_audio_fifo_size(fifo_) + gap_samples_;
    int64_t gap = 0;
    int64_t takeBack = 0;
    if (endPosition >= 0) {
        const int64_t start = endPosition - produced;
        if (start - end > tolerance)
            gap = start - end;
        else if (end + produced - endPosition > tolerance)
            // Ahead of the recorded time: the input came late, it was not missing.
            takeBack = std::min(end + produced - endPosition, silence_debt_);
    }
    // Silence not read yet shrinks first; the rest comes off the block's head.
    const int64_t unread = gaps_.empty() ? 0 : std::min(takeBack, gaps_.back().length);
    // Taking back 600 with 400 unread in the last gap shortens that gap by 400 and skips 200
    // samples of the block. Only the last gap is shortened, because a change to an earlier one
    // would misplace the gaps after it.
    const int skip = static_cast<int>(std::min<int64_t>(takeBack - unread, produced));
    // av_audio_fifo_write grows a full fifo by itself, so this test is what bounds the queue. It
    // comes before any change to the gaps, so a refused block leaves the time line as it was.
    if (av_audio_fifo_space(fifo_) < produced - skip)
        return -1;
    if (gap > 0) {
        gaps_.push_back(Gap{end, gap});
        gap_samples_ += gap;
        silence_debt_ += gap;
    }
    if (takeBack > 0) {
        silence_debt_ -= unread + skip;
        if (unread > 0) {
            gaps_.back().length -= unread;
            gap_samples_ -= unread;
            if (gaps_.back().length == 0)
                gaps_.pop_back();
        }
    }
    void* planes[kChannels] = {converted_[0].data() + skip, converted_[1].data() + skip};
    av_audio_fifo_write(fifo_, planes, produced - skip);
    return 0;
}

// now is in milliseconds, read_position_ in samples. The maximum keeps the position from moving
// back when Read has already gone further.
void CAudioRecord::StartRun(int64_t now)
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    last_input_ = now;
    read_position_ = std::max(read_position_, av_rescale(now, kSampleRate, 1000));
}

// Fills the time between the last queued sample and now with silence. Samples queued after this
// call land behind that gap, so a resampler tail that belongs to the run has to be flushed first.
void CAudioRecord::EndRun(int64_t now)
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    if (!fifo_)
        return;
    const int64_t end = read_position_ + av_audio_fifo_size(fifo_) + gap_samples_;
    const int64_t missing = av_rescale(now, kSampleRate, 1000) - end;
    if (missing > av_rescale(kGapMs, kSampleRate, 1000)) {
        // silence_debt_ is not raised here, so this gap gives later blocks no extra allowance for
        // trimming.
        gaps_.push_back(Gap{end, missing});
        gap_samples_ += missing;
    }
}

// now is the time in milliseconds at which the block ends, and count is samples per channel. The
// arguments are checked before the lock, since that needs no shared state.
int CAudioRecord::FillAudio(const uint8_t* samples, int count, const AudioFormat* format,
                            int64_t now)
{
    if (!samples || !format) {
        Log(SDK_LOG_ERROR, "FillAudio: null samples");
        return -1;
    }
    if (format->sample_rate < 1 || format->sample_rate > kMaxInputRate) {
        Log(SDK_LOG_ERROR, "FillAudio: sample rate not right: %d", format->sample_rate);
        return -1;
    }
    // Limits a block to one second of sound, which also bounds the size of the conversion buffers.
    if (count < 1 || count > format->sample_rate) {
        Log(SDK_LOG_ERROR, "FillAudio: sample count not right: %d", count);
        return -1;
    }
    if (toAvSampleFormat(format->sample_format) == AV_SAMPLE_FMT_NONE) {
        Log(SDK_LOG_ERROR, "FiilAudio: convert to av sample format failed, audio format: %d",
            format->sample_format);
        return -1;
    }
    if (toChannelMask(format->channel_layout) == 0) {
        Log(SDK_LOG_ERROR, "FillAudio: convert to av channel layout failed, chl_layout: %d",
            format->channel_layout);
        return -1;
    }
    std::lock_guard<std::mutex> converting(convert_lock_);
    // Checked under the lock, so Uninit cannot free the resampler between this test and its use.
    if (!inited_.load())
        return -1;
    if ((format->sample_rate != last_format_.sample_rate
         || format->sample_format != last_format_.sample_format
         || format->channel_layout != last_format_.channel_layout)
        && !ResetResampler(*format)) {
        Log(SDK_LOG_ERROR, "Get audio convert context failed");
        return -1;
    }

    // Room for the new input plus what the resampler still holds, rounded up so no output is cut
    // off. If kSampleRate were 48000, 442 samples at 44100 Hz with no delay would need 481.09, so
    // 482.
    const int64_t outCount = av_rescale_rnd(swr_get_delay(resampler_, format->sample_rate) + count,
                                            kSampleRate, format->sample_rate, AV_ROUND_UP);
    if (outCount <= 0) {
        Log(SDK_LOG_ERROR, "av_rescale_rnd failed.");
        return -1;
    }
    for (auto& plane : converted_) {
        if (plane.size() < static_cast<size_t>(outCount))
            plane.resize(static_cast<size_t>(outCount));
    }

    // Planar input: the channel planes follow each other, count samples each.
    const AVSampleFormat sampleFormat = toAvSampleFormat(format->sample_format);
    const int sampleBytes = av_get_bytes_per_sample(sampleFormat);
    const uint8_t* input[AV_NUM_DATA_POINTERS] = {};
    if (av_sample_fmt_is_planar(sampleFormat)) {
        // With 480 samples of 16-bit planar stereo, the second channel starts at byte 960.
        // Interleaved input uses only the first pointer.
        for (int c = 0; c < input_channels_ && c < AV_NUM_DATA_POINTERS; ++c)
            input[c] = samples + static_cast<size_t>(c) * count * sampleBytes;
    } else {
        input[0] = samples;
    }
    uint8_t* output[kChannels] = {reinterpret_cast<uint8_t*>(converted_[0].data()),
                                  reinterpret_cast<uint8_t*>(converted_[1].data())};
    // Runs without fifo_lock_, so a reader is not held up by the conversion; only Queue takes that
    // lock.
    const int produced = swr_convert(resampler_, output, static_cast<int>(outCount), input, count);
    if (produced < 0) {
        Log(SDK_LOG_ERROR, "swr_convert failed.");
        return -1;
    }
    // Both counters are in input samples, before the rate change. A block that produces no output
    // yet still counts as saved.
    if (Queue(produced, av_rescale(now, kSampleRate, 1000)) < 0) {
        discarded_ += count;
        return -1;
    }
    saved_ += count;
    last_input_ = now;
    return 0;
}

// Draws out the samples the resampler holds back, by converting with null input. They have no time
// of their own, so they are queued directly behind the last ones.
void CAudioRecord::FlushResampler()
{
    std::lock_guard<std::mutex> converting(convert_lock_);
    // A resampler exists only together with a valid last_format_, so the rate used as divisor
    // below is not zero.
    if (!inited_.load() || !resampler_)
        return;
    const int pending = static_cast<int>(
        av_rescale_rnd(swr_get_delay(resampler_, last_format_.sample_rate), kSampleRate,
                       last_format_.sample_rate, AV_ROUND_UP));
    if (pending <= 0)
        return;
    for (auto& plane : converted_) {
        if (plane.size() < static_cast<size_t>(pending))
            plane.resize(static_cast<size_t>(pending));
    }
    uint8_t* output[kChannels] = {reinterpret_cast<uint8_t*>(converted_[0].data()),
                                  reinterpret_cast<uint8_t*>(converted_[1].data())};
    Queue(swr_convert(resampler_, output, pending, nullptr, 0), -1);
}

// Counts silence as well as samples. The sum is 64-bit, since gaps can be long, and is capped to
// fit the int result.
int CAudioRecord::AvailableSamples() const
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    return fifo_ ? static_cast<int>(std::min<int64_t>(av_audio_fifo_size(fifo_) + gap_samples_, INT32_MAX)) : 0;
}

// Returns how many samples were written to each plane; beyond that the planes are left untouched.
// The time line still advances by the full count. From position 100 with 50 samples queued and a
// gap of 20 at 130, asking for 100 gives 30 samples, 20 of silence and 20 samples: it returns 70
// and the position becomes 200.
int CAudioRecord::Read(float* const planes[kChannels], int count)
{
    std::lock_guard<std::mutex> queueing(fifo_lock_);
    if (!fifo_ || count <= 0)
        return 0;
    int done = 0;
    while (done < count) {
        if (!gaps_.empty() && gaps_.front().at <= read_position_) {
            Gap& gap = gaps_.front();
            const int n = static_cast<int>(std::min<int64_t>(count - done, gap.length));
            for (int c = 0; c < kChannels; ++c)
                std::fill(planes[c] + done, planes[c] + done + n, 0.f);
            // Start and length move together, so a gap longer than the request continues at the
            // new read position on the next call.
            gap.at += n;
            gap.length -= n;
            gap_samples_ -= n;
            if (gap.length == 0)
                gaps_.pop_front();
            read_position_ += n;
            done += n;
            continue;
        }
        int64_t n = std::min<int64_t>(count - done, av_audio_fifo_size(fifo_));
        // Stops at the start of the next gap, so its silence is not overrun by samples that belong
        // after it.
        if (!gaps_.empty())
            n = std::min(n, gaps_.front().at - read_position_);
        if (n <= 0)
            break;
        void* data[kChannels] = {planes[0] + done, planes[1] + done};
        const int got = av_audio_fifo_read(fifo_, data, static_cast<int>(n));
        if (got <= 0)
            break;
        read_position_ += got;
        done += got;
    }
    // Nothing left: the rest is mixed as silence and the time line moves past it.
    read_position_ += count - done;
    return done;
}

} // namespace MediaFileRecorder
