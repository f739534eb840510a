#pragma once

// The room object's media: the media grant the room hands over, the sound and picture streams
// through the media server that follow what the member asks, and the camera and the shared
// screen as picture sources with what is sent of them. The room object (zoneframe.h) keeps the
// room, the devices and the video filters; what the media needs of it comes through
// RoomMedia::Room.

#include "sdk/orvix/eventthread.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/roomevent.h"
#include "sdk/orvix/roomtransport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace OrvixSdk {

class ScreenGrabber;
struct YuvApi;

// A packed I420 picture of even size lent as a shared one; empty when `packed` is too short.
SharedPicture sharePacked(std::shared_ptr<const std::string> packed, int width, int height);

class RoomMedia {
public:
    // The devices a sound stream opens: the sound server's source and sink (empty: its
    // default), with the volumes set for them.
    struct SoundDevices {
        std::string source;
        std::string sink;
        int micVolume = 0;
        int speakerVolume = 0;
    };

    // What the media asks of the room object that holds it, from any of the media's threads.
    // Never called with a lock of the media held, save deliverLocal/deliverRemote.
    class Room {
    public:
        virtual ~Room() = default;
        virtual void mediaLog(int level, const std::string& text) = 0;
        // The room connection; null outside Init and Uninit.
        virtual IRoomTransport* roomTransport() = 0;
        virtual SoundDevices soundDevices() = 0;
        // The camera to capture (the chosen one, else the default, else the first), after the
        // cameras' first listing; empty when none is listed. `monitored`: the device monitor
        // found it, so the engine can open it.
        virtual std::string cameraToCapture(bool* monitored) = 0;
        // Whether the cameras' first listing is through; never waits for it.
        virtual bool camerasListed() = 0;
        virtual bool anyCamera() = 0;
        // The pictures for the filters, lent: they are read while the filters run, never copied.
        virtual bool deliverLocal(unsigned char picture, const SharedPicture& shared) = 0;
        virtual bool deliverRemote(uint32_t uid, unsigned char picture, const SharedPicture& shared) = 0;
    };

    // As ZoneFrame documents them (the generated camera picture and its counter strip); the
    // intervals are the sent rates (sentpicture.h).
    static constexpr int kCameraIntervalMs = 1000 / sentPicture(PICTURE_CAMERA).frameRate;
    static constexpr int kCounterBits = 16;
    static constexpr int kCounterBlock = 16;
    static constexpr int kScreenIntervalMs = 1000 / sentPicture(PICTURE_SCREEN).frameRate;
    using CameraSourceFactory = std::function<std::string(const std::string& camera)>;
    static void setCameraSourceFactory(CameraSourceFactory factory);
    static void cameraColour(uint32_t uid, int* y, int* u, int* v);

    explicit RoomMedia(Room* room);
    ~RoomMedia();
    RoomMedia(const RoomMedia&) = delete;
    RoomMedia& operator=(const RoomMedia&) = delete;

    // Init starts the thread streams are made and ended on.
    void start();
    // Stops the camera and the screen; then the room is left (or the library ends) and end()
    // forgets what the room published and ends the streams and what was asked of them.
    void stopSources();
    // `uninit`: the library ends; the thread is stopped and nothing more is asked.
    void end(bool uninit);
    void entering(uint32_t uid);

    // The room's own events: the media grant (true when the event was one), and the start and
    // stop of what the room publishes.
    bool takeMediaGrant(const RoomEvent& event);
    void roomEvent(const RoomEvent& event);

    // What the member asks; each change syncs the streams.
    void setMicOpen(bool open);
    void setPlayingAudio(uint32_t uid, bool play);
    void setPlayingVideo(uint32_t uid, unsigned char picture, bool play);
    void stopPlayingVideo();
    void setLocalVideoSize(const Rect& rect);
    void setBeauty(bool on);
    void setMirror(bool on);
    // RESULT_OK when the camera's pictures start (a camera that then fails to open says so in
    // the log and undoes the capture and the test).
    int startCameraCapture(const Rect& rect, bool initialised);
    void stopCameraCapture();
    int startCameraTest();
    void stopCameraTest();
    int startScreenCapture(const Rect& rect);
    void stopScreenCapture();
    void resetCapture();

    // The devices changed: the streams move to the current ones.
    void syncMedia();
    // The camera list lost `name` (`none`: it was the last one).
    void cameraRemoved(const std::string& name, bool none);
    void cameraChosen(const std::string& name);

    void setMicVolume(int volume);
    void setSpeakerVolume(int volume);
    // The microphone stream's level; false without one.
    bool micLevel(int* level);
    // A played member's sound's level; false when it is not played.
    bool memberLevel(uint32_t uid, int* level);
    int loudestPlayed();

