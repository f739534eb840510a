// The task score of a user.

#include "localservice/api/apicontext.h"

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
}

} // namespace LocalService
