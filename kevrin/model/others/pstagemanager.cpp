/*
 * Keeps the students in class and the subset booked on stage, checks for a free seat before a
 * state change, and swaps students on a timer. Signals of the user manager, connected in init,
 * feed these lists as users come, go and change. In a rotation doFirstRotate sets the starting
 * point, a timer leads through onTimeout to doRotate, and that picks who goes on and who comes
 * off. The scans and the ordered rotation share m_nextUserStartIndex, so removing a student has to
 * correct it. A turn finishes in a delayed callback, which m_turnGeneration cancels when the
 * rotation has ended meanwhile.
 */
#include "kevrin/model/others/pstagemanager.h"

#include "base/logfront.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/scopedcounter.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

using OrvixSdk::UserStateFlag;

namespace {

// onUserDataChanged acts on a change in either mask in the same way; the two are told apart only
// in its log line.
constexpr int kChangeLockTypes = PUser::MicChanged | PUser::AuthChanged | PUser::BigHeadChanged | PUser::PenChanged;
constexpr int kChangeStageTypes = PUser::StageChanged | PUser::GroupStageChanged;

QString listText(const QString& label, const PStageManager::UserList& list)
{
    return PUserManager::formatUserList(label, list);
}

PStageManager::UserList usersOf(const QList<PStageManager::IndexedUser>& entries)
{
    PStageManager::UserList users;
    for (const PStageManager::IndexedUser& entry : entries)
        users << entry.user;
    return users;
}

// Two shuffles within the same millisecond get the same seed and so the same sequence of draws.
quint32 clockSeed()
{
    // Tick count in 100-nanosecond units since 1970; its low 32 bits.
    return quint32(quint64(QDateTime::currentMSecsSinceEpoch()) * 10000u);
}

} // namespace

PStageManager::PStageManager()
    : m_seedSource(clockSeed)
{
    // Queued connections look up argument types by registered name, so the list type carried by
    // sigUsersAdd is registered before anything can connect to it.
    qRegisterMetaType<QList<QSharedPointer<PUser>>>("QList<QSharedPointer<PUser> >");
    // Both timers are members and also children. They are destroyed before the QObject base class
    // and detach themselves from it then, so they are not deleted a second time.
    m_timer.setParent(this);
    m_delayTimer.setParent(this);
    m_timer.setObjectName(QStringLiteral("m_timer"));
    m_delayTimer.setObjectName(QStringLiteral("m_delayTimer"));
    m_delayTimer.setSingleShot(true);
    // The repeating timer and the single-shot delay share one slot: a delayed first turn thus runs
    // like any other and starts the regular interval afterwards.
    connect(&m_timer, &QTimer::timeout, this, &PStageManager::onTimeout);
    connect(&m_delayTimer, &QTimer::timeout, this, &PStageManager::onTimeout);
    // This asks the course manager for the current course, so that manager has to be usable when
    // this object is built.
    resetData();
}

void PStageManager::setRandomSeedSource(std::function<quint32()> source)
{
    // Calling an empty std::function throws, so an empty source puts the clock seed back instead
    // of being stored.
    m_seedSource = source ? std::move(source) : std::function<quint32()>(clockSeed);
}

void PStageManager::init()
{
    VXLOG_INFO("", m_initialized);
    m_initialized = true;
    resetData();
    PUserManager* users = PUserManager::getInstance();
    // Unique connections let init run again for a new class without a slot being called twice for
    // one signal.
    connect(users, &PUserManager::sigUserAdd, this, &PStageManager::onUserAdd, Qt::UniqueConnection);
    connect(users, &PUserManager::sigUserDel, this, &PStageManager::onUserLeave, Qt::UniqueConnection);
    connect(users, &PUserManager::sigDataChanged, this, &PStageManager::onUserDataChanged, Qt::UniqueConnection);
    connect(PCourseManager::getInstance(), &PCourseManager::sigCurrentCourseChanged, this,
            &PStageManager::onCurrentCourseChanged, Qt::UniqueConnection);
}

// Clears the data only; the connections made by init stay in place.
void PStageManager::uninitialize()
{
    resetData();
}

void PStageManager::resetData()
{
    m_nextUserStartIndex = 0;
    m_adjuestCount = 0;
    m_currentGroupId = 0;
    m_isRotating = false;
    m_firstRotate = true;
    VXLOG_INFO("do m_timer.stop");
    m_timer.stop();
    // Nothing of a finished class may still fire.
    m_delayTimer.stop();
    // Stopping the timers does not reach a callback already queued by doUpdateRotated; the raised
    // number makes it return without touching the stage.
    ++m_turnGeneration;
    m_loopType = 0;
    if (isGroup())
        m_loopObjectType = LoopSingle;
    m_loopTimeType = 15;
    m_userList.clear();
    m_waitUserList.clear();
    m_rotatedUserList.clear();
    m_allAddUserList.clear();
    m_waitGroupIdList.clear();
}

bool PStageManager::isGroup() const
{
    return PCourseManager::getInstance()->getCurrentCourse()->getInfo().isGroupCourse();
}

