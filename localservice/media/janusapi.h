#pragma once

// Synchronous calls to a Janus server's HTTP API on 127.0.0.1: what the
// service itself asks (is it up, VideoRoom administration). Each VideoRoom
// request runs on a session of its own that is destroyed right after, so a
// restarted server leaves nothing stale behind. Safe from any thread.

#include <QJsonObject>
#include <QString>

namespace LocalService {

class JanusApi {
public:
    explicit JanusApi(quint16 port, int timeoutMs = 3000);

    // GET /janus/info; the server's description.
    bool info(QJsonObject* out, QString* error) const;
    // One synchronous VideoRoom request; `data` is the plugin's answer. A refusal of the
    // plugin ("error_code") is a failure with its code and text in `error`.
    bool videoRoom(const QJsonObject& body, QJsonObject* data, QString* error, int* errorCode = nullptr) const;
    // One asynchronous VideoRoom request (a join): `data` is the plugin's event that answers it.
    bool videoRoomEvent(const QJsonObject& body, QJsonObject* data, QString* error, int* errorCode = nullptr) const;

private:
    bool request(const QJsonObject& body, bool awaitEvent, QJsonObject* data, QString* error, int* errorCode) const;
    bool nextEvent(const QString& sessionPath, QJsonObject* event, QString* error) const;
    bool post(const QString& path, const QJsonObject& body, QJsonObject* answer, QString* error) const;

    const quint16 m_port;
    const int m_timeoutMs;
};

} // namespace LocalService
