#include "localservice/api/apiserver.h"

#include "sdk/orvix/orvixsdk.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>

namespace LocalService {

namespace {

// JSON bodies of the API are small; only the upload takes more.
constexpr size_t kMaxJsonBody = 1u << 20;

} // namespace

bool requestObject(const httplib::Request& request, QJsonObject* out)
{
    *out = QJsonObject();
    if (request.body.size() > kMaxJsonBody)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

bool watches(const ServiceState& state, const DemoAccount& user, const DemoCourse& course)
{
    return user.monitor != 0 && !course.hasMember(user.uid)
        && state.data().isLive(course, QDateTime::currentSecsSinceEpoch());
}

bool takeCourseRequest(ApiContext& api, const httplib::Request& request, httplib::Response& response,
                       CourseRequest* out, const QString& idKey, CourseAccess access)
{
    out->user = signedInUser(api, request, response);
    if (!out->user)
        return false;
    requestObject(request, &out->body);
    out->course = api.state.data().courseById(out->body.value(idKey).toString());
    if (!out->course) {
        replyCode(response, kCourseNotFound, QStringLiteral("no such course"));
        return false;
    }
    if (!out->course->hasMember(out->user->uid)
        && !(access == CourseAccess::MembersAndWatchers && watches(api.state, *out->user, *out->course))) {
        replyCode(response, kPermissionDenied, QStringLiteral("not a member of the course"));
        return false;
    }
    return true;
}

void replyJson(httplib::Response& response, const QJsonObject& body)
{
    response.status = 200;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void replyCode(httplib::Response& response, int code, const QString& msg)
{
    replyJson(response, QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}});
}

uint32_t identityOf(Role role)
{
    switch (role) {
    case Role::Teacher: return OrvixSdk::IDENTITY_TEACHER;
    case Role::Assistant: return OrvixSdk::IDENTITY_ASSISTANT;
    case Role::Student: return OrvixSdk::IDENTITY_STUDENT;
    }
    return OrvixSdk::IDENTITY_OBSERVER;
}

double wholeNumber(const QJsonValue& value, double low, double high, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return std::floor(d) == d && d >= low && d <= high ? d : fallback;
}

const DemoAccount* signedInUser(ApiContext& api, const httplib::Request& request, httplib::Response& response)
{
    const std::string uidText = request.get_header_value("vx-uid");
    const std::string token = request.get_header_value("vx-token");
    if (uidText.empty() || token.empty()) {
        replyCode(response, 1, QStringLiteral("missing token or uid"));
        return nullptr;
    }
    bool ok = false;
    const quint32 uid = QString::fromStdString(uidText).toUInt(&ok);
    if (!ok || !api.state.tokenValid(uid, QString::fromStdString(token))) {
        api.log(QStringLiteral("request to %1 refused: token not valid for uid %2, token length %3")
                    .arg(QString::fromStdString(request.path), QString::fromStdString(uidText))
                    .arg(token.size()));
        replyCode(response, 3, QStringLiteral("token invalid"));
        return nullptr;
    }
    return api.state.data().accountByUid(uid);
}

ApiServer::ApiServer(ServiceState& state, std::function<void(const QString&)> log, const ApiLimits& limits)
    : m_context{m_server, state, std::move(log)}
{
    m_server.set_payload_max_length(limits.maxBodyBytes);
    // Only the upload streams a big body; every other body is refused before it is read.
    m_server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        const QByteArray length = QByteArray::fromStdString(request.get_header_value("Content-Length"));
        bool ok = false;
        const bool small = !request.has_header("Transfer-Encoding")
            && (length.isEmpty() || (length.toULongLong(&ok) <= kMaxJsonBody && ok));
        if (request.path == "/upload" || small)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 413;
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server.set_read_timeout(limits.readTimeoutSeconds, 0);
    m_server.set_write_timeout(limits.writeTimeoutSeconds, 0);
    m_server.set_keep_alive_max_count(limits.keepAliveMaxCount);
    m_server.set_keep_alive_timeout(limits.keepAliveTimeoutSeconds);
    // Paths and bodies only; headers and queries hold tokens, so they stay out of the log.
    m_server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        m_context.log(QStringLiteral("%1 %2 -> %3, %4 bytes")
                          .arg(QString::fromStdString(request.method), QString::fromStdString(request.path))
                          .arg(response.status)
                          .arg(request.body.size()));
    });
    for (auto registrar : {registerAccountRoutes, registerUserRoutes, registerCourseRoutes, registerPastCourseRoutes,
                           registerRoomRoutes, registerEventRoutes, registerDemoRoomRoutes, registerUploadRoutes,
                           registerCoursewareRoutes, registerScoreRoutes, registerScenarioRoutes,
                           registerUpdateStoreRoutes, registerNetdiskRoutes, registerCoursewareSourceRoutes,
                           registerDeviceRoutes, registerClassToolRoutes, registerMonitorRoutes, registerChatRoutes,
                           registerMemberRoutes, registerReplayRoutes})
        registrar(m_context);
}

ApiServer::~ApiServer()
{
    stop();
}

bool ApiServer::start(const QString& host, int port, QString* error)
{
    const std::string hostText = host.toStdString();
    if (port == 0)
        m_port = m_server.bind_to_any_port(hostText);
    else
        m_port = m_server.bind_to_port(hostText, port) ? port : -1;
    if (m_port <= 0) {
        *error = QStringLiteral("cannot listen for HTTP on %1:%2").arg(host).arg(port);
        return false;
    }
    const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    m_context.state.setPublicBase(QStringLiteral("http://%1:%2").arg(hostPart).arg(m_port));
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    return true;
}

void ApiServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_server.stop();
    m_thread.join();
}

} // namespace LocalService
