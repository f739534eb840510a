/*
 * Keeps the state of one live class and decides what each member may do to it. A request locks
 * m_mutex, finds the caller's session by uid and sink, checks rights and limits, changes the state
 * and delivers the resulting events before the lock goes, so the members see changes in one order.
 * Helpers ending in Locked expect the mutex held. A newcomer gets the keys and the ink in
 * portions, and its cursors decide whether a change made meanwhile arrives through the sync or
 * again after it. An earlier class is restored before the first member joins.
 */
#include "sdk/orvix/roomauthority.h"

#include "sdk/orvix/packedpicture.h"

#include <algorithm>
#include <climits>

namespace OrvixSdk {

namespace {

// The eight bits that applyBitsLocked walks through, 0x01 to 0x80; a mask with higher bits is
// refused.
constexpr uint32_t kAllStateBits = 0xFF;
constexpr uint32_t kAllRoomFlags = ROOM_FLAG_CHAT_ALLOWED | ROOM_FLAG_ALL_MIC_OPEN | ROOM_FLAG_ANSWER_SHEET;
// Bits a member may clear on itself.
constexpr uint32_t kSelfClearable = USER_STATE_MIC | USER_STATE_STAGE;
// The most ids one request may ask for, of either type.
constexpr uint32_t kObjectIdMax = 0xFFFF;
// The top byte marks a board key; the low 24 bits carry the object id.
constexpr uint32_t kBoardObjectKeys = 0x64000000u;
// Single ids stay within a signed 32-bit integer.
constexpr uint32_t kSingleIdMax = INT_MAX;
// A fair share of the ids per member: one member cannot leave the others without. Object ids
// count while their objects live; single ids over the class.
constexpr uint32_t kStudentObjectIdShare = 4096;
constexpr uint32_t kHostObjectIdShare = 32768;
constexpr uint32_t kStudentSingleIdShare = 65536;

// Flags not named in `flags` keep their state, and several can change in one call.
uint32_t roomModeAfter(uint32_t mode, uint32_t flags, bool set)
{
    // "Chat allowed" is stored inversely, as "chat prohibited".
    if (flags & ROOM_FLAG_CHAT_ALLOWED)
        mode = set ? (mode & ~ROOM_MODE_CHAT_PROHIBITED) : (mode | ROOM_MODE_CHAT_PROHIBITED);
    if (flags & ROOM_FLAG_ALL_MIC_OPEN)
        mode = set ? (mode | ROOM_MODE_ALL_MIC_OPEN) : (mode & ~ROOM_MODE_ALL_MIC_OPEN);
    if (flags & ROOM_FLAG_ANSWER_SHEET)
        mode = set ? (mode | ROOM_MODE_ANSWER_SHEET) : (mode & ~ROOM_MODE_ANSWER_SHEET);
    return mode;
}

} // namespace

RoomAuthority::RoomAuthority(uint32_t roomId)
    : m_roomId(roomId)
{
}

// Read when a member joins; one already in the class keeps the identity it came in with.
void RoomAuthority::setIdentity(uint32_t uid, uint32_t identity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identities[uid] = identity;
}

void RoomAuthority::setDefaultIdentity(uint32_t identity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultIdentity = identity;
}

void RoomAuthority::setStageSeatCount(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative count is stored as no seats.
    m_stageSeatCount = std::max(0, count);
}

// The limits are tested when something is added. Lowering one drops nothing already stored, but
// refuses further growth.
void RoomAuthority::setInkHistoryLimit(size_t records)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inkLimit = records;
}

void RoomAuthority::setKeyLimit(size_t keys)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keyLimit = keys;
}

void RoomAuthority::setInkByteLimit(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inkByteLimit = bytes;
}

void RoomAuthority::setValueByteLimit(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_valueByteLimit = bytes;
}

// Zero means no portions: the whole sync goes out during join.
void RoomAuthority::setSyncPortionBytes(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncPortionBytes = bytes;
}

bool RoomAuthority::isHost(const UserInfo& info)
{
    return info.identity == IDENTITY_TEACHER || info.identity == IDENTITY_ASSISTANT;
}

// Judges a request without changing anything. Malformed requests are refused first, whoever asks,
// and rights are looked at after that.
int RoomAuthority::checkUserControl(const UserInfo& caller, const UserInfo* target, int op, uint32_t uid,
                                    uint32_t mask)
{
    if (op == USER_CONTROL_SET_ROOM || op == USER_CONTROL_CLEAR_ROOM) {
        // Room flags belong to no member, so the uid has to be 0.
        if (uid != 0 || mask == 0 || (mask & ~kAllRoomFlags))
            return RESULT_INVALID_PARAM;
        return isHost(caller) ? RESULT_OK : RESULT_FORBIDDEN_REQUEST;
    }
    if (op != USER_CONTROL_SET_STATE && op != USER_CONTROL_CLEAR_STATE)
        return RESULT_INVALID_PARAM;
    if (mask == 0 || (mask & ~kAllStateBits))
        return RESULT_INVALID_PARAM;
    // The member named is not in the class.
    if (!target)
        return RESULT_INVALID_PARAM;
    const bool set = op == USER_CONTROL_SET_STATE;
    // A student may clear its own microphone and stage bits, together or singly. A mask that also
    // holds another bit, such as chat, is refused as a whole, and so is setting a bit on itself.
    const bool selfRelease = uid == caller.uid && !set && (mask & ~kSelfClearable) == 0;
    if (!isHost(caller) && !selfRelease)
        return RESULT_FORBIDDEN_REQUEST;
    // An assistant cannot put the teacher out, and nobody can put out themselves. Clearing the bit
    // is not held to this.
    if (set && (mask & USER_STATE_KICK) && (target->identity == IDENTITY_TEACHER || uid == caller.uid))
        return RESULT_FORBIDDEN_REQUEST;
    return RESULT_OK;
}

