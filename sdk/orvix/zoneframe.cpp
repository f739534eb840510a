#include "sdk/orvix/zoneframe.h"

#include "sdk/orvix/networkroomtransport.h"
#include "sdk/orvix/screengrabber.h"
#include "sdk/orvix/packedpicture.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace OrvixSdk {

namespace {

constexpr int kMaxDeviceNameInput = 1024;

std::mutex g_frameMutex;
std::unique_ptr<ZoneFrame> g_frame;
std::atomic<ZoneFrame*> g_current{nullptr};

std::mutex g_factoryMutex;

// Function-local, so a library that sets it during static start-up finds it built.
ZoneFrame::TransportFactory& defaultFactory()
{
    static ZoneFrame::TransportFactory factory;
    return factory;
}

std::unique_ptr<IRoomTransport> makeDefaultTransport()
{
    ZoneFrame::TransportFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = defaultFactory();
    }
    if (factory)
        return factory();
    return std::make_unique<NetworkRoomTransport>();
}

// Copies a UTF-8 text into a buffer of DEVICE_NAME_SIZE bytes, cut at the
// last whole character.
void copyName(const std::string& text, char* out)
{
    size_t n = std::min(text.size(), static_cast<size_t>(DEVICE_NAME_SIZE - 1));
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memset(out, 0, DEVICE_NAME_SIZE);
    std::memcpy(out, text.data(), n);
}

bool frameIsValid(const VideoFrame& f)
{
    if (f.width <= 0 || f.height <= 0 || !f.y_plane || !f.u_plane || !f.v_plane)
        return false;
    const int chromaWidth = (f.width + 1) / 2;
    return f.y_stride >= f.width && f.u_stride >= chromaWidth && f.v_stride >= chromaWidth;
}

unsigned char* mutableBytes(std::string& bytes)
{
    return bytes.empty() ? nullptr : reinterpret_cast<unsigned char*>(&bytes[0]);
}

} // namespace

ZoneFrame::ZoneFrame(TransportFactory factory)
    : m_factory(std::move(factory))
{
}

void ZoneFrame::setDefaultTransportFactory(TransportFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    defaultFactory() = std::move(factory);
}

ZoneFrame::~ZoneFrame()
{
    Uninit();
    stopCameraSource();
    stopScreenSource();
}

ZoneFrame* ZoneFrame::current()
{
    return g_current.load();
}

void ZoneFrame::log(int level, const std::string& text) const
{
    LogCallback cb = m_log.load();
    if (cb)
        cb(level, text.c_str());
}

IRoomTransport* ZoneFrame::transport() const
{
    return m_initialised.load() ? m_transport.get() : nullptr;
}

int ZoneFrame::SetDataDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataDir = dir;
    return RESULT_OK;
}

std::string ZoneFrame::dataDir() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dataDir;
}

int ZoneFrame::Init(IWBZoneEvent* event, LogCallback log, IEndpointDevEventCB* dev_event, int flags)
{
    (void)flags;
    if (m_initialised.load())
        return RESULT_ROOM_STATE_ERROR;
    if (!event)
        return RESULT_INVALID_PARAM;
    m_event = event;
    m_devEvent = dev_event;
    m_log.store(log);
    m_transport = m_factory ? m_factory() : makeDefaultTransport();
    if (!m_transport) {
        m_log.store(nullptr);
        m_event = nullptr;
        m_devEvent = nullptr;
        return RESULT_UNKNOWN_ERROR;
    }
    m_transport->setLogger([this](int level, const std::string& text) { this->log(level, text); });
    m_events.start();
    m_video.start();
    m_mediaEnd.start();
    m_initialised.store(true);
    {
        std::lock_guard<std::mutex> lock(m_scanMutex);
        m_pulseScanDue = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_cameraScanMutex);
        m_cameraScanDue = true;
    }
    this->log(LOG_INFO, "room library initialised");
    return RESULT_OK;
}

void ZoneFrame::Uninit()
{
    if (!m_initialised.load())
        return;
    if (m_events.isCurrentThread() || m_video.isCurrentThread()) {
        log(LOG_ERROR, "Uninit refused on a thread of the library");
        return;
    }
    // The monitors stop first: their reports call into this object.
    std::unique_ptr<IDeviceWatch> soundWatch;
    std::unique_ptr<IDeviceWatch> cameraWatch;
    {
        std::lock_guard<std::mutex> lock(m_scanMutex);
        m_pulseScanDue = false;
        soundWatch = std::move(m_soundWatch);
    }
    {
        std::lock_guard<std::mutex> lock(m_cameraScanMutex);
        m_cameraScanDue = false;
        cameraWatch = std::move(m_cameraWatch);
    }
    soundWatch.reset();
    cameraWatch.reset();
    stopCameraSource();
    stopScreenSource();
    stopPulseTests();
    closeReplay(true);
    m_cameraPublished.store(false);
    m_screenPublished.store(false);
    m_transport->disconnect();
    dropMedia();
    m_mediaEnd.stop();
    m_initialised.store(false);
    m_events.stop();
    m_video.stop();
    log(LOG_INFO, "room library uninitialised");
    m_transport.reset();
    m_event = nullptr;
    m_devEvent = nullptr;
    m_log.store(nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
        m_localFilters.clear();
        m_remoteFilters.clear();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_localMicOpen = m_cameraCapturing = m_screenCapturing = false;
    m_micTest = m_speakerTest = m_cameraTest = false;
    m_playingAudio.clear();
    m_playingVideo.clear();
}

bool ZoneFrame::isInitialised() const
{
    return m_initialised.load();
}

// ---------------------------------------------------------------------------
// Room events

void ZoneFrame::deliver(const RoomEvent& event)
{
    if (takeMediaGrant(event))
        return;
    if (event.kind == RoomEventKind::Video) {
        // Straight to the video thread, for pictures this member plays.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_playingVideo.count({event.a, static_cast<unsigned char>(event.b)}))
                return;
        }
        VideoFrame picture;
        if (unpackPicture(event.bytes, static_cast<int>(event.c), static_cast<int>(event.d), &picture,
                          static_cast<unsigned char>(event.b)))
            deliverRemoteVideo(event.a, static_cast<unsigned char>(event.b), picture, true);
        return;
    }
    if (event.kind == RoomEventKind::VchStartRecord && event.a == PICTURE_CAMERA)
        m_cameraPublished.store(event.b == RESULT_OK);
    else if ((event.kind == RoomEventKind::VchStopRecord && event.a == PICTURE_CAMERA) ||
             event.kind == RoomEventKind::Disconnect)
        m_cameraPublished.store(false);
    if (event.kind == RoomEventKind::VchStartRecord && event.a == PICTURE_SCREEN)
        m_screenPublished.store(event.b == RESULT_OK);
    else if ((event.kind == RoomEventKind::VchStopRecord && event.a == PICTURE_SCREEN) ||
             event.kind == RoomEventKind::Disconnect)
        m_screenPublished.store(false);
    if (event.kind == RoomEventKind::VchStartRecord || event.kind == RoomEventKind::VchStopRecord)
        m_mediaEnd.post([this] { syncMedia(); });
    m_events.post([this, event]() mutable { dispatch(event); });
}

