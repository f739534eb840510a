#include "kevrin/http/courseresponse.h"

#include "kevrin/http/servererrortext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace VX {

namespace {

// The body's object; false when the body is not a JSON object.
bool bodyObject(const QByteArray& body, QJsonObject* out)
{
    if (body.isEmpty())
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

// A whole JSON number within 0 .. high; else 0.
quint64 unsignedNumber(const QJsonValue& value, double high)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > high || std::floor(d) != d)
        return 0;
    return static_cast<quint64>(d);
}

quint32 uint32Number(const QJsonValue& value)
{
    return static_cast<quint32>(unsignedNumber(value, std::numeric_limits<quint32>::max()));
}

// Envelope; true when "code" was readable.
bool readBase(const QJsonObject& object, CourseBaseResponse* out)
{
    bool readable = false;
    out->code = CourseJson::code(object.value(QLatin1String("code")), &readable);
    const QJsonValue msg = object.value(QLatin1String("msg"));
    if (msg.isString())
        out->msg = msg.toString();
    return readable;
}

bool readCommon(const QJsonObject& object, CourseCommonResponse* out)
{
    const bool ok = readBase(object, out);
    if (object.contains(QLatin1String("course_id")))
        out->course_id = CourseJson::text(object.value(QLatin1String("course_id")));
    return ok;
}

void readCourseList(const QJsonObject& object, QVector<CourseInfo>* out)
{
    const QJsonValue list = object.value(QLatin1String("course_list"));
    if (!list.isArray())
        return;
    const QJsonArray array = list.toArray();
    out->reserve(out->size() + array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        CourseInfo info;
        parseCourseInfo(element.toObject(), &info);
        out->append(info);
    }
}

void readPaged(const QJsonObject& object, CoursePagedResponse* out)
{
    // Whole numbers a double holds exactly.
    out->total = unsignedNumber(object.value(QLatin1String("total")), 9007199254740992.0);
    out->pages = uint32Number(object.value(QLatin1String("pages")));
    out->page_size = uint32Number(object.value(QLatin1String("page_size")));
    readCourseList(object, &out->course_list);
}

void readInfo(const QJsonObject& object, CourseInfo* out)
{
    const QJsonValue info = object.value(QLatin1String("info"));
    parseCourseInfo(info.isObject() ? info.toObject() : QJsonObject(), out);
}

template <typename R>
bool finish(R* out, bool ok)
{
    out->errorText = serverErrorText(out->code, out->msg);
    return ok;
}

} // namespace

void parseTeacherInfo(const QJsonObject& teacher, TeacherInfo* out)
{
    if (!out)
        return;
    if (teacher.contains(QLatin1String("photo_url")))
        out->photo_url = CourseJson::text(teacher.value(QLatin1String("photo_url")));
    if (teacher.contains(QLatin1String("nick_name")))
        out->nick_name = CourseJson::text(teacher.value(QLatin1String("nick_name")));
}

bool parseCourseBaseResponse(const QByteArray& body, CourseBaseResponse* out)
{
    QJsonObject object;
    const bool ok = bodyObject(body, &object) && readBase(object, out);
    return finish(out, ok);
}

bool parseCourseCommonResponse(const QByteArray& body, CourseCommonResponse* out)
{
    QJsonObject object;
    const bool ok = bodyObject(body, &object) && readCommon(object, out);
    return finish(out, ok);
}

bool parseCourseListResponse(const QByteArray& body, CourseListResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    const qint64 kind = CourseJson::int64Variant(object.value(QLatin1String("kind")));
    out->kind = kind >= std::numeric_limits<qint32>::min() && kind <= std::numeric_limits<qint32>::max()
                    ? static_cast<qint32>(kind)
                    : 0;
    readCourseList(object, &out->course_list);
    return finish(out, ok);
}

bool parseJoinCourseResponse(const QByteArray& body, JoinCourseResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readCommon(object, out);
    readInfo(object, &out->info);
    return finish(out, ok);
}

bool parseFetchCourseInfoResponse(const QByteArray& body, FetchCourseInfoResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readCommon(object, out);
    readInfo(object, &out->info);
    return finish(out, ok);
}

bool parseGetRecordInfoResponse(const QByteArray& body, GetRecordInfoResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    // This answer's course_id is not read.
    const bool ok = readBase(object, out);
    readInfo(object, &out->info);
    return finish(out, ok);
}

bool parseCreateTrialResponse(const QByteArray& body, CreateTrialResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    readInfo(object, &out->info);
    out->try_interval = CourseJson::number(object.value(QLatin1String("try_interval")));
    return finish(out, ok);
}

bool parseCoursePagedResponse(const QByteArray& body, CoursePagedResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    readPaged(object, out);
    return finish(out, ok);
}

bool parseCoursePageResponse(const QByteArray& body, CoursePageResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    readPaged(object, out);
    out->offset = uint32Number(object.value(QLatin1String("offset")));
    return finish(out, ok);
}

bool parseGetPraiseResponse(const QByteArray& body, GetPraiseResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    out->total = CourseJson::number(object.value(QLatin1String("total")));
    const QJsonArray praises = object.value(QLatin1String("praises")).toArray();
    qint64 sum = out->praiseSum;
    for (const QJsonValue& element : praises) {
        const QJsonObject entry = element.toObject();
        GetPraiseResponse::PraiseData data;
        data.uid = uint32Number(entry.value(QLatin1String("uid")));
        data.praise = uint32Number(entry.value(QLatin1String("praise")));
        out->praises.append(data);
        sum += data.praise;
    }
    out->praiseSum = static_cast<qint32>(qMin<qint64>(sum, std::numeric_limits<qint32>::max()));
    return finish(out, ok);
}

bool parseCreatePlayRecordIdResponse(const QByteArray& body, CreatePlayRecordIdResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    out->play_record_id = uint32Number(object.value(QLatin1String("play_record_id")));
    return finish(out, ok);
}

bool parseCourseMateResponse(const QByteArray& body, CourseMateResponse* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readCommon(object, out);
    const QJsonValue mate = object.value(QLatin1String("mate_info"));
    parseMateInfo(mate.isObject() ? mate.toObject() : QJsonObject(), &out->mate_info);
    return finish(out, ok);
}

bool parseFetchCoursewareMd5Response(const QByteArray& body, FetchCoursewareMd5Response* out)
{
    QJsonObject object;
    if (!bodyObject(body, &object))
        return finish(out, false);
    const bool ok = readBase(object, out);
    if (object.contains(QLatin1String("md5")))
        out->md5 = CourseJson::text(object.value(QLatin1String("md5")));
    if (object.contains(QLatin1String("zip_md5")))
        out->zip_md5 = CourseJson::text(object.value(QLatin1String("zip_md5")));
    return finish(out, ok);
}

} // namespace VX
