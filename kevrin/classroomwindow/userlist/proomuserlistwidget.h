/*
 * Declares a page that owns its header widgets and list view and takes its changing values through
 * public slots. The slots are connected to the user manager in the constructor, which also calls
 * two of them directly for the starting state.
 */
#pragma once

#include "kevrin/model/user/puser.h"

#include <QSharedPointer>
#include <QWidget>

class PRotateStageToolbar;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace VX {
class CustomEditBox;
class UserListView;
}

// The user-list page: main speaker, student count, name search and (for the teacher) the
// rotating-stage bar above the in-room member list.
class PRoomUserListWidget : public QWidget {
    Q_OBJECT

public:
    explicit PRoomUserListWidget(QWidget* parent = nullptr);
    ~PRoomUserListWidget() override;

    // Holds pointers without owning what they point to. They are filled by setupUi, so none may be
    // used before it has run.
    struct Ui {
        QVBoxLayout* verticalLayout = nullptr;
        QWidget* widget_2 = nullptr;
        QVBoxLayout* verticalLayout_2 = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QLabel* labelLecturerKey = nullptr;
        QLabel* labelLecturerValue = nullptr;
        QLabel* labelOnlineKey = nullptr;
        QLabel* labelOnlineValue = nullptr;
        QWidget* widget_search = nullptr;
        QVBoxLayout* verticalLayout_4 = nullptr;
        QVBoxLayout* vLayoutSearch = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        QWidget* widget_toolbar = nullptr;
        QVBoxLayout* verticalLayout_5 = nullptr;
        QVBoxLayout* vLayoutToolbar = nullptr;
    };
    const Ui& ui() const { return *m_ui; }
    VX::CustomEditBox* searchBox() const { return m_searchBox; }
    VX::UserListView* userListView() const { return m_userListView; }
    PRotateStageToolbar* rotateToolbar() const { return m_rotateToolbar; }

    void clearRoomUsers();
    void setOperable(bool operable);

public slots:
    // Also called with the teacher, possibly null, while the page is being built, so it must not
    // assume that the argument is the local user.
    void onLocalUserAdded(QSharedPointer<PUser> pUser);
    void onUserAdded(QSharedPointer<PUser> pUser);
    void onStudentCountChanged(int count);

private:
    void setupUi();
    // Reads the role afresh on each call and can be repeated at will.
    void applyRoleLayout();

    Ui* m_ui = nullptr;
    VX::CustomEditBox* m_searchBox = nullptr;
    VX::UserListView* m_userListView = nullptr;
    PRotateStageToolbar* m_rotateToolbar = nullptr;
};
