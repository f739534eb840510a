/*
 * Posts the signed-in user's id on a timer and takes over the token that comes back. Each tick
 * runs slotTimeout, which sends at most one request at a time; slotTokenKeepAlive then checks the
 * answer step by step and, only if all holds, stores the token and passes it to the web socket.
 * Network state changes switch the timer between a normal and a faster rhythm. m_pending and
 * m_pendingUid tie an answer to its request and user.
 */
#include "kevrin/mainwindow/tokenkeeper/tokenkeeper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace VX {

namespace {

constexpr int kKeepAliveUrlId = 2;

} // namespace

TokenKeeper::TokenKeeper(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(m_normalMs);
    connect(m_timer, &QTimer::timeout, this, &TokenKeeper::slotTimeout);
    connect(GlobalNetworkManager::instance(), &GlobalNetworkManager::netWorkStateChanged, this,
            &TokenKeeper::slotNetWorkStateChanged);
}

TokenKeeper::~TokenKeeper()
{
    if (m_timer->isActive())
        m_timer->stop();
    // Deleting a reply while its transfer runs is safe; nobody else would release it.
    delete m_pending.data();
}

void TokenKeeper::start()
{
    m_timer->start();
}

void TokenKeeper::stop()
{
    m_timer->stop();
}

// The rhythm in use is recognised by comparing the timer with the old normal value, so this must
// happen before the members change. With 300000 and 2000 set and the timer at 2000, a call with
// (50, 10) leaves it at 10. Values below 1 are raised to 1, since a zero interval would fire on
// every pass of the event loop.
void TokenKeeper::setIntervals(int normalMs, int recoveringMs)
{
    const bool normal = m_timer->interval() == m_normalMs;
    m_normalMs = qMax(1, normalMs);
    m_recoveringMs = qMax(1, recoveringMs);
    m_timer->setInterval(normal ? m_normalMs : m_recoveringMs);
}

int TokenKeeper::interval() const
{
    return m_timer->interval();
}

bool TokenKeeper::isActive() const
{
    return m_timer->isActive();
}

void TokenKeeper::slotTimeout()
{
    // Without a signed-in user the tick does nothing, but the timer keeps running for the next
    // one.
    UserConfig* cfg = UserConfig::GetInstance();
    if (!cfg)
        return;
    if (m_pending) {
        VXLOG_INFO("keep-alive still under way, tick skipped");
        return;
    }
    QJsonObject body;
    body.insert(QStringLiteral("uid"), qint64(cfg->GetUid()));
    HttpRequest request;
    request.setUrl(QUrl(ServerUrlTable::GetInstance()->GetUrl(kKeepAliveUrlId)).toString());
    request.setDefaultHeaders();
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Indented));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    if (!reply)
        return;
    m_pending = reply;
    // Remembered because the user may change before the answer arrives.
    m_pendingUid = cfg->GetUid();
    connect(reply, &HttpReply::finished, this, &TokenKeeper::slotTokenKeepAlive);
}

void TokenKeeper::slotTokenKeepAlive()
{
    auto* reply = qobject_cast<HttpReply*>(sender());
    // Cleared before any of the early returns below; otherwise a failed request would block every
    // later tick for as long as its reply exists.
    if (reply && reply == m_pending.data())
        m_pending = nullptr;
    UserConfig* cfg = UserConfig::GetInstance();
    if (!cfg) {
        if (reply)
            reply->deleteLater();
        return;
    }
    if (!reply)
        return;
    if (reply->hasError()) {
        VXLOG_INFO("TokenKeepAlive Error", reply->curlError(), reply->httpError());
        // This slot runs inside the reply's own signal, so the reply is released with deleteLater
        // and not deleted directly.
        reply->deleteLater();
        return;
    }
    const QByteArray resp = reply->resp();
    // The body can carry the new token, so it is redacted before logging.
    VXLOG_INFO("slotTokenKeepAlive", redactSecrets(resp));
    reply->deleteLater();
    if (cfg->GetUid() != m_pendingUid) {
        // Another user signed in meanwhile; this answer is not theirs.
        VXLOG_WARNING("keep-alive answer for a former user dropped", m_pendingUid);
        return;
    }
    const QJsonObject obj = QJsonDocument::fromJson(resp).object();
    const auto code = obj.constFind(QStringLiteral("code"));
    if (code == obj.constEnd())
        return;
    const int result = jsonInt(*code);
    // A non-zero code goes to the shared error handling, and the stored token stays as it is.
    if (result != 0) {
        handleResponseError(result, nullptr, QString());
        return;
    }
    const auto token = obj.constFind(QStringLiteral("token"));
    // An answer with code 0 but no token is accepted and changes nothing.
    if (token == obj.constEnd())
        return;
    const QString text = jsonString(*token);
    if (!token->isString() || text.isEmpty()) {
        VXLOG_WARNING("keep-alive token refused, the stored token is kept", token->type());
        return;
    }
    cfg->SetToken(text);
    GlobalWebSocketManager::instance()->updateToken(text);
}

// A code above 0 selects the fast rhythm, any other the normal one. Starting the timer again
// restarts the count, so the next tick comes one full interval after the change.
void TokenKeeper::slotNetWorkStateChanged(int code)
{
    if (!UserConfig::GetInstance())
        return;
    m_timer->setInterval(code > 0 ? m_recoveringMs : m_normalMs);
    m_timer->start();
}

} // namespace VX
