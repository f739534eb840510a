/*
 * Holds the members of the current class, the local member and the praise counts. init connects
 * the room's signals once; a room event then looks up its member by uid and changes it, and the
 * member's sigDataChanged is passed on as the manager's own signal. Requests made by the client go
 * out through the stage manager, the room wrapper or the member itself. Praise has two sources:
 * requestPraise loads the counts and the total from the service, and room events raise single
 * counts. The list and the counts have no lock; just the handle of the local member is guarded for
 * other threads.
 */
#include "kevrin/model/user/pusermanager.h"

#include "base/logfront.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <limits>

using OrvixSdk::UserStateFlag;

namespace {

QString recordText(const OrvixSdk::UserInfo& info)
{
    return VX::logValueToString(info);
}

// The last handle may go on another thread (the video thread holds the local member for
// a moment): the object is then deleted on its own thread.
void releaseUser(PUser* user)
{
    if (user->thread() == QThread::currentThread())
        delete user;
    else
        user->deleteLater();
}

} // namespace

PUserManager::PUserManager()
{
    // Queued connections copy their arguments and need these types registered under the names used
    // in the signals.
    qRegisterMetaType<QSharedPointer<PUser>>("QSharedPointer<PUser>");
    qRegisterMetaType<PUser::ChangeTypes>("PUser::ChangeTypes");
    qRegisterMetaType<uint32_t>("uint32_t");
    // Puts the empty local member in place from the start, so getLocalUser has an object to return
    // even before init.
    resetData();
}

// The member gets no QObject parent: the shared handles own it, and a parent would delete it a
// second time.
QSharedPointer<PUser> PUserManager::makeUser(const UserInfo& info)
{
    return QSharedPointer<PUser>(new PUser(info), releaseUser);
}

void PUserManager::setLocalUser(const QSharedPointer<PUser>& user)
{
    // Declared outside the locked block so that it outlives the lock. If it is the last handle,
    // releaseUser may destroy the member, and that must not happen while the mutex is held.
    QSharedPointer<PUser> previous;
    {
        QMutexLocker lock(&m_localUserMutex);
        previous = m_localUser;
        m_localUser = user;
    }
    // The previous handle is dropped outside the lock.
}

// Returns a copy of the handle, which keeps the member alive for the caller even if setLocalUser
// replaces it a moment later. The lock covers the handle, not the fields of the member.
QSharedPointer<PUser> PUserManager::getLocalUser() const
{
    QMutexLocker lock(&m_localUserMutex);
    return m_localUser;
}

void PUserManager::init()
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO("", m_inited);
    // Nothing of an earlier class stays.
    resetData();
    // The data is reset on each call, but the signals are connected once. A second round of
    // connections would run every slot twice, and one praise would then count as two.
    if (m_inited)
        return;
    m_inited = true;
    VX::ZoneFrameWrapper* w = VX::ZoneFrameWrapper::getInstance();
    using W = VX::ZoneFrameWrapper;
    connect(w, &W::signal_on_local_user_add, this, &PUserManager::on_local_user_add);
    connect(w, &W::signal_on_remote_user_add, this, &PUserManager::on_remote_user_add);
    connect(w, &W::signal_on_del_user, this, &PUserManager::on_del_user);
    connect(w, &W::signal_on_open_remote_mic_notify, this, &PUserManager::on_open_remote_mic_notify);
    connect(w, &W::signal_on_close_remote_mic_notify, this, &PUserManager::on_close_remote_mic_notify);
    connect(w, &W::signal_on_user_mic_state_change, this, &PUserManager::on_user_mic_state_change);
    connect(w, &W::signal_on_user_stage_state_change, this, &PUserManager::on_user_stage_state_change);
    connect(w, &W::signal_on_user_chat_state_change, this, &PUserManager::on_user_chat_state_change);
    connect(w, &W::signal_on_user_kick_state_change, this, &PUserManager::on_user_kick_state_change);
    connect(w, &W::signal_on_user_auth_state_change, this, &PUserManager::on_user_auth_state_change);
    connect(w, &W::signal_on_user_head_state_change, this, &PUserManager::on_user_head_state_change);
    connect(w, &W::signal_on_user_pen_state_change, this, &PUserManager::on_user_pen_state_change);
    connect(w, &W::signal_on_user_group_state_changed, this, &PUserManager::on_user_group_state_changed);
    connect(w, &W::signal_on_user_afk_state_changed, this, &PUserManager::on_user_afk_state_changed);
    connect(w, &W::signal_on_user_dev_auth_state_changed, this, &PUserManager::on_user_dev_auth_state_changed);
    connect(w, &W::signal_on_user_handup, this, &PUserManager::on_user_handup);
    connect(w, &W::signal_on_user_praised, this, &PUserManager::on_user_praised);
}

