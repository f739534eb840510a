/*
 * Implements the room object that a client drives: it passes calls to a transport or an open
 * replay, keeps the device lists and hands pictures and sound settings to the media part. Init
 * must come first, since transport() gives null without it, and Uninit takes everything down in a
 * fixed order. Transport events enter through deliver, which sends pictures to the video thread's
 * filters and other events to the event thread, where dispatch calls the client. Device lists are
 * filled on first use by two scans and then kept up by monitors. m_mutex guards the lists and
 * choices, while replay, filters, scans and sound tests have locks of their own.
 */
#include "sdk/orvix/zoneframe.h"

#include "sdk/orvix/networkroomtransport.h"
#include "sdk/orvix/packedpicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace OrvixSdk {

namespace {

// In bytes of UTF-8, the longest name selectDevice accepts from a caller.
constexpr int kMaxDeviceNameInput = 1024;

// g_frameMutex guards the creation and the handing over of g_frame, which owns the object.
// g_current repeats the pointer so that current() can read it without the lock.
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

// The factory is copied under the lock and called after it is released, so a factory that itself
// sets the default does not block on g_factoryMutex.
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
    // One byte is kept back for the closing zero, which the memset below supplies.
    size_t n = std::min(text.size(), static_cast<size_t>(DEVICE_NAME_SIZE - 1));
    if (n < text.size()) {
        // text[n] is the first byte dropped. If it is a continuation byte, the cut splits a
        // character: with C3 A9 cut before A9, n steps back once and C3 is left out too.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memset(out, 0, DEVICE_NAME_SIZE);
    std::memcpy(out, text.data(), n);
}

// Strides may exceed the row but never fall short of it. Chroma rows round up, so a width of 5
// needs at least 3 bytes in U and V.
bool frameIsValid(const VideoFrame& f)
{
    if (f.width <= 0 || f.height <= 0 || !f.y_plane || !f.u_plane || !f.v_plane)
        return false;
    const int chromaWidth = (f.width + 1) / 2;
    return f.y_stride >= f.width && f.u_stride >= chromaWidth && f.v_stride >= chromaWidth;
}

// A frame over a lent picture's planes; it owns none, so making it copies nothing.
VideoFrame lentFrame(const SharedPicture& picture)
{
    VideoFrame frame;
    frame.y_plane = picture.planes[0];
    frame.u_plane = picture.planes[1];
    frame.v_plane = picture.planes[2];
    frame.width = picture.width;
    frame.height = picture.height;
    frame.y_stride = picture.strides[0];
    frame.u_stride = picture.strides[1];
    frame.v_stride = picture.strides[2];
    return frame;
}

// A caller's frame, copied once, as a lent picture.
SharedPicture sharedCopy(const VideoFrame& frame)
{
    // The planes of the result point into this copy, and hold keeps it alive for as long as any
    // copy of the picture exists. The caller may reuse its own frame straight away.
    auto copy = std::make_shared<const VideoFrame>(frame);
    SharedPicture picture;
    picture.width = copy->width;
    picture.height = copy->height;
    picture.planes[0] = copy->y_plane;
    picture.planes[1] = copy->u_plane;
    picture.planes[2] = copy->v_plane;
    picture.strides[0] = copy->y_stride;
    picture.strides[1] = copy->u_stride;
    picture.strides[2] = copy->v_stride;
    picture.hold = std::move(copy);
    return picture;
}

// A packed picture of member `picture`'s kind that came from outside, copied once; empty when
// its size is not one the library sends.
SharedPicture sharedPacked(const uint8_t* packed, size_t size, int width, int height, unsigned char picture)
{
    if (!packed || packedPictureSize(width, height, picture) != size)
        return SharedPicture();
    return sharePacked(
        std::make_shared<const std::string>(reinterpret_cast<const char*>(packed), size), width, height);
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
    // Uninit returns at once on an object that is not initialised, so the sources are stopped here
    // as well.
    Uninit();
    m_media.stopSources();
}

ZoneFrame* ZoneFrame::current()
{
    return g_current.load();
}

void ZoneFrame::log(int level, const std::string& text) const
{
    // The callback is loaded once into a local, so a concurrent reset to null cannot fall between
    // the test and the call.
    LogCallback cb = m_log.load();
    if (cb)
        cb(level, text.c_str());
}

// The gate for most room calls: null before Init and again once Uninit has cleared m_initialised.
// The pointer stays owned by m_transport, so callers must not keep it.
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

// Brings the parts up in order and sets m_initialised last, so that room calls from other threads
// are refused until the transport and the threads exist. The event sink is required, the device
// sink may be null, and a second call without Uninit is refused.
int ZoneFrame::Init(IWBZoneEvent* event, LogCallback log, IEndpointDevEventCB* dev_event, int flags)
{
    (void)flags;
    if (m_initialised.load())
        return RESULT_ROOM_STATE_ERROR;
    if (!event)
        return RESULT_INVALID_PARAM;
    m_event = event;
    m_devEvent = dev_event;
    // Stored before the transport is made, so that anything logged from then on has somewhere to
    // go.
    m_log.store(log);
    m_transport = m_factory ? m_factory() : makeDefaultTransport();
    // Everything set so far is taken back, which leaves the object ready for another Init.
    if (!m_transport) {
        m_log.store(nullptr);
        m_event = nullptr;
        m_devEvent = nullptr;
        return RESULT_UNKNOWN_ERROR;
    }
    m_transport->setLogger([this](int level, const std::string& text) { this->log(level, text); });
    m_events.start();
    m_video.start();
    m_media.start();
    m_initialised.store(true);
    {
        std::lock_guard<std::mutex> lock(m_scanMutex);
        // Nothing is listed yet: the flag makes the first call that needs microphones or speakers
        // do the scan, which keeps Init from waiting for the sound server.
        m_pulseScanDue = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_cameraScanMutex);
        m_cameraScanDue = true;
        // Cleared again for each Init, so StartCameraTest does not refuse on the strength of a
        // list from an earlier run.
        m_camerasListed.store(false);
    }
    this->log(LOG_INFO, "room library initialised");
    return RESULT_OK;
}

