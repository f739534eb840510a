/*
 * Maps the JSON keys of the supervision answers to record members and renders the organisation
 * records as text for the log. The fieldConverters functions are used while decoding: they fill a
 * table of key and member pointer pairs and touch no record. The text side builds on toString: the
 * stream operators write its result, and the response's own toString streams its lists through
 * those operators.
 */
#include "kevrin/http/supervisionrecords.h"

#include "kevrin/http/apivalueconverters.h"

namespace VX {

namespace {

// A value as a debug stream writes it, without quotes or added blanks.
template <typename T>
QString debugText(const T& value)
{
    QString text;
    // The container operator of Qt writes the list and calls the operators below for its elements.
    // One subject gives "QVector(subject_id=3,subject_name=Math)". The temporary QDebug ends with
    // this statement, so text is complete when it is returned.
    QDebug(&text).noquote().nospace() << value;
    return text;
}

// The text as it is: no quotes, and no blank after it.
QDebug writeText(QDebug debug, const QString& text)
{
    // The caller's spacing flag is saved because a stream that inserts blanks would add one after
    // the text.
    const bool spaces = debug.autoInsertSpaces();
    debug.setAutoInsertSpaces(false);
    debug.noquote() << text;
    // This sets the flag and writes nothing, whereas space() would put a blank into the output at
    // once.
    debug.setAutoInsertSpaces(spaces);
    // Quoting is on afterwards, whatever it was before. Neighbouring records are unaffected, as
    // each turns it off for its own text.
    debug.quote();
    return debug;
}

} // namespace

void SupervisionCourseInfo::fieldConverters(FieldTable<SupervisionCourseInfo>& table)
{
    using R = SupervisionCourseInfo;
    addBasicField(table, QStringLiteral("room_id"), &R::room_id);
    addBasicField(table, QStringLiteral("course_id"), &R::course_id);
    // The key lacks the prefix of the member: "nick_name" fills host_nick_name. The other keys
    // here equal their member names.
    addBasicField(table, QStringLiteral("nick_name"), &R::host_nick_name);
    addBasicField(table, QStringLiteral("subject"), &R::subject);
    addBasicField(table, QStringLiteral("course_time"), &R::course_time);
    addUidField(table, QStringLiteral("host_uid"), &R::host_uid);
    addBasicField(table, QStringLiteral("grade"), &R::grade);
    addBasicField(table, QStringLiteral("dept_id"), &R::dept_id);
    addBasicField(table, QStringLiteral("host_phone"), &R::host_phone);
}

void GetSupervisionInfoResponse::fieldConverters(FieldTable<GetSupervisionInfoResponse>& table)
{
    addCodeField(table, QStringLiteral("code"), &GetSupervisionInfoResponse::code);
    addBasicField(table, QStringLiteral("msg"), &GetSupervisionInfoResponse::msg);
    // The elements are SupervisionCourseInfo records, described by their own table above.
    addRecordListField(table, QStringLiteral("infos"), &GetSupervisionInfoResponse::infos);
}

void MonitorHostAddress::fieldConverters(FieldTable<MonitorHostAddress>& table)
{
    addCodeField(table, QStringLiteral("code"), &MonitorHostAddress::code);
    addBasicField(table, QStringLiteral("msg"), &MonitorHostAddress::msg);
    // The text is stored as received; SupervisionHttpHelper checks its form before passing it on.
    addBasicField(table, QStringLiteral("service_addr"), &MonitorHostAddress::service_addr);
}

void SubjectInfo::fieldConverters(FieldTable<SubjectInfo>& table)
{
    addBasicField(table, QStringLiteral("subject_id"), &SubjectInfo::subject_id);
    addBasicField(table, QStringLiteral("subject_name"), &SubjectInfo::subject_name);
}

void GradeInfo::fieldConverters(FieldTable<GradeInfo>& table)
{
    addBasicField(table, QStringLiteral("grade_id"), &GradeInfo::grade_id);
    addBasicField(table, QStringLiteral("grade_name"), &GradeInfo::grade_name);
}

void DeptInfo::fieldConverters(FieldTable<DeptInfo>& table)
{
    // The list is flat: a department names its parent by id, and nothing here checks that the
    // parent is in the list.
    addBasicField(table, QStringLiteral("dept_id"), &DeptInfo::dept_id);
    addBasicField(table, QStringLiteral("parent_id"), &DeptInfo::parent_id);
    addBasicField(table, QStringLiteral("dept_name"), &DeptInfo::dept_name);
}

void GetOrgConfReponse::fieldConverters(FieldTable<GetOrgConfReponse>& table)
{
    addCodeField(table, QStringLiteral("code"), &GetOrgConfReponse::code);
    addBasicField(table, QStringLiteral("msg"), &GetOrgConfReponse::msg);
    // The three list keys differ from the members: "subject_list" fills subjectInfos, "grade_list"
    // gradeInfos and "dept_list" deptInfos.
    addRecordListField(table, QStringLiteral("subject_list"), &GetOrgConfReponse::subjectInfos);
    addRecordListField(table, QStringLiteral("grade_list"), &GetOrgConfReponse::gradeInfos);
    addRecordListField(table, QStringLiteral("dept_list"), &GetOrgConfReponse::deptInfos);
}

void GetSubjectListReponse::fieldConverters(FieldTable<GetSubjectListReponse>& table)
{
    addCodeField(table, QStringLiteral("code"), &GetSubjectListReponse::code);
    addBasicField(table, QStringLiteral("msg"), &GetSubjectListReponse::msg);
    // Under the key "infos" this answer carries subjects, while GetSupervisionInfoResponse reads
    // classes from the same key.
    addRecordListField(table, QStringLiteral("infos"), &GetSubjectListReponse::infos);
}

QString SubjectInfo::toString() const
{
    // Each value gets its own template with a single %1. In a chained arg() a name that itself
    // contains "%1" would be filled in by the next call. Id 3 and name Math give
    // "subject_id=3,subject_name=Math".
    return QStringLiteral("subject_id=%1").arg(subject_id) + QLatin1Char(',')
           + QStringLiteral("subject_name=%1").arg(subject_name);
}

QString GradeInfo::toString() const
{
    return QStringLiteral("grade_id=%1").arg(grade_id) + QLatin1Char(',')
           + QStringLiteral("grade_name=%1").arg(grade_name);
}

QString DeptInfo::toString() const
{
    // The parent comes before the name, unlike the member order:
    // "dept_id=7,parent_id=2,dept_name=Sales".
    return QStringLiteral("dept_id=%1").arg(dept_id) + QLatin1Char(',') + QStringLiteral("parent_id=%1").arg(parent_id)
           + QLatin1Char(',') + QStringLiteral("dept_name=%1").arg(dept_name);
}

QString GetOrgConfReponse::toString() const
{
    // The lists go through debugText because arg() takes no vector. An empty list still shows its
    // container name with empty brackets, so it can be told from a missing field in the log.
    return QStringLiteral("code=%1").arg(code) + QLatin1Char(',') + QStringLiteral("msg=%1").arg(msg)
           + QLatin1Char(',') + QStringLiteral("subjectInfos=%1").arg(debugText(subjectInfos)) + QLatin1Char(',')
           + QStringLiteral("gradeInfos=%1").arg(debugText(gradeInfos)) + QLatin1Char(',')
           + QStringLiteral("deptInfos=%1").arg(debugText(deptInfos));
}

QDebug operator<<(QDebug debug, const SubjectInfo& info)
{
    // Going through writeText keeps the text the same in a plain debug stream and inside a list.
    return writeText(debug, info.toString());
}

QDebug operator<<(QDebug debug, const GradeInfo& info)
{
    return writeText(debug, info.toString());
}

QDebug operator<<(QDebug debug, const DeptInfo& info)
{
    return writeText(debug, info.toString());
}

QDebug operator<<(QDebug debug, const GetOrgConfReponse& resp)
{
    // The whole answer becomes one run of text, equal to what toString returns.
    return writeText(debug, resp.toString());
}

} // namespace VX
