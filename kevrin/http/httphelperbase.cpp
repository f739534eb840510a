#include "kevrin/http/httphelperbase.h"

#include "base/logfront.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httputil.h"

namespace VX {

HttpHelperBase::HttpHelperBase(QObject* parent) : QObject(parent) {}

HttpHelperBase::~HttpHelperBase() = default;

void HttpHelperBase::onReply()
{
    handleReply(qobject_cast<HttpReply*>(sender()));
}

void HttpHelperBase::onNetError()
{
    handleNetError(qobject_cast<HttpReply*>(sender()));
}

void HttpHelperBase::handleReply(HttpReply* reply)
{
    if (!reply)
        return;
    const QString routing = reply->request().routing();
    const QByteArray body = bodyForLog(reply->resp());
    VXLOG_DEBUG(QStringLiteral("HTTP RESPONSE (%1) :").arg(routing), body);
    if (!reply->hasError()) {
        processReply(reply);
    } else if (reply->curlError() == 0) {
        // The transfer worked but the status is not 200: a failure the caller must hear of.
        // Transport failures came through onNetError already.
        const int status = reply->httpError();
        VXLOG_WARNING("http status is not 200", routing, status);
        processNetError(reply);
    }
    reply->deleteLater();
}

void HttpHelperBase::handleNetError(HttpReply* reply)
{
    if (reply && reply->hasError())
        processNetError(reply);
}

} // namespace VX
