#pragma once

#include "sdk/orvix/orvixsdk.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <cstdint>

// One member of the class room: the room's record of it plus what the client learns
// from sync commands and the service, and whether it is shown on the stage now.
class PUser : public QObject {
    Q_OBJECT

public:
    enum ChangeType {
        MicChanged = 1,
        StageChanged = 2,
        ChatChanged = 4,
        KickChanged = 8,
        AuthChanged = 16,
        BigHeadChanged = 32,
        PenChanged = 64,
        GroupStageChanged = 128,
        VisibleChanged = 256,
        AFKChanged = 512,
        DevAuthChanged = 1024,
        PraiseCountChanged = 2048,
        Praised = 4096,
        Handup = 8192,
        AllDataChanged = 2047,
    };
    Q_DECLARE_FLAGS(ChangeTypes, ChangeType)
    Q_FLAG(ChangeTypes)

    explicit PUser(const OrvixSdk::UserInfo& info, QObject* parent = nullptr);
    // The empty member: the local member's placeholder.
    explicit PUser(QObject* parent = nullptr);

    OrvixSdk::UserInfo getInfo() const { return m_userInfo; }

    bool isTeacher() const { return m_userInfo.identity == OrvixSdk::IDENTITY_TEACHER; }
    bool isStudent() const { return m_userInfo.identity == OrvixSdk::IDENTITY_STUDENT; }
    bool isAssistant() const { return m_userInfo.identity == OrvixSdk::IDENTITY_ASSISTANT; }
    bool isObserver() const { return m_userInfo.identity == OrvixSdk::IDENTITY_OBSERVER; }

    bool isMicOn() const { return hasBit(OrvixSdk::USER_STATE_MIC); }
    bool isOnStage() const { return hasBit(OrvixSdk::USER_STATE_STAGE); }
    bool isChatOn() const { return hasBit(OrvixSdk::USER_STATE_CHAT); }
    bool isKicked() const { return hasBit(OrvixSdk::USER_STATE_KICK); }
    bool isAuthorized() const { return hasBit(OrvixSdk::USER_STATE_AUTH); }
    bool isBigHead() const { return hasBit(OrvixSdk::USER_STATE_BIG_HEAD); }
    bool isPenEnabled() const { return hasBit(OrvixSdk::USER_STATE_PEN); }
    bool isGroupStage() const { return hasBit(OrvixSdk::USER_STATE_GROUP_STAGE); }

    uint32_t getAFKState() const { return m_afkState; }
    bool isAFK() const { return m_afkState == 1; }
    bool isDevAuthFlag0() const { return (m_devAuthStateBits & 1u) != 0; }
    bool isDevAuthFlag1() const { return (m_devAuthStateBits & 2u) != 0; }
    int getPraiseCount() const { return m_praiseCount; }

    // The flags that keep a member on stage through a rotation: pen, big head, auth.
    static QList<OrvixSdk::UserStateFlag> rotateLockFlags();
    static bool isBigHeadType(OrvixSdk::UserStateFlag flag) { return flag == OrvixSdk::USER_STATE_BIG_HEAD; }
    // Whether a change of this flag can change a member's visibility.
    static bool isVisibleType(OrvixSdk::UserStateFlag flag, bool isGroup);

    bool isVisible() const;
    bool isRotateLocked() const;
    // Stores isVisible; true when the stored value changed.
    bool updateVisible();

    void setStates(const QList<OrvixSdk::UserStateFlag>& flags, bool set, bool sync);
    void setState(OrvixSdk::UserStateFlag flag, bool set, bool sync);
    void setMicState(bool on) { setState(OrvixSdk::USER_STATE_MIC, on, false); }
    void setStageState(bool on) { setState(OrvixSdk::USER_STATE_STAGE, on, false); }
    void setChatState(bool on) { setState(OrvixSdk::USER_STATE_CHAT, on, false); }
    void setKickState(bool on) { setState(OrvixSdk::USER_STATE_KICK, on, false); }
    void setAuthState(bool on) { setState(OrvixSdk::USER_STATE_AUTH, on, false); }
    void setBigHeadState(bool on) { setState(OrvixSdk::USER_STATE_BIG_HEAD, on, false); }
    void setPenState(bool on) { setState(OrvixSdk::USER_STATE_PEN, on, false); }
    void setGroupStageState(bool on) { setState(OrvixSdk::USER_STATE_GROUP_STAGE, on, false); }
    bool setRotated(bool enable, bool sync);

    void UpdateData(const OrvixSdk::UserInfo& info, bool force);
    void setAFKState(uint32_t state);
    void setDevAuthState(uint32_t bits);
    void setPraiseCount(int count, bool praised);
    void doHandup();
    // The member left the room or the class ended.
    void setLeft();

    // The member's log form.
    QString toLogString() const;
    // "mic=..,stage=..,...,bin=00000011b".
    static QString stateBitsText(uint32_t bits);

signals:
    void sigDataChanged(uint32_t uid, PUser::ChangeTypes types, QVariant);

private slots:
    void onRotatingChanged(bool open);

private:
    bool hasBit(uint32_t flag) const { return (m_userInfo.state_bits & flag) != 0; }
    void connectStageManager();

    uint32_t m_afkState = 0;
    uint32_t m_devAuthStateBits = 0;
    int m_praiseCount = 0;
    OrvixSdk::UserInfo m_userInfo;
    bool m_visible = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PUser::ChangeTypes)
Q_DECLARE_METATYPE(QSharedPointer<PUser>)