bool PStageManager::isLocalTeacher() const
{
    return PUserManager::getInstance()->isLocalTeacher();
}

// ---------------------------------------------------------------------------
// Seat checks

PStageManager::StateInfo PStageManager::getAddStageInfo(uint32_t uid, UserStateFlag flag)
{
    // Only decides and changes nothing. The answer is an error, a wish for the group stage flag,
    // or in user a student who has to leave first; setState carries it out. Errors: 1 unknown
    // user, 2 the local user is neither teacher nor assistant, 3 stage full, 4 group lock limit
    // reached, 5 the locked students fill the seats.
    StateInfo info;
    PUserManager* users = PUserManager::getInstance();
    if (!users->isLocalTeacher() && !users->isLocalAssistant()) {
        info.error = 2;
        return info;
    }
    const QSharedPointer<PUser> user = users->getUser(uid);
    if (!user) {
        info.error = 1;
        return info;
    }

    QList<IndexedUser> rotated;
    QList<IndexedUser> locked;
    QList<IndexedUser> unrotated;
    classifyUsers(rotated, locked, unrotated);
    VXLOG_INFO(QStringLiteral("rotatedList=%1,lockedList=%2,unrotatedList=%3")
                   .arg(rotated.size())
                   .arg(locked.size())
                   .arg(unrotated.size()));

    const bool isBigHead = PUser::isBigHeadType(flag);
    // Seats are not counted in a group course. Only the big head types are limited, by the number
    // of locked students: with 6 locked another one passes, with 7 the answer is error 4. For the
    // other flags, a student of the group now on turn gets the group stage flag too.
    if (isGroup()) {
        if (isBigHead) {
            if (locked.size() < kGroupLockLimit)
                info.needGroupStage = true;
            else
                info.error = 4;
        } else if (m_isRotating && user->getInfo().group_id == getCurrentGroupId()) {
            info.needGroupStage = true;
        }
        return info;
    }

    const int limitNum = PCourseManager::getInstance()->getCurrentCourse()->getInfo().studentStageCount();
    const uint flagValue = flag;
    VXLOG_INFO("", flagValue, isBigHead, limitNum);
    // Only a teacher who gives a big head may push somebody off; an assistant in the same position
    // gets an error.
    const bool teacherMakesRoom = users->isLocalTeacher() && !m_rotatedUserList.isEmpty() && isBigHead;
    // A visible student already has a seat, so the flag needs no further room.
    if (user->isVisible())
        return info;
    if (locked.size() >= limitNum) {
        // New bookings are appended, so the first entry is the student booked longest.
        if (teacherMakesRoom)
            info.user = m_rotatedUserList.first();
        else
            info.error = 5;
    } else if (!m_isRotating) {
        // Without a rotation the booked list counts against the seats, locked or not.
        if (m_rotatedUserList.size() < limitNum)
            return info;
        if (teacherMakesRoom)
            info.user = m_rotatedUserList.first();
        else
            info.error = 3;
    } else {
        // With 6 seats, 2 locked and 3 rotated, 2 + 3 + 1 is 6 and the student fits. With 4
        // rotated the sum is 7, and the first booked student who is visible and not locked is
        // named to leave.
        if (locked.size() + rotated.size() + 1 <= limitNum)
            return info;
        for (const QSharedPointer<PUser>& candidate : qAsConst(m_rotatedUserList)) {
            if (candidate->isVisible() && !candidate->isRotateLocked()) {
                info.user = candidate;
                break;
            }
        }
    }
    return info;
}

// Widens the flag to the set that has to change together, then sends it in one call. Clearing
// never goes through the seat check; setting does so only for a student and a flag that makes him
// visible. An unknown uid is logged and gives 0, as success does.
int PStageManager::setState(uint32_t uid, UserStateFlag flag, bool set)
{
    const QSharedPointer<PUser> user = PUserManager::getInstance()->getUser(uid);
    const bool group = isGroup();
    if (!user) {
        VXLOG_WARNING("user is not found", uid);
        return 0;
    }

    int result = 0;
    QList<UserStateFlag> flags{flag};
    if (!set) {
        // Either flag may be what holds a student on stage, so leaving it clears both.
        if (flag == OrvixSdk::USER_STATE_STAGE) {
            flags << OrvixSdk::USER_STATE_GROUP_STAGE;
        } else if (m_loopObjectType == LoopGroup && flag == OrvixSdk::USER_STATE_BIG_HEAD) {
            const uint32_t current_id = getCurrentGroupId();
            const uint32_t group_id = user->getInfo().group_id;
            VXLOG_INFO("", current_id, group_id);
            // A student of the group on turn keeps his place when the big head goes; one of
            // another group leaves with it. While no rotation runs the current id is 0, so each
            // student with a group id counts as being of another group.
            if (group_id != current_id)
                flags << OrvixSdk::USER_STATE_GROUP_STAGE;
        }
    } else if (flag == OrvixSdk::USER_STATE_KICK || flag == OrvixSdk::USER_STATE_CHAT) {
        // Never limited by the seats.
    } else if (!PUser::isVisibleType(flag, group) || !user->isStudent()) {
        // Cannot change who is shown on the stage.
    } else {
        const StateInfo info = getAddStageInfo(uid, flag);
        VXLOG_INFO(QStringLiteral("info.needGroupStage=%1,info.error=%2")
                       .arg(VX::logValueToString(info.needGroupStage))
                       .arg(info.error));
        if (info.error == 0) {
            // The displaced student goes first, so that the seat is free before the new one takes
            // it.
            if (info.user)
                info.user->setRotated(false, true);
            flags << OrvixSdk::USER_STATE_STAGE;
            if (info.needGroupStage)
                flags << OrvixSdk::USER_STATE_GROUP_STAGE;
        } else {
            // A refusal sends nothing at all, not even the flag asked for; the caller gets the
            // error and listeners get the signal.
            flags.clear();
            result = info.error;
            emit sigRotateErrorHappend(info.error);
        }
    }

    if (!flags.isEmpty()) {
        VXLOG_INFO(QStringLiteral("set=%1,flags=%2,uid=%3")
                       .arg(VX::logValueToString(set), VX::listToString(flags))
                       .arg(uid));
        user->setStates(flags, set, true);
    }
    return result;
}

