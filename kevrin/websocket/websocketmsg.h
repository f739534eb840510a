#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace VX {

// Application message ids of the push channel.
enum WebSocketMsgId {
    WS_MSG_ACK = 10,
    WS_MSG_LOGIN = 100,
    WS_MSG_LOGIN_RESPONSE = 101,
    WS_MSG_KEEP_ALIVE = 102,
    WS_MSG_LOGOUT = 103,
    WS_MSG_USER_STATUS = 105,
    WS_MSG_COURSE_ADD = 111,
    WS_MSG_COURSE_UPDATE = 112,
    WS_MSG_COURSE_DELETE = 113,
    WS_MSG_COURSE_WILL_START = 114,
    WS_MSG_COURSE_STARTED = 115,
    WS_MSG_COURSE_OVER = 116,
    WS_MSG_COURSE_MATE_UPDATE = 117,
    WS_MSG_FILE_NOTIFY = 118,
    WS_MSG_FILE_TRANS_NOTIFY = 119,
    WS_MSG_HISTORY_LIST_UPDATE = 120,
    WS_MSG_SCORE_CARD = 121,
    WS_MSG_GIFT_ITEM = 122,
    WS_MSG_CHOOSE_GIFT = 123,
    WS_MSG_GIFT_CHOSEN = 124,
    WS_MSG_FORCE_LOGOUT = 150,
    WS_MSG_SUPERVISION_ADD = 160,
    WS_MSG_SUPERVISION_REMOVE = 161,
};

// Presence of the user as the push server sees it.
enum WSUserStatus {
    WS_USER_STATUS_NONE = 0,
    WS_USER_STATUS_LEAVE_ROOM = 2,
    WS_USER_STATUS_IN_ROOM = 3,
};

// Client bodies: indented JSON with sorted keys, UTF-8, no terminating NUL.
namespace WebSocketMsg {

constexpr int kClientType = 10;
constexpr int kLoginReconnect = 2;

QByteArray loginBody(const QString& token, quint32 uid);
QByteArray keepAliveBody(const QString& token);
QByteArray logoutBody(quint32 uid);
QByteArray userStatusBody(int status);
QByteArray ackBody(quint32 uid, int channel, int seq);
// The compact heartbeat text {"status":N}.
QByteArray heartbeatText(int status);

} // namespace WebSocketMsg

} // namespace VX

#include <QMetaType>
Q_DECLARE_METATYPE(VX::WebSocketMsgId)
