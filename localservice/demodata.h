#pragma once

// The accounts and courses the local service serves, read from a JSON file
// and checked whole before the service starts. Adding a field: read it in
// demodata.cpp with the reader there, which names the field in its error.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace LocalService {

enum class Role { Teacher, Assistant, Student };

// A user's task score and target gift, as the score endpoint answers it.
struct DemoScore {
    int period = 0;
    qint64 rewardItemId = 0;
    QString rewardItemName;
    int rewardStatus = 0;
    int score = 0;
    bool targetItemIsSet = false;
    int maxScore = 0;
    QString itemUrl;
    int prevMaxScore = 0;
    QString prevItemUrl;
};

// The device a member's client last reported, as the course member list shows it.
struct DemoDevice {
    bool known = false;
    QString brand;
    QString model;
    QString version;
    QString sysVer;
    int sysType = 0;
    int netType = 0;
    int clientType = 0;
};

struct DemoAccount {
    quint32 uid = 0;
    QString phone;
    QString password; // plain, as demo data; replies carry only its digest
    QString nickName;
    Role role = Role::Student;
    QString photoUrl;
    DemoScore score; // all zero when the data gives none
    int monitor = 0; // 1: may supervise the organisation's running classes
    DemoDevice device; // unknown when the data gives none
};

struct DemoGroup {
    quint32 groupId = 0;
    QString groupName;
    QVector<quint32> members;
};

struct DemoCourse {
    QString courseId;
    QString courseName;
    quint32 roomId = 0;
    quint32 teacher = 0;
    quint32 assistant = 0; // 0: none
    QVector<quint32> students;
    QVector<DemoGroup> groups;
    int startOffsetMinutes = 0;
    // With a start time: that time of day in UTC+08:00, startDays after the service's day.
    int startDays = 0;
    int startMinuteOfDay = -1; // -1: the start is startOffsetMinutes from the service's start
    int durationMinutes = 0;
    QString invitationCode;
    int stageCount = 6;
    int classType = 1;
    int classMode = 0;
    bool allowPraise = true;
    // Praises the class allows in all.
    int praiseTotal = 0;
    // 1: the class gives score cards and rewards.
    int canGiveScore = 0;
    // The cloud-drive path of the main courseware; empty: none chosen yet.
    QString mateNetPath;
    // The course of the demo data this is a class of (its own id, unless held again).
    QString baseId;
    // A class that ended in an earlier run: when it started, seconds since 1970 (0: not one).
    qint64 heldStartSecs = 0;

    bool hasMember(quint32 uid) const;
    // The group of a student, or null.
    const DemoGroup* groupOf(quint32 uid) const;
};

// One message of a push scenario. Its body is `body`, and with `courseId` also "course":
// that course's record with `courseInfo` laid over its "course_info" (and its start moved
// when `startOffsetMinutes` is set).
struct DemoPushStep {
    int msgid = 0;
    QJsonObject body;
    QString courseId;
    QJsonObject courseInfo;
    bool movesStart = false;
    int startOffsetMinutes = 0;
};

class DemoData {
public:
    // False with a message naming the first fault.
    bool load(const QString& path, QString* error);
    bool parse(const QByteArray& json, QString* error);

    // Course times count from this moment (the service's start).
    void setEpoch(const QDateTime& epoch) { m_epoch = epoch; }
    QDateTime epoch() const { return m_epoch; }
    qint64 startOf(const DemoCourse& course) const;
    qint64 endOf(const DemoCourse& course) const;
    bool isLive(const DemoCourse& course, qint64 nowSecs) const;

    const QVector<DemoAccount>& accounts() const { return m_accounts; }
    const QVector<DemoCourse>& courses() const { return m_courses; }
    const DemoAccount* accountByUid(quint32 uid) const;
    const DemoAccount* accountByPhone(const QString& phone) const;
    const DemoCourse* courseById(const QString& courseId) const;
    const DemoCourse* courseByRoom(quint32 roomId) const;
    QVector<const DemoCourse*> coursesOf(quint32 uid) const;
    // Classes ended here in earlier runs, as the service keeps them (`held`, see
    // withClassEnded): each stays a past course of its own, and its course is offered afresh
    // under the id and room noted for it. Faults of the record are named in `warning` and
    // left out. Before the servers start.
    void applyHeldClasses(const QJsonObject& held, QString* warning);
    // `held` with the class of `course` ended at `nowSecs`: it stays a past course, and the
    // next start offers its course again under a fresh id and room.
    QJsonObject withClassEnded(const QJsonObject& held, const DemoCourse& course, qint64 nowSecs) const;

    // The steps of a named push scenario, or null.
    const QVector<DemoPushStep>* scenario(const QString& name) const;
    QStringList scenarioNames() const { return m_scenarios.keys(); }

private:
    bool parseScenarios(const QJsonObject& scenarios, QString* error);

    QVector<DemoAccount> m_accounts;
    QVector<DemoCourse> m_courses;
    QMap<QString, QVector<DemoPushStep>> m_scenarios;
    QDateTime m_epoch = QDateTime::currentDateTimeUtc();
};

QString roleName(Role role);

} // namespace LocalService