bool PStageManager::setUserStage(uint32_t uid, bool set)
{
    const int error = setState(uid, OrvixSdk::USER_STATE_STAGE, set);
    const uint32_t id = uid;
    VXLOG_INFO("", set, error, id);
    return error == 0;
}

bool PStageManager::setUserHeadState(uint32_t uid, bool set)
{
    const int error = setState(uid, OrvixSdk::USER_STATE_BIG_HEAD, set);
    const uint32_t id = uid;
    VXLOG_INFO("", set, error, id);
    return error == 0;
}

void PStageManager::setUserAuthorizeState(uint32_t uid, bool set)
{
    const uint32_t id = uid;
    const QSharedPointer<PUser> user = PUserManager::getInstance()->getUser(uid);
    if (!user) {
        VXLOG_WARNING("user is not found", set, id);
        return;
    }
    // Granting needs a student on stage, while withdrawing is passed on in any case, so a right
    // can still be taken from someone who has left the stage.
    if (set && !user->isOnStage()) {
        VXLOG_INFO("user is not on stage,ignore this operator");
        return;
    }
    VX::ZoneFrameWrapper::getInstance()->SetUserAuthorized(uid, set);
}

void PStageManager::setUserRotated(QSharedPointer<PUser> user, bool rotated)
{
    if (!user)
        return;
    // A group course shows its students through the group stage flag, other courses through the
    // plain one.
    const QList<UserStateFlag> flags{isGroup() ? OrvixSdk::USER_STATE_GROUP_STAGE : OrvixSdk::USER_STATE_STAGE};
    user->setStates(flags, rotated, rotated);
}

// ---------------------------------------------------------------------------
// Bookkeeping

void PStageManager::doAddList(const UserList& pUsers)
{
    // Books users as being on stage without changing their state. Two lists are kept:
    // m_rotatedUserList holds students and counts against the seats, m_allAddUserList holds
    // everyone announced through sigUsersAdd, teachers and assistants included. Null entries and
    // students already booked are skipped, so repeated calls do no harm.
    VX::ScopedCounter counter(m_adjuestCount);
    VXLOG_INFO(listText(QStringLiteral("m_userList"), m_userList));
    VXLOG_INFO(listText(QStringLiteral("m_rotatedUserList"), m_rotatedUserList));
    const bool isGroupReplay = PCourseManager::getInstance()->isGroupReplay();
    UserList addUsers;
    for (const QSharedPointer<PUser>& obj : pUsers) {
        if (!obj || m_rotatedUserList.contains(obj))
            continue;
        if (obj->isObserver()) {
            VXLOG_WARNING(QStringLiteral("user is observer:*obj.data()=%1").arg(obj->toLogString()));
            continue;
        }
        if (obj->isStudent()) {
            // In a group replay only locked students are booked.
            if (isGroupReplay && !obj->isRotateLocked())
                continue;
            m_rotatedUserList.append(obj);
        }
        // A user still in this list is not announced again, which is why onUserDataChanged takes
        // him out when he goes off stage.
        if (!m_allAddUserList.contains(obj)) {
            addUsers.append(obj);
            m_allAddUserList.append(obj);
        }
    }
    if (addUsers.size() != pUsers.size())
        VXLOG_WARNING("user list not equal");
    VXLOG_INFO(listText(QStringLiteral("m_rotatedUserList"), m_rotatedUserList));
    VXLOG_INFO(listText(QStringLiteral("m_allAddUserList"), m_allAddUserList));
    // Sent even when nobody new was found, so receivers have to accept an empty list.
    emit sigUsersAdd(addUsers);
}

void PStageManager::doAddOne(QSharedPointer<PUser> user)
{
    VXLOG_INFO("call doAddList");
    doAddList(UserList{user});
}

