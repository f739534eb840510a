/*
 * Turns a usage event into a compact JSON body and posts it to the event report address. PostEvent
 * stops early without a user config, fills in the room and course of an open classroom, has
 * eventBody build the JSON, and returns without waiting. The outcome reaches a lambda that logs it
 * and disposes of the reply.
 */
#include "kevrin/http/statistic.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace VX {

namespace {
constexpr int kEventReportUrlId = 55;
}

Statistic* Statistic::instance()
{
    static Statistic statistic;
    return &statistic;
}

QByteArray Statistic::eventBody(const EventData& data)
{
    QJsonObject object;
    // The key strings are the wire format, so renaming a member of EventData must leave them
    // alone.
    object.insert(QStringLiteral("EventID"), data.id);
    // QJsonValue has no unsigned constructor; qint64 keeps a uid such as 3000000000 positive,
    // where int would turn it negative.
    object.insert(QStringLiteral("UID"), qint64(data.uid));
    object.insert(QStringLiteral("RoomID"), data.roomId);
    object.insert(QStringLiteral("ClassID"), data.classId);
    object.insert(QStringLiteral("CourseID"), data.courseId);
    object.insert(QStringLiteral("Result"), data.result);
    object.insert(QStringLiteral("Param1"), data.param1);
    object.insert(QStringLiteral("Param2"), data.param2);
    object.insert(QStringLiteral("Param3"), data.param3);
    object.insert(QStringLiteral("ExtraData"), data.extraData);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void Statistic::PostEvent(const EventData& data)
{
    if (!UserConfig::GetInstance()) {
        VXLOG_CRITICAL("Statistic::PostEvent user config is null");
        return;
    }
    HttpRequest request;
    request.setUrl(QUrl(ServerUrlTable::GetInstance()->GetUrl(kEventReportUrlId)).toString());
    request.setDefaultHeaders();

    // The caller's event is const, so the classroom ids go into a copy. They replace the caller's
    // roomId and courseId; classId stays as given.
    EventData sent = data;
    if (hasClassroomWindow()) {
        const ClassroomIds ids = currentClassroomIds();
        sent.roomId = ids.roomId;
        sent.courseId = ids.courseId;
    }
    request.setBody(eventBody(sent));

    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // The lambda runs after this call has returned, when data may be gone, so the id is copied.
    const int eventId = data.id;
    connect(reply, &HttpReply::finished, this, [reply, eventId] {
        if (reply->hasError()) {
            const int code = reply->curlError();
            const QString msg = reply->curlErrorString();
            const int status = reply->httpError();
            VXLOG_INFO("Statistic::PostEvent failed", eventId, code, msg, status);
        } else {
            VXLOG_INFO("Statistic::PostEvent succeed, event id:", eventId);
        }
        // The reply is still emitting finished here, so its deletion waits for the event loop.
        reply->deleteLater();
    });
}

} // namespace VX