void ZoneFrame::dispatch(const RoomEvent& constEvent)
{
    IWBZoneEvent* sink = m_event;
    if (!sink)
        return;
    RoomEvent ev = constEvent;
    const auto* bytes = reinterpret_cast<const unsigned char*>(ev.bytes.data());
    const int length = static_cast<int>(ev.bytes.size());
    switch (ev.kind) {
    case RoomEventKind::Connect:
        sink->on_connect_notify(ev.a, static_cast<unsigned char>(ev.b), ev.c, ev.d, static_cast<unsigned char>(ev.e));
        break;
    case RoomEventKind::Disconnect:
        sink->on_disconnect_notify();
        break;
    case RoomEventKind::AddUser:
        sink->on_add_user(ev.user);
        break;
    case RoomEventKind::DelUser:
        sink->on_del_user(ev.user);
        break;
    case RoomEventKind::OpenLocalMic:
        sink->on_open_local_mic_notify();
        break;
    case RoomEventKind::CloseLocalMic:
        sink->on_close_local_mic_notify();
        break;
    case RoomEventKind::OpenRemoteMic:
        sink->on_open_remote_mic_notify(ev.a);
        break;
    case RoomEventKind::CloseRemoteMic:
        sink->on_close_remote_mic_notify(ev.a);
        break;
    case RoomEventKind::MicQueue: {
        static_assert(sizeof(unsigned int) == sizeof(uint32_t), "ids are 32-bit");
        const auto* ids = reinterpret_cast<const unsigned int*>(ev.ids.data());
        sink->on_mic_queue_notify(ev.ids.empty() ? nullptr : ids, static_cast<int>(ev.ids.size()));
        break;
    }
    case RoomEventKind::CtrlMessage:
        sink->on_ctrl_message(ev.a, ev.b, static_cast<unsigned char>(ev.c), bytes,
                              static_cast<unsigned short>(length));
        break;
    case RoomEventKind::ChatMessage:
        sink->on_chat_message(ev.a, ev.b, static_cast<unsigned char>(ev.c), bytes,
                              static_cast<unsigned short>(length), ev.d);
        break;
    case RoomEventKind::RoomState:
        sink->on_room_state_notify(ev.a, static_cast<unsigned short>(ev.b), static_cast<unsigned short>(ev.c));
        break;
    case RoomEventKind::UserState:
        switch (ev.b) {
        case USER_STATE_MIC: sink->on_user_mic_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_STAGE: sink->on_user_stage_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_CHAT: sink->on_user_chat_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_KICK: sink->on_user_kick_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_AUTH: sink->on_user_auth_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_BIG_HEAD: sink->on_user_head_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_PEN: sink->on_user_pen_state_change(ev.a, ev.c != 0); break;
        case USER_STATE_GROUP_STAGE: sink->on_user_group_state_changed(ev.a, ev.c != 0); break;
        default: break;
        }
        break;
    case RoomEventKind::Kickout:
        sink->on_kickout_notify(ev.a);
        break;
    case RoomEventKind::Error:
        sink->on_error(ev.a);
        break;
    case RoomEventKind::Lock:
        sink->on_lock_notify();
        break;
    case RoomEventKind::GraphData:
        sink->on_graph_data(ev.a, bytes, length);
        break;
    case RoomEventKind::GraphSync:
        sink->on_graph_sync_data(static_cast<int>(ev.a), static_cast<int>(ev.b), ev.bytes.empty() ? nullptr : bytes,
                                 length);
        break;
    case RoomEventKind::KVOp:
        sink->on_kv_op_notify(static_cast<KVOperation>(ev.a), ev.b, mutableBytes(ev.bytes), length);
        break;
    case RoomEventKind::KVSync:
        sink->on_kv_sync_notify(static_cast<SyncStatus>(ev.a), ev.b, mutableBytes(ev.bytes), length);
        break;
    case RoomEventKind::ClassOver:
        sink->on_class_over();
        break;
    case RoomEventKind::AtomicId:
        sink->on_atomic_id_notify(static_cast<unsigned char>(ev.a), ev.b, ev.c);
        break;
    case RoomEventKind::VchStartRecord:
        sink->on_vch_start_record(static_cast<unsigned char>(ev.a), static_cast<int>(ev.b));
        break;
    case RoomEventKind::VchStopRecord:
        sink->on_vch_stop_record(static_cast<unsigned char>(ev.a));
        break;
    case RoomEventKind::VchStartPlay:
        sink->on_vch_start_play(static_cast<unsigned char>(ev.a), ev.b);
        break;
    case RoomEventKind::VchStopPlay:
        sink->on_vch_stop_play(static_cast<unsigned char>(ev.a), ev.b);
        break;
    case RoomEventKind::Video:
        // Pictures go to the video filters, never through here.
        break;
    }
}

// ---------------------------------------------------------------------------
// Room

int ZoneFrame::EnterRoom(const RoomParam& param)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    if (param.replay) {
        log(LOG_WARNING, "EnterRoom refused a replay entry");
        return RESULT_INVALID_PARAM;
    }
    {
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        m_localUid = param.uid;
        m_noGrantTold = false;
    }
    const int rc = t->connect(param, this);
    // The connection string is a secret: never part of a log line.
    log(rc == RESULT_OK ? LOG_INFO : LOG_WARNING,
        "EnterRoom room_id=" + std::to_string(param.room_id) + ",uid=" + std::to_string(param.uid) +
            ",result=" + std::to_string(rc));
    return rc;
}

IReplayPlayer* ZoneFrame::OpenReplay(const RoomParam& param)
{
    IRoomTransport* t = transport();
    if (!t) {
        log(LOG_WARNING, "OpenReplay refused: the room library is not initialised");
        return nullptr;
    }
    if (!param.replay || param.replay_file.empty()) {
        log(LOG_WARNING, "OpenReplay refused: no replay file given");
        return nullptr;
    }
    if (t->isConnected()) {
        log(LOG_WARNING, "OpenReplay refused: a live room is entered");
        return nullptr;
    }
    closeReplay(true);
    // The whole file is checked before anything reaches the client.
    ReplayContent content;
    auto media = std::make_shared<ReplayMedia>();
    std::string error;
    std::string mediaError;
    if (!readReplayFile(param.replay_file, &content, &error, media.get(), &mediaError)) {
        log(LOG_ERROR, "OpenReplay: record file refused: " + error);
        return nullptr;
    }
    log(LOG_INFO, "OpenReplay course_id=" + content.header.courseId + ",records=" +
                      std::to_string(content.records.size()) + ",duration_ms=" +
                      std::to_string(content.header.durationMs) + ",media_streams=" +
                      std::to_string(media->streams.size()));
    if (!mediaError.empty())
        log(LOG_WARNING, "OpenReplay: media section refused: " + mediaError);
    for (const std::string& why : media->refused)
        log(LOG_WARNING, "OpenReplay: media stream refused: " + why);
    const bool mediaDamaged = !mediaError.empty() || !media->refused.empty();
    ReplayPlayer::MediaOutput output;
    {
        // The speaker the live sound would play on.
        std::lock_guard<std::mutex> lock(m_mutex);
        output.speaker = currentDeviceLocked(DeviceKind::Speaker);
        if (!m_pulseSinks.count(output.speaker))
            output.speaker.clear();
    }
    // Nobody asks to play a replay's pictures: they go to the filters as they come.
    output.pictures = [this](uint32_t uid, unsigned char picture, int width, int height, const uint8_t* i420,
                             size_t size) {
        VideoFrame frame;
        if (unpackPicture(std::string(reinterpret_cast<const char*>(i420), size), width, height, &frame, picture))
            deliverRemoteVideo(uid, picture, frame, false);
    };
    output.log = [this](int level, const std::string& text) { log(level, text); };
    auto player = std::make_shared<ReplayPlayer>(std::move(content), param);
    player->setMedia(std::move(media), mediaDamaged, std::move(output));
    player->start([this](std::function<void(IWBZoneEvent*)> call) { return postRoomEventCall(std::move(call)); },
                  [this](const RoomEvent& event) {
                      return m_events.post([this, event] { dispatch(event); });
                  });
    std::lock_guard<std::mutex> lock(m_replayMutex);
    m_replay = player;
    return player.get();
}

std::shared_ptr<ReplayPlayer> ZoneFrame::replayPlayer() const
{
    std::lock_guard<std::mutex> lock(m_replayMutex);
    return m_replay;
}

void ZoneFrame::closeReplay(bool release)
{
    std::shared_ptr<ReplayPlayer> player;
    std::shared_ptr<ReplayPlayer> stopped;
    {
        std::lock_guard<std::mutex> lock(m_replayMutex);
        player.swap(m_replay);
        if (release)
            stopped.swap(m_stoppedReplay);
    }
    if (player) {
        player->stop();
        log(LOG_INFO, "replay closed");
    }
    if (!release && player) {
        std::lock_guard<std::mutex> lock(m_replayMutex);
        m_stoppedReplay = std::move(player);
    }
}

int ZoneFrame::LeaveRoom()
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    const bool replaying = replayPlayer() != nullptr;
    closeReplay(false);
    stopCameraSource();
    stopScreenSource();
    // Leaving a replay is leaving the only room there is.
    const int rc = replaying ? RESULT_OK : t->disconnect();
    m_cameraPublished.store(false);
    m_screenPublished.store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_localMicOpen = m_cameraCapturing = m_screenCapturing = false;
        m_playingAudio.clear();
        m_playingVideo.clear();
    }
    dropMedia();
    log(LOG_INFO, "LeaveRoom result=" + std::to_string(rc));
    return rc;
}

int ZoneFrame::GetRoomId()
{
    if (const auto replay = replayPlayer())
        return static_cast<int>(replay->roomId());
    IRoomTransport* t = transport();
    if (!t || !t->isConnected())
        return 0;
    return static_cast<int>(t->roomId());
}

std::string ZoneFrame::GetCourseId()
{
    if (const auto replay = replayPlayer())
        return replay->courseId();
    IRoomTransport* t = transport();
    if (!t || !t->isConnected())
        return std::string();
    return t->courseId();
}

int ZoneFrame::GetLocalUserInfo(UserInfo* info)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    if (const auto replay = replayPlayer()) {
        return replay->memberInfo(replay->observerUid(), info);
    }
    return t->memberInfo(t->uid(), info);
}

