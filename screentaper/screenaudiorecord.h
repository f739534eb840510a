#pragma once

// The recorder: checks the parameters, starts and stops the grabber and the two
// captures, and routes their pictures and samples to the writer while recording.

#include "screentaper.h"

#include <atomic>
#include <memory>

namespace MediaFileRecorder {

class CScreenAudioRecord final : public IScreenAudioRecord,
                                 public IScreenGrabberDataCb,
                                 public IAudioCaptureDataCb {
public:
    enum State { STATE_IDLE = 0, STATE_RECORDING = 1, STATE_SUSPENDED = 2 };

    // Result bits of StartRecord and ResumeRecord.
    static constexpr int kNotIdle = 1;
    static constexpr int kParameterInvalid = 2;
    static constexpr int kScreenFailed = 0x04;
    static constexpr int kMicFailed = 0x08;
    static constexpr int kSpeakerFailed = 0x10;
    static constexpr int kWriterInitFailed = 0x20;
    static constexpr int kWriterStartFailed = 0x40;

    // The real writer, grabber and captures.
    CScreenAudioRecord();
    // Takes over the four parts (tests hand in their own).
    CScreenAudioRecord(std::unique_ptr<IMediaFileRecorder> writer,
                       std::unique_ptr<IScreenGrabber> grabber,
                       std::unique_ptr<IAudioCapture> mic, std::unique_ptr<IAudioCapture> speaker);
    ~CScreenAudioRecord() override;

    int SetRecordInfo(const RecordInfo* info) override;
    int StartRecord() override;
    int SuspendRecord() override;
    int ResumeRecord() override;
    int StopRecord() override;

    void OnScreenData(const uint8_t* pixels, const VideoFormat* format) override;
    void OnAudioData(const uint8_t* data, int count, DEV_TYPE type,
                     const AudioFormat* format) override;

    int CurrentState() const { return state_.load(); }
    const RecordInfo& Info() const { return info_; }

private:
    bool CheckRecordInfo();
    int StartDevices();
    void StopDevices();
    void StopEverything();

    bool mic_started_ = false;
    bool speaker_started_ = false;
    bool screen_started_ = false;
    std::atomic<int> state_{STATE_IDLE};
    RecordInfo info_{};
    std::unique_ptr<IMediaFileRecorder> writer_;
    std::unique_ptr<IScreenGrabber> grabber_;
    std::unique_ptr<IAudioCapture> mic_;
    std::unique_ptr<IAudioCapture> speaker_;
};

} // namespace MediaFileRecorder
