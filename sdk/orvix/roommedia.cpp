/*
 * Keeps a room member's sound and pictures in step with what the member asked for and what the
 * room reports. Setters and room events record wishes under m_mutex; syncMedia compares them with
 * the streams held under m_mediaMutex and starts, moves or drops streams. No stream starts before
 * takeMediaGrant has stored a grant and the engine is loaded. Camera and screen each have a source
 * thread, whose pictures reach the streams through sendPicture and sendThumbnail. Dropped streams
 * go to m_mediaEnd, which ends them away from the locks; start must run before a grant comes,
 * since the engine is loaded there too.
 */
#include "sdk/orvix/roommedia.h"

#include "sdk/orvix/nativeapi.h"
#include "sdk/orvix/packedpicture.h"
#include "sdk/orvix/screengrabber.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>

namespace OrvixSdk {

namespace {

// A bright colour of its own for every member.
void memberColour(uint32_t uid, int* y, int* u, int* v)
{
    // The hue is a whole degree from 0 to 359, and neighbouring uids land 47 degrees apart. Uid 1
    // gives hue 47, so sector 0 and f = 47 * 255 / 60 = 199, which is r 255, g 199, b 40 and,
    // after the integer conversion below, y 186, u 51, v 164.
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
    // Each chroma plane has half the width and half the height, so the three planes fill the
    // string exactly only when both sides are even.
    const size_t cSize = static_cast<size_t>(width / 2) * (height / 2);
    std::string packed(ySize + 2 * cSize, '\0');
    const int bar = std::max(2, width / 8);
    // Thirty pictures make one crossing. At width 640, picture 15 has its bar at 15 * 640 / 30 =
    // 320, and with a bar of 80 it covers columns 320 to 399. Picture 29 starts at 618, and the
    // bar is cut off by the right edge.
    const int x0 = static_cast<int>((index % 30) * static_cast<uint64_t>(width) / 30);
    constexpr int block = RoomMedia::kCounterBlock;
    // The picture's index is drawn only when the whole row of blocks fits in the width and at
    // least as much height is left below it for the bar.
    const bool counted = width >= block * RoomMedia::kCounterBits && height >= 2 * block;
    for (int r = 0; r < height; ++r) {
        char* row = &packed[static_cast<size_t>(r) * width];
        for (int c = 0; c < width; ++c) {
            if (counted && r < block) {
                const int bit = c / block;
                // The top rows carry the index as light and dark blocks, lowest bit at the left:
                // index 5 lights blocks 0 and 2. The range test comes before the shift, so columns
                // to the right of the last counter block stay dark and the index is not shifted by
                // their number.
                row[c] = static_cast<char>(bit < RoomMedia::kCounterBits && ((index >> bit) & 1) ? 235 : 16);
            } else {
                row[c] = static_cast<char>(c >= x0 && c < x0 + bar ? 235 : y);
            }
        }
    }
    std::memset(&packed[ySize], u, cSize);
    std::memset(&packed[ySize + cSize], v, cSize);
    return packed;
}

// The planes of a picture of even size as one packed I420 picture, and a new one to write in.
std::string packedCopy(const YuvApi* yuv, const SharedPicture& p)
{
    // The result has no row padding, whatever strides the source has: Y first, then U at ySize,
    // then V a quarter of ySize later. For 640 by 360 that is 230400 + 57600 + 57600 = 345600
    // bytes.
    const size_t ySize = size_t(p.width) * p.height;
    std::string packed(ySize * 3 / 2, '\0');
    auto* out = reinterpret_cast<uint8_t*>(&packed[0]);
    yuv->I420Copy(p.planes[0], p.strides[0], p.planes[1], p.strides[1], p.planes[2], p.strides[2], out, p.width,
        out + ySize, p.width / 2, out + ySize + ySize / 4, p.width / 2, p.width, p.height);
    return packed;
}

// The size the camera's pictures are made at: the local video size, else the capture size,
// else the largest, cut to the largest and to even numbers.
void cameraPictureSize(const Rect& local, const Rect& capture, int* width, int* height)
{
    // The local width alone decides which rectangle is used; a side of that rectangle that is not
    // positive falls back to the largest by itself. Clearing the lowest bit makes 641 into 640, as
    // the half-size chroma planes need.
    const Rect& size = local.width > 0 ? local : capture;
    *width = size.width > 0 ? std::min(size.width, kMaxVideoWidth) & ~1 : kMaxVideoWidth;
    *height = size.height > 0 ? std::min(size.height, kMaxVideoHeight) & ~1 : kMaxVideoHeight;
}

// Guards the factory below, which is shared by all RoomMedia objects. openCamera holds it while
// the factory runs, so a factory must not call setCameraSourceFactory: the mutex is not recursive.
std::mutex g_cameraSourceMutex;

// Hands out a bare reference, so a caller has to hold g_cameraSourceMutex for as long as it uses
// it.
RoomMedia::CameraSourceFactory& cameraSourceFactory()
{
    static RoomMedia::CameraSourceFactory factory;
    return factory;
}

// Releases each stream on a thread of its own and returns when all releases are done. Endings that
// wait thus overlap: the whole takes about as long as the slowest one, not their sum. The caller
// must not hold a lock that a stream's ending needs.
void endTogether(std::vector<std::shared_ptr<void>>& streams)
{
    std::vector<std::thread> ending;
    ending.reserve(streams.size());
    // Moving the pointer into the thread leaves the vector's entry empty, so a last reference held
    // here is dropped on that thread and not by the clear below.
    for (std::shared_ptr<void>& stream : streams)
        ending.emplace_back([s = std::move(stream)]() mutable { s.reset(); });
    streams.clear();
    for (std::thread& thread : ending)
        thread.join();
}

} // namespace

// Wraps packed I420 bytes as a picture without copying them. Missing bytes, a side that is not
// positive or too short a string give back the default picture. For 640 by 360 the planes start at
// 0, 230400 and 288000, with strides 640, 320 and 320.
SharedPicture sharePacked(std::shared_ptr<const std::string> packed, int width, int height)
{
    SharedPicture picture;
    const size_t ySize = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    if (!packed || width <= 0 || height <= 0 || packed->size() < ySize * 3 / 2)
        return picture;
    const auto* bytes = reinterpret_cast<const uint8_t*>(packed->data());
    picture.width = width;
    picture.height = height;
    picture.planes[0] = bytes;
    picture.planes[1] = bytes + ySize;
    picture.planes[2] = bytes + ySize + ySize / 4;
    picture.strides[0] = width;
    picture.strides[1] = picture.strides[2] = width / 2;
    // The planes point into the string, so the picture has to own it. Moving the shared pointer
    // leaves the bytes where they are, and the plane addresses taken above stay right.
    picture.hold = std::move(packed);
    return picture;
}

// Takes effect the next time openCamera runs; a camera already running keeps the source it was
// opened with.
void RoomMedia::setCameraSourceFactory(CameraSourceFactory factory)
{
    std::lock_guard<std::mutex> lock(g_cameraSourceMutex);
    cameraSourceFactory() = std::move(factory);
}

// Gives the same colour that the generated camera pictures are filled with, so a caller can tell
// whose picture it sees.
void RoomMedia::cameraColour(uint32_t uid, int* y, int* u, int* v)
{
    memberColour(uid, y, u, v);
}

// The room pointer is used without a null check, also from the source threads, so the room must be
// there until the destructor has joined them.
RoomMedia::RoomMedia(Room* room)
    : m_room(room)
{
}

// Both threads use this object, and a std::thread destroyed while still joinable ends the process,
// so they are joined before any member goes.
RoomMedia::~RoomMedia()
{
    stopCameraSource();
    stopScreenSource();
}

void RoomMedia::log(int level, const std::string& text) const
{
    m_room->mediaLog(level, text);
}

void RoomMedia::start()
{
    m_mediaEnd.start();
}

// Joins both source threads but leaves the capture flags as they are and changes no stream;
// resetCapture is the call that also clears the flags and syncs.
void RoomMedia::stopSources()
{
    stopCameraSource();
    stopScreenSource();
}

// Forgets the class: streams, grant, wishes and who left. A camera test outlives it unless uninit
// is set. The source threads are not stopped here; that is stopSources' work.
void RoomMedia::end(bool uninit)
{
    m_cameraPublished.store(false);
    m_screenPublished.store(false);
    // Before the queue is stopped, so its thread can still be given the streams to end.
    dropMedia();
    if (uninit)
        m_mediaEnd.stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_localMicOpen = m_cameraCapturing = m_screenCapturing = false;
    if (uninit)
        m_cameraTest = false;
    m_playingAudio.clear();
    m_playingVideo.clear();
    m_gone.clear();
    m_leftUnsynced.clear();
}

// Sets the uid before a grant comes, since syncMedia uses it to name the member's own feeds and to
// leave them out of what is played. Clearing m_noGrantTold allows the missing-grant warning once
// more for this entry.
void RoomMedia::entering(uint32_t uid)
{
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    m_localUid = uid;
    m_noGrantTold = false;
}

// ---------------------------------------------------------------------------
// The grant and the streams

bool RoomMedia::takeMediaGrant(const RoomEvent& event)
{
    // The prefix ends in a space and the JSON follows at once, as in: orvix-media
    // {"room":7,"address":"room"}. A shorter message simply compares unequal. The return value
    // says whether the event was a grant at all, so a refused grant also returns true and goes no
    // further as a message.
    static const std::string prefix = "orvix-media ";
    // Only the room itself sends as uid 0.
    if (event.kind != RoomEventKind::CtrlMessage || event.a != 0 || event.bytes.compare(0, prefix.size(), prefix) != 0)
        return false;
    rapidjson::Document doc;
    doc.Parse(event.bytes.data() + prefix.size(), event.bytes.size() - prefix.size());
    MediaGrant grant;
    // A missing key and a value that is not a string both give an empty text. HasMember needs an
    // object, so this is called only after the IsObject check.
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
    IRoomTransport* t = m_room->roomTransport();
    std::string refused;
    // Text that does not parse, a missing or non-numeric room and room 0 itself all end up here.
    // After that, two forms pass: address "room" with a signalling channel from the transport, or
    // an address starting with "unix:" together with a token.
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
        // Stored as a whole under the lock syncMedia takes, so a sync sees either no grant or a
        // complete one. A transport that has no uid yet leaves the one set by entering.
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
        // Runs even when the load failed: syncMedia then finds no engine and starts nothing.
        syncMedia();
    });
    return true;
}

