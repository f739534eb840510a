#pragma once

#include "sdk/orvix/orvixsdk.h"

#include <QWidget>

class PHTabBar;
class PRoomUserListWidget;
class QStackedWidget;
class QVBoxLayout;
class TovrelUserListWidget;

// The tabs of the user-list dialog: the in-room list always, the class roster for teachers
// and assistants once the room has reported the local member.
class PUserListWidget : public QWidget {
    Q_OBJECT

public:
    explicit PUserListWidget(QWidget* parent = nullptr);
    ~PUserListWidget() override;

    struct Ui {
        QVBoxLayout* verticalLayout_2 = nullptr;
        QVBoxLayout* vLayout = nullptr;
        QStackedWidget* stackedWidget = nullptr;
    };
    const Ui& ui() const { return *m_ui; }
    PHTabBar* tabBar() const { return m_tabBar; }
    PRoomUserListWidget* roomUserListWidget() const { return m_roomUserListWidget; }
    TovrelUserListWidget* classUserListWidget() const { return m_classUserListWidget; }

    void initClassUserList();
    void clearRoomUsers();
    void setOperable(bool operable);

public slots:
    void onCurrentChanged(int id);
    void onLocalUserAdded(const OrvixSdk::UserInfo& user_info);

private:
    void setupUi();

    Ui* m_ui = nullptr;
    PHTabBar* m_tabBar = nullptr;
    PRoomUserListWidget* m_roomUserListWidget = nullptr;
    TovrelUserListWidget* m_classUserListWidget = nullptr;
};
