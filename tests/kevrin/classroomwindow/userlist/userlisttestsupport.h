/*
 * Puts a local user and driven members into one class room and reads the outcome back, either from
 * the room's own records or from the rows of a list model. Entering comes first, because it
 * creates the driver that joining and state changes dereference; leaving, which destruction also
 * runs, takes it down again. State changes go through a driven assistant that joins on first use.
 * Calls that change the room let pending work settle before they report success.
 */
#pragma once

// Shared by the user-list tests: a class in the in-process room entered with a group, the
// members the test drives, and looks at the member list.

#include "../../camera/cameratestsupport.h"

#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"
#include "kevrin/settings/userconfig.h"

#include <QImage>
#include <QList>

#include <memory>

namespace UserListTest {

// One class: the local client entered through the room wrapper, and driven members. Uid 1 is
// kept for a driven assistant that changes states.
class Room {
public:
    static constexpr uint32_t kRoomId = 4343;
    static constexpr uint32_t kHelper = 1;

    ~Room() { leave(); }

    bool enter(uint32_t localUid, uint32_t identity, uint32_t group = 0, const char* groupName = "")
    {
        m_driver = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_driver->setIdentity(localUid, identity);
        m_driver->setStageSeatCount(10);
        OrvixSdk::RoomParam param;
        param.uid = localUid;
        param.room_id = kRoomId;
        param.course_id = "course-ul";
        param.nick_name = "local";
        param.group_id = static_cast<int>(group);
        param.group_name = groupName;
        if (VX::ZoneFrameWrapper::getInstance()->EnterRoom(param) != 0)
            return false;
        // Set before the wait, so leave() still calls LeaveRoom when the local user does not turn
        // up within 10 seconds.
        m_entered = true;
        if (!QTest::qWaitFor([localUid] { return PUserManager::getInstance()->getUser(localUid) != nullptr; }, 10000))
            return false;
        ModelTest::settle();
        return true;
    }

    bool join(uint32_t uid, uint32_t identity, const QString& nick, uint32_t group = 0,
              const QString& groupName = QString(), uint32_t bits = 0)
    {
        if (m_driver->join(uid, identity, nick, group, groupName) != 0)
            return false;
        if (!QTest::qWaitFor([uid] { return PUserManager::getInstance()->getUser(uid) != nullptr; }, 10000))
            return false;
        // Setting a state brings in the helper, so a non-zero value can add uid 1 to the room as
        // one more assistant.
        if (bits)
            return roomSets(uid, bits, true);
        ModelTest::settle();
        return true;
    }

    bool ensureHelper()
    {
        if (!m_driver->member(kHelper)) {
            if (m_driver->join(kHelper, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("helper")) != 0)
                return false;
            ModelTest::settle();
        }
        return true;
    }

    bool roomSets(uint32_t uid, uint32_t bits, bool set)
    {
        if (!ensureHelper())
            return false;
        const int op = set ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE;
        if (m_driver->userControl(kHelper, op, uid, bits) != 0)
            return false;
        ModelTest::settle();
        return true;
    }

    // The bits the room holds for a member, as the helper reads them.
    uint32_t roomBits(uint32_t uid)
    {
        if (!ensureHelper())
            return 0xFFFFFFFFu;
        OrvixSdk::UserInfo info;
        // Asks the room, not the list model, so a test can tell a state the room never took from a
        // row that has not caught up. A failed read returns all bits set, and a check that a bit
        // is clear then fails.
        if (m_driver->room().memberInfo(kHelper, m_driver->member(kHelper), uid, &info) != 0)
            return 0xFFFFFFFFu;
        return info.state_bits;
    }

    VX::Test::OrvixDriver& driver() { return *m_driver; }

    void leave()
    {
        if (m_entered) {
            VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
            m_entered = false;
        }
        // This and the steps below run even if entering failed. The driver goes last, so work
        // still pending after LeaveRoom finishes while the driver exists.
        ModelTest::settle();
        PUserManager::getInstance()->uninitialize();
        m_driver.reset();
        ModelTest::settle();
    }

private:
    std::unique_ptr<VX::Test::OrvixDriver> m_driver;
    bool m_entered = false;
};

inline QList<uint> rowUids(const VX::UserListItemModel& model)
{
    QList<uint> uids;
    for (int row = 0; row < model.rowCount(); ++row) {
        OrvixSdk::UserInfo info;
        // A row without a record is skipped, so a position in the result equals the row number
        // only while every row before it has one.
        if (VX::UserListItemModel::recordOf(model.index(row, 0), &info))
            uids << info.uid;
    }
    return uids;
}

inline int rowOf(const VX::UserListItemModel& model, uint uid)
{
    // Gives -1 when no row holds the uid.
    return rowUids(model).indexOf(uid);
}

inline bool near(QRgb pixel, const QColor& expected, int tolerance = 8)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// How many pixels of the rectangle have exactly that colour.
inline int countColour(const QImage& image, const QRect& rect, const QColor& colour)
{
    int count = 0;
    // Clipping keeps pixel() inside the image; a rectangle wholly outside it counts 0. QRect's
    // bottom and right are inclusive, hence <= in the loops.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Two steps of slack per channel: for #BDBDBD, which is 189, values from 187 to 191
            // count.
            if (near(image.pixel(x, y), colour, 2))
                ++count;
        }
    }
    return count;
}

} // namespace UserListTest