    bool isMicOpen() const;
    std::set<uint32_t> playingAudio() const;
    std::set<std::pair<uint32_t, unsigned char>> playingVideo() const;
    bool isPlayingVideo(uint32_t uid, unsigned char picture) const;
    bool playedVideoState(uint32_t uid, unsigned char picture, MediaState* state);
    bool isCameraCapturing() const;
    bool isScreenCapturing() const;
    bool isCameraTesting() const;
    Rect localVideoSize() const;
    Rect cameraCaptureSize() const;
    bool isBeautyEnabled() const;
    bool isFaceMirrored() const;
    bool isCameraRunning() const;
    bool isCameraPublished() const;
    bool isScreenPublished() const;
    uint64_t generatedCameraFrames() const;
    uint64_t capturedScreenFrames() const;

private:
    void log(int level, const std::string& text) const;
    // Starts the camera's pictures, unless they run already: its thread opens the current camera
    // (the first time that loads GStreamer and lists the devices, and a camera takes a while to
    // start), away from the caller. Refused at once only when the cameras listed are none.
    int startCameraSource();
    // On the source's thread: false, with what is asked of the camera undone, when it does not open.
    bool openCamera(std::unique_ptr<ICameraCapture>* capture);
    void stopCameraSource();
    void runCameraSource(std::unique_ptr<ICameraCapture> capture);
    // One picture through beautifying to the local filters and the room.
    void handCameraPicture(
        SharedPicture picture, std::unique_ptr<IPictureBeautifier>* beautifier, bool* beautyTried);
    // The camera stopped by itself (it failed or is gone): no capture, no test, no stream.
    void cameraStopped(const std::string& why);
    void stopScreenSource();
    void runScreenSource(const std::shared_ptr<ScreenGrabber>& grabber);
    void dropMedia();
    // The camera's picture cut down for its small layer, at most a few a second.
    void sendThumbnail(const YuvApi* yuv, const SharedPicture& picture);
    // A published picture goes through the media server with a grant; a room connection carries
    // none (only the in-process room takes them), so without one it waits for the grant.
    void sendPicture(IRoomTransport* t, unsigned char picture, int width, int height, const std::string& packed);
    // Ends them all at once, each on a thread of its own: ending one waits for the media server,
    // and one after another they would add up.
    using EndingStreams = std::vector<std::shared_ptr<void>>;
    void endLater(EndingStreams streams);

    Room* const m_room;

    // What the member asks of the media.
    mutable std::mutex m_mutex;
    bool m_localMicOpen = false;
    bool m_cameraCapturing = false;
    bool m_cameraTest = false;
    bool m_screenCapturing = false;
    bool m_beauty = false;
    bool m_mirror = false;
    Rect m_localVideoSize;
    Rect m_captureSize;
    std::set<uint32_t> m_playingAudio;
    std::set<std::pair<uint32_t, unsigned char>> m_playingVideo;
    // Members the room said left or were kicked: nothing of theirs is played until they enter again.
    std::set<uint32_t> m_gone;
    // Members who left since streams were last matched to what is wanted: their streams end
    // even when they are back by then (those streams followed the feeds they had before).
    std::set<uint32_t> m_leftUnsynced;

    std::mutex m_cameraControl; // starts and stops of the source, whole
    mutable std::mutex m_cameraMutex; // the source thread's start and stop, and what its capture hands it
    std::condition_variable m_cameraWake;
    bool m_cameraStop = false;
    std::thread m_cameraThread;
    std::atomic<bool> m_cameraEnded{false}; // the source thread returned by itself
    std::string m_cameraDevice; // the camera the source runs, empty while it is picked
    SharedPicture m_captured; // the latest captured picture not yet taken
    bool m_capturedReady = false;
    std::string m_captureStopped; // why the capture stopped by itself
    std::atomic<bool> m_beautyComplained{false};
    std::atomic<uint64_t> m_cameraFrames{0};
    std::atomic<bool> m_cameraPublished{false};

    std::mutex m_screenMutex; // the capture thread's start and stop
    std::condition_variable m_screenWake;
    bool m_screenStop = false;
    std::thread m_screenThread;
    std::atomic<uint64_t> m_screenFrames{0};
    std::atomic<bool> m_screenPublished{false};

    // The order of locks: m_syncMutex, the room's own, m_mutex, m_mediaMutex.
    std::mutex m_syncMutex; // a whole syncMedia
    std::mutex m_mediaMutex;
    bool m_haveGrant = false;
    bool m_noGrantTold = false; // logged once per room entry
    MediaGrant m_grant;
    uint32_t m_localUid = 0;
    std::unique_ptr<IAudioStream> m_micStream;
    std::map<uint32_t, std::unique_ptr<IAudioStream>> m_audioStreams;
    // The sound server's source and sink the streams were opened on (empty: its default); a
    // stream on another than the current one is opened again.
    std::string m_micSource;
    std::string m_playSink;
    bool m_micEnding = false; // the microphone's last stream is still ending
    // Pictures: this member's published ones by picture, the members' played ones.
    std::map<unsigned char, std::unique_ptr<IVideoStream>> m_videoOut;
    std::map<std::pair<uint32_t, unsigned char>, std::unique_ptr<IVideoStream>> m_videoIn;
    // The latest picture given while its stream is not made yet (the engine still loading):
    // handed to the stream when it is, which keeps it until it can send.
    struct PendingPicture {
        int width = 0;
        int height = 0;
        std::string packed;
    };
    std::map<unsigned char, PendingPicture> m_pendingPictures;
    // When the camera's small layer last got a picture (steady clock).
    std::chrono::steady_clock::time_point m_lastThumbnail;
    // Ending a stream waits for its threads and the media server: done here, never on the
    // caller's thread.
    EventThread m_mediaEnd;
};

} // namespace OrvixSdk