namespace {

// Who may write or delete a kind of key besides the teacher and the assistants.
enum class KeyWriters {
    Hosts,      // nobody else
    Authorised, // students with the authorisation bit
    Drawing,    // students with the authorisation or the pen bit, and answer-sheet participants
};

// A key matches when its bits under `mask` equal `value`. Key 0x64000123 under 0xFF000000 gives
// 0x64000000, the board row; a mask of 0xFFFFFFFF names a single key. Bits of `value` outside the
// mask would make a row that matches nothing.
struct KeyRule {
    uint32_t mask;
    uint32_t value;
    KeyWriters writers;
};

// The one table of the room's keys, by kind; a key no row names is the hosts'.
constexpr KeyRule kKeyRules[] = {
    {0xFF000000u, 0x00000000u, KeyWriters::Authorised}, // courseware state, by courseware id
    {0xFF000000u, 0x01000000u, KeyWriters::Authorised}, // courseware metadata
    {0xFFFFFFFFu, 0x02000000u, KeyWriters::Authorised}, // total courseware state
    {0xFF000000u, 0x03000000u, KeyWriters::Hosts},      // board objects of the older layout
    {0xFFFFFFFFu, 0x05000000u, KeyWriters::Hosts},      // where the video tiles lie on the canvas
    {0xFFFFFFFFu, 0x06000000u, KeyWriters::Hosts},      // rotating stage
    {0xFFFFFFFFu, 0x07000000u, KeyWriters::Hosts},      // praise ranking shown
    {0xFF000000u, 0x08000000u, KeyWriters::Hosts},      // answer-sheet participants, board and action
    {0xFFFFFFFFu, 0x09000000u, KeyWriters::Hosts},      // contest meta
    {0xFF000000u, 0x0A000000u, KeyWriters::Hosts},      // contest member packages
    {0xFF000000u, 0x64000000u, KeyWriters::Drawing},    // board objects and id-block records
    {0xFFFFFFFFu, 0x65000000u, KeyWriters::Authorised}, // last trigger of a web slide deck
};

constexpr uint32_t kSheetPageFirst = 0x08000000u;
// 0x3E8 is 1000, so the pages are the keys at offsets 0 to 999.
constexpr uint32_t kSheetPageEnd = 0x080003E8u; // the board record; pages lie below it

// The member id after `"name":` in compact JSON; false when there is none. Integers of sync
// records travel as signed 32-bit numbers, so an id above 2^31 comes negative: its bits count.
bool jsonMemberField(const std::string& json, const char* name, uint32_t* out)
{
    // The quotes keep "id" from matching inside "uid". The first occurrence counts, at whatever
    // depth it lies, and a space after the colon leaves no digits to read.
    const std::string needle = std::string("\"") + name + "\":";
    const size_t at = json.find(needle);
    if (at == std::string::npos)
        return false;
    size_t i = at + needle.size();
    const bool negative = i < json.size() && json[i] == '-';
    if (negative)
        ++i;
    int64_t value = 0;
    size_t digits = 0;
    // Eleven digits are enough to pass the 32-bit range, and few enough that the 64-bit value
    // cannot overflow before the range check.
    while (i < json.size() && json[i] >= '0' && json[i] <= '9' && digits < 11) {
        value = value * 10 + (json[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0)
        return false;
    if (negative)
        value = -value;
    // Accepts both the signed and the unsigned form: -1294967296 and 3000000000 give the same id.
    if (value < INT32_MIN || value > int64_t(UINT32_MAX))
        return false;
    *out = uint32_t(value);
    return true;
}

} // namespace

int RoomAuthority::checkKvKey(const UserInfo& caller, uint32_t key, bool sheetParticipant)
{
    if (isHost(caller))
        return RESULT_OK;
    // Identities other than host and student write no keys, whatever their bits say.
    if (caller.identity != IDENTITY_STUDENT)
        return RESULT_FORBIDDEN_REQUEST;
    // Stays in force when no row matches, so an unknown key is refused to students.
    KeyWriters writers = KeyWriters::Hosts;
    for (const KeyRule& rule : kKeyRules) {
        // The first matching row decides.
        if ((key & rule.mask) == rule.value) {
            writers = rule.writers;
            break;
        }
    }
    const uint32_t bits = caller.state_bits;
    switch (writers) {
    case KeyWriters::Authorised:
        return (bits & USER_STATE_AUTH) ? RESULT_OK : RESULT_FORBIDDEN_REQUEST;
    case KeyWriters::Drawing:
        return (bits & (USER_STATE_AUTH | USER_STATE_PEN)) || sheetParticipant ? RESULT_OK
                                                                               : RESULT_FORBIDDEN_REQUEST;
    case KeyWriters::Hosts:
        break;
    }
    return RESULT_FORBIDDEN_REQUEST;
}

int RoomAuthority::checkKvKeyLocked(const UserInfo& caller, uint32_t key) const
{
    // Asked first without the answer sheet, so the sheet's pages are searched just for a student
    // whose own bits do not suffice.
    const int rc = checkKvKey(caller, key, false);
    // Only a refused student's board object asks whether it answers on a running sheet.
    if (rc == RESULT_OK || caller.identity != IDENTITY_STUDENT || (key & 0xFF000000u) != 0x64000000u)
        return rc;
    return checkKvKey(caller, key, sheetParticipantLocked(caller.uid));
}

bool RoomAuthority::sheetParticipantLocked(uint32_t uid) const
{
    // While an answer sheet runs, the students its page records name answer on its board.
    if (!(m_roomMode & ROOM_MODE_ANSWER_SHEET))
        return false;
    // The keys are ordered, so the walk touches the page records alone and ends at the board
    // record.
    for (auto it = m_kv.lower_bound(kSheetPageFirst); it != m_kv.end() && it->first < kSheetPageEnd; ++it) {
        uint32_t id = 0;
        // One id is read from a page, the first in its text.
        if (jsonMemberField(it->second, "id", &id) && id == uid)
            return true;
    }
    return false;
}

// A student with either the stage or the microphone may publish, so losing one of the two does not
// end its pictures.
bool RoomAuthority::mayPublish(const UserInfo& info)
{
    if (isHost(info))
        return true;
    return info.identity == IDENTITY_STUDENT && (info.state_bits & (USER_STATE_STAGE | USER_STATE_MIC));
}

// Asks by uid alone, without a session; someone not in the class may not publish.
bool RoomAuthority::memberMayPublish(uint32_t uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_members.find(uid);
    return it != m_members.end() && mayPublish(it->second.info);
}

bool RoomAuthority::wasKicked(uint32_t uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kicks and restore() add to this set, and leaving takes nothing out of it, so join keeps
    // refusing the member.
    return m_kicked.count(uid) > 0;
}

uint32_t RoomAuthority::atomicIdShare(const UserInfo& info, unsigned char type)
{
    if (type == ATOMIC_ID_OBJECT_BLOCK)
        return isHost(info) ? kHostObjectIdShare : kStudentObjectIdShare;
    // For hosts the share is the whole range, so the ids left in the class are their real limit.
    return isHost(info) ? kSingleIdMax : kStudentSingleIdShare;
}

int RoomAuthority::checkKvValue(size_t length)
{
    return length > MAX_KV_VALUE_LENGTH ? RESULT_INVALID_PARAM : RESULT_OK;
}

int RoomAuthority::checkMessage(size_t length)
{
    return length > MAX_MESSAGE_LENGTH ? RESULT_INVALID_PARAM : RESULT_OK;
}

// A host is exempt. For the others the room's prohibition comes before the member's own chat bit,
// and both refusals carry the same result.
int RoomAuthority::checkChat(const UserInfo& caller, uint32_t roomMode)
{
    if (isHost(caller))
        return RESULT_OK;
    if (roomMode & ROOM_MODE_CHAT_PROHIBITED)
        return RESULT_TEXT_CHAT_LIMITED;
    return (caller.state_bits & USER_STATE_CHAT) ? RESULT_OK : RESULT_TEXT_CHAT_LIMITED;
}

int RoomAuthority::checkGraph(size_t length)
{
    // Empty ink is refused, while an empty message or key value is accepted.
    return length == 0 || length > static_cast<size_t>(MAX_GRAPH_DATA_LENGTH) ? RESULT_INVALID_PARAM : RESULT_OK;
}

int RoomAuthority::checkAtomicIds(unsigned char type, unsigned int count)
{
    if (count == 0 || count > kObjectIdMax)
        return RESULT_INVALID_PARAM;
    return type == ATOMIC_ID_OBJECT_BLOCK || type == ATOMIC_ID_SINGLE ? RESULT_OK : RESULT_INVALID_PARAM;
}

int RoomAuthority::checkPublishing(unsigned char picture)
{
    return picture == PICTURE_CAMERA || picture == PICTURE_SCREEN ? RESULT_OK : RESULT_INVALID_PARAM;
}

// A session is a uid together with its sink. A connection that is no longer the member's current
// one fails the match, so its late requests cannot act for the member. The pointer holds until the
// member is removed.
RoomAuthority::Member* RoomAuthority::sessionLocked(uint32_t caller, IRoomSink* sink)
{
    auto it = m_members.find(caller);
    if (it == m_members.end() || it->second.sink != sink)
        return nullptr;
    return &it->second;
}

const RoomAuthority::Member* RoomAuthority::sessionLocked(uint32_t caller, IRoomSink* sink) const
{
    auto it = m_members.find(caller);
    if (it == m_members.end() || it->second.sink != sink)
        return nullptr;
    return &it->second;
}

// Sinks are called with m_mutex held, so one that called back into the authority on the same
// thread would block on it. The observer gets no video.
void RoomAuthority::toAllLocked(const RoomEvent& ev)
{
    for (auto& entry : m_members)
        entry.second.sink->deliver(ev);
    if (m_observer && ev.kind != RoomEventKind::Video)
        m_observer->deliver(ev);
}

void RoomAuthority::toOthersLocked(uint32_t except, const RoomEvent& ev)
{
    for (auto& entry : m_members) {
        if (entry.first != except)
            entry.second.sink->deliver(ev);
    }
    // `except` does not concern the observer. Ink is left out here because sendGraph hands it to
    // the observer itself, saying whether it was kept.
    if (m_observer && ev.kind != RoomEventKind::Video && ev.kind != RoomEventKind::GraphData)
        m_observer->deliver(ev);
}

void RoomAuthority::attachObserver(IRoomSink* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = observer;
    // Attaching null simply ends the observing.
    if (!observer)
        return;
    // The state so far goes out under the same lock that later changes need, so none falls between
    // this snapshot and the live events.
    observer->deliver(RoomEvent::make(RoomEventKind::RoomState, m_roomId, m_roomMode, ROOM_STATE_LIVE));
    for (const auto& entry : m_members) {
        RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
        add.user = entry.second.info;
        observer->deliver(add);
    }
    for (const auto& entry : m_kv) {
        RoomEvent kv = RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_SET, entry.first);
        kv.bytes = entry.second;
        observer->deliver(kv);
    }
    for (const auto& record : m_ink) {
        RoomEvent ink = RoomEvent::make(RoomEventKind::GraphData, record.first, 0, 1);
        ink.bytes = record.second;
        observer->deliver(ink);
    }
}

bool RoomAuthority::restore(const Restored& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Restoring beneath members already told another state would leave them wrong, so it is
    // refused then, and after the class is over.
    if (!m_members.empty() || m_classOver)
        return false;
    m_roomMode = state.roomMode;
    for (const auto& entry : state.kv) {
        // Stops at the first entry that does not fit; later ones are not tried, even if smaller.
        if (m_kv.size() >= m_keyLimit || m_valueBytes + entry.second.size() > m_valueByteLimit)
            break;
        storeKvLocked(entry.first, entry.second);
        // A board object that lives keeps its id: nobody is handed it again.
        if ((entry.first & 0xFF000000u) == kBoardObjectKeys) {
            const uint32_t id = entry.first & 0x00FFFFFFu;
            // Free ranges are stored as first to end, with the end excluded. The range before the
            // first one starting above the id is the only one that can hold it; if it ends too
            // early, the id is taken already.
            auto range = m_freeObjectIds.upper_bound(id);
            if (range != m_freeObjectIds.begin() && (--range)->second > id) {
                const uint32_t first = range->first;
                const uint32_t end = range->second;
                m_freeObjectIds.erase(range);
                // The range is split around the id: 10 to 20 without 14 becomes 10 to 14 and 15 to
                // 20. An empty side is not stored, so taking 10 leaves just 11 to 20.
                if (first < id)
                    m_freeObjectIds.emplace(first, id);
                if (id + 1 < end)
                    m_freeObjectIds.emplace(id + 1, end);
            }
        }
    }
    for (const auto& record : state.ink) {
        // Takes records from the front, so when the history is too long its later part is left
        // out.
        if (m_ink.size() >= m_inkLimit || m_inkBytes + record.second.size() > m_inkByteLimit)
            break;
        m_ink.push_back(record);
        m_inkBytes += record.second.size();
    }
    m_kicked.insert(state.kicked.begin(), state.kicked.end());
    // The rights wait here until the member joins. A kicked one has none waiting.
    for (const auto& member : state.memberBits) {
        if (!m_kicked.count(member.first))
            m_keptBits[member.first] = member.second;
    }
    // Objects drawn from now on stack above those that came back.
    m_singleIdCounter = std::max(m_singleIdCounter, std::min(state.singleIdCounter, kSingleIdMax));
    return true;
}

void RoomAuthority::detachObserver(IRoomSink* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A late call from an earlier observer leaves its successor attached.
    if (m_observer == observer)
        m_observer = nullptr;
}

// Refusals for a class over, a kick or a second session travel as a Connect event, while the call
// itself returns RESULT_OK and keeps no hold on the sink. An admitted member hears its Connect
// first, then the others, the open microphones, the pictures and the sync.
int RoomAuthority::join(const UserInfo& user, IRoomSink* sink)
{
    // Uid 0 stands for the whole class or the service elsewhere, so no member may carry it.
    if (user.uid == 0 || sink == nullptr)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A class that is over takes nobody in again.
    if (m_classOver) {
        sink->deliver(RoomEvent::make(RoomEventKind::Connect, RESULT_ROOM_STATE_ERROR));
        return RESULT_OK;
    }
    if (m_kicked.count(user.uid)) {
        sink->deliver(RoomEvent::make(RoomEventKind::Connect, RESULT_FORBIDDEN_REQUEST));
        return RESULT_OK;
    }
    // The session already in the class stays; the newcomer is turned away.
    if (m_members.count(user.uid)) {
        sink->deliver(RoomEvent::make(RoomEventKind::Connect, RESULT_REPEAT_CONNECT));
        return RESULT_OK;
    }

    Member member;
    member.info = user;
    auto identity = m_identities.find(user.uid);
    // The authority's own table decides the identity, not what the joining user says of itself.
    member.info.identity = identity != m_identities.end() ? identity->second : m_defaultIdentity;
    // Members may chat until a teacher takes it away. One back in the class (its link lost, a
    // restart of the service, or it left) has the rights it held when it went, from its first
    // notice on.
    uint32_t bits = USER_STATE_CHAT;
    const auto kept = m_keptBits.find(user.uid);
    if (kept != m_keptBits.end()) {
        // Kept rights are used up by the return and stored anew when the member goes again.
        bits = kept->second & ~uint32_t(USER_STATE_KICK);
        m_keptBits.erase(kept);
    }
    // The teacher is on stage from the start, as its camera is.
    if (member.info.identity == IDENTITY_TEACHER)
        bits |= USER_STATE_STAGE;
    // The microphone opens below, through the path a host's click takes.
    const bool micBack = (bits & USER_STATE_MIC) && !isHost(member.info);
    // Left out for now because applyBitsLocked acts on bits that change: with the bit already set,
    // the microphone would neither be queued nor announced.
    member.info.state_bits = bits & ~uint32_t(USER_STATE_MIC);
    member.sink = sink;
    Member& me = m_members.emplace(user.uid, member).first->second;

    sink->deliver(RoomEvent::make(RoomEventKind::Connect, RESULT_OK, me.info.identity & 0xFF,
                                  me.info.state_bits, m_roomMode, ROOM_STATE_LIVE));
    for (const auto& entry : m_members) {
        if (entry.first == user.uid)
            continue;
        RoomEvent add = RoomEvent::make(RoomEventKind::AddUser);
        add.user = entry.second.info;
        sink->deliver(add);
    }
    // The newcomer is not in the queue yet, so it hears of the others' microphones here and of its
    // own at the end.
    for (uint32_t uid : m_micQueue)
        sink->deliver(RoomEvent::make(RoomEventKind::OpenRemoteMic, uid));
    if (!m_micQueue.empty()) {
        RoomEvent queue = RoomEvent::make(RoomEventKind::MicQueue);
        queue.ids = m_micQueue;
        sink->deliver(queue);
    }
    for (const auto& entry : m_members) {
        for (unsigned char picture : entry.second.publishing)
            sink->deliver(RoomEvent::make(RoomEventKind::VchStartPlay, picture, entry.first));
    }

    // The key-value and ink sync: all of it now, or in portions the member's host asks for.
    me.syncingKv = true;
    // Both flags are set before the first portion, since a portion can run from the last keys on
    // into the ink.
    me.syncingInk = true;
    syncPortionLocked(me, m_syncPortionBytes ? m_syncPortionBytes : SIZE_MAX);

    RoomEvent added = RoomEvent::make(RoomEventKind::AddUser);
    // The others see the member without its microphone bit here; a microphone that opens below
    // reaches them as a change of state.
    added.user = me.info;
    toOthersLocked(user.uid, added);

    // The teacher's camera is part of the class from the start, and so is the camera of a
    // member back on stage.
    if (me.info.state_bits & USER_STATE_STAGE)
        startPublishLocked(me, PICTURE_CAMERA);
    // Hosts are heard from the start, through the path a host's own click takes; closing it
    // later is their choice, kept until they leave. A student back with the microphone is
    // heard again.
    if (isHost(me.info) || micBack)
        applyBitsLocked(me, USER_STATE_MIC, true);
    return RESULT_OK;
}

int RoomAuthority::leave(uint32_t uid, IRoomSink* sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sink has to match, so a connection closing late cannot take out a session opened after
    // it.
    if (!sessionLocked(uid, sink))
        return RESULT_ROOM_STATE_ERROR;
    removeLocked(uid);
    return RESULT_OK;
}

bool RoomAuthority::isMember(uint32_t uid, IRoomSink* sink) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return sessionLocked(uid, sink) != nullptr;
}

