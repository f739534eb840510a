// The exported factories and the plain MR_ functions.

#include "screentaper.h"

#include "mediafilerecorder.h"
#include "pulseaudiocapture.h"
#include "screenaudiorecord.h"
#include "screenx11grabber.h"

namespace MediaFileRecorder {

// The object comes from plain new and the caller owns it. Hand it back through DestroyScreentaper,
// so that allocation and deletion both stay inside the library.
IScreenAudioRecord* CreateScreentaper()
{
    return new CScreenAudioRecord();
}

void DestroyScreentaper(IScreenAudioRecord* recorder)
{
    delete recorder;
}

IMediaFileRecorder* CreateMediaFileRecorder()
{
    return new CMediaFileRecorder();
}

void DestroyMediaFileRecorder(IMediaFileRecorder* recorder)
{
    delete recorder;
}

IScreenGrabber* CreateScreenGrabber()
{
    return new CScreenX11Grabber();
}

void DestroyScreenGrabber(IScreenGrabber* grabber)
{
    delete grabber;
}

IAudioCapture* CreateAudioCapture(DEV_TYPE type)
{
    // The type is checked before anything is built, so any other value yields nullptr and the
    // caller has to test the result.
    if (type != DEV_MIC && type != DEV_SPEAKER)
        return nullptr;
    return new CPulseAudioCapture(type);
}

void DestroyAudioCatpure(IAudioCapture* capture)
{
    delete capture;
}

} // namespace MediaFileRecorder

using MediaFileRecorder::IScreenAudioRecord;

extern "C" {

// C linkage keeps the MR_ names unmangled, so a program can look them up by plain name at run
// time.
IScreenAudioRecord* MR_CreateScreentaper()
{
    return MediaFileRecorder::CreateScreentaper();
}

void MR_DestroyScreentaper(IScreenAudioRecord* recorder)
{
    MediaFileRecorder::DestroyScreentaper(recorder);
}

// A null recorder gives -1 without a call. A null info is not tested here but handed on to the
// recorder's own SetRecordInfo.
int MR_SetRecordInfo(IScreenAudioRecord* recorder, const MediaFileRecorder::RecordInfo* info)
{
    return recorder ? recorder->SetRecordInfo(info) : -1;
}

int MR_StartRecord(IScreenAudioRecord* recorder)
{
    return recorder ? recorder->StartRecord() : -1;
}

int MR_SuspendRecord(IScreenAudioRecord* recorder)
{
    return recorder ? recorder->SuspendRecord() : -1;
}

int MR_ResumeRecord(IScreenAudioRecord* recorder)
{
    return recorder ? recorder->ResumeRecord() : -1;
}

int MR_StopRecord(IScreenAudioRecord* recorder)
{
    return recorder ? recorder->StopRecord() : -1;
}

// The callback is process-wide, not tied to one recorder, so it can be set before any recorder
// exists. Passing null turns logging off.
void MR_SetLogCallBack(MediaFileRecorder::LogCallback callback)
{
    MediaFileRecorder::SetLogCallback(callback);
}

int MR_Add(int a, int b)
{
    return a + b;
}

} // extern "C"
