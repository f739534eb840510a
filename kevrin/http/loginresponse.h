#pragma once

#include <QString>
#include <QtGlobal>

namespace VX {

// Reply record of the sign-in calls.
struct LoginResponse {
    QString phoneno;
    quint32 uid = 0;
    QString token;
    QString photo_url;
    QString nick_name;
    int biz_role = 0;
    int biz_type = 0;
    int monitor = 0;
};

} // namespace VX