void PUserManager::uninitialize()
{
    VXLOG_TRACE_FUNC();
    // Silences the manager's own signals, the forwarded sigDataChanged included, while the class
    // is taken down. Receivers connected directly to a member still hear setLeft.
    const bool wasBlocked = blockSignals(true);
    PStageManager::getInstance()->uninitialize();
    // The copy holds the members and keeps the loop valid even if a receiver of setLeft's signal
    // changes m_userList.
    const UserList users = m_userList;
    for (const QSharedPointer<PUser>& user : users)
        user->setLeft();
    resetData();
    // Restores the earlier setting instead of false, in case the caller had blocked the signals
    // already. m_inited stays set, so the next init resets the data without connecting again.
    blockSignals(wasBlocked);
}

void PUserManager::resetData()
{
    VXLOG_TRACE_FUNC();
    // An answer that arrives after the class ended must not reach the next one.
    qDeleteAll(findChildren<VX::CourseHttpHelper*>(QString(), Qt::FindDirectChildrenOnly));
    // An empty member takes the place of the old one, not a null handle, because the isLocal
    // queries use the result without a test.
    setLocalUser(QSharedPointer<PUser>(new PUser(), releaseUser));
    m_userList.clear();
    m_praiseMap.clear();
    m_praiseTotalCount = 0;
    // The helpers deleted above can no longer run the callback that clears this flag, so it is
    // cleared here; otherwise praiseUser would go on refusing.
    m_isPrasing = false;
}

// ---------------------------------------------------------------------------
// Members join and leave

void PUserManager::on_local_user_add(const UserInfo& user_info)
{
    VXLOG_INFO(QStringLiteral("user_info=%1").arg(recordText(user_info)));
    const int index = indexOfUser(user_info.uid);
    if (index >= 0) {
        // The local member is listed already (a second connect notice): refresh that
        // entry instead of listing the uid twice.
        QSharedPointer<PUser> user = m_userList.at(index);
        // Done before the update, so that receivers of the change signal already find this member
        // as the local one.
        setLocalUser(user);
        user->UpdateData(user_info, false);
        // UpdateData replaces the room record, which has no praise count, so the count is applied
        // separately from the map; a uid without an entry gets 0.
        user->setPraiseCount(m_praiseMap.value(user_info.uid, 0), false);
        // sigUserAdd is left out here, since the entry was announced when it was first listed.
        emit sigLocalUserAdded(user);
        if (user->isStudent())
            updateStudentCount();
        return;
    }

    QSharedPointer<PUser> user = makeUser(user_info);
    setLocalUser(user);
    // Connects signal to signal, once for each new member. The refresh path above must not repeat
    // it, or each change would be reported twice.
    connect(user.data(), &PUser::sigDataChanged, this, &PUserManager::sigDataChanged);
    user->setPraiseCount(m_praiseMap.value(user_info.uid, 0), false);
    m_userList.append(user);
    // Sent after the append, so a receiver that looks the uid up finds the member, with its praise
    // count already filled in.
    emit sigUserAdd(user);
    emit sigLocalUserAdded(user);
    if (user->isStudent())
        updateStudentCount();
}