// Takes the object down from the outside in: monitors, sources, tests and replay, then the room,
// then the threads, and last the pointers those threads read. Changing the order could let a late
// report or event reach something already gone.
void ZoneFrame::Uninit()
{
    if (!m_initialised.load())
        return;
    // Stopping a queue waits for its thread, so a call made from inside a callback would wait for
    // itself.
    if (m_events.isCurrentThread() || m_video.isCurrentThread()) {
        log(LOG_ERROR, "Uninit refused on a thread of the library");
        return;
    }
    // The monitors stop first: their reports call into this object.
    std::unique_ptr<IDeviceWatch> soundWatch;
    // The monitors are moved out under the scan locks and destroyed after these are released, so
    // stopping one does not hold up a thread that wants the lock.
    std::unique_ptr<IDeviceWatch> cameraWatch;
    {
        std::lock_guard<std::mutex> lock(m_scanMutex);
        // With the flag cleared, a later count or name request does not start a new scan on an
        // object that is shut down.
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
    m_media.stopSources();
    stopPulseTests();
    closeReplay(true);
    // Called on m_transport directly while the event thread still runs, so the events of leaving
    // can be posted.
    m_transport->disconnect();
    m_media.end(true);
    m_initialised.store(false);
    // Both threads are stopped before the transport and the sinks are cleared, because dispatch
    // and the posted calls read those pointers there.
    m_events.stop();
    m_video.stop();
    log(LOG_INFO, "room library uninitialised");
    m_transport.reset();
    m_event = nullptr;
    m_devEvent = nullptr;
    m_log.store(nullptr);
    {
        // The filters belong to the client; the lists only drop their pointers, and a client must
        // add them again after the next Init.
        std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
        m_localFilters.clear();
        m_remoteFilters.clear();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_micTest = m_speakerTest = false;
}

bool ZoneFrame::isInitialised() const
{
    return m_initialised.load();
}

// ---------------------------------------------------------------------------
// Room events

void ZoneFrame::deliver(const RoomEvent& event)
{
    // Tested before the kind is looked at, so a grant leaves this path without being queued.
    if (m_media.takeMediaGrant(event))
        return;
    if (event.kind == RoomEventKind::Video) {
        // Straight to the video thread, for pictures this member plays.
        if (!m_media.isPlayingVideo(event.a, static_cast<unsigned char>(event.b)))
            return;
        const auto picture = static_cast<unsigned char>(event.b);
        postRemote(event.a, picture,
            sharedPacked(reinterpret_cast<const uint8_t*>(event.bytes.data()), event.bytes.size(),
                static_cast<int>(event.c), static_cast<int>(event.d), picture),
            true);
        return;
    }
    // The media part learns of the event before the client does, so a client reacting in its
    // callback finds the media already up to date.
    m_media.roomEvent(event);
    m_events.post([this, event]() mutable { dispatch(event); });
}

// Turns a queued event into one call on the client's sink and runs on the event thread, for live
// rooms and replays alike. The meaning of a to e depends on the kind, so each case casts and
// orders them for its callback.
void ZoneFrame::dispatch(const RoomEvent& constEvent)
{
    IWBZoneEvent* sink = m_event;
    if (!sink)
        return;
    // The key-value callbacks take a pointer to writable bytes, so they get this copy's buffer and
    // the event passed in stays unchanged. The pointers handed out are good only during the call.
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
    case RoomEventKind::Reconnect:
        sink->on_reconnect_notify(ev.a);
        break;
    case RoomEventKind::ChatUnsent:
        sink->on_chat_unsent(ev.a, static_cast<unsigned char>(ev.c), bytes, static_cast<unsigned short>(length), ev.d);
        break;
    case RoomEventKind::GraphRefused:
        sink->on_graph_refused(bytes, length);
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
        // The ids are stored as uint32_t and handed over as unsigned int without copying, which
        // holds only while the two have the same size. An empty queue is reported as null with
        // length 0.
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
        // A further choice by the state in b: c carries the new value, with anything but 0 meaning
        // on. A state outside this list is dropped without a call.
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
    // A replay entry is not a live room and has to go through OpenReplay instead.
    if (param.replay) {
        log(LOG_WARNING, "EnterRoom refused a replay entry");
        return RESULT_INVALID_PARAM;
    }
    // Told before connecting, so the media part knows its own uid by the time the first event
    // arrives through deliver.
    m_media.entering(param.uid);
    const int rc = t->connect(param, this);
    // The connection string is a secret: never part of a log line.
    log(rc == RESULT_OK ? LOG_INFO : LOG_WARNING,
        "EnterRoom room_id=" + std::to_string(param.room_id) + ",uid=" + std::to_string(param.uid) +
            ",result=" + std::to_string(rc));
    return rc;
}

// Opens a recorded room in place of a live one. A refusal gives null with the reason in the log,
// while damage limited to the media section still opens the replay and is passed on as
// mediaDamaged. The returned pointer is owned here; the client must not delete it.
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
    // A replay and a live room would feed the same event sink, so the room has to be left first.
    if (t->isConnected()) {
        log(LOG_WARNING, "OpenReplay refused: a live room is entered");
        return nullptr;
    }
    // The earlier replay is stopped and released before the new file is read, so it is gone even
    // if that file is then refused.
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
        // The sound output takes names of the sound server only, so any other device leaves the
        // speaker name empty.
        if (!m_pulseSinks.count(output.speaker))
            output.speaker.clear();
    }
    // Nobody asks to play a replay's pictures: they go to the filters as they come.
    output.pictures = [this](uint32_t uid, unsigned char picture, int width, int height, const uint8_t* i420,
                             size_t size) {
        // The false skips the test for played pictures, which would drop them all when nobody has
        // called StartPlayVideo.
        postRemote(uid, picture, sharedPacked(i420, size, width, height, picture), false);
    };
    output.log = [this](int level, const std::string& text) { log(level, text); };
    auto player = std::make_shared<ReplayPlayer>(std::move(content), param);
    player->setMedia(std::move(media), mediaDamaged, std::move(output));
    // Both callbacks put the player's calls on the event thread, so the client hears a replay on
    // the same thread as a live room.
    player->start([this](std::function<void(IWBZoneEvent*)> call) { return postRoomEventCall(std::move(call)); },
                  [this](const RoomEvent& event) {
                      return m_events.post([this, event] { dispatch(event); });
                  });
    std::lock_guard<std::mutex> lock(m_replayMutex);
    m_replay = player;
    return player.get();
}

