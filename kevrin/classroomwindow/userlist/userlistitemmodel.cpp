/*
 * Keeps two lists of room members: the full one, changed by add, leave and state events, and the
 * rows shown, which UpdateRows derives from it under the search text and the group filter. An
 * event slot edits the full list and then calls UpdateRows, so hidden members stay current and
 * reappear with the right state. A click goes the other way: OnItemClicked asks a manager for the
 * opposite of the member's present bit and leaves the stored bit alone until a state slot brings
 * the change. A new assistant goes to the front of the full list, a new student to the end.
 */
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace VX {

namespace {

// The order must match the Column enum, since a label is found by its section number: IDS_MIC at
// position 4 heads ColumnMic. The number of keys is also the column count, so a new column needs
// an entry in both places.
const char* const kHeaderKeys[] = {"IDS_GROUPNAME", "IDS_STUDENT_NAME", "IDS_ON_OFF_STAGE", "IDS_AUTHORIZE", "IDS_MIC",
                                   "IDS_TEXT_CHAT", "IDS_STAGE_SPEAK", "IDS_MOVE_OUT"};

bool isAssistant(const OrvixSdk::UserInfo& user)
{
    return user.identity == OrvixSdk::IDENTITY_ASSISTANT;
}

bool isStudent(const OrvixSdk::UserInfo& user)
{
    return user.identity == OrvixSdk::IDENTITY_STUDENT;
}

} // namespace

UserListItemModel::UserListItemModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Registered under the short name that the slot signatures use, so that Qt can copy the record
    // through a queued connection.
    qRegisterMetaType<OrvixSdk::UserInfo>("UserInfo");
    Locale* locale = Locale::GetInstance();
    for (const char* key : kHeaderKeys)
        m_headerLabels << locale->GetStringFromID(QString::fromLatin1(key));
}

int UserListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int UserListItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_headerLabels.size();
}

QVariant UserListItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The whole record is returned whatever the column, so a reader has to take the column
        // from the index.
        return QVariant::fromValue(m_rows.at(index.row()));
    case Qt::FontRole: {
        QFont font;
        font.setPixelSize(12);
        return font;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return QColor(QStringLiteral("#FFFFFF"));
    case Qt::ForegroundRole:
        return QColor(QStringLiteral("#333333"));
    default:
        return QVariant();
    }
}

QVariant UserListItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        if (section < 0 || section >= m_headerLabels.size())
            return QVariant();
        // These two headers are aligned only vertically, so four spaces indent their text; the
        // others are centred.
        if (section == ColumnGroup || section == ColumnName)
            return QStringLiteral("    ") + m_headerLabels.at(section);
        return m_headerLabels.at(section);
    case Qt::TextAlignmentRole:
        return (section == ColumnGroup || section == ColumnName) ? int(Qt::AlignVCenter)
                                                                 : int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        return QBrush(QColor(QStringLiteral("#2E3D4B")));
    // This role and the next describe the whole list, so the section is not looked at.
    case TeacherSideRole:
        return m_teacherSide;
    case GroupFilteredRole:
        return m_groupFiltered;
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}

bool UserListItemModel::recordOf(const QModelIndex& index, UserInfo* out)
{
    // An invalid index yields an empty QVariant, which cannot convert, so out stays untouched when
    // the result is false.
    const QVariant value = index.data(Qt::DisplayRole);
    if (!value.canConvert<OrvixSdk::UserInfo>())
        return false;
    *out = value.value<OrvixSdk::UserInfo>();
    return true;
}

// Decides by column whether a click may act. Mic and authorize pass for anyone on stage, and off
// stage only for a student when the local member is the teacher, so an assistant off stage fails
// for both. Stage speak skips the on-stage shortcut and needs the student and the teacher in each
// case.
bool UserListItemModel::IsItemClickable(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return false;
    const UserInfo& user = m_rows.at(index.row());
    const int column = index.column();
    switch (column) {
    case ColumnStage:
        return true;
    case ColumnAuthorize:
    case ColumnMic:
    case ColumnStageSpeak: {
        VXLOG_INFO(QStringLiteral("stage speak:user_state.identity=%1").arg(user.identity));
        if (column != ColumnStageSpeak && (user.state_bits & OrvixSdk::USER_STATE_STAGE))
            return true;
        return isStudent(user) && PUserManager::getInstance()->isLocalTeacher();
    }
    case ColumnMoveOut:
        return isStudent(user);
    default:
        return false;
    }
}

