/*
 * Sends the two praise requests of the course service as compact JSON and turns the outcome into
 * replied() or failed(). Both requests build a body and pass it to post, which names this object
 * as the receiver; the outcome comes back through processReply or processNetError. These share
 * m_answered, which lets the first outcome through and drops later ones. The flag is not cleared
 * again, so each request needs an object of its own.
 */
#include "kevrin/model/user/praisehttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {
constexpr int kGetPraiseUrlId = 19;
constexpr int kGivePraiseUrlId = 20;
// Code of failed() for a 200 answer that is not a JSON object with a whole "code".
constexpr int kMalformedReply = -1;
} // namespace

PraiseHttpHelper::PraiseHttpHelper(QObject* parent) : VX::HttpHelperBase(parent) {}

void PraiseHttpHelper::givePraiseRequest(uint uid, const QString& courseId)
{
    QJsonObject body;
    body.insert(QStringLiteral("uid"), qint64(uid));
    body.insert(QStringLiteral("course_id"), courseId);
    post(kGivePraiseUrlId, body);
}

void PraiseHttpHelper::getPraiseRequest(const QString& courseId)
{
    QJsonObject body;
    body.insert(QStringLiteral("course_id"), courseId);
    post(kGetPraiseUrlId, body);
}

void PraiseHttpHelper::post(int urlId, const QJsonObject& body)
{
    const QString url = VX::ServerUrlTable::GetInstance()->GetUrl(urlId);
    VX::GlobalNetworkManager::postJsonRequest(url, QJsonDocument(body).toJson(QJsonDocument::Compact), this);
}

void PraiseHttpHelper::processReply(VX::HttpReply* reply)
{
    if (m_answered)
        return;
    m_answered = true;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->resp());
    const QJsonObject body = doc.object();
    const QJsonValue code = body.value(QStringLiteral("code"));
    // The object of a document that is no JSON object is empty, so it has no code either. A code
    // sent as the text "0" or as 1.5 is refused too.
    if (!doc.isObject() || !code.isDouble() || std::floor(code.toDouble()) != code.toDouble()) {
        VXLOG_WARNING("praise reply is not a valid answer");
        emit failed(kMalformedReply, QStringLiteral("malformed reply"));
        return;
    }
    // A whole number outside the int range, such as 3000000000, takes the default -1 and still
    // ends as a failure.
    const int value = code.toInt(kMalformedReply);
    if (value != 0) {
        const QString msg = body.value(QStringLiteral("msg")).toString();
        VXLOG_WARNING("praise reply carries an error", value, msg);
        emit failed(value, msg);
        return;
    }
    emit replied(body);
}

void PraiseHttpHelper::processNetError(VX::HttpReply* reply)
{
    if (m_answered)
        return;
    m_answered = true;
    // A transport error wins over the HTTP status: no curl error and status 404 give failed(404,
    // "http status 404").
    const int code = reply->curlError() != 0 ? reply->curlError() : reply->httpError();
    const QString message = reply->curlError() != 0 ? reply->curlErrorString()
                                                    : QStringLiteral("http status %1").arg(reply->httpError());
    emit failed(code, message);
}
