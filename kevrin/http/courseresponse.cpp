/*
 * Parses the answer bodies of the course API into response records. Each public function gives
 * parseBody a reader for its own record; parseBody extracts the JSON object, runs the reader and
 * then sets errorText. The readers build on each other: readBase takes code and msg, readCommon
 * adds course_id, and others add a course, a list or paging counts. The returned flag depends only
 * on the body being an object with a readable "code"; a missing or odd field elsewhere does not
 * turn it false.
 */
#include "kevrin/http/courseresponse.h"

#include "kevrin/http/jsonvalueread.h"
#include "kevrin/http/servererrortext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace VX {

namespace {

// The body's object; false when the body is not a JSON object.
bool bodyObject(const QByteArray& body, QJsonObject* out)
{
    // An empty body is an ordinary failure here, and out stays as the caller passed it.
    if (body.isEmpty())
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A valid document whose top level is an array is refused too, since the readers look up keys.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

// Envelope; true when "code" was readable.
bool readBase(const QJsonObject& object, CourseBaseResponse* out)
{
    bool readable = false;
    // The code is overwritten even when unreadable, and is then -1.
    out->code = CourseJson::code(object.value(QLatin1String("code")), &readable);
    const QJsonValue msg = object.value(QLatin1String("msg"));
    // A msg of another kind leaves the record's text unchanged.
    if (msg.isString())
        out->msg = msg.toString();
    return readable;
}

bool readCommon(const QJsonObject& object, CourseCommonResponse* out)
{
    const bool ok = readBase(object, out);
    if (object.contains(QLatin1String("course_id")))
        out->course_id = jsonString(object.value(QLatin1String("course_id")));
    return ok;
}

// Appends to the list and does not clear it. Each entry goes through parseCourseInfo, so an entry
// for the open course also reaches the registered record sink.
void readCourseList(const QJsonObject& object, QVector<CourseInfo>* out)
{
    const QJsonValue list = object.value(QLatin1String("course_list"));
    if (!list.isArray())
        return;
    const QJsonArray array = list.toArray();
    out->reserve(out->size() + array.size());
    for (const QJsonValue& element : array) {
        // Entries that are not objects are dropped, so the list can end up shorter than the array.
        if (!element.isObject())
            continue;
        CourseInfo info;
        parseCourseInfo(element.toObject(), &info);
        out->append(info);
    }
}

bool readPaged(const QJsonObject& object, CoursePagedResponse* out)
{
    const bool ok = readBase(object, out);
    // Whole numbers a double holds exactly.
    double total = 0;
    // The limit is 2^53. A value such as -1 or 1.5 gives 0 instead of being cast to an unsigned
    // number.
    out->total = jsonWholeNumber(object.value(QLatin1String("total")), 0, 9007199254740992.0, &total)
                     ? static_cast<quint64>(total)
                     : 0;
    out->pages = jsonUid(object.value(QLatin1String("pages")));
    out->page_size = jsonUid(object.value(QLatin1String("page_size")));
    readCourseList(object, &out->course_list);
    return ok;
}

void readInfo(const QJsonObject& object, CourseInfo* out)
{
    const QJsonValue info = object.value(QLatin1String("info"));
    // An empty object stands in for a missing "info": parseCourseInfo then finds no section and
    // leaves the record at its earlier values.
    parseCourseInfo(info.isObject() ? info.toObject() : QJsonObject(), out);
}

// Envelope with course_id, then the "info" course.
template <typename R>
bool readCommonAndInfo(const QJsonObject& object, R* out)
{
    const bool ok = readCommon(object, out);
    readInfo(object, &out->info);
    return ok;
}

// Every answer parses alike: the body's object goes to read, which tells whether "code"
// was readable; a body that is no object reads nothing. errorText is set either way.
template <typename R, typename Read>
bool parseBody(const QByteArray& body, R* out, Read read)
{
    QJsonObject object;
    // The && keeps read from running on a body that is no object; a fresh record then still has
    // code -1 and an empty msg.
    const bool ok = bodyObject(body, &object) && read(object, out);
    // This has to follow the read, because the text is made from the code and msg it stored.
    out->errorText = serverErrorText(out->code, out->msg);
    return ok;
}

} // namespace

bool parseCourseBaseResponse(const QByteArray& body, CourseBaseResponse* out)
{
    return parseBody(body, out, readBase);
}

bool parseCourseCommonResponse(const QByteArray& body, CourseCommonResponse* out)
{
    return parseBody(body, out, readCommon);
}

bool parseCourseListResponse(const QByteArray& body, CourseListResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, CourseListResponse* r) {
        const bool ok = readBase(object, r);
        const qint64 kind = CourseJson::int64Variant(object.value(QLatin1String("kind")));
        // The kind is read in 64 bits and checked before narrowing: 2147483648 gives 0 and does
        // not wrap to a negative number.
        r->kind = kind >= std::numeric_limits<qint32>::min() && kind <= std::numeric_limits<qint32>::max()
                      ? static_cast<qint32>(kind)
                      : 0;
        readCourseList(object, &r->course_list);
        return ok;
    });
}

