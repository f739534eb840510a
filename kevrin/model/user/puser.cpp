/*
 * Keeps one member's room record and the values beside it, decides whether the member is shown,
 * and reports changes through sigDataChanged with a mask of what changed. Flag changes run through
 * setStates, which filters and completes the flags, writes the bits, refreshes the stored
 * visibility, signals, and last tells the room if asked to. Visibility follows from the bits, the
 * current course, the local member and the stage manager's rotation state, so m_visible is a
 * stored copy that later results are compared with. A rotation change can therefore alter it
 * without a flag changing.
 */
#include "kevrin/model/user/puser.h"

#include "base/logfront.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QStringList>

using OrvixSdk::UserStateFlag;

namespace {

QString recordText(const OrvixSdk::UserInfo& info)
{
    return VX::logValueToString(info);
}

QString flagsText(const QList<UserStateFlag>& flags)
{
    return VX::listToString(flags);
}

PCourseInfo currentCourseInfo()
{
    return PCourseManager::getInstance()->getCurrentCourse()->getInfo();
}

} // namespace

PUser::PUser(const OrvixSdk::UserInfo& info, QObject* parent)
    : QObject(parent)
    , m_userInfo(info)
{
    // The first value is stored without a signal, since nothing can be connected to the new object
    // yet.
    m_visible = isVisible();
    connectStageManager();
}

// isVisible is not asked here, so the empty member starts as hidden.
PUser::PUser(QObject* parent) : QObject(parent)
{
    connectStageManager();
}

void PUser::connectStageManager()
{
    connect(PStageManager::getInstance(), &PStageManager::sigRotatingChanged, this, &PUser::onRotatingChanged);
}

QList<UserStateFlag> PUser::rotateLockFlags()
{
    return {OrvixSdk::USER_STATE_PEN, OrvixSdk::USER_STATE_BIG_HEAD, OrvixSdk::USER_STATE_AUTH};
}

QString PUser::stateBitsText(uint32_t bits)
{
    auto on = [bits](uint32_t flag) { return VX::logValueToString((bits & flag) != 0); };
    QStringList parts;
    // bin is padded to eight digits, one for each flag named above it: bits 66 give 01000010b.
    parts << QStringLiteral("mic=%1").arg(on(OrvixSdk::USER_STATE_MIC))
          << QStringLiteral("stage=%1").arg(on(OrvixSdk::USER_STATE_STAGE))
          << QStringLiteral("chat=%1").arg(on(OrvixSdk::USER_STATE_CHAT))
          << QStringLiteral("kick=%1").arg(on(OrvixSdk::USER_STATE_KICK))
          << QStringLiteral("auth=%1").arg(on(OrvixSdk::USER_STATE_AUTH))
          << QStringLiteral("pen=%1").arg(on(OrvixSdk::USER_STATE_PEN))
          << QStringLiteral("big_head=%1").arg(on(OrvixSdk::USER_STATE_BIG_HEAD))
          << QStringLiteral("group_stage=%1").arg(on(OrvixSdk::USER_STATE_GROUP_STAGE))
          << QStringLiteral("bin=%1b").arg(bits, 8, 2, QLatin1Char('0'));
    return parts.join(QLatin1Char(','));
}

QString PUser::toLogString() const
{
    QStringList parts;
    parts << QStringLiteral("m_visible=%1").arg(VX::logValueToString(m_visible))
          << QStringLiteral("m_praiseCount=%1").arg(m_praiseCount)
          << QStringLiteral("state_bit_str=%1").arg(stateBitsText(m_userInfo.state_bits))
          << QStringLiteral("m_afkState=%1").arg(m_afkState)
          << QStringLiteral("m_devAuthStateBits=%1").arg(m_devAuthStateBits)
          << QStringLiteral("m_userInfo=%1").arg(recordText(m_userInfo));
    return parts.join(QLatin1Char(','));
}

// In a group class just the stage, big head and group stage flags count; in other classes every
// flag answers true.
bool PUser::isVisibleType(UserStateFlag flag, bool isGroup)
{
    bool valid = false;
    if (flag == OrvixSdk::USER_STATE_STAGE) {
        VXLOG_INFO("break on this line");
        valid = true;
    } else if (!isGroup) {
        VXLOG_INFO("break on this line");
        valid = true;
    } else {
        VXLOG_INFO("break on this line");
        valid = flag == OrvixSdk::USER_STATE_BIG_HEAD || flag == OrvixSdk::USER_STATE_GROUP_STAGE;
    }
    const uint flagValue = flag;
    VXLOG_INFO("", flagValue, valid);
    return valid;
}