// Follows the room's events in their order and changes only flags and sets; the streams follow in
// syncMedia, which is posted rather than called. A start event with a result other than RESULT_OK
// counts as not published. A Disconnect lowers both published flags, which stops sending, but
// posts no sync itself.
void RoomMedia::roomEvent(const RoomEvent& event)
{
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
    // A member gone from the room is neither heard nor metered any more, whatever the media
    // server still forwards until it ends that member's feeds; one who enters again is played
    // again as asked. Marked here, in the room's order, before the application hears of it; the
    // streams change where streams are ended (the room may deliver under its own lock).
    const bool kicked = event.kind == RoomEventKind::UserState && event.b == USER_STATE_KICK && event.c != 0;
    const bool left = event.kind == RoomEventKind::DelUser || kicked;
    if (left || event.kind == RoomEventKind::AddUser) {
        // A kick names its member in event.a; the enter and leave events carry it in event.user.
        const uint32_t uid = kicked ? event.a : event.user.uid;
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // True only when the member's state really changed, so a kick followed by a DelUser
            // for the same uid posts one sync. m_leftUnsynced also remembers a leave that is
            // undone before the sync runs: if uid 7 leaves and enters again at once, m_gone no
            // longer has it, yet its old streams still have to be replaced.
            changed = left ? m_gone.insert(uid).second : m_gone.erase(uid) > 0;
            if (left)
                m_leftUnsynced.insert(uid);
        }
        if (changed)
            m_mediaEnd.post([this] { syncMedia(); });
    }
}

