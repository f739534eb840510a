#pragma once

// The room library: one room object per process (IZoneFrame), the event
// interfaces the client implements, and the supervision peeker.
// Plain C++17; every callback runs on a thread of the library.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace OrvixSdk {

// ---------------------------------------------------------------------------
// Constants

// Single bits of UserInfo::state_bits.
enum UserStateFlag : uint32_t {
    USER_STATE_MIC = 1,
    USER_STATE_STAGE = 2,
    USER_STATE_CHAT = 4,
    USER_STATE_KICK = 8,
    USER_STATE_AUTH = 16,
    USER_STATE_BIG_HEAD = 32,
    USER_STATE_PEN = 64,
    USER_STATE_GROUP_STAGE = 128,
};

// UserInfo::identity.
enum UserIdentity : uint32_t {
    IDENTITY_OBSERVER = 3,
    IDENTITY_STUDENT = 6,
    IDENTITY_TEACHER = 9,
    IDENTITY_ASSISTANT = 12,
};

// Operation codes of IZoneFrame::UserControl.
enum UserControlOp : int {
    USER_CONTROL_SET_STATE = 3,   // set the mask's bits of one member
    USER_CONTROL_CLEAR_STATE = 4, // clear the mask's bits of one member
    USER_CONTROL_SET_ROOM = 5,    // member id 0: set room flags
    USER_CONTROL_CLEAR_ROOM = 6,  // member id 0: clear room flags
};

// Room flags of UserControl ops 5 and 6.
enum RoomFlag : uint32_t {
    ROOM_FLAG_CHAT_ALLOWED = 1,
    ROOM_FLAG_ALL_MIC_OPEN = 2,
    ROOM_FLAG_ANSWER_SHEET = 4,
};

// Bits of the room mode in connect and room-state notices.
enum RoomModeBit : uint32_t {
    ROOM_MODE_CHAT_PROHIBITED = 0x100,
    ROOM_MODE_ALL_MIC_OPEN = 0x200,
    ROOM_MODE_ANSWER_SHEET = 0x400,
};

// Room state reported beside the room mode.
enum RoomState : uint32_t {
    ROOM_STATE_IDLE = 0,
    ROOM_STATE_LIVE = 1,
};

enum KVOperation : int {
    KV_OPERATION_SET = 1,
    KV_OPERATION_DELETE = 2,
};

enum SyncStatus : int {
    SYNC_STATUS_ENTRY = 1,
    SYNC_STATUS_COMPLETE = 2,
};

// Kinds of RequestAtomicIds.
enum AtomicIdType : unsigned char {
    ATOMIC_ID_OBJECT_BLOCK = 0, // a block of board object ids, granted within 1..65535
    ATOMIC_ID_SINGLE = 1,       // single ordered values (stacking order)
};

// Results. 0 is success; the others are the room's result codes.
enum ResultCode : int {
    RESULT_OK = 0,
    RESULT_CONNECT_TIMEOUT = 100,
    RESULT_CONNECT_INVALID = 101,
    RESULT_CONNECT_NET_ERROR = 102,
    RESULT_CONNECT_VERSION_TOO_LOW = 103,
    RESULT_CONNECT_VERSION_TOO_HIGH = 104,
    RESULT_USER_INACTIVE = 105,
    RESULT_WRONG_CONNECT = 106,
    RESULT_ROOM_NOT_EXIST = 107,
    RESULT_ROOM_STATE_ERROR = 109,
    RESULT_REPEAT_CONNECT = 110,
    RESULT_UP_MIC_LIMITED = 111,
    RESULT_UP_MIC_LOCKED = 112,
    RESULT_UP_MIC_FULL = 113,
    RESULT_REPEAT_UP_MIC = 114,
    RESULT_OPEN_MIC_LIMITED = 115,
    RESULT_OPEN_MIC_LOCKED = 116,
    RESULT_NO_AUTHOR_OPEN_MIC = 117,
    RESULT_REPEAT_OPEN_MIC = 118,
    RESULT_OPEN_MIC_STATE_ERROR = 120,
    RESULT_TEXT_CHAT_LIMITED = 121,
    RESULT_TEXT_CHAT_LOCKED = 122,
    RESULT_OPEN_MIC_FULL = 126,
    RESULT_REQUEST_DENIED = 900,
    RESULT_INVALID_PARAM = 901,
    RESULT_FORBIDDEN_REQUEST = 902,
    RESULT_UNKNOWN_ERROR = 1000,
};

