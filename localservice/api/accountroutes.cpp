// Sign-in: password and code login, the code request, the password reset and the keep-alive.

#include "localservice/api/apicontext.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace LocalService {

namespace {

constexpr int kAccountOrPasswordWrong = 11;
constexpr int kInvalidAccount = 12;
constexpr int kVerifyFailed = 9;
constexpr int kCodeAskedTooOften = 43;
constexpr int kCodeExpired = 51;

// Wrong passwords and codes: a few are free, then the account waits (passwords) or the code
// is void until a new one is asked for, and each time it happens again the wait doubles.
constexpr int kFreeAttempts = 5;
constexpr int kLongestWaitShift = 10; // 1 s << 10: about 17 minutes

using SteadyClock = std::chrono::steady_clock;

int secondsUntil(SteadyClock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - SteadyClock::now()).count();
    return int(std::max<qint64>(1, (left + 999) / 1000));
}

SteadyClock::duration doublingWait(int step)
{
    return std::chrono::seconds(1LL << std::min(std::max(step, 0), kLongestWaitShift));
}

struct SignInAttempts {
    struct Password {
        int wrong = 0;
        SteadyClock::time_point lockedUntil;
        std::shared_ptr<std::mutex> gate; // held while one sign-in of the account is checked
    };
    struct Code {
        // Empty: the run's code, printed at start; a code voided and asked for again is new.
        QString value;
        int wrong = 0;
        bool voided = false;
        int voids = 0;
        SteadyClock::time_point rearmAt;
    };
    std::mutex mutex;
    std::map<quint32, Password> passwords; // by uid; only accounts that exist
    std::map<quint32, Code> codes;
};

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
    QString notKept;
    const QString token = api.state.issueToken(account.uid, &notKept);
    // A sign-in the sessions file cannot hold would be gone after a restart: none is handed out.
    if (token.isEmpty()) {
        api.log(QStringLiteral("uid %1: sign-in refused, the session cannot be kept: %2").arg(account.uid).arg(notKept));
        return QJsonObject{{QStringLiteral("code"), kNotKept},
                           {QStringLiteral("msg"), QStringLiteral("登录未能保存：%1，请稍后再试").arg(notKept)}};
    }
    return QJsonObject{
        {QStringLiteral("code"), 0},
        {QStringLiteral("msg"), QStringLiteral("ok")},
        {QStringLiteral("uid"), double(account.uid)},
        {QStringLiteral("phoneno"), account.phone},
        {QStringLiteral("token"), token},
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

// The checked body and account of a code request; null once the refusal is answered.
const DemoAccount* codeRequestAccount(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                                      QJsonObject* body)
{
    if (!requestObject(request, body)) {
        replyCode(response, kInvalidParam, QStringLiteral("请求内容有误"));
        return nullptr;
    }
    if (!verifyCodeMatches(*body)) {
        replyCode(response, kVerifyFailed, QStringLiteral("请求校验失败"));
        return nullptr;
    }
    const DemoAccount* account = api.state.data().accountByPhone(body->value(QLatin1String("phone")).toString());
    if (!account)
        replyCode(response, kInvalidAccount, QStringLiteral("账号不存在"));
    return account;
}

// The code given for the account, counted like a sign-in's: wrong ones void the code after a
// few tries. False once the refusal is answered.
bool codeAccepted(ApiContext& api, SignInAttempts& attempts, const DemoAccount& account, const QString& given,
                  httplib::Response& response)
{
    std::lock_guard<std::mutex> lock(attempts.mutex);
    SignInAttempts::Code& code = attempts.codes[account.uid];
    if (code.voided) {
        replyCode(response, kCodeExpired, QStringLiteral("验证码错误次数过多已失效，请重新获取"));
        return false;
    }
    const QString expected = code.value.isEmpty() ? api.state.demoCode() : code.value;
    if (given != expected) {
        if (++code.wrong >= kFreeAttempts) {
            // The first time a new code can be asked for at once, then the wait doubles.
            code.voided = true;
            code.rearmAt = SteadyClock::now() + (code.voids == 0 ? SteadyClock::duration::zero()
                                                                 : doublingWait(code.voids - 1));
            ++code.voids;
            api.log(QStringLiteral("uid %1: code void after %2 wrong tries").arg(account.uid).arg(code.wrong));
        }
        replyCode(response, kAccountOrPasswordWrong, QStringLiteral("验证码错误"));
        return false;
    }
    // The tries start over; the code stands.
    const QString value = code.value;
    code = SignInAttempts::Code();
    code.value = value;
    return true;
}

// What a client sends for a password: the lower-case or upper-case hex MD5 of it.
bool isPasswordDigest(const QString& text)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return digest.match(text).hasMatch();
}

} // namespace

