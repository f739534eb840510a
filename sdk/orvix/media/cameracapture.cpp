/*
 * Runs a GStreamer pipeline around a camera source and passes its pictures to a callback until an
 * error or the end of the stream. open() comes first: it assembles and starts the pipeline, after
 * which pictures reach onPicture() on a streaming thread and bus messages reach onBusMessage() on
 * whichever thread posts them. Trouble goes on to stoppedBy(), where m_opened, guarded by
 * m_stopMutex, decides whether open() returns the reason or the stop callback gets it. setSize()
 * changes the caps filter of the running pipeline, and the destructor halts everything before
 * releasing it.
 */
#include "sdk/orvix/media/cameracapture.h"

#include "sdk/orvix/media/packedpicture.h"

namespace OrvixSdk::Media {

CameraCapture::CameraCapture(SharedPictureSink sink, CameraStopped stopped)
    : m_sink(std::move(sink))
    , m_stopped(std::move(stopped))
{
}

CameraCapture::~CameraCapture()
{
    if (!m_pipeline)
        return;
    // Waits for the streaming threads: no picture and no report after this.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    // The handler was set with a bare pointer to this object, so it is taken off before the object
    // goes.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (m_caps)
        gst_object_unref(m_caps);
    gst_object_unref(m_pipeline);
}

GstCaps* CameraCapture::capsFor(int width, int height) const
{
    // Square pixels are demanded because videoscale may otherwise keep the picture's shape by
    // stretching the pixels: 640x480 made 1280x720 could come out with 3:4 pixels.
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width, "height",
        G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

bool CameraCapture::open(
    GstElement* source, const std::string& what, int width, int height, int frameRate, std::string* error)
{
    m_what = what;
    if (!source) {
        *error = "no source for " + what;
        return false;
    }
    // Sinking a floating source gives this function a reference of its own, which it can drop on
    // the failure path below or once the bin has taken its own.
    gst_object_ref_sink(source);
    GstElement* rate = gst_element_factory_make("videorate", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    GstElement* pipeline = gst_pipeline_new("camera");
    if (!rate || !convert || !scale || !caps || !appsink || !pipeline) {
        for (GstElement* e : {rate, convert, scale, caps, appsink, pipeline})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(source);
        *error = "the GStreamer video elements are missing";
        return false;
    }
    // Fewer pictures than the camera makes, never more.
    g_object_set(rate, "max-rate", frameRate, "drop-only", TRUE, nullptr);
    GstCaps* wanted = capsFor(width, height);
    g_object_set(caps, "caps", wanted, nullptr);
    gst_caps_unref(wanted);
    // Pictures go out as they arrive, without waiting for the clock. When two are already queued
    // the oldest is dropped, so a slow sink loses pictures instead of falling behind.
    g_object_set(appsink, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, rate, convert, scale, caps, appsink, nullptr);
    gst_object_unref(source); // the bin holds it now
    m_pipeline = pipeline;
    m_caps = GST_ELEMENT(gst_object_ref(caps));
    if (!gst_element_link_many(source, rate, convert, scale, caps, appsink, nullptr)) {
        *error = what + ": its pictures cannot be converted";
        return false;
    }
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = onPicture;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
    gst_object_unref(bus);

    const bool started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    std::string failed;
    {
        // Setting m_opened and reading m_firstError under one lock leaves no gap: an error posted
        // before this point is returned by open(), and one posted later goes to the stop callback.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_opened.store(started);
        failed = m_firstError;
    }
    if (started && failed.empty())
        return true;
    *error = !failed.empty() ? failed : what + " does not open";
    return false;
}

void CameraCapture::setSize(int width, int height)
{
    if (!m_caps || width <= 0 || height <= 0)
        return;
    GstCaps* wanted = capsFor(width, height);
    g_object_set(m_caps, "caps", wanted, nullptr);
    gst_caps_unref(wanted);
}

void CameraCapture::stoppedBy(const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (!m_opened.load()) {
            // Still opening: open() reports it.
            if (m_firstError.empty())
                m_firstError = why;
            return;
        }
        if (m_stopTold)
            return;
        // Set before the callback runs, so an error followed by the end of the stream is told
        // once. The callback itself is called with the lock released.
        m_stopTold = true;
    }
    if (m_stopped)
        m_stopped(why);
}

GstBusSyncReply CameraCapture::onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<CameraCapture*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const std::string text = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
        self->stoppedBy(self->m_what + " failed: " + text);
        break;
    }
    case GST_MESSAGE_EOS:
        self->stoppedBy(self->m_what + " ended");
        break;
    default:
        break;
    }
    return GST_BUS_DROP;
}

GstFlowReturn CameraCapture::onPicture(GstAppSink* appsink, gpointer data)
{
    auto* self = static_cast<CameraCapture*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return GST_FLOW_OK;
    SharedPicture picture;
    if (self->m_sink && sharePicture(sample, &picture))
        self->m_sink(picture);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace OrvixSdk::Media