// Makes the streams match the wishes in three steps: copy what is wanted under m_mutex, change the
// stream maps under m_mediaMutex, then end what was dropped with neither held. The two locks are
// taken one after the other, never together. Calling it again without a change does nothing, so
// callers need not know whether a sync is due. A caller must hold none of these locks.
void RoomMedia::syncMedia()
{
    // One at a time: a call that read what is wanted before another made a stream would
    // otherwise end that stream as unwanted.
    std::lock_guard<std::mutex> syncing(m_syncMutex);
    bool wantMic = false;
    std::set<uint32_t> wanted;
    std::set<unsigned char> pictures;
    std::set<std::pair<uint32_t, unsigned char>> played;
    std::set<uint32_t> left;
    // Only the sound server's own names open a stream; for others its default is used.
    const SoundDevices devices = m_room->soundDevices();
    const std::string& source = devices.source;
    const std::string& sink = devices.sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wantMic = m_localMicOpen;
        wanted = m_playingAudio;
        // Only the copy loses the member. The wish stays in m_playingAudio, so a member who enters
        // again is heard without being asked for again.
        for (uint32_t uid : m_gone)
            wanted.erase(uid);
        // Capturing alone is not enough: the room must also have confirmed the publishing. The
        // camera goes out as two feeds, full size and thumbnail.
        if (m_cameraCapturing && m_cameraPublished.load()) {
            pictures.insert(PICTURE_CAMERA);
            pictures.insert(kThumbnailPicture);
        }
        if (m_screenCapturing && m_screenPublished.load())
            pictures.insert(PICTURE_SCREEN);
        played = m_playingVideo;
        for (auto it = played.begin(); it != played.end();)
            it = m_gone.count(it->first) ? played.erase(it) : std::next(it);
        // Takes the set and empties it in one step, so each leave forces its streams to be
        // replaced in one sync only.
        left.swap(m_leftUnsynced);
    }
    EndingStreams ended;
    bool micLeaving = false;
    {
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        // Null until the grant's load is through: the streams start then.
        IMediaEngine* engine = m_haveGrant ? loadedMediaEngine() : nullptr;
        const MediaLog mediaLog = [this](int level, const std::string& text) { log(level, text); };
        // Another microphone or speaker chosen (or the one in use gone): the sound moves there,
        // in place where the sound server can. The media room takes one stream of a member's
        // sound at a time: the microphone's next stream starts once the last one has left.
        if (m_micStream && wantMic && engine && m_micSource != source && m_micStream->moveTo(source))
            m_micSource = source;
        if (m_micStream && (!wantMic || !engine || m_micSource != source)) {
            // The move leaves m_micStream empty, and m_micEnding keeps the next block from
            // starting a new one in this same pass.
            ended.push_back(std::move(m_micStream));
            m_micEnding = micLeaving = true;
        }
        if (!m_micStream && wantMic && engine && !m_micEnding) {
            m_micStream = engine->publishAudio(m_grant, m_localUid, source, mediaLog);
            m_micStream->setVolume(devices.micVolume);
            m_micSource = source;
        }
        // Compared before the new name is stored. Streams that cannot move to the new sink are
        // dropped in this loop and opened again on it in the next one.
        const bool moved = m_playSink != sink;
        m_playSink = sink;
        for (auto it = m_audioStreams.begin(); it != m_audioStreams.end();) {
            // A member in left loses the stream even when wanted again: the old one belongs to the
            // stay that ended, and the loop below opens a fresh one.
            if (!engine || !wanted.count(it->first) || left.count(it->first)
                || (moved && !it->second->moveTo(sink))) {
                ended.push_back(std::move(it->second));
                it = m_audioStreams.erase(it);
            } else {
                ++it;
            }
        }
        for (uint32_t uid : wanted) {
            // The member's own sound is not played back, even when asked for.
            if (engine && uid != m_localUid && !m_audioStreams.count(uid)) {
                auto stream = engine->playAudio(m_grant, uid, sink, mediaLog);
                stream->setVolume(devices.speakerVolume);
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
        // A waiting picture whose feed is no longer wanted is dropped, so that a later start does
        // not open with an old image.
        for (auto it = m_pendingPictures.begin(); it != m_pendingPictures.end();)
            it = pictures.count(it->first) ? std::next(it) : m_pendingPictures.erase(it);
        for (unsigned char picture : pictures) {
            if (!engine || m_videoOut.count(picture))
                continue;
            auto stream = engine->publishVideo(
                m_grant, pictureFeed(m_localUid, picture), sentPicture(picture).frameRate, mediaLog);
            const auto pending = m_pendingPictures.find(picture);
            // The picture that came before its stream is pushed at once; a source that stands
            // still might not bring another soon.
            if (pending != m_pendingPictures.end()) {
                const PendingPicture& p = pending->second;
                stream->pushPicture(p.width, p.height, reinterpret_cast<const uint8_t*>(p.packed.data()), p.packed.size());
                m_pendingPictures.erase(pending);
            }
            m_videoOut.emplace(picture, std::move(stream));
        }
        for (auto it = m_videoIn.begin(); it != m_videoIn.end();) {
            if (!engine || !played.count(it->first) || left.count(it->first.first)) {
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
            // The decoded picture itself goes to the filters, when its size is one that is sent.
            SharedPictureSink sink = [this, uid, picture](const SharedPicture& shared) {
                if (packedPictureSize(shared.width, shared.height, picture) != 0)
                    m_room->deliverRemote(uid, picture, shared);
            };
            m_videoIn.emplace(
                key, engine->playSharedVideo(m_grant, pictureFeed(uid, picture), std::move(sink), mediaLog));
        }
    }
    // Outside m_mediaMutex, because endLater may end the streams right here, and level, volume and
    // picture calls would wait for as long as that takes.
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

// Takes one of three ways. With a grant, or on a transport that carries no pictures, the picture
// goes to its stream, or waits in m_pendingPictures until syncMedia has made one. Without a grant,
// a transport that carries pictures sends it directly. With neither grant nor transport it is
// dropped.
void RoomMedia::sendPicture(IRoomTransport* t, unsigned char picture, int width, int height, const std::string& packed)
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
            // The warning is logged below, after the lock is released, and once until entering
            // clears the flag.
            m_noGrantTold = true;
        } else {
            if (t)
                t->sendVideo(picture, width, height, packed);
            return;
        }
    }
    log(LOG_WARNING, "pictures not sent: no media grant");
}

