/*
 * Posts a room admission request and reports the outcome through one of two signals. A transport
 * failure gives signal_connectRoomNetError and changes no stored state; any other reply is parsed
 * and gives signal_connectRoomResponse, even when the server refuses, so receivers must look at
 * status_code. Parsing also writes the group fields to the signed-in user's settings and hands the
 * reply to PCourseManager. This happens before the response signal, so receivers find both already
 * updated.
 */
#include "kevrin/model/course/qthttproomservice.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/systeminfo.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

namespace VX {

namespace {

constexpr int kConnectRoomUrlId = 0;
constexpr int kClientTypeDesktop = 1;
constexpr int kNetTypeWifi = 5;
constexpr int kNetTypeWired = 6;

} // namespace

QString ConnectRoomResponse::toString() const
{
    // An empty string stays empty, so the log still tells whether the server sent a connection
    // string.
    const QString maskedParam = conn_param.isEmpty() ? QString() : QStringLiteral("***");
    return QStringList{QStringLiteral("msg=%1").arg(msg),
                       QStringLiteral("detail=%1").arg(detail),
                       QStringLiteral("conn_param=%1").arg(maskedParam),
                       QStringLiteral("have_group_flag=%1").arg(have_group_flag),
                       QStringLiteral("my_group_id=%1").arg(my_group_id),
                       QStringLiteral("my_group_name=%1").arg(my_group_name),
                       QStringLiteral("status_code=%1").arg(status_code),
                       QStringLiteral("succeed=%1").arg(succeed)}
        .join(QLatin1Char(','));
}

QDebug operator<<(QDebug debug, const ConnectRoomResponse& response)
{
    // Restores the caller's quoting and spacing settings on return.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << response.toString();
    return debug;
}

void addConnectionCloseHeader(HttpRequest& request)
{
    request.addHeader(httpHeaderLine(QStringLiteral("Connection"), QStringLiteral("close")));
}

QtHttpRoomService::QtHttpRoomService(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<CourseMode>("CourseMode");
    qRegisterMetaType<QSharedPointer<ConnectRoomResponse>>("QSharedPointer<ConnectRoomResponse>");
}

// The device object is serialized first and then inserted as a string, so its quotes are escaped
// in the outer JSON: "data" holds text like {"brand":"..."}, not a nested object.
QByteArray QtHttpRoomService::connectRoomBody(const ConnectRoomRequest& request)
{
    QJsonObject device;
    device.insert(QStringLiteral("brand"), QString::fromUtf8(SystemInfo::GetBrand().c_str()));
    device.insert(QStringLiteral("model"), QString::fromUtf8(SystemInfo::GetModel().c_str()));
    device.insert(QStringLiteral("ver"), clientVersion());
    device.insert(QStringLiteral("client_type"), kClientTypeDesktop);
    device.insert(QStringLiteral("net_type"), SystemInfo::GetWifiInfo() ? kNetTypeWifi : kNetTypeWired);
    device.insert(QStringLiteral("sys_type"), SystemInfo::OwnSystemType);
    device.insert(QStringLiteral("sys_ver"), getSystemVersionString());

    QJsonObject outer;
    // The ids are unsigned 32-bit; widening to qint64 keeps a value such as 3000000000 positive in
    // the JSON.
    outer.insert(QStringLiteral("uid"), static_cast<qint64>(request.uid));
    outer.insert(QStringLiteral("roomid"), static_cast<qint64>(request.room_id));
    outer.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact)));
    return QJsonDocument(outer).toJson(QJsonDocument::Indented);
}

void QtHttpRoomService::ConnectRoom(ConnectRoomRequest request_param)
{
    // Only the length is logged, which keeps the token itself out of the log.
    const int tokenLength = request_param.token.size();
    VXLOG_INFO("ConnectRoom", request_param.room_id, request_param.uid, tokenLength);

    HttpRequest request;
    request.setUrl(QUrl(ServerUrlTable::GetInstance()->GetUrl(kConnectRoomUrlId)).toString());
    addConnectionCloseHeader(request);
    request.setBody(connectRoomBody(request_param));

    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Outstanding replies go with the service.
    reply->setParent(this);
    // The lambda copies request_param because the reply arrives after this function has returned.
    // With this as context object, the connection ends when the service is destroyed.
    connect(reply, &HttpReply::finished, this,
            [this, reply, request_param] { onConnectRoomReply(reply, request_param); });
}

