/*
 * Turns a checked RecordInfo into a recording by running the screen grabber and two sound captures
 * beside one file writer. The control methods move state_ between idle, recording and suspended,
 * while the data callbacks arrive on the devices' threads and pass data on only in the recording
 * state. Devices start before the writer, which is told which of them work, and stop before it is
 * paused or closed. The started flags remember what StopDevices has to stop.
 */
#include "screenaudiorecord.h"

#include "screentaperlog.h"

#include <algorithm>
#include <cstring>

namespace MediaFileRecorder {

namespace {

constexpr int kMaxSide = 8192;

// Rounded down to a multiple of 4, at least 4.
int32_t roundSide(int32_t side)
{
    // 1083 becomes 1080; 3 would become 0 and is raised to 4.
    return std::max<int32_t>(4, side / 4 * 4);
}

// Tested before rounding, so 1 to 3 pass and end up as 4. The upper limit is itself a multiple of
// 4, so rounding keeps sides within it.
bool sideInRange(int32_t side)
{
    return side >= 1 && side <= kMaxSide;
}

} // namespace

CScreenAudioRecord::CScreenAudioRecord()
    : CScreenAudioRecord(std::unique_ptr<IMediaFileRecorder>(CreateMediaFileRecorder()),
                         std::unique_ptr<IScreenGrabber>(CreateScreenGrabber()),
                         std::unique_ptr<IAudioCapture>(CreateAudioCapture(DEV_MIC)),
                         std::unique_ptr<IAudioCapture>(CreateAudioCapture(DEV_SPEAKER)))
{
}

// Takes ownership of all four parts. The grabber and the captures are used at once and must not be
// null.
CScreenAudioRecord::CScreenAudioRecord(std::unique_ptr<IMediaFileRecorder> writer,
                                       std::unique_ptr<IScreenGrabber> grabber,
                                       std::unique_ptr<IAudioCapture> mic,
                                       std::unique_ptr<IAudioCapture> speaker)
    : writer_(std::move(writer))
    , grabber_(std::move(grabber))
    , mic_(std::move(mic))
    , speaker_(std::move(speaker))
{
    grabber_->AddDataCb(this);
    mic_->AddDataCb(this);
    speaker_->AddDataCb(this);
}

// Devices are stopped and this receiver is taken off their lists before anything is freed, so that
// no callback reaches a writer that is gone.
CScreenAudioRecord::~CScreenAudioRecord()
{
    if (state_.load() != STATE_IDLE)
        StopEverything();
    grabber_->RemoveDataCb(this);
    mic_->RemoveDataCb(this);
    speaker_->RemoveDataCb(this);
    writer_.reset();
    grabber_.reset();
    mic_.reset();
    speaker_.reset();
}

// Only copies: a 0 here doesn't mean the values are usable, as they are checked in StartRecord.
// Refused outside idle because ResumeRecord starts the devices from info_ again.
int CScreenAudioRecord::SetRecordInfo(const RecordInfo* info)
{
    if (state_.load() != STATE_IDLE) {
        Log(SDK_LOG_ERROR, "SetRecordInfo: State not right,state: %d", state_.load());
        return -1;
    }
    if (!info) {
        Log(SDK_LOG_ERROR, "SetRecordInfo: null record info");
        return -1;
    }
    std::memcpy(&info_, info, sizeof info_);
    return 0;
}

// Also changes info_, rounding the destination size. The picture fields are not looked at when no
// video is asked for.
bool CScreenAudioRecord::CheckRecordInfo()
{
    // The name may fill the array without a NUL, so the length is bounded. The strcmp and the %s
    // below rely on this check.
    const size_t nameLength = strnlen(info_.file_name, sizeof info_.file_name);
    if (nameLength == sizeof info_.file_name) {
        Log(SDK_LOG_ERROR, "File name has no end within %zu bytes", sizeof info_.file_name);
        return false;
    }
    // There must be something before the ending, and case counts: "a.mp4" passes, ".mp4" and
    // "a.MP4" don't.
    if (nameLength <= 4 || std::strcmp(info_.file_name + nameLength - 4, ".mp4") != 0) {
        Log(SDK_LOG_ERROR, "File name not invalid, file name: %s", info_.file_name);
        return false;
    }
    if (!info_.record_video && !info_.record_mic && !info_.record_speaker) {
        Log(SDK_LOG_ERROR, "Nothing to record: no screen, mic or speaker asked for");
        return false;
    }
    if (!info_.record_video)
        return true;
    const int32_t* rect = info_.capture_rect;
    // Taken in 64 bits, since a right edge of 2147483647 and a left edge of -1 would overflow 32.
    const int64_t width = int64_t(rect[RECT_RIGHT]) - rect[RECT_LEFT];
    const int64_t height = int64_t(rect[RECT_BOTTOM]) - rect[RECT_TOP];
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        Log(SDK_LOG_ERROR, "Capture rect not right, left: %d, right: %d, top: %d, bottom: %d",
            rect[RECT_LEFT], rect[RECT_RIGHT], rect[RECT_TOP], rect[RECT_BOTTOM]);
        return false;
    }
    if (!sideInRange(info_.dst_width) || !sideInRange(info_.dst_height)) {
        Log(SDK_LOG_ERROR, "Destination size not right, dst width: %d, dst height: %d",
            info_.dst_width, info_.dst_height);
        return false;
    }
    // Written back, so the writer and Info() get the rounded size: a width of 1366 becomes 1364.
    info_.dst_width = roundSide(info_.dst_width);
    info_.dst_height = roundSide(info_.dst_height);
    if (info_.frame_rate < 1) {
        Log(SDK_LOG_ERROR, "Capture framerate not right, frame_rate: %d", info_.frame_rate);
        return false;
    }
    return true;
}