// Returns a shared pointer so that the player outlives the caller's use of it, even when another
// thread closes the replay meanwhile.
std::shared_ptr<ReplayPlayer> ZoneFrame::replayPlayer() const
{
    std::lock_guard<std::mutex> lock(m_replayMutex);
    return m_replay;
}

// Ends the open replay, if there is one. With release set, the player and one kept from before are
// let go; without it the stopped player moves to m_stoppedReplay, so the raw pointer that
// OpenReplay returned stays valid.
void ZoneFrame::closeReplay(bool release)
{
    std::shared_ptr<ReplayPlayer> player;
    std::shared_ptr<ReplayPlayer> stopped;
    {
        std::lock_guard<std::mutex> lock(m_replayMutex);
        // Swapping under the lock means that of two callers only one gets the player and stops it.
        player.swap(m_replay);
        if (release)
            stopped.swap(m_stoppedReplay);
    }
    if (player) {
        // Stopped without m_replayMutex held, so a client callback still running can ask
        // replayPlayer() meanwhile.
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
    // Read before closeReplay, which empties m_replay; afterwards it could no longer be told which
    // room was being left.
    const bool replaying = replayPlayer() != nullptr;
    // The player is kept, not released, because the client may still hold the pointer from
    // OpenReplay.
    closeReplay(false);
    m_media.stopSources();
    // Leaving a replay is leaving the only room there is.
    const int rc = replaying ? RESULT_OK : t->disconnect();
    // Runs after the disconnect and whatever its result, so the media of the room is ended even
    // when the transport reports an error.
    m_media.end(false);
    log(LOG_INFO, "LeaveRoom result=" + std::to_string(rc));
    return rc;
}

int ZoneFrame::GetRoomId()
{
    // An open replay answers first. Otherwise 0 stands for no room, both before Init and while no
    // room is entered.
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
    // Asked before the replay, so an uninitialised object reports a state error. In a replay the
    // local user is the observer, who has a uid of its own there.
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
    // A replay answers only while the object is initialised; otherwise the call falls through to
    // the state error below. The other member and key-value reads follow the same pattern.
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
    // A null pointer is accepted only with length 0, which passes on an empty value. The log gives
    // the length and not the content.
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
    // Checked here, so no transport sees a message above the limit. An empty message is allowed.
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
    // Only refusals are logged, with all the arguments, as the result code alone does not tell
    // which member or operation was meant.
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
    // Stricter than the message calls: length is signed here, and an empty graph is refused along
    // with a negative or oversized one.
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
    // The microphone list is filled by this scan, so without it the first call would find no
    // device and fail.
    awaitPulseScan();
    if (!transport())
        return RESULT_ROOM_STATE_ERROR;
    bool hasMic = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hasMic = !m_mics.empty();
    }
    // With no microphone this also closes one that was open, so the media state agrees with the
    // refusal. The client learns of it twice, from the result and from the device event.
    m_media.setMicOpen(hasMic);
    if (!hasMic) {
        postDeviceEvent([](IEndpointDevEventCB* cb) { cb->on_open_mic_failed(); });
        return RESULT_REQUEST_DENIED;
    }
    return RESULT_OK;
}