void QtHttpRoomService::onConnectRoomReply(HttpReply* reply, const ConnectRoomRequest& request)
{
    // Scheduled first so that both ways out release the reply. The object stays usable until
    // control returns to the event loop, and deleting it directly would destroy it during its own
    // signal.
    reply->deleteLater();
    if (reply->hasError()) {
        const int code = reply->curlError();
        const QString text = reply->curlErrorString();
        VXLOG_WARNING(QStringLiteral("ConnectRoom failed, error: %1 msg:%2").arg(code).arg(text));
        emit signal_connectRoomNetError(code, text);
        return;
    }
    QSharedPointer<ConnectRoomResponse> response(new ConnectRoomResponse);
    const QByteArray body = reply->resp();
    // The redacted copy is for the log only; parsing needs the original body with the connection
    // string.
    const QByteArray redacted = redactSecrets(body);
    VXLOG_INFO(QStringLiteral("response=%1").arg(QString::fromUtf8(redacted)));
    parseConnectRoomResponse(body, *response);
    emit signal_connectRoomResponse(response, request.class_type);
}

// A key that is missing leaves its field alone, so a fresh record without "code" keeps status_code
// -1.
void QtHttpRoomService::parseRoomCommonFields(const QJsonObject& obj, ConnectRoomResponse& response)
{
    if (obj.contains(QLatin1String("code")))
        response.status_code = jsonInt(obj.value(QLatin1String("code")));
    if (obj.contains(QLatin1String("success")))
        response.succeed = jsonInt(obj.value(QLatin1String("success")));
    if (obj.contains(QLatin1String("msg")))
        response.msg = jsonString(obj.value(QLatin1String("msg")));
    // The entry-time limits reach the user as "not started yet".
    if (response.status_code == -11 || response.status_code == -10)
        response.status_code = -3;
    // Looked up after the remapping, so that text and code agree: a reply with code -11 ends with
    // status_code -3 and the text for -3.
    response.detail = roomErrorText(response.status_code);
}

void QtHttpRoomService::parseConnectRoomResponse(const QByteArray& body, ConnectRoomResponse& response)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body that is not a JSON object leaves the record at its defaults, status_code -1 and
    // succeed 0, with detail empty. Neither the user nor the course is touched.
    if (!doc.isObject())
        return;
    QJsonObject obj = doc.object();
    parseRoomCommonFields(obj, response);

    if (obj.contains(QLatin1String("data")))
        response.conn_param = jsonString(obj.value(QLatin1String("data")));

    // A logout may have come between request and reply: then there is nobody to set.
    UserConfig* user = UserConfig::GetInstance();
    // Without a user the group fields still reach the response and the current course.
    if (!user)
        VXLOG_WARNING("room reply without a signed-in user, group fields not stored");
    // For each group key the reply lacks, the user's stored value stays as it was.
    if (obj.contains(QLatin1String("have_group_flag"))) {
        response.have_group_flag = jsonInt(obj.value(QLatin1String("have_group_flag")));
        if (user)
            user->SetGroupFlag(response.have_group_flag);
    }
    if (obj.contains(QLatin1String("my_group_id"))) {
        response.my_group_id = jsonInt(obj.value(QLatin1String("my_group_id")));
        if (user)
            user->SetGroupId(response.my_group_id);
    }
    if (obj.contains(QLatin1String("my_group_name"))) {
        response.my_group_name = jsonString(obj.value(QLatin1String("my_group_name")));
        if (user)
            user->SetGroupName(response.my_group_name);
    }

    // The course model logs what it is given; the connection string is no business of it.
    obj.remove(QLatin1String("data"));
    // Runs whatever status_code says. The course takes have_group_flag and course_conf from this
    // object, so a refusal that carries them updates the course too.
    PCourseManager::getInstance()->updateCurrentCourse(obj);
}

} // namespace VX