void PStageManager::doDelList(const UserList& pUsers)
{
    for (const QSharedPointer<PUser>& obj : pUsers) {
        if (!obj)
            continue;
        // Frees the seat only. The user stays in m_allAddUserList until onUserDataChanged or
        // onUserLeave removes him there.
        m_rotatedUserList.removeAll(obj);
        if (obj->isVisible())
            VXLOG_WARNING(QStringLiteral("=========rotate error %1").arg(obj->getInfo().uid));
    }
}

void PStageManager::doDelOne(QSharedPointer<PUser> user)
{
    doDelList(UserList{user});
}

// Sorts the students into three lists by appending, so callers pass empty ones. The walk starts at
// m_nextUserStartIndex and wraps: with 5 students and start 3 the order is 3, 4, 0, 1, 2. Each
// entry keeps its place in m_userList, from which doRotate derives the next start. A locked
// student who is not visible counts as unrotated.
void PStageManager::classifyUsers(QList<IndexedUser>& rotated, QList<IndexedUser>& locked,
                                  QList<IndexedUser>& unrotated)
{
    const int size = m_userList.size();
    for (int i = 0; i < size; ++i) {
        const int index = (m_nextUserStartIndex + i) % size;
        const QSharedPointer<PUser>& user = m_userList.at(index);
        if (!user->isStudent())
            continue;
        IndexedUser entry{index, user};
        if (!user->isVisible())
            unrotated << entry;
        else if (user->isRotateLocked())
            locked << entry;
        else
            rotated << entry;
    }
}

int PStageManager::getLimitNum() const
{
    if (isGroup())
        return kGroupSeatLimit;
    return PCourseManager::getInstance()->getCurrentCourse()->getInfo().studentStageCount();
}

// Seats left by the booked list, locked students included. With 6 seats and 4 booked it is 2; with
// more booked than seats it is 0, not negative.
int PStageManager::getRotateVacancyNum() const
{
    const int curCount = m_rotatedUserList.size();
    const int limitNum = getLimitNum();
    VXLOG_INFO("", curCount, limitNum);
    return std::max(0, limitNum - curCount);
}

// Walks in the same wrapped order as classifyUsers. The modulo is not reached for an empty list,
// because the loop does not run.
PStageManager::UserList PStageManager::circularScan(bool wantVisible, bool lockedOnly) const
{
    UserList users;
    const int size = m_userList.size();
    for (int i = 0; i < size; ++i) {
        const QSharedPointer<PUser>& user = m_userList.at((m_nextUserStartIndex + i) % size);
        if (user->isVisible() != wantVisible)
            continue;
        if (lockedOnly && !user->isRotateLocked())
            continue;
        users << user;
    }
    return users;
}

PStageManager::UserList PStageManager::getLockedUserList() const
{
    return circularScan(true, true);
}

bool PStageManager::isLockedWithinGroupLimit() const
{
    // Exactly 7 locked still counts as within the limit, although getAddStageInfo then admits no
    // further one.
    return getLockedUserList().size() <= kGroupLockLimit;
}

bool PStageManager::isSameGroup(const QSharedPointer<PUser>& first, const QSharedPointer<PUser>& second)
{
    const auto anyGroup = [](const QSharedPointer<PUser>& user) {
        return !user || user->isTeacher() || user->isAssistant();
    };
    if (anyGroup(first) || anyGroup(second))
        return true;
    return first->getInfo().group_id == second->getInfo().group_id;
}

PStageManager::UserList PStageManager::getUnrotatedUserList() const
{
    return circularScan(false, false);
}

void PStageManager::onUserAdd(QSharedPointer<PUser> pUser)
{
    if (!pUser)
        return;
    const uint32_t uid = pUser->getInfo().uid;
    const int existing = PUserManager::indexOfUser(uid, m_userList);
    if (existing >= 0) {
        VXLOG_INFO("uid is existed", uid);
        // The stored object is refreshed rather than replaced, because the other lists hold the
        // same pointer and are searched by pointer.
        m_userList.at(existing)->UpdateData(pUser->getInfo(), false);
        return;
    }
    // Teachers and visible assistants are announced but stay out of m_userList, so the rotation
    // never picks them.
    if (pUser->isTeacher() || (pUser->isAssistant() && pUser->isVisible())) {
        doAddOne(pUser);
        return;
    }
    if (!pUser->isStudent()) {
        VXLOG_INFO("uid is not student,ignore", uid);
        return;
    }
    // Appending leaves the earlier places unchanged, so the start index stays valid.
    m_userList.append(pUser);
    bool needAdd = false;
    if (pUser->isVisible()) {
        doAddOne(pUser);
    } else if (isLocalTeacher() && m_isRotating) {
        // A newcomer during a rotation goes on stage at once if his group is on turn or, in the
        // other modes, if a seat is free. Otherwise he waits for a turn.
        if (m_loopObjectType == LoopGroup)
            needAdd = pUser->getInfo().group_id == getCurrentGroupId();
        else
            needAdd = getRotateVacancyNum() > 0;
        if (needAdd)
            setUserRotated(pUser, true);
    }
    VXLOG_INFO("", needAdd);
}