// True while something is left to send, so the host calls again; false when the sync is done or
// the session is gone.
bool RoomAuthority::syncMore(uint32_t uid, IRoomSink* sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Member* me = sessionLocked(uid, sink);
    if (!me)
        return false;
    return syncPortionLocked(*me, m_syncPortionBytes ? m_syncPortionBytes : SIZE_MAX);
}

// Sends keys from kvCursor on, then ink from inkCursor on, both against one budget. Returning true
// leaves the cursors where the next call picks up.
bool RoomAuthority::syncPortionLocked(Member& m, size_t budget)
{
    size_t sent = 0;
    if (m.syncingKv) {
        // The cursor is the next key to look for, in 64 bits: after key 0xFFFFFFFF it stands one
        // above the 32-bit range. The clamp keeps the lookup valid, and the loop's second
        // condition keeps that last key from going out again.
        for (auto it = m_kv.lower_bound(uint32_t(std::min<uint64_t>(m.kvCursor, UINT32_MAX)));
             it != m_kv.end() && m.kvCursor <= UINT32_MAX; ++it) {
            // Tested before a record goes out, so with a budget above zero a call makes progress
            // even on a value larger than the budget. With a budget of 100 and values of 50 bytes,
            // two go out, counted as 132.
            if (sent >= budget)
                return true;
            RoomEvent kv = RoomEvent::make(RoomEventKind::KVSync, SYNC_STATUS_ENTRY, it->first);
            kv.bytes = it->second;
            m.sink->deliver(kv);
            // The addition makes empty values use up budget too.
            sent += it->second.size() + 16;
            m.kvCursor = uint64_t(it->first) + 1;
        }
        // Cleared before the repeats below, because from here on changes reach this member
        // directly.
        m.syncingKv = false;
        m.sink->deliver(RoomEvent::make(RoomEventKind::KVSync, SYNC_STATUS_COMPLETE));
        // Keys that changed after they went out come now, as the changes they are.
        for (uint32_t key : m.changedDuringSync) {
            // Looks up the value as it is now. A key changed several times goes out once, and one
            // removed meanwhile goes out as a delete.
            auto it = m_kv.find(key);
            RoomEvent ev = RoomEvent::make(RoomEventKind::KVOp,
                                           it == m_kv.end() ? KV_OPERATION_DELETE : KV_OPERATION_SET, key);
            if (it != m_kv.end())
                ev.bytes = it->second;
            m.sink->deliver(ev);
        }
        m.changedDuringSync.clear();
    }
    if (m.syncingInk) {
        // New ink is appended at the end, so the cursor stays valid between portions and strokes
        // kept meanwhile are picked up here.
        while (m.inkCursor < m_ink.size()) {
            if (sent >= budget)
                return true;
            const auto& record = m_ink[m.inkCursor++];
            RoomEvent ink = RoomEvent::make(RoomEventKind::GraphSync, SYNC_STATUS_ENTRY, record.first);
            ink.bytes = record.second;
            m.sink->deliver(ink);
            sent += record.second.size() + 16;
        }
        m.syncingInk = false;
        m.sink->deliver(RoomEvent::make(RoomEventKind::GraphSync, SYNC_STATUS_COMPLETE));
    }
    return false;
}

