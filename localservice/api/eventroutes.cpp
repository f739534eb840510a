// Event reports: taken and counted, nothing more.

#include "localservice/api/apicontext.h"

namespace LocalService {

// Logs one line per accepted report from a signed-in user; the sign-in is checked before the body.
void registerEventRoutes(ApiContext& api)
{
    api.server.Post("/event/report", [&api](const httplib::Request& request, httplib::Response& response) {
        if (!signedInUser(api, request, response))
            return;
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, 16, QStringLiteral("请求内容有误"));
        // An EventID that is missing or not a number is logged as 0 and still answered with
        // success.
        api.log(QStringLiteral("event %1 reported").arg(body.value(QLatin1String("EventID")).toInt()));
        replyCode(response, 0, QStringLiteral("ok"));
    });
}

} // namespace LocalService