int ZoneFrame::GetUserMap(std::map<uint32_t, UserInfo>* users)
{
    if (const auto replay = replayPlayer(); replay && transport())
        return replay->otherMembers(users);
    IRoomTransport* t = transport();
    return t ? t->otherMembers(users) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::GetUserInfo(uint32_t uid, UserInfo* info)
{
    if (const auto replay = replayPlayer(); replay && transport())
        return replay->memberInfo(uid, info);
    IRoomTransport* t = transport();
    return t ? t->memberInfo(uid, info) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::GetUserIdList(std::list<uint32_t>* ids)
{
    if (const auto replay = replayPlayer(); replay && transport())
        return replay->memberIds(ids);
    IRoomTransport* t = transport();
    return t ? t->memberIds(ids) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::GetGroups(std::map<int, std::string>* groups)
{
    if (const auto replay = replayPlayer(); replay && transport())
        return replay->groups(groups);
    IRoomTransport* t = transport();
    return t ? t->groups(groups) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::GetStageSeatCount()
{
    IRoomTransport* t = transport();
    return t ? t->stageSeatCount() : 0;
}

int ZoneFrame::KVGet(uint32_t key, std::string* value)
{
    if (const auto replay = replayPlayer(); replay && transport())
        return replay->kvGet(key, value);
    IRoomTransport* t = transport();
    return t ? t->kvGet(key, value) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::KVGetAll(std::map<uint32_t, std::string>* entries)
{
    if (const auto replay = replayPlayer(); replay && transport())
        return replay->kvGetAll(entries);
    IRoomTransport* t = transport();
    return t ? t->kvGetAll(entries) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::KVSet(uint32_t key, const unsigned char* data, unsigned int length)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    if ((!data && length > 0) || length > MAX_KV_VALUE_LENGTH) {
        log(LOG_WARNING, "KVSet refused: bad value, length=" + std::to_string(length));
        return RESULT_INVALID_PARAM;
    }
    return t->kvSet(key, std::string(reinterpret_cast<const char*>(data), length));
}

int ZoneFrame::KVDelete(uint32_t key)
{
    IRoomTransport* t = transport();
    return t ? t->kvDelete(key) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::SendCtrlMsg(uint32_t dst_uid, unsigned short priv, const unsigned char* data, unsigned int length)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    if ((!data && length > 0) || length > MAX_MESSAGE_LENGTH) {
        log(LOG_WARNING, "SendCtrlMsg refused: bad message, length=" + std::to_string(length));
        return RESULT_INVALID_PARAM;
    }
    return t->sendCtrl(dst_uid, priv, std::string(reinterpret_cast<const char*>(data), length));
}

int ZoneFrame::SendChatMsg(uint32_t dst_uid, unsigned short priv, const unsigned char* data, unsigned int length,
                           uint32_t sender_gid)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    if ((!data && length > 0) || length > MAX_MESSAGE_LENGTH) {
        log(LOG_WARNING, "SendChatMsg refused: bad message, length=" + std::to_string(length));
        return RESULT_INVALID_PARAM;
    }
    return t->sendChat(dst_uid, priv, std::string(reinterpret_cast<const char*>(data), length), sender_gid);
}

int ZoneFrame::UserControl(int op, uint32_t uid, uint32_t mask)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    const int rc = t->userControl(op, uid, mask);
    if (rc != RESULT_OK)
        log(LOG_WARNING, "UserControl refused op=" + std::to_string(op) + ",uid=" + std::to_string(uid) +
                             ",mask=" + std::to_string(mask) + ",result=" + std::to_string(rc));
    return rc;
}

int ZoneFrame::SendGraphData(bool flag, const unsigned char* data, int length)
{
    IRoomTransport* t = transport();
    if (!t)
        return RESULT_ROOM_STATE_ERROR;
    if (!data || length <= 0 || length > MAX_GRAPH_DATA_LENGTH)
        return RESULT_INVALID_PARAM;
    return t->sendGraph(flag, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
}

int ZoneFrame::RequestAtomicIds(unsigned char type, unsigned int count)
{
    IRoomTransport* t = transport();
    return t ? t->requestAtomicIds(type, count) : RESULT_ROOM_STATE_ERROR;
}

// ---------------------------------------------------------------------------
// Audio

int ZoneFrame::OpenLocalMic()
{
    awaitPulseScan();
    if (!transport())
        return RESULT_ROOM_STATE_ERROR;
    bool hasMic = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hasMic = !m_mics.empty();
        m_localMicOpen = hasMic;
    }
    if (!hasMic) {
        postDeviceEvent([](IEndpointDevEventCB* cb) { cb->on_open_mic_failed(); });
        return RESULT_REQUEST_DENIED;
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::CloseLocalMic()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_localMicOpen = false;
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::PlayRemoteAudio(uint32_t uid)
{
    if (!transport())
        return RESULT_ROOM_STATE_ERROR;
    if (uid == 0)
        return RESULT_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playingAudio.insert(uid);
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::StopRemoteAudio(uint32_t uid)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playingAudio.erase(uid);
    }
    syncMedia();
    return RESULT_OK;
}

bool ZoneFrame::takeMediaGrant(const RoomEvent& event)
{
    static const std::string prefix = "orvix-media ";
    // Only the room itself sends as uid 0.
    if (event.kind != RoomEventKind::CtrlMessage || event.a != 0 || event.bytes.compare(0, prefix.size(), prefix) != 0)
        return false;
    rapidjson::Document doc;
    doc.Parse(event.bytes.data() + prefix.size(), event.bytes.size() - prefix.size());
    MediaGrant grant;
    const auto text = [&doc](const char* key) {
        return doc.HasMember(key) && doc[key].IsString() ? std::string(doc[key].GetString()) : std::string();
    };
    if (!doc.HasParseError() && doc.IsObject()) {
        grant.address = text("address");
        grant.token = text("token");
        if (doc.HasMember("room") && doc["room"].IsUint64())
            grant.room = doc["room"].GetUint64();
        if (doc.HasMember("ice_servers") && doc["ice_servers"].IsArray()) {
            for (const auto& server : doc["ice_servers"].GetArray())
                if (server.IsObject() && server.HasMember("urls") && server["urls"].IsString())
                    grant.iceServers.emplace_back(server["urls"].GetString());
        }
    }
    IRoomTransport* t = m_transport.get();
    std::string refused;
    if (grant.room == 0) {
        refused = "it does not parse";
    } else if (grant.address == "room") {
        // Signalling goes to the service on this member's own room connection.
        grant.channel = t ? t->mediaChannel() : nullptr;
        if (!grant.channel)
            refused = "this room carries no media signalling";
    } else if (grant.address.compare(0, 5, "unix:") != 0 || grant.token.empty()) {
        refused = "it names neither the room nor a media server's socket with a token";
    }
    if (!refused.empty()) {
        log(LOG_WARNING, "media grant refused: " + refused);
        return true;
    }
    {
        // The member as the room knows it.
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        m_grant = grant;
        m_haveGrant = true;
        if (t && t->uid() != 0)
            m_localUid = t->uid();
    }
    log(LOG_INFO, "media grant for room " + std::to_string(grant.room));
    // The engine is loaded away from the room connection and the caller's threads (GStreamer
    // may first build its registry), then the streams follow.
    m_mediaEnd.post([this] {
        std::string why;
        if (!mediaEngine(&why))
            log(LOG_WARNING, "no sound: " + why);
        syncMedia();
    });
    return true;
}

void ZoneFrame::syncMedia()
{
    // One at a time: a call that read what is wanted before another made a stream would
    // otherwise end that stream as unwanted.
    std::lock_guard<std::mutex> syncing(m_syncMutex);
    bool wantMic = false;
    std::set<uint32_t> wanted;
    std::set<unsigned char> pictures;
    std::set<std::pair<uint32_t, unsigned char>> played;
    std::string source;
    std::string sink;
    int micVolume = 0;
    int speakerVolume = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wantMic = m_localMicOpen;
        wanted = m_playingAudio;
        // Only the sound server's own names open a stream; for others its default is used.
        source = currentDeviceLocked(DeviceKind::Mic);
        if (!m_pulseSources.count(source))
            source.clear();
        sink = currentDeviceLocked(DeviceKind::Speaker);
        if (!m_pulseSinks.count(sink))
            sink.clear();
        micVolume = m_micVolume;
        speakerVolume = m_speakerVolume;
        if (m_cameraCapturing && m_cameraPublished.load()) {
            pictures.insert(PICTURE_CAMERA);
            pictures.insert(kThumbnailPicture);
        }
        if (m_screenCapturing && m_screenPublished.load())
            pictures.insert(PICTURE_SCREEN);
        played = m_playingVideo;
    }
    EndingStreams ended;
    bool micLeaving = false;
    {
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        // Null until the grant's load is through: the streams start then.
        IMediaEngine* engine = m_haveGrant ? loadedMediaEngine() : nullptr;
        const MediaLog mediaLog = [this](int level, const std::string& text) { log(level, text); };
        // Another microphone or speaker chosen (or the one in use gone): the sound moves there,
        // in place where the sound server can. The media room takes one stream of a member's sound at a time: the microphone's next
        // stream starts once the last one has left.
        if (m_micStream && wantMic && engine && m_micSource != source && m_micStream->moveTo(source))
            m_micSource = source;
        if (m_micStream && (!wantMic || !engine || m_micSource != source)) {
            ended.push_back(std::move(m_micStream));
            m_micEnding = micLeaving = true;
        }
        if (!m_micStream && wantMic && engine && !m_micEnding) {
            m_micStream = engine->publishAudio(m_grant, m_localUid, source, mediaLog);
            m_micStream->setVolume(micVolume);
            m_micSource = source;
        }
        const bool moved = m_playSink != sink;
        m_playSink = sink;
        for (auto it = m_audioStreams.begin(); it != m_audioStreams.end();) {
            if (!engine || !wanted.count(it->first) || (moved && !it->second->moveTo(sink))) {
                ended.push_back(std::move(it->second));
                it = m_audioStreams.erase(it);
            } else {
                ++it;
            }
        }
        for (uint32_t uid : wanted) {
            if (engine && uid != m_localUid && !m_audioStreams.count(uid)) {
                auto stream = engine->playAudio(m_grant, uid, sink, mediaLog);
                stream->setVolume(speakerVolume);
                m_audioStreams.emplace(uid, std::move(stream));
            }
        }
        for (auto it = m_videoOut.begin(); it != m_videoOut.end();) {
            if (!engine || !pictures.count(it->first)) {
                ended.push_back(std::move(it->second));
                it = m_videoOut.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_pendingPictures.begin(); it != m_pendingPictures.end();)
            it = pictures.count(it->first) ? std::next(it) : m_pendingPictures.erase(it);
        for (unsigned char picture : pictures) {
            if (!engine || m_videoOut.count(picture))
                continue;
            const int frameRate = picture == PICTURE_SCREEN ? 1000 / kScreenIntervalMs
                : picture == kThumbnailPicture           ? kThumbnailFrameRate
                                                         : 1000 / kCameraIntervalMs;
            auto stream = engine->publishVideo(m_grant, pictureFeed(m_localUid, picture), frameRate, mediaLog);
            const auto pending = m_pendingPictures.find(picture);
            if (pending != m_pendingPictures.end()) {
                const PendingPicture& p = pending->second;
                stream->pushPicture(p.width, p.height, reinterpret_cast<const uint8_t*>(p.packed.data()), p.packed.size());
                m_pendingPictures.erase(pending);
            }
            m_videoOut.emplace(picture, std::move(stream));
        }
        for (auto it = m_videoIn.begin(); it != m_videoIn.end();) {
            if (!engine || !played.count(it->first)) {
                ended.push_back(std::move(it->second));
                it = m_videoIn.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& key : played) {
            if (!engine || key.first == m_localUid || m_videoIn.count(key))
                continue;
            const uint32_t uid = key.first;
            const unsigned char picture = key.second;
            PictureSink sink = [this, uid, picture](int width, int height, const uint8_t* i420, size_t size) {
                VideoFrame frame;
                if (unpackPicture(std::string(reinterpret_cast<const char*>(i420), size), width, height, &frame,
                                  picture))
                    deliverRemoteVideo(uid, picture, frame, true);
            };
            m_videoIn.emplace(key, engine->playVideo(m_grant, pictureFeed(uid, picture), std::move(sink), mediaLog));
        }
    }
    endLater(std::move(ended));
    if (micLeaving)
        m_mediaEnd.post([this] {
            {
                std::lock_guard<std::mutex> lock(m_mediaMutex);
                m_micEnding = false;
            }
            syncMedia();
        });
}

void ZoneFrame::sendPicture(IRoomTransport* t, unsigned char picture, int width, int height, const std::string& packed)
{
    {
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        if (m_haveGrant || (t && !t->carriesPictures())) {
            // Kept by the stream until it is ready, and sent again while the source stands still.
            const auto it = m_videoOut.find(picture);
            if (it != m_videoOut.end())
                it->second->pushPicture(
                    width, height, reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
            else
                m_pendingPictures[picture] = PendingPicture {width, height, packed};
            // A room connection carries no pictures: they wait for the grant (the latest one only).
            if (m_haveGrant || m_noGrantTold)
                return;
            m_noGrantTold = true;
        } else {
            if (t)
                t->sendVideo(picture, width, height, packed);
            return;
        }
    }
    log(LOG_WARNING, "pictures not sent: no media grant");
}

namespace {

void endTogether(std::vector<std::shared_ptr<void>>& streams)
{
    std::vector<std::thread> ending;
    ending.reserve(streams.size());
    for (std::shared_ptr<void>& stream : streams)
        ending.emplace_back([s = std::move(stream)]() mutable { s.reset(); });
    streams.clear();
    for (std::thread& thread : ending)
        thread.join();
}

} // namespace

void ZoneFrame::endLater(EndingStreams streams)
{
    if (streams.empty())
        return;
    auto held = std::make_shared<EndingStreams>(std::move(streams));
    // Without the thread (after Uninit) they end here.
    if (!m_mediaEnd.post([held] { endTogether(*held); }))
        endTogether(*held);
}

void ZoneFrame::dropMedia()
{
    EndingStreams ended;
    {
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        if (m_micStream)
            ended.push_back(std::move(m_micStream));
        for (auto& stream : m_audioStreams)
            ended.push_back(std::move(stream.second));
        for (auto& stream : m_videoOut)
            ended.push_back(std::move(stream.second));
        for (auto& stream : m_videoIn)
            ended.push_back(std::move(stream.second));
        m_audioStreams.clear();
        m_videoOut.clear();
        m_videoIn.clear();
        m_pendingPictures.clear();
        m_micEnding = false;
        m_haveGrant = false;
        m_grant = MediaGrant();
    }
    endLater(std::move(ended));
}

bool ZoneFrame::isLocalMicOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localMicOpen;
}

bool ZoneFrame::playedVideoState(uint32_t uid, unsigned char picture, MediaState* state)
{
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    const auto it = m_videoIn.find({uid, picture});
    if (it == m_videoIn.end() || !it->second)
        return false;
    *state = it->second->state();
    return true;
}

std::set<uint32_t> ZoneFrame::playingAudio() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playingAudio;
}

// ---------------------------------------------------------------------------
// Video

int ZoneFrame::PreOpenCamera()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_preOpenCameraCount;
    return m_cameras.empty() ? RESULT_REQUEST_DENIED : RESULT_OK;
}

int ZoneFrame::SetLocalVideoSize(const Rect& rect)
{
    if (rect.width <= 0 || rect.height <= 0 || rect.width % 4 || rect.height % 4)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_localVideoSize = rect;
    return RESULT_OK;
}

int ZoneFrame::StartCameraCapture(const Rect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return RESULT_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = true;
        m_captureSize = rect;
    }
    int rc = RESULT_OK;
    if (m_initialised.load() && (rc = startCameraSource()) != RESULT_OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
    }
    syncMedia();
    return rc;
}

int ZoneFrame::StopCameraCapture()
{
    bool testing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
        testing = m_cameraTest;
    }
    // The camera test goes on with the same pictures.
    if (!testing)
        stopCameraSource();
    syncMedia();
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// The generated camera

namespace {

// A bright colour of its own for every member.
void memberColour(uint32_t uid, int* y, int* u, int* v)
{
    const int hue = static_cast<int>((uid * 47u) % 360u);
    const int sector = hue / 60;
    const int f = (hue % 60) * 255 / 60;
    int r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 255, g = f, b = 40; break;
    case 1: r = 255 - f, g = 255, b = 40; break;
    case 2: r = 40, g = 255, b = f; break;
    case 3: r = 40, g = 255 - f, b = 255; break;
    case 4: r = f, g = 40, b = 255; break;
    default: r = 255, g = 40, b = 255 - f; break;
    }
    *y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
    *u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
    *v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
}

// The member's colour with a light bar that crosses the picture once in two seconds.
std::string makeCameraPicture(uint32_t uid, uint64_t index, int width, int height)
{
    int y = 0, u = 0, v = 0;
    memberColour(uid, &y, &u, &v);
    const size_t ySize = static_cast<size_t>(width) * height;
    const size_t cSize = static_cast<size_t>(width / 2) * (height / 2);
    std::string packed(ySize + 2 * cSize, '\0');
    const int bar = std::max(2, width / 8);
    const int x0 = static_cast<int>((index % 30) * static_cast<uint64_t>(width) / 30);
    constexpr int block = ZoneFrame::kCounterBlock;
    const bool counted = width >= block * ZoneFrame::kCounterBits && height >= 2 * block;
    for (int r = 0; r < height; ++r) {
        char* row = &packed[static_cast<size_t>(r) * width];
        for (int c = 0; c < width; ++c) {
            if (counted && r < block) {
                const int bit = c / block;
                row[c] = static_cast<char>(bit < ZoneFrame::kCounterBits && ((index >> bit) & 1) ? 235 : 16);
            } else {
                row[c] = static_cast<char>(c >= x0 && c < x0 + bar ? 235 : y);
            }
        }
    }
    std::memset(&packed[ySize], u, cSize);
    std::memset(&packed[ySize + cSize], v, cSize);
    return packed;
}

// A frame over a packed I420 picture of even size.
VideoFrame packedFrame(const std::string& packed, int width, int height)
{
    VideoFrame frame;
    const size_t ySize = size_t(width) * height;
    if (width <= 0 || height <= 0 || packed.size() < ySize * 3 / 2)
        return frame;
    const auto* bytes = reinterpret_cast<const unsigned char*>(packed.data());
    frame.y_plane = bytes;
    frame.u_plane = bytes + ySize;
    frame.v_plane = bytes + ySize + ySize / 4;
    frame.width = width;
    frame.height = height;
    frame.y_stride = width;
    frame.u_stride = frame.v_stride = width / 2;
    return frame;
}

// The size the camera's pictures are made at: the local video size, else the capture size,
// else the largest, cut to the largest and to even numbers.
void cameraPictureSize(const Rect& local, const Rect& capture, int* width, int* height)
{
    const Rect& size = local.width > 0 ? local : capture;
    *width = size.width > 0 ? std::min(size.width, kMaxVideoWidth) & ~1 : kMaxVideoWidth;
    *height = size.height > 0 ? std::min(size.height, kMaxVideoHeight) & ~1 : kMaxVideoHeight;
}

std::mutex g_cameraSourceMutex;

ZoneFrame::CameraSourceFactory& cameraSourceFactory()
{
    static ZoneFrame::CameraSourceFactory factory;
    return factory;
}

} // namespace

void ZoneFrame::setCameraSourceFactory(CameraSourceFactory factory)
{
    std::lock_guard<std::mutex> lock(g_cameraSourceMutex);
    cameraSourceFactory() = std::move(factory);
}

bool ZoneFrame::isCameraRunning() const
{
    std::lock_guard<std::mutex> lock(m_cameraMutex);
    return m_cameraThread.joinable() && !m_cameraEnded.load();
}

void ZoneFrame::cameraColour(uint32_t uid, int* y, int* u, int* v)
{
    memberColour(uid, y, u, v);
}

uint64_t ZoneFrame::generatedCameraFrames() const
{
    return m_cameraFrames.load();
}

bool ZoneFrame::isCameraPublished() const
{
    return m_cameraPublished.load();
}

int ZoneFrame::startCameraSource()
{
    awaitCameraScan();
    std::lock_guard<std::mutex> control(m_cameraControl);
    {
        std::thread ended;
        {
            std::lock_guard<std::mutex> lock(m_cameraMutex);
            if (m_cameraThread.joinable() && !m_cameraEnded.load())
                return RESULT_OK;
            ended.swap(m_cameraThread);
        }
        // A source that stopped by itself is done; joined before the next.
        if (ended.joinable())
            ended.join();
    }
    std::string device;
    bool found = false;
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = currentDeviceLocked(DeviceKind::Camera);
        found = m_monitorCameras.count(device) > 0;
        cameraPictureSize(m_localVideoSize, m_captureSize, &width, &height);
    }
    // Without a camera there is no picture: the member's tile shows its avatar.
    if (device.empty()) {
        log(LOG_WARNING, "no camera: nothing is captured");
        return RESULT_REQUEST_DENIED;
    }
    CameraSource source;
    {
        std::lock_guard<std::mutex> lock(g_cameraSourceMutex);
        if (cameraSourceFactory() && !device.empty())
            source.description = cameraSourceFactory()(device);
    }
    if (source.description.empty() && found)
        source.device = device;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        m_cameraStop = false;
        m_cameraEnded.store(false);
        m_cameraDevice = device;
        m_capturedPicture.clear();
        m_capturedReady = false;
        m_captureStopped.clear();
    }
    std::unique_ptr<ICameraCapture> capture;
    if (!source.description.empty() || !source.device.empty()) {
        std::string why;
        IMediaEngine* engine = mediaEngine(&why);
        if (engine) {
            PictureSink sink = [this](int w, int h, const uint8_t* i420, size_t size) {
                std::lock_guard<std::mutex> lock(m_cameraMutex);
                m_capturedPicture.assign(reinterpret_cast<const char*>(i420), size);
                m_capturedWidth = w;
                m_capturedHeight = h;
                m_capturedReady = true;
                m_cameraWake.notify_all();
            };
            CameraStopped stopped = [this](const std::string& reason) {
                std::lock_guard<std::mutex> lock(m_cameraMutex);
                m_captureStopped = reason;
                m_cameraWake.notify_all();
            };
            capture = engine->captureCamera(
                source, width, height, 1000 / kCameraIntervalMs, std::move(sink), std::move(stopped), &why);
        }
        if (!capture) {
            log(LOG_ERROR, "camera does not start: " + why);
            return RESULT_REQUEST_DENIED;
        }
        log(LOG_INFO, "camera started: " + device);
    }
    std::lock_guard<std::mutex> lock(m_cameraMutex);
    m_cameraFrames.store(0);
    m_cameraThread = std::thread([this, c = std::move(capture)]() mutable { runCameraSource(std::move(c)); });
    return RESULT_OK;
}

