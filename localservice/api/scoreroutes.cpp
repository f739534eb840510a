// The task score of a user, and the reward cards a contest's winners get.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QSet>

namespace LocalService {

void registerScoreRoutes(ApiContext& api)
{
    api.server.Post("/score/user_score_info", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = signedInUser(api, request, response);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        // Only one's own score.
        if (quint32(wholeNumber(body.value(QLatin1String("uid")), 0, 4294967295.0, 0)) != user->uid)
            return replyCode(response, kPermissionDenied, QStringLiteral("not your score"));
        const DemoScore& s = user->score;
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("period"), s.period},
                                        {QStringLiteral("reward_item_id"), double(s.rewardItemId)},
                                        {QStringLiteral("reward_item_name"), s.rewardItemName},
                                        {QStringLiteral("reward_status"), s.rewardStatus},
                                        {QStringLiteral("score"), s.score},
                                        {QStringLiteral("target_item_is_set"), s.targetItemIsSet},
                                        {QStringLiteral("uid"), double(user->uid)},
                                        {QStringLiteral("max_score"), s.maxScore},
                                        {QStringLiteral("item_url"), s.itemUrl},
                                        {QStringLiteral("prev_max_score"), s.prevMaxScore},
                                        {QStringLiteral("prev_item_url"), s.prevItemUrl}});
    });

    // The winners of a red-versus-blue contest, one card each: only the course's teacher,
    // only for the course's students, each named once.
    api.server.Post("/score/pk_over_give_score", [&api](const httplib::Request& request, httplib::Response& response) {
        CourseRequest course;
        if (!takeCourseRequest(api, request, response, &course))
            return;
        if (course.user->uid != course.course->teacher)
            return replyCode(response, kPermissionDenied, QStringLiteral("only the teacher gives cards"));
        const QJsonValue uids = course.body.value(QStringLiteral("student_uids"));
        if (!uids.isArray() || uids.toArray().isEmpty())
            return replyCode(response, kInvalidParam, QStringLiteral("no winners"));
        QSet<quint32> winners;
        for (const QJsonValue& value : uids.toArray()) {
            const double uid = wholeNumber(value, 1, 4294967295.0, 0);
            if (uid == 0 || !course.course->students.contains(quint32(uid)) || winners.contains(quint32(uid)))
                return replyCode(response, kInvalidParam, QStringLiteral("bad winner"));
            winners.insert(quint32(uid));
        }
        api.log(QStringLiteral("contest cards given in course %1 to %2 students").arg(course.course->courseId).arg(winners.size()));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("ok")}});
    });
}

} // namespace LocalService