void PStageManager::onUserLeave(uint uid, bool visible)
{
    const int index = PUserManager::indexOfUser(uid, m_userList);
    if (index >= 0) {
        m_userList.removeAt(index);
        if (m_userList.isEmpty()) {
            m_nextUserStartIndex = 0;
        } else if (m_nextUserStartIndex != 0) {
            // Keeps the start on the same student. If place 1 leaves while the start is 3, the
            // start becomes 2. If the student at the start leaves, his successor moves into that
            // place; when he was the last, the modulo wraps to 0.
            if (m_nextUserStartIndex > index)
                m_nextUserStartIndex -= 1;
            else if (m_nextUserStartIndex == index)
                m_nextUserStartIndex %= m_userList.size();
        }
    }
    PUserManager::takeListUser(uid, m_userList);
    PUserManager::takeListUser(uid, m_waitUserList);
    PUserManager::takeListUser(uid, m_allAddUserList);
    if (const QSharedPointer<PUser> rotated = PUserManager::takeListUser(uid, m_rotatedUserList))
        rotated->setLeft();

    // A freed seat is filled at once instead of at the next timeout, and the timer is restarted so
    // that the new student gets a full interval. Group rotation swaps whole groups and does not
    // fill single seats.
    if (visible && isLocalTeacher() && m_isRotating && !isGroup() && getRotateVacancyNum() > 0) {
        m_timer.stop();
        doRotate(1);
        startTimer();
    }
}

void PStageManager::onUserDataChanged(uint32_t uid, PUser::ChangeTypes types, QVariant value)
{
    Q_UNUSED(value)
    VX::ScopedCounter counter(m_adjuestCount);
    QSharedPointer<PUser> user = PUserManager::getInstance()->getUser(uid);
    const int index = PUserManager::indexOfUser(uid, m_rotatedUserList);
    // The user manager may no longer know the user; the booked entry then still allows the seat to
    // be freed.
    if (!user && index >= 0)
        user = m_rotatedUserList.at(index);
    if (!user) {
        VXLOG_INFO("user is null", uid);
        return;
    }

    bool needAdd = false;
    bool needDel = false;
    const int bits = int(types);
    const bool isLockedType = (bits & kChangeLockTypes) != 0;
    const bool isRotatedType = (bits & kChangeStageTypes) != 0;
    const bool visible = user->isVisible();
    if (types.testFlag(PUser::VisibleChanged)) {
        needAdd = visible;
        needDel = !visible;
    }
    // An assistant enters no list in onUserAdd while invisible, so any later change that finds him
    // visible books him.
    if (user->isAssistant() && visible)
        needAdd = true;
    // Above 1 the change is the echo of one of this manager's own operations.
    if (m_adjuestCount <= 1 && (isLockedType || isRotatedType)) {
        if (visible)
            needAdd = true;
        else
            needDel = true;
    }
    VXLOG_INFO("", m_isRotating, uid, index, needDel, needAdd, isRotatedType, isLockedType, m_adjuestCount, bits);

    if (needDel) {
        if (index >= 0)
            doDelList(UserList{user});
        VXLOG_INFO(listText(QStringLiteral("m_allAddUserList"), m_allAddUserList));
        m_allAddUserList.removeAll(user);
        VXLOG_INFO(listText(QStringLiteral("m_allAddUserList"), m_allAddUserList));
    }
    // Teachers and assistants are never in m_rotatedUserList and so pass this test again and
    // again; doAddList filters them by m_allAddUserList.
    if (needAdd && !m_rotatedUserList.contains(user)) {
        VXLOG_INFO("call doAddOne");
        doAddOne(user);
    }
}

void PStageManager::onCurrentCourseChanged(QSharedPointer<PCourse> pObj)
{
    const bool isNull = pObj.isNull();
    const bool isGroupCourse = pObj && pObj->getInfo().isGroupCourse();
    VXLOG_INFO("", isNull, isGroupCourse);
}

// ---------------------------------------------------------------------------
// The rotating stage

void PStageManager::setIsRotatingStage(bool on, bool sync)
{
    VXLOG_INFO("", on, m_isRotating);
    // Repeating the current value must not restart a running rotation.
    if (on == m_isRotating)
        return;
    m_isRotating = on;
    emit sigRotatingChanged(on);
    // Other clients follow the flag and the signal but neither run timers nor move students.
    if (!isLocalTeacher())
        return;
    if (sync)
        VX::ZoneFrameWrapper::getInstance()->setRotatingStage(on);
    if (on) {
        doFirstRotate();
        return;
    }
    m_timer.stop();
    // A turn still waiting to put students on stage belongs to the rotation just ended.
    m_delayTimer.stop();
    ++m_turnGeneration;
    if (isGroup()) {
        // The loop runs over a copy, because a state change can lead back to slots that edit
        // m_userList. In other courses the students shown stay on stage when the rotation ends.
        const UserList users = m_userList;
        for (const QSharedPointer<PUser>& user : users) {
            if (!user->isRotateLocked())
                user->setRotated(false, true);
        }
    }
}

