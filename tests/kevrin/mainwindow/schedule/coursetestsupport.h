/*
 * Builds course data in the two forms the tests need: CourseInfo records and the JSON text that
 * the service sends. fullCourse() fills a record, and courseFields() flattens one into a list of
 * strings, so two records can be compared field by field. On the JSON side courseJson() makes one
 * course, which listBody() wraps into a list answer and courseNotice() into a notice. The
 * functions keep no state.
 */
#pragma once

// Course records for the course-data tests. Header only.

#include "kevrin/http/courseinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace VX::Test {

// Every field of a course as "name=value", for comparisons that name the field that differs.
inline QStringList courseFields(const VX::CourseInfo& c)
{
    // Widens to qint64, which holds the unsigned 32-bit ids without a change of sign.
    const auto n = [](qint64 v) { return QString::number(v); };
    return {
        "host_uid=" + n(c.host_uid), "host_phone=" + c.host_phone, "course_id=" + c.course_id,
        "room_id=" + n(c.room_id), "invitationCode=" + c.invitationCode, "course_name=" + c.course_name,
        "course_time=" + n(c.course_time), "duration=" + n(c.duration), "flag=" + n(c.flag),
        "net_path=" + c.mate_info.net_path, "origin_url=" + c.mate_info.origin_url,
        "trans_url=" + c.mate_info.trans_url, "trans_status=" + n(c.mate_info.trans_status),
        "trans_zip_url=" + c.mate_info.trans_zip_url, "trans_zip_md5=" + c.mate_info.trans_zip_md5,
        "md5=" + c.mate_info.md5, "photo_url=" + c.teacher_info.photo_url,
        "nick_name=" + c.teacher_info.nick_name, "isrecord=" + n(c.isrecord), "recordurl=" + c.recordurl,
        "record_md5=" + c.record_md5, "record_dura=" + n(c.record_dura),
        "can_give_score=" + n(c.can_give_score), "isallowgood=" + n(c.praiseEnabled),
        "class_type=" + n(c.class_type), "classmode=" + n(c.classmode),
        "class_member_cnt=" + n(c.class_member_cnt), "on_course_cnt=" + n(c.on_course_cnt),
        "stagecount=" + n(c.stagecount), "havegroupflag=" + n(c.havegroupflag), "board=" + n(c.board),
        "course_report_status=" + n(c.course_report_status), "course_report_url=" + c.course_report_url,
        "assist_uid=" + n(c.assist_uid),
    };
}

// A course whose every field differs from a default record and from course(seed + 1).
inline VX::CourseInfo fullCourse(int seed)
{
    // The number fields start from different bases, so two of them swapped on the way would show:
    // seed 1 gives flag 11, class_type 41 and classmode 51.
    const QString s = QString::number(seed);
    VX::CourseInfo c;
    // Above 2^31, where a signed 32-bit reading would turn negative.
    c.host_uid = 4000000000u + seed;
    c.host_phone = "1380000" + s;
    c.course_id = "full-" + s;
    c.room_id = 3000000000u + seed;
    c.invitationCode = "inv" + s;
    c.course_name = "Course " + s;
    c.course_time = 1700000000LL + seed;
    c.duration = 2700 + seed;
    c.flag = 10 + seed;
    // Filled by position, so a change in the order of the struct's members would put these values
    // into the wrong fields.
    c.mate_info = {"/net/" + s + ".pdf", "https://o.example.com/" + s, "https://t.example.com/" + s,
                   20 + seed, "https://z.example.com/" + s, "zmd5" + s, "md5" + s};
    c.teacher_info = {"https://p.example.com/" + s + ".png", "Teacher " + s};
    c.isrecord = 1;
    c.recordurl = "https://r.example.com/" + s;
    c.record_md5 = "rmd5" + s;
    // Above 2^32, so a length cut to 32 bits would come back different.
    c.record_dura = 5000000000LL + seed;
    c.can_give_score = 30 + seed;
    c.praiseEnabled = true;
    c.class_type = 40 + seed;
    c.classmode = 50 + seed;
    c.class_member_cnt = 60 + seed;
    c.on_course_cnt = 70 + seed;
    c.stagecount = 80 + seed;
    c.havegroupflag = 90 + seed;
    c.board = 100 + seed;
    c.course_report_status = 110 + seed;
    c.course_report_url = "https://rep.example.com/" + s;
    c.assist_uid = 4100000000u + seed;
    return c;
}

// The "course" object of a notice or a list entry, as the service writes it.
inline QJsonObject courseJson(const QString& courseId, qint64 courseTime, const QString& name = QString(),
                              quint32 hostUid = 7, const QString& netPath = QString())
{
    // The id is converted because QJsonValue has no constructor for unsigned int and the call
    // would be ambiguous. The invitation code follows from the id: course c09 gets i-c09.
    QJsonObject info{{"course_id", courseId}, {"course_time", courseTime}, {"host_uid", qint64(hostUid)},
                     {"invitationCode", "i-" + courseId}, {"flag", 0}};
    // An empty name leaves the key out instead of sending an empty string.
    if (!name.isEmpty())
        info.insert("course_name", name);
    // net_path, unlike the name, is sent even when it is empty; an empty one stands for a course
    // without courseware.
    return QJsonObject{{"course_info", info}, {"mate_info", QJsonObject{{"net_path", netPath}}},
                       {"teacher_info", QJsonObject{{"nick_name", "T"}}}};
}

// A list answer of the course API: {"code", "msg", "course_list"} plus extra keys.
inline QByteArray listBody(const QList<QJsonObject>& courses, int code = 0, const QJsonObject& extra = {})
{
    QJsonArray list;
    for (const QJsonObject& course : courses)
        list.append(course);
    // The extra keys go in first, so a code, msg or course_list among them is overwritten by the
    // lines below.
    QJsonObject body = extra;
    body.insert("code", code);
    body.insert("msg", code == 0 ? "ok" : "refused");
    body.insert("course_list", list);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

inline QString jsonText(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// Bodies of the course notices 111/112 and 113-116.
inline QString courseNotice(const QString& courseId, qint64 courseTime, const QString& name = QString())
{
    return jsonText(QJsonObject{{"course", courseJson(courseId, courseTime, name)}});
}

// The key is courseid here, whereas a course object spells it course_id.
inline QString idNotice(const QString& courseId)
{
    return jsonText(QJsonObject{{"courseid", courseId}});
}

} // namespace VX::Test