int ZoneFrame::CloseLocalMic()
{
    m_media.setMicOpen(false);
    return RESULT_OK;
}

int ZoneFrame::PlayRemoteAudio(uint32_t uid)
{
    if (!transport())
        return RESULT_ROOM_STATE_ERROR;
    if (uid == 0)
        return RESULT_INVALID_PARAM;
    // The wish is recorded before the scan and stays even without a speaker, so the call still
    // returns RESULT_OK and the missing output is reported as a device event.
    m_media.setPlayingAudio(uid, true);
    // Played sound opens only on a sink of the sound server: with none (no server answers)
    // it would fail and retry unheard, so the member is told, as for a missing microphone.
    awaitPulseScan();
    bool hasSink = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hasSink = !m_pulseSinks.empty();
    }
    if (!hasSink)
        postDeviceEvent([](IEndpointDevEventCB* cb) { cb->on_open_speaker_failed(); });
    return RESULT_OK;
}

int ZoneFrame::StopRemoteAudio(uint32_t uid)
{
    // Needs no initialised object: it only withdraws a wish, so a client can call it during
    // clean-up.
    m_media.setPlayingAudio(uid, false);
    return RESULT_OK;
}

bool ZoneFrame::isLocalMicOpen() const
{
    return m_media.isMicOpen();
}

bool ZoneFrame::playedVideoState(uint32_t uid, unsigned char picture, MediaState* state)
{
    return m_media.playedVideoState(uid, picture, state);
}

std::set<uint32_t> ZoneFrame::playingAudio() const
{
    return m_media.playingAudio();
}

// ---------------------------------------------------------------------------
// Video

int ZoneFrame::PreOpenCamera()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Calls are counted whether or not a camera is listed; preOpenCameraCount reads the total.
    ++m_preOpenCameraCount;
    return m_cameras.empty() ? RESULT_REQUEST_DENIED : RESULT_OK;
}

int ZoneFrame::SetLocalVideoSize(const Rect& rect)
{
    // Both sides must be positive multiples of 4: 640 x 360 passes, while 642 x 360 is refused.
    if (rect.width <= 0 || rect.height <= 0 || rect.width % 4 || rect.height % 4)
        return RESULT_INVALID_PARAM;
    m_media.setLocalVideoSize(rect);
    return RESULT_OK;
}

int ZoneFrame::StartCameraCapture(const Rect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return RESULT_INVALID_PARAM;
    // The media part is told whether the object is initialised, so the decision about a capture
    // started before Init is made there.
    return m_media.startCameraCapture(rect, m_initialised.load());
}

int ZoneFrame::StopCameraCapture()
{
    m_media.stopCameraCapture();
    return RESULT_OK;
}

void ZoneFrame::setCameraSourceFactory(CameraSourceFactory factory)
{
    // The factory is static in RoomMedia, so it applies to the whole process and not to this
    // object alone.
    RoomMedia::setCameraSourceFactory(std::move(factory));
}

bool ZoneFrame::isCameraRunning() const
{
    return m_media.isCameraRunning();
}

void ZoneFrame::cameraColour(uint32_t uid, int* y, int* u, int* v)
{
    RoomMedia::cameraColour(uid, y, u, v);
}

uint64_t ZoneFrame::generatedCameraFrames() const
{
    return m_media.generatedCameraFrames();
}

bool ZoneFrame::isCameraPublished() const
{
    return m_media.isCameraPublished();
}