void PStageManager::setLoopType(int type)
{
    VXLOG_INFO("", m_loopType, type);
    // Type 0 goes through the class in list order; type 1 draws at random.
    if (type != 0 && type != 1) {
        VXLOG_WARNING("loop type refused", type);
        return;
    }
    if (type == m_loopType)
        return;
    m_loopType = type;
    // A new order restarts a running rotation; a stopped one stays stopped.
    if (m_isRotating)
        doFirstRotate();
}

void PStageManager::setLoopObjectType(int type)
{
    VXLOG_INFO("", m_loopObjectType, type);
    if (type != LoopSingle && type != LoopBatch && type != LoopGroup) {
        VXLOG_WARNING("loop object type refused", type);
        return;
    }
    if (type == m_loopObjectType)
        return;
    m_loopObjectType = type;
    if (m_isRotating)
        doFirstRotate();
}

void PStageManager::setLoopTimeType(int type)
{
    VXLOG_INFO("", m_loopTimeType, type);
    // The value is the length of a turn in seconds, and startTimer multiplies it by 1000: 15 gives
    // 15000 ms.
    if (type != 10 && type != 15 && type != 30 && type != 60) {
        VXLOG_WARNING("loop time type refused", type);
        return;
    }
    if (type == m_loopTimeType)
        return;
    m_loopTimeType = type;
    if (m_isRotating)
        doFirstRotate();
}

void PStageManager::startTimer()
{
    if (!isLocalTeacher())
        return;
    VXLOG_INFO("do m_timer.stop");
    m_timer.stop();
    m_timer.setInterval(m_loopTimeType * 1000);
    m_timer.start();
}

void PStageManager::onTimeout()
{
    VXLOG_INFO("", m_isRotating);
    // Stopped first so that the next interval counts from the end of this turn. If the rotation
    // has ended, the timer stays off.
    m_timer.stop();
    if (m_isRotating && isLocalTeacher()) {
        VXLOG_INFO("call doRotate");
        doRotate();
        startTimer();
    }
}

// Starts the rotation from the beginning, also after a change of order, mode or interval. The
// start index returns to the first student and the waiting lists are emptied, so nothing of the
// previous order carries over.
void PStageManager::doFirstRotate()
{
    if (!isLocalTeacher())
        return;
    m_adjuestCount = 0;
    VX::ScopedCounter counter(m_adjuestCount);

    m_nextUserStartIndex = 0;
    m_waitGroupIdList.clear();
    m_waitUserList.clear();
    m_currentGroupId = 0;
    m_timer.stop();

    // Clears the stage for the first group, sparing students who are locked and on stage. With 7
    // locked the stage is left alone, and doGroupRotate skips its first turn for the same reason.
    if (m_loopObjectType == LoopGroup && getLockedUserList().size() < kGroupLockLimit) {
        const UserList users = m_userList;
        for (const QSharedPointer<PUser>& user : users) {
            if (!(user->isRotateLocked() && user->isOnStage()))
                user->setRotated(false, true);
        }
    }

    m_firstRotate = true;
    m_delayTimer.stop();
    if (m_loopObjectType == LoopGroup) {
        m_delayTimer.start(m_groupStartDelayMs);
        return;
    }

    const int needCount = getRotateVacancyNum();
    const int unrotatedCount = getUnrotatedUserList().size();
    // The first turn only fills free seats: with 6 seats, 2 booked and 10 waiting, 4 go on. A
    // count of 0 means a full stage or nobody waiting; then a whole interval passes before the
    // first swap, so those already on stage get their time.
    const int count = std::min(needCount, unrotatedCount);
    VXLOG_INFO("", needCount, unrotatedCount, count);
    if (count == 0) {
        m_delayTimer.start(m_loopTimeType * 1000);
        return;
    }
    doRotate(count);
    startTimer();
}

void PStageManager::doRotate()
{
    if (!isLocalTeacher())
        return;
    switch (m_loopObjectType) {
    case LoopGroup:
        doGroupRotate();
        break;
    case LoopSingle:
        VXLOG_INFO("call doRotate");
        doRotate(1);
        break;
    case LoopBatch: {
        const int limitNum = getLimitNum();
        VXLOG_INFO("call doRotate", limitNum);
        // Asks for the whole stage; doRotate(int) reduces that to the seats not held by locked
        // students.
        doRotate(limitNum);
        break;
    }
    default:
        break;
    }
}

