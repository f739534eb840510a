#pragma once

#include "kevrin/http/scorerecords.h"

#include <QObject>

namespace VX {

// One class member in the teacher's reward flow: his gift, whether he is choosing or being
// reminded, and whether he is in the room as a student.
class ScoreUserGiftInfoItem : public QObject {
    Q_OBJECT
public:
    enum State { GiftNone = 0, GiftChosen, RemindPending, RemindAvailable, GiftChoosing, MaxPeriodGift };

    ScoreUserGiftInfoItem(const UserGiftInfo& info, QObject* parent = nullptr);

    int state() const { return m_state; }
    bool isInClass() const { return m_inClass; }
    bool hasGift() const { return !m_giftName.isEmpty(); }
    bool canRemind() const { return m_giftName.isEmpty() && m_state == RemindAvailable; }
    QString stateText() const;

    void setState(int state);
    void setInClass(bool inClass);
    // The member chose a gift, or gave his gift item back.
    void setGift(qint64 id, const QString& name, const QString& url);

    qint64 giftId() const { return m_giftId; }
    QString giftName() const { return m_giftName; }
    QString giftUrl() const { return m_giftUrl; }
    QString memberName() const { return m_memberName; }
    QString photoUrl() const { return m_photoUrl; }
    quint32 uid() const { return m_uid; }
    bool isMaxPeriodGift() const { return m_maxPeriodGift; }

signals:
    void itemStateChanged();
    void inClassStateChanged(bool inClass);

private:
    qint64 m_giftId = 0;
    QString m_giftName;
    QString m_giftUrl;
    QString m_memberName;
    QString m_photoUrl;
    quint32 m_uid = 0;
    bool m_maxPeriodGift = false;
    int m_state = GiftNone;
    bool m_inClass = false;
};

} // namespace VX