void PUserManager::on_remote_user_add(const UserInfo& user_info)
{
    VXLOG_INFO(formatUserList(QStringLiteral("m_userList"), m_userList));
    VXLOG_INFO(QStringLiteral("user_info=%1").arg(recordText(user_info)));
    QSharedPointer<PUser> user = getUser(user_info.uid);
    if (user) {
        user->UpdateData(user_info, false);
    } else {
        user = makeUser(user_info);
        m_userList.append(user);
        connect(user.data(), &PUser::sigDataChanged, this, &PUserManager::sigDataChanged);
        emit sigUserAdd(user);
    }
    // A praise reply may arrive before the member does. The map keeps counts for uids that are not
    // listed, and a member who joins later picks up its count here.
    user->setPraiseCount(m_praiseMap.value(user_info.uid, 0), false);
    VXLOG_INFO(formatUserList(QStringLiteral("m_userList"), m_userList));
    // Also needed after a mere update, because a new record can change the identity or the group.
    updateStudentCount();
}

void PUserManager::on_del_user(const UserInfo& user_info)
{
    VXLOG_INFO(QStringLiteral("user_info=%1").arg(recordText(user_info)));
    // Taken off the list first, so receivers of the signals below no longer find the uid. The
    // handle keeps the member alive until the end of this method.
    QSharedPointer<PUser> user = takeListUser(user_info.uid, m_userList);
    bool visible = false;
    if (user) {
        // Has to be read before setLeft, which wipes the stage bit that the answer depends on.
        visible = user->isVisible();
        user->setLeft();
    } else {
        VXLOG_WARNING(QStringLiteral("user is not found:user_info=%1").arg(recordText(user_info)));
    }
    // Sent for an unknown uid too, then with visible as false.
    emit sigUserDel(user_info.uid, visible);
    updateStudentCount();
}

// ---------------------------------------------------------------------------
// Member state events from the room

void PUserManager::on_open_remote_mic_notify(uint uid)
{
    Q_UNUSED(uid)
}

void PUserManager::on_close_remote_mic_notify(uint uid)
{
    Q_UNUSED(uid)
}

// Each slot made here writes a bit that the room has reported. It goes through setUserStateLocal,
// which does not sync, so the report is not sent back to the room. The rules of setStates still
// apply: a report that a student left the stage also clears the microphone, big head, pen and auth
// bits locally.
#define VX_FLAG_SLOT(slotName, flagValue)                                                    \
    void PUserManager::slotName(uint uid, bool set)                                          \
    {                                                                                        \
        VXLOG_INFO("", uid, set);                                                           \
        setUserStateLocal(uid, flagValue, set);                                              \
    }

VX_FLAG_SLOT(on_user_mic_state_change, OrvixSdk::USER_STATE_MIC)
VX_FLAG_SLOT(on_user_stage_state_change, OrvixSdk::USER_STATE_STAGE)
VX_FLAG_SLOT(on_user_chat_state_change, OrvixSdk::USER_STATE_CHAT)
VX_FLAG_SLOT(on_user_kick_state_change, OrvixSdk::USER_STATE_KICK)
VX_FLAG_SLOT(on_user_auth_state_change, OrvixSdk::USER_STATE_AUTH)
VX_FLAG_SLOT(on_user_head_state_change, OrvixSdk::USER_STATE_BIG_HEAD)
VX_FLAG_SLOT(on_user_pen_state_change, OrvixSdk::USER_STATE_PEN)
VX_FLAG_SLOT(on_user_group_state_changed, OrvixSdk::USER_STATE_GROUP_STAGE)

#undef VX_FLAG_SLOT

void PUserManager::on_user_afk_state_changed(uint uid, uint state)
{
    VXLOG_INFO("", uid, state);
    QSharedPointer<PUser> user = getUser(uid);
    if (!user) {
        VXLOG_WARNING(QStringLiteral("user is not found:uid=%1,state=%2").arg(uid).arg(state));
        return;
    }
    user->setAFKState(state);
}

void PUserManager::on_user_dev_auth_state_changed(uint uid, uint state)
{
    VXLOG_INFO("", uid, state);
    QSharedPointer<PUser> user = getUser(uid);
    if (!user) {
        VXLOG_WARNING(QStringLiteral("user is not found:uid=%1,state=%2").arg(uid).arg(state));
        return;
    }
    user->setDevAuthState(state);
}

void PUserManager::on_user_handup(uint uid)
{
    VXLOG_INFO("", uid);
    QSharedPointer<PUser> user = getUser(uid);
    if (!user) {
        VXLOG_WARNING(QStringLiteral("user is not found:uid=%1").arg(uid));
        return;
    }
    user->doHandup();
}