// Plans one turn: up to num students go on, and as many unlocked ones come off as the seats
// require. Locked students are never moved. The plan is built completely before doUpdateRotated
// changes any state, because the three lists depend on who is visible now.
void PStageManager::doRotate(int num)
{
    VX::ScopedCounter counter(m_adjuestCount);
    const int limitNum = getLimitNum();
    VXLOG_INFO("", m_nextUserStartIndex, limitNum, m_adjuestCount, num);

    QList<IndexedUser> rotated;
    QList<IndexedUser> locked;
    QList<IndexedUser> unrotated;
    classifyUsers(rotated, locked, unrotated);
    VXLOG_INFO(listText(QStringLiteral("rotated"), usersOf(rotated)));
    VXLOG_INFO(listText(QStringLiteral("locked"), usersOf(locked)));
    VXLOG_INFO(listText(QStringLiteral("unrotated"), usersOf(unrotated)));
    UserList addList;
    UserList delList;

    const int lockedCount = locked.size();
    if (lockedCount >= limitNum)
        return;
    // With nobody waiting a swap would only take students off and put the same ones back.
    if (unrotated.isEmpty()) {
        VXLOG_INFO("users is no full,ignore this time rotate");
        return;
    }
    const int addNum = std::min(num, limitNum - lockedCount);
    VXLOG_INFO("", addNum);
    if (addNum <= 0)
        return;

    if (m_loopType == 1) {
        VXLOG_INFO(listText(QStringLiteral("pre m_waitUserList"), m_waitUserList));
        bool refilled = false;
        while (addList.size() < addNum) {
            // The pool lasts over several turns, so everyone in it is drawn before anyone comes
            // round again. It is refilled at most once in a turn; otherwise the loop might not end
            // when too few students are waiting.
            if (m_waitUserList.isEmpty() && !refilled) {
                m_waitUserList = usersOf(unrotated);
                shuffle(m_waitUserList);
                refilled = true;
            }
            if (m_waitUserList.isEmpty())
                break;
            const QSharedPointer<PUser> next = m_waitUserList.takeFirst();
            // The pool can be older than this turn, so a student may have come on stage by another
            // way since it was filled.
            if (next->isVisible())
                continue;
            // After a refill the pool again holds students picked a moment ago, as they are not
            // visible yet.
            if (!addList.contains(next))
                addList << next;
        }
        shuffle(rotated);
        // Too few are waiting for all places asked for, so random students from the stage take
        // part in the turn and are put on again.
        while (addList.size() < addNum && !rotated.isEmpty())
            addList << rotated.takeFirst().user;
        if (lockedCount + rotated.size() + addList.size() > limitNum) {
            UserList remaining = usersOf(rotated);
            // Those who leave are taken in booking order, longest first, not in the shuffled
            // order. With 6 seats, 1 locked, 5 rotated and 1 to add, the sum is 7 and one has to
            // go.
            sortRotatedUserList(remaining);
            while (lockedCount + remaining.size() + addList.size() > limitNum && !remaining.isEmpty())
                delList << remaining.takeFirst();
        }
    } else {
        for (const IndexedUser& entry : qAsConst(unrotated)) {
            if (addList.size() >= addNum)
                break;
            addList << entry.user;
            // The next turn begins behind the last student picked. The value may equal the list
            // size here; the modulo below brings it back to 0.
            m_nextUserStartIndex = entry.index + 1;
        }
        // Example of a full swap: 8 students, 6 seats, 0 to 5 on stage, none locked, start 6.
        // Waiting are 6 and 7, then 0 to 3 fill up, and the next start is 4. Students 4 and 5
        // remain, 2 + 6 exceeds 6, and both come off.
        while (addList.size() < addNum && !rotated.isEmpty()) {
            const IndexedUser entry = rotated.takeFirst();
            addList << entry.user;
            m_nextUserStartIndex = entry.index + 1;
        }
        if (!m_userList.isEmpty())
            m_nextUserStartIndex %= m_userList.size();
        while (lockedCount + rotated.size() + addList.size() > limitNum && !rotated.isEmpty())
            delList << rotated.takeFirst().user;
    }

    VXLOG_INFO(listText(QStringLiteral("addList"), addList));
    VXLOG_INFO(listText(QStringLiteral("delList"), delList));
    doUpdateRotated(addList, delList);
}

void PStageManager::doGroupRotate()
{
    VX::ScopedCounter counter(m_adjuestCount);
    const int locked = getLockedUserList().size();
    if (m_firstRotate) {
        m_firstRotate = false;
        // Only the first turn is skipped for this reason; the flag is already cleared, so the next
        // timeout goes ahead.
        if (locked >= kGroupLockLimit) {
            VXLOG_INFO(QStringLiteral("has locked count %1 >= %2,ignore doGroupRotate").arg(locked).arg(kGroupLockLimit));
            return;
        }
    }
    if (m_waitGroupIdList.isEmpty())
        resetGroupIdList();
    if (m_waitGroupIdList.isEmpty()) {
        VXLOG_INFO("m_waitGroupIdList is empty");
        return;
    }

    UserList groupUsers;
    bool refilled = false;
    // A queued group may have lost all its members since the queue was filled, so ids are taken
    // until one has students. The single refill keeps the loop finite.
    while (!m_waitGroupIdList.isEmpty()) {
        m_currentGroupId = m_waitGroupIdList.takeFirst();
        groupUsers = getGroupUserList(getCurrentGroupId());
        if (!groupUsers.isEmpty())
            break;
        if (m_waitGroupIdList.isEmpty() && !refilled) {
            resetGroupIdList();
            refilled = true;
        }
    }

    // Group members go on directly, without the delayed step of doUpdateRotated. Locked students
    // of other groups keep their place.
    const UserList onStage = getRotatedUserList();
    for (const QSharedPointer<PUser>& user : onStage) {
        if (user->getInfo().group_id != m_currentGroupId && !user->isRotateLocked())
            user->setRotated(false, true);
    }
    for (const QSharedPointer<PUser>& user : qAsConst(groupUsers))
        user->setRotated(true, true);
    doAddList(groupUsers);
}

