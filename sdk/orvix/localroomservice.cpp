/*
 * Keeps one room per id for the whole process and gives members a transport that forwards their
 * calls directly to the room they joined. connect() finds or makes the room, joins it and then
 * records the session; later calls copy that session and pass its uid and sink along to identify
 * the caller. The service's mutex guards the room map, and each transport's own mutex guards its
 * session.
 */
#include "sdk/orvix/localroomservice.h"

namespace OrvixSdk {

LocalRoomService& LocalRoomService::instance()
{
    static LocalRoomService service;
    return service;
}

std::shared_ptr<RoomAuthority> LocalRoomService::room(uint32_t roomId)
{
    if (roomId == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Indexing inserts an empty pointer for a new id, which is filled below, so callers asking for
    // the same id share one room.
    auto& slot = m_rooms[roomId];
    if (!slot)
        slot = std::make_shared<RoomAuthority>(roomId);
    return slot;
}

std::shared_ptr<RoomAuthority> LocalRoomService::findRoom(uint32_t roomId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Uses find because indexing would add an empty slot for an unknown id.
    auto it = m_rooms.find(roomId);
    return it == m_rooms.end() ? nullptr : it->second;
}

void LocalRoomService::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops only the map's references. A room held by a session lives on, while a later room()
    // call with its id makes a separate one.
    m_rooms.clear();
}

std::unique_ptr<IRoomTransport> LocalRoomService::makeTransport()
{
    return std::make_unique<InProcessTransport>(*this);
}

InProcessTransport::InProcessTransport(LocalRoomService& service)
    : m_service(service)
{
}

InProcessTransport::~InProcessTransport()
{
    // The result is ignored, since having no session left is normal here.
    disconnect();
}

InProcessTransport::Session InProcessTransport::session() const
{
    // Returns a copy so the room can be called without holding m_mutex; its shared_ptr keeps the
    // room alive even if disconnect() runs meanwhile.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session;
}

int InProcessTransport::connect(const RoomParam& param, IRoomSink* sink)
{
    if (param.uid == 0 || param.room_id == 0 || sink == nullptr)
        return RESULT_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A stored session whose room no longer counts it as a member does not block a new connection.
    // The lock is held through the join, so two simultaneous calls cannot both pass this check.
    if (m_session.room && m_session.room->isMember(m_session.uid, m_session.sink))
        return RESULT_REPEAT_CONNECT;
    std::shared_ptr<RoomAuthority> room = m_service.room(param.room_id);
    UserInfo user;
    user.uid = param.uid;
    user.nick_name = param.nick_name;
    // Ids of zero or below mean no group, and the name is then dropped: group_id -1 with the name
    // "A" is stored as 0 and an empty name.
    user.group_id = param.group_id > 0 ? static_cast<unsigned int>(param.group_id) : 0;
    user.group_name = user.group_id ? param.group_name : std::string();
    const int rc = room->join(user, sink);
    // A refused join returns before m_session is touched.
    if (rc != RESULT_OK)
        return rc;
    m_session.room = room;
    m_session.uid = param.uid;
    m_session.sink = sink;
    m_session.courseId = param.course_id;
    return RESULT_OK;
}

int InProcessTransport::disconnect()
{
    Session s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied and cleared under one lock, so of two simultaneous calls only one leaves the room
        // and the other gets RESULT_ROOM_STATE_ERROR.
        s = m_session;
        m_session = Session();
    }
    if (!s.room)
        return RESULT_ROOM_STATE_ERROR;
    return s.room->leave(s.uid, s.sink);
}

bool InProcessTransport::isConnected() const
{
    // Asks the room itself, so a session the room has since dropped reads as not connected.
    const Session s = session();
    return s.room && s.room->isMember(s.uid, s.sink);
}

uint32_t InProcessTransport::roomId() const
{
    const Session s = session();
    return s.room ? s.room->roomId() : 0;
}

uint32_t InProcessTransport::uid() const
{
    return session().uid;
}

std::string InProcessTransport::courseId() const
{
    return session().courseId;
}

// Declares s and returns, so it must be the last statement of a method. The call is pasted in as
// text, which lets its arguments name s.
#define ORVIX_WITH_ROOM(call)                      \
    const Session s = session();                   \
    if (!s.room)                                   \
        return RESULT_ROOM_STATE_ERROR;            \
    return s.room->call

int InProcessTransport::userControl(int op, uint32_t uid, uint32_t mask)
{
    // s.uid is the caller, while uid is the one passed in by the client.
    ORVIX_WITH_ROOM(userControl(s.uid, s.sink, op, uid, mask));
}

int InProcessTransport::kvSet(uint32_t key, const std::string& value)
{
    ORVIX_WITH_ROOM(kvSet(s.uid, s.sink, key, value));
}

int InProcessTransport::kvDelete(uint32_t key)
{
    ORVIX_WITH_ROOM(kvDelete(s.uid, s.sink, key));
}

int InProcessTransport::kvGet(uint32_t key, std::string* value) const
{
    ORVIX_WITH_ROOM(kvGet(s.uid, s.sink, key, value));
}

int InProcessTransport::kvGetAll(std::map<uint32_t, std::string>* entries) const
{
    ORVIX_WITH_ROOM(kvGetAll(s.uid, s.sink, entries));
}

int InProcessTransport::sendCtrl(uint32_t dst, unsigned short priv, const std::string& bytes)
{
    ORVIX_WITH_ROOM(sendCtrl(s.uid, s.sink, dst, priv, bytes));
}

int InProcessTransport::sendChat(uint32_t dst, unsigned short priv, const std::string& bytes, uint32_t senderGroup)
{
    ORVIX_WITH_ROOM(sendChat(s.uid, s.sink, dst, priv, bytes, senderGroup));
}

int InProcessTransport::sendGraph(bool keep, const std::string& bytes)
{
    ORVIX_WITH_ROOM(sendGraph(s.uid, s.sink, keep, bytes));
}

int InProcessTransport::requestAtomicIds(unsigned char type, unsigned int count)
{
    ORVIX_WITH_ROOM(requestAtomicIds(s.uid, s.sink, type, count));
}

int InProcessTransport::setPublishing(unsigned char picture, bool on)
{
    ORVIX_WITH_ROOM(setPublishing(s.uid, s.sink, picture, on));
}

int InProcessTransport::sendVideo(unsigned char picture, int width, int height, const std::string& packed)
{
    ORVIX_WITH_ROOM(sendVideo(s.uid, s.sink, picture, width, height, packed));
}

int InProcessTransport::memberInfo(uint32_t uid, UserInfo* out) const
{
    ORVIX_WITH_ROOM(memberInfo(s.uid, s.sink, uid, out));
}

int InProcessTransport::otherMembers(std::map<uint32_t, UserInfo>* out) const
{
    ORVIX_WITH_ROOM(otherMembers(s.uid, s.sink, out));
}

int InProcessTransport::memberIds(std::list<uint32_t>* out) const
{
    ORVIX_WITH_ROOM(memberIds(s.uid, s.sink, out));
}

int InProcessTransport::groups(std::map<int, std::string>* out) const
{
    ORVIX_WITH_ROOM(groups(s.uid, s.sink, out));
}

int InProcessTransport::stageSeatCount() const
{
    // Returns a count, so without a session it gives 0 instead of the macro's error code.
    const Session s = session();
    return s.room ? s.room->stageSeatCount() : 0;
}

#undef ORVIX_WITH_ROOM

} // namespace OrvixSdk
