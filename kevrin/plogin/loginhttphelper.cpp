/*
 * Sends the password login, the code login and the password reset as JSON posts and turns the
 * replies into typed signals. Each call builds a body, posts it through postAccount and waits for
 * the reply's finished signal. The reply handler then separates transport errors from server
 * answers, which have a signal each. Successful logins also go to PLoginManager before the signal
 * is emitted. m_loginData keeps the last password login so that it can be repeated once after a
 * transport error.
 */
#include "kevrin/plogin/loginhttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/http/requestconstants.h"
#include "kevrin/plogin/ploginmanager.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace VX {

namespace {

// Keys for the lookup in ServerUrlTable; the addresses themselves are not kept here.
constexpr int kLoginUrlId = 3;
constexpr int kCodeLoginUrlId = 4;
constexpr int kResetPasswordUrlId = 5;

// The service digests the Latin-1 bytes of the text, so the client must do the same;
// a character outside Latin-1 becomes '?' on both sides.
QByteArray md5OfLatin1(const QString& text)
{
    return QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex();
}

// The body is compact JSON in both cases. jsonLines only decides whether the connection and
// content-type header lines are added: both logins ask for them, the reset does not.
HttpRequest accountRequest(int urlId, const QJsonObject& body, bool jsonLines)
{
    HttpRequest request;
    request.setUrl(ServerUrlTable::GetInstance()->GetUrl(urlId));
    if (jsonLines) {
        request.addHeader(httpHeaderLine(QStringLiteral("Connection"), QStringLiteral("close")));
        request.addHeader(standardHeaderLine(HeaderContentType, QStringLiteral("application/json")));
    }
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return request;
}

// ok is true only when the body is a JSON object. For broken JSON or an array it is false and the
// returned object is empty, so callers must test ok to tell that from a real but empty object.
QJsonObject bodyObject(const QByteArray& body, bool* ok)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    *ok = doc.isObject();
    return doc.object();
}

// Result code and message, which every account reply carries.
template <typename R>
void readEnvelope(const QJsonObject& obj, R& response)
{
    // A missing key leaves the caller's value alone. A key that is present with a null value still
    // counts and is converted.
    if (obj.contains(QLatin1String("code")))
        response.code = jsonInt(obj.value(QLatin1String("code")));
    if (obj.contains(QLatin1String("msg")))
        response.msg = jsonString(obj.value(QLatin1String("msg")));
}

// A successful sign-in replaces the manager's record whole, so nothing of an earlier
// user survives; other replies only update what they carry.
void feedLoginManager(const QByteArray& body, bool signedIn)
{
    PLoginManager* manager = PLoginManager::getInstance();
    // Clearing has to come before the update; the other way round it would wipe the login just
    // received.
    if (signedIn)
        manager->clear();
    manager->updateLoginInfo(body);
}

} // namespace

// Used twice in a code login: in the "ver" field and inside the text hashed by makeVerifyCode.
// Both must name the same version, so change it only here.
QString clientVersion() { return QStringLiteral("1.5.0.11"); }

int clientType() { return 10; }

// Gives 32 lowercase hex digits. Login and reset both use this function, so a password set by a
// reset has the same form as the one sent at the next login.
QString passwordDigest(const QString& password)
{
    return QString::fromLatin1(md5OfLatin1(password));
}

QString makeVerifyCode(const QString& phone)
{
    const QString text = phone + QLatin1Char('#') + phone.left(4) + QLatin1Char('#') + clientVersion()
        + QLatin1Char('#') + QString::number(clientType());
    return QString::fromLatin1(md5OfLatin1(text)).toUpper();
}