void ZoneFrame::stopCameraSource()
{
    std::lock_guard<std::mutex> control(m_cameraControl);
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        m_cameraStop = true;
        thread.swap(m_cameraThread);
    }
    m_cameraWake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ZoneFrame::cameraStopped(const std::string& why)
{
    log(LOG_ERROR, why + "; the camera stops");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
        m_cameraTest = false;
    }
    // The published stream ends where streams are ended.
    m_mediaEnd.post([this] { syncMedia(); });
}

void ZoneFrame::runCameraSource(std::unique_ptr<ICameraCapture> capture)
{
    std::unique_ptr<IPictureBeautifier> beautifier;
    bool beautyTried = false;
    int askedWidth = 0, askedHeight = 0;
    std::string stopped;
    auto next = std::chrono::steady_clock::now();
    for (uint64_t index = 0;; ++index) {
        std::string picture;
        int width = 0, height = 0;
        {
            std::unique_lock<std::mutex> lock(m_cameraMutex);
            if (capture) {
                m_cameraWake.wait(
                    lock, [this] { return m_cameraStop || m_capturedReady || !m_captureStopped.empty(); });
                if (m_cameraStop)
                    break;
                if (!m_captureStopped.empty()) {
                    stopped.swap(m_captureStopped);
                    break;
                }
                picture.swap(m_capturedPicture);
                width = m_capturedWidth;
                height = m_capturedHeight;
                m_capturedReady = false;
            } else if (m_cameraWake.wait_until(lock, next, [this] { return m_cameraStop; })) {
                break;
            }
        }
        int wantWidth = 0, wantHeight = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            cameraPictureSize(m_localVideoSize, m_captureSize, &wantWidth, &wantHeight);
        }
        if (capture) {
            // A new local size applies to the camera's next pictures.
            if ((width != wantWidth || height != wantHeight) && (askedWidth != wantWidth || askedHeight != wantHeight)) {
                capture->setSize(wantWidth, wantHeight);
                askedWidth = wantWidth;
                askedHeight = wantHeight;
            }
            if ((width | height) & 1)
                continue;
        } else {
            next += std::chrono::milliseconds(kCameraIntervalMs);
            IRoomTransport* t = m_transport.get();
            width = wantWidth;
            height = wantHeight;
            picture = makeCameraPicture(t ? t->uid() : 0, index, width, height);
        }
        handCameraPicture(picture, width, height, &beautifier, &beautyTried);
    }
    // The capture ends here, away from the locks its pictures take.
    capture.reset();
    beautifier.reset();
    if (!stopped.empty()) {
        m_cameraEnded.store(true);
        cameraStopped(stopped);
    }
}

