#pragma once

// The room object. Calls come from the client's thread; room events are
// replayed on the library's event thread, video on its video thread. Its media
// (the grant, the streams, the camera and the shared screen) is a RoomMedia
// (roommedia.h); the room object keeps the room, the devices and the filters.

#include "sdk/orvix/eventthread.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/pulsedevices.h"
#include "sdk/orvix/replayplayer.h"
#include "sdk/orvix/roommedia.h"
#include "sdk/orvix/roomtransport.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace OrvixSdk {

enum class DeviceFailure { OpenMic, OpenSpeaker, Recording, Playing };

class ZoneFrame : public IZoneFrame, private IRoomSink, private IDeviceWatchSink, private RoomMedia::Room {
public:
    using TransportFactory = std::function<std::unique_ptr<IRoomTransport>()>;

    // Without a factory the room object uses the process's default, which
    // connects to a room service over the network unless replaced.
    explicit ZoneFrame(TransportFactory factory = TransportFactory());

    // The one seam where tests put the in-process room service in place of
    // the network; an empty factory restores the network.
    static void setDefaultTransportFactory(TransportFactory factory);
    ~ZoneFrame() override;

    // The process's room object while one exists (create_zone_frame), else null.
    static ZoneFrame* current();

    int SetDataDir(const std::string& dir) override;
    int Init(IWBZoneEvent* event, LogCallback log, IEndpointDevEventCB* dev_event, int flags) override;
    void Uninit() override;

    int GetMicCount() override;
    int GetSpeakerCount() override;
    int GetCameraCount() override;
    int GetMicName(int index, char name[DEVICE_NAME_SIZE]) override;
    int GetSpeakerName(int index, char name[DEVICE_NAME_SIZE]) override;
    int GetCameraName(int index, char name[DEVICE_NAME_SIZE]) override;
    int SelectMic(const char* utf8_name, int length) override;
    int SelectSpeaker(const char* utf8_name, int length) override;
    int SelectCamera(const char* utf8_name, int length) override;
    int GetMicLevel() override;
    int GetUserAudioLevel(unsigned int uid) override;
    int GetSpeakerLevel() override;
    int GetMicVolume() override;
    int GetSpeakerVolume() override;
    int SetMicVolume(int volume) override;
    int SetSpeakerVolume(int volume) override;
    int StartMicTest(int mode) override;
    int StopMicTest() override;
    int StartSpeakerTest(const char* utf8_wav_path) override;
    int StopSpeakerTest() override;
    int StartCameraTest() override;
    int StopCameraTest() override;

    int EnterRoom(const RoomParam& param) override;
    IReplayPlayer* OpenReplay(const RoomParam& param) override;
    int LeaveRoom() override;
    int GetRoomId() override;
    std::string GetCourseId() override;

    int GetLocalUserInfo(UserInfo* info) override;
    int GetUserMap(std::map<uint32_t, UserInfo>* users) override;
    int GetUserInfo(uint32_t uid, UserInfo* info) override;
    int GetUserIdList(std::list<uint32_t>* ids) override;
    int GetGroups(std::map<int, std::string>* groups) override;
    int GetStageSeatCount() override;

    int KVGet(uint32_t key, std::string* value) override;
    int KVGetAll(std::map<uint32_t, std::string>* entries) override;
    int KVSet(uint32_t key, const unsigned char* data, unsigned int length) override;
    int KVDelete(uint32_t key) override;

    int SendCtrlMsg(uint32_t dst_uid, unsigned short priv, const unsigned char* data, unsigned int length) override;
    int SendChatMsg(uint32_t dst_uid, unsigned short priv, const unsigned char* data, unsigned int length,
                    uint32_t sender_gid) override;
    int UserControl(int op, uint32_t uid, uint32_t mask) override;
    int SendGraphData(bool flag, const unsigned char* data, int length) override;
    int RequestAtomicIds(unsigned char type, unsigned int count) override;

    int OpenLocalMic() override;
    int CloseLocalMic() override;
    int PlayRemoteAudio(uint32_t uid) override;
    int StopRemoteAudio(uint32_t uid) override;

    int PreOpenCamera() override;
    int SetLocalVideoSize(const Rect& rect) override;
    int StartCameraCapture(const Rect& rect) override;
    int StopCameraCapture() override;
    int StartScreenCapture(const Rect& rect) override;
    int StopScreenCapture() override;
    int StartVchRecord(unsigned char pic_id) override;
    int StopVchRecord(unsigned char pic_id) override;
    int StartPlayVideo(uint32_t uid, unsigned char pic_id) override;
    int StopPlayVideo(uint32_t uid, unsigned char pic_id) override;
    int ResetVchPlay() override;
    int ResetVchCapture() override;

    int AddLocalVideoFilter(ILocalVideoFilter* filter) override;
    int RemoveLocalVideoFilter(ILocalVideoFilter* filter) override;
    int AddRemoteVideoFilter(IRemoteVideoFilter* filter) override;
    int RemoveRemoteVideoFilter(IRemoteVideoFilter* filter) override;

