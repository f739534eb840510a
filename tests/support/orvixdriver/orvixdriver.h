#pragma once

// Lets a test act as the other members of an in-process room and as the
// room itself, and announce devices to the process's room object. What the
// driven members do reaches the local client as the room library's
// callbacks, on the library's own event thread.

#include "sdk/orvix/localroomservice.h"
#include "sdk/orvix/roomauthority.h"
#include "sdk/orvix/zoneframe.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace VX::Test {

// One driven member: its own connection to the room and what it received.
class OrvixMember : public OrvixSdk::IRoomSink {
public:
    OrvixMember();
    ~OrvixMember() override;

    OrvixSdk::IRoomTransport& transport() { return *m_transport; }
    QList<OrvixSdk::RoomEvent> received() const;
    QList<OrvixSdk::RoomEvent> received(OrvixSdk::RoomEventKind kind) const;
    void clear();

    void deliver(const OrvixSdk::RoomEvent& event) override;

private:
    std::unique_ptr<OrvixSdk::IRoomTransport> m_transport;
    mutable std::mutex m_mutex;
    QList<OrvixSdk::RoomEvent> m_received;
};

class OrvixDriver {
public:
    // Forgets every in-process room first, so each driver starts clean.
    explicit OrvixDriver(uint32_t roomId);
    ~OrvixDriver();
    OrvixDriver(const OrvixDriver&) = delete;
    OrvixDriver& operator=(const OrvixDriver&) = delete;

    // The process's room object enters rooms of the in-process service (the
    // network is the default); every driver does this, and tests that enter
    // rooms without one call it themselves.
    static void useInProcessRooms();

    uint32_t roomId() const { return m_roomId; }
    OrvixSdk::RoomAuthority& room() const { return *m_room; }

    // Room set-up: the identity a uid enters with (the local client too).
    void setIdentity(uint32_t uid, uint32_t identity);
    void setStageSeatCount(int count);

    // Other members.
    int join(uint32_t uid, uint32_t identity, const QString& nick = QString(), uint32_t groupId = 0,
             const QString& groupName = QString());
    int leave(uint32_t uid);
    int userControl(uint32_t by, int op, uint32_t uid, uint32_t mask);
    int sendCtrl(uint32_t from, uint32_t dst, const QByteArray& bytes, unsigned short priv = 0);
    int sendChat(uint32_t from, uint32_t dst, const QByteArray& bytes, unsigned short priv = 0,
                 uint32_t senderGroup = 0);
    int sendGraph(uint32_t from, const QByteArray& record, bool keep = true);
    int kvSet(uint32_t from, uint32_t key, const QByteArray& value);
    int kvDelete(uint32_t from, uint32_t key);
    int requestAtomicIds(uint32_t from, unsigned char type, unsigned int count);
    int setPublishing(uint32_t from, unsigned char picture, bool on);
    OrvixMember* member(uint32_t uid) const;

    // The room itself.
    void classOver();
    void lockRoom();
    void dropMember(uint32_t uid);
    void sendError(uint32_t uid, uint32_t code);

    // The process's room object (null when none exists) and its devices;
    // device events reach the client on the library's event thread.
    static OrvixSdk::ZoneFrame* zoneFrame();
    static bool addDevice(OrvixSdk::DeviceKind kind, const QString& name);
    static bool removeDevice(OrvixSdk::DeviceKind kind, const QString& name);
    static bool setDefaultDevice(OrvixSdk::DeviceKind kind, const QString& name);
    static bool setDeviceState(const QString& name, unsigned int state);
    static bool reportDeviceFailure(OrvixSdk::DeviceFailure failure);
    // Any callback of the two event interfaces, run on the library's event
    // thread in order with the room's own events.
    static bool fireRoomEvent(std::function<void(OrvixSdk::IWBZoneEvent*)> call);
    static bool fireDeviceEvent(std::function<void(OrvixSdk::IEndpointDevEventCB*)> call);
    // Waits until the room object's threads ran everything queued so far.
    static bool waitIdle(int timeoutMs = 5000);

private:
    const uint32_t m_roomId;
    std::shared_ptr<OrvixSdk::RoomAuthority> m_room;
    std::map<uint32_t, std::unique_ptr<OrvixMember>> m_members;
};

} // namespace VX::Test
