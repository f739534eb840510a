#pragma once

// A camera through GStreamer: its source (the device's own element, or a described stand-in),
// then rate, colour and size made what the room sends, into an appsink whose pictures are lent
// to the caller as they are. Errors and the end of the stream are read from the bus as they are posted.

#include "sdk/orvix/mediaengine.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

namespace OrvixSdk::Media {

class CameraCapture : public ICameraCapture {
public:
    CameraCapture(SharedPictureSink sink, CameraStopped stopped);
    ~CameraCapture() override;

    // Takes the source element (floating or owned). False, with the reason, when the pipeline
    // cannot be built or the source does not start.
    bool open(GstElement* source, const std::string& what, int width, int height, int frameRate, std::string* error);
    void setSize(int width, int height) override;

private:
    static GstFlowReturn onPicture(GstAppSink* appsink, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    void stoppedBy(const std::string& why);
    GstCaps* capsFor(int width, int height) const;

    const SharedPictureSink m_sink;
    const CameraStopped m_stopped;
    std::string m_what;
    GstElement* m_pipeline = nullptr;
    GstElement* m_caps = nullptr;
    std::atomic<bool> m_opened{false};
    std::mutex m_stopMutex;
    bool m_stopTold = false;
    std::string m_firstError; // what the bus said while opening
};

// The element of a camera a live device watch listed under `name`; null when none did.
GstElement* makeCameraElement(const std::string& name);

} // namespace OrvixSdk::Media