void registerAccountRoutes(ApiContext& api)
{
    auto attempts = std::make_shared<SignInAttempts>();
    api.server.Post("/user/auth/login", [&api, attempts](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("请求内容有误"));
        const DemoAccount* account = api.state.data().accountByPhone(body.value(QLatin1String("phone")).toString());
        const QString digest = body.value(QLatin1String("pwd")).toString();
        if (!account)
            return replyCode(response, kAccountOrPasswordWrong, QStringLiteral("账号或密码错误"));
        std::shared_ptr<std::mutex> gate;
        {
            std::lock_guard<std::mutex> lock(attempts->mutex);
            SignInAttempts::Password& tries = attempts->passwords[account->uid];
            if (!tries.gate)
                tries.gate = std::make_shared<std::mutex>();
            gate = tries.gate;
        }
        // One check at a time per account, so that its guesses are counted as they come; the
        // slow hash of a password a user set holds up no other account.
        std::lock_guard<std::mutex> oneAtATime(*gate);
        {
            std::lock_guard<std::mutex> lock(attempts->mutex);
            const SignInAttempts::Password& tries = attempts->passwords[account->uid];
            if (SteadyClock::now() < tries.lockedUntil)
                return replyCode(response, kAccountOrPasswordWrong,
                                 QStringLiteral("密码错误次数过多，请%1秒后再试")
                                     .arg(secondsUntil(tries.lockedUntil)));
        }
        const bool right = api.state.passwordMatches(*account, digest);
        {
            std::lock_guard<std::mutex> lock(attempts->mutex);
            SignInAttempts::Password& tries = attempts->passwords[account->uid];
            if (!right) {
                if (++tries.wrong >= kFreeAttempts) {
                    tries.lockedUntil = SteadyClock::now() + doublingWait(tries.wrong - kFreeAttempts);
                    api.log(QStringLiteral("uid %1: %2 wrong passwords in a row").arg(account->uid).arg(tries.wrong));
                }
                return replyCode(response, kAccountOrPasswordWrong, QStringLiteral("账号或密码错误"));
            }
            tries.wrong = 0;
            tries.lockedUntil = SteadyClock::time_point();
        }
        api.log(QStringLiteral("uid %1 signed in with a password").arg(account->uid));
        replyJson(response, signedInReply(api, *account));
    });

    api.server.Post("/user/auth/msg_code", [&api, attempts](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        const DemoAccount* account = codeRequestAccount(api, request, response, &body);
        if (!account)
            return;
        {
            // Asking again makes a code voided by wrong tries good again, once its wait is over.
            std::lock_guard<std::mutex> lock(attempts->mutex);
            SignInAttempts::Code& code = attempts->codes[account->uid];
            if (code.voided) {
                if (SteadyClock::now() < code.rearmAt)
                    return replyCode(response, kCodeAskedTooOften,
                                     QStringLiteral("请%1秒后再获取验证码").arg(secondsUntil(code.rearmAt)));
                code.voided = false;
                code.wrong = 0;
                code.value = ServiceState::newLoginCode();
                // No text message leaves this machine: the new code goes to the service's
                // console, as the run's code did, never to its log.
                std::printf("Code login: new code for %s: %s\n", qPrintable(account->phone), qPrintable(code.value));
                std::fflush(stdout);
            }
        }
        replyCode(response, 0, QStringLiteral("ok"));
    });

    api.server.Post("/user/auth/code_login", [&api, attempts](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        const DemoAccount* account = codeRequestAccount(api, request, response, &body);
        if (!account)
            return;
        if (!codeAccepted(api, *attempts, *account, body.value(QLatin1String("code")).toString(), response))
            return;
        QString error;
        const QString remembered = api.state.rememberedLogin(*account, &error);
        if (remembered.isEmpty()) {
            api.log(QStringLiteral("uid %1: code sign-in refused, %2").arg(account->uid).arg(error));
            return replyCode(response, kNotKept, QStringLiteral("登录未能保存：%1，请稍后再试").arg(error));
        }
        api.log(QStringLiteral("uid %1 signed in with a code").arg(account->uid));
        QJsonObject reply = signedInReply(api, *account);
        if (reply.value(QLatin1String("code")).toInt() == 0)
            reply.insert(QStringLiteral("pwd"), remembered);
        replyJson(response, reply);
    });

    // A new password with a text-message code. The password comes as its MD5, the form every
    // sign-in sends; the old one stops working and every sign-in of the account ends.
    api.server.Post("/user/auth/reset_password", [&api, attempts](const httplib::Request& request,
                                                                  httplib::Response& response) {
        QJsonObject body;
        if (!requestObject(request, &body))
            return replyCode(response, kInvalidParam, QStringLiteral("请求内容有误"));
        // The client sends the phone as typed, blanks around it included.
        const QString phone = body.value(QLatin1String("phoneno")).toString().trimmed();
        const QString code = body.value(QLatin1String("code")).toString();
        const QString digest = body.value(QLatin1String("password")).toString();
        if (phone.isEmpty() || code.isEmpty() || digest.isEmpty())
            return replyCode(response, kInvalidParam, QStringLiteral("手机号、验证码和新密码都不能为空"));
        const DemoAccount* account = api.state.data().accountByPhone(phone);
        if (!account)
            return replyCode(response, kInvalidAccount, QStringLiteral("账号不存在"));
        if (!isPasswordDigest(digest))
            return replyCode(response, kInvalidParam, QStringLiteral("新密码格式有误"));
        // Compared with the old one only once the code is right: no one else learns it.
        if (!codeAccepted(api, *attempts, *account, code, response))
            return;
        if (api.state.passwordMatches(*account, digest))
            return replyCode(response, kInvalidParam, QStringLiteral("新密码不能与原密码相同"));
        QString error;
        if (!api.state.setPassword(account->uid, digest, &error)) {
            api.log(QStringLiteral("uid %1: new password not kept, %2").arg(account->uid).arg(error));
            return replyCode(response, kNotKept, QStringLiteral("新密码未能保存：%1，请稍后再试").arg(error));
        }
        {
            // A wait earned with the old password does not hold the new one back.
            std::lock_guard<std::mutex> lock(attempts->mutex);
            SignInAttempts::Password& tries = attempts->passwords[account->uid];
            tries.wrong = 0;
            tries.lockedUntil = SteadyClock::time_point();
        }
        const int ended = api.state.revokeTokensOf(account->uid);
        if (api.state.endPushSessionsOf)
            api.state.endPushSessionsOf(account->uid);
        api.log(QStringLiteral("uid %1 reset the password, %2 sign-ins ended").arg(account->uid).arg(ended));
        replyCode(response, 0, QStringLiteral("ok"));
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