// Levels of the log callback.
enum LogLevel : int {
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
};

// Picture ids of the video channel.
enum PictureId : unsigned char {
    PICTURE_CAMERA = 0,
    PICTURE_SCREEN = 1,
};

// Replay player states.
enum ReplayState : int {
    REPLAY_STATE_IDLE = 0,
    REPLAY_STATE_READING = 1,
    REPLAY_STATE_PLAYING = 2,
    REPLAY_STATE_SEEKING = 3,
    REPLAY_STATE_PAUSED = 4,
    REPLAY_STATE_FINISHED = 5,
};

// Size of the buffers GetMicName, GetSpeakerName and GetCameraName fill.
constexpr int DEVICE_NAME_SIZE = 128;

// Largest payloads the room carries.
constexpr unsigned int MAX_MESSAGE_LENGTH = 65535;  // control and chat messages
constexpr unsigned int MAX_KV_VALUE_LENGTH = 65536; // one key-value entry
constexpr int MAX_GRAPH_DATA_LENGTH = 1024;         // one ink record

// ---------------------------------------------------------------------------
// Records

// One room member.
struct UserInfo {
    unsigned int uid = 0;
    unsigned int state_bits = 0;  // UserStateFlag bits
    unsigned int identity = 0;    // UserIdentity
    std::string nick_name;        // UTF-8
    unsigned int group_id = 0;    // 0: no group
    std::string group_name;       // UTF-8
};

// One I420 picture. A frame the library lends points at the library's planes
// and is valid during the callback only; a copy owns copies of the planes
// (Y: height x y stride, U and V: (height + 1) / 2 x their strides).
struct VideoFrame {
    const unsigned char* y_plane = nullptr;
    const unsigned char* u_plane = nullptr;
    const unsigned char* v_plane = nullptr;
    int width = 0;
    int height = 0;
    int y_stride = 0;
    int u_stride = 0;
    int v_stride = 0;

    VideoFrame() = default;
    VideoFrame(const VideoFrame& other);
    VideoFrame& operator=(const VideoFrame& other);
    VideoFrame(VideoFrame&& other) noexcept;
    VideoFrame& operator=(VideoFrame&& other) noexcept;
    ~VideoFrame() = default;

    // True when this frame holds its own copies of the planes.
    bool ownsPlanes() const { return !m_storage.empty(); }

private:
    void copyFrom(const VideoFrame& other);
    std::vector<unsigned char> m_storage;
};

// A rectangle in pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The room entry record.
struct RoomParam {
    unsigned int uid = 0;
    unsigned int room_id = 0;
    std::string course_id;         // UTF-8
    std::string course_name;       // UTF-8
    std::string connection_string; // secret: never logged
    std::string nick_name;         // UTF-8
    bool live = true;
    bool replay = false;
    std::string replay_file;       // local 8-bit encoding
    int group_id = 0;
    std::string group_name;        // UTF-8
};

// The library's log callback: a level (LogLevel) and a NUL-terminated text.
typedef void (*LogCallback)(int level, const char* text);

// ---------------------------------------------------------------------------
// Interfaces the client implements

