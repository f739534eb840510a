// The demo room endpoints: rooms of their own, apart from the courses' rooms,
// so a ticket they hand out never opens a class.

#include "localservice/api/apicontext.h"
#include "localservice/media/mediaservice.h"
#include "localservice/rooms/roomhost.h"

#include <QJsonDocument>
#include <QStringList>

#include <chrono>

namespace LocalService {

namespace {

constexpr int kDemoRoomHours = 12;
constexpr int kMaxDemoMessage = 4096;
constexpr int kMaxDemoReceivers = 1000;

QJsonObject demoReply(int statusCode, const QString& msg)
{
    return QJsonObject{{QStringLiteral("statusCode"), statusCode},
                       {QStringLiteral("success"), statusCode == 0 ? 1 : 0},
                       {QStringLiteral("msg"), msg}};
}

quint32 idField(const QJsonObject& body, const char* key)
{
    return static_cast<quint32>(wholeNumber(body.value(QLatin1String(key)), 0, 4294967295.0, 0));
}

// The body and the demo room its "roomid" names; false, with the refusal written, when
// there is no such room.
bool takeDemoRoom(ApiContext& api, const httplib::Request& request, httplib::Response& response, QJsonObject* body,
                  quint32* roomId)
{
    requestObject(request, body);
    *roomId = idField(*body, "roomid");
    if (api.state.demoRoomExists(*roomId))
        return true;
    replyJson(response, demoReply(2, QStringLiteral("房间不存在")));
    return false;
}

} // namespace

void registerDemoRoomRoutes(ApiContext& api)
{
    api.server.Post("/demo/createRoom", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        requestObject(request, &body);
        const DemoAccount* teacher = api.state.data().accountByUid(idField(body, "tid"));
        if (!teacher || teacher->role != Role::Teacher)
            return replyJson(response, demoReply(1, QStringLiteral("指定的用户不是老师")));
        QJsonObject reply = demoReply(0, QStringLiteral("ok"));
        reply.insert(QStringLiteral("roomid"), double(api.state.createDemoRoom(teacher->uid)));
        replyJson(response, reply);
    });

    api.server.Post("/demo/destroyRoom", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        quint32 roomId = 0;
        if (!takeDemoRoom(api, request, response, &body, &roomId) || !api.state.destroyDemoRoom(roomId))
            return;
        api.state.rooms().closeRoom(roomId);
        replyJson(response, demoReply(0, QStringLiteral("ok")));
    });

    api.server.Post("/demo/connectRoom", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        quint32 roomId = 0;
        if (!takeDemoRoom(api, request, response, &body, &roomId))
            return;
        const DemoAccount* account = api.state.data().accountByUid(idField(body, "uid"));
        if (!account)
            return replyJson(response, demoReply(3, QStringLiteral("用户不存在")));
        RoomTicket ticket;
        ticket.roomId = roomId;
        ticket.uid = account->uid;
        ticket.identity = identityOf(account->role);
        ticket.nickName = api.state.nickNameOf(*account).toStdString();
        ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(kDemoRoomHours);
        // The demo rooms ask for no sign-in (their client sends none): the ticket names none,
        // and it never opens a class.
        QJsonObject reply = demoReply(0, QStringLiteral("ok"));
        reply.insert(QStringLiteral("data"), QString::fromStdString(api.state.rooms().issueTicket(ticket)));
        replyJson(response, reply);
    });

    api.server.Post("/demo/getRoomInfo", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        quint32 roomId = 0;
        if (!takeDemoRoom(api, request, response, &body, &roomId))
            return;
        const std::vector<uint32_t> members = api.state.rooms().membersOf(roomId);
        QStringList ids;
        for (uint32_t uid : members)
            ids << QString::number(uid);
        const QJsonObject status{{QStringLiteral("status"), members.empty() ? 0 : 1},
                                 {QStringLiteral("uids"), ids.join(QLatin1Char(','))}};
        QJsonObject reply = demoReply(0, QStringLiteral("ok"));
        reply.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact)));
        replyJson(response, reply);
    });

    api.server.Post("/demo/sendMessage", [&api](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        quint32 roomId = 0;
        if (!takeDemoRoom(api, request, response, &body, &roomId))
            return;
        const QByteArray content = body.value(QLatin1String("content")).toString().toUtf8();
        if (content.size() > kMaxDemoMessage)
            return replyJson(response, demoReply(4, QStringLiteral("消息过长")));
        // A member's room library takes this service's own messages as orders (where its media
        // goes): nobody may send one in the service's name.
        if (content.startsWith(MediaGrant::kMessagePrefix))
            return replyJson(response, demoReply(6, QStringLiteral("不能发送此消息")));
        const QStringList pieces = body.value(QLatin1String("dst_uid")).toString().split(QLatin1Char(','));
        if (pieces.size() > kMaxDemoReceivers)
            return replyJson(response, demoReply(5, QStringLiteral("接收者过多")));
        std::vector<uint32_t> uids;
        for (const QString& piece : pieces) {
            bool ok = false;
            const quint32 uid = piece.trimmed().toUInt(&ok);
            if (ok && uid != 0)
                uids.push_back(uid);
        }
        // Into the room: a control message of the service to each named member who is in it.
        const size_t reached = api.state.rooms().sendServiceMessage(roomId, uids, content.toStdString());
        api.log(QStringLiteral("demo message to %1 of %2 members").arg(reached).arg(uids.size()));
        replyJson(response, demoReply(0, QStringLiteral("ok")));
    });
}

} // namespace LocalService
