/*
 * Connects the room's member events to the list model and shapes the list by the local member's
 * role. The constructor builds table, header and model, connects the events, loads the members
 * already present and applies the role last. Later events pass through slots that hold them back
 * while isGroupObserver is true, and otherwise hand them to the model. The group popup and the
 * local member's own group both end in onFilterGroupSelectFinished, which sets the model's group
 * filter.
 */
#include "kevrin/classroomwindow/userlist/userlistview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"
#include "kevrin/classroomwindow/userlist/userlistheaderview.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"
#include "kevrin/classroomwindow/userlist/userlisttable.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QCursor>
#include <QVBoxLayout>

#include <map>

namespace VX {

UserListView::UserListView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UserListView"));
    m_table = new UserListTable(this);

    m_header = new UserListHeaderView(this);
    connect(m_header, &UserListHeaderView::filterClicked, this, &UserListView::onFilterClicked);
    // The header is installed before setItemModel, which sets resize modes on whatever header the
    // table has at that moment.
    m_table->setHorizontalHeader(m_header);

    m_model = new UserListItemModel(this);
    m_table->setItemModel(m_model);
    m_header->setFixedHeight(30);
    m_table->setAlternatingRowColors(true);
    m_table->setPalette(QPalette(QColor(QStringLiteral("#F9F9F9"))));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table);

    // Connected before the first fill. A member who comes in by both ways is listed once, since
    // the model replaces a record with the same uid.
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    connect(room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &UserListView::OnUserAdd);
    connect(room, &ZoneFrameWrapper::signal_on_local_user_add, this, &UserListView::OnLocalUserAdded);
    connect(room, &ZoneFrameWrapper::signal_on_del_user, this, &UserListView::OnUserLeave);
    connect(room, &ZoneFrameWrapper::signal_on_user_mic_state_change, this, &UserListView::OnUserMicStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_stage_state_change, this,
            &UserListView::OnUserStageStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_head_state_change, this,
            &UserListView::OnUserBigHeadStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_chat_state_change, this, &UserListView::OnUserChatStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_kick_state_change, this, &UserListView::OnUserKickStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_auth_state_change, this, &UserListView::OnUserAuthStateChange);

    fillFromRoom();
    applyLocalUserRole();
}

UserListView::~UserListView() = default;

// Loads the members already in the room; a result of 0 from the room object counts as success.
// Without a room object nothing is added and the table stays inoperable.
void UserListView::fillFromRoom()
{
    OrvixSdk::IZoneFrame* zone = ZoneFrameWrapper::getInstance()->getZoneFrame();
    if (!zone)
        return;
    UserInfo local;
    if (zone->GetLocalUserInfo(&local) == 0) {
        OnUserAdd(local);
        // Clicks and hover are for a teacher only; an assistant counts as teacher side in
        // applyLocalUserRole but gets neither here.
        m_table->setOperable(local.identity == OrvixSdk::IDENTITY_TEACHER);
    }
    std::map<uint32_t, UserInfo> others;
    if (zone->GetUserMap(&others) == 0) {
        // The map runs in ascending key order, and the model puts assistants in front: into an
        // empty list, student 3, assistant 5 and student 8 end up as 5, 3, 8.
        for (const auto& entry : others)
            OnUserAdd(entry.second);
    }
}

// Asked again for each event rather than stored, so a change of course type or role counts from
// the next event on.
bool UserListView::isGroupObserver() const
{
    return PCourseManager::getInstance()->isGroupCourse() && PUserManager::getInstance()->isLocalObserver();
}

void UserListView::applyLocalUserRole()
{
    // Without a room object the local member reads as an empty record: not teacher side.
    UserInfo local;
    if (OrvixSdk::IZoneFrame* zone = ZoneFrameWrapper::getInstance()->getZoneFrame())
        zone->GetLocalUserInfo(&local);
    const bool teacherSide =
        local.identity == OrvixSdk::IDENTITY_TEACHER || local.identity == OrvixSdk::IDENTITY_ASSISTANT;
    // Done before the observer check, so the group column follows the configuration for every
    // role.
    if (UserConfig* config = UserConfig::GetInstance())
        m_table->setColumnHidden(UserListItemModel::ColumnGroup, config->GetGroupFlag() == 0);
    if (isGroupObserver()) {
        if (m_model->rowCount() > 0)
            m_model->ClearUsers();
        return;
    }
    m_model->SetTeacherSide(teacherSide);
    // Anyone not on the teacher side is held to their own group through the popup's handler. A
    // student of group A sees the students of A and all assistants; an empty group name is dropped
    // there, which leaves no filter.
    if (!teacherSide) {
        const QString group = QString::fromStdString(local.group_name);
        onFilterGroupSelectFinished(QVariant(QString()), QList<ZUBFilter::Data>{ZUBFilter::Data{group, group, true}});
    }
}