    int SetBeautyEnabled(bool enabled) override;
    int SetFaceMirror(bool mirrored) override;

    // The device layer: the machine's microphones, speakers and cameras come
    // from the media engine's device monitor (sound devices on the first call
    // that needs them, cameras likewise), with their changes; more may be
    // announced here. Each change of a sound device is reported to the
    // device-event interface on the event thread.
    void addDevice(DeviceKind kind, const std::string& name);
    void removeDevice(DeviceKind kind, const std::string& name);
    void setDefaultDevice(DeviceKind kind, const std::string& name);
    void setDeviceState(const std::string& name, unsigned int state);
    void reportDeviceFailure(DeviceFailure failure);
    void setAudioLevel(uint32_t uid, int level); // uid 0: the local microphone

    // The generated camera, listed only with VX_TEST_CAMERA=1 in the environment (or when
    // the test driver adds it): its name tells a user it is a test picture.
    static constexpr const char* kTestCameraName = "Test picture (generated)";

    // The camera, while the class captures it or the camera test runs: a camera
    // the device monitor found is captured through the media engine; for the
    // test camera (and for cameras only announced, or none at all) the library
    // makes a moving picture in the member's own colour. Either way the pictures
    // come at the local video size (the capture size until one is set, else
    // and at most 640x360), about 15 a second, beautified when that is on, to
    // the local filters (mirrored when that is on) and, while the room
    // publishes the member's camera, unmirrored to the members playing it.
    // The generated picture's top strip counts the pictures: kCounterBits
    // squares of kCounterBlock pixels, the lowest bit leftmost, light for 1
    // and dark for 0 (on pictures at least kCounterBits squares wide).
    static constexpr int kCameraIntervalMs = RoomMedia::kCameraIntervalMs;
    static constexpr int kCounterBits = RoomMedia::kCounterBits;
    static constexpr int kCounterBlock = RoomMedia::kCounterBlock;
    // The member's colour in that picture (Y, U, V).
    static void cameraColour(uint32_t uid, int* y, int* u, int* v);
    // Pictures made since capture last started.
    uint64_t generatedCameraFrames() const;
    // Stands a GStreamer source (gst-launch syntax) in for a listed camera: the factory is
    // asked with the camera's name when its capture starts, and an empty answer leaves the
    // camera as it is. Process-wide; an empty factory ends it.
    using CameraSourceFactory = RoomMedia::CameraSourceFactory;
    static void setCameraSourceFactory(CameraSourceFactory factory);
    // True while the camera's pictures are made (the class captures it or the test runs).
    bool isCameraRunning() const;
    bool isCameraPublished() const;

    // The shared screen: while capturing, the rectangle is grabbed from the X
    // display about 10 times a second on a thread of its own and, while the
    // room publishes picture 1, sent as I420 (shrunk to at most 1280x720).
    static constexpr int kScreenIntervalMs = RoomMedia::kScreenIntervalMs;
    // Pictures grabbed since capture last started.
    uint64_t capturedScreenFrames() const;
    bool isScreenPublished() const;

    // Pictures handed to the filters on the video thread (copied first: the caller's frame
    // lives only during the call; the library's own pictures are lent, never copied).
    bool deliverLocalVideo(unsigned char stream, const VideoFrame& frame);
    // whilePlayed: dropped when, by its turn on the video thread, the picture is no longer played
    // (StopPlayVideo returned since it came).
    bool deliverRemoteVideo(uint32_t uid, unsigned char stream, const VideoFrame& frame, bool whilePlayed = false);

    // Runs a call of either event interface on the event thread, in order
    // with the room's own events; false when the room object does not run.
    bool postRoomEventCall(std::function<void(IWBZoneEvent*)> call);
    bool postDeviceEventCall(std::function<void(IEndpointDevEventCB*)> call);

    // Waits until the event and video threads ran everything queued so far.
    bool waitIdle(int timeoutMs);

    // The replay player OpenReplay made, until LeaveRoom, Uninit or the next OpenReplay;
    // while it plays, the room questions are answered from it. LeaveRoom stops it but keeps
    // the object until the next OpenReplay or Uninit, so a pointer the client still holds
    // only gets state errors.
    std::shared_ptr<ReplayPlayer> replayPlayer() const;

