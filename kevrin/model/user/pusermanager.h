#pragma once

#include "common/core/psingleton.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/model/user/puser.h"
#include "sdk/orvix/orvixsdk.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <cstdint>

// The members present in the room, the local member among them, and the class's praise
// bookkeeping. GUI thread, except getLocalUser, which the video thread may call too.
class PUserManager : public QObject, public PSingleton<PUserManager> {
    Q_OBJECT
    friend class PSingleton<PUserManager>;

public:
    using UserInfo = OrvixSdk::UserInfo;
    using UserList = QList<QSharedPointer<PUser>>;

    // Clears what an earlier class left; connects the room wrapper's member events once per process.
    void init();
    // The class ended: the stage manager first, then every member marked gone, then reset;
    // this object's signals stay blocked meanwhile.
    void uninitialize();
    void resetData();

    void requestPraise();
    bool canPraise() const;
    bool praiseUser(uint uid);

    // Safe from any thread.
    QSharedPointer<PUser> getLocalUser() const;
    QSharedPointer<PUser> getUser(uint uid) const;
    QSharedPointer<PUser> getTeacher() const;
    int getStudentCount() const { return m_relativeStudentCount; }
    int getPraiseTotalCount() const { return m_praiseTotalCount; }
    UserList getUserList() const { return m_userList; }

    bool isLocalTeacher() const;
    bool isLocalAssistant() const;
    bool isLocalStudent() const;
    bool isLocalObserver() const;
    bool isLocalAuthorized() const;
    bool isLocalPenEnabled() const;

    bool IsConcernedUser(const QSharedPointer<PUser>& user) const;
    bool IsConcernedUser(uint uid) const;

    void kickUser(uint uid);
    void setUserAuthState(uint uid, bool set);
    void setUserChatState(uint uid, bool set);
    void setUserPenState(uint uid, bool set);
    void setUserMicState(uint uid, bool set);
    void setUserState(uint uid, OrvixSdk::UserStateFlag flag, bool set);
    // Follows a change the room already made: the local copy only.
    void setUserStateLocal(uint uid, OrvixSdk::UserStateFlag flag, bool set);
    // A change asked for by this client, sent to the room.
    void setState(uint uid, bool set, OrvixSdk::UserStateFlag flag);

    void updateStudentCount();

    static QSharedPointer<PUser> takeListUser(uint uid, UserList& list);
    QSharedPointer<PUser> takeListUser(uint uid);
    static int indexOfUser(uint uid, const UserList& list);
    int indexOfUser(uint uid) const;
    static QString formatUserList(const QString& label, const UserList& list);

signals:
    void sigUserAdd(QSharedPointer<PUser> user);
    void sigUserDel(uint uid, bool visiable);
    void sigDataChanged(uint32_t uid, PUser::ChangeTypes type, QVariant);
    void sigLocalUserAdded(QSharedPointer<PUser> user);
    void sigStudentCountChanged(int count);

public slots:
    void on_local_user_add(const UserInfo& user_info);
    void on_remote_user_add(const UserInfo& user_info);
    void on_del_user(const UserInfo& user_info);
    void on_open_remote_mic_notify(uint uid);
    void on_close_remote_mic_notify(uint uid);
    void on_user_mic_state_change(uint uid, bool set);
    void on_user_stage_state_change(uint uid, bool set);
    void on_user_chat_state_change(uint uid, bool set);
    void on_user_kick_state_change(uint uid, bool set);
    void on_user_auth_state_change(uint uid, bool set);
    void on_user_head_state_change(uint uid, bool set);
    void on_user_pen_state_change(uint uid, bool set);
    void on_user_handup(uint uid);
    void on_user_praised(uint uid);
    void on_user_afk_state_changed(uint uid, uint state);
    void on_user_dev_auth_state_changed(uint uid, uint state);
    void on_user_group_state_changed(uint uid, bool set);

private:
    PUserManager();

    QSharedPointer<PUser> makeUser(const UserInfo& info);
    void setLocalUser(const QSharedPointer<PUser>& user);
    void applyPraiseReply(const VX::GetPraiseResponse& reply);

    bool m_inited = false;
    bool m_isPrasing = false;
    int m_praiseTotalCount = 0;
    int m_relativeStudentCount = 0;
    UserList m_userList;
    // Guarded by m_localUserMutex: the camera strip reads it on the video thread.
    QSharedPointer<PUser> m_localUser;
    mutable QMutex m_localUserMutex;
    QMap<uint, int> m_praiseMap;
};