// The writer is not told of its own change. Writer 0 is no member, so then the whole class is
// told.
void RoomAuthority::kvChangedLocked(uint32_t writer, uint32_t key, const RoomEvent& ev)
{
    for (auto& entry : m_members) {
        Member& m = entry.second;
        if (entry.first == writer)
            continue;
        // With key 100 sent the cursor is 101: a change to key 50 is noted for later, while one to
        // key 200 needs nothing, as the sync will read it then.
        if (m.syncingKv) {
            // A key still to come goes out with its newest value; one sent already comes again.
            if (key < m.kvCursor)
                m.changedDuringSync.insert(key);
            continue;
        }
        m.sink->deliver(ev);
    }
    if (m_observer)
        m_observer->deliver(ev);
}

// Takes the member out in the order the others can follow: microphone closed, pictures stopped,
// member gone, then the new queue. References to the member are dead afterwards.
void RoomAuthority::removeLocked(uint32_t uid)
{
    auto it = m_members.find(uid);
    if (it == m_members.end())
        return;
    Member& m = it->second;
    auto queued = std::find(m_micQueue.begin(), m_micQueue.end(), uid);
    const bool heldMic = queued != m_micQueue.end();
    if (heldMic) {
        m_micQueue.erase(queued);
        toOthersLocked(uid, RoomEvent::make(RoomEventKind::CloseRemoteMic, uid));
    }
    // A copy, because stopPublishLocked erases from the set being walked.
    const std::set<unsigned char> pictures = m.publishing;
    for (unsigned char picture : pictures)
        stopPublishLocked(m, picture, false);
    // What the teacher granted waits for the member's return; a kicked one stays out.
    if (!m_kicked.count(uid))
        m_keptBits[uid] = m.info.state_bits & ~uint32_t(USER_STATE_KICK);
    // The details are copied before the erase, and the notice goes out after it, so the one
    // leaving does not get it.
    RoomEvent del = RoomEvent::make(RoomEventKind::DelUser);
    del.user = m.info;
    m_members.erase(it);
    toAllLocked(del);
    if (heldMic)
        sendMicQueueLocked();
}