void ZoneFrame::handCameraPicture(
    std::string& picture, int width, int height, std::unique_ptr<IPictureBeautifier>* beautifier, bool* beautyTried)
{
    if (packedFrame(picture, width, height).width == 0)
        return;
    bool beauty = false, mirror = false, capturing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        beauty = m_beauty;
        mirror = m_mirror;
        capturing = m_cameraCapturing;
    }
    if (beauty && !*beautifier && !*beautyTried) {
        *beautyTried = true;
        std::string why;
        IMediaEngine* engine = mediaEngine(&why);
        if (engine)
            *beautifier = engine->beautifier(width, height, &why);
        if (!*beautifier && !m_beautyComplained.exchange(true))
            log(LOG_WARNING, "beautifying is off, pictures go as they are: " + why);
    }
    if (beauty && *beautifier)
        (*beautifier)->apply(width, height, reinterpret_cast<uint8_t*>(&picture[0]));
    // Mirrored for the member's own eyes only.
    if (mirror) {
        std::string mirrored(picture.size(), '\0');
        const VideoFrame in = packedFrame(picture, width, height);
        VideoFrame out = packedFrame(mirrored, width, height);
        libyuv::I420Mirror(in.y_plane, in.y_stride, in.u_plane, in.u_stride, in.v_plane, in.v_stride,
            const_cast<uint8_t*>(out.y_plane), out.y_stride, const_cast<uint8_t*>(out.u_plane), out.u_stride,
            const_cast<uint8_t*>(out.v_plane), out.v_stride, width, height);
        deliverLocalVideo(PICTURE_CAMERA, out);
    } else {
        deliverLocalVideo(PICTURE_CAMERA, packedFrame(picture, width, height));
    }
    if (capturing && m_cameraPublished.load()) {
        sendPicture(m_transport.get(), PICTURE_CAMERA, width, height, picture);
        sendThumbnail(width, height, picture);
    }
    m_cameraFrames.fetch_add(1);
}