// ---------------------------------------------------------------------------
// Queries

QSharedPointer<PUser> PUserManager::getUser(uint uid) const
{
    // An unknown uid gives a null handle, which callers have to test for.
    const int index = indexOfUser(uid, m_userList);
    return index >= 0 ? m_userList.at(index) : QSharedPointer<PUser>();
}

// Returns the first teacher in list order, or a null handle when none is listed.
QSharedPointer<PUser> PUserManager::getTeacher() const
{
    for (const QSharedPointer<PUser>& user : m_userList) {
        if (user->isTeacher())
            return user;
    }
    return QSharedPointer<PUser>();
}

bool PUserManager::isLocalTeacher() const
{
    return getLocalUser()->isTeacher();
}

bool PUserManager::isLocalAssistant() const
{
    return getLocalUser()->isAssistant();
}

bool PUserManager::isLocalStudent() const
{
    return getLocalUser()->isStudent();
}

bool PUserManager::isLocalObserver() const
{
    return getLocalUser()->isObserver();
}

bool PUserManager::isLocalAuthorized() const
{
    return getLocalUser()->isAuthorized();
}

bool PUserManager::isLocalPenEnabled() const
{
    return getLocalUser()->isPenEnabled();
}

// Tells whether a member matters to the local one. Without groups that is everyone with a uid
// other than 0. In a group class teachers and assistants concern everyone and are concerned with
// everyone, and a big head is seen by all groups; the rest need the same group_id. For a local
// student of group 2, a student of group 3 counts only while having the big head bit.
bool PUserManager::IsConcernedUser(const QSharedPointer<PUser>& user) const
{
    bool valid = false;
    uint uid = 0;
    if (user) {
        const OrvixSdk::UserInfo info = user->getInfo();
        uid = info.uid;
        const QSharedPointer<PUser> local = getLocalUser();
        if (info.uid == 0)
            valid = false;
        else if (!PCourseManager::getInstance()->isGroupCourse())
            valid = true;
        else if (user->isTeacher() || user->isAssistant())
            valid = true;
        else if (local->isTeacher() || local->isAssistant())
            valid = true;
        else if (user->isBigHead())
            valid = true;
        else
            valid = info.group_id == local->getInfo().group_id;
    }
    VXLOG_INFO("", uid, valid);
    return valid;
}

// A uid that is not in the list gives a null handle and therefore false.
bool PUserManager::IsConcernedUser(uint uid) const
{
    return IsConcernedUser(getUser(uid));
}

void PUserManager::updateStudentCount()
{
    int count = 0;
    if (isLocalObserver() && PCourseManager::getInstance()->isGroupCourse()) {
        m_relativeStudentCount = 0;
        return;
    }
    // Counts the students that concern the local member, so in a group class a student gets a
    // figure for the own group and a teacher one for the whole class.
    for (const QSharedPointer<PUser>& user : qAsConst(m_userList)) {
        if (user->isStudent() && IsConcernedUser(user))
            ++count;
    }
    VXLOG_INFO("", m_relativeStudentCount, count);
    if (count != m_relativeStudentCount) {
        m_relativeStudentCount = count;
        emit sigStudentCountChanged(count);
    }
}

// ---------------------------------------------------------------------------
// Praise

bool PUserManager::canPraise() const
{
    // Only a local teacher may praise, and only while the counts add up to less than the total:
    // with a total of 10, a sum of 9 allows one more and a sum of 10 does not. Until a praise
    // reply has been applied the total is 0 and the answer is no.
    if (!isLocalTeacher())
        return false;
    // Wider than the int counts, because several large ones could overflow an int when added.
    qint64 sum = 0;
    for (const int count : m_praiseMap)
        sum += count;
    VXLOG_INFO("", sum, m_praiseTotalCount);
    return sum < m_praiseTotalCount;
}

