// The extension sources of the in-class courseware picker: one source, the demo page that
// lists the demo web coursewares, with its two tab icons, open to every business type.

#include "localservice/api/apicontext.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace LocalService {

namespace {

// The address the pages are offered under: the one the client reached the service by.
QString serviceBase(const httplib::Request& request)
{
    static const QRegularExpression hostText(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$"));
    const QString host = QString::fromStdString(request.get_header_value("Host"));
    return QStringLiteral("http://") + (hostText.match(host).hasMatch() ? host : QStringLiteral("127.0.0.1"));
}

} // namespace

void registerCoursewareSourceRoutes(ApiContext& api)
{
    api.server.Get("/netdisk/source_info", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* user = signedInUser(api, request, response);
        if (!user)
            return;
        const QString files = serviceBase(request) + QStringLiteral("/courseware/");
        QJsonObject source{
            {QStringLiteral("url"), files + QStringLiteral("extension.html")},
            {QStringLiteral("name"), QString::fromUtf8("互动课件")},
            {QStringLiteral("parameters"), QJsonArray{QStringLiteral("uid"), QStringLiteral("role"),
                                                      QStringLiteral("courseid")}},
            {QStringLiteral("normal_icon"), files + QStringLiteral("source_normal.png")},
            {QStringLiteral("checked_icon"), files + QStringLiteral("source_checked.png")},
            {QStringLiteral("biz_whitelist"), QJsonArray()},
        };
        api.log(QStringLiteral("extension sources for uid %1").arg(user->uid));
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("sourceInfo"), QJsonArray{source}}});
    });
}

} // namespace LocalService
