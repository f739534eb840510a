#pragma once

#include "testtime.h"

// Shared by the model tests: member records, a way to let queued room events arrive, and
// a class in our in-process room with the local client and driven members.

#include "orvixdriver.h"

#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>

#include <memory>
#include <string>

namespace ModelTest {

inline OrvixSdk::UserInfo user(uint uid, uint identity, uint bits = 0, uint group = 0,
                               const char* nick = "member")
{
    OrvixSdk::UserInfo info;
    info.uid = uid;
    info.identity = identity;
    info.state_bits = bits;
    info.group_id = group;
    info.nick_name = nick;
    info.group_name = group ? "group" : "";
    return info;
}

// Lets the room's threads run dry and the queued signals arrive, a few rounds, since
// what arrives may send again.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        VX::Test::OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

inline QList<uint> uids(const QList<QSharedPointer<PUser>>& users)
{
    QList<uint> out;
    for (const QSharedPointer<PUser>& u : users)
        out << (u ? u->getInfo().uid : 0u);
    return out;
}

// One class in the in-process room: the local client entered through the room wrapper, and
// the members the test drives. Uid 1 is kept for a driven assistant that changes states.
class Classroom {
public:
    static constexpr uint32_t kRoomId = 4242;
    static constexpr uint32_t kHelper = 1;

    ~Classroom() { leave(); }

    // Enters with the given identity; true once the registry lists the local member.
    bool enter(uint32_t localUid, uint32_t identity, uint32_t group = 0)
    {
        m_driver = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_driver->setIdentity(localUid, identity);
        OrvixSdk::RoomParam param;
        param.uid = localUid;
        param.room_id = kRoomId;
        param.course_id = "course-1";
        param.nick_name = "local";
        param.group_id = static_cast<int>(group);
        if (VX::ZoneFrameWrapper::getInstance()->EnterRoom(param) != 0)
            return false;
        m_entered = true;
        if (!QTest::qWaitFor([localUid] { return PUserManager::getInstance()->getUser(localUid) != nullptr; }, VX::Test::scaledTimeout(5000)))
            return false;
        settle();
        return true;
    }

    // A driven member; true once the registry lists it with those bits.
    bool join(uint32_t uid, uint32_t identity, uint32_t group = 0, uint32_t bits = 0)
    {
        if (m_driver->join(uid, identity, QStringLiteral("m%1").arg(uid), group,
                           group ? QStringLiteral("g%1").arg(group) : QString())
            != 0)
            return false;
        if (!QTest::qWaitFor([uid] { return PUserManager::getInstance()->getUser(uid) != nullptr; }, VX::Test::scaledTimeout(5000)))
            return false;
        if (bits)
            return roomSets(uid, bits, true);
        settle();
        return true;
    }

    // The driven assistant changes a member's bits in the room; true once the registry
    // follows.
    bool roomSets(uint32_t uid, uint32_t bits, bool set)
    {
        if (!ensureHelper())
            return false;
        const int op = set ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE;
        if (m_driver->userControl(kHelper, op, uid, bits) != 0)
            return false;
        settle();
        const QSharedPointer<PUser> u = PUserManager::getInstance()->getUser(uid);
        return u && ((u->getInfo().state_bits & bits) == (set ? bits : 0u));
    }

    // The driven assistant that changes states and reads the room.
    bool ensureHelper()
    {
        if (!m_driver->member(kHelper)) {
            if (m_driver->join(kHelper, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("helper")) != 0)
                return false;
            settle();
        }
        return true;
    }

    bool leaveMember(uint32_t uid)
    {
        if (m_driver->leave(uid) != 0)
            return false;
        settle();
        return true;
    }

    // The bits the room holds for a member, as the helper sees them.
    uint32_t roomBits(uint32_t uid) const
    {
        OrvixSdk::UserInfo info;
        if (m_driver->room().memberInfo(kHelper, m_driver->member(kHelper), uid, &info) != 0)
            return 0xFFFFFFFFu;
        return info.state_bits;
    }

    VX::Test::OrvixDriver& driver() { return *m_driver; }

    // The "data" objects of the key-value records a member saw set under a key, oldest
    // first; what it saw is forgotten then.
    QList<QJsonObject> takeKeyRecords(uint32_t member, uint32_t key)
    {
        settle();
        QList<QJsonObject> records;
        for (const OrvixSdk::RoomEvent& event : m_driver->member(member)->received(OrvixSdk::RoomEventKind::KVOp)) {
            if (event.b == key && event.a == OrvixSdk::KV_OPERATION_SET)
                records << QJsonDocument::fromJson(QByteArray::fromStdString(event.bytes))
                               .object()
                               .value(QStringLiteral("data"))
                               .toObject();
        }
        m_driver->member(member)->clear();
        return records;
    }

    void leave()
    {
        if (m_entered) {
            VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
            m_entered = false;
        }
        settle();
        PUserManager::getInstance()->uninitialize();
        m_driver.reset();
        settle();
    }

private:
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;
    bool m_entered = false;
};

// Process-wide set-up of a model test: the room wrapper with our room library, and the
// registry and stage manager connected to it.
inline bool startModel()
{
    if (!VX::ZoneFrameWrapper::getInstance()->Init())
        return false;
    PUserManager::getInstance()->init();
    PStageManager::getInstance()->init();
    return true;
}

inline void stopModel()
{
    PUserManager::getInstance()->uninitialize();
    VX::ZoneFrameWrapper::getInstance()->Uninit();
    VX::ZoneFrameWrapper::destroyInstance();
}

} // namespace ModelTest