void RoomAuthority::sendMicQueueLocked()
{
    // The whole queue goes out on a change, in the order the microphones were opened.
    RoomEvent queue = RoomEvent::make(RoomEventKind::MicQueue);
    queue.ids = m_micQueue;
    toAllLocked(queue);
}

void RoomAuthority::startPublishLocked(Member& m, unsigned char picture)
{
    m.sink->deliver(RoomEvent::make(RoomEventKind::VchStartRecord, picture, RESULT_OK));
    // A repeated start is confirmed to the publisher again, but the others hear of it just once.
    if (m.publishing.insert(picture).second)
        toOthersLocked(m.info.uid, RoomEvent::make(RoomEventKind::VchStartPlay, picture, m.info.uid));
}

void RoomAuthority::stopPublishLocked(Member& m, unsigned char picture, bool tellPublisher)
{
    // Skipped when the member is being removed, since it has nothing left to stop.
    if (tellPublisher)
        m.sink->deliver(RoomEvent::make(RoomEventKind::VchStopRecord, picture));
    if (m.publishing.erase(picture))
        toOthersLocked(m.info.uid, RoomEvent::make(RoomEventKind::VchStopPlay, picture, m.info.uid));
}

// Matters when a student loses the last of stage and microphone: a shared screen survives losing
// the stage while the microphone is open, and ends when that closes too.
void RoomAuthority::stopDisallowedPublishingLocked(Member& m)
{
    if (mayPublish(m.info))
        return;
    const std::set<unsigned char> pictures = m.publishing;
    for (unsigned char picture : pictures)
        stopPublishLocked(m, picture, true);
}

