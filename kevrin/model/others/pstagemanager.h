#pragma once

#include "common/core/psingleton.h"
#include "kevrin/model/course/pcourse.h"
#include "kevrin/model/user/puser.h"
#include "sdk/orvix/orvixsdk.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <random>
#include <utility>

// Who is on the class stage: the seat checks in front of every state change, the
// bookkeeping of the students counted on stage, and the rotating stage, which only the
// teacher's client runs.
class PStageManager : public QObject, public PSingleton<PStageManager> {
    Q_OBJECT
    friend class PSingleton<PStageManager>;

public:
    using UserList = QList<QSharedPointer<PUser>>;

    enum LoopObjectType {
        LoopSingle = 0,
        LoopBatch = 1,
        LoopGroup = 2,
    };

    // The most locked students a group course allows, and its seats.
    static constexpr int kGroupLockLimit = 7;
    static constexpr int kGroupSeatLimit = 7;

    struct StateInfo {
        int error = 0;
        bool needGroupStage = false;
        QSharedPointer<PUser> user;
    };

    struct IndexedUser {
        int index = -1;
        QSharedPointer<PUser> user;
    };

    void init();
    void uninitialize();
    void resetData();

    bool isGroup() const;

    // Returns the error of the seat check (0: applied or nothing to check).
    int setState(uint32_t uid, OrvixSdk::UserStateFlag flag, bool set);
    StateInfo getAddStageInfo(uint32_t uid, OrvixSdk::UserStateFlag flag);
    bool setUserStage(uint32_t uid, bool set);
    bool setUserHeadState(uint32_t uid, bool set);
    void setUserAuthorizeState(uint32_t uid, bool set);
    void setUserRotated(QSharedPointer<PUser> user, bool rotated);

    void doAddList(const UserList& pUsers);
    void doAddOne(QSharedPointer<PUser> user);
    void doDelList(const UserList& pUsers);
    void doDelOne(QSharedPointer<PUser> user);
    void classifyUsers(QList<IndexedUser>& rotated, QList<IndexedUser>& locked, QList<IndexedUser>& unrotated);

    int getLimitNum() const;
    int getRotateVacancyNum() const;
    UserList getRotatedUserList() const { return m_rotatedUserList; }
    UserList getLockedUserList() const;
    UserList getUnrotatedUserList() const;
    UserList getUserList() const { return m_userList; }

    // Copies for callers that must not write to the log.
    UserList getUserListNoLog() const { return m_userList; }
    UserList getRotatedUserListNoLog() const { return m_rotatedUserList; }
    // At most the group lock limit of members is locked on stage.
    bool isLockedWithinGroupLimit() const;
    bool isGroupLoop() const { return m_loopObjectType == LoopGroup; }
    // True when either member is missing, a teacher or an assistant; else when both are in
    // the same group.
    static bool isSameGroup(const QSharedPointer<PUser>& first, const QSharedPointer<PUser>& second);

    bool isRotatingStage() const { return m_isRotating; }
    int getLoopType() const { return m_loopType; }
    int getLoopObjectType() const { return m_loopObjectType; }
    int getLoopTimeType() const { return m_loopTimeType; }

    // The rotating stage.
    void setIsRotatingStage(bool on, bool sync);
    void setLoopType(int type);
    void setLoopObjectType(int type);
    void setLoopTimeType(int type);
    void startTimer();
    void doFirstRotate();
    void doRotate();
    void doRotate(int num);
    void doGroupRotate();
    void doUpdateRotated(UserList addList, UserList delList);
    void sortRotatedUserList(UserList& users) const;
    void resetGroupIdList();
    QList<unsigned int> getGroupIdList() const;
    UserList getGroupUserList(uint32_t id) const;
    uint32_t getCurrentGroupId() const;
    int getGroupOutLockedNum() const;

    // Delay before students of a turn go on stage when one of them was on stage already
    // (it must see itself taken off first), and before the first group turn.
    void setRotateAddDelay(int ms) { m_rotateAddDelayMs = ms; }
    void setGroupStartDelay(int ms) { m_groupStartDelayMs = ms; }
    // Seed of each shuffle; the clock's tick count unless replaced.
    void setRandomSeedSource(std::function<quint32()> source);

    // Fisher-Yates over a fresh MT19937 seeded with `seed`.
    template <typename T>
    static void shuffleList(QList<T>& list, quint32 seed)
    {
        std::mt19937 engine(seed);
        for (int i = 1; i < list.size(); ++i) {
            const quint64 range = quint64(i) + 1;
            const quint64 span = quint64(1) << 32;
            const quint64 limit = span - span % range;
            quint64 draw = 0;
            do {
                draw = engine();
            } while (draw >= limit);
            const int j = int(draw % range);
            if (j != i)
                list.swapItemsAt(i, j);
        }
    }

signals:
    void sigGroupSupportStateChanged(bool);
    void sigUsersAdd(QList<QSharedPointer<PUser>> pUsers);
    void sigUserListUpdated(QList<QSharedPointer<PUser>> pUsers);
    void sigRotatingChanged(bool);
    void sigRotateErrorHappend(int type);

private slots:
    void onTimeout();
    void onUserAdd(QSharedPointer<PUser> pUser);
    void onUserLeave(uint uid, bool visible);
    void onUserDataChanged(uint32_t uid, PUser::ChangeTypes types, QVariant value);
    void onCurrentCourseChanged(QSharedPointer<PCourse> pObj);

private:
    PStageManager();

    bool isLocalTeacher() const;
    UserList circularScan(bool wantVisible, bool lockedOnly) const;
    template <typename T>
    void shuffle(QList<T>& list)
    {
        shuffleList(list, m_seedSource());
    }

    int m_nextUserStartIndex = 0;
    int m_adjuestCount = 0;
    uint32_t m_currentGroupId = 0;
    bool m_isRotating = false;
    bool m_firstRotate = true;
    bool m_initialized = false;
    QTimer m_timer;
    QTimer m_delayTimer;
    int m_loopType = 0;
    int m_loopObjectType = LoopSingle;
    int m_loopTimeType = 15;
    UserList m_userList;
    UserList m_waitUserList;
    UserList m_rotatedUserList;
    UserList m_allAddUserList;
    QList<unsigned int> m_waitGroupIdList;

    int m_rotateAddDelayMs = 100;
    int m_groupStartDelayMs = 1000;
    std::function<quint32()> m_seedSource;
    // Raised by every reset and switch-off: delayed steps of an earlier turn then do nothing.
    quint64 m_turnGeneration = 0;
};

Q_DECLARE_METATYPE(QList<QSharedPointer<PUser>>)
