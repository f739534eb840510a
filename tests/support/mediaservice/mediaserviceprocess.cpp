/*
 * Runs the local service as a child process and talks to it, and to the media server, over HTTP
 * with blocking calls. Starting the child reads its standard output up to the ready line, which
 * yields the HTTP authority that later posts, sign-ins and room connects build their URLs on, so
 * start must succeed first. The media server client opens a session, then a plugin handle, and
 * puts both ids in the URLs of its requests. Both go through the same JSON POST, which waits in a
 * local event loop.
 */
#include "mediaserviceprocess.h"

#include "testpaths.h"
#include "testenvironment.h"
#include "testtime.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

namespace VX::Test {

namespace {

// The reply's body; *ok (when given) says whether it finished in time without an error.
// Under load (the whole suite beside it, a sanitizer build) the media server answers late: the
// wait ends with the answer, and its limit grows with the build's wait factor.
QByteArray finish(QNetworkReply* reply, int timeoutMs = 30000, bool* ok = nullptr)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(VX::Test::scaledTimeout(timeoutMs), &loop, &QEventLoop::quit);
    // A reply that has already finished emits no further signal, so entering the loop would only
    // sit out the time limit.
    if (!reply->isFinished())
        loop.exec();
    // Both tests are needed: a reply that ran out of time has no error yet, but is not finished
    // either.
    if (ok)
        *ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    // Deleted here, while the caller's network manager, its parent, still exists; this also drops
    // a request that timed out.
    delete reply;
    return body;
}

// Unwraps {"plugindata": {"data": {...}}}; a missing level yields an empty object, so errors and
// keepalives come out empty.
QJsonObject pluginData(const QJsonObject& answer)
{
    return answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
}

} // namespace

QJsonObject postJsonTo(const QString& url, const QJsonObject& body, const MediaSignIn* user)
{
    QNetworkAccessManager manager;
    QNetworkRequest request {QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (user) {
        request.setRawHeader("vx-uid", QByteArray::number(user->uid));
        request.setRawHeader("vx-token", user->token.toLatin1());
    }
    // The outcome flag is not requested, so a JSON object sent with an HTTP error status is
    // returned too; a body that does not parse gives an empty object.
    return QJsonDocument::fromJson(finish(manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact))))
        .object();
}

QByteArray getFrom(const QString& url, int timeoutMs, const MediaSignIn* user)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (user) {
        request.setRawHeader("vx-uid", QByteArray::number(user->uid));
        request.setRawHeader("vx-token", user->token.toLatin1());
    }
    bool ok = false;
    const QByteArray body = finish(manager.get(request), timeoutMs, &ok);
    // A body cut short by the time limit or an error is dropped, so callers never see part of an
    // answer.
    return ok ? body : QByteArray();
}

MediaServiceProcess::~MediaServiceProcess() { stop(); }

bool MediaServiceProcess::start(const QStringList& arguments)
{
    m_process.setProgram(VX::Test::built(VX_LOCALSERVICE_PROGRAM));
    // Created once and kept through stop(), so a restarted service finds its earlier data.
    if (!m_data)
        m_data = std::make_unique<QTemporaryDir>();
    if (!m_data->isValid())
        return false;
    m_process.setArguments(withDataFolder(arguments, m_data->path()));
    m_process.start();
    if (!m_process.waitForStarted(VX::Test::scaledTimeout(10000)))
        return false;
    static const QRegularExpression ready(QStringLiteral("^localservice ready http=(\\S+) "));
    // Janus may be started several times before it stays up; a loaded machine takes longer.
    QDeadlineTimer deadline(VX::Test::scaledTimeout(20000));
    while (!deadline.hasExpired()) {
        // Buffered lines are checked first, because waiting reports only new output and could time
        // out with the ready line already here.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = ready.match(line);
            if (match.hasMatch()) {
                // "localservice ready http=host:1 peek=host:2" gives "host:1" here and "host:2"
                // for the peek. The pattern wants a space after the http value, so on this trimmed
                // line another field must follow; without a peek field that authority is empty.
                m_http = match.captured(1);
                static const QRegularExpression peek(QStringLiteral(" peek=(\\S+)"));
                m_peek = peek.match(line).captured(1);
                return true;
            }
            m_banner += line + QLatin1Char('\n');
        }
    }
    return false;
}

