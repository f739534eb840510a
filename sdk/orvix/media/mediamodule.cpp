// The module's entry: GStreamer started once, and the engine over it.

#include "sdk/orvix/media/cameracapture.h"
#include "sdk/orvix/media/devicewatch.h"
#include "sdk/orvix/media/picturebeautifier.h"
#include "sdk/orvix/media/replayplayback.h"
#include "sdk/orvix/media/webrtcstream.h"

#include <gst/gst.h>

#include <dlfcn.h>
#include <mutex>

namespace OrvixSdk::Media {

namespace {

// GStreamer's soup plug-ins bind to a libsoup as they load: to one already in the process, else
// to libsoup 3. The first WebRTC element brings libsoup 3 in (libnice links gupnp-igd, which links
// it), and Debian 12's libsoup 3.2 can crash on the HTTP source's thread when a request is
// cancelled while its answer opens. So before any, libsoup 2.4 is loaded and the plug-ins bound
// to it; the process's HTTP media then goes through 2.4 and libsoup 3 lies unused (no UPnP).
void bindHttpSourcesToSoup2()
{
    if (void* soup3 = dlopen("libsoup-3.0.so.0", RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(soup3);
        return;
    }
    // Kept for the life of the process, out of the global scope so that libsoup 3 loads beside it.
    if (!dlopen("libsoup-2.4.so.1", RTLD_NOW | RTLD_LOCAL))
        return;
    for (const char* name : {"soup", "adaptivedemux2"}) {
        if (GstPlugin* plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
    }
}

class Engine : public IMediaEngine {
public:
    void setSettings(const MediaSettings& settings) override
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_settings = settings;
    }

    MediaSettings settings() const override
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        return m_settings;
    }

    std::unique_ptr<IDeviceWatch> watchDevices(const std::vector<DeviceKind>& kinds, IDeviceWatchSink* sink,
        std::vector<MediaDevice>* now, std::string* error) override
    {
        if (!sink || kinds.empty()) {
            *error = "nothing to watch";
            return nullptr;
        }
        auto watch = std::make_unique<DeviceWatch>(kinds, sink);
        if (!watch->start(now, error))
            return nullptr;
        return watch;
    }

    std::unique_ptr<ICameraCapture> captureCamera(const CameraSource& source, int width, int height, int frameRate,
        SharedPictureSink sink, CameraStopped stopped, std::string* error) override
    {
        GstElement* element = nullptr;
        std::string what;
        if (!source.description.empty()) {
            GError* parseError = nullptr;
            element = gst_parse_bin_from_description(source.description.c_str(), TRUE, &parseError);
            // A missing element may leave a partial bin and an error: refused all the same.
            if (!element || parseError) {
                if (element)
                    gst_object_unref(gst_object_ref_sink(element));
                *error = "the camera source \"" + source.description
                    + "\" does not parse: " + (parseError ? parseError->message : "unknown");
                g_clear_error(&parseError);
                return nullptr;
            }
            g_clear_error(&parseError);
            what = "the camera source \"" + source.description + "\"";
        } else {
            element = makeCameraElement(source.device);
            what = "the camera \"" + source.device + "\"";
            if (!element) {
                *error = what + " is not there";
                return nullptr;
            }
        }
        auto capture = std::make_unique<CameraCapture>(std::move(sink), std::move(stopped));
        if (!capture->open(element, what, width, height, frameRate, error))
            return nullptr;
        return capture;
    }

    std::unique_ptr<IPictureBeautifier> beautifier(int width, int height, std::string* error) override
    {
        auto filters = std::make_unique<PictureBeautifier>();
        if (!filters->open(width, height, error))
            return nullptr;
        return filters;
    }

    std::unique_ptr<IAudioStream> publishAudio(
        const MediaGrant& grant, uint32_t uid, const std::string& source, MediaLog log) override
    {
        auto stream = std::make_unique<WebRtcStream>(
            WebRtcStream::Role::Publish, WebRtcStream::Kind::Sound, grant, uid, source, std::move(log));
        stream->settings = settings();
        stream->start();
        return stream;
    }

    std::unique_ptr<IAudioStream> playAudio(
        const MediaGrant& grant, uint32_t feed, const std::string& sink, MediaLog log) override
    {
        auto stream = std::make_unique<WebRtcStream>(
            WebRtcStream::Role::Play, WebRtcStream::Kind::Sound, grant, feed, sink, std::move(log));
        stream->settings = settings();
        stream->start();
        return stream;
    }

    std::unique_ptr<IVideoStream> publishVideo(
        const MediaGrant& grant, uint64_t feed, int frameRate, MediaLog log) override
    {
        auto stream = std::make_unique<WebRtcStream>(
            WebRtcStream::Role::Publish, WebRtcStream::Kind::Picture, grant, feed, std::string(), std::move(log));
        stream->frameRate = frameRate;
        // The feed names its picture (pictureFeed).
        const SentPicture& sent = sentPicture(static_cast<unsigned char>((feed >> 32) - 1));
        stream->bitrate = sent.bitrate;
        stream->keyframeDistance = sent.keyframeDistance;
        stream->settings = settings();
        stream->start();
        return stream;
    }

    std::unique_ptr<IVideoStream> playVideo(
        const MediaGrant& grant, uint64_t feed, PictureSink sink, MediaLog log) override
    {
        auto stream = picturePlayer(grant, feed, std::move(log));
        stream->pictureSink = std::move(sink);
        stream->start();
        return stream;
    }

    std::unique_ptr<IVideoStream> playSharedVideo(
        const MediaGrant& grant, uint64_t feed, SharedPictureSink sink, MediaLog log) override
    {
        auto stream = picturePlayer(grant, feed, std::move(log));
        stream->sharedPictureSink = std::move(sink);
        stream->start();
        return stream;
    }

    std::unique_ptr<IReplayMediaPlayback> playReplayMedia(std::shared_ptr<const ReplayMedia> media,
        const std::string& sink, double speed, std::function<ReplayClock()> clock, ReplayPictureSink pictures,
        std::function<void(const std::string&)> unreadable, MediaLog log) override
    {
        auto playback = std::make_unique<ReplayPlayback>(std::move(media), sink, speed, std::move(clock),
            std::move(pictures), std::move(unreadable), std::move(log));
        playback->start();
        return playback;
    }

private:
    std::unique_ptr<WebRtcStream> picturePlayer(const MediaGrant& grant, uint64_t feed, MediaLog log) const
    {
        auto stream = std::make_unique<WebRtcStream>(
            WebRtcStream::Role::Play, WebRtcStream::Kind::Picture, grant, feed, std::string(), std::move(log));
        // What the sender aims at: the played session's reports are sized by it.
        stream->bitrate = sentPicture(static_cast<unsigned char>((feed >> 32) - 1)).bitrate;
        stream->settings = settings();
        return stream;
    }

    mutable std::mutex m_settingsMutex;
    MediaSettings m_settings;
};

} // namespace

} // namespace OrvixSdk::Media

extern "C" __attribute__((visibility("default"))) OrvixSdk::IMediaEngine* orvix_media_engine()
{
    static const bool started = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        g_clear_error(&error);
        if (ok)
            OrvixSdk::Media::bindHttpSourcesToSoup2();
        return ok;
    }();
    static OrvixSdk::Media::Engine engine;
    return started ? &engine : nullptr;
}