// Sets or clears rights and carries out what follows from them. Callers have checked permission
// already. With a kick the member is erased here, so `target` must not be used after the call.
void RoomAuthority::applyBitsLocked(Member& target, uint32_t mask, bool set)
{
    const uint32_t before = target.info.state_bits;
    const uint32_t after = set ? (before | mask) : (before & ~mask);
    // Acts on real changes alone: bits 0101 with 0110 set give 0111, so just 0010 is announced.
    // Setting a bit already held does nothing.
    const uint32_t changed = before ^ after;
    target.info.state_bits = after;
    const uint32_t uid = target.info.uid;

    // One event goes out for each changed bit, to the target as well.
    for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
        if (changed & bit)
            toAllLocked(RoomEvent::make(RoomEventKind::UserState, uid, bit, set ? 1 : 0));
    }

    if (changed & USER_STATE_MIC) {
        if (set) {
            m_micQueue.push_back(uid);
            target.sink->deliver(RoomEvent::make(RoomEventKind::OpenLocalMic));
            toOthersLocked(uid, RoomEvent::make(RoomEventKind::OpenRemoteMic, uid));
        } else {
            m_micQueue.erase(std::remove(m_micQueue.begin(), m_micQueue.end(), uid), m_micQueue.end());
            target.sink->deliver(RoomEvent::make(RoomEventKind::CloseLocalMic));
            toOthersLocked(uid, RoomEvent::make(RoomEventKind::CloseRemoteMic, uid));
        }
        sendMicQueueLocked();
    }
    // Stage and camera go together, except that a teacher taken off the stage keeps its camera.
    if (changed & USER_STATE_STAGE) {
        if (set)
            startPublishLocked(target, PICTURE_CAMERA);
        else if (target.info.identity != IDENTITY_TEACHER)
            stopPublishLocked(target, PICTURE_CAMERA, true);
    }
    // Comes after the camera step and looks at the new bits, so it ends what neither stage nor
    // microphone covers any longer.
    if (changed & (USER_STATE_STAGE | USER_STATE_MIC))
        stopDisallowedPublishingLocked(target);
    if ((changed & USER_STATE_KICK) && set) {
        target.sink->deliver(RoomEvent::make(RoomEventKind::Kickout, uid));
        // Entered before the removal, which would otherwise keep the member's rights for a return.
        m_kicked.insert(uid);
        removeLocked(uid); // `target` is gone after this
    }
}

int RoomAuthority::userControl(uint32_t caller, IRoomSink* sink, int op, uint32_t uid, uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;

    auto target = m_members.find(uid);
    // For a room flag the uid is 0 and finds no member; the check does not need a target then.
    const int rc = checkUserControl(me->info, target == m_members.end() ? nullptr : &target->second.info, op, uid,
                                    mask);
    if (rc != RESULT_OK)
        return rc;
    if (op == USER_CONTROL_SET_ROOM || op == USER_CONTROL_CLEAR_ROOM) {
        const uint32_t mode = roomModeAfter(m_roomMode, mask, op == USER_CONTROL_SET_ROOM);
        // A flag already in the wanted state is a success with no notice.
        if (mode != m_roomMode) {
            m_roomMode = mode;
            toAllLocked(RoomEvent::make(RoomEventKind::RoomState, m_roomId, m_roomMode, ROOM_STATE_LIVE));
        }
        return RESULT_OK;
    }
    const bool set = op == USER_CONTROL_SET_STATE;
    applyBitsLocked(target->second, mask, set);
    return RESULT_OK;
}

// Keeps m_valueBytes equal to the summed size of the values, keys not counted. The old size is
// subtracted before the value is overwritten; afterwards it would be lost. Limits are the callers'
// business.
void RoomAuthority::storeKvLocked(uint32_t key, const std::string& value)
{
    auto it = m_kv.find(key);
    if (it == m_kv.end()) {
        m_kv.emplace(key, value);
    } else {
        m_valueBytes -= it->second.size();
        it->second = value;
    }
    m_valueBytes += value.size();
}

int RoomAuthority::kvSet(uint32_t caller, IRoomSink* sink, uint32_t key, const std::string& value)
{
    if (checkKvValue(value.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    if (const int refused = checkKvKeyLocked(me->info, key); refused != RESULT_OK)
        return refused;
    const auto existing = m_kv.find(key);
    const size_t replaced = existing == m_kv.end() ? 0 : existing->second.size();
    // At the limit, keys that exist can still be rewritten.
    if (existing == m_kv.end() && m_kv.size() >= m_keyLimit)
        return RESULT_REQUEST_DENIED;
    // With 90 bytes stored and a limit of 100, replacing 30 bytes by 50 would make 110 and is
    // refused. A value that does not grow passes even when the store is over its limit, so a full
    // room can still shrink its values.
    if (value.size() > replaced && m_valueBytes - replaced + value.size() > m_valueByteLimit)
        return RESULT_REQUEST_DENIED;
    storeKvLocked(key, value);
    RoomEvent ev = RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_SET, key);
    ev.bytes = value;
    kvChangedLocked(caller, key, ev);
    return RESULT_OK;
}

int RoomAuthority::kvDelete(uint32_t caller, IRoomSink* sink, uint32_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    if (const int refused = checkKvKeyLocked(me->info, key); refused != RESULT_OK)
        return refused;
    auto it = m_kv.find(key);
    // Deleting a key that is not there succeeds and tells nobody.
    if (it == m_kv.end())
        return RESULT_OK;
    // Read before the erase, which ends the iterator.
    m_valueBytes -= it->second.size();
    m_kv.erase(it);
    kvChangedLocked(caller, key, RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_DELETE, key));
    return RESULT_OK;
}