// Ends streams on m_mediaEnd's thread when it can. Callers must have released m_mediaMutex, since
// the ending may also happen in this very call.
void RoomMedia::endLater(EndingStreams streams)
{
    if (streams.empty())
        return;
    // Shared with the task, so the streams are still at hand here when post does not accept it.
    auto held = std::make_shared<EndingStreams>(std::move(streams));
    // Without the thread (after Uninit) they end here.
    if (!m_mediaEnd.post([held] { endTogether(*held); }))
        endTogether(*held);
}

// Takes every stream out of the maps under the lock and ends them after it. With the grant gone,
// syncMedia starts nothing until takeMediaGrant stores the next one.
void RoomMedia::dropMedia()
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
        // An old microphone still on its way out must not hold back the microphone of the next
        // class.
        m_micEnding = false;
        m_haveGrant = false;
        m_grant = MediaGrant();
    }
    endLater(std::move(ended));
}

// ---------------------------------------------------------------------------
// What the member asks

void RoomMedia::setMicOpen(bool open)
{
    {
        // The lock's block closes before syncMedia, which takes m_mutex itself and would otherwise
        // block on it. The setters below keep the same order.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_localMicOpen = open;
    }
    syncMedia();
}

void RoomMedia::setPlayingAudio(uint32_t uid, bool play)
{
    {
        // Records the wish whether or not the member is in the room; syncMedia leaves out those
        // who are gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (play)
            m_playingAudio.insert(uid);
        else
            m_playingAudio.erase(uid);
    }
    syncMedia();
}

void RoomMedia::setPlayingVideo(uint32_t uid, unsigned char picture, bool play)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (play)
            m_playingVideo.emplace(uid, picture);
        else
            m_playingVideo.erase({uid, picture});
    }
    syncMedia();
}

void RoomMedia::stopPlayingVideo()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playingVideo.clear();
    }
    syncMedia();
}

void RoomMedia::setLocalVideoSize(const Rect& rect)
{
    // Starts nothing by itself: the camera thread reads the size again for each picture and asks
    // the camera for it when it differs.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_localVideoSize = rect;
}

void RoomMedia::setBeauty(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_beauty = on;
}

void RoomMedia::setMirror(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mirror = on;
}

// Before initialisation the call only remembers the wish and the size and returns RESULT_OK.
// RESULT_OK also does not mean that the device opened: that happens on the source's thread, and a
// failure there clears the flag later.
int RoomMedia::startCameraCapture(const Rect& rect, bool initialised)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the source starts. Set afterwards, it could overwrite the false that
        // openCamera writes from its own thread when the camera fails.
        m_cameraCapturing = true;
        m_captureSize = rect;
    }
    int rc = RESULT_OK;
    if (initialised && (rc = startCameraSource()) != RESULT_OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
    }
    syncMedia();
    return rc;
}

void RoomMedia::stopCameraCapture()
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
}

// Shares one source with the capture: startCameraSource returns RESULT_OK at once when pictures
// already run. The flag is set first for the same reason as in startCameraCapture.
int RoomMedia::startCameraTest()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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

// Clears the flag and reads the capture's in one locked step, then stops the source only when the
// class does not use it.
void RoomMedia::stopCameraTest()
{
    bool capturing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraTest = false;
        capturing = m_cameraCapturing;
    }
    if (!capturing)
        stopCameraSource();
}