void ZoneFrame::sendThumbnail(int width, int height, const std::string& packed)
{
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        if (!m_haveGrant || !m_videoOut.count(kThumbnailPicture)
            || now - m_lastThumbnail < std::chrono::milliseconds(1000 / kThumbnailFrameRate))
            return;
        m_lastThumbnail = now;
    }
    // Fitted into the layer's size, keeping the picture's shape; even sides.
    int small = std::min(kThumbnailWidth, width) & ~1;
    int smallHeight = int(int64_t(height) * small / std::max(1, width)) & ~1;
    if (smallHeight > kThumbnailHeight) {
        smallHeight = kThumbnailHeight;
        small = int(int64_t(width) * smallHeight / std::max(1, height)) & ~1;
    }
    if (small < 2 || smallHeight < 2)
        return;
    std::string cut(size_t(small) * smallHeight * 3 / 2, '\0');
    const VideoFrame in = packedFrame(packed, width, height);
    VideoFrame out = packedFrame(cut, small, smallHeight);
    if (!in.y_plane || !out.y_plane
        || libyuv::I420Scale(in.y_plane, in.y_stride, in.u_plane, in.u_stride, in.v_plane, in.v_stride, width, height,
               const_cast<uint8_t*>(out.y_plane), out.y_stride, const_cast<uint8_t*>(out.u_plane), out.u_stride,
               const_cast<uint8_t*>(out.v_plane), out.v_stride, small, smallHeight, libyuv::kFilterBox)
            != 0)
        return;
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    const auto it = m_videoOut.find(kThumbnailPicture);
    if (it != m_videoOut.end())
        it->second->pushPicture(small, smallHeight, reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
}

int ZoneFrame::StartScreenCapture(const Rect& rect)
{
    if (rect.width <= 0 || rect.height <= 0 || rect.width % 4 || rect.height % 4)
        return RESULT_INVALID_PARAM;
    stopScreenSource();
    auto grabber = std::make_shared<ScreenGrabber>();
    std::string why;
    if (!grabber->open(rect, &why)) {
        log(LOG_ERROR, "screen capture refused: " + why);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_screenCapturing = false;
        return RESULT_REQUEST_DENIED;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_screenCapturing = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_screenMutex);
        m_screenStop = false;
        m_screenFrames.store(0);
        m_screenThread = std::thread([this, grabber] { runScreenSource(grabber); });
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::StopScreenCapture()
{
    stopScreenSource();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_screenCapturing = false;
    }
    syncMedia();
    return RESULT_OK;
}

uint64_t ZoneFrame::capturedScreenFrames() const
{
    return m_screenFrames.load();
}

bool ZoneFrame::isScreenPublished() const
{
    return m_screenPublished.load();
}

void ZoneFrame::stopScreenSource()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_screenMutex);
        m_screenStop = true;
        thread.swap(m_screenThread);
    }
    m_screenWake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ZoneFrame::runScreenSource(const std::shared_ptr<ScreenGrabber>& grabber)
{
    const Rect rect = grabber->rect();
    int width = 0, height = 0;
    ScreenGrabber::pictureSize(rect.width, rect.height, &width, &height);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_screenMutex);
            if (m_screenWake.wait_until(lock, next, [this] { return m_screenStop; }))
                return;
        }
        next += std::chrono::milliseconds(kScreenIntervalMs);
        const auto now = std::chrono::steady_clock::now();
        if (next < now) // a slow grab skips pictures rather than hurrying to catch up
            next = now;
        const std::string packed = grabber->grabI420(width, height);
        if (packed.empty())
            continue;
        m_screenFrames.fetch_add(1);
        IRoomTransport* t = m_transport.get();
        if (m_screenPublished.load())
            sendPicture(t, PICTURE_SCREEN, width, height, packed);
    }
}

int ZoneFrame::StartVchRecord(unsigned char pic_id)
{
    IRoomTransport* t = transport();
    return t ? t->setPublishing(pic_id, true) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::StopVchRecord(unsigned char pic_id)
{
    IRoomTransport* t = transport();
    return t ? t->setPublishing(pic_id, false) : RESULT_ROOM_STATE_ERROR;
}

int ZoneFrame::StartPlayVideo(uint32_t uid, unsigned char pic_id)
{
    if (!transport())
        return RESULT_ROOM_STATE_ERROR;
    if (uid == 0 || (pic_id != PICTURE_CAMERA && pic_id != PICTURE_SCREEN))
        return RESULT_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playingVideo.emplace(uid, pic_id);
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::StopPlayVideo(uint32_t uid, unsigned char pic_id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playingVideo.erase({uid, pic_id});
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::ResetVchPlay()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playingVideo.clear();
    }
    syncMedia();
    return RESULT_OK;
}

int ZoneFrame::ResetVchCapture()
{
    stopCameraSource();
    stopScreenSource();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
        m_screenCapturing = false;
    }
    syncMedia();
    return RESULT_OK;
}

bool ZoneFrame::isCameraCapturing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameraCapturing;
}

bool ZoneFrame::isScreenCapturing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screenCapturing;
}

Rect ZoneFrame::localVideoSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localVideoSize;
}

Rect ZoneFrame::cameraCaptureSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captureSize;
}

int ZoneFrame::preOpenCameraCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_preOpenCameraCount;
}

std::set<std::pair<uint32_t, unsigned char>> ZoneFrame::playingVideo() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playingVideo;
}

int ZoneFrame::AddLocalVideoFilter(ILocalVideoFilter* filter)
{
    if (!filter)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
    if (std::find(m_localFilters.begin(), m_localFilters.end(), filter) == m_localFilters.end())
        m_localFilters.push_back(filter);
    return RESULT_OK;
}

int ZoneFrame::RemoveLocalVideoFilter(ILocalVideoFilter* filter)
{
    std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
    m_localFilters.erase(std::remove(m_localFilters.begin(), m_localFilters.end(), filter), m_localFilters.end());
    return RESULT_OK;
}

int ZoneFrame::AddRemoteVideoFilter(IRemoteVideoFilter* filter)
{
    if (!filter)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
    if (std::find(m_remoteFilters.begin(), m_remoteFilters.end(), filter) == m_remoteFilters.end())
        m_remoteFilters.push_back(filter);
    return RESULT_OK;
}

int ZoneFrame::RemoveRemoteVideoFilter(IRemoteVideoFilter* filter)
{
    std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
    m_remoteFilters.erase(std::remove(m_remoteFilters.begin(), m_remoteFilters.end(), filter),
                          m_remoteFilters.end());
    return RESULT_OK;
}

bool ZoneFrame::deliverLocalVideo(unsigned char stream, const VideoFrame& frame)
{
    if (!frameIsValid(frame))
        return false;
    auto copy = std::make_shared<VideoFrame>(frame);
    return m_video.post([this, stream, copy] {
        // Held while the filters run, so a remove that returned is final.
        std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
        const std::vector<ILocalVideoFilter*> filters = m_localFilters;
        for (ILocalVideoFilter* f : filters) {
            if (std::find(m_localFilters.begin(), m_localFilters.end(), f) != m_localFilters.end())
                f->on_local_video(stream, copy.get());
        }
    });
}

bool ZoneFrame::deliverRemoteVideo(uint32_t uid, unsigned char stream, const VideoFrame& frame, bool whilePlayed)
{
    if (!frameIsValid(frame))
        return false;
    auto copy = std::make_shared<VideoFrame>(frame);
    return m_video.post([this, uid, stream, copy, whilePlayed] {
        if (whilePlayed) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_playingVideo.count({uid, stream}))
                return;
        }
        std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
        const std::vector<IRemoteVideoFilter*> filters = m_remoteFilters;
        for (IRemoteVideoFilter* f : filters) {
            if (std::find(m_remoteFilters.begin(), m_remoteFilters.end(), f) != m_remoteFilters.end())
                f->on_remote_video(uid, stream, *copy);
        }
    });
}

int ZoneFrame::SetBeautyEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_beauty = enabled;
    return RESULT_OK;
}

int ZoneFrame::SetFaceMirror(bool mirrored)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mirror = mirrored;
    return RESULT_OK;
}

bool ZoneFrame::isBeautyEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_beauty;
}

bool ZoneFrame::isFaceMirrored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mirror;
}

// ---------------------------------------------------------------------------
// Devices

bool ZoneFrame::postDeviceEvent(std::function<void(IEndpointDevEventCB*)> call)
{
    return m_events.post([this, call] {
        if (m_devEvent)
            call(m_devEvent);
    });
}

bool ZoneFrame::postRoomEventCall(std::function<void(IWBZoneEvent*)> call)
{
    if (!call)
        return false;
    return m_events.post([this, call] {
        if (m_event)
            call(m_event);
    });
}

bool ZoneFrame::postDeviceEventCall(std::function<void(IEndpointDevEventCB*)> call)
{
    return call ? postDeviceEvent(std::move(call)) : false;
}

std::vector<std::string>* ZoneFrame::devicesLocked(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Mic: return &m_mics;
    case DeviceKind::Speaker: return &m_speakers;
    case DeviceKind::Camera: return &m_cameras;
    }
    return nullptr;
}

const std::vector<std::string>* ZoneFrame::devicesLocked(DeviceKind kind) const
{
    return const_cast<ZoneFrame*>(this)->devicesLocked(kind);
}

void ZoneFrame::addDevice(DeviceKind kind, const std::string& name)
{
    if (kind != DeviceKind::Camera)
        awaitPulseScan();
    else
        awaitCameraScan();
    insertDevice(kind, name);
}

