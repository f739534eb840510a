#pragma once

// The accounts and courses the local service serves, read from a JSON file
// and checked whole before the service starts. Adding a field: read it in
// demodata.cpp with the reader there, which names the field in its error.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>

namespace LocalService {

enum class Role { Teacher, Assistant, Student };

struct DemoAccount {
    quint32 uid = 0;
    QString phone;
    QString password; // plain, as demo data; replies carry only its digest
    QString nickName;
    Role role = Role::Student;
    QString photoUrl;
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
    int durationMinutes = 0;
    QString invitationCode;
    int stageCount = 6;
    int classType = 1;
    int classMode = 0;
    bool allowPraise = true;
    // Praises the class allows in all.
    int praiseTotal = 0;

    bool hasMember(quint32 uid) const;
    // The group of a student, or null.
    const DemoGroup* groupOf(quint32 uid) const;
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

private:
    QVector<DemoAccount> m_accounts;
    QVector<DemoCourse> m_courses;
    QDateTime m_epoch = QDateTime::currentDateTimeUtc();
};

QString roleName(Role role);

} // namespace LocalService