// One device failing doesn't keep the others from starting. The failures are collected as bits:
// mic and speaker both failing give 0x08 | 0x10 = 0x18.
int CScreenAudioRecord::StartDevices()
{
    int result = 0;
    if (info_.record_mic) {
        mic_started_ = mic_->StartCapture() == 0;
        if (!mic_started_) {
            Log(SDK_LOG_ERROR, "Start mic capture failed");
            result |= kMicFailed;
        }
    }
    if (info_.record_speaker) {
        speaker_started_ = speaker_->StartCapture() == 0;
        if (!speaker_started_) {
            Log(SDK_LOG_ERROR, "Start speaker capture failed");
            result |= kSpeakerFailed;
        }
    }
    if (info_.record_video) {
        // Rate and rectangle are handed over before each StartGrab, on a resume too.
        grabber_->SetFrameRate(info_.frame_rate);
        grabber_->SetCaptureRect(info_.capture_rect);
        screen_started_ = grabber_->StartGrab() == 0;
        if (!screen_started_) {
            Log(SDK_LOG_ERROR, "Start screen capture failed");
            result |= kScreenFailed;
        }
    }
    return result;
}

// Touches only what is marked as started and clears the mark, so calling it again, as a stop after
// a suspend does, has no effect.
void CScreenAudioRecord::StopDevices()
{
    if (mic_started_) {
        mic_->StopCapture();
        mic_started_ = false;
    }
    if (speaker_started_) {
        speaker_->StopCapture();
        speaker_started_ = false;
    }
    if (screen_started_) {
        grabber_->StopGrab();
        screen_started_ = false;
    }
}

// The devices go first, so that their threads have ended their writes when the writer closes. It
// also runs after a failed Init or Start, so the writer has to accept Pause and Uninit then.
void CScreenAudioRecord::StopEverything()
{
    StopDevices();
    writer_->Pause();
    writer_->Uninit();
}