// In a group class the big head alone locks, so a member with just the pen bit is not locked
// there. Elsewhere one of the three flags is enough.
bool PUser::isRotateLocked() const
{
    VXLOG_INFO(QStringLiteral("m_userInfo=%1").arg(recordText(m_userInfo)));
    if (PCourseManager::getInstance()->isGroupCourse())
        return isBigHead();
    for (const UserStateFlag flag : rotateLockFlags()) {
        if (hasBit(flag))
            return true;
    }
    return false;
}

// The order of the tests is the rule. A teacher shows even off stage; being off stage hides
// everyone else; an assistant or a locked member on stage shows in each kind of course. The
// members left show in a class without groups, and in a group class only if it is realtime and the
// local member is no observer.
bool PUser::isVisible() const
{
    bool visible = false;
    if (isTeacher()) {
        VXLOG_INFO("break on this line");
        visible = true;
    } else if (!isOnStage()) {
        VXLOG_INFO("break on this line");
        visible = false;
    } else if (isAssistant()) {
        VXLOG_INFO("break on this line");
        visible = true;
    } else if (isRotateLocked()) {
        VXLOG_INFO("break on this line");
        visible = true;
    } else {
        const PCourseInfo course = currentCourseInfo();
        PUserManager* users = PUserManager::getInstance();
        if (!course.isGroupCourse()) {
            VXLOG_INFO("break on this line");
            visible = true;
        } else if (!course.isRealtimeCourse) {
            VXLOG_INFO("break on this line");
            visible = false;
        } else if (users->isLocalObserver()) {
            VXLOG_INFO("break on this line");
            visible = false;
        } else if (PStageManager::getInstance()->isRotatingStage()) {
            VXLOG_INFO("break on this line");
            // During a rotation the local teacher or assistant goes by the member's group stage
            // bit, while the others go by whether the member concerns them.
            if (users->isLocalTeacher() || users->isLocalAssistant())
                visible = isGroupStage();
            else
                visible = users->IsConcernedUser(m_userInfo.uid);
        } else {
            VXLOG_INFO("break on this line");
            // Teachers, assistants and big heads were settled above, so for a listed member this
            // comes down to an equal group_id: a local student of group 2 sees group 2, not group
            // 3.
            visible = users->isLocalStudent() && users->IsConcernedUser(m_userInfo.uid);
        }
    }
    VXLOG_INFO(QStringLiteral("visible=%1,*this=%2").arg(VX::logValueToString(visible), toLogString()));
    return visible;
}

// Has to run after the bits are written. It sends no signal itself, so the caller must report
// VisibleChanged when this returns true.
bool PUser::updateVisible()
{
    const bool visible = isVisible();
    if (visible == m_visible)
        return false;
    m_visible = visible;
    VXLOG_INFO("", m_visible);
    return true;
}