int ZoneFrame::StartScreenCapture(const Rect& rect)
{
    // Held to multiples of 4, like SetLocalVideoSize but unlike the camera's capture size.
    if (rect.width <= 0 || rect.height <= 0 || rect.width % 4 || rect.height % 4)
        return RESULT_INVALID_PARAM;
    return m_media.startScreenCapture(rect);
}

int ZoneFrame::StopScreenCapture()
{
    m_media.stopScreenCapture();
    return RESULT_OK;
}

uint64_t ZoneFrame::capturedScreenFrames() const
{
    return m_media.capturedScreenFrames();
}

bool ZoneFrame::isScreenPublished() const
{
    return m_media.isScreenPublished();
}

int ZoneFrame::StartVchRecord(unsigned char pic_id)
{
    IRoomTransport* t = transport();
    // Publishing is announced to the room only; starting the camera or the screen capture is a
    // separate call.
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
    // Members can be played as camera or shared screen. The small camera layer, kThumbnailPicture,
    // cannot be asked for through this call.
    if (uid == 0 || (pic_id != PICTURE_CAMERA && pic_id != PICTURE_SCREEN))
        return RESULT_INVALID_PARAM;
    m_media.setPlayingVideo(uid, pic_id, true);
    return RESULT_OK;
}

int ZoneFrame::StopPlayVideo(uint32_t uid, unsigned char pic_id)
{
    m_media.setPlayingVideo(uid, pic_id, false);
    return RESULT_OK;
}

int ZoneFrame::ResetVchPlay()
{
    // Clears every played picture at once, so pictures already queued for the filters are dropped
    // when postRemote tests them again.
    m_media.stopPlayingVideo();
    return RESULT_OK;
}

int ZoneFrame::ResetVchCapture()
{
    m_media.resetCapture();
    return RESULT_OK;
}

bool ZoneFrame::isCameraCapturing() const
{
    return m_media.isCameraCapturing();
}

bool ZoneFrame::isScreenCapturing() const
{
    return m_media.isScreenCapturing();
}

Rect ZoneFrame::localVideoSize() const
{
    return m_media.localVideoSize();
}

Rect ZoneFrame::cameraCaptureSize() const
{
    return m_media.cameraCaptureSize();
}

int ZoneFrame::preOpenCameraCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_preOpenCameraCount;
}

std::set<std::pair<uint32_t, unsigned char>> ZoneFrame::playingVideo() const
{
    return m_media.playingVideo();
}

int ZoneFrame::AddLocalVideoFilter(ILocalVideoFilter* filter)
{
    if (!filter)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
    // Adding the same filter twice keeps one entry, so it sees each picture once and one removal
    // is enough.
    if (std::find(m_localFilters.begin(), m_localFilters.end(), filter) == m_localFilters.end())
        m_localFilters.push_back(filter);
    return RESULT_OK;
}

int ZoneFrame::RemoveLocalVideoFilter(ILocalVideoFilter* filter)
{
    // Waits for a round of filters running on the video thread. Once this returns the filter is
    // not called again and may be destroyed. The mutex is recursive, so a filter can also remove
    // itself from its own callback.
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
    // Validated before the copy, as the copy reads whole planes by their strides and heights.
    return frameIsValid(frame) && deliverLocal(stream, sharedCopy(frame));
}

bool ZoneFrame::deliverRemoteVideo(uint32_t uid, unsigned char stream, const VideoFrame& frame, bool whilePlayed)
{
    return frameIsValid(frame) && postRemote(uid, stream, sharedCopy(frame), whilePlayed);
}

bool ZoneFrame::deliverLocal(unsigned char stream, const SharedPicture& shared)
{
    // Tested again because a lent picture can also come straight from the media part. False means
    // that nothing was queued.
    if (!frameIsValid(lentFrame(shared)))
        return false;
    // The picture is held until the filters ran; they read it where it is.
    return m_video.post([this, stream, shared] {
        const VideoFrame frame = lentFrame(shared);
        // Held while the filters run, so a remove that returned is final.
        std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
        // The loop runs over a copy since a filter may add or remove filters while it runs. The
        // find before each call skips one that was removed earlier in the same round; one just
        // added waits for the next picture.
        const std::vector<ILocalVideoFilter*> filters = m_localFilters;
        for (ILocalVideoFilter* f : filters) {
            if (std::find(m_localFilters.begin(), m_localFilters.end(), f) != m_localFilters.end())
                f->on_local_video(stream, &frame);
        }
    });
}

bool ZoneFrame::deliverRemote(uint32_t uid, unsigned char stream, const SharedPicture& shared)
{
    return postRemote(uid, stream, shared, true);
}