void UserListItemModel::OnItemClicked(const QModelIndex& index)
{
    if (index.isValid() && index.row() >= 0 && index.row() < m_rows.size()) {
        // A copy, because a call below that led back into UpdateRows would replace m_rows and
        // leave a reference dangling.
        const UserInfo user = m_rows.at(index.row());
        const uint bits = user.state_bits;
        switch (index.column()) {
        case ColumnStage:
            // The toggles send the negated bit: with USER_STATE_STAGE set the request is false,
            // otherwise true.
            PStageManager::getInstance()->setUserStage(user.uid, !(bits & OrvixSdk::USER_STATE_STAGE));
            break;
        case ColumnAuthorize:
            PUserManager::getInstance()->setUserAuthState(user.uid, !(bits & OrvixSdk::USER_STATE_AUTH));
            break;
        case ColumnMic:
            PUserManager::getInstance()->setUserMicState(user.uid, !(bits & OrvixSdk::USER_STATE_MIC));
            break;
        case ColumnChat:
            PUserManager::getInstance()->setUserChatState(user.uid, !(bits & OrvixSdk::USER_STATE_CHAT));
            break;
        case ColumnStageSpeak:
            stageSpeak(user);
            break;
        case ColumnMoveOut:
            PUserManager::getInstance()->kickUser(user.uid);
            break;
        default:
            break;
        }
    }
    UpdateRows();
}

// A member whose big-head bit is already set needs no request: the existing tile, if there is one,
// is raised and the method ends. Otherwise the stage manager is asked first, and the tile falls
// only when it returns true. The bit itself is written by OnUserBigHeadStateChange.
void UserListItemModel::stageSpeak(const UserInfo& user)
{
    const bool isBigHead = user.state_bits & OrvixSdk::USER_STATE_BIG_HEAD;
    VXLOG_INFO(QStringLiteral("stage speak:user_state.uid=%1,isBigHead=%2")
                   .arg(user.uid)
                   .arg(isBigHead ? QStringLiteral("true") : QStringLiteral("false")));
    if (isBigHead) {
        if (PeerView* tile = PeerViewManager::getInstance()->findPeerView(user.uid))
            tile->raiseToCameraView();
        return;
    }
    const bool ret = PStageManager::getInstance()->setUserHeadState(user.uid, true);
    VXLOG_INFO(QStringLiteral("stage speak:user_state.uid=%1,ret=%2")
                   .arg(user.uid)
                   .arg(ret ? QStringLiteral("true") : QStringLiteral("false")));
    if (ret)
        PeerViewManager::getInstance()->makePeerViewFall(user.uid);
}

void UserListItemModel::OnUserAdd(UserInfo user_info)
{
    // Teachers and other roles are dropped here, which lets the caller pass on everyone in the
    // room.
    if (!isStudent(user_info) && !isAssistant(user_info))
        return;
    bool replaced = false;
    // A uid already listed is overwritten in its place, so a repeated add event gives no second
    // row and does not move the member.
    for (UserInfo& member : m_members) {
        if (member.uid == user_info.uid) {
            member = user_info;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        if (isAssistant(user_info))
            m_members.prepend(user_info);
        else
            m_members.append(user_info);
    }
    UpdateRows();
}

void UserListItemModel::OnUserLeave(UserInfo user_info)
{
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members.at(i).uid == user_info.uid) {
            // The loop must stop here, as the removal shifts the later entries; one match is
            // enough because OnUserAdd keeps uids unique.
            m_members.remove(i);
            break;
        }
    }
    UpdateRows();
}