int RoomMedia::startScreenCapture(const Rect& rect)
{
    // The old grabbing thread is joined first: assigning to a std::thread that is still joinable
    // would end the process.
    stopScreenSource();
    auto grabber = std::make_shared<ScreenGrabber>();
    std::string why;
    // Opened on the caller's thread, so a refusal is this call's own result. The thread shares the
    // grabber, which lives as long as the grabbing does.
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
        // Cleared only now that the old thread is joined; cleared earlier, that thread could miss
        // its stop.
        m_screenStop = false;
        m_screenFrames.store(0);
        m_screenThread = std::thread([this, grabber] { runScreenSource(grabber); });
    }
    syncMedia();
    return RESULT_OK;
}

void RoomMedia::stopScreenCapture()
{
    stopScreenSource();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_screenCapturing = false;
    }
    syncMedia();
}

// Stops both threads first and clears the wishes after, so the sync drops the published streams
// with no source still feeding them.
void RoomMedia::resetCapture()
{
    stopCameraSource();
    stopScreenSource();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
        m_screenCapturing = false;
    }
    syncMedia();
}

// ---------------------------------------------------------------------------
// Devices

void RoomMedia::cameraRemoved(const std::string& name, bool none)
{
    if (none) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraCapturing = false;
    }
    // A camera gone while its pictures run stops them.
    bool inUse = false;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        // A thread that ended by itself is still joinable until someone joins it, so m_cameraEnded
        // has to be asked too. Another camera's removal leaves the running one alone.
        inUse = m_cameraThread.joinable() && !m_cameraEnded.load() && m_cameraDevice == name;
    }
    if (!inUse)
        return;
    // Has to come before the new start, because startCameraSource does nothing while a source
    // runs. Stopping leaves the capture and test flags as they were, and those tell below whether
    // another camera is wanted.
    stopCameraSource();
    // Another camera there takes over (the default, else the first).
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wanted = m_cameraCapturing || m_cameraTest;
    }
    if (wanted && m_room->anyCamera() && startCameraSource() == RESULT_OK)
        log(LOG_WARNING, "the camera \"" + name + "\" is gone; another takes over");
    else
        cameraStopped("the camera \"" + name + "\" is gone");
}

void RoomMedia::cameraChosen(const std::string& name)
{
    // Running pictures come from the chosen camera from now on.
    std::string running;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        // The name is still empty while openCamera is choosing; a choice made then is caught by
        // openCamera's own second look.
        if (m_cameraThread.joinable() && !m_cameraEnded.load())
            running = m_cameraDevice;
    }
    if (!running.empty() && running != name) {
        stopCameraSource();
        if (startCameraSource() != RESULT_OK)
            cameraStopped("the camera \"" + name + "\" does not start");
    }
}

void RoomMedia::setMicVolume(int volume)
{
    // Touches only the stream that exists now. One made later gets its volume from the room's
    // sound devices in syncMedia.
    std::lock_guard<std::mutex> media(m_mediaMutex);
    if (m_micStream)
        m_micStream->setVolume(volume);
}

void RoomMedia::setSpeakerVolume(int volume)
{
    std::lock_guard<std::mutex> media(m_mediaMutex);
    for (const auto& stream : m_audioStreams)
        stream.second->setVolume(volume);
}

bool RoomMedia::micLevel(int* level)
{
    // False means that no microphone stream exists, and *level is then left untouched.
    std::lock_guard<std::mutex> media(m_mediaMutex);
    if (!m_micStream)
        return false;
    *level = m_micStream->level();
    return true;
}

bool RoomMedia::memberLevel(uint32_t uid, int* level)
{
    {
        // A member who left reads as silent at once, even while the old stream is still being
        // ended.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_gone.count(uid)) {
            *level = 0;
            return true;
        }
    }
    std::lock_guard<std::mutex> media(m_mediaMutex);
    const auto stream = m_audioStreams.find(uid);
    if (stream == m_audioStreams.end())
        return false;
    *level = stream->second->level();
    return true;
}

int RoomMedia::loudestPlayed()
{
    // The set is copied so that m_mutex is free again before m_mediaMutex is taken. With nobody
    // played the result is 0.
    std::set<uint32_t> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        gone = m_gone;
    }
    int level = 0;
    std::lock_guard<std::mutex> media(m_mediaMutex);
    for (const auto& stream : m_audioStreams) {
        if (!gone.count(stream.first))
            level = std::max(level, stream.second->level());
    }
    return level;
}

// ---------------------------------------------------------------------------
// State, for the room object and for inspection

bool RoomMedia::isMicOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localMicOpen;
}

std::set<uint32_t> RoomMedia::playingAudio() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playingAudio;
}

std::set<std::pair<uint32_t, unsigned char>> RoomMedia::playingVideo() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playingVideo;
}

bool RoomMedia::isPlayingVideo(uint32_t uid, unsigned char picture) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A member the room says left or was kicked shows nothing, whatever is still on its way.
    return m_playingVideo.count({uid, picture}) > 0 && m_gone.count(uid) == 0;
}

bool RoomMedia::playedVideoState(uint32_t uid, unsigned char picture, MediaState* state)
{
    // False when no stream for this picture is held, with *state untouched; a wish alone, without
    // grant or engine, gives false as well.
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    const auto it = m_videoIn.find({uid, picture});
    if (it == m_videoIn.end() || !it->second)
        return false;
    *state = it->second->state();
    return true;
}

bool RoomMedia::isCameraCapturing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameraCapturing;
}

bool RoomMedia::isScreenCapturing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screenCapturing;
}

bool RoomMedia::isCameraTesting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameraTest;
}

