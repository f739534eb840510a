// Admission to a live class room: the answer carries the room's connection string.

#include "localservice/api/apicontext.h"
#include "localservice/media/mediaservice.h"
#include "localservice/rooms/roomhost.h"
#include "sdk/orvix/orvixsdk.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

#include <chrono>

namespace LocalService {

namespace {

constexpr int kTokenExpired = -1;
constexpr int kClassOver = -2;
constexpr int kNotStarted = -3;
constexpr int kRoleUnknown = -7;

// The device a client describes in its connect request ("data", a JSON text): short printable
// texts and small numbers only; anything else is not taken.
bool reportedDevice(const QJsonValue& data, DemoDevice* device)
{
    constexpr int kMaxDataBytes = 2048;
    constexpr int kMaxText = 64;
    const QString text = data.toString();
    if (text.isEmpty() || text.size() > kMaxDataBytes)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject report = doc.object();
    bool textOk = true;
    auto field = [&](const char* key) {
        const QJsonValue value = report.value(QLatin1String(key));
        if (value.isUndefined())
            return QString();
        const QString s = value.toString();
        const bool printable = std::all_of(s.begin(), s.end(), [](QChar c) { return c.isPrint(); });
        if (!value.isString() || s.size() > kMaxText || !printable)
            textOk = false;
        return s;
    };
    device->brand = field("brand");
    device->model = field("model");
    device->version = field("ver");
    device->sysVer = field("sys_ver");
    if (!textOk || (device->brand.isEmpty() && device->model.isEmpty() && device->sysVer.isEmpty()))
        return false;
    device->sysType = static_cast<int>(wholeNumber(report.value(QLatin1String("sys_type")), 0, 99, 0));
    device->netType = static_cast<int>(wholeNumber(report.value(QLatin1String("net_type")), 0, 7, 0));
    device->clientType = static_cast<int>(wholeNumber(report.value(QLatin1String("client_type")), 0, 7, 0));
    device->known = true;
    return true;
}

QJsonObject refusal(int code, const QString& msg)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}};
}

} // namespace

void registerRoomRoutes(ApiContext& api)
{
    api.server.Post("/rtc/room/connect", [&api](const httplib::Request& request, httplib::Response& response) {
        AccessGate::Caller caller;
        const DemoAccount* user = signedInUser(api, request, response, &caller);
        if (!user) {
            // The room answer has its own code for a dead sign-in.
            return replyJson(response, refusal(kTokenExpired, QStringLiteral("登录已失效，请重新登录")));
        }
        QJsonObject body;
        requestObject(request, &body);
        const quint32 uid = static_cast<quint32>(wholeNumber(body.value(QLatin1String("uid")), 0, 4294967295.0, 0));
        const quint32 roomId =
            static_cast<quint32>(wholeNumber(body.value(QLatin1String("roomid")), 0, 4294967295.0, 0));
        if (uid != user->uid)
            return replyJson(response, refusal(kRoleUnknown, QStringLiteral("用户编号与登录账号不符")));
        const DemoCourse* course = api.state.data().courseByRoom(roomId);
        // A supervisor watching the live class comes in as an observer.
        const bool watcher = course && watches(api.state, *user, *course);
        if (!course || !api.state.gate().mayEnterClass(caller, *course))
            return replyJson(response, refusal(kRoleUnknown, QStringLiteral("不是这个课堂的成员")));
        const DemoData& data = api.state.data();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (now < data.startOf(*course) - kEarlyEntrySecs || now >= data.endOf(*course))
            return replyJson(response, refusal(kNotStarted, QStringLiteral("课堂尚未开始")));
        // A class that is over stays over: its room takes nobody in again.
        if (api.state.rooms().isClosed(roomId))
            return replyJson(response, refusal(kClassOver, QStringLiteral("课堂已结束")));

        RoomTicket ticket;
        ticket.roomId = roomId;
        ticket.uid = uid;
        ticket.identity = watcher ? uint32_t(OrvixSdk::IDENTITY_OBSERVER) : identityOf(user->role);
        ticket.nickName = api.state.nickNameOf(*user).toStdString();
        ticket.stageSeatCount = course->stageCount;
        if (const DemoGroup* group = course->groupOf(uid)) {
            ticket.groupId = group->groupId;
            ticket.groupName = group->groupName.toStdString();
        }
        ticket.validUntil = std::chrono::system_clock::time_point(std::chrono::seconds(data.endOf(*course)));
        // The ticket holds while the sign-in that took it does.
        ticket.signIn =
            ServiceState::signInOf(QString::fromStdString(request.get_header_value("vx-token"))).toStdString();
        const QString connection = QString::fromStdString(api.state.rooms().issueTicket(ticket));
        if (connection.isEmpty())
            return replyJson(response, refusal(kClassOver, QStringLiteral("课堂已结束")));
        // The member list shows what the member runs, as its client reports it.
        DemoDevice device;
        if (reportedDevice(body.value(QLatin1String("data")), &device))
            api.state.setReportedDevice(uid, device);
        api.log(QStringLiteral("room ticket for uid %1 in room %2").arg(uid).arg(roomId));

        const DemoGroup* group = course->groupOf(uid);
        QJsonObject answer{
            {QStringLiteral("code"), 0},
            {QStringLiteral("success"), 1},
            {QStringLiteral("msg"), QStringLiteral("ok")},
            {QStringLiteral("data"), connection},
            {QStringLiteral("have_group_flag"), course->groups.isEmpty() ? 0 : 1},
            {QStringLiteral("my_group_id"), group ? int(group->groupId) : 0},
            {QStringLiteral("my_group_name"), group ? group->groupName : QString()},
            {QStringLiteral("course_id"), course->courseId},
            // The client's course model takes the class's settings, its stage seats among them,
            // from this object alone.
            {QStringLiteral("course_conf"),
             QJsonObject{
                 {QStringLiteral("course_id"), course->courseId},
                 {QStringLiteral("board"), 0},
                 {QStringLiteral("class_type"), course->classType},
                 {QStringLiteral("stage_count"), course->stageCount},
                 {QStringLiteral("start_ts"), double(data.startOf(*course))},
                 {QStringLiteral("room_id"), double(course->roomId)},
                 {QStringLiteral("teacher_id"), double(course->teacher)},
             }},
        };
        // Sound and pictures: signalled on the room connection, for the class's room. Without
        // them the class runs as before. Nothing here waits on the media server.
        if (api.state.media) {
            MediaGrant grant;
            if (api.state.media->memberGrant(roomId, uid, &grant))
                answer.insert(QStringLiteral("media"), grant.toJson());
            else
                api.log(QStringLiteral("no media for uid %1 in room %2: kicked out of the class").arg(uid).arg(roomId));
        }
        replyJson(response, answer);
    });
}

} // namespace LocalService