// Fills in only what the body carries. Absent keys keep the values the caller's object had, and a
// body that is not a JSON object changes nothing at all, the result code included.
void parseLoginResponse(const QByteArray& body, LoginResponse& response)
{
    bool ok = false;
    const QJsonObject obj = bodyObject(body, &ok);
    if (!ok)
        return;
    readEnvelope(obj, response);
    if (obj.contains(QLatin1String("uid")))
        response.uid = jsonUid(obj.value(QLatin1String("uid")));
    if (obj.contains(QLatin1String("phoneno")))
        response.phoneno = jsonString(obj.value(QLatin1String("phoneno")));
    if (obj.contains(QLatin1String("token")))
        response.token = jsonString(obj.value(QLatin1String("token")));
    if (obj.contains(QLatin1String("photo_url")))
        response.photo_url = jsonString(obj.value(QLatin1String("photo_url")));
    if (obj.contains(QLatin1String("nick_name")))
        response.nick_name = jsonString(obj.value(QLatin1String("nick_name")));
    if (obj.contains(QLatin1String("biz_role")))
        response.biz_role = jsonInt(obj.value(QLatin1String("biz_role")));
    if (obj.contains(QLatin1String("biz_type")))
        response.biz_type = jsonInt(obj.value(QLatin1String("biz_type")));
    if (obj.contains(QLatin1String("monitor")))
        response.monitor = jsonInt(obj.value(QLatin1String("monitor")));
}

// Lets parseLoginResponse read the shared fields and then parses the body a second time for "pwd",
// which only this reply type has.
void parseVerifyCodeLoginResponse(const QByteArray& body, VerifyCodeLoginResponse& response)
{
    parseLoginResponse(body, response);
    bool ok = false;
    const QJsonObject obj = bodyObject(body, &ok);
    if (ok && obj.contains(QLatin1String("pwd")))
        response.pwd = jsonString(obj.value(QLatin1String("pwd")));
}

void parseCommonResponse(const QByteArray& body, CommonResponse& response)
{
    bool ok = false;
    const QJsonObject obj = bodyObject(body, &ok);
    if (ok)
        readEnvelope(obj, response);
}

LoginData::LoginData() : version(clientVersion()), terminal(clientType()) {}

// In the initialisers the names in brackets mean the parameters, not the members. Pass hashed as
// true for a stored digest, as hashing it again would give a different value. With false, "abc"
// becomes 900150983cd24fb0d6963f7d28e17f72.
LoginData::LoginData(const QString& account, const QString& password, bool hashed)
    : account(account),
      password(hashed ? password : passwordDigest(password)),
      version(clientVersion()),
      terminal(clientType())
{
}

LoginVerifyData::LoginVerifyData(const QString& phone, const QString& code)
    : account(phone), version(clientVersion()), terminal(clientType()), verifyCode(code)
{
}

// Registration lets Qt copy these types when a signal is delivered through a queued connection.
LoginHttpHelper::LoginHttpHelper(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<LoginResponse>();
    qRegisterMetaType<VerifyCodeLoginResponse>();
    qRegisterMetaType<CommonResponse>();
}

HttpReply* LoginHttpHelper::postAccount(int urlId, const QJsonObject& body, bool jsonLines)
{
    HttpReply* reply = GlobalNetworkManager::instance()->post(accountRequest(urlId, body, jsonLines));
    // Outstanding replies go with the helper.
    reply->setParent(this);
    return reply;
}

void LoginHttpHelper::Login(const LoginData& login_data)
{
    VXLOG_INFO("Login", login_data.account, login_data.version, login_data.terminal);
    // Kept for onLoginReply, which may have to send the same login again. On such a repeat the
    // argument is this very member.
    m_loginData = login_data;

    QJsonObject body;
    body.insert(QStringLiteral("phone"), login_data.account);
    body.insert(QStringLiteral("pwd"), login_data.password);
    body.insert(QStringLiteral("ver"), login_data.version);
    // The client type travels as text, "10", not as a JSON number.
    body.insert(QStringLiteral("ctype"), QString::number(login_data.terminal));
    HttpReply* reply = postAccount(kLoginUrlId, body, true);
    // With this as the context object, Qt drops the connection when the helper is destroyed, so
    // the lambda cannot run on a dead helper.
    connect(reply, &HttpReply::finished, this, [this, reply] { onLoginReply(reply); });
}

