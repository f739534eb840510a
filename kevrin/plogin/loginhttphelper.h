#pragma once

#include "base/xorwithkey.h"
#include "kevrin/settings/loginresponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace VX {

class HttpReply;

// The version text the account requests carry.
QString clientVersion();
// The client type of the account requests.
int clientType();

// Lower-case hex MD5 of the Latin-1 bytes of a password: the form the service stores.
QString passwordDigest(const QString& password);
// Upper-case hex MD5 of "phone#<first four of phone>#<version>#<type>".
QString makeVerifyCode(const QString& phone);

// Fill the record from a reply body; a body that is not a JSON object leaves it as it is.
void parseLoginResponse(const QByteArray& body, LoginResponse& response);
void parseVerifyCodeLoginResponse(const QByteArray& body, VerifyCodeLoginResponse& response);
void parseCommonResponse(const QByteArray& body, CommonResponse& response);

// Request record of the password login.
class LoginData {
public:
    LoginData();
    // hashed: password already is the digest; otherwise it is digested here.
    LoginData(const QString& account, const QString& password, bool hashed);

    QString account;
    QString password;
    QString version;
    int terminal = 0;
};

// Request record of the login with a text-message code.
class LoginVerifyData {
public:
    LoginVerifyData(const QString& phone, const QString& code);

    QString account;
    QString password;
    QString version;
    int terminal = 0;
    QString verifyCode;
};

// The account requests: password login, code login and password reset. Answers come on
// the owner's thread, one signal per request.
class LoginHttpHelper : public QObject {
    Q_OBJECT
public:
    explicit LoginHttpHelper(QObject* parent = nullptr);

    void Login(const LoginData& loginData);
    void LoginWithVerifyCode(const LoginVerifyData& verifyData);
    // newPwd is already the password digest.
    void resetPassword(const QString& phoneNo, const QString& code, const QString& newPwd);

public slots:
    void slotVerifyCodeLoginResponse();

signals:
    void signal_loginResponse(VX::LoginResponse response);
    void signal_loginNetworkError(int code, QString msg);
    void signal_verifyCodeLoginResponse(VX::VerifyCodeLoginResponse resp);
    void signal_verifyCodeLoginNetError(int code, QString msg);
    void signalResetPwdNetworkError(int code, QString msg);
    void signalResetPwdResponse(VX::CommonResponse commonRsp);

private:
    HttpReply* postAccount(int urlId, const QJsonObject& body, bool jsonLines);
    void onLoginReply(HttpReply* reply);
    void onResetPasswordReply(HttpReply* reply);

    LoginData m_loginData;
    bool m_resend = true;
};

} // namespace VX