// Room events, called on the library's event thread, in this order of slots.
class IWBZoneEvent {
public:
    virtual ~IWBZoneEvent() = default;
    virtual void on_connect_notify(unsigned int result, unsigned char identity, unsigned int state_bits,
                                   unsigned int room_mode, unsigned char room_state) = 0;
    virtual void on_disconnect_notify() = 0;
    virtual void on_reconnect_notify(uint64_t notify_code) = 0;
    virtual void on_add_user(const UserInfo& user_info) = 0;
    virtual void on_del_user(const UserInfo& user_info) = 0;
    virtual void on_open_local_mic_notify() = 0;
    virtual void on_close_local_mic_notify() = 0;
    virtual void on_open_remote_mic_notify(unsigned int uid) = 0;
    virtual void on_close_remote_mic_notify(unsigned int uid) = 0;
    virtual void on_mic_queue_notify(const unsigned int* ids, int count) = 0;
    virtual void on_ctrl_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                                 const unsigned char* txt, unsigned short txt_len) = 0;
    virtual void on_chat_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                                 const unsigned char* data, unsigned short length, unsigned int sender_gid) = 0;
    virtual void on_blob_data(unsigned int sender_id, unsigned int receiver_id, unsigned short token,
                              unsigned char* data, int length) = 0;
    virtual void on_blob_data_progress(int type, unsigned int id, unsigned short token, int progress,
                                       int estimate_len) = 0;
    virtual void on_room_state_notify(unsigned int room_id, unsigned short room_mode, unsigned short room_state) = 0;
    virtual void on_ignored_notify(unsigned int first, unsigned int second) = 0;
    virtual void on_user_mic_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_stage_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_chat_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_kick_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_auth_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_head_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_pen_state_change(unsigned int uid, bool set) = 0;
    virtual void on_user_group_state_changed(unsigned int uid, bool set) = 0;
    virtual void on_kickout_notify(unsigned int uid) = 0;
    virtual void on_error(unsigned int code) = 0;
    virtual void on_lock_notify() = 0;
    virtual void on_graph_data(unsigned int uid, const unsigned char* data, int length) = 0;
    virtual void on_graph_sync_data(int status, int key, const unsigned char* data, int length) = 0;
    virtual void on_publish_notify(unsigned char key, const unsigned char* data, int size) = 0;
    virtual void on_state_info(const char* info) = 0;
    virtual void on_vch_connect_notify(int res) = 0;
    virtual void on_vch_error_notify(int res) = 0;
    virtual void on_vch_disconnect_notify() = 0;
    virtual void on_vch_start_record(unsigned char pic_id, int res) = 0;
    virtual void on_vch_stop_record(unsigned char pic_id) = 0;
    virtual void on_vch_start_play(unsigned char pic_id, unsigned int uid) = 0;
    virtual void on_vch_stop_play(unsigned char pic_id, unsigned int uid) = 0;
    virtual void on_vch_state(unsigned int recv_bandwidth, unsigned int send_bandwidth) = 0;
    virtual void on_vch_adjust(unsigned char pic_id, unsigned int rate, int flag) = 0;
    virtual void on_kv_op_notify(KVOperation operation, unsigned int key, unsigned char* data, int length) = 0;
    virtual void on_kv_sync_notify(SyncStatus status, unsigned int key, unsigned char* data, int length) = 0;
    virtual void on_class_over() = 0;
    virtual void on_rep_read_notify(unsigned int replay_times, int64_t replay_start_ts) = 0;
    virtual void on_rep_reading(unsigned int process) = 0;
    virtual void on_rep_playing(unsigned int curr_time) = 0;
    virtual void on_rep_seeking(unsigned int process) = 0;
    virtual void on_rep_seek_notify(unsigned int result) = 0;
    virtual void on_rep_finished_notify() = 0;
    // Told once per replay when the record's sound and pictures cannot be read (the events play on).
    virtual void on_rep_media_unreadable_notify() {}
    virtual void on_atomic_id_notify(unsigned char type, unsigned int intbase, unsigned int limit) = 0;
    // A chat of this member that the room never took: told just before on_disconnect_notify
    // when the lost link could not be taken up again (the chat went nowhere).
    virtual void on_chat_unsent(unsigned int reciver_id, unsigned char pri, const unsigned char* data,
                                unsigned short length, unsigned int sender_gid)
    {
        (void)reciver_id, (void)pri, (void)data, (void)length, (void)sender_gid;
    }
    // An ink record of this member that the room refused (for one, the pen was taken while the
    // link was down): nobody else has it.
    virtual void on_graph_refused(const unsigned char* data, int length) { (void)data, (void)length; }
};

// Local audio-device events, called on the library's event thread. Names are UTF-8.
class IEndpointDevEventCB {
public:
    virtual ~IEndpointDevEventCB() = default;
    virtual void on_dev_state_changed(const char* dev_name, unsigned int new_state) = 0;
    virtual void on_dev_added(const char* dev_name) = 0;
    virtual void on_dev_removed(const char* dev_name) = 0;
    virtual void on_default_device_changed(const char* dev_name, unsigned int flow, unsigned int role) = 0;
    virtual void on_open_mic_failed() = 0;
    virtual void on_open_speaker_failed() = 0;
    virtual void on_recording_error() = 0;
    virtual void on_playing_error() = 0;
};

