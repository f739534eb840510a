/*
 * Talks to Janus over HTTP with blocking calls, making a new client for each exchange so that
 * callers share no connection. A VideoRoom request creates a session, attaches a plugin handle to
 * it, sends the message to that handle, polls for an event if one is wanted, and destroys the
 * session; the message needs the ids that the first two steps return. Failures arise at three
 * levels: no HTTP 200, a core error in the JSON, and an error_code from the plugin. Each of them
 * ends as false with a text in `error`.
 */
#include "localservice/media/janusapi.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <chrono>

namespace LocalService {

namespace {

// A random 64-bit label in hexadecimal; with no counter kept, calls on different threads have
// nothing to coordinate.
QString transaction() { return QString::number(QRandomGenerator::global()->generate64(), 16); }

// The answer's core failure ("janus": "error"), empty when it has none.
QString coreError(const QJsonObject& answer)
{
    if (answer.value(QLatin1String("janus")).toString() != QLatin1String("error"))
        return QString();
    // For example, code 458 with reason "No such session" gives "janus error 458: No such
    // session". A missing error object gives code 0 and an empty reason.
    const QJsonObject error = answer.value(QLatin1String("error")).toObject();
    return QStringLiteral("janus error %1: %2")
        .arg(error.value(QLatin1String("code")).toInt())
        .arg(error.value(QLatin1String("reason")).toString());
}

} // namespace

JanusApi::JanusApi(quint16 port, int timeoutMs)
    : m_port(port)
    , m_timeoutMs(timeoutMs)
{
}

bool JanusApi::info(QJsonObject* out, QString* error) const
{
    httplib::Client client("127.0.0.1", m_port);
    // Connecting and reading are limited separately, so one exchange can last longer than
    // m_timeoutMs.
    client.set_connection_timeout(std::chrono::milliseconds(m_timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(m_timeoutMs));
    const httplib::Result result = client.Get("/janus/info");
    // A false result carries no response, so it has to be tested before the status is read.
    if (!result || result->status != 200) {
        *error = result
            ? QStringLiteral("HTTP %1").arg(result->status)
            : QStringLiteral("no answer (%1)").arg(QString::fromStdString(httplib::to_string(result.error())));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    if (!doc.isObject() || doc.object().value(QLatin1String("janus")).toString() != QLatin1String("server_info")) {
        *error = QStringLiteral("not a Janus server description");
        return false;
    }
    *out = doc.object();
    return true;
}

bool JanusApi::post(const QString& path, const QJsonObject& body, QJsonObject* answer, QString* error) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(std::chrono::milliseconds(m_timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(m_timeoutMs));
    QJsonObject request = body;
    // Inserted into the copy after the caller's fields, so it replaces a transaction already
    // present in the body.
    request.insert(QStringLiteral("transaction"), transaction());
    const httplib::Result result = client.Post(
        path.toStdString(), QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    if (!result || result->status != 200) {
        *error = result
            ? QStringLiteral("HTTP %1").arg(result->status)
            : QStringLiteral("no answer (%1)").arg(QString::fromStdString(httplib::to_string(result.error())));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    if (!doc.isObject()) {
        *error = QStringLiteral("an answer that is not JSON");
        return false;
    }
    *answer = doc.object();
    *error = coreError(*answer);
    // Janus reports its own failures inside an HTTP 200 answer, so the status alone does not
    // decide. On such a failure `answer` is filled all the same.
    return error->isEmpty();
}

bool JanusApi::videoRoom(const QJsonObject& body, QJsonObject* data, QString* error, int* errorCode) const
{
    return request(body, false, data, error, errorCode);
}

bool JanusApi::videoRoomEvent(const QJsonObject& body, QJsonObject* data, QString* error, int* errorCode) const
{
    return request(body, true, data, error, errorCode);
}

bool JanusApi::nextEvent(const QString& sessionPath, QJsonObject* event, QString* error) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(std::chrono::milliseconds(m_timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(m_timeoutMs));
    // A long poll: the server holds the request until it has something to tell, and the read
    // timeout above bounds that wait. maxev=1 asks for a single event.
    const httplib::Result result = client.Get((sessionPath + QStringLiteral("?maxev=1")).toStdString());
    if (!result || result->status != 200) {
        *error = result
            ? QStringLiteral("HTTP %1").arg(result->status)
            : QStringLiteral("no event (%1)").arg(QString::fromStdString(httplib::to_string(result.error())));
        return false;
    }
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    // Some servers hand a list even for one event.
    if (doc.isArray() && !doc.array().isEmpty())
        doc = QJsonDocument(doc.array().first().toObject());
    // An empty list was left as it came and fails here too.
    if (!doc.isObject()) {
        *error = QStringLiteral("an event that is not JSON");
        return false;
    }
    *event = doc.object();
    *error = coreError(*event);
    return error->isEmpty();
}

bool JanusApi::request(const QJsonObject& body, bool awaitEvent, QJsonObject* data, QString* error,
    int* errorCode) const
{
    // Stays 0 for transport and core failures, so a caller can tell a refusal with a plugin code
    // from a server that could not be asked.
    if (errorCode)
        *errorCode = 0;
    QJsonObject answer;
    if (!post(QStringLiteral("/janus"), {{QStringLiteral("janus"), QStringLiteral("create")}}, &answer, error))
        return false;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53. A missing id reads as
    // 0 and is turned down below.
    const qint64 session = qint64(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
    if (session <= 0) {
        *error = QStringLiteral("no session id");
        return false;
    }
    const QString sessionPath = QStringLiteral("/janus/%1").arg(session);
    // From here on a session exists on the server, so failures only clear `ok` and run on to the
    // destroy at the end instead of returning.
    bool ok = post(sessionPath,
        {{QStringLiteral("janus"), QStringLiteral("attach")},
            {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}},
        &answer, error);
    const qint64 handle = qint64(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
    // The handle counts only when the attach succeeded: after an HTTP failure `answer` still holds
    // the create answer, whose id is the session's.
    if (ok && handle <= 0) {
        *error = QStringLiteral("no handle id");
        ok = false;
    }
    if (ok)
        ok = post(QStringLiteral("%1/%2").arg(sessionPath).arg(handle),
            {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("body"), body}}, &answer, error);
    // The session is new and has one handle, so an event is matched by its kind alone. If five
    // polls bring only other notices, `ok` stays true with the last notice in `answer`; having no
    // plugindata, it fails below as "no VideoRoom answer". A failed poll ends the loop at once.
    if (ok && awaitEvent) {
        // Keep-alives and other notices may come first.
        for (int tries = 0; ok && tries < 5; ++tries) {
            ok = nextEvent(sessionPath, &answer, error);
            if (ok && answer.value(QLatin1String("janus")).toString() == QLatin1String("event"))
                break;
        }
    }
    if (ok) {
        *data = answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
        // The plugin refuses inside an otherwise successful Janus answer, so post() and
        // nextEvent() let this through.
        if (data->contains(QLatin1String("error_code"))) {
            const int code = data->value(QLatin1String("error_code")).toInt();
            if (errorCode)
                *errorCode = code;
            *error = QStringLiteral("videoroom error %1: %2")
                         .arg(code)
                         .arg(data->value(QLatin1String("error")).toString());
            ok = false;
        } else if (data->isEmpty()) {
            *error = QStringLiteral("no VideoRoom answer");
            ok = false;
        }
    }
    QJsonObject ignored;
    QString ignoredError;
    // Runs after success and failure alike, with outputs of its own so that the caller's data and
    // error survive. Its failure does not change the result.
    post(sessionPath, {{QStringLiteral("janus"), QStringLiteral("destroy")}}, &ignored, &ignoredError);
    return ok;
}

} // namespace LocalService
