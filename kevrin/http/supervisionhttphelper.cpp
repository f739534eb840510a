/*
 * Requests the three supervision endpoints and turns their answers into typed signals. A fetch
 * call only starts a request; its result comes back through processReply or processNetError, which
 * tell the requests apart by the routing key. The matching handler decodes the JSON body into a
 * record and lets the record's code decide between success and failure.
 */
#include "kevrin/http/supervisionhttphelper.h"
#include "kevrin/http/requestconstants.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httputil.h"

#include <QRegularExpression>

namespace VX {

namespace {

// Ids of the three addresses in ServerUrlTable; the fetch methods look them up at each call, so a
// change in the table applies to the next request.
enum SupervisionUrlId {
    UrlRtclass = 34,
    UrlMonitorAddr = 35,
    UrlOrgConf = 36,
};


// Fills a record from a JSON body by way of the field table that the record type describes itself.
// R needs a static fieldConverters; values set in the record beforehand serve as defaults.
template <typename R>
void decode(const QByteArray& body, R* record)
{
    FieldTable<R> table;
    R::fieldConverters(table);
    parseFields(body, table, record);
}

} // namespace

SupervisionHttpHelper::SupervisionHttpHelper(QObject* parent) : HttpHelperBase(parent)
{
    // The static's initialiser runs once, at the first construction. Queued connections and
    // QVariant need these types registered before a signal carries them.
    static const bool registered = [] {
        qRegisterMetaType<SupervisionCourseInfo>();
        qRegisterMetaType<QVector<SupervisionCourseInfo>>();
        qRegisterMetaType<GetOrgConfReponse>();
        return true;
    }();
    Q_UNUSED(registered);
}

SupervisionHttpHelper::~SupervisionHttpHelper() = default;

void SupervisionHttpHelper::fetchCourse()
{
    GlobalNetworkManager::getUrlRequest(ServerUrlTable::GetInstance()->GetUrl(UrlRtclass), this);
}

void SupervisionHttpHelper::fetchMonitorHost()
{
    GlobalNetworkManager::getUrlRequest(ServerUrlTable::GetInstance()->GetUrl(UrlMonitorAddr), this);
}

void SupervisionHttpHelper::fetchOrgConf()
{
    GlobalNetworkManager::getUrlRequest(ServerUrlTable::GetInstance()->GetUrl(UrlOrgConf), this);
}

void SupervisionHttpHelper::processReply(HttpReply* reply)
{
    // The routing key comes from the request, not the body. A key that matches none of the three
    // is logged and emits nothing.
    const QString routing = reply->request().routing();
    VXLOG_INFO(QStringLiteral("routing=%1").arg(routing));
    if (routing == RoutingKey::MonitorRtclass)
        onFetchCourseReply(reply);
    else if (routing == RoutingKey::MonitorAddr)
        onFetchMonitorHostReply(reply);
    else if (routing == RoutingKey::OrgConf)
        onFetchOrgConfReply(reply);
}

void SupervisionHttpHelper::processNetError(HttpReply* reply)
{
    const QString routing = reply->request().routing();
    if (routing == RoutingKey::MonitorRtclass) {
        emit fetchCourseNetError();
    } else if (routing == RoutingKey::MonitorAddr) {
        emit fetchMonitorHostNetError();
    } else if (routing == RoutingKey::OrgConf) {
        // There is no separate error signal for this request: listeners get a default record,
        // whose code is -1, with ok false.
        emit sigOrgConfFinished(GetOrgConfReponse(), false);
    }
}

void SupervisionHttpHelper::onFetchCourseReply(HttpReply* reply)
{
    VXLOG_INFO(QStringLiteral("reply->resp()=%1").arg(QString::fromUtf8(bodyForLog(reply->resp()))));
    GetSupervisionInfoResponse record;
    // A non-zero code ends in the same signal as a network fault, so listeners cannot tell the two
    // apart.
    decode(reply->resp(), &record);
    if (record.code == 0)
        emit fetchCourseFinished(record.infos);
    else
        emit fetchCourseNetError();
}

void SupervisionHttpHelper::onFetchMonitorHostReply(HttpReply* reply)
{
    MonitorHostAddress record;
    // A reply without a code is no success.
    record.code = -1;
    decode(reply->resp(), &record);
    // The address may carry the service's ticket for the peeker before an "@"; it is never logged.
    static const QRegularExpression ticketForm(QStringLiteral("^[0-9A-Za-z]{1,128}\\z"));
    // For "abc@host:8080" at is 3, the ticket is "abc" and bare is "host:8080". The last "@"
    // splits the text, so in "a@b@host:8080" the ticket would be "a@b", which the pattern refuses.
    const int at = record.service_addr.lastIndexOf(QLatin1Char('@'));
    const QString bare = at < 0 ? record.service_addr : record.service_addr.mid(at + 1);
    // An address without "@" passes with no ticket, but "@host:8080" has an empty one and is
    // refused. The pattern ends in \z because $ would also accept a trailing newline.
    if (record.code == 0 && (at < 0 || ticketForm.match(record.service_addr.left(at)).hasMatch())
        && ServerUrlTable::ParseServerOverride(bare, nullptr)) {
        // Listeners receive the whole text, ticket included, and must split it themselves.
        emit fetchMonitorHostReply(record.service_addr);
        return;
    }
    const int code = record.code;
    const QString address = bare;
    VXLOG_WARNING("monitor address refused", code, address);
    emit fetchMonitorHostNetError();
}

void SupervisionHttpHelper::onFetchOrgConfReply(HttpReply* reply)
{
    GetOrgConfReponse record;
    decode(reply->resp(), &record);
    VXLOG_INFO(QStringLiteral("resp=%1").arg(record.toString()));
    // The record is delivered even when the code is not 0; ok tells listeners whether to use it.
    emit sigOrgConfFinished(record, record.code == 0);
}

} // namespace VX
