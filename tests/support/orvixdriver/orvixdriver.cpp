/*
 * Plays the other members of an in-process room, and the room itself, for a test. Member actions
 * go through that member's own transport, room actions straight to the shared RoomAuthority, and
 * device actions to the process's current ZoneFrame. What the room sends a member is collected in
 * its OrvixMember for the test to read. Building or destroying a driver resets the whole
 * in-process service, so only one should live at a time.
 */
#include "orvixdriver.h"

namespace VX::Test {

using namespace OrvixSdk;

OrvixMember::OrvixMember()
    : m_transport(LocalRoomService::instance().makeTransport())
{
}

// Disconnects while the mutex and the list still exist, since this object is the sink the
// transport was given.
OrvixMember::~OrvixMember()
{
    m_transport->disconnect();
}

// The lock lets events be delivered on one thread while the test reads or clears the list on
// another.
void OrvixMember::deliver(const RoomEvent& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.push_back(event);
}

QList<RoomEvent> OrvixMember::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Filters a copy taken by received(), which does the locking; holding m_mutex here as well would
// deadlock, as it is not recursive.
QList<RoomEvent> OrvixMember::received(RoomEventKind kind) const
{
    QList<RoomEvent> out;
    for (const RoomEvent& ev : received()) {
        if (ev.kind == kind)
            out.push_back(ev);
    }
    return out;
}

void OrvixMember::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

void OrvixDriver::useInProcessRooms()
{
    OrvixSdk::ZoneFrame::setDefaultTransportFactory([] { return LocalRoomService::instance().makeTransport(); });
}

namespace {

// Every test that drives rooms runs them in-process, also when it creates the room
// object before its first driver.
const bool kInProcessRooms = (OrvixDriver::useInProcessRooms(), true);

} // namespace

// The factory is set again in case another was installed since start-up. The reset has to come
// before room(), so that m_room belongs to the emptied service.
OrvixDriver::OrvixDriver(uint32_t roomId)
    : m_roomId(roomId)
{
    (void)kInProcessRooms;
    useInProcessRooms();
    LocalRoomService::instance().reset();
    m_room = LocalRoomService::instance().room(roomId);
}

OrvixDriver::~OrvixDriver()
{
    // Members go first, so they disconnect before the service forgets its rooms.
    m_members.clear();
    LocalRoomService::instance().reset();
}

void OrvixDriver::setIdentity(uint32_t uid, uint32_t identity)
{
    m_room->setIdentity(uid, identity);
}

void OrvixDriver::setStageSeatCount(int count)
{
    m_room->setStageSeatCount(count);
}

// The map keeps ownership; the pointer stays good until the driver is destroyed, also after
// leave().
OrvixMember* OrvixDriver::member(uint32_t uid) const
{
    auto it = m_members.find(uid);
    return it == m_members.end() ? nullptr : it->second.get();
}

// The identity is set before connecting because it is the one the uid enters with. Joining again
// under the same uid reuses its OrvixMember, so events from the earlier stay remain until clear().
// The entry is made even when connect returns an error.
int OrvixDriver::join(uint32_t uid, uint32_t identity, const QString& nick, uint32_t groupId,
                      const QString& groupName)
{
    m_room->setIdentity(uid, identity);
    auto& slot = m_members[uid];
    if (!slot)
        slot = std::make_unique<OrvixMember>();
    RoomParam param;
    param.uid = uid;
    param.room_id = m_roomId;
    param.nick_name = nick.toStdString();
    param.group_id = static_cast<int>(groupId);
    param.group_name = groupName.toStdString();
    return slot->transport().connect(param, slot.get());
}

// Keeps the member in the map, so what it received can still be read afterwards.
int OrvixDriver::leave(uint32_t uid)
{
    OrvixMember* m = member(uid);
    return m ? m->transport().disconnect() : RESULT_ROOM_STATE_ERROR;
}

// Forms a whole method body: it declares `m` and returns on both paths, so nothing may follow it.
// For a uid that never joined, say 7, the method returns RESULT_ROOM_STATE_ERROR and the call's
// arguments are not even evaluated.
#define ORVIX_DRIVEN(uid, call)                  \
    OrvixMember* m = member(uid);                \
    if (!m)                                      \
        return RESULT_ROOM_STATE_ERROR;          \
    return m->transport().call

int OrvixDriver::userControl(uint32_t by, int op, uint32_t uid, uint32_t mask)
{
    ORVIX_DRIVEN(by, userControl(op, uid, mask));
}

// The transport takes `priv` ahead of the bytes, the reverse of this signature. The bytes are
// passed with their length, so zero bytes inside survive.
int OrvixDriver::sendCtrl(uint32_t from, uint32_t dst, const QByteArray& bytes, unsigned short priv)
{
    ORVIX_DRIVEN(from, sendCtrl(dst, priv, bytes.toStdString()));
}

int OrvixDriver::sendChat(uint32_t from, uint32_t dst, const QByteArray& bytes, unsigned short priv,
                          uint32_t senderGroup)
{
    ORVIX_DRIVEN(from, sendChat(dst, priv, bytes.toStdString(), senderGroup));
}

int OrvixDriver::sendGraph(uint32_t from, const QByteArray& record, bool keep)
{
    ORVIX_DRIVEN(from, sendGraph(keep, record.toStdString()));
}

int OrvixDriver::kvSet(uint32_t from, uint32_t key, const QByteArray& value)
{
    ORVIX_DRIVEN(from, kvSet(key, value.toStdString()));
}

int OrvixDriver::kvDelete(uint32_t from, uint32_t key)
{
    ORVIX_DRIVEN(from, kvDelete(key));
}

int OrvixDriver::requestAtomicIds(uint32_t from, unsigned char type, unsigned int count)
{
    ORVIX_DRIVEN(from, requestAtomicIds(type, count));
}

int OrvixDriver::setPublishing(uint32_t from, unsigned char picture, bool on)
{
    ORVIX_DRIVEN(from, setPublishing(picture, on));
}

#undef ORVIX_DRIVEN

// This and the next three act as the room, so they need no joined member.
void OrvixDriver::classOver()
{
    m_room->classOver();
}

void OrvixDriver::lockRoom()
{
    m_room->lockRoom();
}

void OrvixDriver::dropMember(uint32_t uid)
{
    m_room->dropMember(uid);
}

void OrvixDriver::sendError(uint32_t uid, uint32_t code)
{
    m_room->sendError(uid, code);
}

// Asked for anew on each use rather than stored, since the room object can appear after the driver
// does.
ZoneFrame* OrvixDriver::zoneFrame()
{
    return ZoneFrame::current();
}

// As with the other device calls below, false means only that there is no room object; true does
// not tell whether the device was accepted.
bool OrvixDriver::addDevice(DeviceKind kind, const QString& name)
{
    ZoneFrame* f = zoneFrame();
    if (!f)
        return false;
    f->addDevice(kind, name.toStdString());
    return true;
}

bool OrvixDriver::removeDevice(DeviceKind kind, const QString& name)
{
    ZoneFrame* f = zoneFrame();
    if (!f)
        return false;
    f->removeDevice(kind, name.toStdString());
    return true;
}

bool OrvixDriver::setDefaultDevice(DeviceKind kind, const QString& name)
{
    ZoneFrame* f = zoneFrame();
    if (!f)
        return false;
    f->setDefaultDevice(kind, name.toStdString());
    return true;
}

bool OrvixDriver::setDeviceState(const QString& name, unsigned int state)
{
    ZoneFrame* f = zoneFrame();
    if (!f)
        return false;
    f->setDeviceState(name.toStdString(), state);
    return true;
}

bool OrvixDriver::reportDeviceFailure(DeviceFailure failure)
{
    ZoneFrame* f = zoneFrame();
    if (!f)
        return false;
    f->reportDeviceFailure(failure);
    return true;
}

// False when there is no room object or when it does not take the call. True means posted, not yet
// run; waitIdle() can follow to let it finish.
bool OrvixDriver::fireRoomEvent(std::function<void(IWBZoneEvent*)> call)
{
    ZoneFrame* f = zoneFrame();
    return f && f->postRoomEventCall(std::move(call));
}

bool OrvixDriver::fireDeviceEvent(std::function<void(IEndpointDevEventCB*)> call)
{
    ZoneFrame* f = zoneFrame();
    return f && f->postDeviceEventCall(std::move(call));
}

// With no room object nothing can be queued, so this counts as idle and returns true, where the
// device calls return false.
bool OrvixDriver::waitIdle(int timeoutMs)
{
    ZoneFrame* f = zoneFrame();
    return f ? f->waitIdle(timeoutMs) : true;
}

} // namespace VX::Test