bool parseJoinCourseResponse(const QByteArray& body, JoinCourseResponse* out)
{
    // The record type is spelled out because parseBody cannot deduce Read from a bare template
    // name.
    return parseBody(body, out, readCommonAndInfo<JoinCourseResponse>);
}

bool parseFetchCourseInfoResponse(const QByteArray& body, FetchCourseInfoResponse* out)
{
    return parseBody(body, out, readCommonAndInfo<FetchCourseInfoResponse>);
}

bool parseGetRecordInfoResponse(const QByteArray& body, GetRecordInfoResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, GetRecordInfoResponse* r) {
        // This answer's course_id is not read.
        const bool ok = readBase(object, r);
        readInfo(object, &r->info);
        return ok;
    });
}

bool parseCreateTrialResponse(const QByteArray& body, CreateTrialResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, CreateTrialResponse* r) {
        const bool ok = readBase(object, r);
        readInfo(object, &r->info);
        r->try_interval = jsonInt(object.value(QLatin1String("try_interval")));
        return ok;
    });
}

bool parseCoursePagedResponse(const QByteArray& body, CoursePagedResponse* out)
{
    // Records derived from CoursePagedResponse, such as those for the history and the search, can
    // be passed here as well, since they add no fields.
    return parseBody(body, out, readPaged);
}

bool parseCoursePageResponse(const QByteArray& body, CoursePageResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, CoursePageResponse* r) {
        const bool ok = readPaged(object, r);
        r->offset = jsonUid(object.value(QLatin1String("offset")));
        return ok;
    });
}

bool parseGetPraiseResponse(const QByteArray& body, GetPraiseResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, GetPraiseResponse* r) {
        const bool ok = readBase(object, r);
        r->total = jsonInt(object.value(QLatin1String("total")));
        // A missing "praises" or one of another kind gives an empty array, so the loop is skipped.
        const QJsonArray praises = object.value(QLatin1String("praises")).toArray();
        // Adding in 64 bits keeps the sum from overflowing before the cap: 2000000000 and
        // 200000000 make 2200000000, which is stored as 2147483647.
        qint64 sum = r->praiseSum;
        for (const QJsonValue& element : praises) {
            const QJsonObject entry = element.toObject();
            GetPraiseResponse::PraiseData data;
            data.uid = jsonUid(entry.value(QLatin1String("uid")));
            data.praise = jsonUid(entry.value(QLatin1String("praise")));
            r->praises.append(data);
            sum += data.praise;
        }
        r->praiseSum = static_cast<qint32>(qMin<qint64>(sum, std::numeric_limits<qint32>::max()));
        return ok;
    });
}

bool parseCreatePlayRecordIdResponse(const QByteArray& body, CreatePlayRecordIdResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, CreatePlayRecordIdResponse* r) {
        const bool ok = readBase(object, r);
        r->play_record_id = jsonUid(object.value(QLatin1String("play_record_id")));
        return ok;
    });
}

bool parseCourseMateResponse(const QByteArray& body, CourseMateResponse* out)
{
    return parseBody(body, out, [](const QJsonObject& object, CourseMateResponse* r) {
        const bool ok = readCommon(object, r);
        const QJsonValue mate = object.value(QLatin1String("mate_info"));
        // Without a "mate_info" object no key is found, and the record's courseware fields stay as
        // they were.
        parseMateInfo(mate.isObject() ? mate.toObject() : QJsonObject(), &r->mate_info);
        return ok;
    });
}

bool parseFetchCoursewareMd5Response(const QByteArray& body, FetchCoursewareMd5Response* out)
{
    return parseBody(body, out, [](const QJsonObject& object, FetchCoursewareMd5Response* r) {
        const bool ok = readBase(object, r);
        if (object.contains(QLatin1String("md5")))
            r->md5 = jsonString(object.value(QLatin1String("md5")));
        if (object.contains(QLatin1String("zip_md5")))
            r->zip_md5 = jsonString(object.value(QLatin1String("zip_md5")));
        return ok;
    });
}

} // namespace VX