// Local pictures, called on the library's video thread. Stream 0 is the camera.
class ILocalVideoFilter {
public:
    virtual ~ILocalVideoFilter() = default;
    virtual void on_local_video(unsigned char stream, const VideoFrame* frame) = 0;
};

// Other members' pictures, called on the library's video thread.
// Stream 0 is the camera, stream 1 the shared screen.
class IRemoteVideoFilter {
public:
    virtual ~IRemoteVideoFilter() = default;
    virtual void on_remote_video(unsigned int uid, unsigned char stream, const VideoFrame& frame) = 0;
};

// Peeker events, called on the peeker's thread, in this order of slots.
class IPeekEvent {
public:
    virtual ~IPeekEvent() = default;
    virtual void on_connect_notify(unsigned int result) = 0;
    virtual void on_disconnect_notify() = 0;
    virtual void on_reconnect_notify() = 0;
    virtual void on_peek_stopped(unsigned int uid, unsigned int roomId) = 0;
};

// Peeked pictures, called on the peeker's thread.
class IPeekerFilter {
public:
    virtual ~IPeekerFilter() = default;
    virtual int on_peek_video(unsigned int uid, unsigned int roomId, const VideoFrame* frame) = 0;
};

// ---------------------------------------------------------------------------
// Objects of the library

// A replay of a recorded class. Positions in milliseconds.
class IReplayPlayer {
public:
    virtual ~IReplayPlayer() = default;
    virtual int Seek(unsigned int position_ms) = 0;
    virtual int Pause() = 0;
    virtual int Resume() = 0;
    virtual int GetState() = 0; // ReplayState
};

// The supervision peeker, in this order of slots.
class IPeekFrameWork {
public:
    virtual ~IPeekFrameWork() = default;
    virtual void set_peek_event(IPeekEvent* event) = 0;
    virtual bool is_peeking() = 0;
    // Copies host and uids during the call.
    virtual int start_peek(unsigned int self_id, const char* host, unsigned short port, int count,
                           const unsigned int* uids, IPeekerFilter* filter) = 0;
    virtual int stop_peek() = 0;
    virtual int get_peek_users(std::vector<unsigned int>* uids) = 0;
    // Makes the given users the peeked set; copies uids during the call.
    virtual int update_peek_users(bool flush, int count, const unsigned int* uids) = 0;
};

// The room object. Called on the client's GUI thread; operations that report
// success return 0 (RESULT_OK), else a ResultCode.
class IZoneFrame {
public:
    virtual ~IZoneFrame() = default;

    // Life cycle. Init starts the library's threads, Uninit leaves the room
    // and joins them. `flags` is reserved (the client passes 1).
    virtual int SetDataDir(const std::string& dir) = 0;
    virtual int Init(IWBZoneEvent* event, LogCallback log, IEndpointDevEventCB* dev_event, int flags) = 0;
    virtual void Uninit() = 0;

    // Audio and video devices. Names are UTF-8; index -1 is the system default.
    virtual int GetMicCount() = 0;
    virtual int GetSpeakerCount() = 0;
    virtual int GetCameraCount() = 0;
    virtual int GetMicName(int index, char name[DEVICE_NAME_SIZE]) = 0;
    virtual int GetSpeakerName(int index, char name[DEVICE_NAME_SIZE]) = 0;
    virtual int GetCameraName(int index, char name[DEVICE_NAME_SIZE]) = 0;
    virtual int SelectMic(const char* utf8_name, int length) = 0;
    virtual int SelectSpeaker(const char* utf8_name, int length) = 0;
    virtual int SelectCamera(const char* utf8_name, int length) = 0;
    virtual int GetMicLevel() = 0;                          // 0..100
    virtual int GetUserAudioLevel(unsigned int uid) = 0;    // 0..100
    virtual int GetSpeakerLevel() = 0;                      // 0..100
    virtual int GetMicVolume() = 0;                         // 0..255, -1 unavailable
    virtual int GetSpeakerVolume() = 0;                     // 0..255, -1 unavailable
    virtual int SetMicVolume(int volume) = 0;
    virtual int SetSpeakerVolume(int volume) = 0;
    virtual int StartMicTest(int mode) = 0;
    virtual int StopMicTest() = 0;
    virtual int StartSpeakerTest(const char* utf8_wav_path) = 0;
    virtual int StopSpeakerTest() = 0;
    virtual int StartCameraTest() = 0;
    virtual int StopCameraTest() = 0;

