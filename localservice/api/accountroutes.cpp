// Sign-in: password and code login, the code request and the keep-alive.

#include "localservice/api/apicontext.h"

#include <QCryptographicHash>
#include <QJsonObject>

namespace LocalService {

namespace {

constexpr int kAccountOrPasswordWrong = 11;
constexpr int kInvalidAccount = 12;
constexpr int kVerifyFailed = 9;

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

int bizRole(Role role)
{
    switch (role) {
    case Role::Teacher: return 1;
    case Role::Assistant: return 2;
    case Role::Student: return 0;
    }
    return 0;
}

QJsonObject signedInReply(ApiContext& api, const DemoAccount& account)
{
    return QJsonObject{
        {QStringLiteral("code"), 0},
        {QStringLiteral("msg"), QStringLiteral("ok")},
        {QStringLiteral("uid"), double(account.uid)},
        {QStringLiteral("phoneno"), account.phone},
        {QStringLiteral("token"), api.state.issueToken(account.uid)},
        {QStringLiteral("photo_url"), api.state.photoUrlOf(account)},
        {QStringLiteral("nick_name"), api.state.nickNameOf(account)},
        {QStringLiteral("biz_role"), bizRole(account.role)},
        {QStringLiteral("biz_type"), 0},
        {QStringLiteral("monitor"), account.monitor},
    };
}

// The request's device check: the client digests its phone, version and type.
bool verifyCodeMatches(const QJsonObject& body)
{
    const QString phone = body.value(QLatin1String("phone")).toString();
    const QString text = phone + QLatin1Char('#') + phone.left(4) + QLatin1Char('#')
        + body.value(QLatin1String("ver")).toString() + QLatin1Char('#') + body.value(QLatin1String("ctype")).toString();
    return md5Hex(text).toUpper() == body.value(QLatin1String("verify_code")).toString();
}

} // namespace

void registerAccountRoutes(ApiContext& api)
{
    api.server.Post("/user/auth/login", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("bad request body"));
        const DemoAccount* account = api.state.data().accountByPhone(body.value(QLatin1String("phone")).toString());
        const QString digest = body.value(QLatin1String("pwd")).toString();
        if (!account || digest.compare(md5Hex(account->password), Qt::CaseInsensitive) != 0)
            return replyCode(response, kAccountOrPasswordWrong, QStringLiteral("account or password wrong"));
        api.log(QStringLiteral("uid %1 signed in with a password").arg(account->uid));
        replyJson(response, signedInReply(api, *account));
    });

    api.server.Post("/user/auth/msg_code", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("bad request body"));
        if (!verifyCodeMatches(body))
            return replyCode(response, kVerifyFailed, QStringLiteral("request check failed"));
        if (!api.state.data().accountByPhone(body.value(QLatin1String("phone")).toString()))
            return replyCode(response, kInvalidAccount, QStringLiteral("no such account"));
        // No text message leaves this machine: the code of the run is on the service's console.
        replyCode(response, 0, QStringLiteral("ok"));
    });

    api.server.Post("/user/auth/code_login", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("bad request body"));
        if (!verifyCodeMatches(body))
            return replyCode(response, kVerifyFailed, QStringLiteral("request check failed"));
        const DemoAccount* account = api.state.data().accountByPhone(body.value(QLatin1String("phone")).toString());
        if (!account)
            return replyCode(response, kInvalidAccount, QStringLiteral("no such account"));
        if (body.value(QLatin1String("code")).toString() != api.state.demoCode())
            return replyCode(response, kAccountOrPasswordWrong, QStringLiteral("code wrong"));
        api.log(QStringLiteral("uid %1 signed in with a code").arg(account->uid));
        QJsonObject reply = signedInReply(api, *account);
        reply.insert(QStringLiteral("pwd"), md5Hex(account->password));
        replyJson(response, reply);
    });

    api.server.Post("/user/auth/keepalive", [&api](const httplib::Request& request, httplib::Response& response) {
        const DemoAccount* account = signedInUser(api, request, response);
        if (!account)
            return;
        replyJson(response, QJsonObject{{QStringLiteral("code"), 0},
                                        {QStringLiteral("msg"), QStringLiteral("ok")},
                                        {QStringLiteral("token"), QString::fromStdString(request.get_header_value("vx-token"))}});
    });
}

} // namespace LocalService
