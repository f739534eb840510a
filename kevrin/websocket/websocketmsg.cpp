/*
 * Builds the JSON bodies the client sends, each from its arguments alone with no shared state. The
 * indented bodies go through one helper so their layout stays the same; the heartbeat is put
 * together by hand to stay compact.
 */
#include "kevrin/websocket/websocketmsg.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VX::WebSocketMsg {

namespace {

QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

QByteArray loginBody(const QString& token, quint32 uid)
{
    QJsonObject object;
    object.insert(QStringLiteral("client_type"), kClientType);
    object.insert(QStringLiteral("reconnect"), kLoginReconnect);
    object.insert(QStringLiteral("token"), token);
    // QJsonValue has no constructor for unsigned integers; qint64 holds the whole quint32 range,
    // so 4294967295 does not turn negative.
    object.insert(QStringLiteral("uid"), qint64(uid));
    return indented(object);
}

QByteArray keepAliveBody(const QString& token)
{
    QJsonObject object;
    object.insert(QStringLiteral("token"), token);
    return indented(object);
}

QByteArray logoutBody(quint32 uid)
{
    QJsonObject object;
    object.insert(QStringLiteral("uid"), qint64(uid));
    return indented(object);
}

QByteArray userStatusBody(int status)
{
    QJsonObject object;
    object.insert(QStringLiteral("status"), status);
    return indented(object);
}

QByteArray ackBody(quint32 uid, int channel, int seq)
{
    QJsonObject header;
    header.insert(QStringLiteral("channel"), channel);
    header.insert(QStringLiteral("seq"), seq);
    QJsonObject object;
    object.insert(QStringLiteral("msgid"), int(WS_MSG_ACK));
    // The header is embedded as a string of JSON text, not as a nested object, so a reader has to
    // parse msgdata a second time.
    object.insert(QStringLiteral("msgdata"), QString::fromUtf8(indented(header)));
    object.insert(QStringLiteral("uid"), qint64(uid));
    return indented(object);
}

QByteArray heartbeatText(int status)
{
    return QByteArrayLiteral("{\"status\":") + QByteArray::number(status) + '}';
}

} // namespace VX::WebSocketMsg
