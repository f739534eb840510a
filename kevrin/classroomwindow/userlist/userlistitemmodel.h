#pragma once

#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>

namespace VX {

// The students and assistants in the room, as the teacher's member list shows them. A click
// only asks the stage or user manager for a change; the row follows when the room reports it.
class UserListItemModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using UserInfo = OrvixSdk::UserInfo;

    enum HeaderRoles {
        TeacherSideRole = Qt::UserRole + 200,
        FilterIconAlignmentRole = Qt::UserRole + 201,
        GroupFilteredRole = Qt::UserRole + 202,
    };

    enum Column {
        ColumnGroup = 0,
        ColumnName,
        ColumnStage,
        ColumnAuthorize,
        ColumnMic,
        ColumnChat,
        ColumnStageSpeak,
        ColumnMoveOut,
    };

    explicit UserListItemModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display role holds a copy of the row's record, never a reference into the rows.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    bool IsItemClickable(const QModelIndex& index) const;
    void OnItemClicked(const QModelIndex& index);

    void ClearUsers();
    void SetSearchText(const QString& text);
    void SetGroupFilter(const QStringList& groups);
    void SetTeacherSide(bool teacherSide);
    void UpdateRows();

    const QVector<UserInfo>& members() const { return m_members; }
    const QVector<UserInfo>& rows() const { return m_rows; }
    QString searchText() const { return m_searchText; }
    QStringList groupFilter() const { return m_groupFilter; }
    bool isTeacherSide() const { return m_teacherSide; }
    bool isGroupFiltered() const { return m_groupFiltered; }

    // The record a cell shows; false for an index outside the rows.
    static bool recordOf(const QModelIndex& index, UserInfo* out);

public slots:
    void OnUserAdd(UserInfo user_info);
    void OnUserLeave(UserInfo user_info);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserBigHeadStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);

private:
    void changeState(uint uid, uint bit, bool set);
    void stageSpeak(const UserInfo& user);

    bool m_groupFiltered = false;
    bool m_teacherSide = false;
    QStringList m_headerLabels;
    QVector<UserInfo> m_members;
    QVector<UserInfo> m_rows;
    QString m_searchText;
    QStringList m_groupFilter;
};

} // namespace VX