void PUser::setStates(const QList<UserStateFlag>& flags, bool set, bool sync)
{
    QList<UserStateFlag> tempFlags;
    // A value is a single bit when value & (value - 1) is 0: 4 & 3 gives 0 and passes, 3 & 2 gives
    // 2 and is refused. The rest of the list goes on without the refused entry.
    for (const UserStateFlag flag : flags) {
        // One known bit per entry; anything else would reach the room as a bad mask.
        if (flag == 0 || flag > OrvixSdk::USER_STATE_GROUP_STAGE || (uint32_t(flag) & (uint32_t(flag) - 1)) != 0) {
            const uint value = flag;
            VXLOG_WARNING("state flag refused", value);
            continue;
        }
        tempFlags.append(flag);
    }
    if (set) {
        // With openAllMicState, coming on stage opens the microphone too; the contains test keeps
        // it from being listed twice.
        if (tempFlags.contains(OrvixSdk::USER_STATE_STAGE) && !tempFlags.contains(OrvixSdk::USER_STATE_MIC)
            && currentCourseInfo().openAllMicState)
            tempFlags.append(OrvixSdk::USER_STATE_MIC);
    } else if (tempFlags.contains(OrvixSdk::USER_STATE_STAGE) && !isTeacher()) {
        // Leaving the stage takes the microphone, the big head, the pen and the canvas along.
        for (const UserStateFlag companion : {OrvixSdk::USER_STATE_MIC, OrvixSdk::USER_STATE_BIG_HEAD,
                                              OrvixSdk::USER_STATE_PEN, OrvixSdk::USER_STATE_AUTH}) {
            if (!tempFlags.contains(companion))
                tempFlags.append(companion);
        }
    }

    uint32_t updateFlags = 0;
    bool changed = false;
    bool kickListed = false;
    QList<UserStateFlag> updateFlagList;
    // updateFlags and updateFlagList collect what really changed. A repeated entry finds its bit
    // already written and drops out; kick skips that test, so kickListed does the same job for it.
    for (const UserStateFlag flag : qAsConst(tempFlags)) {
        const bool isSet = hasBit(flag);
        if (flag == OrvixSdk::USER_STATE_KICK) {
            // Kick is always passed on, even when the bit already holds.
            if (set)
                m_userInfo.state_bits |= flag;
            else
                m_userInfo.state_bits &= ~uint32_t(flag);
            if (!kickListed) {
                kickListed = true;
                updateFlags |= flag;
                changed = true;
                updateFlagList.append(flag);
            }
            continue;
        }
        if (set == isSet)
            continue;
        if (set)
            m_userInfo.state_bits |= flag;
        else
            m_userInfo.state_bits &= ~uint32_t(flag);
        updateFlags |= flag;
        changed = true;
        updateFlagList.append(flag);
    }

    // Worked out once, after the last bit, so listeners get one signal for the finished state and
    // not one for each flag.
    const bool visibleChanged = updateVisible();
    if (changed) {
        ChangeTypes types;
        for (const UserStateFlag flag : qAsConst(updateFlagList)) {
            switch (flag) {
            case OrvixSdk::USER_STATE_MIC:
            case OrvixSdk::USER_STATE_STAGE:
            case OrvixSdk::USER_STATE_KICK:
            case OrvixSdk::USER_STATE_AUTH:
            case OrvixSdk::USER_STATE_BIG_HEAD:
            case OrvixSdk::USER_STATE_PEN:
            case OrvixSdk::USER_STATE_GROUP_STAGE:
                // The cast relies on ChangeType values 1 to 128 being equal to the room's flag
                // bits; the two enums have to change together.
                types |= ChangeType(uint(flag));
                break;
            default:
                break;
            }
        }
        if (visibleChanged)
            types |= VisibleChanged;
        emit sigDataChanged(m_userInfo.uid, types, QVariant::fromValue(uint32_t(m_userInfo.state_bits)));
    }

    VXLOG_INFO(QStringLiteral("flags=%1,set=%2,sync=%3,tempFlags=%4,updateFlags=%5,*this=%6,changed=%7,"
                              "visibleChanged=%8,updateFlagList=%9")
                   .arg(flagsText(flags), VX::logValueToString(set), VX::logValueToString(sync), flagsText(tempFlags),
                        QString::number(updateFlags), toLogString(), VX::logValueToString(changed),
                        VX::logValueToString(visibleChanged), flagsText(updateFlagList)));

    // The room gets the changed flags, added companions included, and not the list the caller
    // passed. If nothing changed, it is not called.
    if (sync && !updateFlagList.isEmpty())
        VX::ZoneFrameWrapper::getInstance()->SetUserCtlValue(m_userInfo.uid, updateFlagList, set);
}

void PUser::setState(UserStateFlag flag, bool set, bool sync)
{
    setStates(QList<UserStateFlag>{flag}, set, sync);
}