    // State of the local media, for inspection.
    bool isInitialised() const;
    bool isLocalMicOpen() const;
    bool isCameraCapturing() const;
    bool isScreenCapturing() const;
    Rect localVideoSize() const;
    Rect cameraCaptureSize() const;
    int preOpenCameraCount() const;
    bool isBeautyEnabled() const;
    bool isFaceMirrored() const;
    std::string selectedDevice(DeviceKind kind) const;
    bool isMicTesting() const;
    bool isSpeakerTesting() const;
    std::string dataDir() const;
    std::set<uint32_t> playingAudio() const;
    std::set<std::pair<uint32_t, unsigned char>> playingVideo() const;
    // The state of the stream that plays member uid's picture; false while there is none.
    bool playedVideoState(uint32_t uid, unsigned char picture, MediaState* state);

private:
    void deliver(const RoomEvent& event) override;
    void dispatch(const RoomEvent& event);
    void log(int level, const std::string& text) const;
    bool postDeviceEvent(std::function<void(IEndpointDevEventCB*)> call);
    IRoomTransport* transport() const;
    std::vector<std::string>* devicesLocked(DeviceKind kind);
    const std::vector<std::string>* devicesLocked(DeviceKind kind) const;
    int deviceName(DeviceKind kind, int index, char* name) const;
    // The sinks and sources of a PulseAudio server that answers, as speakers and microphones.
    void addPulseDevices();
    // Listed on first need rather than by Init: the sound library is loaded then, and a
    // server may take its time. Every call that reads or changes the microphones or speakers
    // lists them first (never under m_mutex), so it sees them as if Init had listed them.
    void awaitPulseScan();
    // The cameras, listed on the first call about cameras after Init.
    void awaitCameraScan();
    // From the device monitor's thread.
    void deviceAdded(const MediaDevice& device) override;
    void deviceRemoved(const MediaDevice& device) override;
    void defaultChanged(const MediaDevice& device) override;
    void eraseDevice(DeviceKind kind, const std::string& name);
    void applyDefault(DeviceKind kind, const std::string& name);
    std::unique_ptr<IDeviceWatch> watch(const std::vector<DeviceKind>& kinds, std::vector<MediaDevice>* now);
    // Lists it, and tells the device interface unless `report` is false (the cameras' first listing).
    void insertDevice(DeviceKind kind, const std::string& name, bool report = true);
    // The selected device, else the default, else the first; empty when none.
    std::string currentDeviceLocked(DeviceKind kind) const;
    void stopPulseTests();
    int selectDevice(DeviceKind kind, const char* utf8_name, int length);

    // What the media asks of the room object.
    void mediaLog(int level, const std::string& text) override;
    IRoomTransport* roomTransport() override;
    RoomMedia::SoundDevices soundDevices() override;
    std::string cameraToCapture(bool* monitored) override;
    bool camerasListed() override;
    bool anyCamera() override;
    bool deliverLocal(unsigned char picture, const SharedPicture& shared) override;
    bool deliverRemote(uint32_t uid, unsigned char picture, const SharedPicture& shared) override;
    // To the remote filters on the video thread; `whilePlayed` as deliverRemoteVideo says.
    bool postRemote(uint32_t uid, unsigned char picture, const SharedPicture& shared, bool whilePlayed);

    TransportFactory m_factory;
    std::unique_ptr<IRoomTransport> m_transport;
    EventThread m_events;
    EventThread m_video;

    std::atomic<bool> m_initialised{false};
    IWBZoneEvent* m_event = nullptr;
    IEndpointDevEventCB* m_devEvent = nullptr;
    std::atomic<LogCallback> m_log{nullptr};

    mutable std::mutex m_mutex; // devices, the device tests and the data folder
    std::string m_dataDir;
    std::vector<std::string> m_mics;
    std::vector<std::string> m_speakers;
    std::vector<std::string> m_cameras;
    std::map<DeviceKind, std::string> m_selected;
    std::map<DeviceKind, std::string> m_defaults;
    std::map<uint32_t, int> m_levels;
    int m_micVolume = 200;
    int m_speakerVolume = 200;
    bool m_micTest = false;
    bool m_speakerTest = false;
    int m_preOpenCameraCount = 0;

    std::set<std::string> m_pulseSinks;
    std::set<std::string> m_pulseSources;
    std::mutex m_scanMutex; // the listing, once after each Init
    bool m_pulseScanDue = false;
    std::unique_ptr<IDeviceWatch> m_soundWatch;
    std::mutex m_cameraScanMutex;
    bool m_cameraScanDue = false;
    std::atomic<bool> m_camerasListed{false}; // the listing after Init is through
    std::unique_ptr<IDeviceWatch> m_cameraWatch;
    std::mutex m_pulseMutex; // the player and the meter
    PulsePlayer m_pulsePlayer;
    PulseMeter m_pulseMeter;
    std::set<std::string> m_monitorCameras; // cameras the device monitor found (under m_mutex)

    mutable std::mutex m_replayMutex; // the replay player
    std::shared_ptr<ReplayPlayer> m_replay;
    std::shared_ptr<ReplayPlayer> m_stoppedReplay; // stopped by LeaveRoom, freed later
    // Stops the replay player, if any; `release` frees it at once, else it is kept stopped.
    void closeReplay(bool release);

    std::recursive_mutex m_filterMutex; // held while a filter runs
    std::vector<ILocalVideoFilter*> m_localFilters;
    std::vector<IRemoteVideoFilter*> m_remoteFilters;

    // Last, so that it ends first: its threads call into the rest. The order of locks: the
    // media's sync, then m_mutex, then the media's own.
    RoomMedia m_media{this};
};

} // namespace OrvixSdk