void ZoneFrame::insertDevice(DeviceKind kind, const std::string& name, bool report)
{
    if (name.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string>* list = devicesLocked(kind);
        if (std::find(list->begin(), list->end(), name) != list->end())
            return;
        list->push_back(name);
    }
    if (report)
        postDeviceEvent([name](IEndpointDevEventCB* cb) { cb->on_dev_added(name.c_str()); });
}

void ZoneFrame::removeDevice(DeviceKind kind, const std::string& name)
{
    if (kind != DeviceKind::Camera)
        awaitPulseScan();
    else
        awaitCameraScan();
    eraseDevice(kind, name);
}

void ZoneFrame::eraseDevice(DeviceKind kind, const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string>* list = devicesLocked(kind);
        auto it = std::find(list->begin(), list->end(), name);
        if (it == list->end())
            return;
        list->erase(it);
        if (m_selected[kind] == name)
            m_selected.erase(kind);
        if (m_defaults[kind] == name)
            m_defaults.erase(kind);
        if (kind == DeviceKind::Mic && list->empty())
            m_localMicOpen = false;
        if (kind == DeviceKind::Camera && list->empty())
            m_cameraCapturing = false;
    }
    if (kind != DeviceKind::Camera) {
        postDeviceEvent([name](IEndpointDevEventCB* cb) { cb->on_dev_removed(name.c_str()); });
        // A stream on the device that went moves to the default (or ends with the last one).
        syncMedia();
        return;
    }
    postDeviceEvent([name](IEndpointDevEventCB* cb) { cb->on_dev_removed(name.c_str()); });
    // A camera gone while its pictures run stops them.
    bool inUse = false;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        inUse = m_cameraThread.joinable() && !m_cameraEnded.load() && m_cameraDevice == name;
    }
    if (inUse) {
        stopCameraSource();
        // Another camera there takes over (the default, else the first).
        bool another = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            another = !m_cameras.empty() && (m_cameraCapturing || m_cameraTest);
        }
        if (another && startCameraSource() == RESULT_OK)
            log(LOG_WARNING, "the camera \"" + name + "\" is gone; another takes over");
        else
            cameraStopped("the camera \"" + name + "\" is gone");
    }
}

void ZoneFrame::setDefaultDevice(DeviceKind kind, const std::string& name)
{
    if (kind != DeviceKind::Camera)
        awaitPulseScan();
    else
        awaitCameraScan();
    applyDefault(kind, name);
}

void ZoneFrame::applyDefault(DeviceKind kind, const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<std::string>* list = devicesLocked(kind);
        if (std::find(list->begin(), list->end(), name) == list->end())
            return;
        m_defaults[kind] = name;
    }
    if (kind == DeviceKind::Camera)
        return;
    // The streams on the default, with no device chosen, follow it.
    syncMedia();
    // Data flow as the system names it: 0 playback, 1 capture; role 0 console.
    const unsigned int flow = kind == DeviceKind::Mic ? 1 : 0;
    postDeviceEvent([name, flow](IEndpointDevEventCB* cb) { cb->on_default_device_changed(name.c_str(), flow, 0); });
}

void ZoneFrame::setDeviceState(const std::string& name, unsigned int state)
{
    awaitPulseScan();
    postDeviceEvent([name, state](IEndpointDevEventCB* cb) { cb->on_dev_state_changed(name.c_str(), state); });
}

void ZoneFrame::reportDeviceFailure(DeviceFailure failure)
{
    awaitPulseScan();
    postDeviceEvent([failure](IEndpointDevEventCB* cb) {
        switch (failure) {
        case DeviceFailure::OpenMic: cb->on_open_mic_failed(); break;
        case DeviceFailure::OpenSpeaker: cb->on_open_speaker_failed(); break;
        case DeviceFailure::Recording: cb->on_recording_error(); break;
        case DeviceFailure::Playing: cb->on_playing_error(); break;
        }
    });
}

void ZoneFrame::setAudioLevel(uint32_t uid, int level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_levels[uid] = std::clamp(level, 0, 100);
}

int ZoneFrame::GetMicCount()
{
    awaitPulseScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_mics.size());
}

int ZoneFrame::GetSpeakerCount()
{
    awaitPulseScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_speakers.size());
}

int ZoneFrame::GetCameraCount()
{
    awaitCameraScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_cameras.size());
}

int ZoneFrame::deviceName(DeviceKind kind, int index, char* name) const
{
    if (!name)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<std::string>* list = devicesLocked(kind);
    if (index == -1) {
        if (list->empty())
            return RESULT_INVALID_PARAM;
        auto def = m_defaults.find(kind);
        copyName(def != m_defaults.end() ? def->second : list->front(), name);
        return RESULT_OK;
    }
    if (index < 0 || index >= static_cast<int>(list->size()))
        return RESULT_INVALID_PARAM;
    copyName((*list)[static_cast<size_t>(index)], name);
    return RESULT_OK;
}

int ZoneFrame::GetMicName(int index, char name[DEVICE_NAME_SIZE])
{
    awaitPulseScan();
    return deviceName(DeviceKind::Mic, index, name);
}

int ZoneFrame::GetSpeakerName(int index, char name[DEVICE_NAME_SIZE])
{
    awaitPulseScan();
    return deviceName(DeviceKind::Speaker, index, name);
}

int ZoneFrame::GetCameraName(int index, char name[DEVICE_NAME_SIZE])
{
    awaitCameraScan();
    return deviceName(DeviceKind::Camera, index, name);
}

void ZoneFrame::addPulseDevices()
{
    PulseDeviceList list;
    if (!listPulseDevices(&list))
        return;
    log(LOG_INFO, "sound server: " + std::to_string(list.sinks.size()) + " sinks, " + std::to_string(list.sources.size())
                      + " sources");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pulseSinks.insert(list.sinks.begin(), list.sinks.end());
        m_pulseSources.insert(list.sources.begin(), list.sources.end());
        if (!list.defaultSink.empty() && !m_defaults.count(DeviceKind::Speaker))
            m_defaults[DeviceKind::Speaker] = list.defaultSink;
        if (!list.defaultSource.empty() && !m_defaults.count(DeviceKind::Mic))
            m_defaults[DeviceKind::Mic] = list.defaultSource;
    }
    for (const std::string& sink : list.sinks)
        insertDevice(DeviceKind::Speaker, sink);
    for (const std::string& source : list.sources)
        insertDevice(DeviceKind::Mic, source);
}

void ZoneFrame::awaitPulseScan()
{
    std::lock_guard<std::mutex> lock(m_scanMutex);
    if (!m_pulseScanDue)
        return;
    m_pulseScanDue = false;
    addPulseDevices();
    // Then the monitor: what it lists beyond the sound server's own, and every change after.
    std::vector<MediaDevice> now;
    m_soundWatch = watch({DeviceKind::Mic, DeviceKind::Speaker}, &now);
    for (const MediaDevice& device : now)
        deviceAdded(device);
}

void ZoneFrame::awaitCameraScan()
{
    std::lock_guard<std::mutex> lock(m_cameraScanMutex);
    if (!m_cameraScanDue)
        return;
    m_cameraScanDue = false;
    std::vector<MediaDevice> now;
    m_cameraWatch = watch({DeviceKind::Camera}, &now);
    for (const MediaDevice& device : now) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_monitorCameras.insert(device.name);
        }
        insertDevice(DeviceKind::Camera, device.name, false);
    }
    const char* testCamera = std::getenv("VX_TEST_CAMERA");
    if (testCamera && std::strcmp(testCamera, "1") == 0)
        insertDevice(DeviceKind::Camera, kTestCameraName, false);
}

std::unique_ptr<IDeviceWatch> ZoneFrame::watch(const std::vector<DeviceKind>& kinds, std::vector<MediaDevice>* now)
{
    std::string error;
    IMediaEngine* engine = mediaEngine(&error);
    std::unique_ptr<IDeviceWatch> watch = engine ? engine->watchDevices(kinds, this, now, &error) : nullptr;
    if (!watch)
        log(LOG_WARNING, "no device monitor: " + error);
    else
        log(LOG_INFO, "device monitor: " + std::to_string(now->size()) + " devices");
    return watch;
}

void ZoneFrame::deviceAdded(const MediaDevice& device)
{
    if (device.kind != DeviceKind::Camera && device.soundServerName) {
        std::lock_guard<std::mutex> lock(m_mutex);
        (device.kind == DeviceKind::Mic ? m_pulseSources : m_pulseSinks).insert(device.name);
    }
    if (device.kind == DeviceKind::Camera) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_monitorCameras.insert(device.name);
    }
    insertDevice(device.kind, device.name);
    if (device.isDefault && device.kind != DeviceKind::Camera) {
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_defaults.find(device.kind);
            known = it != m_defaults.end() && it->second == device.name;
        }
        if (!known)
            applyDefault(device.kind, device.name);
    }
}

