/*
 * Turns the service's JSON list of extension sources into a filtered list of CoursewareSourceInfo.
 * requestSources sends the request and sets the in-flight flag; the answer comes back through
 * processReply or processNetError, which clear it. Field tables tie the JSON keys to the struct
 * members. A body that is not JSON still ends in configUpdated, with an empty list;
 * configUpdateFailed stands for network errors.
 */
#include "kevrin/classroomwindow/coursewaresource/coursewarehostconfig.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourceurlmaker.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VX {

namespace {

// Runs during static initialization. Queued connections find argument types by registered name, so
// the vector is registered under the name without the namespace as well as the declared one.
const int kRegistered = [] {
    qRegisterMetaType<QVector<CoursewareSourceInfo>>("QVector<CoursewareSourceInfo>");
    qRegisterMetaType<QVector<CoursewareSourceInfo>>();
    return 0;
}();

} // namespace

void CoursewareSourceInfo::fieldConverters(FieldTable<CoursewareSourceInfo>& table)
{
    using S = CoursewareSourceInfo;
    addBasicField(table, QStringLiteral("url"), &S::url);
    addBasicField(table, QStringLiteral("name"), &S::name);
    addField(table, QStringLiteral("parameters"), &S::parameters,
             static_cast<ValueConverter<QVector<QString>>*>(new RepeatedValueConverter<QString>));
    addBasicField(table, QStringLiteral("normal_icon"), &S::normal_icon);
    addBasicField(table, QStringLiteral("checked_icon"), &S::checked_icon);
    addField(table, QStringLiteral("biz_whitelist"), &S::biz_whitelist,
             static_cast<ValueConverter<QVector<int>>*>(new RepeatedValueConverter<int>));
}

void CoursewareSourceResponse::fieldConverters(FieldTable<CoursewareSourceResponse>& table)
{
    // The table for one entry is built first, then moved into the converter for the array.
    FieldTable<CoursewareSourceInfo> source;
    CoursewareSourceInfo::fieldConverters(source);
    addField(table, QStringLiteral("sourceInfo"), &CoursewareSourceResponse::sourceInfo,
             static_cast<ValueConverter<QVector<CoursewareSourceInfo>>*>(
                 new RepeatedMessageConverter<CoursewareSourceInfo>(std::move(source))));
}

CoursewareHostConfig::CoursewareHostConfig(QObject* parent) : HttpHelperBase(parent) { Q_UNUSED(kRegistered); }

void CoursewareHostConfig::requestSources()
{
    if (requestInFlight_)
        return;
    requestInFlight_ = true;
    GlobalNetworkManager::getUrlRequest(ServerUrlTable::GetInstance()->GetUrl(kSourceInfoUrlId), this);
}

void CoursewareHostConfig::processReply(HttpReply* reply)
{
    // Built on the first reply and reused by later ones.
    static const FieldTable<CoursewareSourceResponse> table = [] {
        FieldTable<CoursewareSourceResponse> fields;
        CoursewareSourceResponse::fieldConverters(fields);
        return fields;
    }();
    CoursewareSourceResponse response;
    const QJsonDocument document = QJsonDocument::fromJson(reply->resp());
    // A failed conversion only logs how many sources were read; those still go through the filter
    // below.
    if (!document.isNull() && !convertFields(table, document.object().toVariantMap(), &response))
        VXLOG_WARNING("source list not read whole", response.sourceInfo.size());

    QVector<CoursewareSourceInfo> sources;
    // Without a user there is no business type to test, so the list stays empty.
    if (UserConfig* user = UserConfig::GetInstance()) {
        for (const CoursewareSourceInfo& source : qAsConst(response.sourceInfo)) {
            // An empty whitelist admits everyone; one holding 2 and 5 drops the source for a user
            // of type 3.
            if (!source.biz_whitelist.isEmpty() && !source.biz_whitelist.contains(user->GetBizType()))
                continue;
            // A source page is opened only over http or https.
            if (!CoursewareSourceUrlMaker::isWebUrl(QUrl(source.url))) {
                VXLOG_WARNING(QStringLiteral("source url refused,url=%1").arg(redactUrl(source.url)));
                continue;
            }
            sources.append(source);
        }
    }
    emit configUpdated(sources);
    requestInFlight_ = false;
}

void CoursewareHostConfig::processNetError(HttpReply* reply)
{
    Q_UNUSED(reply);
    // Cleared before the signal, so a directly connected slot can call requestSources again at
    // once.
    requestInFlight_ = false;
    emit configUpdateFailed();
}

} // namespace VX