void MediaServiceProcess::stop()
{
    // Makes a repeated stop harmless, such as the destructor's after an explicit one.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(VX::Test::scaledTimeout(10000))) {
        m_process.kill();
        m_process.waitForFinished(VX::Test::scaledTimeout(5000));
    }
}

QString MediaServiceProcess::mediaLine() const
{
    for (const QString& line : m_banner.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Media: ")))
            return line;
    return QString();
}

QByteArray MediaServiceProcess::log()
{
    // Reading drains the process's buffer, so the text is accumulated for each call to return the
    // whole log so far.
    m_log += m_process.readAllStandardError();
    return m_log;
}

QJsonObject MediaServiceProcess::post(const QString& path, const QJsonObject& body, const MediaSignIn* user)
{
    return postJsonTo(QStringLiteral("http://") + m_http + path, body, user);
}

MediaSignIn MediaServiceProcess::signIn(const QString& phone, const QString& password)
{
    // The service is sent the hex MD5 digest of the UTF-8 password, not the password itself.
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    const QJsonObject answer
        = post(QStringLiteral("/user/auth/login"), {{QStringLiteral("phone"), phone}, {QStringLiteral("pwd"), digest}});
    // A refused login without these fields gives uid 0 and an empty token, which callers can test
    // for.
    return {quint32(answer.value(QLatin1String("uid")).toDouble()), answer.value(QLatin1String("token")).toString()};
}

QJsonObject MediaServiceProcess::roomConnect(const MediaSignIn& user, quint32 roomId)
{
    // The ids are cast to double, a type JSON values take directly and that holds any 32-bit id
    // exactly. "data" is a string containing JSON, not a nested object.
    return post(QStringLiteral("/rtc/room/connect"),
        {{QStringLiteral("uid"), double(user.uid)}, {QStringLiteral("roomid"), double(roomId)},
            {QStringLiteral("data"), QStringLiteral("{}")}},
        &user);
}

bool JanusTestClient::open()
{
    const QJsonObject session = call(m_url, {{QStringLiteral("janus"), QStringLiteral("create")}});
    m_session = qint64(session.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
    // A failed call has no id and reads as 0; attaching needs a valid session in its URL.
    if (m_session <= 0)
        return false;
    const QJsonObject handle = call(sessionUrl(),
        {{QStringLiteral("janus"), QStringLiteral("attach")},
            {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}});
    m_handle = qint64(handle.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toDouble());
    return m_handle > 0;
}

QJsonObject JanusTestClient::request(const QJsonObject& body)
{
    return pluginData(
        call(handleUrl(), {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("body"), body}}));
}

QJsonObject JanusTestClient::requestEvent(const QJsonObject& body)
{
    const QJsonObject ack
        = call(handleUrl(), {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("body"), body}});
    // Anything but an ack is already the final answer, so there is no event to wait for.
    if (ack.value(QLatin1String("janus")).toString() != QLatin1String("ack"))
        return pluginData(ack);
    QDeadlineTimer deadline(VX::Test::scaledTimeout(20000));
    QNetworkAccessManager manager;
    while (!deadline.hasExpired()) {
        // Long-polls the session for one event at a time; those without plugin data, such as
        // keepalives, are passed over until the deadline.
        const QJsonObject event = QJsonDocument::fromJson(
            finish(manager.get(QNetworkRequest(QUrl(sessionUrl() + QStringLiteral("?maxev=1"))))))
                                      .object();
        const QJsonObject data = pluginData(event);
        if (!data.isEmpty())
            return data;
    }
    return QJsonObject();
}

QJsonObject JanusTestClient::call(const QString& url, QJsonObject body)
{
    // The media server expects a transaction string in each request; a random number in hex
    // serves, 255 becoming "ff".
    body.insert(QStringLiteral("transaction"), QString::number(QRandomGenerator::global()->generate(), 16));
    return postJsonTo(url, body);
}

QString JanusTestClient::sessionUrl() const { return m_url + QLatin1Char('/') + QString::number(m_session); }

QString JanusTestClient::handleUrl() const { return sessionUrl() + QLatin1Char('/') + QString::number(m_handle); }

} // namespace VX::Test