Rect RoomMedia::localVideoSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localVideoSize;
}

Rect RoomMedia::cameraCaptureSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captureSize;
}

bool RoomMedia::isBeautyEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_beauty;
}

bool RoomMedia::isFaceMirrored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mirror;
}

bool RoomMedia::isCameraRunning() const
{
    std::lock_guard<std::mutex> lock(m_cameraMutex);
    return m_cameraThread.joinable() && !m_cameraEnded.load();
}

bool RoomMedia::isCameraPublished() const
{
    return m_cameraPublished.load();
}

bool RoomMedia::isScreenPublished() const
{
    return m_screenPublished.load();
}

uint64_t RoomMedia::generatedCameraFrames() const
{
    // Counts the pictures that handCameraPicture saw through to its end since the source last
    // started, from a real camera as well as generated ones.
    return m_cameraFrames.load();
}

uint64_t RoomMedia::capturedScreenFrames() const
{
    // Counts grabbed pictures since the last start, whether or not they were sent.
    return m_screenFrames.load();
}

// ---------------------------------------------------------------------------
// The camera

int RoomMedia::startCameraSource()
{
    // Held through the whole start or stop, joins included, so a start cannot clear m_cameraStop
    // while a stop still waits for the thread to see it. The source thread must therefore not call
    // either method.
    std::lock_guard<std::mutex> control(m_cameraControl);
    {
        std::thread ended;
        {
            std::lock_guard<std::mutex> lock(m_cameraMutex);
            if (m_cameraThread.joinable() && !m_cameraEnded.load())
                return RESULT_OK;
            // Taken out under the lock but joined outside it, since callbacks of the ending
            // capture may still need m_cameraMutex.
            ended.swap(m_cameraThread);
        }
        // A source that stopped by itself is done; joined before the next.
        if (ended.joinable())
            ended.join();
    }
    // Without a camera there is no picture: the member's tile shows its avatar. Cameras not
    // listed yet are listed by the source's thread.
    if (m_room->camerasListed() && !m_room->anyCamera()) {
        log(LOG_WARNING, "no camera: nothing is captured");
        return RESULT_REQUEST_DENIED;
    }
    std::lock_guard<std::mutex> lock(m_cameraMutex);
    // Everything the last run left behind is cleared before the new thread exists; a leftover
    // reason in m_captureStopped would end the new source at its first wait.
    m_cameraStop = false;
    m_cameraEnded.store(false);
    m_cameraDevice.clear();
    m_captured = SharedPicture();
    m_capturedReady = false;
    m_captureStopped.clear();
    m_cameraFrames.store(0);
    // Created under m_cameraMutex, so nobody who takes that lock sees the new thread's state
    // without the thread itself.
    m_cameraThread = std::thread([this] {
        std::unique_ptr<ICameraCapture> capture;
        if (openCamera(&capture))
            runCameraSource(std::move(capture));
    });
    return RESULT_OK;
}

// Runs on the source's thread and picks the camera. True with *capture still empty is a valid
// outcome: the name is known, but there is neither a found device nor a factory description, and
// runCameraSource then draws its own pictures. False has already cleared the flags.
bool RoomMedia::openCamera(std::unique_ptr<ICameraCapture>* capture)
{
    bool found = false;
    std::string device;
    // A camera chosen while this one was picked is taken instead: the choice sees the one picked.
    for (;;) {
        device = m_room->cameraToCapture(&found);
        {
            std::lock_guard<std::mutex> lock(m_cameraMutex);
            m_cameraDevice = device;
        }
        // If A was picked and B is chosen before A's name is stored, cameraChosen sees no running
        // camera and does nothing. Asking again gives B, which differs from A, and the loop takes
        // B.
        bool again = false;
        if (m_room->cameraToCapture(&again) == device)
            break;
    }
    // Marks the source as ended before anything else, so that a new start joins this thread
    // instead of taking it for a running one. The sync is posted, as this thread does not change
    // streams itself.
    const auto failed = [this] {
        m_cameraEnded.store(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cameraCapturing = false;
            m_cameraTest = false;
        }
        // The published stream ends where streams are ended.
        m_mediaEnd.post([this] { syncMedia(); });
        return false;
    };
    if (device.empty()) {
        log(LOG_WARNING, "no camera: nothing is captured");
        return failed();
    }
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cameraPictureSize(m_localVideoSize, m_captureSize, &width, &height);
    }
    CameraSource source;
    {
        std::lock_guard<std::mutex> lock(g_cameraSourceMutex);
        if (cameraSourceFactory())
            source.description = cameraSourceFactory()(device);
    }
    // A description from the factory goes before the real device.
    if (source.description.empty() && found)
        source.device = device;
    if (!source.description.empty() || !source.device.empty()) {
        std::string why;
        IMediaEngine* engine = mediaEngine(&why);
        if (engine) {
            // Keeps just the newest picture: when two arrive before the source thread wakes, the
            // first is replaced. The callback does no other work, so a slow beautifier or send
            // does not hold up the capture.
            SharedPictureSink sink = [this](const SharedPicture& picture) {
                std::lock_guard<std::mutex> lock(m_cameraMutex);
                m_captured = picture;
                m_capturedReady = true;
                m_cameraWake.notify_all();
            };
            CameraStopped stopped = [this](const std::string& reason) {
                std::lock_guard<std::mutex> lock(m_cameraMutex);
                m_captureStopped = reason;
                m_cameraWake.notify_all();
            };
            *capture = engine->captureCamera(
                source, width, height, sentPicture(PICTURE_CAMERA).frameRate, std::move(sink), std::move(stopped), &why);
        }
        // Covers both an engine that did not load and a camera that did not open; why holds the
        // reason of whichever failed.
        if (!*capture) {
            log(LOG_ERROR, "camera does not start: " + why);
            return failed();
        }
        log(LOG_INFO, "camera started: " + device);
    }
    return true;
}