bool ZoneFrame::postRemote(uint32_t uid, unsigned char stream, const SharedPicture& shared, bool whilePlayed)
{
    if (!frameIsValid(lentFrame(shared)))
        return false;
    return m_video.post([this, uid, stream, shared, whilePlayed] {
        // The picture may have waited in the queue while playing was stopped, so the test made in
        // deliver is repeated here.
        if (whilePlayed && !m_media.isPlayingVideo(uid, stream))
            return;
        const VideoFrame frame = lentFrame(shared);
        std::lock_guard<std::recursive_mutex> lock(m_filterMutex);
        const std::vector<IRemoteVideoFilter*> filters = m_remoteFilters;
        for (IRemoteVideoFilter* f : filters) {
            if (std::find(m_remoteFilters.begin(), m_remoteFilters.end(), f) != m_remoteFilters.end())
                f->on_remote_video(uid, stream, frame);
        }
    });
}

int ZoneFrame::SetBeautyEnabled(bool enabled)
{
    m_media.setBeauty(enabled);
    return RESULT_OK;
}

int ZoneFrame::SetFaceMirror(bool mirrored)
{
    m_media.setMirror(mirrored);
    return RESULT_OK;
}

bool ZoneFrame::isBeautyEnabled() const
{
    return m_media.isBeautyEnabled();
}

bool ZoneFrame::isFaceMirrored() const
{
    return m_media.isFaceMirrored();
}

// ---------------------------------------------------------------------------
// Devices

bool ZoneFrame::postDeviceEvent(std::function<void(IEndpointDevEventCB*)> call)
{
    // The sink is tested when the call runs and not when it is posted. Init accepts a null device
    // sink, and the event is then dropped quietly.
    return m_events.post([this, call] {
        if (m_devEvent)
            call(m_devEvent);
    });
}

bool ZoneFrame::postRoomEventCall(std::function<void(IWBZoneEvent*)> call)
{
    // An empty function would throw when called on the event thread, so it is refused here.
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

// The list of a kind, not a copy: the caller must hold m_mutex for as long as it uses the pointer.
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
    // The scan comes first so that the system's devices stand ahead of added ones in the list,
    // whose first entry is the last fallback for the default.
    if (kind != DeviceKind::Camera)
        awaitPulseScan();
    else
        awaitCameraScan();
    insertDevice(kind, name);
}

// Adds without waiting for a scan. The scans and monitors must use this and not addDevice, which
// would lock the scan mutex a second time from inside the scan.
void ZoneFrame::insertDevice(DeviceKind kind, const std::string& name, bool report)
{
    if (name.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string>* list = devicesLocked(kind);
        // The sound server and the monitor can list the same device; the second mention is ignored
        // and causes no second event.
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

// Takes a device off its list, tells the client and then lets the media react. m_mutex is released
// before that, because the media part reads the device choice back through soundDevices, which
// locks it.
void ZoneFrame::eraseDevice(DeviceKind kind, const std::string& name)
{
    bool none = false;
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
        none = list->empty();
    }
    postDeviceEvent([name](IEndpointDevEventCB* cb) { cb->on_dev_removed(name.c_str()); });
    if (kind == DeviceKind::Camera) {
        // Told whether this was the last camera, so the media part can tell a change of camera
        // from having none.
        m_media.cameraRemoved(name, none);
    } else if (kind == DeviceKind::Mic && none) {
        m_media.setMicOpen(false);
    } else {
        // A stream on the device that went moves to the default (or ends with the last one).
        m_media.syncMedia();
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
        // A default must be a listed device, so deviceAdded inserts a device before it makes it
        // the default.
        if (std::find(list->begin(), list->end(), name) == list->end())
            return;
        m_defaults[kind] = name;
    }
    // A camera's default is only remembered: the client gets no event for it.
    if (kind == DeviceKind::Camera)
        return;
    // The streams on the default, with no device chosen, follow it.
    m_media.syncMedia();
    // Data flow as the system names it: 0 playback, 1 capture; role 0 console.
    const unsigned int flow = kind == DeviceKind::Mic ? 1 : 0;
    postDeviceEvent([name, flow](IEndpointDevEventCB* cb) { cb->on_default_device_changed(name.c_str(), flow, 0); });
}

void ZoneFrame::setDeviceState(const std::string& name, unsigned int state)
{
    // The scan queues its own added events first, so the client does not hear of a state change
    // before it knows the device.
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
    // Clamped to 0..100, so 130 is stored as 100. The entry of uid 0 is the local microphone, as
    // GetMicLevel reads it.
    m_levels[uid] = std::clamp(level, 0, 100);
}

int ZoneFrame::GetMicCount()
{
    // The first such call after Init runs the whole scan and so takes longer; later ones only take
    // the locks.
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
    // The lock is held until the name is copied out, since a monitor may change the list at any
    // moment.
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

// Lists what the sound server knows. It runs with m_scanMutex held by awaitPulseScan, and when no
// server answers it leaves the lists as they are for the monitor to fill.
void ZoneFrame::addPulseDevices()
{
    PulseDeviceList list;
    if (!listPulseDevices(&list))
        return;
    log(LOG_INFO, "sound server: " + std::to_string(list.sinks.size()) + " sinks, " + std::to_string(list.sources.size())
                      + " sources");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The names are noted as the sound server's own before the devices are listed, so a stream
        // opened on a device just added already finds its name accepted.
        m_pulseSinks.insert(list.sinks.begin(), list.sinks.end());
        m_pulseSources.insert(list.sources.begin(), list.sources.end());
        // A default set earlier is kept; the server's fills the gap only.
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

// Does the scan once after each Init. The lock is held throughout, so a second caller waits for
// full lists instead of reading half of them.
void ZoneFrame::awaitPulseScan()
{
    std::lock_guard<std::mutex> lock(m_scanMutex);
    if (!m_pulseScanDue)
        return;
    // Cleared before the scan and not set again if it fails, so a missing sound server is asked
    // only once.
    m_pulseScanDue = false;
    addPulseDevices();
    // Then the monitor: what it lists beyond the sound server's own, and every change after.
    std::vector<MediaDevice> now;
    m_soundWatch = watch({DeviceKind::Mic, DeviceKind::Speaker}, &now);
    for (const MediaDevice& device : now)
        deviceAdded(device);
}

// The camera counterpart, with its own lock and flag so that a slow camera listing does not delay
// calls about sound.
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
            // Remembers which cameras came from the monitor; cameraToCapture reports this to the
            // media part.
            m_monitorCameras.insert(device.name);
        }
        // The false keeps the first listing quiet: only cameras that appear later are announced as
        // added.
        insertDevice(DeviceKind::Camera, device.name, false);
    }
    // The test camera is listed only when the variable is exactly "1". It is not entered in
    // m_monitorCameras, so it counts as not monitored.
    const char* testCamera = std::getenv("VX_TEST_CAMERA");
    if (testCamera && std::strcmp(testCamera, "1") == 0)
        insertDevice(DeviceKind::Camera, kTestCameraName, false);
    // Set last, so whoever reads true can rely on a complete camera list.
    m_camerasListed.store(true);
}

