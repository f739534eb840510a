/*
 * Turns the JSON of a course into CourseInfo, MateInfo and TeacherInfo records. parseCourseInfo
 * looks for the sibling objects "course_info", "mate_info" and "teacher_info" and hands each one
 * found to its own reader; a missing one leaves its part of the record alone. Once the course
 * fields are read, the raw object also goes to the registered sink if the ids match. The
 * CourseJson readers check ranges before they narrow a value, and fall back to 0 or -1 instead of
 * wrapping.
 */
#include "kevrin/http/courseinfo.h"

#include "base/logfront.h"
#include "kevrin/http/httputil.h"
#include "kevrin/http/jsonvalueread.h"

#include <cmath>
#include <limits>

namespace VX {

namespace {

CourseRecordSink* g_courseRecordSink = nullptr;

// 2^63 is the first double above the qint64 range.
constexpr double kInt64Bound = 9223372036854775808.0;

bool wholeInt64(const QJsonValue& value, double* out)
{
    // The upper limit is the largest double below 2^63, 9223372036854774784, because converting
    // 2^63 itself to qint64 would be undefined.
    return jsonWholeNumber(value, -kInt64Bound, std::nextafter(kInt64Bound, 0.0), out);
}

} // namespace

namespace CourseJson {

quint32 unsignedVariant(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1u : 0u;
    if (value.isString()) {
        bool ok = false;
        // Parsing in 64 bits lets the range check see an overflow: "4294967296" parses and is then
        // refused, "4294967295" passes, and "12abc" fails as a whole.
        const qulonglong parsed = value.toString().trimmed().toULongLong(&ok);
        if (!ok || parsed > std::numeric_limits<quint32>::max())
            return 0;
        return static_cast<quint32>(parsed);
    }
    double d = 0;
    if (!jsonWholeNumber(value, 0, std::numeric_limits<quint32>::max(), &d))
        return 0;
    return static_cast<quint32>(d);
}

qint64 int64Variant(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    // Text keeps every digit, while a JSON number passes through a double below and can lose its
    // lowest digits above 2^53.
    if (value.isString()) {
        bool ok = false;
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    double d = 0;
    if (!wholeInt64(value, &d))
        return 0;
    return static_cast<qint64>(d);
}

qint32 code(const QJsonValue& value, bool* ok)
{
    // Only a number counts: "0" in quotes must never pass for success.
    double d = 0;
    const bool readable =
        jsonWholeNumber(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), &d);
    if (ok)
        *ok = readable;
    // -1 can also be a code the service really sent, so a caller that must tell the two apart has
    // to pass ok.
    return readable ? static_cast<qint32>(d) : -1;
}

} // namespace CourseJson

void setCourseRecordSink(CourseRecordSink* sink)
{
    // Only the pointer is kept, and a second registration replaces the first.
    g_courseRecordSink = sink;
}

CourseRecordSink* courseRecordSink()
{
    return g_courseRecordSink;
}

namespace {

// A JSON number becomes its decimal text; other kinds convert as a variant does.
QString variantText(const QJsonValue& value)
{
    double d = 0;
    // Whole numbers go through qint64 so that a long number such as 10000000000 keeps its plain
    // digits and gets no exponent.
    if (wholeInt64(value, &d))
        return QString::number(static_cast<qint64>(d));
    if (value.isObject() || value.isArray())
        return QString();
    return value.toVariant().toString();
}

quint32 readUnsigned(const QJsonObject& info, const QString& key)
{
    const QJsonValue value = info.value(key);
    const quint32 result = CourseJson::unsignedVariant(value);
    // A 0 is ambiguous, so the wider reader tells a real 0 from a refused value: 4294967296 and -5
    // both give 0 above but not here, and are logged. Unreadable text gives 0 in both and stays
    // silent.
    if (result == 0 && !value.isNull() && CourseJson::int64Variant(value) != 0)
        VXLOG_WARNING("value out of the unsigned 32-bit range", key);
    return result;
}

// A key that is present is assigned whatever its reader returns, even for a null value;
// invitationCode and course_name are the exceptions and test the value first.
void readCourseFields(const QJsonObject& info, CourseInfo* out)
{
    using CourseJson::int64Variant;
    auto has = [&info](const char* key) { return info.contains(QLatin1String(key)); };
    auto at = [&info](const char* key) { return info.value(QLatin1String(key)); };

    if (has("host_uid"))
        out->host_uid = readUnsigned(info, QStringLiteral("host_uid"));
    if (has("host_phone"))
        out->host_phone = variantText(at("host_phone"));
    if (has("course_id"))
        out->course_id = jsonString(at("course_id"));
    if (has("room_id"))
        out->room_id = readUnsigned(info, QStringLiteral("room_id"));
    if (has("invitationCode") && !at("invitationCode").isNull())
        out->invitationCode = jsonString(at("invitationCode"));
    // Only a string replaces the name, so a null or a number leaves the one from an earlier parse.
    if (has("course_name") && at("course_name").isString())
        out->course_name = at("course_name").toString();
    if (has("course_time"))
        out->course_time = int64Variant(at("course_time"));
    if (has("duration"))
        out->duration = jsonInt(at("duration"));
    if (has("flag"))
        out->flag = jsonInt(at("flag"));
    if (has("isrecord"))
        out->isrecord = jsonInt(at("isrecord"));
    if (has("recordurl"))
        out->recordurl = jsonString(at("recordurl"));
    if (has("record_md5"))
        out->record_md5 = jsonString(at("record_md5"));
    if (has("record_dura"))
        out->record_dura = int64Variant(at("record_dura"));
    if (has("can_give_score"))
        out->can_give_score = jsonInt(at("can_give_score"));
    // The flag may come as 1, "1" or true; other values, 2 included, turn praise off.
    if (has("isallowgood"))
        out->praiseEnabled = int64Variant(at("isallowgood")) == 1;
    if (has("class_type"))
        out->class_type = jsonInt(at("class_type"));
    if (has("classmode"))
        out->classmode = jsonInt(at("classmode"));
    if (has("class_member_cnt"))
        out->class_member_cnt = jsonInt(at("class_member_cnt"));
    if (has("on_course_cnt"))
        out->on_course_cnt = jsonInt(at("on_course_cnt"));
    if (has("stagecount"))
        out->stagecount = jsonInt(at("stagecount"));
    if (has("havegroupflag"))
        out->havegroupflag = jsonInt(at("havegroupflag"));
    if (has("board"))
        out->board = jsonInt(at("board"));
    if (has("course_report_status"))
        out->course_report_status = jsonInt(at("course_report_status"));
    if (has("course_report_url"))
        out->course_report_url = jsonString(at("course_report_url"));
    if (has("assist_uid"))
        out->assist_uid = readUnsigned(info, QStringLiteral("assist_uid"));
    if (has("record_fail_msg"))
        out->record_fail_msg = jsonString(at("record_fail_msg"));
}

} // namespace

void parseMateInfo(const QJsonObject& mate, MateInfo* out)
{
    if (!out)
        return;
    if (mate.contains(QLatin1String("net_path")))
        out->net_path = jsonString(mate.value(QLatin1String("net_path")));
    // The encoding works on text fresh from the JSON, not on the stored field, so merging into a
    // record again does not encode a URL twice.
    if (mate.contains(QLatin1String("origin_url")))
        out->origin_url = encodeUrlPath(jsonString(mate.value(QLatin1String("origin_url"))));
    if (mate.contains(QLatin1String("trans_url")))
        out->trans_url = encodeUrlPath(jsonString(mate.value(QLatin1String("trans_url"))));
    if (mate.contains(QLatin1String("trans_status")))
        out->trans_status = jsonInt(mate.value(QLatin1String("trans_status")));
    if (mate.contains(QLatin1String("trans_zip_url")))
        out->trans_zip_url = jsonString(mate.value(QLatin1String("trans_zip_url")));
    if (mate.contains(QLatin1String("trans_zip_md5")))
        out->trans_zip_md5 = jsonString(mate.value(QLatin1String("trans_zip_md5")));
    if (mate.contains(QLatin1String("md5")))
        out->md5 = jsonString(mate.value(QLatin1String("md5")));
}

void parseTeacherInfo(const QJsonObject& teacher, TeacherInfo* out)
{
    if (!out)
        return;
    if (teacher.contains(QLatin1String("photo_url")))
        out->photo_url = jsonString(teacher.value(QLatin1String("photo_url")));
    if (teacher.contains(QLatin1String("nick_name")))
        out->nick_name = jsonString(teacher.value(QLatin1String("nick_name")));
}

void parseCourseInfo(const QJsonObject& course, CourseInfo* out)
{
    if (!out)
        return;
    const QJsonValue info = course.value(QLatin1String("course_info"));
    if (info.isObject()) {
        const QJsonObject infoObject = info.toObject();
        // This must come before the sink check, which compares the course_id just read.
        readCourseFields(infoObject, out);
        // The board setting belongs to the open class only: other courses of a list leave it.
        CourseRecordSink* sink = g_courseRecordSink;
        // An empty id is ruled out first, because currentCourseId is empty when no course is open
        // and the two would match. If this object carried no course_id, the id already in the
        // record decides.
        if (sink && !out->course_id.isEmpty() && sink->currentCourseId() == out->course_id)
            sink->updateRecordInfo(infoObject);
    }
    const QJsonValue mate = course.value(QLatin1String("mate_info"));
    if (mate.isObject())
        parseMateInfo(mate.toObject(), &out->mate_info);
    const QJsonValue teacher = course.value(QLatin1String("teacher_info"));
    if (teacher.isObject())
        parseTeacherInfo(teacher.toObject(), &out->teacher_info);
}

} // namespace VX