bool PUserManager::praiseUser(uint uid)
{
    // One praise at a time: the flag stays up until the service answers or the request fails, and
    // calls made meanwhile return false.
    if (m_isPrasing)
        return false;
    if (!canPraise())
        return false;
    m_isPrasing = true;
    auto* helper = new VX::CourseHttpHelper(this);
    // The local count is not raised here; on_user_praised does that when the room reports the
    // praise.
    VX::ZoneFrameWrapper::getInstance()->GivePraise(uid);
    // Serves both outcomes, since success and failure alike just end the wait. deleteLater is used
    // because the helper is still emitting its signal when this runs.
    auto done = [this, helper] {
        m_isPrasing = false;
        helper->deleteLater();
    };
    connect(helper, &VX::CourseHttpHelper::givePraiseReply, this, done);
    connect(helper, &VX::CourseHttpHelper::givePraiseNetError, this, done);
    const QString course_id = PCourseManager::getInstance()->getCurrentCourse()->getInfo().course_id;
    VXLOG_INFO("", course_id);
    VX::GivePraiseRequest request;
    request.userId = uid;
    request.courseId = course_id;
    helper->givePraiseRequest(request);
    // True means that the request was started, not that the service accepted it.
    return true;
}

void PUserManager::on_user_praised(uint uid)
{
    VXLOG_INFO("", uid, m_isPrasing);
    // Creates the entry with 0 if the uid is new, so a praise for a member who is not listed is
    // kept and counts in canPraise.
    int& count = m_praiseMap[uid];
    // Stops at the largest int, since going past it would be undefined behaviour. The unchanged
    // count then gives no signal from setPraiseCount.
    if (count < std::numeric_limits<int>::max())
        ++count;
    if (QSharedPointer<PUser> user = getUser(uid))
        user->setPraiseCount(count, true);
}

void PUserManager::requestPraise()
{
    VXLOG_TRACE_FUNC();
    // As a child of the manager the helper can be found and deleted by resetData, which drops a
    // late answer together with its callbacks.
    auto* helper = new VX::CourseHttpHelper(this);
    connect(helper, &VX::CourseHttpHelper::getPraiseReply, this,
            [this, helper](const QSharedPointer<VX::GetPraiseResponse>& reply) {
                // With a nonzero code the counts and the total stay as they were, just as after a
                // network error.
                if (reply->code == 0)
                    applyPraiseReply(*reply);
                else
                    VXLOG_WARNING("praise reply carries an error", reply->code, reply->msg);
                helper->deleteLater();
            });
    connect(helper, &VX::CourseHttpHelper::getPraiseNetError, this, [helper](int code, const QString& message) {
        VXLOG_WARNING(QStringLiteral("request praise info is error:code=%1,message=%2").arg(code).arg(message));
        helper->deleteLater();
    });
    const QString course_id = PCourseManager::getInstance()->getCurrentCourse()->getInfo().course_id;
    VXLOG_INFO("", course_id);
    VX::GetPraiseRequest request;
    request.courseId = course_id;
    helper->getPraiseRequest(request);
}

void PUserManager::applyPraiseReply(const VX::GetPraiseResponse& reply)
{
    QMap<uint, int> counts;
    for (const VX::GetPraiseResponse::PraiseData& entry : reply.praises) {
        // No member has uid 0: the entry was not a readable one.
        if (entry.uid == 0) {
            VXLOG_WARNING("praise entry without a member refused", entry.praise);
            continue;
        }
        // The service's count is unsigned and is capped to the int range: 3000000000 becomes
        // 2147483647. If a uid appears twice, the later entry wins.
        counts.insert(entry.uid, static_cast<int>(qMin<quint32>(entry.praise, std::numeric_limits<int>::max())));
    }

    // The map is replaced, not merged, so a member the reply does not name goes back to 0 in the
    // loop below.
    m_praiseMap = counts;
    // A negative total is taken as 0, which makes canPraise refuse.
    m_praiseTotalCount = qMax(0, reply.total);
    // Passed with false, so a loaded count is reported as PraiseCountChanged and not as a fresh
    // praise.
    for (const QSharedPointer<PUser>& user : qAsConst(m_userList))
        user->setPraiseCount(m_praiseMap.value(user->getInfo().uid, 0), false);
}

// ---------------------------------------------------------------------------
// State setters