void UserListView::OnUserAdd(UserInfo user_info)
{
    if (isGroupObserver()) {
        // Rows that were added while the check was still false are removed too.
        if (m_model->rowCount() > 0)
            m_model->ClearUsers();
        return;
    }
    m_model->OnUserAdd(user_info);
}

// The record goes in first, then the role rules run over the list. They read the local member from
// the room object again, not from user_info.
void UserListView::OnLocalUserAdded(UserInfo user_info)
{
    OnUserAdd(user_info);
    applyLocalUserRole();
}

void UserListView::OnUserLeave(UserInfo user_info)
{
    if (isGroupObserver())
        return;
    m_model->OnUserLeave(user_info);
}

// This and the other state slots do nothing for a group observer, whose list is kept empty.
void UserListView::OnUserMicStateChange(uint uid, bool set)
{
    if (!isGroupObserver())
        m_model->OnUserMicStateChange(uid, set);
}

void UserListView::OnUserStageStateChange(uint uid, bool set)
{
    if (!isGroupObserver())
        m_model->OnUserStageStateChange(uid, set);
}

void UserListView::OnUserBigHeadStateChange(uint uid, bool set)
{
    if (!isGroupObserver())
        m_model->OnUserBigHeadStateChange(uid, set);
}

void UserListView::OnUserChatStateChange(uint uid, bool set)
{
    if (!isGroupObserver())
        m_model->OnUserChatStateChange(uid, set);
}

void UserListView::OnUserKickStateChange(uint uid, bool set)
{
    if (!isGroupObserver())
        m_model->OnUserKickStateChange(uid, set);
}

void UserListView::OnUserAuthStateChange(uint uid, bool set)
{
    if (!isGroupObserver())
        m_model->OnUserAuthStateChange(uid, set);
}

void UserListView::OnSearchTextChanged(QString text)
{
    if (!isGroupObserver())
        m_model->SetSearchText(text);
}

// Offers each group name once, in the order first met among the students. Groups B, A, B and an
// empty one give the entries B and A, and with A in the current filter only A is flagged.
void UserListView::onFilterClicked(int section)
{
    Q_UNUSED(section);
    QList<ZUBFilter::Data> entries;
    QStringList seen;
    const QStringList current = m_model->groupFilter();
    // Taken from all members, not the shown rows, so that groups hidden by the present filter can
    // be chosen again.
    for (const UserInfo& member : m_model->members()) {
        if (member.identity != OrvixSdk::IDENTITY_STUDENT)
            continue;
        const QString group = QString::fromStdString(member.group_name);
        if (group.isEmpty() || seen.contains(group))
            continue;
        seen << group;
        entries << ZUBFilter::Data{group, group, current.contains(group)};
    }
    // The popup has no parent, so the shared pointer owns it, and reset drops the one from the
    // previous click.
    m_filterPopup.reset(new FilterGroupListWidget(entries));
    connect(m_filterPopup.data(), &FilterGroupListWidget::sigSelectFinished, this,
            &UserListView::onFilterGroupSelectFinished);
    // Centres the popup on the pointer, 3 pixels above it: at width 200 and pointer (500, 300) it
    // opens at (400, 297).
    m_filterPopup->move(QCursor::pos() - QPoint(m_filterPopup->width() / 2, 3));
    m_filterPopup->show();
}

// Every entry passed in counts as chosen; its flag is not tested. Empty and repeated names are
// skipped, and an empty result removes the filter.
void UserListView::onFilterGroupSelectFinished(QVariant value, QList<ZUBFilter::Data> values)
{
    Q_UNUSED(value);
    QStringList groups;
    for (const ZUBFilter::Data& entry : values) {
        if (!entry.text.isEmpty() && !groups.contains(entry.text))
            groups << entry.text;
    }
    m_model->SetGroupFilter(groups);
}

} // namespace VX