// Starts a monitor that reports to this object and fills now with the devices present. Without an
// engine, or when the monitor fails, the result is null and later changes go unnoticed, but the
// scan still completes.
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

// Called for the devices of the first sound listing and by the monitor for later ones. It must not
// wait for a scan, because during the first listing the scan lock is already held.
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
        // A default already recorded is not applied again, which would send the client a change
        // event and resync the media for nothing.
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
        // Taken out of the sound server's names before eraseDevice runs, since that resyncs the
        // media, which must no longer be given this name.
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

// The device in use: the chosen one, then the default, then the first listed, or empty without
// any. With A and B listed, nothing chosen and B as default, the result is B. The caller holds
// m_mutex.
std::string ZoneFrame::currentDeviceLocked(DeviceKind kind) const
{
    const std::vector<std::string>* list = devicesLocked(kind);
    for (const auto* choice : {&m_selected, &m_defaults}) {
        auto it = choice->find(kind);
        // A remembered name counts only while it is listed: a default is recorded before its
        // device is inserted.
        if (it != choice->end() && std::find(list->begin(), list->end(), it->second) != list->end())
            return it->second;
    }
    return list->empty() ? std::string() : list->front();
}

void ZoneFrame::stopPulseTests()
{
    // Covers the player and the meter alone; the test flags are cleared separately at the end of
    // Uninit.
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
    // The length is in bytes and the name needs no closing zero. It may be longer than the names
    // handed out, which are cut to DEVICE_NAME_SIZE.
    if (!utf8_name || length <= 0 || length > kMaxDeviceNameInput)
        return RESULT_INVALID_PARAM;
    const std::string name(utf8_name, static_cast<size_t>(length));
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<std::string>* list = devicesLocked(kind);
    // Only a listed device can be chosen, so a name that copyName had to shorten does not match
    // its device.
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
        m_media.syncMedia();
    return rc;
}

int ZoneFrame::SelectSpeaker(const char* utf8_name, int length)
{
    const int rc = selectDevice(DeviceKind::Speaker, utf8_name, length);
    // The members' sound plays on the chosen one from now on.
    if (rc == RESULT_OK)
        m_media.syncMedia();
    return rc;
}

int ZoneFrame::SelectCamera(const char* utf8_name, int length)
{
    const int rc = selectDevice(DeviceKind::Camera, utf8_name, length);
    if (rc != RESULT_OK)
        return rc;
    // The name and length are used again only after selectDevice has accepted them, so the pointer
    // is known not to be null.
    m_media.cameraChosen(std::string(utf8_name, size_t(length)));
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

// Takes the first source that can answer: a running microphone test, then the live microphone,
// then the level given to setAudioLevel for uid 0.
int ZoneFrame::GetMicLevel()
{
    awaitPulseScan();
    {
        std::lock_guard<std::mutex> pulse(m_pulseMutex);
        if (m_pulseMeter.isRunning())
            return m_pulseMeter.level();
    }
    int level = 0;
    if (m_media.micLevel(&level))
        return level;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mics.empty())
        return 0;
    auto it = m_levels.find(0);
    return it == m_levels.end() ? 0 : it->second;
}