// A nonzero result can still mean a running recording: if only the mic fails, this returns 0x08
// and the state is recording. Bits 0x20 and 0x40 mean the writer failed and everything was stopped
// again.
int CScreenAudioRecord::StartRecord()
{
    if (state_.load() != STATE_IDLE) {
        Log(SDK_LOG_ERROR, "StartRecord: State not right, state: %d", state_.load());
        return kNotIdle;
    }
    if (!CheckRecordInfo()) {
        Log(SDK_LOG_ERROR, "Parameter invalid");
        return kParameterInvalid;
    }
    const int32_t* rect = info_.capture_rect;
    Log(SDK_LOG_INFO,
        "Record Info: record video: %d, record mic: %d, record speaker: %d; capture_rect: left: "
        "%d, right: %d, top: %d, bottom: %d; frame_rate: %d;dst width: %d, dst height: %d; "
        "quality: %d; file_name %s",
        info_.record_video, info_.record_mic, info_.record_speaker, rect[RECT_LEFT],
        rect[RECT_RIGHT], rect[RECT_TOP], rect[RECT_BOTTOM], info_.frame_rate, info_.dst_width,
        info_.dst_height, info_.quality, info_.file_name);

    // Data that arrives between here and the change of state_ is dropped by the callbacks, so the
    // writer gets none before it has started.
    int result = StartDevices();
    // At least one device was asked for, so result holds at least one failure bit here.
    if (!mic_started_ && !speaker_started_ && !screen_started_) {
        Log(SDK_LOG_ERROR, "No device started, nothing is recorded");
        return result;
    }
    // The file gets a track only for what started.
    RecordInfo writing = info_;
    writing.record_video = info_.record_video && screen_started_;
    writing.record_mic = info_.record_mic && mic_started_;
    writing.record_speaker = info_.record_speaker && speaker_started_;
    if (writer_->Init(&writing) != 0) {
        Log(SDK_LOG_ERROR, "Init media file recorder failed");
        StopEverything();
        return result | kWriterInitFailed;
    }
    if (writer_->Start() != 0) {
        Log(SDK_LOG_ERROR, "Start media file recorder failed");
        StopEverything();
        return result | kWriterStartFailed;
    }
    // Set last, because this is what lets the callbacks write.
    state_ = STATE_RECORDING;
    return result;
}

int CScreenAudioRecord::SuspendRecord()
{
    if (state_.load() != STATE_RECORDING) {
        Log(SDK_LOG_ERROR, "SuspendRecord: State not right, state: %d", state_.load());
        return -1;
    }
    // Devices end before the state leaves recording: their threads never see a paused writer.
    StopDevices();
    // Paused without Uninit, so that ResumeRecord can go on with Start and no new Init.
    writer_->Pause();
    state_ = STATE_SUSPENDED;
    Log(SDK_LOG_INFO, "Suspend record!");
    return 0;
}

int CScreenAudioRecord::ResumeRecord()
{
    if (state_.load() != STATE_SUSPENDED) {
        Log(SDK_LOG_ERROR, "ResumeRecord: State not right,state: %d", state_.load());
        // Here the code means "not suspended", and it is returned in the idle state as well.
        return kNotIdle;
    }
    const int result = StartDevices();
    // On failure the state stays suspended, so the caller can try again or end the recording with
    // StopRecord.
    if (writer_->Start() != 0) {
        Log(SDK_LOG_ERROR, "Start media file recorder failed");
        StopDevices();
        return result | kWriterStartFailed;
    }
    state_ = STATE_RECORDING;
    Log(SDK_LOG_INFO, "Resume record!");
    return result;
}

int CScreenAudioRecord::StopRecord()
{
    if (state_.load() == STATE_IDLE) {
        Log(SDK_LOG_ERROR, "StopRecord: State not right,state: %d", 0);
        return -1;
    }
    // state_ still reads recording while the devices stop, so their last blocks are written.
    StopEverything();
    state_ = STATE_IDLE;
    Log(SDK_LOG_INFO, "Stop record!");
    return 0;
}

// Runs on the grab thread while another thread may change state_, which is why that is atomic.
void CScreenAudioRecord::OnScreenData(const uint8_t* pixels, const VideoFormat* format)
{
    if (state_.load() == STATE_RECORDING)
        writer_->WriteVideo(pixels, format);
}

// Each capture delivers on its own thread, so the writer can get mic, speaker and video calls at
// the same time.
void CScreenAudioRecord::OnAudioData(const uint8_t* data, int count, DEV_TYPE type,
                                     const AudioFormat* format)
{
    if (state_.load() != STATE_RECORDING)
        return;
    if (type == DEV_MIC)
        writer_->WriteMicAudio(data, count, format);
    else if (type == DEV_SPEAKER)
        writer_->WriteSpeakerAudio(data, count, format);
}

} // namespace MediaFileRecorder
