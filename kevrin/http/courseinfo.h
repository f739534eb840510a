#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace VX {

// The main courseware of a course.
struct MateInfo {
    QString net_path;
    QString origin_url;
    QString trans_url;
    qint32 trans_status = 0;
    QString trans_zip_url;
    QString trans_zip_md5;
    QString md5;
};

struct TeacherInfo {
    QString photo_url;
    QString nick_name;
};

// One course as the course API and the course notices describe it.
struct CourseInfo {
    quint32 host_uid = 0;
    QString host_phone;
    QString course_id;
    quint32 room_id = 0;
    QString invitationCode;
    QString course_name;
    qint64 course_time = 0;
    qint32 duration = 0;
    qint32 flag = 0;
    MateInfo mate_info;
    TeacherInfo teacher_info;
    qint32 isrecord = 0;
    QString recordurl;
    QString record_md5;
    qint64 record_dura = 0;
    qint32 can_give_score = 0;
    bool praiseEnabled = false;
    qint32 class_type = -1;
    qint32 classmode = 0;
    qint32 class_member_cnt = 0;
    qint32 on_course_cnt = 0;
    qint32 stagecount = 0;
    qint32 havegroupflag = 0;
    qint32 board = 0;
    qint32 course_report_status = 0;
    QString course_report_url;
    quint32 assist_uid = 0;
    // Why the class's replay could not be saved, in the service's words; empty when it was.
    QString record_fail_msg;
};

// Where the "course_info" of every parsed course goes: the course model registers one.
// Only a course whose id is the current course's id reaches updateRecordInfo.
class CourseRecordSink {
public:
    virtual ~CourseRecordSink() = default;
    // Id of the current course; empty when there is none. Must not make a course.
    virtual QString currentCourseId() const = 0;
    virtual void updateRecordInfo(const QJsonObject& courseInfo) = 0;
};

// GUI thread only. The sink must outlive its registration; pass null to unregister.
void setCourseRecordSink(CourseRecordSink* sink);
CourseRecordSink* courseRecordSink();

// Fills only the fields whose keys are present, so parsing into a filled record merges.
void parseCourseInfo(const QJsonObject& course, CourseInfo* out);
void parseMateInfo(const QJsonObject& mate, MateInfo* out);
// A teacher record from a "teacher_info" object.
void parseTeacherInfo(const QJsonObject& teacher, TeacherInfo* out);

// Readers shared by the course records and replies, beside those of jsonvalueread.h; a
// value of the wrong kind never becomes a guess.
namespace CourseJson {
// A whole number within 0 .. 2^32-1, given as a number, a decimal text or a flag; else 0.
quint32 unsignedVariant(const QJsonValue& value);
// A whole 64-bit number given as a number, a decimal text or a flag; else 0.
qint64 int64Variant(const QJsonValue& value);
// A result code: a whole JSON number within int range; anything else gives -1 with ok false.
qint32 code(const QJsonValue& value, bool* ok = nullptr);
} // namespace CourseJson

} // namespace VX

// Declared once, beside the records, for every header that passes them through signals.
Q_DECLARE_METATYPE(VX::CourseInfo)
Q_DECLARE_METATYPE(VX::MateInfo)
