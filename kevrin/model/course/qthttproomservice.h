#pragma once

#include <QByteArray>
#include <QDebug>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

namespace VX {

class HttpReply;
class HttpRequest;

// The class mode a sender puts into a room request: the course record's "classmode"
// number, carried back unchanged with the answer whatever its value.
enum CourseMode : int {
    CourseModeLive = 0,
};

struct ConnectRoomRequest {
    quint32 room_id = 0;
    quint32 uid = 0;
    QString token;
    QString course_id;
    CourseMode class_type = CourseModeLive;
};

struct ConnectRoomResponse {
    int status_code = -1;
    int succeed = 0;
    QString msg;
    QString detail;
    // The room connection string: a secret, never logged.
    QString conn_param;
    int have_group_flag = 0;
    int my_group_id = 0;
    QString my_group_name;

    // Debug text of the record; the connection string is masked.
    QString toString() const;
};

QDebug operator<<(QDebug debug, const ConnectRoomResponse& response);

// Appends "Connection:close" to a request.
void addConnectionCloseHeader(HttpRequest& request);

// Asks the service for admission to a live class room and its connection string.
class QtHttpRoomService : public QObject {
    Q_OBJECT
public:
    explicit QtHttpRoomService(QObject* parent = nullptr);

    void ConnectRoom(ConnectRoomRequest request_param);

    // Fills the record from a reply body, then passes the group fields to the signed-in
    // user's settings and the reply to the current course.
    static void parseConnectRoomResponse(const QByteArray& body, ConnectRoomResponse& response);
    static void parseRoomCommonFields(const QJsonObject& obj, ConnectRoomResponse& response);
    // The request body: uid, roomid and the device description as compact text in "data".
    static QByteArray connectRoomBody(const ConnectRoomRequest& request);

signals:
    void signal_connectRoomResponse(QSharedPointer<VX::ConnectRoomResponse> response, VX::CourseMode class_type);
    void signal_connectRoomNetError(int code, QString msg);

private:
    void onConnectRoomReply(HttpReply* reply, const ConnectRoomRequest& request);
};

} // namespace VX

Q_DECLARE_METATYPE(VX::CourseMode)
Q_DECLARE_METATYPE(QSharedPointer<VX::ConnectRoomResponse>)
