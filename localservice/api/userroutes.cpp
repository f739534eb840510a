// Profiles of users.

#include "localservice/api/apicontext.h"

#include <QJsonArray>

namespace LocalService {

namespace {

constexpr int kMaxUidsPerRequest = 1000;

} // namespace

void registerUserRoutes(ApiContext& api)
{
    api.server.Post("/user/user_info", [&api](const httplib::Request& request, httplib::Response& response) {
        if (!signedInUser(api, request, response))
            return;
        QJsonObject body;
        requestObject(request, &body);
        const QJsonArray uids = body.value(QLatin1String("uids")).toArray();
        if (uids.size() > kMaxUidsPerRequest)
            return replyCode(response, 16, QStringLiteral("too many uids"));
        QJsonArray infos;
        for (const QJsonValue& value : uids) {
            const DemoAccount* account =
                api.state.data().accountByUid(static_cast<quint32>(wholeNumber(value, 1, 4294967295.0, 0)));
            if (!account)
                continue;
            infos.append(QJsonObject{{QStringLiteral("uid"), double(account->uid)},
                                     {QStringLiteral("photo_url"), account->photoUrl},
                                     {QStringLiteral("nick_name"), account->nickName}});
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("infos"), infos}});
    });
}

} // namespace LocalService