void PUserManager::kickUser(uint uid)
{
    // Like the setters that follow, this hands the request to the stage manager and does not write
    // the member's bit here.
    PStageManager::getInstance()->setState(uid, OrvixSdk::USER_STATE_KICK, true);
}

void PUserManager::setUserAuthState(uint uid, bool set)
{
    PStageManager::getInstance()->setState(uid, OrvixSdk::USER_STATE_AUTH, set);
}

void PUserManager::setUserChatState(uint uid, bool set)
{
    PStageManager::getInstance()->setState(uid, OrvixSdk::USER_STATE_CHAT, set);
}

void PUserManager::setUserPenState(uint uid, bool set)
{
    PStageManager::getInstance()->setState(uid, OrvixSdk::USER_STATE_PEN, set);
}

void PUserManager::setUserState(uint uid, UserStateFlag flag, bool set)
{
    PStageManager::getInstance()->setState(uid, flag, set);
}

void PUserManager::setUserMicState(uint uid, bool set)
{
    VXLOG_INFO("", uid, set);
    // A uid of 0 bypasses the stage manager and goes to the room wrapper unchanged.
    if (uid == 0) {
        VX::ZoneFrameWrapper::getInstance()->SetUserMicState(0, set);
        return;
    }
    PStageManager::getInstance()->setState(uid, OrvixSdk::USER_STATE_MIC, set);
}

// Changes the client's own copy without telling the room, which is what the room's event slots
// need. An unknown uid is ignored.
void PUserManager::setUserStateLocal(uint uid, UserStateFlag flag, bool set)
{
    const uint flagValue = flag;
    VXLOG_INFO("", uid, flagValue, set);
    if (QSharedPointer<PUser> user = getUser(uid))
        user->setState(flag, set, false);
}

void PUserManager::setState(uint uid, bool set, UserStateFlag flag)
{
    const uint flagValue = flag;
    VXLOG_INFO("", uid, set, flagValue);
    QSharedPointer<PUser> user = getUser(uid);
    if (!user)
        return;
    // Clearing a flag works for each listed member, but setting one needs the member to be on
    // stage: giving the pen to someone off stage does nothing. Both cases sync to the room.
    if (!set)
        user->setState(flag, false, true);
    else if (user->isOnStage())
        user->setState(flag, true, true);
}

// ---------------------------------------------------------------------------
// List operations

int PUserManager::indexOfUser(uint uid, const UserList& list)
{
    // Null entries are skipped, and the first match wins. The add handlers look a uid up before
    // listing it, which keeps uids unique in m_userList.
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i) && list.at(i)->getInfo().uid == uid)
            return i;
    }
    return -1;
}

int PUserManager::indexOfUser(uint uid) const
{
    return indexOfUser(uid, m_userList);
}

// Removes the member from the list and hands its handle to the caller, or returns a null handle
// and leaves the list alone. The list is logged before (B) and after (A).
QSharedPointer<PUser> PUserManager::takeListUser(uint uid, UserList& list)
{
    VXLOG_INFO(formatUserList(QStringLiteral("objList B"), list));
    QSharedPointer<PUser> user;
    const int index = indexOfUser(uid, list);
    if (index >= 0)
        user = list.takeAt(index);
    VXLOG_INFO(formatUserList(QStringLiteral("objList A"), list));
    return user;
}

QSharedPointer<PUser> PUserManager::takeListUser(uint uid)
{
    return takeListUser(uid, m_userList);
}

QString PUserManager::formatUserList(const QString& label, const UserList& list)
{
    QStringList entries;
    for (const QSharedPointer<PUser>& user : list) {
        if (!user)
            continue;
        const OrvixSdk::UserInfo info = user->getInfo();
        // A member with uid 7, name Ann, state bits 3 and group 2 is written as
        // <7,Ann,00000011b,2>. An empty list leaves just the label and "=()".
        entries << QStringLiteral("<%1,%2,%3b,%4>")
                       .arg(info.uid)
                       .arg(QString::fromStdString(info.nick_name))
                       .arg(info.state_bits, 8, 2, QLatin1Char('0'))
                       .arg(info.group_id);
    }
    return QStringLiteral("%1=(%2)").arg(label, entries.join(QLatin1Char(',')));
}
