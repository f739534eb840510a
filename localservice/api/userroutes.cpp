// Profiles of users: their records, nick names and photos.

#include "localservice/api/apicontext.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace LocalService {

void registerUserRoutes(ApiContext& api)
{
    api.server.Post("/user/user_info", [&api](const httplib::Request& request, httplib::Response& response) {
        if (!signedInUser(api, request, response))
            return;
        QJsonObject body;
        requestObject(request, &body);
        // A missing or non-array "uids" reads as an empty list, which is answered with code 0 and
        // empty "infos".
        const QJsonArray uids = body.value(QLatin1String("uids")).toArray();
        if (uids.size() > kMaxUidsPerRequest)
            return replyCode(response, 16, QStringLiteral("用户编号过多"));
        QJsonArray infos;
        for (const QJsonValue& value : uids) {
            // Anything but a whole number from 1 to 4294967295 becomes uid 0. The demo data gives
            // no account that uid, so a bad entry is looked up in vain like an unknown one.
            const DemoAccount* account =
                api.state.data().accountByUid(static_cast<quint32>(wholeNumber(value, 1, 4294967295.0, 0)));
            // Unknown uids are passed over, so the answer can be shorter than the request. The
            // client has to match the records by "uid", not by position; a uid asked for twice is
            // answered twice.
            if (!account)
                continue;
            infos.append(QJsonObject{{QStringLiteral("uid"), double(account->uid)},
                                     {QStringLiteral("photo_url"), api.state.photoUrlOf(*account)},
                                     {QStringLiteral("nick_name"), api.state.nickNameOf(*account)}});
        }
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("infos"), infos}});
    });

    api.server.Post("/user/nickname", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = signedInUser(api, request, response);
        if (!user)
            return;
        QJsonObject body;
        requestObject(request, &body);
        // The new name is taken from the body but the uid from the sign-in, so a user can rename
        // no one else.
        const QString nickName = body.value(QLatin1String("nick_name")).toString();
        if (!ServiceState::acceptableNickName(nickName))
            return replyCode(response, kInvalidParam, QStringLiteral("昵称不符合要求"));
        QString notKept;
        // Success is answered after setNickName has reported the name as kept; otherwise its
        // reason goes to both the log and the user.
        if (!api.state.setNickName(user->uid, nickName, &notKept)) {
            api.log(QStringLiteral("uid %1: nick name not kept, %2").arg(user->uid).arg(notKept));
            return replyCode(response, kNotKept, QStringLiteral("昵称未能保存：%1").arg(notKept));
        }
        api.log(QStringLiteral("uid %1 changed the nick name").arg(user->uid));
        replyCode(response, 0, QStringLiteral("ok"));
    });

    // The demo accounts' photos: files of the folder beside the program.
    const QString photos = QCoreApplication::applicationDirPath() + QStringLiteral("/demofiles");
    // Mounting fails when the folder does not exist. That is logged and the other routes work on
    // without photos.
    if (!api.server.set_mount_point("/files", photos.toStdString()))
        api.log(QStringLiteral("no photo folder at %1").arg(photos));
}

} // namespace LocalService
