#pragma once

// Public face of the screen and sound recorder: the recording parameters, the
// recorder and its building blocks as abstract classes, the factories and the
// plain MR_ functions. No Qt in here.
//
// The interfaces keep their virtual functions in a fixed order (callers on the
// other side of the export table index the table by slot), so new functions
// only ever go after the last one.

#include <cstddef>
#include <cstdint>

#if defined(SCREENTAPER_BUILDING)
#define SCREENTAPER_EXPORT __attribute__((visibility("default")))
#else
#define SCREENTAPER_EXPORT
#endif

namespace MediaFileRecorder {

// Copied byte for byte across the interface: 1060 bytes, natural alignment.
struct RecordInfo {
    char file_name[1024];     // UTF-8 path of the MP4 file, NUL-terminated
    uint8_t record_video;     // nonzero: record the screen
    uint8_t record_mic;       // nonzero: record the default microphone
    uint8_t record_speaker;   // nonzero: record what the default output plays
    uint8_t reserved;
    int32_t capture_rect[4];  // left, right, top, bottom in screen pixels
    int32_t dst_width;
    int32_t dst_height;
    int32_t frame_rate;
    int32_t quality;          // 1, 2 or 3
};

static_assert(sizeof(RecordInfo) == 1060, "RecordInfo crosses the interface as 1060 bytes");
static_assert(offsetof(RecordInfo, file_name) == 0, "file_name at 0");
static_assert(offsetof(RecordInfo, record_video) == 1024, "record_video at 1024");
static_assert(offsetof(RecordInfo, record_mic) == 1025, "record_mic at 1025");
static_assert(offsetof(RecordInfo, record_speaker) == 1026, "record_speaker at 1026");
static_assert(offsetof(RecordInfo, capture_rect) == 1028, "capture_rect at 1028");
static_assert(offsetof(RecordInfo, dst_width) == 1044, "dst_width at 1044");
static_assert(offsetof(RecordInfo, dst_height) == 1048, "dst_height at 1048");
static_assert(offsetof(RecordInfo, frame_rate) == 1052, "frame_rate at 1052");
static_assert(offsetof(RecordInfo, quality) == 1056, "quality at 1056");

enum CaptureRectIndex { RECT_LEFT = 0, RECT_RIGHT = 1, RECT_TOP = 2, RECT_BOTTOM = 3 };

enum SDK_LOG_LEVEL { SDK_LOG_DEBUG = 0, SDK_LOG_INFO = 1, SDK_LOG_WARNING = 2, SDK_LOG_ERROR = 3 };

// Messages arrive as UTF-32 (wchar_t is 32 bits here), from whatever thread logs.
typedef void (*LogCallback)(SDK_LOG_LEVEL level, const wchar_t* message);

enum DEV_TYPE { DEV_MIC = 0, DEV_SPEAKER = 1 };

// One picture: a single plane of rows of exactly bytes-per-pixel x width bytes.
// Pixel codes: 1 RGB24, 2 BGR24, 3 ARGB, 4 BGRA.
struct VideoFormat {
    int width;
    int height;
    int pixel_format;
};

// One block of samples. Sample codes: 1 u8, 2 s16, 3 s32, 4 float, 5-8 the same
// planar (the channel planes follow each other, count samples each). Layout
// codes: 1 mono, 2 stereo, 3 2.1, 4 quad, 5 4.1, 6 5.1 (side), 7 5.1 (back),
// 8 7.1, 9 7.1 wide, 10 3.0.
struct AudioFormat {
    int sample_rate;
    int sample_format;
    int channel_layout;
};

class IScreenAudioRecord {
public:
    virtual int SetRecordInfo(const RecordInfo* info) = 0;
    virtual int StartRecord() = 0;
    virtual int SuspendRecord() = 0;
    virtual int ResumeRecord() = 0;
    virtual int StopRecord() = 0;
    virtual ~IScreenAudioRecord() = default;
};

class IMediaFileRecorder {
public:
    virtual int Init(const RecordInfo* info) = 0;
    virtual int Uninit() = 0;
    virtual int Start() = 0;
    virtual int Pause() = 0;
    virtual int WriteVideo(const uint8_t* pixels, const VideoFormat* format) = 0;
    virtual int WriteMicAudio(const uint8_t* samples, int count, const AudioFormat* format) = 0;
    virtual int WriteSpeakerAudio(const uint8_t* samples, int count, const AudioFormat* format) = 0;
    virtual ~IMediaFileRecorder() = default;
};

class IScreenGrabberDataCb {
public:
    virtual ~IScreenGrabberDataCb() = default;
    // Called on the grab thread; the pixels are valid during the call only.
    virtual void OnScreenData(const uint8_t* pixels, const VideoFormat* format) = 0;
};

class IScreenGrabber {
public:
    virtual int AddDataCb(IScreenGrabberDataCb* receiver) = 0;
    virtual int RemoveDataCb(IScreenGrabberDataCb* receiver) = 0;
    virtual int SetCaptureRect(const int* rect) = 0; // left, right, top, bottom
    virtual int SetFrameRate(int rate) = 0;
    virtual int StartGrab() = 0;
    virtual int StopGrab() = 0;
    virtual ~IScreenGrabber() = default;
};

class IAudioCaptureDataCb {
public:
    // Called on the capture thread; the samples are valid during the call only.
    virtual void OnAudioData(const uint8_t* data, int count, DEV_TYPE type,
                             const AudioFormat* format) = 0;
    virtual ~IAudioCaptureDataCb() = default;
};

class IAudioCapture {
public:
    virtual int AddDataCb(IAudioCaptureDataCb* receiver) = 0;
    virtual int RemoveDataCb(IAudioCaptureDataCb* receiver) = 0;
    virtual int SetDevice(int index) = 0; // -1: the default device
    virtual int StartCapture() = 0;
    virtual int StopCapture() = 0;
    virtual ~IAudioCapture() = default;
};

SCREENTAPER_EXPORT IScreenAudioRecord* CreateScreentaper();
SCREENTAPER_EXPORT void DestroyScreentaper(IScreenAudioRecord* recorder);
SCREENTAPER_EXPORT IMediaFileRecorder* CreateMediaFileRecorder();
SCREENTAPER_EXPORT void DestroyMediaFileRecorder(IMediaFileRecorder* recorder);
SCREENTAPER_EXPORT IScreenGrabber* CreateScreenGrabber();
SCREENTAPER_EXPORT void DestroyScreenGrabber(IScreenGrabber* grabber);
SCREENTAPER_EXPORT IAudioCapture* CreateAudioCapture(DEV_TYPE type);
SCREENTAPER_EXPORT void DestroyAudioCatpure(IAudioCapture* capture);
SCREENTAPER_EXPORT void SetLogCallback(LogCallback callback);

} // namespace MediaFileRecorder

extern "C" {
SCREENTAPER_EXPORT MediaFileRecorder::IScreenAudioRecord* MR_CreateScreentaper();
SCREENTAPER_EXPORT void MR_DestroyScreentaper(MediaFileRecorder::IScreenAudioRecord* recorder);
SCREENTAPER_EXPORT int MR_SetRecordInfo(MediaFileRecorder::IScreenAudioRecord* recorder,
                                        const MediaFileRecorder::RecordInfo* info);
SCREENTAPER_EXPORT int MR_StartRecord(MediaFileRecorder::IScreenAudioRecord* recorder);
SCREENTAPER_EXPORT int MR_SuspendRecord(MediaFileRecorder::IScreenAudioRecord* recorder);
SCREENTAPER_EXPORT int MR_ResumeRecord(MediaFileRecorder::IScreenAudioRecord* recorder);
SCREENTAPER_EXPORT int MR_StopRecord(MediaFileRecorder::IScreenAudioRecord* recorder);
SCREENTAPER_EXPORT void MR_SetLogCallBack(MediaFileRecorder::LogCallback callback);
SCREENTAPER_EXPORT int MR_Add(int a, int b);
}