// Returns when the source thread is finished, and does nothing when there is none. Callers must
// not hold m_mutex, m_mediaMutex or m_cameraMutex, because the thread takes them on its way out of
// a picture.
void RoomMedia::stopCameraSource()
{
    std::lock_guard<std::mutex> control(m_cameraControl);
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        m_cameraStop = true;
        // Swapped out under the lock and joined after it: the thread needs m_cameraMutex to see
        // the stop.
        thread.swap(m_cameraThread);
    }
    m_cameraWake.notify_all();
    if (thread.joinable())
        thread.join();
}

// Also called on the source's own thread, so it only clears the flags and posts; joining the
// source from here would make that thread wait for itself.
void RoomMedia::cameraStopped(const std::string& why)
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

// Hands on pictures until it is told to stop or the camera stops. With a capture it sleeps until a
// picture or a stop arrives; without one it draws a picture at every kCameraIntervalMs.
void RoomMedia::runCameraSource(std::unique_ptr<ICameraCapture> capture)
{
    std::unique_ptr<IPictureBeautifier> beautifier;
    bool beautyTried = false;
    int askedWidth = 0, askedHeight = 0;
    std::string stopped;
    auto next = std::chrono::steady_clock::now();
    for (uint64_t index = 0;; ++index) {
        SharedPicture picture;
        {
            std::unique_lock<std::mutex> lock(m_cameraMutex);
            if (capture) {
                m_cameraWake.wait(
                    lock, [this] { return m_cameraStop || m_capturedReady || !m_captureStopped.empty(); });
                if (m_cameraStop)
                    break;
                // Tested before the picture, so one that arrived together with the stop is not
                // handed on.
                if (!m_captureStopped.empty()) {
                    stopped.swap(m_captureStopped);
                    break;
                }
                // The slot is emptied at once, so the camera's buffer is not held until the next
                // picture replaces it.
                picture = std::move(m_captured);
                m_captured = SharedPicture();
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
            if ((picture.width != wantWidth || picture.height != wantHeight)
                && (askedWidth != wantWidth || askedHeight != wantHeight)) {
                // Each new size is asked for once. If 320 by 240 is wanted and the camera still
                // sends 640 by 480, the first picture asks, and later ones find the asked size
                // equal to the wanted one and go on as they are. A camera that cannot give the
                // size is thus not asked again for every picture.
                capture->setSize(wantWidth, wantHeight);
                askedWidth = wantWidth;
                askedHeight = wantHeight;
            }
            // The lowest bit of the two sides joined is set when either is odd, as with 641 by
            // 480. Such a picture is skipped, because the packed copies further on take exactly
            // half of each side for chroma.
            if ((picture.width | picture.height) & 1)
                continue;
        } else {
            // Counted from the planned time, not from now, so the time spent drawing does not slow
            // the rate.
            next += std::chrono::milliseconds(kCameraIntervalMs);
            IRoomTransport* t = m_room->roomTransport();
            picture = sharePacked(
                std::make_shared<const std::string>(makeCameraPicture(t ? t->uid() : 0, index, wantWidth, wantHeight)),
                wantWidth, wantHeight);
        }
        handCameraPicture(std::move(picture), &beautifier, &beautyTried);
    }
    // The capture ends here, away from the locks its pictures take.
    capture.reset();
    beautifier.reset();
    if (!stopped.empty()) {
        // Set only when the camera stopped by itself; after stopCameraSource the thread has been
        // swapped out, and that alone says it no longer runs. It comes before cameraStopped, so a
        // start made in answer is not taken for a second one.
        m_cameraEnded.store(true);
        cameraStopped(stopped);
    }
}

// Takes one picture through its steps: beautified for everyone, mirrored for the local view only,
// then sent unmirrored when the class captures and the room has confirmed the publishing. In a
// mere camera test it ends after the local view.
void RoomMedia::handCameraPicture(
    SharedPicture picture, std::unique_ptr<IPictureBeautifier>* beautifier, bool* beautyTried)
{
    const int width = picture.width;
    const int height = picture.height;
    // Without libyuv no picture is copied, mirrored or cut: none goes on.
    const YuvApi* yuv = YuvApi::get();
    if (!yuv || width <= 0 || height <= 0 || !picture.planes[0] || !picture.planes[1] || !picture.planes[2])
        return;
    bool beauty = false, mirror = false, capturing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        beauty = m_beauty;
        mirror = m_mirror;
        capturing = m_cameraCapturing;
    }
    // One try for each run of the source, made when beautifying is first on. A failure leaves
    // pictures as they are, and its warning is logged once in the life of this object.
    if (beauty && !*beautifier && !*beautyTried) {
        *beautyTried = true;
        std::string why;
        IMediaEngine* engine = mediaEngine(&why);
        if (engine)
            *beautifier = engine->beautifier(width, height, &why);
        if (!*beautifier && !m_beautyComplained.exchange(true))
            log(LOG_WARNING, "beautifying is off, pictures go as they are: " + why);
    }
    if (beauty && *beautifier) {
        // The filters work in place, on a picture of our own.
        auto beautified = std::make_shared<std::string>(packedCopy(yuv, picture));
        (*beautifier)->apply(width, height, reinterpret_cast<uint8_t*>(&(*beautified)[0]));
        picture = sharePacked(std::move(beautified), width, height);
    }
    // Mirrored for the member's own eyes only; else the picture itself is shown.
    if (mirror) {
        const size_t ySize = size_t(width) * height;
        auto mirrored = std::make_shared<std::string>(ySize * 3 / 2, '\0');
        auto* out = reinterpret_cast<uint8_t*>(&(*mirrored)[0]);
        yuv->I420Mirror(picture.planes[0], picture.strides[0], picture.planes[1], picture.strides[1],
            picture.planes[2], picture.strides[2], out, width, out + ySize, width / 2, out + ySize + ySize / 4,
            width / 2, width, height);
        m_room->deliverLocal(PICTURE_CAMERA, sharePacked(std::move(mirrored), width, height));
    } else {
        m_room->deliverLocal(PICTURE_CAMERA, picture);
    }
    if (capturing && m_cameraPublished.load()) {
        sendPicture(m_room->roomTransport(), PICTURE_CAMERA, width, height, packedCopy(yuv, picture));
        sendThumbnail(yuv, picture);
    }
    m_cameraFrames.fetch_add(1);
}