int ZoneFrame::GetUserAudioLevel(unsigned int uid)
{
    // Uid 0 holds the local microphone's level in m_levels, so it is not answered as if it were a
    // member.
    if (uid == 0)
        return 0;
    int level = 0;
    if (m_media.memberLevel(uid, &level))
        return level;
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
    // The louder of the two counts: a test at 40 beside a member at 65 gives 65.
    return std::max(level, m_media.loudestPlayed());
}

int ZoneFrame::GetMicVolume()
{
    awaitPulseScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    // -1 means there is no microphone, which keeps it apart from a volume of 0.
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
    // Volumes run from 0 to 255, unlike levels, which end at 100. A bad value is refused, not
    // clamped.
    if (volume < 0 || volume > 255)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mics.empty())
        return RESULT_REQUEST_DENIED;
    m_micVolume = volume;
    m_media.setMicVolume(volume);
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
    m_media.setSpeakerVolume(volume);
    return RESULT_OK;
}

// Starts the meter on the current microphone. For a device that is not the sound server's no meter
// is started, yet the test counts as running and GetMicLevel falls back to its other sources.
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
        // Taken after m_mutex has been released, so opening the source does not block other device
        // calls.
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
        // The meter stops before the flag is cleared, each under its own lock, and stopping
        // without a test running is still RESULT_OK.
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
    // The first 12 bytes are "RIFF", a 4-byte size and "WAVE" at offset 8. A shorter file fails
    // the read and is refused the same way, even when the speaker is not the sound server's.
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
        // Read in full before the pulse lock is taken, so a slow disk does not hold up the level
        // calls.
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
    {
        // Cameras not listed yet are listed as the camera opens, away from here.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Refused only when the list is complete and empty. An empty list before the scan proves
        // nothing, so the test goes ahead.
        if (m_camerasListed.load() && m_cameras.empty())
            return RESULT_REQUEST_DENIED;
        if (!m_initialised.load())
            return RESULT_ROOM_STATE_ERROR;
    }
    return m_media.startCameraTest();
}

int ZoneFrame::StopCameraTest()
{
    m_media.stopCameraTest();
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// What the media asks of the room object

void ZoneFrame::mediaLog(int level, const std::string& text)
{
    log(level, text);
}

// Unlike transport(), this does not look at m_initialised, so the result is null only when no
// transport object exists.
IRoomTransport* ZoneFrame::roomTransport()
{
    return m_transport.get();
}

RoomMedia::SoundDevices ZoneFrame::soundDevices()
{
    RoomMedia::SoundDevices devices;
    // One lock around all four values, so the media part gets devices and volumes that belong
    // together.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the sound server's own names open a stream; for others its default is used.
    devices.source = currentDeviceLocked(DeviceKind::Mic);
    if (!m_pulseSources.count(devices.source))
        devices.source.clear();
    devices.sink = currentDeviceLocked(DeviceKind::Speaker);
    if (!m_pulseSinks.count(devices.sink))
        devices.sink.clear();
    devices.micVolume = m_micVolume;
    devices.speakerVolume = m_speakerVolume;
    return devices;
}

std::string ZoneFrame::cameraToCapture(bool* monitored)
{
    // This may run the whole camera scan, so the media part should call it where waiting is
    // acceptable.
    awaitCameraScan();
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string device = currentDeviceLocked(DeviceKind::Camera);
    *monitored = m_monitorCameras.count(device) > 0;
    return device;
}

bool ZoneFrame::camerasListed()
{
    // Tells whether the scan has finished without starting it, so it returns at once, unlike
    // GetCameraCount.
    return m_camerasListed.load();
}

bool ZoneFrame::anyCamera()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_cameras.empty();
}



bool ZoneFrame::waitIdle(int timeoutMs)
{
    // The two waits follow each other and each has the full timeout: 500 can take about 1000
    // milliseconds. If the event queue does not become idle, the video queue is not waited for.
    return m_events.waitIdle(timeoutMs) && m_video.waitIdle(timeoutMs);
}

// ---------------------------------------------------------------------------
// The process's room object

IZoneFrame* create_zone_frame()
{
    // Repeated calls return the same object, and the lock keeps two threads from each making one.
    // The pointer stays owned by g_frame until destroy_zone_frame.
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
        // Moved out under the lock and destroyed after it, so a callback running during the
        // shutdown can still call current() or create_zone_frame without a deadlock. A second
        // destroy finds nothing and does nothing.
        frame = std::move(g_frame);
        g_current.store(nullptr);
    }
    // The destructor leaves the room and joins the library's threads.
    frame.reset();
}

} // namespace OrvixSdk
