#pragma once

#include "common/core/psingleton.h"

#include <QByteArray>
#include <QDebug>
#include <QObject>
#include <QString>
#include <QtGlobal>

// The user fields of the last sign-in reply, in memory. GUI thread only.
class PLoginManager : public QObject, public PSingleton<PLoginManager> {
    Q_OBJECT
public:
    struct LoginInfo {
        quint32 uid = 0;
        QString phoneno;
        QString token;
        QString photo_url;
        QString nick_name;
        int biz_role = 0;
        int biz_type = 0;
        int monitor = 0;

        // Debug text of the record; the token is masked.
        QString toString() const;
    };

    // Copies the keys a reply body carries; a body that is not a JSON object changes nothing.
    void updateLoginInfo(const QByteArray& reply);
    // Back to the defaults: at logout and before a new sign-in is filled in.
    void clear();

    LoginInfo& getLoginInfo() { return m_loginInfo; }
    const LoginInfo& getLoginInfo() const { return m_loginInfo; }

    QString toString() const;

private:
    friend class PSingleton<PLoginManager>;
    PLoginManager() = default;

    LoginInfo m_loginInfo;
};

QDebug operator<<(QDebug debug, const PLoginManager& manager);
