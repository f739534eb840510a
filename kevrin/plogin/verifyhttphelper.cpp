/*
 * Requests a text-message code and turns the answer into one of four signals. A transport error is
 * reported first, without looking at the body; otherwise the code in the body chooses between
 * success, a wait notice and a rejection.
 */
#include "kevrin/plogin/verifyhttphelper.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/http/requestconstants.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/plogin/loginhttphelper.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VX {

namespace {

constexpr int kMsgCodeUrlId = 6;
// The reply code that is answered with a wait notice instead of a plain rejection.
constexpr int kWaitCode = 43;
constexpr int kDefaultWaitSeconds = 60;

} // namespace

int parseMsgCodeResponse(const QByteArray& body, CommonResponse& response)
{
    // A body that is not a JSON object leaves the record alone, so the code it held on entry is
    // returned.
    parseCommonResponse(body, response);
    return response.code;
}

int parseMsgCodeWaitSeconds(const QByteArray& body)
{
    // A body that does not parse gives an empty object and so the default of 60. A value read as
    // -5 becomes 0.
    const QJsonObject obj = QJsonDocument::fromJson(body).object();
    if (!obj.contains(QLatin1String("cd_secs")))
        return kDefaultWaitSeconds;
    // A negative wait makes no sense to show.
    return qMax(0, jsonInt(obj.value(QLatin1String("cd_secs"))));
}

VerifyHttpHelper::VerifyHttpHelper(QObject* parent) : QObject(parent) {}

void VerifyHttpHelper::fetchMsgCode(const QString& phone, int bizType)
{
    HttpRequest request;
    request.setUrl(ServerUrlTable::GetInstance()->GetUrl(kMsgCodeUrlId));
    request.addHeader(httpHeaderLine(QStringLiteral("Connection"), QStringLiteral("close")));
    request.addHeader(standardHeaderLine(HeaderContentType, QStringLiteral("application/json")));

    QJsonObject body;
    body.insert(QStringLiteral("phone"), phone);
    body.insert(QStringLiteral("verify_code"), makeVerifyCode(phone));
    body.insert(QStringLiteral("ver"), clientVersion());
    // This and the purpose travel as strings: a bizType of 1 is sent as "1".
    body.insert(QStringLiteral("ctype"), QString::number(clientType()));
    body.insert(QStringLiteral("biz_type"), QString::number(bizType));
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));

    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Ties the reply to this helper, so a helper destroyed early takes the pending reply with it.
    reply->setParent(this);
    connect(reply, &HttpReply::finished, this, &VerifyHttpHelper::slotFetchMsgCodeResponse);
}

void VerifyHttpHelper::slotFetchMsgCodeResponse()
{
    // Only a call through a reply's signal has a sender; a direct call ends here without emitting.
    auto* reply = qobject_cast<HttpReply*>(sender());
    if (!reply)
        return;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    if (reply->hasError()) {
        emit fetchMsgCodeNetError(reply->curlError(), reply->curlErrorString());
        return;
    }
    const QByteArray body = reply->resp();
    // The log gets the masked copy, while parsing uses the unmasked body.
    const QByteArray content = redactSecrets(body);
    VXLOG_INFO("Fetch Msg Code Response :", content);

    CommonResponse response;
    const int code = parseMsgCodeResponse(body, response);
    if (code == 0) {
        emit fetchMsgCodeSucceed();
    } else if (code == kWaitCode) {
        // arg() binds to the localized text alone, so a "%1" in the service's message stays
        // untouched.
        const QString detail = serverErrorText(kWaitCode, response.msg)
            + Locale::GetInstance()
                  ->GetStringFromID(QStringLiteral("IDS_FETCH_MSG_WAIT_AMONMENT"))
                  .arg(parseMsgCodeWaitSeconds(body));
        emit fetchMsgCodeWaitAmonment(detail);
    } else {
        emit fetchMsgCodeRejected(response.msg);
    }
}

} // namespace VX
