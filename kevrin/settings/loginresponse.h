#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace VX {

// Reply record of the sign-in calls. uid is unsigned 32-bit and stays 0 when the reply
// carries none.
struct LoginResponse {
    int code = -1;
    QString msg;
    quint32 uid = 0;
    QString phoneno;
    QString token;
    QString photo_url;
    QString nick_name;
    int biz_role = 0;
    int biz_type = 0;
    int monitor = 0;
};

// A code login answers with the account's password digest as well.
struct VerifyCodeLoginResponse : LoginResponse {
    QString pwd;
};

// Reply record of the calls that answer only with a result code and a message.
struct CommonResponse {
    int code = -1;
    QString msg;
};

} // namespace VX

Q_DECLARE_METATYPE(VX::LoginResponse)
Q_DECLARE_METATYPE(VX::VerifyCodeLoginResponse)
Q_DECLARE_METATYPE(VX::CommonResponse)