void LoginHttpHelper::onLoginReply(HttpReply* reply)
{
    // The handler runs inside the reply's own signal, so the reply must not be deleted at once. It
    // stays usable until control is back in the event loop.
    reply->deleteLater();
    if (reply->hasError()) {
        const int code = reply->curlError();
        const QString text = reply->curlErrorString();
        VXLOG_WARNING(QStringLiteral("Login failed, error: %1 msg:%2").arg(code).arg(text));
        if (m_resend) {
            // The flag is cleared before the login is repeated, so a second failure reaches the
            // signal below and does not loop. The first failure is then not reported to listeners.
            m_resend = false;
            Login(m_loginData);
            return;
        }
        emit signal_loginNetworkError(code, text);
        return;
    }
    const QByteArray body = reply->resp();
    // Only the log gets the redacted copy; parsing and the manager need the full body.
    const QByteArray ret_content = redactSecrets(body);
    VXLOG_INFO("Login response: ", ret_content);
    LoginResponse response;
    parseLoginResponse(body, response);
    // Done before the signal, so that receivers already find the new data in the manager. A
    // refused login is fed in too, but without clearing the record first.
    feedLoginManager(body, response.code == 0);
    emit signal_loginResponse(response);
}

void LoginHttpHelper::LoginWithVerifyCode(const LoginVerifyData& verifyData)
{
    const QString account = verifyData.account;
    const int codeLength = verifyData.verifyCode.size();
    // The code's length is logged in place of the code.
    VXLOG_INFO("LoginWithVerifyCode", account, codeLength);

    QJsonObject body;
    body.insert(QStringLiteral("phone"), verifyData.account);
    body.insert(QStringLiteral("ver"), verifyData.version);
    body.insert(QStringLiteral("ctype"), QString::number(verifyData.terminal));
    // Two similar names: "verify_code" is the hash computed from the phone, while "code" is what
    // the user typed from the message.
    body.insert(QStringLiteral("verify_code"), makeVerifyCode(verifyData.account));
    body.insert(QStringLiteral("code"), verifyData.verifyCode);
    HttpReply* reply = postAccount(kCodeLoginUrlId, body, true);
    connect(reply, &HttpReply::finished, this, &LoginHttpHelper::slotVerifyCodeLoginResponse);
}

void LoginHttpHelper::slotVerifyCodeLoginResponse()
{
    // Depends on sender(), so it works only as a slot connected to a reply. Called directly it
    // finds no reply and returns.
    auto* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->hasError()) {
        const QString text = reply->curlErrorString();
        VXLOG_WARNING(QStringLiteral("slotVerifyCodeLoginResponse failed: %1").arg(text));
        emit signal_verifyCodeLoginNetError(reply->curlError(), text);
        return;
    }
    const QByteArray body = reply->resp();
    const QByteArray content = redactSecrets(body);
    VXLOG_INFO("Verify Code Login Response:", content);
    VerifyCodeLoginResponse response;
    parseVerifyCodeLoginResponse(body, response);
    // The code login signs a user in as much as the password login does.
    if (response.code == 0)
        feedLoginManager(body, true);
    emit signal_verifyCodeLoginResponse(response);
}

// newPwd must already be a digest, since it is sent as given. The keys differ from those of the
// logins: "phoneno" and "password" here, "phone" and "pwd" there.
void LoginHttpHelper::resetPassword(const QString& phoneNo, const QString& code, const QString& newPwd)
{
    const int codeLength = code.size();
    const int newPwdLength = newPwd.size();
    VXLOG_INFO("ResetPassword", phoneNo, codeLength, newPwdLength);

    QJsonObject body;
    body.insert(QStringLiteral("phoneno"), phoneNo);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("password"), newPwd);
    HttpReply* reply = postAccount(kResetPasswordUrlId, body, false);
    connect(reply, &HttpReply::finished, this, [this, reply] { onResetPasswordReply(reply); });
}

// A transport error and a refusal by the server take different signals: the second arrives through
// signalResetPwdResponse with a code other than 0. A reset signs nobody in, so the manager is not
// updated, and a failed request is not repeated.
void LoginHttpHelper::onResetPasswordReply(HttpReply* reply)
{
    reply->deleteLater();
    if (reply->hasError()) {
        const int code = reply->curlError();
        const QString text = reply->curlErrorString();
        VXLOG_WARNING(QStringLiteral("ResetPassword failed, error: %1 msg:%2").arg(code).arg(text));
        emit signalResetPwdNetworkError(code, text);
        return;
    }
    const QByteArray ret_content = redactSecrets(reply->resp());
    VXLOG_INFO("ResetPassword response: ", ret_content);
    CommonResponse response;
    parseCommonResponse(reply->resp(), response);
    emit signalResetPwdResponse(response);
}

} // namespace VX
