#pragma once

#include "kevrin/settings/loginresponse.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace VX {

// Purposes of a text-message code request.
enum MsgCodeBizType {
    MsgCodeForLogin = 0,
    MsgCodeForResetPassword = 1,
};

// Fills code and message from a reply body and returns the code.
int parseMsgCodeResponse(const QByteArray& body, CommonResponse& response);
// "cd_secs" of a reply body; 60 when it holds none.
int parseMsgCodeWaitSeconds(const QByteArray& body);

// Asks the service to send a verification code to a phone.
class VerifyHttpHelper : public QObject {
    Q_OBJECT
public:
    explicit VerifyHttpHelper(QObject* parent = nullptr);

    void fetchMsgCode(const QString& phone, int bizType);

public slots:
    void slotFetchMsgCodeResponse();

signals:
    void fetchMsgCodeSucceed();
    void fetchMsgCodeRejected(QString detail);
    void fetchMsgCodeWaitAmonment(QString detail);
    void fetchMsgCodeNetError(int code, QString msg);
};

} // namespace VX