int RoomAuthority::sendCtrl(uint32_t caller, IRoomSink* sink, uint32_t dst, unsigned short priv,
                            const std::string& bytes)
{
    if (checkMessage(bytes.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    // The group is the one held for the member, and just the low byte of `priv` travels.
    RoomEvent ev = RoomEvent::make(RoomEventKind::CtrlMessage, caller, dst, priv & 0xFF, me->info.group_id);
    ev.bytes = bytes;
    // 0 reaches everyone else and the observer; a private message goes to its target alone. One to
    // an absent member or to the sender itself is dropped, and the call still succeeds.
    if (dst == 0) {
        toOthersLocked(caller, ev);
    } else if (dst != caller) {
        auto it = m_members.find(dst);
        if (it != m_members.end())
            it->second.sink->deliver(ev);
    }
    return RESULT_OK;
}

int RoomAuthority::sendChat(uint32_t caller, IRoomSink* sink, uint32_t dst, unsigned short priv,
                            const std::string& bytes, uint32_t senderGroup)
{
    if (checkMessage(bytes.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    if (checkChat(me->info, m_roomMode) != RESULT_OK)
        return RESULT_TEXT_CHAT_LIMITED;
    // The group a chat carries is its channel: the whole class (0) or, for a member, its own
    // group as its entry gave it (never the frame's); only the hosts speak in any group's channel.
    const uint32_t channel = senderGroup == 0 || isHost(me->info) ? senderGroup : me->info.group_id;
    // A student of group 3 naming group 5 is heard in group 3; naming 0 it speaks to the whole
    // class.
    RoomEvent ev = RoomEvent::make(RoomEventKind::ChatMessage, caller, dst, priv & 0xFF, channel);
    ev.bytes = bytes;
    // The sender gets its own chat back like everybody else, so every member can list the
    // chat in the order the room took it.
    if (dst == 0) {
        toOthersLocked(caller, ev);
        me->sink->deliver(ev);
    } else {
        // A private chat does not reach the observer. If the receiver is absent, the sender still
        // gets its copy and a success.
        if (dst != caller) {
            auto it = m_members.find(dst);
            if (it != m_members.end())
                it->second.sink->deliver(ev);
        }
        me->sink->deliver(ev);
    }
    return RESULT_OK;
}

int RoomAuthority::sendGraph(uint32_t caller, IRoomSink* sink, bool keep, const std::string& bytes)
{
    if (checkGraph(bytes.size()) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    // Ink draws on the board: the board objects' row of the key table decides who may send it.
    if (const int refused = checkKvKeyLocked(me->info, kBoardObjectKeys); refused != RESULT_OK)
        return refused;
    if (keep) {
        // A full history refuses the stroke before anyone has seen it, so nobody shows ink that a
        // later member would miss. Ink not meant to be kept still passes.
        if (m_ink.size() >= m_inkLimit || m_inkBytes + bytes.size() > m_inkByteLimit)
            return RESULT_REQUEST_DENIED;
        m_ink.emplace_back(caller, bytes);
        m_inkBytes += bytes.size();
    }
    RoomEvent ev = RoomEvent::make(RoomEventKind::GraphData, caller);
    ev.bytes = bytes;
    for (auto& entry : m_members) {
        // A member still taking in the ink history gets a kept record from it.
        if (entry.first != caller && !entry.second.syncingInk)
            entry.second.sink->deliver(ev);
    }
    if (m_observer) {
        // Set after the members were served, so just the observer's copy tells kept ink from
        // passing ink.
        ev.c = keep ? 1 : 0;
        m_observer->deliver(ev);
    }
    return RESULT_OK;
}

int RoomAuthority::requestAtomicIds(uint32_t caller, IRoomSink* sink, unsigned char type, unsigned int count)
{
    if (checkAtomicIds(type, count) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    // Observers write nothing, so they get no ids.
    if (me->info.identity != IDENTITY_STUDENT && !isHost(me->info))
        return RESULT_FORBIDDEN_REQUEST;
    const uint32_t share = atomicIdShare(me->info, type);
    if (type == ATOMIC_ID_SINGLE) {
        // Counts the ids granted to this uid over the class; leaving does not reset it.
        uint32_t& mine = m_singlesGranted[caller];
        // Compared by subtraction so that a large count cannot wrap round the sum.
        if (mine >= share || count > share - mine)
            return RESULT_REQUEST_DENIED;
        const uint32_t remaining = kSingleIdMax - m_singleIdCounter;
        if (remaining == 0)
            return RESULT_REQUEST_DENIED;
        const uint32_t base = m_singleIdCounter;
        // Near the end of the range a request gets what is left: 5 ids when 10 are asked and 5
        // remain. The member is charged for those 5.
        m_singleIdCounter += std::min<uint32_t>(count, remaining);
        mine += m_singleIdCounter - base;
        me->sink->deliver(RoomEvent::make(RoomEventKind::AtomicId, type, base, m_singleIdCounter));
        return RESULT_OK;
    }
    // Also gives back the caller's empty blocks, so it runs before new ids are sought.
    const uint32_t held = heldObjectIdsLocked(caller);
    if (held >= share || count > share - held)
        return RESULT_REQUEST_DENIED;
    uint32_t first = 0;
    uint32_t end = 0;
    if (!takeObjectIdsLocked(count, &first, &end))
        return RESULT_REQUEST_DENIED;
    m_idBlocks[caller].emplace_back(first, end);
    // The end is excluded, and the block can be shorter than asked for, so the receiver has to go
    // by the range it gets.
    me->sink->deliver(RoomEvent::make(RoomEventKind::AtomicId, type, first, end));
    return RESULT_OK;
}

// Counts the member's living objects and, on the way, frees its blocks that hold none. Just
// objects that exist count against the share, not the ids of a block still unused.
uint32_t RoomAuthority::heldObjectIdsLocked(uint32_t uid)
{
    auto mine = m_idBlocks.find(uid);
    if (mine == m_idBlocks.end())
        return 0;
    uint32_t held = 0;
    auto& blocks = mine->second;
    for (auto block = blocks.begin(); block != blocks.end();) {
        // The first id of a block carries its claim record, not an object: for the block 100 to
        // 200 the keys 101 to 199 are counted.
        const auto from = m_kv.lower_bound(kBoardObjectKeys | (block->first + 1));
        const auto to = m_kv.lower_bound(kBoardObjectKeys | block->second);
        const auto live = static_cast<uint32_t>(std::distance(from, to));
        // The newest block may still be drawn into (its objects on their way): it stays.
        if (live > 0 || std::next(block) == blocks.end()) {
            held += live;
            ++block;
            continue;
        }
        // Nothing of the block lives: its claim goes, and its ids are free for anyone.
        const auto claim = m_kv.find(kBoardObjectKeys | block->first);
        if (claim != m_kv.end()) {
            m_valueBytes -= claim->second.size();
            m_kv.erase(claim);
            // Writer 0, so the owner of the block hears of the deletion too.
            kvChangedLocked(0, kBoardObjectKeys | block->first,
                            RoomEvent::make(RoomEventKind::KVOp, KV_OPERATION_DELETE, kBoardObjectKeys | block->first));
        }
        // The freed range joins its neighbours: with 50 to 100 and 200 to 300 free, giving back
        // 100 to 200 leaves one range, 50 to 300. Otherwise the free ids would splinter into
        // pieces too small for a whole block.
        auto next = m_freeObjectIds.emplace(block->first, block->second).first;
        if (next != m_freeObjectIds.begin()) {
            auto before = std::prev(next);
            if (before->second == next->first) {
                before->second = next->second;
                m_freeObjectIds.erase(next);
                next = before;
            }
        }
        // `next` is the merged range by now, so a gap closed on both sides ends up as one entry.
        auto after = std::next(next);
        if (after != m_freeObjectIds.end() && next->second == after->first) {
            next->second = after->second;
            m_freeObjectIds.erase(after);
        }
        // Erasing yields the following block, so the loop has no step of its own.
        block = blocks.erase(block);
    }
    return held;
}

bool RoomAuthority::takeObjectIdsLocked(uint32_t count, uint32_t* first, uint32_t* end)
{
    // The lowest range that holds the whole block, else the largest there is.
    auto pick = m_freeObjectIds.end();
    // With 10 to 14 and 50 to 80 free, asking for 20 takes 50 to 70 and puts 70 to 80 back; asking
    // for 40 takes the whole 50 to 80.
    for (auto it = m_freeObjectIds.begin(); it != m_freeObjectIds.end(); ++it) {
        const uint32_t size = it->second - it->first;
        if (size >= count) {
            pick = it;
            break;
        }
        if (pick == m_freeObjectIds.end() || size > pick->second - pick->first)
            pick = it;
    }
    // No free range at all.
    if (pick == m_freeObjectIds.end())
        return false;
    *first = pick->first;
    *end = pick->first + std::min(count, pick->second - pick->first);
    // Copied because the erase below ends `pick`.
    const uint32_t rest = pick->second;
    m_freeObjectIds.erase(pick);
    if (*end < rest)
        m_freeObjectIds.emplace(*end, rest);
    return true;
}

int RoomAuthority::setPublishing(uint32_t caller, IRoomSink* sink, unsigned char picture, bool on)
{
    if (checkPublishing(picture) != RESULT_OK)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    // Stopping needs no right, so a member can end its pictures after losing the stage.
    if (on && !mayPublish(me->info))
        return RESULT_FORBIDDEN_REQUEST;
    if (on)
        startPublishLocked(*me, picture);
    else
        stopPublishLocked(*me, picture, true);
    return RESULT_OK;
}

int RoomAuthority::sendVideo(uint32_t caller, IRoomSink* sink, unsigned char picture, int width, int height,
                             const std::string& packed)
{
    // The bytes have to match the size worked out from width, height and kind, and a computed size
    // of zero is refused.
    if (checkPublishing(picture) != RESULT_OK || !packedPictureSize(width, height, picture) ||
        packed.size() != packedPictureSize(width, height, picture))
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    Member* me = sessionLocked(caller, sink);
    if (!me)
        return RESULT_ROOM_STATE_ERROR;
    // Needs no look at the rights: losing them takes the picture out of this set.
    if (!me->publishing.count(picture))
        return RESULT_REQUEST_DENIED;
    RoomEvent ev = RoomEvent::make(RoomEventKind::Video, caller, picture, uint32_t(width), uint32_t(height));
    ev.bytes = packed;
    toOthersLocked(caller, ev);
    return RESULT_OK;
}

int RoomAuthority::memberInfo(uint32_t caller, IRoomSink* sink, uint32_t uid, UserInfo* out) const
{
    return readLocked(caller, sink, out, [&](UserInfo& info) {
        auto it = m_members.find(uid);
        // An unknown uid is an invalid parameter, and the output is not filled in.
        if (it == m_members.end())
            return RESULT_INVALID_PARAM;
        info = it->second.info;
        return RESULT_OK;
    });
}

int RoomAuthority::otherMembers(uint32_t caller, IRoomSink* sink, std::map<uint32_t, UserInfo>* out) const
{
    return readLocked(caller, sink, out, [&](std::map<uint32_t, UserInfo>& members) {
        members.clear();
        for (const auto& entry : m_members) {
            if (entry.first != caller)
                members.emplace(entry.first, entry.second.info);
        }
        return RESULT_OK;
    });
}

int RoomAuthority::memberIds(uint32_t caller, IRoomSink* sink, std::list<uint32_t>* out) const
{
    // The caller's own id is included, and the ids come in ascending order.
    return readLocked(caller, sink, out, [&](std::list<uint32_t>& ids) {
        ids.clear();
        for (const auto& entry : m_members)
            ids.push_back(entry.first);
        return RESULT_OK;
    });
}

int RoomAuthority::groups(uint32_t caller, IRoomSink* sink, std::map<int, std::string>* out) const
{
    return readLocked(caller, sink, out, [&](std::map<int, std::string>& groupNames) {
        groupNames.clear();
        for (const auto& entry : m_members) {
            const UserInfo& info = entry.second.info;
            // Group 0 and ids too large for the signed key are skipped. The member with the lowest
            // uid gives the group its name.
            if (info.group_id != 0 && info.group_id <= static_cast<unsigned int>(INT_MAX))
                groupNames.emplace(static_cast<int>(info.group_id), info.group_name);
        }
        return RESULT_OK;
    });
}

int RoomAuthority::kvGet(uint32_t caller, IRoomSink* sink, uint32_t key, std::string* out) const
{
    return readLocked(caller, sink, out, [&](std::string& value) {
        auto it = m_kv.find(key);
        // A missing key is told apart from an empty value by the result.
        if (it == m_kv.end())
            return RESULT_INVALID_PARAM;
        value = it->second;
        return RESULT_OK;
    });
}

int RoomAuthority::kvGetAll(uint32_t caller, IRoomSink* sink, std::map<uint32_t, std::string>* out) const
{
    return readLocked(caller, sink, out, [&](std::map<uint32_t, std::string>& entries) {
        entries = m_kv;
        return RESULT_OK;
    });
}

int RoomAuthority::stageSeatCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stageSeatCount;
}

uint32_t RoomAuthority::roomMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_roomMode;
}

size_t RoomAuthority::memberCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_members.size();
}

size_t RoomAuthority::keyCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kv.size();
}

size_t RoomAuthority::valueBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A running total kept up by storing and deleting, so asking costs no walk over the values.
    return m_valueBytes;
}

void RoomAuthority::classOver()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The members stay in the room and can go on asking; it is join and restore that are refused
    // from now on.
    m_classOver = true;
    toAllLocked(RoomEvent::make(RoomEventKind::ClassOver));
}

void RoomAuthority::lockRoom()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    toAllLocked(RoomEvent::make(RoomEventKind::Lock));
}

void RoomAuthority::dropMember(uint32_t uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_members.find(uid);
    if (it == m_members.end())
        return;
    // Sent before the removal, which drops the sink. The member's rights are kept as for one that
    // left.
    it->second.sink->deliver(RoomEvent::make(RoomEventKind::Disconnect));
    removeLocked(uid);
}

void RoomAuthority::sendError(uint32_t uid, uint32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_members.find(uid);
    if (it != m_members.end())
        it->second.sink->deliver(RoomEvent::make(RoomEventKind::Error, code));
}

bool RoomAuthority::sendServiceMessage(uint32_t dst, const std::string& bytes)
{
    if (checkMessage(bytes.size()) != RESULT_OK)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_members.find(dst);
    if (it == m_members.end())
        return false;
    // Sender 0 marks the service; as join refuses uid 0, no member's message can carry it.
    RoomEvent ev = RoomEvent::make(RoomEventKind::CtrlMessage, 0, dst, 0);
    ev.bytes = bytes;
    it->second.sink->deliver(ev);
    return true;
}

} // namespace OrvixSdk
