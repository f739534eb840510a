/*
 * Holds the plain records that the supervision answers are decoded into. Each record type
 * describes its JSON keys in a static fieldConverters, which the decoder calls to build a table
 * for that type. Initial values matter, since they show through when the body lacks a key. The
 * organisation records can also be written as text for the log.
 */
#pragma once

#include "kevrin/http/fieldconverter.h"

#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

// One class running now; also the record of the class-added and class-removed notices.
struct SupervisionCourseInfo {
    quint32 host_uid = 0;
    qint32 room_id = 0;
    QString course_id;
    // Comes from the key "nick_name".
    QString host_nick_name;
    qint32 subject = 0;
    quint32 course_time = 0;
    qint32 grade = 0;
    qint32 dept_id = 0;
    QString host_phone;
    static void fieldConverters(FieldTable<SupervisionCourseInfo>& table);
};

struct GetSupervisionInfoResponse {
    // Starts as a failure, so a body without a code is not taken for success, which is code 0.
    qint32 code = -1;
    QString msg;
    QVector<SupervisionCourseInfo> infos;
    static void fieldConverters(FieldTable<GetSupervisionInfoResponse>& table);
};

// Address of the supervision service, read as host:port.
struct MonitorHostAddress {
    // Starts at 0, unlike the code of the other answers; whoever decodes this record must set a
    // failing value first, as SupervisionHttpHelper does.
    qint32 code = 0;
    QString msg;
    QString service_addr;
    static void fieldConverters(FieldTable<MonitorHostAddress>& table);
};

struct SubjectInfo {
    // -1 marks an id that the body did not supply.
    qint32 subject_id = -1;
    QString subject_name;
    static void fieldConverters(FieldTable<SubjectInfo>& table);
    QString toString() const;
};

struct GradeInfo {
    qint32 grade_id = -1;
    QString grade_name;
    static void fieldConverters(FieldTable<GradeInfo>& table);
    QString toString() const;
};

// One department; the hierarchy lives only in parent_id.
struct DeptInfo {
    qint32 dept_id = -1;
    QString dept_name;
    qint32 parent_id = -1;
    static void fieldConverters(FieldTable<DeptInfo>& table);
    QString toString() const;
};

struct GetOrgConfReponse {
    qint32 code = -1;
    QString msg;
    QVector<SubjectInfo> subjectInfos;
    QVector<GradeInfo> gradeInfos;
    QVector<DeptInfo> deptInfos;
    static void fieldConverters(FieldTable<GetOrgConfReponse>& table);
    QString toString() const;
};

struct GetSubjectListReponse {
    qint32 code = -1;
    QString msg;
    QVector<SubjectInfo> infos;
    static void fieldConverters(FieldTable<GetSubjectListReponse>& table);
};

// These stay in the records' namespace so that Qt's container operators find them by argument
// lookup.
QDebug operator<<(QDebug debug, const SubjectInfo& info);
QDebug operator<<(QDebug debug, const GradeInfo& info);
QDebug operator<<(QDebug debug, const DeptInfo& info);
QDebug operator<<(QDebug debug, const GetOrgConfReponse& resp);

} // namespace VX

// The macro has to stand outside the namespace and after the full definitions. It lets the types
// travel in QVariant and be registered for queued signals.
Q_DECLARE_METATYPE(VX::SupervisionCourseInfo)
Q_DECLARE_METATYPE(QVector<VX::SupervisionCourseInfo>)
Q_DECLARE_METATYPE(VX::GetOrgConfReponse)
Q_DECLARE_METATYPE(VX::DeptInfo)