void PStageManager::doUpdateRotated(UserList addList, UserList delList)
{
    for (const QSharedPointer<PUser>& user : qAsConst(delList))
        user->setRotated(false, true);
    bool anyVisible = false;
    for (const QSharedPointer<PUser>& user : qAsConst(addList)) {
        if (user->isVisible())
            anyVisible = true;
        // Students about to go on are taken off too. One who was on stage already thus goes
        // through both changes, and the delay below keeps them apart.
        user->setRotated(false, true);
    }

    const quint64 generation = m_turnGeneration;
    // With nobody of the list on stage the delay is 0 and the callback runs on the next pass of
    // the event loop. The generation and the list are captured by value, and the callback is
    // dropped if this object is destroyed first.
    QTimer::singleShot(anyVisible ? m_rotateAddDelayMs : 0, this, [this, generation, addList] {
        if (generation != m_turnGeneration) {
            VXLOG_INFO("rotation turn cancelled");
            return;
        }
        UserList present;
        for (const QSharedPointer<PUser>& user : addList) {
            // A student who left meanwhile is not put back.
            if (m_userList.contains(user))
                present << user;
        }
        for (const QSharedPointer<PUser>& user : qAsConst(present))
            user->setRotated(true, true);
        VXLOG_INFO("call doAddList");
        doAddList(present);
    });
}

// Puts users into booking order: with A, B, C booked, the input C, A becomes A, C. Users who are
// not booked are dropped.
void PStageManager::sortRotatedUserList(UserList& users) const
{
    UserList sorted;
    for (const QSharedPointer<PUser>& user : m_rotatedUserList) {
        if (users.isEmpty())
            break;
        const int n = users.removeAll(user);
        for (int i = 0; i < n; ++i)
            sorted << user;
    }
    users = sorted;
}

void PStageManager::resetGroupIdList()
{
    m_waitGroupIdList = getGroupIdList();
    VXLOG_INFO(QStringLiteral("m_waitGroupIdList=%1").arg(VX::listToString(m_waitGroupIdList)));
    // Without the shuffle the groups take turns in the order in which their first members appear
    // in m_userList.
    if (m_loopType == 1)
        shuffle(m_waitGroupIdList);
}

QList<unsigned int> PStageManager::getGroupIdList() const
{
    QList<unsigned int> ids;
    for (const QSharedPointer<PUser>& user : m_userList) {
        const OrvixSdk::UserInfo info = user->getInfo();
        // Id 0 means no group and gets no turn. Group ids 3, 1, 3, 0, 2 in the user list give 3,
        // 1, 2.
        if (info.group_id == 0) {
            VXLOG_WARNING(QStringLiteral("user group idd = 0:%1").arg(VX::logValueToString(info)));
            continue;
        }
        if (!ids.contains(info.group_id))
            ids << info.group_id;
    }
    return ids;
}

PStageManager::UserList PStageManager::getGroupUserList(uint32_t id) const
{
    UserList users;
    for (const QSharedPointer<PUser>& user : m_userList) {
        if (user->getInfo().group_id == id)
            users << user;
    }
    return users;
}

// Gives 0 outside a running rotation of a group course. Only doGroupRotate sets m_currentGroupId,
// so a client that does not run the turns has to derive the group from the booked students.
uint32_t PStageManager::getCurrentGroupId() const
{
    if (!isGroup() || !m_isRotating)
        return 0;
    if (m_currentGroupId != 0)
        return m_currentGroupId;
    for (const QSharedPointer<PUser>& user : m_rotatedUserList) {
        // A locked student may belong to another group, so an unlocked one is the better witness;
        // the locked ones are asked only if there is no other.
        if (!user->isRotateLocked())
            return user->getInfo().group_id;
    }
    for (const QSharedPointer<PUser>& user : m_rotatedUserList) {
        if (user->getInfo().group_id != 0)
            return user->getInfo().group_id;
    }
    return 0;
}

int PStageManager::getGroupOutLockedNum() const
{
    int num = 0;
    const uint32_t current = getCurrentGroupId();
    for (const QSharedPointer<PUser>& user : m_rotatedUserList) {
        if (!user->isVisible()) {
            VXLOG_INFO("user is no isRotated");
            continue;
        }
        // Counts locked students who hold a place on stage in addition to the group on turn.
        if (user->isRotateLocked() && user->getInfo().group_id != current)
            ++num;
    }
    VXLOG_INFO("", num);
    return num;
}
