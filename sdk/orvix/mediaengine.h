#pragma once

// The media engine: the GStreamer side of the room library (the devices of
// the machine, later capture, sending and playing). It lives in a module of
// its own, liborvixmedia.so, loaded on first need, so that GStreamer and the
// sound libraries stay out of a process that never touches a device. Only
// this header is shared between the library and the module.

#include "sdk/orvix/replaymedia.h"
#include "sdk/orvix/sentpicture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OrvixSdk {

enum class DeviceKind { Mic, Speaker, Camera };

struct MediaDevice {
    DeviceKind kind = DeviceKind::Mic;
    // Unique among the devices of its kind: the sound server's own name where it has one
    // (two null sinks both show as "Null Output"), else the name the system shows.
    std::string name;
    // The name is the sound server's own: its streams can be opened by it.
    bool soundServerName = false;
    bool isDefault = false;
};

// Told on a thread of the engine while a watch lives.
class IDeviceWatchSink {
public:
    virtual ~IDeviceWatchSink() = default;
    virtual void deviceAdded(const MediaDevice& device) = 0;
    virtual void deviceRemoved(const MediaDevice& device) = 0;
    virtual void defaultChanged(const MediaDevice& device) = 0;
};

// Reports changes until destroyed; the destructor waits until no report runs.
class IDeviceWatch {
public:
    virtual ~IDeviceWatch() = default;
};

// The path of a member's media signalling to the room service: its room connection. The
// messages are the media server's own JSON (sdk/orvix/roomframe.h says which); the service
// makes every media-server request itself. Shared by the streams of a grant; calls come from
// any thread.
class IMediaSignalChannel {
public:
    struct Listener {
        // Each message the service sends, and the loss of the room connection: on the
        // connection's own thread, so quickly and without waiting on the channel.
        std::function<void(const std::string& message)> message;
        std::function<void(const std::string& why)> lost;
    };
    virtual ~IMediaSignalChannel() = default;
    // One request; false with the reason while the room connection is not up.
    virtual bool send(const std::string& message, std::string* error) = 0;
    virtual uint64_t listen(Listener listener) = 0;
    // Once it returns, the listener is not called again.
    virtual void unlisten(uint64_t id) = 0;
};

// What the room service hands a member for the class's media room.
struct MediaGrant {
    // "room": signalling goes on the member's room connection (`channel`), the service choosing
    // the media room; "unix:PATH": the media server's own socket, for the service's own streams.
    std::string address;
    // The class's room (a "room" grant) or the media server's room number (a "unix:" one).
    uint64_t room = 0;
    std::string token; // a "unix:" grant's admission to that room; secret, never logged
    std::vector<std::string> iceServers;
    std::shared_ptr<IMediaSignalChannel> channel;
};

enum class MediaState { Connecting, Live, Failed };

// The library's log: a level (LogLevel) and a text.
using MediaLog = std::function<void(int level, const std::string& text)>;

// A microphone sent to the media room, or a member's sound played on a speaker. It sets
// itself up on threads of the engine after it is made; destroying it ends it.
class IAudioStream {
public:
    virtual ~IAudioStream() = default;
    virtual MediaState state() const = 0;
    // Why it failed, when it did.
    virtual std::string failure() const = 0;
    // 0..100, measured on the sound itself after the volume.
    virtual int level() const = 0;
    // 0..255; 255 leaves the sound as captured or received.
    virtual void setVolume(int volume) = 0;
    // Moves the running sound to another source or sink of the sound server without starting
    // the stream again; false when it cannot (to the server's default, once open): make it anew.
    virtual bool moveTo(const std::string& device) = 0;
};

// A member's picture sent (the camera or the shared screen) or received, VP8 on the wire.
class IVideoStream {
public:
    virtual ~IVideoStream() = default;
    virtual MediaState state() const = 0;
    virtual std::string failure() const = 0;
    // Sends one picture: I420 with its planes packed, even width and height. False while the
    // stream cannot take it (not yet joined, lost).
    virtual bool pushPicture(int width, int height, const uint8_t* i420, size_t size) = 0;
};

// Told on a thread of the engine with each decoded picture: I420, planes packed.
using PictureSink = std::function<void(int width, int height, const uint8_t* i420, size_t size)>;

// A picture lent by the engine rather than copied: I420 planes with their strides (rows may be
// padded), readable on any thread while `hold` lives (the buffer it was made in, mapped).
struct SharedPicture {
    int width = 0;
    int height = 0;
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    std::shared_ptr<const void> hold;
};
using SharedPictureSink = std::function<void(const SharedPicture& picture)>;

// The media room's feed of a member's picture (0 the camera, 1 the shared screen); its sound is
// the feed of its uid.
inline uint64_t pictureFeed(uint32_t uid, unsigned char picture) { return ((uint64_t(picture) + 1) << 32) | uid; }

// The camera's small layer (kThumbnailPicture) as sent (sentpicture.h).
constexpr int kThumbnailWidth = sentPicture(kThumbnailPicture).maxWidth;
constexpr int kThumbnailHeight = sentPicture(kThumbnailPicture).maxHeight;
constexpr int kThumbnailFrameRate = sentPicture(kThumbnailPicture).frameRate;

// A camera's pictures, lent to its SharedPictureSink on a thread of the
// engine until it is destroyed; the destructor waits until no picture is being handed over.
class ICameraCapture {
public:
    virtual ~ICameraCapture() = default;
    // The size of the pictures from now on (even width and height).
    virtual void setSize(int width, int height) = 0;
};

// What a capture opens: a camera the device watch listed, by its name, or (for a stand-in) a
// GStreamer source bin described in gst-launch syntax.
struct CameraSource {
    std::string device;
    std::string description;
};

