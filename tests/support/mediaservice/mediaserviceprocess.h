#pragma once

#include <QByteArray>
#include <QJsonObject>
#include "childprocess.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace VX::Test {

struct MediaSignIn {
    quint32 uid = 0;
    QString token;
};

// A POST of a JSON body with optional sign-in headers; the parsed answer (empty on failure).
QJsonObject postJsonTo(const QString& url, const QJsonObject& body, const MediaSignIn* user = nullptr);
// A GET's body (empty on failure or after `timeoutMs`), with the user's sign-in headers when given.
QByteArray getFrom(const QString& url, int timeoutMs, const MediaSignIn* user = nullptr);

// The local service as a child of the test, started with the test's arguments (the media
// interface) and in the test's network. Only what media tests need; needs no client program.
class MediaServiceProcess {
public:
    ~MediaServiceProcess();

    // Starts it and waits for its ready line. Without "--data-folder" among the arguments it
    // keeps its data in a folder of this object's own, the same across restarts.
    bool start(const QStringList& arguments);
    void stop();
    // What it printed before its ready line, and its "Media: " line of that.
    QString banner() const { return m_banner; }
    QString mediaLine() const;
    // Where its supervision peek service listens ("host:port").
    QString peekAuthority() const { return m_peek; }
    // Where its HTTP API listens ("host:port").
    QString httpAuthority() const { return m_http; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray log();
    QJsonObject post(const QString& path, const QJsonObject& body, const MediaSignIn* user = nullptr);
    MediaSignIn signIn(const QString& phone, const QString& password);
    // The whole room-connect answer.
    QJsonObject roomConnect(const MediaSignIn& user, quint32 roomId);

private:
    VX::Test::ChildProcess m_process;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_http;
    QString m_peek;
    QString m_banner;
    QByteArray m_log;
};

// A plain member of the media server: what any program on this machine can ask it, with no
// secret of the service.
class JanusTestClient {
public:
    explicit JanusTestClient(const QString& apiUrl)
        : m_url(apiUrl)
    {
    }
    // A session with a VideoRoom handle.
    bool open();
    // A synchronous VideoRoom request: the plugin's answer.
    QJsonObject request(const QJsonObject& body);
    // An asynchronous one (join): the plugin's event that answers it (empty after 8 s).
    QJsonObject requestEvent(const QJsonObject& body);

private:
    QJsonObject call(const QString& url, QJsonObject body);
    QString sessionUrl() const;
    QString handleUrl() const;

    QString m_url;
    qint64 m_session = 0;
    qint64 m_handle = 0;
};

} // namespace VX::Test