void ZoneFrame::deviceRemoved(const MediaDevice& device)
{
    if (device.kind != DeviceKind::Camera) {
        std::lock_guard<std::mutex> lock(m_mutex);
        (device.kind == DeviceKind::Mic ? m_pulseSources : m_pulseSinks).erase(device.name);
    }
    log(LOG_INFO, "device gone: " + device.name);
    if (device.kind == DeviceKind::Camera) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_monitorCameras.erase(device.name);
    }
    eraseDevice(device.kind, device.name);
}

void ZoneFrame::defaultChanged(const MediaDevice& device)
{
    applyDefault(device.kind, device.name);
}

std::string ZoneFrame::currentDeviceLocked(DeviceKind kind) const
{
    const std::vector<std::string>* list = devicesLocked(kind);
    for (const auto* choice : {&m_selected, &m_defaults}) {
        auto it = choice->find(kind);
        if (it != choice->end() && std::find(list->begin(), list->end(), it->second) != list->end())
            return it->second;
    }
    return list->empty() ? std::string() : list->front();
}

void ZoneFrame::stopPulseTests()
{
    std::lock_guard<std::mutex> pulse(m_pulseMutex);
    m_pulsePlayer.stop();
    m_pulseMeter.stop();
}

int ZoneFrame::selectDevice(DeviceKind kind, const char* utf8_name, int length)
{
    if (kind != DeviceKind::Camera)
        awaitPulseScan();
    else
        awaitCameraScan();
    if (!utf8_name || length <= 0 || length > kMaxDeviceNameInput)
        return RESULT_INVALID_PARAM;
    const std::string name(utf8_name, static_cast<size_t>(length));
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<std::string>* list = devicesLocked(kind);
    if (std::find(list->begin(), list->end(), name) == list->end())
        return RESULT_INVALID_PARAM;
    m_selected[kind] = name;
    return RESULT_OK;
}

int ZoneFrame::SelectMic(const char* utf8_name, int length)
{
    const int rc = selectDevice(DeviceKind::Mic, utf8_name, length);
    // The open microphone's sound comes from the chosen one from now on.
    if (rc == RESULT_OK)
        syncMedia();
    return rc;
}

int ZoneFrame::SelectSpeaker(const char* utf8_name, int length)
{
    const int rc = selectDevice(DeviceKind::Speaker, utf8_name, length);
    // The members' sound plays on the chosen one from now on.
    if (rc == RESULT_OK)
        syncMedia();
    return rc;
}

int ZoneFrame::SelectCamera(const char* utf8_name, int length)
{
    const int rc = selectDevice(DeviceKind::Camera, utf8_name, length);
    if (rc != RESULT_OK)
        return rc;
    // Running pictures come from the chosen camera from now on.
    std::string running;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        if (m_cameraThread.joinable() && !m_cameraEnded.load())
            running = m_cameraDevice;
    }
    if (!running.empty() && running != std::string(utf8_name, size_t(length))) {
        stopCameraSource();
        if (startCameraSource() != RESULT_OK)
            cameraStopped("the camera \"" + std::string(utf8_name, size_t(length)) + "\" does not start");
    }
    return RESULT_OK;
}

std::string ZoneFrame::selectedDevice(DeviceKind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_selected.find(kind);
    return it == m_selected.end() ? std::string() : it->second;
}

bool ZoneFrame::isMicTesting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_micTest;
}

bool ZoneFrame::isSpeakerTesting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speakerTest;
}

int ZoneFrame::GetMicLevel()
{
    awaitPulseScan();
    {
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        if (m_pulseMeter.isRunning())
            return m_pulseMeter.level();
    }
    {
        std::lock_guard<std::mutex> media(m_mediaMutex);
        if (m_micStream)
            return m_micStream->level();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mics.empty())
        return 0;
    auto it = m_levels.find(0);
    return it == m_levels.end() ? 0 : it->second;
}

int ZoneFrame::GetUserAudioLevel(unsigned int uid)
{
    if (uid == 0)
        return 0;
    {
        std::lock_guard<std::mutex> media(m_mediaMutex);
        auto stream = m_audioStreams.find(uid);
        if (stream != m_audioStreams.end())
            return stream->second->level();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_levels.find(uid);
    return it == m_levels.end() ? 0 : it->second;
}

int ZoneFrame::GetSpeakerLevel()
{
    // What is played: the loudest member's sound or the speaker test's, after the speaker volume.
    int level = 0;
    {
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        if (m_pulsePlayer.isPlaying())
            level = m_pulsePlayer.level();
    }
    std::lock_guard<std::mutex> media(m_mediaMutex);
    for (const auto& stream : m_audioStreams)
        level = std::max(level, stream.second->level());
    return level;
}

int ZoneFrame::GetMicVolume()
{
    awaitPulseScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mics.empty() ? -1 : m_micVolume;
}

int ZoneFrame::GetSpeakerVolume()
{
    awaitPulseScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speakers.empty() ? -1 : m_speakerVolume;
}

int ZoneFrame::SetMicVolume(int volume)
{
    awaitPulseScan();
    if (volume < 0 || volume > 255)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mics.empty())
        return RESULT_REQUEST_DENIED;
    m_micVolume = volume;
    std::lock_guard<std::mutex> media(m_mediaMutex);
    if (m_micStream)
        m_micStream->setVolume(volume);
    return RESULT_OK;
}

int ZoneFrame::SetSpeakerVolume(int volume)
{
    awaitPulseScan();
    if (volume < 0 || volume > 255)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_speakers.empty())
        return RESULT_REQUEST_DENIED;
    m_speakerVolume = volume;
    // The speaker test too, as it plays.
    m_pulsePlayer.setVolume(volume);
    std::lock_guard<std::mutex> media(m_mediaMutex);
    for (const auto& stream : m_audioStreams)
        stream.second->setVolume(volume);
    return RESULT_OK;
}

int ZoneFrame::StartMicTest(int mode)
{
    awaitPulseScan();
    (void)mode;
    std::string source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mics.empty())
            return RESULT_REQUEST_DENIED;
        source = currentDeviceLocked(DeviceKind::Mic);
        if (!m_pulseSources.count(source))
            source.clear();
    }
    if (!source.empty()) {
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        if (!m_pulseMeter.start(source)) {
            log(LOG_ERROR, "microphone test: the source cannot be read");
            return RESULT_REQUEST_DENIED;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_micTest = true;
    return RESULT_OK;
}

int ZoneFrame::StopMicTest()
{
    {
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        m_pulseMeter.stop();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_micTest = false;
    return RESULT_OK;
}

int ZoneFrame::StartSpeakerTest(const char* utf8_wav_path)
{
    awaitPulseScan();
    if (!utf8_wav_path || !*utf8_wav_path)
        return RESULT_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_speakers.empty())
            return RESULT_REQUEST_DENIED;
    }
    // Only a RIFF/WAVE file is played.
    std::ifstream file(utf8_wav_path, std::ios::binary);
    char head[12] = {};
    if (!file.read(head, sizeof(head)) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return RESULT_INVALID_PARAM;
    std::string sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = currentDeviceLocked(DeviceKind::Speaker);
        if (!m_pulseSinks.count(sink))
            sink.clear();
        m_pulsePlayer.setVolume(m_speakerVolume);
    }
    if (!sink.empty()) {
        WavSound sound;
        if (!readWav(utf8_wav_path, &sound))
            return RESULT_INVALID_PARAM;
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        if (!m_pulsePlayer.start(sink, std::move(sound))) {
            log(LOG_ERROR, "speaker test: the sink cannot be played on");
            return RESULT_REQUEST_DENIED;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speakerTest = true;
    return RESULT_OK;
}

int ZoneFrame::StopSpeakerTest()
{
    {
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        m_pulsePlayer.stop();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speakerTest = false;
    return RESULT_OK;
}

int ZoneFrame::StartCameraTest()
{
    awaitCameraScan();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cameras.empty())
            return RESULT_REQUEST_DENIED;
        if (!m_initialised.load())
            return RESULT_ROOM_STATE_ERROR;
        m_cameraTest = true;
    }
    // The class's own pictures when it captures already.
    const int rc = startCameraSource();
    if (rc != RESULT_OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraTest = false;
    }
    return rc;
}

int ZoneFrame::StopCameraTest()
{
    bool capturing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraTest = false;
        capturing = m_cameraCapturing;
    }
    if (!capturing)
        stopCameraSource();
    return RESULT_OK;
}

bool ZoneFrame::waitIdle(int timeoutMs)
{
    return m_events.waitIdle(timeoutMs) && m_video.waitIdle(timeoutMs);
}

// ---------------------------------------------------------------------------
// The process's room object

IZoneFrame* create_zone_frame()
{
    std::lock_guard<std::mutex> lock(g_frameMutex);
    if (!g_frame) {
        g_frame = std::make_unique<ZoneFrame>();
        g_current.store(g_frame.get());
    }
    return g_frame.get();
}

void destroy_zone_frame()
{
    std::unique_ptr<ZoneFrame> frame;
    {
        std::lock_guard<std::mutex> lock(g_frameMutex);
        frame = std::move(g_frame);
        g_current.store(nullptr);
    }
    // The destructor leaves the room and joins the library's threads.
    frame.reset();
}

} // namespace OrvixSdk
