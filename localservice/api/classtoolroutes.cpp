// The class tools' state a member reads on entering a class: the service answers it
// gzip-compressed, as the client expects. No tool is kept running here: dice, race, timer
// and answer card all read as idle.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <zlib.h>

namespace LocalService {

namespace {

std::string gzipped(const QByteArray& bytes)
{
    z_stream stream{};
    // 15 window bits + 16: a gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace

void registerClassToolRoutes(ApiContext& api)
{
    api.server.Post("/course/class_tool", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        const QJsonObject state{
            {QStringLiteral("code"), 0},
            {QStringLiteral("msg"), QStringLiteral("ok")},
            {QStringLiteral("sifter"), QJsonObject{{QStringLiteral("sifter_result"), 0}}},
            {QStringLiteral("preempt_answer"),
             QJsonObject{{QStringLiteral("preempt_choice"), 0},
                         {QStringLiteral("preempt_last_time"), 0},
                         {QStringLiteral("preempt_prepare_time"), 0},
                         {QStringLiteral("preempt_remain"), 0},
                         {QStringLiteral("preempt_uids"), QJsonArray()}}},
            {QStringLiteral("counter"),
             QJsonObject{{QStringLiteral("last_counter_cnt"), 0}, {QStringLiteral("counter_remain"), 0}}},
            {QStringLiteral("answer_card"),
             QJsonObject{{QStringLiteral("card_flag"), 0},
                         {QStringLiteral("card_option"), QJsonArray()},
                         {QStringLiteral("card_result"), QJsonArray()},
                         {QStringLiteral("user_answers"), QJsonArray()}}}};
        const std::string body = gzipped(QJsonDocument(state).toJson(QJsonDocument::Compact));
        if (body.empty())
            return replyCode(response, 500, QStringLiteral("state not packed"));
        api.log(QStringLiteral("class tool state read by %1 in course %2").arg(course.user->uid).arg(course.course->courseId));
        response.status = 200;
        response.set_content(body, "application/octet-stream");
    });
}

} // namespace LocalService
