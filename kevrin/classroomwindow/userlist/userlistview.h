/*
 * Declares the widget that joins the member table, its header and its model to the room's events.
 * The slots take what the room and the filter popup report, and the accessors hand out the parts
 * without giving up ownership.
 */
#pragma once

#include "common/ui/psortfilterproxymodel.h"
#include "sdk/orvix/orvixsdk.h"

#include <QList>
#include <QSharedPointer>
#include <QVariant>
#include <QWidget>

namespace VX {

// Only pointers to these types are held, so whoever calls into them through the accessors must
// include their headers.
class FilterGroupListWidget;
class UserListHeaderView;
class UserListItemModel;
class UserListTable;

// The in-room member list: fed from the room's member events, with the rules of the local
// member's role (teacher side, a student's own group, nothing for a group course's observer).
class UserListView : public QWidget {
    Q_OBJECT

public:
    using UserInfo = OrvixSdk::UserInfo;

    explicit UserListView(QWidget* parent = nullptr);
    ~UserListView() override;

    UserListTable* table() const { return m_table; }
    UserListItemModel* model() const { return m_model; }
    UserListHeaderView* header() const { return m_header; }
    // Null until the filter has been clicked for the first time.
    FilterGroupListWidget* filterPopup() const { return m_filterPopup.data(); }

    bool isGroupObserver() const;
    void applyLocalUserRole();

public slots:
    void OnUserAdd(UserInfo user_info);
    void OnLocalUserAdded(UserInfo user_info);
    void OnUserLeave(UserInfo user_info);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserBigHeadStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnSearchTextChanged(QString text);
    void onFilterClicked(int section);
    void onFilterGroupSelectFinished(QVariant value, QList<ZUBFilter::Data> values);

private:
    void fillFromRoom();

    // These three live in Qt's parent tree under this widget and must not be deleted by hand.
    UserListTable* m_table = nullptr;
    UserListItemModel* m_model = nullptr;
    UserListHeaderView* m_header = nullptr;
    // Replaced on each filter click, so a pointer from filterPopup() should not be kept.
    QSharedPointer<FilterGroupListWidget> m_filterPopup;
};

} // namespace VX