    // Room entry. EnterRoom returns 0 when the entry was accepted; the outcome
    // follows as on_connect_notify. OpenReplay returns null on failure.
    virtual int EnterRoom(const RoomParam& param) = 0;
    virtual IReplayPlayer* OpenReplay(const RoomParam& param) = 0;
    virtual int LeaveRoom() = 0;
    virtual int GetRoomId() = 0;
    virtual std::string GetCourseId() = 0;

    // Members. GetUserMap holds the other members, ascending uid.
    virtual int GetLocalUserInfo(UserInfo* info) = 0;
    virtual int GetUserMap(std::map<uint32_t, UserInfo>* users) = 0;
    virtual int GetUserInfo(uint32_t uid, UserInfo* info) = 0;
    virtual int GetUserIdList(std::list<uint32_t>* ids) = 0;
    virtual int GetGroups(std::map<int, std::string>* groups) = 0;
    virtual int GetStageSeatCount() = 0;

    // The room's key-value state. Values are raw bytes.
    virtual int KVGet(uint32_t key, std::string* value) = 0;
    virtual int KVGetAll(std::map<uint32_t, std::string>* entries) = 0;
    virtual int KVSet(uint32_t key, const unsigned char* data, unsigned int length) = 0;
    virtual int KVDelete(uint32_t key) = 0;

    // Messages and controls. dst_uid 0 reaches every other member.
    virtual int SendCtrlMsg(uint32_t dst_uid, unsigned short priv, const unsigned char* data,
                            unsigned int length) = 0;
    virtual int SendChatMsg(uint32_t dst_uid, unsigned short priv, const unsigned char* data,
                            unsigned int length, uint32_t sender_gid) = 0;
    virtual int UserControl(int op, uint32_t uid, uint32_t mask) = 0;
    // flag true: the record is also kept in the room's ink history.
    virtual int SendGraphData(bool flag, const unsigned char* data, int length) = 0;
    // The grant arrives as on_atomic_id_notify(type, base, limit); ids base+1..limit.
    virtual int RequestAtomicIds(unsigned char type, unsigned int count) = 0;

    // Microphone and remote audio.
    virtual int OpenLocalMic() = 0;
    virtual int CloseLocalMic() = 0;
    virtual int PlayRemoteAudio(uint32_t uid) = 0;
    virtual int StopRemoteAudio(uint32_t uid) = 0;

    // Camera, screen and the video channel.
    virtual int PreOpenCamera() = 0;
    virtual int SetLocalVideoSize(const Rect& rect) = 0;
    virtual int StartCameraCapture(const Rect& rect) = 0;
    virtual int StopCameraCapture() = 0;
    virtual int StartScreenCapture(const Rect& rect) = 0; // sizes multiples of 4
    virtual int StopScreenCapture() = 0;
    virtual int StartVchRecord(unsigned char pic_id) = 0;
    virtual int StopVchRecord(unsigned char pic_id) = 0;
    virtual int StartPlayVideo(uint32_t uid, unsigned char pic_id) = 0;
    virtual int StopPlayVideo(uint32_t uid, unsigned char pic_id) = 0;
    virtual int ResetVchPlay() = 0;
    virtual int ResetVchCapture() = 0;

    // Video filters: after a remove returns, no call reaches that filter.
    virtual int AddLocalVideoFilter(ILocalVideoFilter* filter) = 0;
    virtual int RemoveLocalVideoFilter(ILocalVideoFilter* filter) = 0;
    virtual int AddRemoteVideoFilter(IRemoteVideoFilter* filter) = 0;
    virtual int RemoveRemoteVideoFilter(IRemoteVideoFilter* filter) = 0;

    // Processing of the local picture.
    virtual int SetBeautyEnabled(bool enabled) = 0;
    virtual int SetFaceMirror(bool mirrored) = 0;
};

// The process's room object, created on first use; destroy_zone_frame
// uninitialises and releases it.
IZoneFrame* create_zone_frame();
void destroy_zone_frame();

// The process's supervision peeker; destroy_peeker stops and releases it.
IPeekFrameWork* create_peeker();
void destroy_peeker();

} // namespace OrvixSdk