// Works on m_members, not m_rows, so a member hidden by a filter is updated too. The other bits
// are kept: 0101 with bit 0100 cleared becomes 0001. An unknown uid changes no member, though the
// rows are still rebuilt.
void UserListItemModel::changeState(uint uid, uint bit, bool set)
{
    for (UserInfo& member : m_members) {
        if (member.uid == uid) {
            if (set)
                member.state_bits |= bit;
            else
                member.state_bits &= ~bit;
            break;
        }
    }
    UpdateRows();
}

void UserListItemModel::OnUserMicStateChange(uint uid, bool set)
{
    changeState(uid, OrvixSdk::USER_STATE_MIC, set);
}

void UserListItemModel::OnUserStageStateChange(uint uid, bool set)
{
    changeState(uid, OrvixSdk::USER_STATE_STAGE, set);
}

void UserListItemModel::OnUserBigHeadStateChange(uint uid, bool set)
{
    VXLOG_INFO(QStringLiteral("set=%1").arg(set ? QStringLiteral("true") : QStringLiteral("false")));
    VXLOG_INFO(QStringLiteral("uid=%1").arg(uid));
    changeState(uid, OrvixSdk::USER_STATE_BIG_HEAD, set);
}

void UserListItemModel::OnUserChatStateChange(uint uid, bool set)
{
    changeState(uid, OrvixSdk::USER_STATE_CHAT, set);
}

// Marks the member only; the row goes when OnUserLeave is called for the same uid.
void UserListItemModel::OnUserKickStateChange(uint uid, bool set)
{
    changeState(uid, OrvixSdk::USER_STATE_KICK, set);
}

void UserListItemModel::OnUserAuthStateChange(uint uid, bool set)
{
    changeState(uid, OrvixSdk::USER_STATE_AUTH, set);
}

// The search text is dropped with the members, but the group filter stays and applies to whoever
// is added next.
void UserListItemModel::ClearUsers()
{
    m_members.clear();
    m_rows.clear();
    m_searchText.clear();
    UpdateRows();
}

void UserListItemModel::SetSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    UpdateRows();
}

void UserListItemModel::SetGroupFilter(const QStringList& groups)
{
    // Compared as ordered lists: the same groups in another order count as a change and cost one
    // rebuild.
    if (groups == m_groupFilter)
        return;
    m_groupFilter = groups;
    UpdateRows();
}

void UserListItemModel::SetTeacherSide(bool teacherSide)
{
    if (teacherSide == m_teacherSide)
        return;
    // No row changes, but the reset makes attached views read the model again, including the
    // header data that reports this flag.
    beginResetModel();
    m_teacherSide = teacherSide;
    endResetModel();
}

// Must run after a change to the members, the search text or the group filter. The reset also
// invalidates persistent indexes, so the cell the delegate remembers as hovered is forgotten.
void UserListItemModel::UpdateRows()
{
    beginResetModel();
    m_groupFiltered = false;
    if (m_searchText.isEmpty() && m_groupFilter.isEmpty()) {
        m_rows = m_members;
    } else {
        m_rows.clear();
        for (const UserInfo& member : qAsConst(m_members)) {
            const QString nick = QString::fromStdString(member.nick_name);
            // A case-sensitive substring test: "an" finds Dana but not Andy.
            const bool matches = m_searchText.isEmpty() || nick.contains(m_searchText, Qt::CaseSensitive);
            // The group filter binds students only, and it is tested before the search so that
            // m_groupFiltered does not depend on the text. With filter A, a student of B is hidden
            // and sets the flag, while an assistant of B goes on to the search test.
            if (!m_groupFilter.isEmpty() && isStudent(member)
                && !m_groupFilter.contains(QString::fromStdString(member.group_name), Qt::CaseSensitive)) {
                m_groupFiltered = true;
                continue;
            }
            if (!matches)
                continue;
            if (isAssistant(member))
                m_rows.prepend(member);
            else
                m_rows.append(member);
        }
    }
    endResetModel();
}

} // namespace VX