// Sends the small copy of the camera picture, at its own lower rate and only once syncMedia has
// made its stream. Pictures in between are skipped, not stored.
void RoomMedia::sendThumbnail(const YuvApi* yuv, const SharedPicture& picture)
{
    const auto now = std::chrono::steady_clock::now();
    {
        // The time is noted before scaling, so a picture that then turns out too small or fails to
        // scale still uses up its turn. A frame rate of 5 would let one through every 200 ms.
        std::lock_guard<std::mutex> lock(m_mediaMutex);
        if (!m_haveGrant || !m_videoOut.count(kThumbnailPicture)
            || now - m_lastThumbnail < std::chrono::milliseconds(1000 / sentPicture(kThumbnailPicture).frameRate))
            return;
        m_lastThumbnail = now;
    }
    // Fitted into the layer's size, keeping the picture's shape; even sides.
    const int width = picture.width;
    const int height = picture.height;
    const SentPicture& layer = sentPicture(kThumbnailPicture);
    // Never enlarges. For a layer of 320 by 180 and a picture of 640 by 480, the width gives 320
    // by 240; that is too high, so the height becomes 180 and the width 640 * 180 / 480 = 240. The
    // layer's own height is used as it stands and so has to be even.
    int small = std::min(layer.maxWidth, width) & ~1;
    int smallHeight = int(int64_t(height) * small / std::max(1, width)) & ~1;
    if (smallHeight > layer.maxHeight) {
        smallHeight = layer.maxHeight;
        small = int(int64_t(width) * smallHeight / std::max(1, height)) & ~1;
    }
    // A very long, thin picture can shrink to nothing on one side, and a chroma plane needs at
    // least one sample.
    if (small < 2 || smallHeight < 2)
        return;
    const size_t ySize = size_t(small) * smallHeight;
    std::string cut(ySize * 3 / 2, '\0');
    auto* out = reinterpret_cast<uint8_t*>(&cut[0]);
    if (yuv->I420Scale(picture.planes[0], picture.strides[0], picture.planes[1], picture.strides[1],
            picture.planes[2], picture.strides[2], width, height, out, small, out + ySize, small / 2,
            out + ySize + ySize / 4, small / 2, small, smallHeight, libyuv::kFilterBox)
        != 0)
        return;
    // The scaling ran without the lock, so the stream may have been dropped meanwhile and has to
    // be looked up again.
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    const auto it = m_videoOut.find(kThumbnailPicture);
    if (it != m_videoOut.end())
        it->second->pushPicture(small, smallHeight, reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
}

// ---------------------------------------------------------------------------
// The shared screen

void RoomMedia::stopScreenSource()
{
    // Works like the camera's stop: swap the thread out under the lock, wake it, join it without
    // the lock. Harmless when no thread runs. The wait is for one grab at most, as the flag is
    // read between pictures.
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

void RoomMedia::runScreenSource(const std::shared_ptr<ScreenGrabber>& grabber)
{
    // Rectangle and picture size are read once, so another part of the screen needs a new
    // startScreenCapture.
    const Rect rect = grabber->rect();
    int width = 0, height = 0;
    ScreenGrabber::pictureSize(rect.width, rect.height, &width, &height);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_screenMutex);
            // Returns true only for a stop; running out of time gives false and lets a picture be
            // taken. The first deadline is the present, so the first picture comes at once.
            if (m_screenWake.wait_until(lock, next, [this] { return m_screenStop; }))
                return;
        }
        next += std::chrono::milliseconds(kScreenIntervalMs);
        const auto now = std::chrono::steady_clock::now();
        // With an interval of 100 ms, a grab from 0 to 250 leaves next at 200 after this step,
        // already past. It becomes 250, so one picture follows at once and the missed ones are not
        // made up.
        if (next < now) // a slow grab skips pictures rather than hurrying to catch up
            next = now;
        const std::string packed = grabber->grabI420(width, height);
        // A grab that gives nothing is not counted or sent, and the loop tries again at the next
        // interval.
        if (packed.empty())
            continue;
        m_screenFrames.fetch_add(1);
        if (m_screenPublished.load())
            sendPicture(m_room->roomTransport(), PICTURE_SCREEN, width, height, packed);
    }
}

} // namespace OrvixSdk