// Told once, on a thread of the engine, when a capture stops by itself (the camera failed,
// vanished or ended); no picture follows.
using CameraStopped = std::function<void(const std::string& why)>;

// The face-beautifying filters over packed I420 pictures, on the graphics card.
class IPictureBeautifier {
public:
    virtual ~IPictureBeautifier() = default;
    // Runs one picture through the filters in place; false leaves it as it was.
    virtual bool apply(int width, int height, uint8_t* i420) = 0;
};

// Where a replay's clock stands: the position, whether it runs, and how many times it jumped (a
// seek) since the start.
struct ReplayClock {
    uint32_t positionMs = 0;
    bool running = false;
    uint64_t jumps = 0;
};

// Told on a thread of the engine with each picture of a replay: member uid's picture (0 the
// camera, 1 the shared screen), I420 with planes packed.
using ReplayPictureSink
    = std::function<void(uint32_t uid, unsigned char picture, int width, int height, const uint8_t* i420, size_t size)>;

// A record's sound and pictures played along a replay's clock; destroying it ends it, and the
// destructor waits until no picture is being handed over.
class IReplayMediaPlayback {
public:
    virtual ~IReplayMediaPlayback() = default;
};

// How an engine's streams run: their time limits (a stream past one starts again after a pause
// that doubles from retryFirstMs up to retryLastMs) and the microphone's sound processing.
// Tests shorten the limits.
struct MediaSettings {
    // Connecting, from the start of an attempt (a player's from when the member sends).
    int connectMs = 20000;
    // Nothing received on a live played stream (pictures, sound packets); for sound, also nothing
    // from a live microphone's source.
    int pictureStallMs = 4000;
    int soundStallMs = 4000;
    int retryFirstMs = 1000;
    int retryLastMs = 30000;
    // The microphone's echo canceller (against the sound this process plays), noise
    // suppression and gain control.
    bool echoCancel = true;
    bool noiseSuppression = true;
    bool gainControl = true;
};

class IMediaEngine {
public:
    virtual ~IMediaEngine() = default;
    // For the streams made from now on.
    virtual void setSettings(const MediaSettings& settings) = 0;
    virtual MediaSettings settings() const = 0;
    // Sends the sound server's source (empty: its default) as member uid's sound (Opus, 48 kHz).
    virtual std::unique_ptr<IAudioStream> publishAudio(
        const MediaGrant& grant, uint32_t uid, const std::string& source, MediaLog log)
        = 0;
    // Plays member feed's sound on the sound server's sink (empty: its default), waiting for it
    // to be sent.
    virtual std::unique_ptr<IAudioStream> playAudio(
        const MediaGrant& grant, uint32_t feed, const std::string& sink, MediaLog log)
        = 0;
    // Sends the pictures pushed into it as the feed (pictureFeed), at most frameRate a second,
    // coded as its picture's row of kSentPictures says.
    virtual std::unique_ptr<IVideoStream> publishVideo(
        const MediaGrant& grant, uint64_t feed, int frameRate, MediaLog log)
        = 0;
    // Hands the feed's decoded pictures to `sink`, waiting for it to be sent.
    virtual std::unique_ptr<IVideoStream> playVideo(
        const MediaGrant& grant, uint64_t feed, PictureSink sink, MediaLog log)
        = 0;
    // The same, each decoded picture lent to `sink` as it came out of the decoder.
    virtual std::unique_ptr<IVideoStream> playSharedVideo(
        const MediaGrant& grant, uint64_t feed, SharedPictureSink sink, MediaLog log)
        = 0;
    // Lists the devices of `kinds` there are now into `now` and reports their changes to
    // `sink` until the watch is destroyed. Null, with the reason, when none can be made.
    virtual std::unique_ptr<IDeviceWatch> watchDevices(
        const std::vector<DeviceKind>& kinds, IDeviceWatchSink* sink, std::vector<MediaDevice>* now, std::string* error)
        = 0;
    // Opens a camera: pictures of width x height, at most frameRate a second, to `sink` until
    // the capture is destroyed or `stopped` is told. Null, with the reason, when it does not open.
    virtual std::unique_ptr<ICameraCapture> captureCamera(const CameraSource& source, int width, int height,
        int frameRate, SharedPictureSink sink, CameraStopped stopped, std::string* error)
        = 0;
    // The beautifying filters for pictures of about width x height; null, with the reason, when
    // no OpenGL context opens. One may be open in a process at a time.
    virtual std::unique_ptr<IPictureBeautifier> beautifier(int width, int height, std::string* error) = 0;
    // Plays a record's sound on the sound server's sink (empty: its default) and hands its
    // pictures to `pictures`, following `clock`, which a thread of the playback asks often. A
    // jump starts again from its position, showing the picture there. The sound plays only at
    // speed 1. `unreadable` is told, on a thread of the engine, when a stream does not decode.
    virtual std::unique_ptr<IReplayMediaPlayback> playReplayMedia(std::shared_ptr<const ReplayMedia> media,
        const std::string& sink, double speed, std::function<ReplayClock()> clock, ReplayPictureSink pictures,
        std::function<void(const std::string& why)> unreadable, MediaLog log)
        = 0;
};

// The process's engine, the module loaded on the first call (beside the program, else where
// the build put it); null, with the reason, when it cannot be loaded. Never unloaded.
IMediaEngine* mediaEngine(std::string* error = nullptr);
// The engine when it is loaded already, else null; never loads it (which may take seconds in
// a fresh home, while GStreamer builds its registry).
IMediaEngine* loadedMediaEngine();

} // namespace OrvixSdk

// The module's one entry: its engine, made on the first call.
extern "C" OrvixSdk::IMediaEngine* orvix_media_engine();