// Turning rotation off in a group class clears the group stage bit alone, so the member keeps the
// stage bit. Elsewhere the stage bit goes, and setStates takes its companions along unless the
// member is a teacher.
bool PUser::setRotated(bool enable, bool sync)
{
    const PCourseInfo course = currentCourseInfo();
    QList<UserStateFlag> flags;
    if (course.isGroupCourse()) {
        flags << OrvixSdk::USER_STATE_GROUP_STAGE;
        if (enable)
            flags << OrvixSdk::USER_STATE_STAGE;
    } else {
        flags << OrvixSdk::USER_STATE_STAGE;
    }
    if (enable && course.openAllMicState)
        flags << OrvixSdk::USER_STATE_MIC;

    const QString flagList = flagsText(flags);
    VXLOG_INFO(QStringLiteral("flags=%1,enable=%2,sync=%3")
                   .arg(flagList, VX::logValueToString(enable), VX::logValueToString(sync)));

    // This path sends the flags unfiltered, even those that already hold, and changes nothing
    // locally.
    if (enable && sync && !course.isGroupCourse()) {
        // The room reports the change back; the member follows it then.
        VX::ZoneFrameWrapper::getInstance()->SetUserCtlValue(m_userInfo.uid, flags, true);
    } else {
        setStates(flags, enable, sync);
    }
    return true;
}

void PUser::onRotatingChanged(bool open)
{
    // isVisible asks the stage manager for the rotation state itself, so the argument is not
    // needed.
    Q_UNUSED(open)
    const bool visibleChanged = updateVisible();
    VXLOG_INFO(QStringLiteral("m_userInfo=%1,visibleChanged=%2,m_visible=%3")
                   .arg(recordText(m_userInfo), VX::logValueToString(visibleChanged), VX::logValueToString(m_visible)));
    if (visibleChanged)
        emit sigDataChanged(m_userInfo.uid, VisibleChanged, QVariant::fromValue(uint32_t(m_userInfo.state_bits)));
}

void PUser::UpdateData(const OrvixSdk::UserInfo& info, bool force)
{
    VXLOG_INFO(QStringLiteral("userInfo=%1,force=%2").arg(recordText(info), VX::logValueToString(force)));
    // A record with another uid is dropped unless force is set, which lets this object become a
    // different member.
    if (info.uid != m_userInfo.uid && !force)
        return;
    m_userInfo = info;
    m_visible = true;
    // AllDataChanged is 2047, the sum of the values 1 to 1024, so it leaves out the praise types
    // and Handup. The praise count is not part of the record and needs its own call.
    emit sigDataChanged(m_userInfo.uid, AllDataChanged, QVariant(QString()));
}

void PUser::setAFKState(uint32_t state)
{
    VXLOG_INFO("", m_afkState, state);
    // Just 1 counts as set: a 2 is stored as 0, so going from 0 to 2 gives no signal.
    const uint32_t value = state == 1 ? 1 : 0;
    if (value == m_afkState)
        return;
    m_afkState = value;
    emit sigDataChanged(m_userInfo.uid, AFKChanged, QVariant(QString()));
}

void PUser::setDevAuthState(uint32_t bits)
{
    const uint32_t state = bits;
    VXLOG_INFO("", m_devAuthStateBits, state);
    // The whole mask is compared, so a change in bits that neither getter reads is signalled as
    // well.
    if (bits == m_devAuthStateBits)
        return;
    m_devAuthStateBits = bits;
    emit sigDataChanged(m_userInfo.uid, DevAuthChanged, QVariant(QString()));
}

void PUser::setPraiseCount(int count, bool praised)
{
    VXLOG_INFO(QStringLiteral("m_praiseCount=%1,count=%2,m_userInfo=%3")
                       .arg(m_praiseCount)
                       .arg(count)
                       .arg(recordText(m_userInfo)));
    if (count == m_praiseCount)
        return;
    m_praiseCount = count;
    // praised tells a praise given just now from a count that is merely brought up to date, so
    // that listeners can treat them differently.
    emit sigDataChanged(m_userInfo.uid, praised ? Praised : PraiseCountChanged, QVariant(QString()));
}

void PUser::doHandup()
{
    // Nothing is stored, so a second call signals again.
    VXLOG_INFO(QStringLiteral("m_userInfo.uid=%1").arg(m_userInfo.uid));
    emit sigDataChanged(m_userInfo.uid, Handup, QVariant(QString()));
}

void PUser::setLeft()
{
    // Written directly because isVisible would still answer true for a teacher.
    m_visible = false;
    // Kick replaces all other bits, so the stage and microphone getters turn false at once.
    // setStates is bypassed and the room is not told.
    m_userInfo.state_bits = OrvixSdk::USER_STATE_KICK;
    emit sigDataChanged(m_userInfo.uid, VisibleChanged, QVariant(false));
}
